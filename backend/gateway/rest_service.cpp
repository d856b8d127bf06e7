/*
 * Answers REST requests on tables and functions by writing PostgreSQL statements that bind request
 * values as parameters and let the database build the JSON. handle() checks the names and passes
 * on to table() or procedure(). For a table, tableWork() plans the request as a TableWork, table()
 * runs the plan in a CallerTransaction, and TableWork::answer() shapes the result; oneStatement()
 * hands the same plan out to be run elsewhere. A SqlBuilder collects the text and parameters of
 * one statement and must visit the request's levels before checkLevels() judges them. RestError
 * and SqlError thrown on the way become error answers in handle().
 */
#include "backend/gateway/rest_service.h"

#include "backend/gateway/caller_scope.h"
#include "backend/gateway/postgres.h"
#include "backend/gateway/rest_query.h"
#include "backend/gateway/schema_cache.h"

#include <QRegularExpression>
#include <QSet>

namespace orvanta::backend {

namespace {

// The schema is written out, so the connection's search path has no say in which table a statement
// reaches.
QString qualified(const QString& table)
{
    return QStringLiteral("\"public\".") + quotedIdentifier(table);
}

// The status the protocol gives a database error, by its SQLSTATE.
int statusFor(const QString& code, bool authenticated)
{
    // Lets a database function choose its own status: SQLSTATE PT404 answers 404. The first digit
    // must be 1 to 5, so PT600 does not match and ends in the general 400 below.
    static const QRegularExpression custom(QStringLiteral("^PT([1-5][0-9][0-9])$"));
    if (auto m = custom.match(code); m.hasMatch())
        return m.captured(1).toInt();
    // Missing privilege: a signed-in caller is forbidden, while for an anonymous one signing in
    // may help, hence 401.
    if (code == QLatin1String("42501"))
        return authenticated ? 403 : 401;
    // Foreign key and unique violations: the request conflicts with rows that are already there.
    if (code == QLatin1String("23503") || code == QLatin1String("23505"))
        return 409;
    // A write in a read-only transaction. This code and P0001 need their tests here, before the
    // list below, which would give their classes 25 and P0 a 500.
    if (code == QLatin1String("25006"))
        return 405;
    if (code == QLatin1String("P0001"))
        return 400;
    if (code == QLatin1String("42883") || code == QLatin1String("42P01"))
        return 404;
    // The request asked for more than a statement may hold (too many columns, too deep): the
    // client's to change, not a failure of the server.
    if (code == QLatin1String("54011") || code == QLatin1String("54001") || code == QLatin1String("54023"))
        return 400;
    // Cut off at the statement time-out: the gateway gave up waiting, as a gateway time-out.
    if (code == QLatin1String("57014"))
        return 504;
    // The first two characters of a SQLSTATE are its class. Class tests come after the exact
    // codes, because 54001 or 57014 would otherwise get the 500 of classes 54 and 57.
    const QString cls = code.left(2);
    // Connection trouble and exhausted resources pass with time, so the client is told that the
    // service is unavailable.
    if (cls == QLatin1String("08") || cls == QLatin1String("53"))
        return 503;
    if (cls == QLatin1String("0L") || cls == QLatin1String("0P") || cls == QLatin1String("28"))
        return 403;
    static const QStringList serverClasses = {
        QStringLiteral("09"),
        QStringLiteral("25"),
        QStringLiteral("2D"),
        QStringLiteral("38"),
        QStringLiteral("39"),
        QStringLiteral("3B"),
        QStringLiteral("40"),
        QStringLiteral("54"),
        QStringLiteral("55"),
        QStringLiteral("57"),
        QStringLiteral("58"),
        QStringLiteral("F0"),
        QStringLiteral("HV"),
        QStringLiteral("P0"),
        QStringLiteral("XX"),
    };
    // 42P17 is an invalid object definition, a matter of the schema; the other codes of class 42
    // blame the request and take the 400 below, as do bad values (22) and most broken constraints
    // (23).
    if (serverClasses.contains(cls) || code == QLatin1String("42P17"))
        return 500;
    return 400;
}

// A plain sentence for an error the server reported in its own words, by its SQLSTATE.
QString plainMessage(const QString& code)
{
    // Exact codes are tested before their class, so 23505 gets its own sentence and not the
    // general one for class 23; likewise 57014 comes before class 57.
    const QString cls = code.left(2);
    if (code == QLatin1String("23502"))
        return QStringLiteral("A required value is missing");
    if (code == QLatin1String("23503"))
        return QStringLiteral("A referenced record does not exist");
    if (code == QLatin1String("23505"))
        return QStringLiteral("The record already exists");
    if (cls == QLatin1String("22") || cls == QLatin1String("23"))
        return QStringLiteral("A value is invalid or out of range");
    if (code == QLatin1String("42501"))
        return QStringLiteral("Permission denied");
    if (code == QLatin1String("57014"))
        return QStringLiteral("The request took too long");
    if (cls == QLatin1String("40"))
        return QStringLiteral("The request met a concurrent change; try again");
    if (cls == QLatin1String("54"))
        return QStringLiteral("The request is too large");
    if (cls == QLatin1String("08") || cls == QLatin1String("53") || cls == QLatin1String("57"))
        return QStringLiteral("The service is busy; try again");
    if (cls == QLatin1String("42"))
        return QStringLiteral("The request names something that does not exist or is malformed");
    return QStringLiteral("The request could not be carried out");
}

// Error bodies carry details and hint even when there is nothing to say; an empty text becomes
// JSON null.
Json nullable(const QString& text)
{
    return text.isEmpty() ? Json(nullptr) : Json(text.toStdString());
}

enum class ReturnPreference { Minimal, Representation };

// What the Prefer header asks for. The defaults are a write without a body and a plain insert, in
// which a duplicate key is an error.
struct Preferences {
    ReturnPreference returning = ReturnPreference::Minimal;
    QString resolution; // "", "merge-duplicates", "ignore-duplicates"
    bool count = false;
    // Lets a key that is missing from an inserted row take the column's default.
    bool missingDefault = false;
};

// Reads all Prefer headers and the comma-separated tokens in them. For return and resolution a
// later token replaces an earlier one, unknown tokens are ignored, and any "count=" form leads to
// the same exact count. "resolution=" has 11 characters, so mid(11) leaves the bare word.
Preferences readPreferences(const HttpRequest& request)
{
    Preferences out;
    for (const auto& [name, value] : request.headers) {
        if (name != "prefer")
            continue;
        for (const QByteArray& raw : value.split(',')) {
            const QByteArray token = raw.trimmed();
            if (token == "return=representation")
                out.returning = ReturnPreference::Representation;
            else if (token == "return=minimal" || token == "return=headers-only")
                out.returning = ReturnPreference::Minimal;
            else if (token == "resolution=merge-duplicates" || token == "resolution=ignore-duplicates")
                out.resolution = QString::fromLatin1(token.mid(11));
            else if (token.startsWith("count="))
                out.count = true;
            else if (token == "missing=default")
                out.missingDefault = true;
        }
    }
    return out;
}

// True when the client asked for one object instead of an array.
bool wantsObject(const HttpRequest& request)
{
    // The first known type in the order of the header decides; quality values are cut off with the
    // other parameters. "text/csv, application/json" gives an array, and "text/csv" alone reaches
    // the 406 below.
    const QByteArray accept = request.header("accept");
    if (accept.isEmpty())
        return false;
    for (const QByteArray& raw : accept.split(',')) {
        const QByteArray type = raw.split(';').first().trimmed().toLower();
        if (type == "application/vnd.pgrst.object+json" || type == "application/vnd.pgrst.object")
            return true;
        if (type == "application/json" || type == "*/*" || type == "application/*")
            return false;
    }
    throw RestError(406, QStringLiteral("PGRST107"),
        QStringLiteral("None of these media types are available: ") + QString::fromUtf8(accept));
}

// A missing Content-Type is taken as JSON, and parameters such as a charset are cut off before the
// comparison. The parser's own error text is dropped for a fixed message.
Json parseBody(const HttpRequest& request)
{
    const QByteArray type = request.header("content-type").split(';').first().trimmed().toLower();
    if (!type.isEmpty() && type != "application/json")
        throw RestError(415, QStringLiteral("PGRST107"),
            QStringLiteral("Content-Type not acceptable: ") + QString::fromUtf8(type));
    try {
        return parseOutsideJson(request.body);
    } catch (const std::exception&) {
        throw RestError(400, QStringLiteral("PGRST102"), QStringLiteral("Empty or invalid json"));
    }
}

// Writes the parts of one SQL statement. Each $n counts into this object's params, so text from
// one builder must run with the parameters of the same builder; the row count of a read therefore
// gets a second builder.
class SqlBuilder {
public:
    SqlBuilder(SchemaCache& schema, const ParsedQuery& query)
        : m_schema(schema)
        , m_query(query)
    { }

