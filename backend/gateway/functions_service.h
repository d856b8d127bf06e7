#pragma once

#include "backend/gateway/http.h"

#include <QHash>
#include <QStringList>
#include <functional>

namespace orvanta::backend {

class ConnectionPool;
class StorageService;
struct BackendOptions;

// What function stand-ins may use besides their request; set once the backend started.
struct FunctionServices {
    ConnectionPool* pool = nullptr;
    StorageService* storage = nullptr;
    const BackendOptions* options = nullptr;
    // Runs `work` on a worker of its own, after or beside the answer.
    std::function<void(std::function<void()>)> background;
    // Tells the realtime side that these sessions ended (their feeds close).
    std::function<void(const QStringList&)> sessionsEnded;
};

// What a function stand-in receives: the request and the caller whose token the gateway
// verified.
struct FunctionCall {
    const HttpRequest& request;
    const Caller& caller;
    // The body read as JSON; null when it is empty, not JSON, or not meant to be JSON.
    Json body;
    const FunctionServices& services;
};

using FunctionHandler = std::function<HttpResponse(const FunctionCall&)>;

enum class FunctionAccess {
    AnyKey, // the publishable key is enough, signed in or not
    SignedIn, // a signed-in user only
    Open, // anyone, without a key: a page that links opened in a browser lead to
};

// Hosts the C++ stand-ins of the backend's edge functions under /functions/v1/<name>.
class FunctionRegistry {
public:
    void add(const QString& name, FunctionAccess access, FunctionHandler handler);
    HttpResponse handle(const HttpRequest& request, const QString& name, const Caller& caller) const;
    // Whether `name` answers without a key or a session.
    bool isOpen(const QString& name) const;
    void setServices(FunctionServices services) { m_services = std::move(services); }

private:
    struct Entry {
        FunctionAccess access;
        FunctionHandler handler;
    };
    QHash<QString, Entry> m_functions;
    FunctionServices m_services;
};

// Every function stand-in the program ships (backend/functions/).
void registerFunctions(FunctionRegistry& registry);
// The map authorisation, for pages under `mapOrigin`.
void registerDesktopMaps(FunctionRegistry& registry, const QString& mapOrigin);

} // namespace orvanta::backend
