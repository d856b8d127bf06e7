#include "backend/gateway/functions_service.h"
#include "backend/gateway/options.h"
#include "backend/gateway/postgres.h"

#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

namespace orvanta::backend {

namespace {

// The head every invitation page shares. The page names no outside resource, so a token in its
// address is never sent on as a referrer.
QString page(const QString& title, const QString& body)
{
    return QStringLiteral(
        "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\">"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
        "<meta name=\"referrer\" content=\"no-referrer\">"
        "<title>%1</title>"
        "<style>body{font-family:sans-serif;max-width:32rem;margin:3rem auto;padding:0 1rem;line-height:1.5}"
        "a.open{display:inline-block;margin:1rem 0;padding:.6rem 1.2rem;border-radius:.4rem;"
        "background:#1f5fbf;color:#fff;text-decoration:none}</style></head><body>"
        "<h1>%1</h1>%2</body></html>")
        .arg(title.toHtmlEscaped(), body);
}

HttpResponse answer(int status, const QString& title, const QString& body)
{
    HttpResponse out = HttpResponse::html(status, page(title, body));
    // The address holds the token: nothing on the way keeps the page or passes its address on.
    out.withHeader("cache-control", "no-store").withHeader("referrer-policy", "no-referrer");
    return out;
}

HttpResponse notValid()
{
    return answer(404, QStringLiteral("Invitation not valid"),
        QStringLiteral("<p>This tour invitation is not valid any more. It may have been used already, "
                       "withdrawn by its sender, or expired.</p>"
                       "<p>Ask the person who sent it for a new link.</p>"));
}

} // namespace

// The page a tour invitation link opens in a browser: it names the tour and whoever invites, and
// hands the token to the program through its link scheme, where the user confirms. It answers
// without a key, as a link opened from a mail or a chat carries none; the token is the only
// credential and is never written to a log.
void registerTourInvite(FunctionRegistry& registry)
{
    registry.add(QStringLiteral("tour-invite"), FunctionAccess::Open, [](const FunctionCall& call) {
        if (call.request.method != "GET" && call.request.method != "HEAD")
            return answer(405, QStringLiteral("Invitation not valid"),
                QStringLiteral("<p>Open this link in a web browser.</p>"))
                .withHeader("allow", "GET, HEAD");
        static const QRegularExpression form(QStringLiteral("^[A-Za-z0-9_-]{43}$"));
        const QString token = call.request.queryValue(QStringLiteral("token"));
        if (!form.match(token).hasMatch() || !call.services.pool || !call.services.options)
            return notValid();
        SqlResult found = call.services.pool->local().exec(
            QStringLiteral("SELECT tour_name, owner_name FROM public.orvanta_tour_invite_preview($1)"),
            { token.toUtf8() });
        if (found.rows() != 1)
            return notValid();
        const QString tour = found.text(0, 0);
        const QString owner = found.text(0, 1);

        QUrl open;
        open.setScheme(call.services.options->linkScheme);
        open.setHost(QStringLiteral("tour-invite"));
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("token"), token);
        open.setQuery(query);
        // Names are the users' own text in any script: each keeps its own direction inside the line.
        return answer(200, QStringLiteral("Tour invitation"),
            QStringLiteral(
                "<p><bdi>%1</bdi> invites you to the tour <strong><bdi>%2</bdi></strong>.</p>"
                "<p><a class=\"open\" href=\"%3\">Open in Orvanta</a></p>"
                "<p>Orvanta asks before it adds the tour. The link works once, for one person.</p>")
                .arg(owner.toHtmlEscaped(), tour.toHtmlEscaped(),
                    QString::fromLatin1(open.toEncoded()).toHtmlEscaped()));
    });
}

} // namespace orvanta::backend
