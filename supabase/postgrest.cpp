/*
 * Turns chained calls into one REST request and its answer into JSON, a count or an exception.
 * QueryBuilder picks the method, path and body and hands back a FilterBuilder, whose calls gather
 * query pairs, preferences and the answer's shape. Nothing is sent until one of the execute
 * methods runs: request() then writes the gathered state into an HttpRequest, and a coroutine
 * fetches it. Error statuses go to readRestResponse, which throws; good bodies go through the
 * client's readAnswer, except for a count, which is read from a header.
 */
#include "supabase/postgrest.h"

#include "core/json_document.h"
#include "supabase/client.h"

namespace supabase {

using orvanta::Json;

namespace {

// Elements of the database's array literal need quotes when they hold a delimiter, a quote,
// a backslash or blanks, are empty, or would read as NULL.
QString arrayElement(const Json& value);

// Strings come out bare, without quotes or escapes; callers that need them add their own. Arrays
// and objects reach the default branch and become JSON.
QString scalarText(const Json& value)
{
    switch (value.type()) {
    case Json::value_t::null:
        return QStringLiteral("null");
    case Json::value_t::boolean:
        return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    case Json::value_t::number_integer:
        return QString::number(value.get<qint64>());
    case Json::value_t::number_unsigned:
        return QString::number(value.get<quint64>());
    case Json::value_t::number_float:
        return orvanta::compactNumberText(value.get<double>());
    case Json::value_t::string:
        return orvanta::toQString(value);
    default:
        return orvanta::dumpJson(value);
    }
}

// The backslash goes in front of each quote and backslash, so a"b becomes "a\"b".
QString quoteWithBackslashes(const QString& text)
{
    QString out = QStringLiteral("\"");
    for (QChar c : text) {
        if (c == u'"' || c == u'\\')
            out += u'\\';
        out += c;
    }
    out += u'"';
    return out;
}

// Recurses through arrayElement for nested lists: [1,[2,"a b"]] gives {1,{2,"a b"}}. An empty list
// gives {}.
QString arrayLiteral(const Json& list)
{
    QStringList parts;
    for (const auto& element : list)
        parts << arrayElement(element);
    return u'{' + parts.join(u',') + u'}';
}

QString arrayElement(const Json& value)
{
    // A real null stays unquoted, while the string "null" is quoted further down; that is what
    // keeps the two apart.
    if (value.is_null())
        return QStringLiteral("NULL");
    if (value.is_array())
        return arrayLiteral(value);
    // An object travels as its JSON text. Its braces force the quotes below, so {"a":1} becomes
    // "{\"a\":1}".
    const QString text = value.is_object() ? orvanta::dumpJson(value) : scalarText(value);
    if (!value.is_string() && !value.is_object())
        return text;
    bool quote = text.isEmpty() || text.compare(QStringLiteral("null"), Qt::CaseInsensitive) == 0;
    for (QChar c : text) {
        if (c == u',' || c == u'{' || c == u'}' || c == u'"' || c == u'\\' || c.isSpace()) {
            quote = true;
            break;
        }
    }
    return quote ? quoteWithBackslashes(text) : text;
}

// Members of an `in` list: reserved characters of the filter grammar need quotes.
QString listElement(const Json& value)
{
    const QString text = value.is_string() ? orvanta::toQString(value) : scalarText(value);
    if (!value.is_string())
        return text;
    // Unlike in an array literal, a blank inside the text needs no quotes here, only one at either
    // end: a b stays bare, while a leading blank causes quoting.
    bool quote = text.isEmpty() || text != text.trimmed();
    for (QChar c : text) {
        if (c == u',' || c == u'(' || c == u')' || c == u'"' || c == u'\\') {
            quote = true;
            break;
        }
    }
    return quote ? quoteWithBackslashes(text) : text;
}

// Fields of an error answer need not be strings: the number 42 becomes the text 42. A missing or
// null field gives an empty text, which lets readRestResponse try its next source.
QString errorText(const Json& value)
{
    if (value.is_null())
        return {};
    if (value.is_string())
        return orvanta::toQString(value);
    return orvanta::dumpJson(value);
}

} // namespace

FilterValue::FilterValue(const QString& text)
    : m_value(orvanta::toJson(text))
{ }
// Without this overload a string literal would pick the bool constructor, since a pointer converts
// to bool ahead of any class conversion. The pointer must not be null.
FilterValue::FilterValue(const char* text)
    : m_value(std::string(text))
{ }
FilterValue::FilterValue(bool value)
    : m_value(value)
{ }
FilterValue::FilterValue(int value)
    : m_value(value)
{ }
FilterValue::FilterValue(qint64 value)
    : m_value(value)
{ }
FilterValue::FilterValue(double value)
    : m_value(value)
{ }
FilterValue::FilterValue(std::nullptr_t)
    : m_value(nullptr)
{ }
FilterValue::FilterValue(const QStringList& list)
    : m_value(Json::array())
{
    for (const auto& text : list)
        m_value.push_back(orvanta::toJson(text));
}
FilterValue::FilterValue(const Json& value)
    : m_value(value)
{ }

// Marks the value so that text() writes JSON instead of the database's array literal: [1,2] stays
// [1,2] rather than becoming {1,2}, and a string keeps its JSON quotes.
FilterValue FilterValue::json(const Json& value)
{
    FilterValue result(value);
    result.m_asJson = true;
    return result;
}

QString FilterValue::text() const
{
    // This test must precede the array test, or a marked array would be written as an array
    // literal.
    if (m_asJson)
        return orvanta::dumpJson(m_value);
    if (m_value.is_array())
        return arrayLiteral(m_value);
    return scalarText(m_value);
}

// The parenthesised form for the `in` operator. A single value counts as a list of one, so 5 gives
// (5), and an empty array gives (). The JSON mark plays no part here.
QString FilterValue::listText() const
{
    QStringList parts;
    if (m_value.is_array()) {
        for (const auto& element : m_value)
            parts << listElement(element);
    } else {
        parts << listElement(m_value);
    }
    return u'(' + parts.join(u',') + u')';
}

QByteArray encodeQueryComponent(const QString& text)
{
    // Unreserved characters plus the ones the filter grammar reads; everything else, '+' included,
    // is percent-encoded so that no server reads it as a blank.
    return QUrl::toPercentEncoding(text, QByteArrayLiteral("*,():"));
}

FilterBuilder::FilterBuilder(Client* client, QByteArray method, QString path)
    : m_client(client)
    , m_method(std::move(method))
    , m_path(std::move(path))
{ }

// For keys that may occur once, such as limit: a later call replaces the earlier value and keeps
// its position in the query.
void FilterBuilder::setParam(const QString& key, const QString& value)
{
    for (auto& entry : m_query) {
        if (entry.first == key) {
            entry.second = value;
            return;
        }
    }
    m_query.emplace_back(key, value);
}

// Keeps entries with the same key, so two filters on one column, such as a lower and an upper
// bound, both reach the server.
void FilterBuilder::appendParam(const QString& key, const QString& value)
{
    m_query.emplace_back(key, value);
}

FilterBuilder& FilterBuilder::filter(const QString& column, const QString& op, const FilterValue& value)
{
    // Only `in` takes the parenthesised list. Column id with eq and 5 gives id=eq.5; with in and
    // [1,2] it gives id=in.(1,2).
    appendParam(column, op + u'.' + (op == QLatin1String("in") ? value.listText() : value.text()));
    return *this;
}

FilterBuilder& FilterBuilder::in(const QString& column, const FilterValue& values)
{
    appendParam(column, QStringLiteral("in.") + values.listText());
    return *this;
}

// Puts the negation in front of the operator: column id with in and [1,2] gives id=not.in.(1,2).
FilterBuilder& FilterBuilder::not_(const QString& column, const QString& op, const FilterValue& value)
{
    appendParam(column,
        QStringLiteral("not.") + op + u'.' + (op == QLatin1String("in") ? value.listText() : value.text()));
    return *this;
}

FilterBuilder& FilterBuilder::order(const QString& column, OrderOptions options)
{
    QString term = column + (options.ascending ? QStringLiteral(".asc") : QStringLiteral(".desc"));
    // When nullsFirst is unset, no term is added and the server's own placement of nulls applies.
    if (options.nullsFirst)
        term += *options.nullsFirst ? QStringLiteral(".nullsfirst") : QStringLiteral(".nullslast");
    const QString key
        = options.foreignTable.isEmpty() ? QStringLiteral("order") : options.foreignTable + ".order";
    // Further calls extend the one order entry instead of replacing it, so the first call is the
    // main sort key: a.asc,b.desc sorts by a, then by b.
    for (auto& entry : m_query) {
        if (entry.first == key) {
            entry.second += u',' + term;
            return *this;
        }
    }
    appendParam(key, term);
    return *this;
}

FilterBuilder& FilterBuilder::limit(int count, const QString& foreignTable)
{
    setParam(
        foreignTable.isEmpty() ? QStringLiteral("limit") : foreignTable + ".limit", QString::number(count));
    return *this;
}

FilterBuilder& FilterBuilder::offset(int count)
{
    setParam(QStringLiteral("offset"), QString::number(count));
    return *this;
}

// Both ends are included: range(10, 19) gives offset 10 and limit 10. It shares its keys with
// offset() and the plain limit(), so whichever call comes last wins.
FilterBuilder& FilterBuilder::range(int from, int to)
{
    setParam(QStringLiteral("offset"), QString::number(from));
    setParam(QStringLiteral("limit"), QString::number(to - from + 1));
    return *this;
}

FilterBuilder& FilterBuilder::select(const QString& columns)
{
    // Blanks outside quotes mean nothing to the protocol; drop them as the usual clients do.
    QString cleaned;
    // Each quote toggles this flag, so blanks survive only between a pair of quotes.
    bool quoted = false;
    for (QChar c : columns) {
        if (c.isSpace() && !quoted)
            continue;
        if (c == u'"')
            quoted = !quoted;
        cleaned += c;
    }
    setParam(QStringLiteral("select"), cleaned);
    // On a write, naming columns also asks for the written rows back; without select() the request
    // asks for a minimal answer.
    if (m_method != "GET" && m_method != "HEAD")
        m_returning = true;
    return *this;
}

// Takes effect through the Accept header alone: the server is asked for one object and does the
// row check itself. It shares m_shape with maybeSingle(), so the later call wins.
FilterBuilder& FilterBuilder::single()
{
    m_shape = Shape::single;
    return *this;
}

// The request still asks for an array; runRest checks the row count and unwraps the row after the
// answer has arrived.
FilterBuilder& FilterBuilder::maybeSingle()
{
    m_shape = Shape::maybeSingle;
    return *this;
}

// Leaves the builder unchanged, so it can be called repeatedly. Without a client the URL holds
// just the path and the query.
HttpRequest FilterBuilder::request() const
{
    HttpRequest request;
    request.method = m_method;
    QUrl url = m_client ? m_client->restUrl() : QUrl();
    url.setPath(url.path() + m_path);
    QByteArray query;
    for (const auto& [key, value] : m_query) {
        if (!query.isEmpty())
            query += '&';
        // Keys and values are encoded before they are joined, so an & or = inside a value arrives
        // as %26 or %3D and cannot split the pair.
        query += encodeQueryComponent(key) + '=' + encodeQueryComponent(value);
    }
    if (!query.isEmpty())
        url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    request.url = url;

    request.setHeader("Accept",
        m_shape == Shape::single ? QByteArrayLiteral("application/vnd.pgrst.object+json")
                                 : QByteArrayLiteral("application/json"));
    // Works on a copy, so that repeated calls do not pile up return preferences in the builder.
    QStringList prefer = m_prefer;
    // Function calls get no return preference, though they may be sent with POST.
    const bool isRpc = m_path.startsWith(QLatin1String("/rpc/"));
    if (m_method != "GET" && m_method != "HEAD" && !isRpc)
        prefer << (m_returning ? QStringLiteral("return=representation") : QStringLiteral("return=minimal"));
    if (!prefer.isEmpty())
        request.setHeader("Prefer", prefer.join(u',').toUtf8());
    if (m_body) {
        request.setHeader("Content-Type", "application/json");
        request.body = QByteArray::fromStdString(m_body->dump());
        request.hasBody = true;
    }
    return request;
}

namespace {

// A free coroutine with the request passed by value, so it lives in the coroutine's own frame and
// does not depend on the builder. The client is a raw pointer and must outlive the call.
QCoro::Task<Json> runRest(Client* client, HttpRequest request, Timeout timeout, bool maybeSingle)
{
    const HttpResponse response = co_await client->fetch(std::move(request), timeout);
    if (!response.ok())
        readRestResponse(response); // throws the backend's failure
    // The parse callback returns nothing, so it leaves its result in this shared object, which the
    // callback's own copy of the pointer also keeps alive.
    auto parsed = std::make_shared<Json>();
    std::function<void(const QByteArray&)> parse
        = [parsed](const QByteArray& body) { *parsed = orvanta::parseAnswer(body); };
    co_await client->readAnswer(response.body, std::move(parse));
    Json result = std::move(*parsed);
    if (maybeSingle) {
        if (result.is_array()) {
            if (result.size() > 1)
                throw orvanta::BackendError(406, QStringLiteral("PGRST116"),
                    QStringLiteral("JSON object requested, multiple (or no) rows returned"),
                    QStringLiteral(
                        "Results contain %1 rows, application/vnd.pgrst.object+json requires 1 row")
                        .arg(result.size()));
            // No rows give null and one row gives the row itself. The row is copied into a new
            // value before result, which contains it, is overwritten.
            result = result.empty() ? Json(nullptr) : Json(result.front());
        }
    }
    co_return result;
}

QCoro::Task<void> runReading(
    Client* client, HttpRequest request, Timeout timeout, std::function<void(const QByteArray&)> read)
{
    const HttpResponse response = co_await client->fetch(std::move(request), timeout);
    if (!response.ok())
        readRestResponse(response); // throws the backend's failure
    co_await client->readAnswer(response.body, std::move(read));
}

QCoro::Task<qint64> runCount(Client* client, HttpRequest request, Timeout timeout)
{
    const HttpResponse response = co_await client->fetch(std::move(request), timeout);
    if (!response.ok())
        readRestResponse(response); // throws the backend's failure
    // "0-0/42" or "*/0": the total follows the slash.
    const QByteArray range = response.header("Content-Range");
    const qsizetype slash = range.lastIndexOf('/');
    bool ok = false;
    const qint64 total = slash < 0 ? -1 : range.mid(slash + 1).trimmed().toLongLong(&ok);
    if (!ok || total < 0)
        throw orvanta::FormatError(QStringLiteral("Count missing"));
    co_return total;
}

} // namespace

// The maybeSingle() check is not applied on this path: `read` has to deal with the array of rows
// itself.
QCoro::Task<void> FilterBuilder::executeWith(
    std::function<void(const QByteArray&)> read, Timeout timeout) const
{
    // Everything the request needs is copied now: the builder may be a temporary.
    return runReading(m_client, request(), timeout, std::move(read));
}

QCoro::Task<qint64> FilterBuilder::executeCount(Timeout timeout) const
{
    // The count settings go into a copy, so this builder can still fetch its rows afterwards. The
    // limit of 1 replaces any earlier one and keeps the body small; the exact total still covers
    // all matching rows.
    FilterBuilder counted = *this;
    counted.m_prefer << QStringLiteral("count=exact");
    counted.setParam(QStringLiteral("limit"), QStringLiteral("1"));
    return runCount(m_client, counted.request(), timeout);
}

QCoro::Task<Json> FilterBuilder::execute(Timeout timeout) const
{
    // Everything the request needs is copied now: the builder may be a temporary.
    return runRest(m_client, request(), timeout, m_shape == Shape::maybeSingle);
}

QueryBuilder::QueryBuilder(Client* client, QString table)
    : m_client(client)
    , m_table(std::move(table))
{ }

FilterBuilder QueryBuilder::select(const QString& columns) const
{
    FilterBuilder builder(m_client, "GET", u'/' + m_table);
    // Goes through the builder's select(), so blanks are dropped here too; a later select() on the
    // result replaces these columns.
    builder.select(columns);
    return builder;
}

FilterBuilder QueryBuilder::insert(const Json& values) const
{
    FilterBuilder builder(m_client, "POST", u'/' + m_table);
    builder.m_body = values;
    return builder;
}

FilterBuilder QueryBuilder::upsert(const Json& values, const UpsertOptions& options) const
{
    FilterBuilder builder(m_client, "POST", u'/' + m_table);
    builder.m_body = values;
    if (!options.onConflict.isEmpty())
        builder.setParam(QStringLiteral("on_conflict"), options.onConflict);
    // This preference precedes the return one added by request(), giving for example
    // resolution=merge-duplicates,return=minimal in a single header.
    builder.m_prefer << (options.ignoreDuplicates ? QStringLiteral("resolution=ignore-duplicates")
                                                  : QStringLiteral("resolution=merge-duplicates"));
    return builder;
}

// No row condition is set here. The caller must chain filters, or the request addresses the whole
// table; the same holds for remove().
FilterBuilder QueryBuilder::update(const Json& values) const
{
    FilterBuilder builder(m_client, "PATCH", u'/' + m_table);
    builder.m_body = values;
    return builder;
}

FilterBuilder QueryBuilder::remove() const
{
    return FilterBuilder(m_client, "DELETE", u'/' + m_table);
}

// Returns only for a success status; any other status ends in a BackendError, which is why callers
// can use it as a plain statement to throw.
Json readRestResponse(const HttpResponse& response)
{
    if (response.ok())
        return orvanta::parseAnswer(response.body);
    Json error;
    try {
        error = Json::parse(response.body.begin(), response.body.end());
    } catch (const Json::exception&) {
        // A body that is not JSON is no second failure: null skips the object branch, and the raw
        // text becomes the message.
        error = nullptr;
    }
    if (error.is_object()) {
        // The first field with text wins, in the order message, msg, error; if all are empty, the
        // message names the status.
        QString message = errorText(error.value("message", Json()));
        if (message.isEmpty())
            message = errorText(error.value("msg", Json()));
        if (message.isEmpty())
            message = errorText(error.value("error", Json()));
        if (message.isEmpty())
            message = QStringLiteral("Request failed with status %1").arg(response.status);
        throw orvanta::BackendError(response.status, errorText(error.value("code", Json())), message,
            errorText(error.value("details", Json())), errorText(error.value("hint", Json())));
    }
    // Also reached by valid JSON that is no object, such as a bare string or list. The text is cut
    // to 500 characters, so a whole error page does not end up in the message.
    const QString text = QString::fromUtf8(response.body).trimmed();
    throw orvanta::BackendError(response.status, QString(),
        text.isEmpty() ? QStringLiteral("Request failed with status %1").arg(response.status)
                       : text.left(500));
}

} // namespace supabase
