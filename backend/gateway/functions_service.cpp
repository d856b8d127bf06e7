/*
 * Keeps function handlers by name and runs one per request. handle() looks the name up, checks
 * access, parses the body and calls the handler in that order, so a refused caller costs no
 * parsing and a std::exception from a handler becomes a 500.
 */
#include "backend/gateway/functions_service.h"

namespace orvanta::backend {

void FunctionRegistry::add(const QString& name, FunctionAccess access, FunctionHandler handler)
{
    // Adding a name again replaces its earlier entry.
    m_functions.insert(name, { access, std::move(handler) });
}

bool FunctionRegistry::isOpen(const QString& name) const
{
    const auto it = m_functions.constFind(name);
    return it != m_functions.constEnd() && it->access == FunctionAccess::Open;
}

HttpResponse FunctionRegistry::handle(
    const HttpRequest& request, const QString& name, const Caller& caller) const
{
    auto it = m_functions.constFind(name);
    if (it == m_functions.constEnd())
        return HttpResponse::json(
            404, Json { { "code", "NOT_FOUND" }, { "message", "Requested function was not found" } });
    // AnyKey and Open pass alike here; isOpen() is what tells them apart.
    if (it->access == FunctionAccess::SignedIn && !caller.authenticated)
        return HttpResponse::json(401, Json { { "code", 401 }, { "message", "Sign in required" } });
    FunctionCall call { request, caller, nullptr, m_services };
    if (!request.body.trimmed().isEmpty()) {
        try {
            call.body = parseOutsideJson(request.body);
        } catch (const std::exception&) {
            // A body that is not JSON is no error at this point: the handler sees null and can
            // still read the raw bytes from the request.
            call.body = nullptr;
        }
    }
    try {
        return it->handler(call);
    } catch (const std::exception& error) {
        qWarning("function %s failed: %s", qPrintable(name), error.what());
        return HttpResponse::json(500, Json { { "error", "Function failed" } });
    }
}

} // namespace orvanta::backend