    // The element at index n - 1 is the value of $n. Entries must not be removed or reordered once
    // their number stands in the SQL.
    SqlParams params;

    // Numbers start at 1, so the size after the push is the number of the value just added.
    QString bind(const QString& value)
    {
        params.push_back(value.toUtf8());
        return QLatin1Char('$') + QString::number(params.size());
    }
    QString bindBytes(QByteArray value)
    {
        params.push_back(std::move(value));
        return QLatin1Char('$') + QString::number(params.size());
    }
    // Gives t0, t1 and so on. One counter serves the whole statement, so a nested subquery can
    // name its parent's alias without hiding it by its own.
    QString newAlias() { return QStringLiteral("t%1").arg(m_aliases++); }

    // Turns a name from the request into the cached column or a 400. The result points into the
    // table's info, so it lives no longer than that.
    const ColumnInfo& column(const TableInfo& table, const QString& name) const
    {
        const ColumnInfo* c = table.column(name);
        if (!c)
            throw RestError(400, QStringLiteral("42703"),
                QStringLiteral("column %1.%2 does not exist").arg(table.name, name));
        return *c;
    }

    // The SQL of a column with its JSON path; `type` receives the type its values compare as.
    QString field(const TableInfo& table, const QString& alias, const FieldRef& ref, QString* type)
    {
        const ColumnInfo& c = column(table, ref.column);
        QString expr = quotedIdentifier(alias) + QLatin1Char('.') + quotedIdentifier(c.name);
        *type = c.type;
        // Without a path the column keeps its own type, and values are then compared as that type.
        if (ref.path.empty())
            return expr;
        if (!c.isJson())
            throw RestError(400, QStringLiteral("42883"),
                QStringLiteral("column %1.%2 holds no JSON").arg(table.name, c.name));
        // The json type has no equality operator while jsonb has one, so a json column is
        // converted before the path is applied.
        if (c.typeName == QLatin1String("json"))
            expr = QLatin1Char('(') + expr + QStringLiteral(")::jsonb");
        // Keys are bound, not written into the text. The cast chooses between PostgreSQL's two
        // forms of the arrow: payload->0->>id becomes "payload"->$1::int->>$2::text, an array
        // position and then an object key.
        for (const JsonStep& step : ref.path) {
            expr += step.asText ? QStringLiteral("->>") : QStringLiteral("->");
            expr += bind(step.key) + (step.index ? QStringLiteral("::int") : QStringLiteral("::text"));
        }
        *type = ref.path.back().asText ? QStringLiteral("text") : QStringLiteral("jsonb");
        return QLatin1Char('(') + expr + QLatin1Char(')');
    }

    // Writes one comparison. The operand is bound and, where it is compared as a value, cast to
    // the type that field() reports; patterns are bound without a cast and matched against the
    // column as text.
    QString filter(const TableInfo& table, const QString& alias, const Filter& f)
    {
        QString type;
        const QString expr = field(table, alias, f.field, &type);
        const QString op = f.op;
        // With this cast an integer column compares numbers: age=gt.9 becomes "age" > $1::integer,
        // so 10 matches, which it would not as text.
        auto typed = [&](const QString& value) { return bind(value) + QStringLiteral("::") + type; };
        if (op == QLatin1String("eq"))
            return expr + QStringLiteral(" = ") + typed(f.value);
        if (op == QLatin1String("neq"))
            return expr + QStringLiteral(" <> ") + typed(f.value);
        if (op == QLatin1String("gt"))
            return expr + QStringLiteral(" > ") + typed(f.value);
        if (op == QLatin1String("gte"))
            return expr + QStringLiteral(" >= ") + typed(f.value);
        if (op == QLatin1String("lt"))
            return expr + QStringLiteral(" < ") + typed(f.value);
        if (op == QLatin1String("lte"))
            return expr + QStringLiteral(" <= ") + typed(f.value);
        if (op == QLatin1String("isdistinct"))
            return expr + QStringLiteral(" IS DISTINCT FROM ") + typed(f.value);
        if (op == QLatin1String("like") || op == QLatin1String("ilike")) {
            QString pattern = f.value;
            // The protocol allows * as the wildcard because % has a meaning of its own in URLs. A
            // % in the pattern passes through and works as well.
            pattern.replace(QLatin1Char('*'), QLatin1Char('%'));
            return QLatin1Char('(') + expr + QStringLiteral(")::text ")
                + (op == QLatin1String("like") ? QStringLiteral("LIKE ") : QStringLiteral("ILIKE "))
                + bind(pattern);
        }
        if (op == QLatin1String("match") || op == QLatin1String("imatch"))
            return QLatin1Char('(') + expr + QStringLiteral(")::text ")
                + (op == QLatin1String("match") ? QStringLiteral("~ ") : QStringLiteral("~* "))
                + bind(f.value);
        if (op == QLatin1String("in")) {
            // SQL has no empty IN list, and no value is a member of an empty set.
            if (f.items.isEmpty())
                return QStringLiteral("false");
            QStringList values;
            for (const QString& item : f.items)
                values.append(typed(item));
            return expr + QStringLiteral(" IN (") + values.join(QStringLiteral(", ")) + QLatin1Char(')');
        }
        // The words after IS are keywords and cannot be parameters, so they come from a fixed
        // table. operation() has already limited the value to these five keys.
        if (op == QLatin1String("is")) {
            static const QHash<QString, QString> forms = {
                { QStringLiteral("null"), QStringLiteral(" IS NULL") },
                { QStringLiteral("not_null"), QStringLiteral(" IS NOT NULL") },
                { QStringLiteral("true"), QStringLiteral(" IS TRUE") },
                { QStringLiteral("false"), QStringLiteral(" IS FALSE") },
                { QStringLiteral("unknown"), QStringLiteral(" IS UNKNOWN") },
            };
            return expr + forms.value(f.value);
        }
        if (op == QLatin1String("cs"))
            return expr + QStringLiteral(" @> ") + typed(f.value);
        if (op == QLatin1String("cd"))
            return expr + QStringLiteral(" <@ ") + typed(f.value);
        if (op == QLatin1String("ov"))
            return expr + QStringLiteral(" && ") + typed(f.value);
        throw RestError(400, QStringLiteral("PGRST100"), QStringLiteral("Unsupported operator ") + op);
    }

