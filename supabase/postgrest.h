#pragma once

#include "core/json.h"
#include "supabase/http.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace supabase {

class Client;

// A value on the right of a filter, written the way the REST protocol reads it: texts as they are,
// integers in decimal, doubles in their shortest round-trip form, booleans as true/false, lists as
// the database's array literal ({a,"b c"}), objects as JSON text. FilterValue::json writes any value
// as JSON text (for jsonb columns that hold lists).
class FilterValue {
public:
    FilterValue(const QString& text);
    FilterValue(const char* text);
    FilterValue(bool value);
    FilterValue(int value);
    FilterValue(qint64 value);
    FilterValue(double value);
    FilterValue(std::nullptr_t);
    FilterValue(const QStringList& list);
    FilterValue(const orvanta::Json& value);

    static FilterValue json(const orvanta::Json& value);

    // The text after the operator, not yet percent-encoded.
    QString text() const;
    // The elements of an `in` list, each quoted where the protocol needs it: (a,"b,c").
    QString listText() const;

private:
    orvanta::Json m_value;
    bool m_asJson = false;
};

struct OrderOptions {
    bool ascending = true;
    std::optional<bool> nullsFirst; // unset: the database default
    QString foreignTable; // order the rows of an embedded resource
};

enum class Returning { minimal, representation };

struct UpsertOptions {
    QString onConflict; // column list of the unique constraint, "a,b"
    bool ignoreDuplicates = false; // false: merge into the existing row
};

// A request under /rest/v1: filters, order, paging and the shape of the result. Every method
// returns the builder itself; execute() sends it. Builders copy freely and hold no network state.
class FilterBuilder {
public:
    FilterBuilder(Client* client, QByteArray method, QString path);

    FilterBuilder& eq(const QString& column, const FilterValue& value) { return filter(column, "eq", value); }
    FilterBuilder& neq(const QString& column, const FilterValue& value)
    {
        return filter(column, "neq", value);
    }
    FilterBuilder& gt(const QString& column, const FilterValue& value) { return filter(column, "gt", value); }
    FilterBuilder& gte(const QString& column, const FilterValue& value)
    {
        return filter(column, "gte", value);
    }
    FilterBuilder& lt(const QString& column, const FilterValue& value) { return filter(column, "lt", value); }
    FilterBuilder& lte(const QString& column, const FilterValue& value)
    {
        return filter(column, "lte", value);
    }
    FilterBuilder& like(const QString& column, const QString& pattern)
    {
        return filter(column, "like", pattern);
    }
    FilterBuilder& ilike(const QString& column, const QString& pattern)
    {
        return filter(column, "ilike", pattern);
    }
    // null, true, false
    FilterBuilder& is(const QString& column, const FilterValue& value) { return filter(column, "is", value); }
    FilterBuilder& in(const QString& column, const FilterValue& values);
    // Array or jsonb containment: the column contains (cs) or is contained by (cd) the value.
    FilterBuilder& contains(const QString& column, const FilterValue& value)
    {
        return filter(column, "cs", value);
    }
    FilterBuilder& containedBy(const QString& column, const FilterValue& value)
    {
        return filter(column, "cd", value);
    }
    // Negation of one operator: not(column, "in", list) gives column=not.in.(…).
    FilterBuilder& not_(const QString& column, const QString& op, const FilterValue& value);
    // Any operator of the protocol.
    FilterBuilder& filter(const QString& column, const QString& op, const FilterValue& value);

    FilterBuilder& order(const QString& column, OrderOptions options = {});
    FilterBuilder& limit(int count, const QString& foreignTable = {});
    FilterBuilder& offset(int count);
    // Rows from..to, both included, counted from 0.
    FilterBuilder& range(int from, int to);

    // After a write: return the written rows with these columns.
    FilterBuilder& select(const QString& columns = QStringLiteral("*"));
    // Exactly one row as an object; anything else fails with the protocol's error (406).
    FilterBuilder& single();
    // At most one row: the object, or null for none; more than one fails.
    FilterBuilder& maybeSingle();

    // The request as it will be sent (without the client's key and token headers).
    HttpRequest request() const;

    // How many rows the filters select, counted by the backend (Prefer: count=exact) and read from
    // the answer's Content-Range; at most one row travels with it. FormatError "Count missing" for
    // an answer that names no total.
    QCoro::Task<qint64> executeCount(Timeout timeout = std::nullopt) const;

    // The rows (a list), the one row (single), the row or null (maybeSingle), the procedure's
    // answer (rpc), or null for a write that returns nothing. Backend failures raise BackendError.
    QCoro::Task<orvanta::Json> execute(Timeout timeout = std::nullopt) const;

    // For large reads decoded straight from the answer's bytes: sends the request and hands the
    // body of a successful answer (empty when there is none) to `read`, on a worker thread when
    // the answer is large (ClientOptions::workerReadBytes). Backend failures raise BackendError as
    // execute() does; single() and maybeSingle() do not reshape what `read` gets.
    template <typename T>
    QCoro::Task<T> executeReading(
        std::function<T(const QByteArray&)> read, Timeout timeout = std::nullopt) const
    {
        auto result = std::make_shared<std::optional<T>>();
        std::function<void(const QByteArray&)> keep
            = [result, read = std::move(read)](const QByteArray& body) { result->emplace(read(body)); };
        return takeReading<T>(executeWith(std::move(keep), timeout), std::move(result));
    }

private:
    friend class QueryBuilder;
    friend class Client;

    QCoro::Task<void> executeWith(std::function<void(const QByteArray&)> read, Timeout timeout) const;
    template <typename T>
    static QCoro::Task<T> takeReading(QCoro::Task<void> reading, std::shared_ptr<std::optional<T>> result)
    {
        co_await std::move(reading);
        co_return std::move(**result);
    }

    enum class Shape { many, single, maybeSingle };

    Client* m_client;
    QByteArray m_method;
    QString m_path;
    std::vector<std::pair<QString, QString>> m_query; // in order; values not yet encoded
    QStringList m_prefer;
    std::optional<orvanta::Json> m_body;
    Shape m_shape = Shape::many;
    bool m_returning = false;

    void setParam(const QString& key, const QString& value);
    void appendParam(const QString& key, const QString& value);
};

// A table or view: from("places").select(…), insert(…), upsert(…), update(…), remove().
class QueryBuilder {
public:
    QueryBuilder(Client* client, QString table);

    FilterBuilder select(const QString& columns = QStringLiteral("*")) const;
    FilterBuilder insert(const orvanta::Json& values) const;
    FilterBuilder upsert(const orvanta::Json& values, const UpsertOptions& options = {}) const;
    FilterBuilder update(const orvanta::Json& values) const;
    FilterBuilder remove() const;

private:
    Client* m_client;
    QString m_table;
};

// Percent-encodes one query key or value the way the client sends it.
QByteArray encodeQueryComponent(const QString& text);

// Reads a REST answer: JSON on success, BackendError with status, code, message, details and hint
// otherwise.
orvanta::Json readRestResponse(const HttpResponse& response);

} // namespace supabase
