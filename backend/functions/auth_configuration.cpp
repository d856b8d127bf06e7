#include "backend/gateway/functions_service.h"

namespace orvanta::backend {

// E-mail registration works here: codes go to the development mailbox.
void registerAuthConfiguration(FunctionRegistry& registry)
{
    registry.add(QStringLiteral("auth-configuration"), FunctionAccess::AnyKey, [](const FunctionCall&) {
        return HttpResponse::json(200, Json { { "email_registration_ready", true } });
    });
}

} // namespace orvanta::backend
