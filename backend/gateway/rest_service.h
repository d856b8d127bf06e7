#pragma once

#include "backend/gateway/http.h"

namespace orvanta::backend {

class ConnectionPool;
class PgConnection;
class SchemaCache;

// The REST gateway: table reads and writes and remote procedure calls in the query syntax of
// the hosted service's REST protocol. Every identifier in the SQL it runs was checked against
// the schema cache; every value travels as a bound parameter.
class RestService {
public:
    RestService(ConnectionPool& pool, SchemaCache& schema);

    // `subpath` is what follows "/rest/v1/".
    HttpResponse handle(const HttpRequest& request, const QString& subpath, const Caller& caller);

    static HttpResponse errorResponse(int status, const QString& code, const QString& message,
        const QString& details = {}, const QString& hint = {});

private:
    HttpResponse table(const HttpRequest& request, const QString& name, const Caller& caller);
    HttpResponse procedure(const HttpRequest& request, const QString& name, const Caller& caller);

    PgConnection& db() const;
    ConnectionPool& m_pool;
    SchemaCache& m_schema;
};

} // namespace orvanta::backend
