#pragma once

#include "backend/gateway/http.h"

#include <QHash>
#include <functional>

namespace orvanta::backend {

// What a function stand-in receives: the request and the caller whose token the gateway
// verified.
struct FunctionCall {
    const HttpRequest& request;
    const Caller& caller;
    // The body read as JSON; null when it is empty, not JSON, or not meant to be JSON.
    Json body;
};

using FunctionHandler = std::function<HttpResponse(const FunctionCall&)>;

enum class FunctionAccess {
    AnyKey, // the publishable key is enough, signed in or not
    SignedIn, // a signed-in user only
};

// Hosts the C++ stand-ins of the backend's edge functions under /functions/v1/<name>.
class FunctionRegistry {
public:
    void add(const QString& name, FunctionAccess access, FunctionHandler handler);
    HttpResponse handle(const HttpRequest& request, const QString& name, const Caller& caller) const;

private:
    struct Entry {
        FunctionAccess access;
        FunctionHandler handler;
    };
    QHash<QString, Entry> m_functions;
};

// Every function stand-in the program ships (backend/functions/).
void registerFunctions(FunctionRegistry& registry);
// The map authorisation, for pages under `mapOrigin`.
void registerDesktopMaps(FunctionRegistry& registry, const QString& mapOrigin);

} // namespace orvanta::backend