    // Turns a condition tree into SQL by recursion. Each result is wrapped in parentheses, so the
    // caller can join it with AND or OR without changing its meaning. NOT over a comparison with
    // NULL stays NULL, so not.eq.5 leaves out rows where the column is null.
    QString condition(const TableInfo& table, const QString& alias, const Condition& c)
    {
        QString sql;
        if (c.kind == Condition::Leaf) {
            sql = filter(table, alias, c.filter);
        } else {
            QStringList parts;
            for (const Condition& child : c.children)
                parts.append(condition(table, alias, child));
            sql = QLatin1Char('(')
                + parts.join(c.kind == Condition::Or ? QStringLiteral(" OR ") : QStringLiteral(" AND "))
                + QLatin1Char(')');
        }
        return c.negate ? QStringLiteral("NOT (") + sql + QLatin1Char(')')
                        : QLatin1Char('(') + sql + QLatin1Char(')');
    }

    // Looking a level up also marks it as used, which checkLevels() relies on; reading
    // m_query.levels directly in this class would make valid filters look misplaced. A level
    // without options gives an empty LevelOptions.
    LevelOptions level(const QString& path)
    {
        m_usedLevels.insert(path);
        return m_query.levels.value(path);
    }

    // The conditions of a level, plus the existence tests of its inner embeds.
    QStringList conditions(const TableInfo& table, const QString& alias, const QString& path,
        const std::vector<SelectItem>& items)
    {
        QStringList out;
        for (const Condition& c : level(path).conditions)
            out.append(condition(table, alias, c));
        // An embed alone does not narrow the parent rows, since an unmatched one just yields null
        // or []. With "!inner" the parent must have a matching child, and that is tested here with
        // the child's own filters and, by recursion, its inner embeds.
        for (const SelectItem& item : items) {
            if (item.kind != SelectItem::Embed || !item.inner)
                continue;
            Relation rel = relation(table, item);
            // The child's filters are written a second time in embed(), as a separate subquery.
            // The alias and the parameters here are therefore new ones and not shared with it.
            const QString inner = newAlias();
            // The join conditions come first and the child's filters after them, so the subquery
            // keeps just the children of the current parent row.
            QStringList where = join(rel, inner, alias);
            const QString childPath = childLevel(path, item);
            where += conditions(*rel.target, inner, childPath, item.children);
            out.append(QStringLiteral("EXISTS (SELECT 1 FROM ") + qualified(rel.target->name)
                + QStringLiteral(" AS ") + quotedIdentifier(inner) + QStringLiteral(" WHERE ")
                + where.join(QStringLiteral(" AND ")) + QLatin1Char(')'));
        }
        return out;
    }

    // Writes ORDER BY, LIMIT and OFFSET for a level. The range arguments are given for the root of
    // a read alone and are combined with the level's own options.
    QString orderAndPage(const TableInfo& table, const QString& alias, const QString& path,
        std::optional<qint64> rangeOffset = {}, std::optional<qint64> rangeLimit = {})
    {
        const LevelOptions options = level(path);
        QString sql;
        if (!options.order.empty()) {
            QStringList terms;
            for (const OrderTerm& term : options.order) {
                QString type;
                QString t = field(table, alias, term.field, &type);
                t += term.descending ? QStringLiteral(" DESC") : QStringLiteral(" ASC");
                // When the request says nothing, PostgreSQL puts nulls last for ASC and first for
                // DESC.
                if (term.nullsFirst)
                    t += *term.nullsFirst ? QStringLiteral(" NULLS FIRST") : QStringLiteral(" NULLS LAST");
                terms.append(t);
            }
            sql += QStringLiteral(" ORDER BY ") + terms.join(QStringLiteral(", "));
        }
        std::optional<qint64> limit = options.limit;
        std::optional<qint64> offset = options.offset;
        // The smaller limit wins and the offsets add up. limit=10 with offset=100 and the range
        // 20-24 gives LIMIT 5 OFFSET 120. Both offsets were capped near 2^53 when parsed, so their
        // sum fits in 64 bits.
        if (rangeLimit)
            limit = limit ? std::min(*limit, *rangeLimit) : *rangeLimit;
        if (rangeOffset)
            offset = *rangeOffset + offset.value_or(0);
        if (limit)
            sql += QStringLiteral(" LIMIT ") + QString::number(*limit);
        if (offset && *offset > 0)
            sql += QStringLiteral(" OFFSET ") + QString::number(*offset);
        return sql;
    }

    // How an embedded table hangs on its parent. The two column lists run in parallel: entry i of
    // one equals entry i of the other in the join. toMany decides between a JSON array and a
    // single object.
    struct Relation {
        const TableInfo* target = nullptr;
        bool toMany = false;
        QStringList localColumns; // of the parent
        QStringList remoteColumns; // of the target
    };

    // Finds the one foreign key that links the two tables, in either direction. A key held by the
    // parent leads to a single row, and a key held by the target leads to many. No match is a 400;
    // several are a 300 that asks for a hint.
    Relation relation(const TableInfo& parent, const SelectItem& item)
    {
        const TableInfo* target = m_schema.table(item.relation);
        if (!target)
            throw RestError(400, QStringLiteral("PGRST200"),
                QStringLiteral("Could not find a relationship between '%1' and '%2' in the schema cache")
                    .arg(parent.name, item.relation));
        std::vector<Relation> candidates;
        for (const ForeignKey& fk : m_schema.foreignKeys()) {
            // Without a hint every key passes. A hint may be the name of the key or, for a key of
            // one column, that column on the side that holds the key.
            auto matches = [&](const QStringList& hintColumns) {
                return item.hint.isEmpty() || item.hint == fk.name
                    || (hintColumns.size() == 1 && hintColumns.first() == item.hint);
            };
            if (fk.table == parent.name && fk.referencedTable == target->name && matches(fk.columns))
                candidates.push_back({ target, false, fk.columns, fk.referencedColumns });
            // A key from a table to itself fits both directions. Without a hint the to-one
            // candidate found just above stands, so a plain self-embed is not ambiguous by that
            // key alone.
            if (fk.table == target->name && fk.referencedTable == parent.name && matches(fk.columns)
                && !(fk.table == fk.referencedTable && !candidates.empty() && item.hint.isEmpty()))
                candidates.push_back({ target, true, fk.referencedColumns, fk.columns });
        }
        if (candidates.empty())
            throw RestError(400, QStringLiteral("PGRST200"),
                QStringLiteral("Could not find a relationship between '%1' and '%2' in the schema cache")
                    .arg(parent.name, item.relation));
        if (candidates.size() > 1)
            throw RestError(300, QStringLiteral("PGRST201"),
                QStringLiteral("Could not embed because more than one relationship was found for "
                               "'%1' and '%2'")
                    .arg(parent.name, item.relation),
                {}, QStringLiteral("Name the relationship with '!' and the foreign key name"));
        return candidates.front();
    }

    // One equality per column pair, so a key of two columns gives two conditions, which the
    // callers join with AND.
    QStringList join(const Relation& rel, const QString& targetAlias, const QString& parentAlias)
    {
        QStringList out;
        for (int i = 0; i < rel.localColumns.size(); ++i)
            out.append(quotedIdentifier(targetAlias) + QLatin1Char('.')
                + quotedIdentifier(rel.remoteColumns[i]) + QStringLiteral(" = ")
                + quotedIdentifier(parentAlias) + QLatin1Char('.') + quotedIdentifier(rel.localColumns[i]));
        return out;
    }

    // The path must be spelled as parseQuery spells it. It uses the alias where there is one:
    // after stops:tour_stops(id) a filter is written stops.id, and for an embed a inside it the
    // level is stops.a.
    static QString childLevel(const QString& path, const SelectItem& item)
    {
        return path.isEmpty() ? item.embedName() : path + QLatin1Char('.') + item.embedName();
    }

