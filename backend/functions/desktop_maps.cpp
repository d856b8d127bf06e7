#include "backend/gateway/functions_service.h"

#include <QDateTime>
#include <QRandomGenerator>

namespace orvanta::backend {

namespace {

constexpr qint64 kMapTokenSeconds = 1800;

QString randomMapToken()
{
    QByteArray bytes(32, Qt::Uninitialized);
    QRandomGenerator::system()->generate(bytes.begin(), bytes.end());
    return QString::fromLatin1(
        bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

} // namespace

// The map authorisation of the program's map pages. The real service signs a token for the map
// provider; here the pages need none, so a random one stands in, with the origin the pages run under.
void registerDesktopMaps(FunctionRegistry& registry, const QString& mapOrigin)
{
    registry.add(
        QStringLiteral("desktop-maps"), FunctionAccess::SignedIn, [mapOrigin](const FunctionCall& call) {
            const Json& body = call.body;
            const auto action = body.is_object() ? body.find("action") : body.end();
            if (!body.is_object() || action == body.end() || !action->is_string() || *action != "token")
                return HttpResponse::json(400,
                    Json { { "error", "The request must be {\"action\":\"token\"}" },
                        { "code", "invalid_request" } });
            Json answer = Json::object();
            answer["token"] = toJson(randomMapToken());
            answer["expires_at"] = QDateTime::currentSecsSinceEpoch() + kMapTokenSeconds;
            answer["origin"] = toJson(mapOrigin);
            return HttpResponse::json(200, answer);
        });
}

} // namespace orvanta::backend
