/*
 * Holds the request lookups, the response builders and the handling of text that comes from
 * outside. The builders return a plain HttpResponse that the transport later encodes, adding the
 * content length itself. Parsing, log escaping, key comparison and query splitting keep no state,
 * so they can be called from several threads at once.
 */
#include "backend/gateway/http.h"

#include <QUrl>

namespace orvanta::backend {

// Names are compared byte for byte, so the caller must pass lower case. The first of repeated
// fields wins, and an absent field looks the same as an empty one.
QByteArray HttpRequest::header(const QByteArray& lowerName) const
{
    for (const auto& [name, value] : headers)
        if (name == lowerName)
            return value;
    return {};
}

// Tells "?a=" from a missing "a", which queryValue() answers alike with an empty string.
bool HttpRequest::hasQuery(const QString& name) const
{
    for (const auto& item : query)
        if (item.first == name)
            return true;
    return false;
}

QString HttpRequest::queryValue(const QString& name) const
{
    for (const auto& item : query)
        if (item.first == name)
            return item.second;
    return {};
}

HttpResponse HttpResponse::json(int status, const Json& value)
{
    return jsonText(status, QByteArray::fromStdString(value.dump()));
}

HttpResponse HttpResponse::jsonText(int status, QByteArray text)
{
    HttpResponse out;
    out.status = status;
    out.body = std::move(text);
    out.headers.push_back({ "content-type", "application/json; charset=utf-8" });
    return out;
}

HttpResponse HttpResponse::empty(int status)
{
    HttpResponse out;
    out.status = status;
    return out;
}

HttpResponse HttpResponse::html(int status, const QString& page)
{
    HttpResponse out;
    out.status = status;
    out.body = page.toUtf8();
    out.headers.push_back({ "content-type", "text/html; charset=utf-8" });
    // No form-action rule: the consent form's answer redirects to the program's own scheme.
    out.headers.push_back({ "content-security-policy", "default-src 'none'; style-src 'unsafe-inline'" });
    // Framing needs its own header, since default-src does not cover who may embed the page.
    out.headers.push_back({ "x-frame-options", "DENY" });
    return out;
}

HttpResponse HttpResponse::redirect(const QString& location)
{
    HttpResponse out;
    // 303 makes the browser fetch the location with GET, even when the answered request was a
    // POST.
    out.status = 303;
    out.headers.push_back({ "location", location.toUtf8() });
    out.headers.push_back({ "cache-control", "no-store" });
    return out;
}

// Appends without replacing: a name set twice is sent twice.
HttpResponse& HttpResponse::withHeader(const QByteArray& name, const QByteArray& value)
{
    headers.push_back({ name, value });
    return *this;
}

// The depth is counted in a flat scan before the parser runs, so the limit holds without
// recursion. With maxDepth 2, "[[[" throws at the third bracket.
Json parseOutsideJson(const QByteArray& text, int maxDepth)
{
    int depth = 0;
    bool inString = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            // Skips the escaped character, so that \" does not end the string and brackets after
            // it are still taken as text.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > maxDepth)
                throw std::runtime_error("JSON nested too deeply");
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return Json::parse(text.constData(), text.constData() + text.size());
}

bool sameSecret(const QString& presented, const QString& secret)
{
    const QByteArray a = presented.toUtf8();
    const QByteArray b = secret.toUtf8();
    // The loop below indexes both arrays by the length of one, so the sizes must be equal.
    if (b.isEmpty() || a.size() != b.size())
        return false;
    // Collects the differing bits of every byte instead of stopping at the first mismatch.
    unsigned char difference = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

QString logSafe(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        // Doubling the backslash keeps a typed "\x0a" distinct from a real line feed, which is
        // written as \x0a. Two digits are the minimum: U+2028 becomes \x2028.
        if (c == QLatin1Char('\\'))
            out += QLatin1String("\\\\");
        else if (c.unicode() < 0x20 || c.unicode() == 0x7f || c.category() == QChar::Separator_Line
            || c.category() == QChar::Separator_Paragraph)
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

QList<QPair<QString, QString>> parseQueryString(const QByteArray& raw)
{
    QList<QPair<QString, QString>> out;
    for (const QByteArray& part : raw.split('&')) {
        if (part.isEmpty())
            continue;
        // Only the first "=" separates: "a=b=c" gives "a" and "b=c", while a bare "a" gets an
        // empty value.
        const qsizetype eq = part.indexOf('=');
        QByteArray name = eq < 0 ? part : part.left(eq);
        QByteArray value = eq < 0 ? QByteArray() : part.mid(eq + 1);
        // Must come before percent-decoding, or a plus sent as %2B would turn into a blank as
        // well.
        name.replace('+', ' ');
        value.replace('+', ' ');
        out.push_back({ QString::fromUtf8(QByteArray::fromPercentEncoding(name)),
            QString::fromUtf8(QByteArray::fromPercentEncoding(value)) });
    }
    return out;
}

} // namespace orvanta::backend