    // Writes an embed as a subquery in the parent's select list, run against each parent row
    // through the join on parentAlias. Embeds among its children come in by way of selectList(),
    // which calls back here.
    QString embed(
        const TableInfo& parent, const QString& parentAlias, const SelectItem& item, const QString& path)
    {
        Relation rel = relation(parent, item);
        const QString alias = newAlias();
        const QString childPath = childLevel(path, item);
        const std::vector<SelectItem> children = item.children.empty()
            ? std::vector<SelectItem> { SelectItem { SelectItem::Star } }
            : item.children;
        const QString list = selectList(*rel.target, alias, children, childPath);
        QStringList where = join(rel, alias, parentAlias);
        where += conditions(*rel.target, alias, childPath, children);
        QString inner = QStringLiteral("SELECT ") + list + QStringLiteral(" FROM ")
            + qualified(rel.target->name) + QStringLiteral(" AS ") + quotedIdentifier(alias)
            + QStringLiteral(" WHERE ") + where.join(QStringLiteral(" AND "));
        // Order and limit stand inside the inner query, so they apply to the children of one
        // parent before json_agg collects them. json_agg over no rows is NULL, and COALESCE makes
        // that an empty array.
        if (rel.toMany) {
            inner += orderAndPage(*rel.target, alias, childPath);
            return QStringLiteral("COALESCE((SELECT json_agg(\"_e\") FROM (") + inner
                + QStringLiteral(") AS \"_e\"), '[]'::json) AS ") + quotedIdentifier(item.embedName());
        }
        // A single related row leaves nothing to sort or page, so such options are refused and not
        // dropped. The subquery gives NULL when no related row is found.
        const LevelOptions options = level(childPath);
        if (!options.order.empty() || options.limit || options.offset)
            throw RestError(400, QStringLiteral("PGRST100"),
                QStringLiteral("'%1' is a single row and takes no order or limit").arg(item.embedName()));
        return QStringLiteral("(SELECT row_to_json(\"_e\") FROM (") + inner
            + QStringLiteral(") AS \"_e\") AS ") + quotedIdentifier(item.embedName());
    }

    // Writes the comma-separated columns of a SELECT. Their names matter, because the rows become
    // JSON objects with these names as keys.
    QString selectList(const TableInfo& table, const QString& alias, const std::vector<SelectItem>& items,
        const QString& path)
    {
        QStringList out;
        for (const SelectItem& item : items) {
            switch (item.kind) {
            case SelectItem::Star:
                out.append(quotedIdentifier(alias) + QStringLiteral(".*"));
                break;
            case SelectItem::Column: {
                QString type;
                QString expr = field(table, alias, item.field, &type);
                // The cast goes in as raw text; items() let it through only as one of the words in
                // kCasts.
                if (!item.cast.isEmpty())
                    expr = QLatin1Char('(') + expr + QStringLiteral(")::") + item.cast;
                // Without an alias a JSON path is named after its last key: payload->>kind comes
                // back as "kind".
                out.append(expr + QStringLiteral(" AS ")
                    + quotedIdentifier(item.alias.isEmpty() ? item.field.outputName() : item.alias));
                break;
            }
            case SelectItem::Embed:
                out.append(embed(table, alias, item, path));
                break;
            }
        }
        return out.join(QStringLiteral(", "));
    }

    // Every filter and option must belong to a level of this request.
    void checkLevels() const
    {
        // Call this after the select list, the conditions and, for a read, the order clause have
        // been written, since those calls fill m_usedLevels. A filter stops.id without an embed
        // named stops then gives a 400 and is not silently ignored.
        for (auto it = m_query.levels.constBegin(); it != m_query.levels.constEnd(); ++it)
            if (!m_usedLevels.contains(it.key()))
                throw RestError(400, QStringLiteral("PGRST108"),
                    QStringLiteral("'%1' is not an embedded resource in this request").arg(it.key()), {},
                    QStringLiteral("Add '%1' to the 'select' parameter").arg(it.key()));
    }

private:
    SchemaCache& m_schema;
    // A reference, so the parsed query must outlive the builder.
    const ParsedQuery& m_query;
    int m_aliases = 0;
    QSet<QString> m_usedLevels;
};

// A missing select and a blank one both mean the whole row.
std::vector<SelectItem> selection(const ParsedQuery& query)
{
    if (query.selectGiven && !query.select.empty())
        return query.select;
    return { SelectItem { SelectItem::Star } };
}

// Larger positions than any table holds rows; offsets and limits past it overflow the SQL.
constexpr qint64 kMaxRangePosition = qint64(1) << 53;

struct Range {
    std::optional<qint64> offset;
    std::optional<qint64> limit;
};

// "0-24" gives offset 0 and limit 25, and "items=5-" gives offset 5 without a limit. Without the
// header both stay unset; a malformed header and an end before the start answer 416.
Range readRange(const HttpRequest& request)
{
    Range out;
    const QByteArray header = request.header("range").trimmed();
    if (header.isEmpty())
        return out;
    static const QRegularExpression form(QStringLiteral("^(?:items=)?(\\d+)-(\\d*)$"));
    auto m = form.match(QString::fromLatin1(header));
    auto unsatisfiable = [] {
        return RestError(416, QStringLiteral("PGRST103"), QStringLiteral("Requested range not satisfiable"));
    };
    if (!m.hasMatch())
        throw unsatisfiable();
    // Positions past what a row count can reach start after every row there is; the last
    // position only bounds the page, so a huge one means "to the end".
    bool ok = false;
    const qint64 first = m.captured(1).toLongLong(&ok);
    if (!ok || first >= kMaxRangePosition)
        throw unsatisfiable();
    out.offset = first;
    if (!m.captured(2).isEmpty()) {
        const qint64 last = m.captured(2).toLongLong(&ok);
        if (ok && last < first)
            throw unsatisfiable();
        // Both ends are included, hence the + 1. A last position that is too large, or does not
        // fit in 64 bits, leaves the limit unset.
        if (ok && last < kMaxRangePosition)
            out.limit = last - first + 1;
    }
    return out;
}

// Reads bounded to this many rows or fewer are answered as one value made by the database; others
// row by row, so that a large answer is never held whole.
constexpr qint64 kWholeRows = 1000;

// The rows as one JSON array, their number, and the first row alone when one object is asked for.
QString aggregate(bool single)
{
    // rowsResponse() reads these columns by position: 0 the array, 1 the count, 2 the single
    // object. Both forms therefore have three columns, with NULL standing in for the third.
    // Without the coalesce an empty result would be NULL and not [].
    return single ? QStringLiteral("SELECT coalesce(json_agg(\"_r\"), '[]'::json)::text, count(*), "
                                   "(json_agg(\"_r\")->0)::text")
                  : QStringLiteral("SELECT coalesce(json_agg(\"_r\"), '[]'::json)::text, count(*), NULL");
}

// Shapes a result of aggregate() into a response. `offset` is the position of the first row, and
// `total` the number of matching rows if it was counted.
HttpResponse rowsResponse(int status, const SqlResult& result, bool single, bool mutation, qint64 offset,
    std::optional<qint64> total)
{
    // The count is a column of the one aggregated row, so the number of result rows says nothing
    // here.
    const qint64 rows = result.bytes(0, 1).toLongLong();
    if (single && rows != 1)
        throw RestError(406, QStringLiteral("PGRST116"),
            QStringLiteral("JSON object requested, multiple (or no) rows returned"),
            QStringLiteral("The result contains %1 rows").arg(rows));
    HttpResponse out = HttpResponse::jsonText(status, single ? result.bytes(0, 2) : result.bytes(0, 0));
    // Relies on jsonText putting the content type first among the headers.
    if (single)
        out.headers[0].second = "application/vnd.pgrst.object+json; charset=utf-8";
    const QString totalText = total ? QString::number(*total) : QStringLiteral("*");
    const QString range = mutation || rows == 0
        ? QStringLiteral("*/") + totalText
        : QStringLiteral("%1-%2/%3").arg(offset).arg(offset + rows - 1).arg(totalText);
    out.withHeader("content-range", range.toLatin1());
    return out;
}

} // namespace

// What a table request runs, before it runs.
struct RestService::TableWork {
    std::optional<HttpResponse> answered; // nothing to run: the answer as it is
    QString sql;
    // Shared by sql and streamSql, which wrap the same inner query and so use the same numbers.
    SqlParams params;
    QString countSql; // reads that count their rows: the counting statement
    SqlParams countParams;
    // Reads that may be large: the statement that yields their rows one by one, with `params`.
    QString streamSql;
    bool read = false;
    bool single = false;
    // A write without a body: its result carries no rows, and answer() looks at the affected
    // count.
    bool minimal = false;
    // Set for writes only; a read that counts is known by its countSql.
    bool count = false;
    bool post = false;
    // Position of the first row in Content-Range, the sum of the range start and the offset
    // option.
    qint64 offset = 0;

