#pragma once

#include "backend/gateway/http.h"
#include "backend/gateway/postgres.h"
#include "backend/gateway/usage_limits.h"

#include <functional>
#include <optional>

namespace orvanta::backend {

class ConnectionPool;
class PgConnection;
class SchemaCache;
struct TableInfo;

// The REST gateway: table reads and writes and remote procedure calls in the query syntax of
// the hosted service's REST protocol. Every identifier in the SQL it runs was checked against
// the schema cache; every value travels as a bound parameter.
class RestService {
public:
    RestService(ConnectionPool& pool, SchemaCache& schema);
    // Remote procedures that send something to other users or grow what they read count against
    // these per caller; over the limit they answer 429.
    void setUsageLimits(const UsageLimits& limits) { m_limits = limits; }

    // `subpath` is what follows "/rest/v1/".
    HttpResponse handle(const HttpRequest& request, const QString& subpath, const Caller& caller);

    static HttpResponse errorResponse(int status, const QString& code, const QString& message,
        const QString& details = {}, const QString& hint = {});
    // A failed statement in the protocol's shape.
    static HttpResponse sqlErrorResponse(const SqlError& error, const Caller& caller);

    // A request answered by one statement that commits in its own round trip: the statement, and
    // how its result becomes the answer (errors included). Such requests need no thread of their
    // own while the database works. Anything else, and anything refused before a statement runs,
    // is for handle().
    struct OneStatement {
        QString sql;
        SqlParams params;
        std::function<HttpResponse(const SqlResult&)> answer;
        // A read whose rows are not bounded to a few: `sql` yields one row per row read (their
        // number and the bytes of their JSON over all rows, then the row's JSON), and
        // `answerHead` makes the answer's head from the first of them (or from all of them when
        // they came whole), setting `bodySize` to the size of the body the rows joined with
        // `kJoined` make. The body is the same as the unstreamed read's.
        bool streamed = false;
        std::function<HttpResponse(const SqlResult& first, qint64* bodySize)> answerHead;
    };
    // How a streamed read's rows join into its body: as the database's JSON array aggregate
    // writes them.
    static constexpr int kRowColumn = 2;
    static const QByteArray kRowsOpen;
    static const QByteArray kRowSeparator;
    static const QByteArray kRowsClose;
    std::optional<OneStatement> oneStatement(const HttpRequest& request, const QString& subpath) const;

private:
    struct TableWork;
    TableWork tableWork(const HttpRequest& request, const QString& name, const TableInfo& info) const;
    HttpResponse table(const HttpRequest& request, const QString& name, const Caller& caller);
    HttpResponse procedure(const HttpRequest& request, const QString& name, const Caller& caller);

    PgConnection& db() const;
    ConnectionPool& m_pool;
    SchemaCache& m_schema;
    UsageLimits m_limits;
    RateLimiter m_rates;
};

} // namespace orvanta::backend
