#include "backend/gateway/functions_service.h"

#include "core/json.h"
#include "core/text.h"

#include <QDateTime>

namespace orvanta::backend {

namespace {

HttpResponse refusal(int status, const char* code, const QString& message)
{
    return HttpResponse::json(status, Json { { "error", toJson(message) }, { "code", code } });
}

// Offline there is no AI service to ask, so place information is put together from what the
// request itself says: no phone number, website or opening hours are invented, and only the time
// of the answer (`checked_at`) changes between answers to the same request.
HttpResponse placeInformation(const Json& body)
{
    const auto text = [&body](const char* key) {
        const auto it = body.find(key);
        return it != body.end() && it->is_string() ? trimText(toQString(*it)) : QString();
    };
    const QString name = text("name");
    if (name.isEmpty())
        return refusal(400, "invalid_request", QStringLiteral("A place name is required"));
    const auto language = body.find("language");
    if (language != body.end() && !language->is_string())
        return refusal(400, "invalid_request", QStringLiteral("The language must be text"));
    const QString address = text("address");
    Json result = Json::object();
    result["description"] = toJson(address.isEmpty() ? name : name + QStringLiteral(", ") + address);
    result["sources"] = Json::array();
    result["checked_at"] = toJson(formatIso8601(QDateTime::currentDateTimeUtc()));
    return HttpResponse::json(200, Json { { "result", result } });
}

} // namespace

// The AI function behind every AI feature. Only signed-in users reach it; each action answers
// {"result": {...}}.
void registerOrvantaAi(FunctionRegistry& registry)
{
    registry.add(QStringLiteral("orvanta-ai"), FunctionAccess::SignedIn, [](const FunctionCall& call) {
        const Json& body = call.body;
        if (!body.is_object())
            return refusal(400, "invalid_request", QStringLiteral("The request must be a JSON object"));
        const auto action = body.find("action");
        if (action == body.end() || !action->is_string())
            return refusal(400, "invalid_request", QStringLiteral("The request needs an action"));
        const QString name = toQString(*action);
        if (name == QLatin1String("place_info"))
            return placeInformation(body);
        return refusal(400, "unsupported_action", QStringLiteral("The action %1 is not available").arg(name));
    });
}

} // namespace orvanta::backend