    // Throws RestError when the result cannot answer (a single object asked, other than one row).
    HttpResponse answer(const SqlResult& result, std::optional<qint64> total) const;
    HttpResponse streamedHead(const SqlResult& first, qint64* bodySize) const;
};

// The text around and between streamed rows. streamedHead() adds the sizes of these three to the
// body length, so the sender must write exactly these bytes.
const QByteArray RestService::kRowsOpen = QByteArrayLiteral("[");
// What json_agg writes between two rows.
const QByteArray RestService::kRowSeparator = QByteArrayLiteral(", \n ");
const QByteArray RestService::kRowsClose = QByteArrayLiteral("]");

// table() and procedure() call this again after opening a transaction and depend on getting the
// connection it was opened on.
PgConnection& RestService::db() const
{
    return m_pool.local();
}

RestService::RestService(ConnectionPool& pool, SchemaCache& schema)
    : m_pool(pool)
    , m_schema(schema)
{ }

namespace {

// Error texts quote what the request named (a filter, a column); a request that names something
// huge gets its start back, not all of it.
QString clipped(const QString& text)
{
    // Counted in UTF-16 units; a longer text keeps its first 512 and gets an ellipsis.
    constexpr qsizetype kMaxErrorText = 512;
    return text.size() <= kMaxErrorText ? text : text.left(kMaxErrorText) + QStringLiteral("…");
}

} // namespace

// Builds the protocol's error object with its four keys. Details and hint are null when empty, and
// the three texts are clipped while the code is not.
HttpResponse RestService::errorResponse(
    int status, const QString& code, const QString& message, const QString& details, const QString& hint)
{
    return HttpResponse::json(status,
        Json { { "code", code.toStdString() }, { "details", nullable(clipped(details)) },
            { "hint", nullable(clipped(hint)) }, { "message", clipped(message).toStdString() } });
}

// Entry point for tables and for "rpc/" calls. Other exceptions than the two kinds caught below
// pass on to the caller.
HttpResponse RestService::handle(const HttpRequest& request, const QString& subpath, const Caller& caller)
{
    try {
        // The two headers are joined, so one of them naming public gives "public" and both give
        // "publicpublic"; any other result asks for a different schema.
        const QByteArray profile = request.header("accept-profile") + request.header("content-profile");
        if (!profile.isEmpty() && profile != "public" && profile != "publicpublic")
            throw RestError(406, QStringLiteral("PGRST106"),
                QStringLiteral("The schema must be one of the following: public"));
        // Names outside this pattern get the same 404 as an unknown table or function, before the
        // schema is looked at.
        static const QRegularExpression name(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
        if (subpath.startsWith(QLatin1String("rpc/"))) {
            const QString function = subpath.mid(4);
            if (!name.match(function).hasMatch())
                throw RestError(404, QStringLiteral("PGRST202"),
                    QStringLiteral("Could not find the function public.%1 in the schema cache")
                        .arg(function));
            return procedure(request, function, caller);
        }
        if (!name.match(subpath).hasMatch())
            throw RestError(404, QStringLiteral("PGRST205"),
                QStringLiteral("Could not find the table 'public.%1' in the schema cache").arg(subpath));
        return table(request, subpath, caller);
    } catch (const RestError& error) {
        return errorResponse(error.status, error.code, error.message, error.details, error.hint);
    } catch (const SqlError& error) {
        return sqlErrorResponse(error, caller);
    }
}

// Checks a table request and writes its SQL without running it, so that table() and oneStatement()
// work from the same plan. Refusals are thrown as RestError. `name` is the table as requested and
// appears in messages; the SQL uses the name from `info`.
RestService::TableWork RestService::tableWork(
    const HttpRequest& request, const QString& name, const TableInfo& info) const
{
    const ParsedQuery query = parseQuery(request.query);
    const bool single = wantsObject(request);
    const Preferences prefer = readPreferences(request);
    const std::vector<SelectItem> items = selection(query);
    const QString target = qualified(info.name);

    if (request.method == "GET") {
        if (!query.onConflict.isEmpty() || query.columns)
            throw RestError(400, QStringLiteral("PGRST100"),
                QStringLiteral("on_conflict and columns apply to writes only"));
        const Range range = readRange(request);
        SqlBuilder builder(m_schema, query);
        const QString alias = builder.newAlias();
        const QString list = builder.selectList(info, alias, items, QString());
        const QStringList where = builder.conditions(info, alias, QString(), items);
        const QString whereSql
            = where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + where.join(QStringLiteral(" AND "));
        // The page is cut inside the inner query. The aggregate around it thus collects and counts
        // the rows of this page, not of the whole table.
        const QString page = builder.orderAndPage(info, alias, QString(), range.offset, range.limit);
        builder.checkLevels();
        const QString rows = QStringLiteral("(SELECT ") + list + QStringLiteral(" FROM ") + target
            + QStringLiteral(" AS ") + quotedIdentifier(alias) + whereSql + page
            + QStringLiteral(") AS \"_r\"");
        const QString sql = aggregate(single) + QStringLiteral(" FROM ") + rows;

        TableWork work;
        work.read = true;
        work.single = single;
        work.sql = sql;
        work.params = builder.params;
        // The same merge as in orderAndPage(), here to choose the form of the answer: with
        // limit=1000 the rows come as one value, with 1001 or no limit they are streamed.
        std::optional<qint64> limit = query.levels.value(QString()).limit;
        if (range.limit)
            limit = limit ? std::min(*limit, *range.limit) : *range.limit;
        // The number of rows and the size of the body come with the first row, so that the head
        // (Content-Range, Content-Length) is exact before the body goes out: the database holds
        // the rows meanwhile, spilling to disk past its working memory, never the gateway.
        if (!single && !prefer.count && (!limit || *limit > kWholeRows))
            work.streamSql
                = QStringLiteral("SELECT count(*) OVER (), sum(octet_length(\"_j\")) OVER (), \"_j\" "
                                 "FROM (SELECT row_to_json(\"_r\")::text AS \"_j\" FROM ")
                + rows + QStringLiteral(") AS \"_s\"");
        if (prefer.count) {
            // The count is a statement of its own whose parameters start again at $1. It keeps the
            // filters and inner embeds but has no order or page, so it gives the number of rows
            // over all pages.
            SqlBuilder counter(m_schema, query);
            const QString countAlias = counter.newAlias();
            const QStringList countWhere = counter.conditions(info, countAlias, QString(), items);
            work.countSql = QStringLiteral("SELECT count(*) FROM ") + target + QStringLiteral(" AS ")
                + quotedIdentifier(countAlias)
                + (countWhere.isEmpty()
                        ? QString()
                        : QStringLiteral(" WHERE ") + countWhere.join(QStringLiteral(" AND ")));
            work.countParams = counter.params;
        }
        // Must match the OFFSET that orderAndPage() wrote, or Content-Range would name the wrong
        // positions.
        work.offset = range.offset.value_or(0) + query.levels.value(QString()).offset.value_or(0);
        return work;
    }

    const LevelOptions root = query.levels.value(QString());
    if (!root.order.empty() || root.limit || root.offset || request.hasQuery(QStringLiteral("limit")))
        throw RestError(
            400, QStringLiteral("PGRST100"), QStringLiteral("order, limit and offset apply to reads only"));

    SqlBuilder builder(m_schema, query);
    // The alias of the written table, used by the filters; when rows are returned, the select list
    // reads the written rows under the same alias.
    const QString alias = builder.newAlias();
    QString mutation;
    if (request.method == "POST") {
        if (!root.conditions.empty())
            throw RestError(
                400, QStringLiteral("PGRST100"), QStringLiteral("Filters do not apply to inserts"));
        Json body = parseBody(request);
        // A single object is handled as a list of one row.
        if (body.is_object())
            body = Json::array({ body });
        if (!body.is_array())
            throw RestError(400, QStringLiteral("PGRST102"), QStringLiteral("Empty or invalid json"));
        // The union of the keys of all rows, since an INSERT has one column list for all of them.
        // With the columns parameter, keys outside it are dropped here.
        QStringList columns;
        for (const Json& row : body) {
            if (!row.is_object())
                throw RestError(
                    400, QStringLiteral("PGRST102"), QStringLiteral("All rows must be JSON objects"));
            for (auto it = row.begin(); it != row.end(); ++it) {
                const QString key = QString::fromStdString(it.key());
                if (!columns.contains(key) && (!query.columns || query.columns->contains(key)))
                    columns.append(key);
            }
        }
        // Columns that were asked for but appear in no row are added too; their values become NULL
        // or DEFAULT below.
        if (query.columns)
            for (const QString& c : *query.columns)
                if (!columns.contains(c))
                    columns.append(c);
        for (const QString& c : columns) {
            const ColumnInfo* col = info.column(c);
            if (!col)
                throw RestError(400, QStringLiteral("PGRST204"),
                    QStringLiteral("Could not find the '%1' column of '%2' in the schema cache")
                        .arg(c, name));
            if (col->generated)
                throw RestError(400, QStringLiteral("428C9"),
                    QStringLiteral("column \"%1\" can only be updated to DEFAULT").arg(c));
        }
        // An empty list inserts nothing and still succeeds, so the answer is ready without a
        // statement.
        if (body.empty()) {
            TableWork nothing;
            nothing.answered = prefer.returning == ReturnPreference::Representation && !single
                ? HttpResponse::jsonText(201, "[]")
                : HttpResponse::empty(201);
            return nothing;
        }
        // Rows such as {} use DEFAULT VALUES, which inserts exactly one row per statement.
        if (columns.isEmpty() && body.size() > 1)
            throw RestError(400, QStringLiteral("PGRST102"),
                QStringLiteral("Rows without columns are inserted one at a time"));
        QStringList rows;
        // Without columns the loop is skipped: DEFAULT VALUES refers to no parameter, so none may
        // be bound.
        for (const Json& row : columns.isEmpty() ? Json::array() : body) {
            // The row is bound once and referred to by each of its columns.
            const QString rowParam = builder.bindBytes(QByteArray::fromStdString(row.dump()));
            QStringList values;
            for (const QString& c : columns) {
                if (row.contains(c.toStdString())) {
                    // jsonb_populate_record converts the row to the table's row type, so the
                    // database turns each JSON value into its column's type and this code needs no
                    // conversions.
                    values.append(QStringLiteral("(jsonb_populate_record(NULL::") + target
                        + QStringLiteral(", ") + rowParam + QStringLiteral("::jsonb)).")
                        + quotedIdentifier(c));
                } else if (prefer.missingDefault) {
                    // For a key this row lacks there are three outcomes. missing=default takes the
                    // column's default, and the columns parameter alone gives NULL. With neither,
                    // the request is refused: {"a":1,"b":2} followed by {"a":3} fails at the
                    // second row.
                    values.append(QStringLiteral("DEFAULT"));
                } else if (query.columns) {
                    values.append(QStringLiteral("NULL"));
                } else {
                    throw RestError(
                        400, QStringLiteral("PGRST102"), QStringLiteral("All object keys must match"));
                }
            }
            rows.append(QLatin1Char('(') + values.join(QStringLiteral(", ")) + QLatin1Char(')'));
        }
        QStringList quotedColumns;
        for (const QString& c : columns)
            quotedColumns.append(quotedIdentifier(c));
        mutation = QStringLiteral("INSERT INTO ") + target + QStringLiteral(" AS ") + quotedIdentifier(alias);
        if (columns.isEmpty())
            mutation += QStringLiteral(" DEFAULT VALUES");
        else
            mutation += QStringLiteral(" (") + quotedColumns.join(QStringLiteral(", "))
                + QStringLiteral(") VALUES ") + rows.join(QStringLiteral(", "));
        if (!prefer.resolution.isEmpty()) {
            // The primary key decides what counts as a duplicate unless the request names columns;
            // a table without one needs on_conflict.
            QStringList conflict = query.onConflict.isEmpty() ? info.primaryKey : query.onConflict;
            if (conflict.isEmpty())
                throw RestError(400, QStringLiteral("PGRST100"), QStringLiteral("Upserts need on_conflict"));
            QStringList conflictSql;
            for (const QString& c : conflict)
                conflictSql.append(quotedIdentifier(builder.column(info, c).name));
            mutation += QStringLiteral(" ON CONFLICT (") + conflictSql.join(QStringLiteral(", "))
                + QLatin1Char(')');
            // EXCLUDED is the row that was to be inserted. Columns outside the conflict key take
            // its values, and columns that were not sent keep what is stored.
            QStringList updates;
            for (const QString& c : columns)
                if (!conflict.contains(c))
                    updates.append(
                        quotedIdentifier(c) + QStringLiteral(" = EXCLUDED.") + quotedIdentifier(c));
            // Every column a conflict column: the row is "updated" to itself, so that it comes
            // back as the hosted server returns it, instead of being skipped.
            if (updates.isEmpty())
                for (const QString& c : columns)
                    updates.append(
                        quotedIdentifier(c) + QStringLiteral(" = EXCLUDED.") + quotedIdentifier(c));
            // After the fallback above, the updates can be empty only for an insert without
            // columns, where there is nothing to set.
            if (prefer.resolution == QLatin1String("ignore-duplicates") || updates.isEmpty())
                mutation += QStringLiteral(" DO NOTHING");
            else
                mutation += QStringLiteral(" DO UPDATE SET ") + updates.join(QStringLiteral(", "));
        }
    } else if (request.method == "PATCH") {
        const Json body = parseBody(request);
        if (!body.is_object())
            throw RestError(400, QStringLiteral("PGRST102"), QStringLiteral("A JSON object is required"));
        QStringList sets;
        const QString bodyParam = builder.bindBytes(QByteArray::fromStdString(body.dump()));
        // Each key is checked against the table before the columns parameter is applied, so an
        // unknown key is refused even if that parameter would leave it out.
        for (auto it = body.begin(); it != body.end(); ++it) {
            const QString c = QString::fromStdString(it.key());
            const ColumnInfo* col = info.column(c);
            if (!col)
                throw RestError(400, QStringLiteral("PGRST204"),
                    QStringLiteral("Could not find the '%1' column of '%2' in the schema cache")
                        .arg(c, name));
            if (query.columns && !query.columns->contains(c))
                continue;
            // Only the keys that were sent are set. "_b" holds NULL for the other columns, and
            // assigning them would wipe stored values.
            sets.append(quotedIdentifier(c) + QStringLiteral(" = \"_b\".") + quotedIdentifier(c));
        }
        // The empty list keeps inner embeds of the select out of the write: which rows change
        // depends on the root filters alone.
        const QStringList where = builder.conditions(info, alias, QString(), {});
        // A missing filter must not change the whole table, so at least one condition is required;
        // DELETE below has the same rule.
        if (where.isEmpty())
            throw RestError(400, QStringLiteral("21000"), QStringLiteral("UPDATE requires a WHERE clause"));
        if (sets.isEmpty())
            throw RestError(400, QStringLiteral("PGRST102"), QStringLiteral("Nothing to update"));
        mutation = QStringLiteral("UPDATE ") + target + QStringLiteral(" AS ") + quotedIdentifier(alias)
            + QStringLiteral(" SET ") + sets.join(QStringLiteral(", "))
            + QStringLiteral(" FROM (SELECT * FROM jsonb_populate_record(NULL::") + target
            + QStringLiteral(", ") + bodyParam + QStringLiteral("::jsonb)) AS \"_b\" WHERE ")
            + where.join(QStringLiteral(" AND "));
    } else if (request.method == "DELETE") {
        const QStringList where = builder.conditions(info, alias, QString(), {});
        if (where.isEmpty())
            throw RestError(400, QStringLiteral("21000"), QStringLiteral("DELETE requires a WHERE clause"));
        mutation = QStringLiteral("DELETE FROM ") + target + QStringLiteral(" AS ") + quotedIdentifier(alias)
            + QStringLiteral(" WHERE ") + where.join(QStringLiteral(" AND "));
    } else {
        throw RestError(405, QStringLiteral("PGRST117"),
            QStringLiteral("Unsupported HTTP method: ") + QString::fromLatin1(request.method));
    }

    TableWork work;
    work.single = single;
    work.count = prefer.count;
    work.post = request.method == "POST";
    // No select list is written here, so a filter on an embedded level finds no user and
    // checkLevels() refuses it.
    if (prefer.returning == ReturnPreference::Minimal) {
        builder.checkLevels();
        work.minimal = true;
        work.sql = mutation;
        work.params = builder.params;
        return work;
    }
    const QString list = builder.selectList(info, alias, items, QString());
    builder.checkLevels();
    // The write runs as a CTE and the select list reads its returned rows under the table's alias,
    // so columns and embeds are written as for a read. In PostgreSQL the outer query sees other
    // tables as they were before the write.
    work.sql = QStringLiteral("WITH \"pgrst_source\" AS (") + mutation + QStringLiteral(" RETURNING ")
        + quotedIdentifier(alias) + QStringLiteral(".*) ") + aggregate(single)
        + QStringLiteral(" FROM (SELECT ") + list + QStringLiteral(" FROM \"pgrst_source\" AS ")
        + quotedIdentifier(alias) + QStringLiteral(") AS \"_r\"");
    work.params = builder.params;
    return work;
}

// Shapes the result of `sql`; the statement has already run. It uses the flags and the offset but
// not the SQL or its parameters, which oneStatement() moves out before calling it.
HttpResponse RestService::TableWork::answer(const SqlResult& result, std::optional<qint64> total) const
{
    if (read)
        return rowsResponse(200, result, single, false, offset, total);
    if (minimal) {
        // The check can only come after the write has run. Throwing here makes table() leave
        // before its commit.
        if (single && result.affectedRows() != 1)
            throw RestError(406, QStringLiteral("PGRST116"),
                QStringLiteral("JSON object requested, multiple (or no) rows returned"),
                QStringLiteral("The result contains %1 rows").arg(result.affectedRows()));
        HttpResponse out = HttpResponse::empty(post ? 201 : 204);
        out.withHeader(
            "content-range", QByteArray("*/") + (count ? QByteArray::number(result.affectedRows()) : "*"));
        return out;
    }
    // A write has no pages, so the returned rows are also the total.
    return rowsResponse(post ? 201 : 200, result, single, true, 0,
        count ? std::optional<qint64>(result.bytes(0, 1).toLongLong()) : std::nullopt);
}

// Makes the head of a streamed answer from its first row, since the window functions repeat the
// row count and the byte sum on every row. The body is left empty for the sender to fill.
HttpResponse RestService::TableWork::streamedHead(const SqlResult& first, qint64* bodySize) const
{
    // No first row means no rows: the body is then the two brackets, 2 bytes. Three rows of 10, 12
    // and 8 bytes give 30, plus 2 for the brackets and 2 separators of 4 bytes, 40 in all.
    const qint64 rows = first.rows() == 0 ? 0 : first.bytes(0, 0).toLongLong();
    const qint64 json = first.rows() == 0 ? 0 : first.bytes(0, 1).toLongLong();
    *bodySize
        = kRowsOpen.size() + kRowsClose.size() + json + (rows > 1 ? (rows - 1) * kRowSeparator.size() : 0);
    HttpResponse out = HttpResponse::jsonText(200, {});
    // The total stays open, because a read that asks for a count is never streamed.
    const QString range
        = rows == 0 ? QStringLiteral("*/*") : QStringLiteral("%1-%2/*").arg(offset).arg(offset + rows - 1);
    out.withHeader("content-range", range.toLatin1());
    return out;
}

HttpResponse RestService::table(const HttpRequest& request, const QString& name, const Caller& caller)
{
    const TableInfo* info = m_schema.table(name);
    if (!info) {
        // A table created a moment ago may not have reached the cache yet.
        m_schema.refreshIfChanged(db());
        info = m_schema.table(name);
    }
    if (!info)
        throw RestError(404, QStringLiteral("PGRST205"),
            QStringLiteral("Could not find the table 'public.%1' in the schema cache").arg(name));
    // Planned before the transaction is opened, so a refused request does not start one.
    const TableWork work = tableWork(request, name, *info);
    if (work.answered)
        return *work.answered;
    CallerTransaction tx(db(), caller);
    if (work.read) {
        // Without a count the read is the transaction's only statement: it commits in its round
        // trip. Its result is always the same three columns, so the text may stay prepared.
        SqlResult result = work.countSql.isEmpty() ? tx.execAndCommit(work.sql, work.params, Reuse::prepared)
                                                   : db().exec(work.sql, work.params, Reuse::prepared);
        std::optional<qint64> total;
        // Runs in the same transaction as the read, with the parameters of its own builder.
        if (!work.countSql.isEmpty())
            total = db().exec(work.countSql, work.countParams, Reuse::prepared).bytes(0, 0).toLongLong();
        // This commits a counted read; without a count the commit went along with the statement.
        tx.commit();
        return work.answer(result, total);
    }
    // A single-object write may still be refused after it ran: only then is the commit apart.
    SqlResult result = work.single ? db().exec(work.sql, work.params, Reuse::prepared)
                                   : tx.execAndCommit(work.sql, work.params, Reuse::prepared);
    // The answer is made before the commit on purpose: for a single object it throws when the
    // write touched another number of rows, and the commit below is then not reached.
    HttpResponse out = work.answer(result, std::nullopt);
    tx.commit();
    return out;
}

// Offers a table request as one statement for the caller to run, with functions that shape the
// result. Returning nothing is no error: it means the request has to go through handle(), which
// repeats the checks and words the refusal.
std::optional<RestService::OneStatement> RestService::oneStatement(
    const HttpRequest& request, const QString& subpath) const
{
    static const QRegularExpression name(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    const QByteArray profile = request.header("accept-profile") + request.header("content-profile");
    // The pattern allows no slash, so "rpc/" calls end here too. A request with a profile header
    // is left to handle(), even if it names public.
    if (!profile.isEmpty() || !name.match(subpath).hasMatch())
        return std::nullopt;
    const TableInfo* info = m_schema.table(subpath);
    // An unknown table is left to table(), which refreshes the schema cache and looks again.
    if (!info)
        return std::nullopt;
    // Shared because the functions stored in the result outlive this call and both may need the
    // plan.
    auto work = std::make_shared<TableWork>();
    try {
        *work = tableWork(request, subpath, *info);
    } catch (const std::exception&) {
        // Refusals answer on the usual path, which also tells an ended session apart.
        return std::nullopt;
    }
    // One statement is not enough in three cases: there is nothing to run, a count has to run as
    // well, or a single-object write must be checked between running and committing.
    if (work->answered || !work->countSql.isEmpty() || (!work->read && work->single))
        return std::nullopt;
    OneStatement out;
    out.sql = std::move(work->sql);
    out.params = std::move(work->params);
    if (!work->streamSql.isEmpty()) {
        // Replaces the aggregated form; the parameters moved above fit both.
        out.sql = std::move(work->streamSql);
        out.streamed = true;
        out.answerHead = [work](const SqlResult& first, qint64* bodySize) {
            return work->streamedHead(first, bodySize);
        };
    }
    out.answer = [work](const SqlResult& result) {
        // This runs outside handle(), so its catch does not apply. A read for a single object that
        // finds none or several rows is turned into its 406 here.
        try {
            return work->answer(result, std::nullopt);
        } catch (const RestError& error) {
            return errorResponse(error.status, error.code, error.message, error.details, error.hint);
        }
    };
    return out;
}

HttpResponse RestService::sqlErrorResponse(const SqlError& error, const Caller& caller)
{
    // The status is taken from the code in both cases below; only the texts differ.
    const int status = statusFor(error.code(), caller.authenticated);
    if (!error.serverWording())
        return errorResponse(status, error.code(), error.message(), error.detail(), error.hint());
    // The server's wording names types, constraints and values ("invalid input syntax for type
    // integer", "violates check constraint ..."): the code stays, the text becomes a plain one.
    return errorResponse(status, error.code(), plainMessage(error.code()), QString(), QString());
}

// Calls a function with named arguments from a JSON object. The overload is picked from the schema
// cache, the call limit is checked, and the form of the result decides the SQL: nothing, a set of
// rows or one value.
HttpResponse RestService::procedure(const HttpRequest& request, const QString& name, const Caller& caller)
{
    if (request.method != "POST")
        throw RestError(
            405, QStringLiteral("PGRST101"), QStringLiteral("Remote procedures are called with POST"));
    if (!request.query.isEmpty())
        throw RestError(400, QStringLiteral("PGRST100"),
            QStringLiteral("Unsupported query parameter '%1' for a remote procedure")
                .arg(request.query.first().first));
    const bool single = wantsObject(request);
    // An empty body is a call without arguments and skips the Content-Type check.
    Json args = request.body.trimmed().isEmpty() ? Json::object() : parseBody(request);
    if (!args.is_object())
        throw RestError(400, QStringLiteral("PGRST102"), QStringLiteral("Arguments must be a JSON object"));

    QStringList given;
    for (auto it = args.begin(); it != args.end(); ++it)
        given.append(QString::fromStdString(it.key()));
    // A function unknown to the cache may be new, so the cache is refreshed before the search.
    if (m_schema.functions(name).empty())
        m_schema.refreshIfChanged(db());
    std::vector<const FunctionInfo*> matches;
    for (const FunctionInfo* f : m_schema.functions(name)) {
        // An overload fits when each argument without a default was given and no given name is
        // unknown to it. For inputs a and b, where b has a default, {a} and {a,b} fit, while {b}
        // and {a,c} do not.
        bool ok = true;
        QSet<QString> names;
        for (const FunctionArgument& a : f->inputs) {
            names.insert(a.name);
            if (!a.hasDefault && !given.contains(a.name))
                ok = false;
        }
        for (const QString& g : given)
            if (!names.contains(g))
                ok = false;
        if (ok)
            matches.push_back(f);
    }
    QStringList sortedGiven = given;
    sortedGiven.sort();
    if (matches.empty())
        throw RestError(404, QStringLiteral("PGRST202"),
            QStringLiteral("Could not find the function public.%1(%2) in the schema cache")
                .arg(name, sortedGiven.join(QStringLiteral(", "))));
    // Two overloads can both fit when they differ in types or in arguments with defaults. The
    // names alone cannot decide, so the call is refused and nothing is run.
    if (matches.size() > 1)
        throw RestError(300, QStringLiteral("PGRST203"),
            QStringLiteral(
                "Could not choose the best candidate function between several overloads of public.%1")
                .arg(name));
    const FunctionInfo& f = *matches.front();

    // All arguments travel as one JSON parameter, $1.
    SqlParams params { QByteArray::fromStdString(args.dump()) };
    QStringList definitions, call;
    // Arguments that were not given stay out of the call, so the function's defaults apply. Named
    // notation makes their order irrelevant.
    for (const FunctionArgument& a : f.inputs) {
        if (!given.contains(a.name))
            continue;
        definitions.append(quotedIdentifier(a.name) + QLatin1Char(' ') + a.type);
        call.append(quotedIdentifier(a.name) + QStringLiteral(" := \"_args\".") + quotedIdentifier(a.name));
    }
    const QString invocation = QStringLiteral("\"public\".") + quotedIdentifier(f.name) + QLatin1Char('(')
        + call.join(QStringLiteral(", ")) + QLatin1Char(')');
    // jsonb_to_record unpacks $1 into one row with typed columns. For an integer argument a the
    // source is "_args"("a" integer) and the call is f("a" := "_args"."a").
    const QString source = definitions.isEmpty()
        ? QString()
        : QStringLiteral(" FROM jsonb_to_record($1::jsonb) AS \"_args\"(")
            + definitions.join(QStringLiteral(", ")) + QLatin1Char(')');
    // Without arguments the SQL has no $1, and PostgreSQL refuses a statement run with more
    // parameters than it uses.
    if (definitions.isEmpty())
        params.clear();

    // Checked after the overload is found and before the transaction: calls that match no function
    // are not counted, and a refused call does not reach the function.
    if (const auto counted = countedCall(m_limits, name, args)) {
        const QString who = caller.authenticated ? caller.userId : QStringLiteral("anonymous");
        // The count is kept per caller and rule, and callers who are not signed in share one. A
        // positive result is the number of seconds to wait.
        if (const int wait = m_rates.take(who + QLatin1Char(':') + counted->rule, counted->limit); wait > 0) {
            HttpResponse refused = errorResponse(429, QStringLiteral("PT429"),
                QStringLiteral("Too many %1: at most %2 in %3 minutes. Try again later.")
                    .arg(counted->what)
                    .arg(counted->limit.events)
                    .arg(std::max(1, counted->limit.windowSeconds / 60)),
                QStringLiteral("Allowed again in %1 seconds").arg(wait));
            refused.headers.push_back({ "retry-after", QByteArray::number(wait) });
            return refused;
        }
    }
    CallerTransaction tx(db(), caller);
    if (f.returnsVoid) {
        db().exec(QStringLiteral("SELECT ") + invocation + source, params);
        tx.commit();
        return HttpResponse::empty(204);
    }
    if (f.returnsSet) {
        // With arguments the function is joined LATERAL, because its call refers to columns of
        // "_args" in the same FROM clause.
        const QString from = definitions.isEmpty()
            ? QStringLiteral(" FROM ") + invocation + QStringLiteral(" AS \"_r\"")
            : source + QStringLiteral(" CROSS JOIN LATERAL ") + invocation + QStringLiteral(" AS \"_r\"");
        SqlResult result = db().exec(aggregate(single) + from, params);
        // As with table writes, this comes before the commit: a wrong number of rows for a single
        // object throws, and what the function changed is not committed.
        HttpResponse out = rowsResponse(200, result, single, false, 0, std::nullopt);
        tx.commit();
        return out;
    }
    SqlResult result = db().exec(
        QStringLiteral("SELECT to_json(") + invocation + QStringLiteral(")::text") + source, params);
    tx.commit();
    // to_json of an SQL NULL is NULL again and not the JSON word, so the body "null" is written
    // here.
    return HttpResponse::jsonText(200, result.isNull(0, 0) ? QByteArray("null") : result.bytes(0, 0));
}

} // namespace orvanta::backend
