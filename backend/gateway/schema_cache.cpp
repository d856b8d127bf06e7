/*
 * Builds an in-memory picture of schema public from the Postgres system catalogue and answers
 * lookups by name from it. A load runs its queries one after another into local containers,
 * joining their rows by object id, and only then wraps the result in a Catalogue and publishes it
 * with one atomic pointer store. Lookups go through that pointer without a lock, so they see
 * either the previous catalogue or the finished new one. Before the first load they find nothing.
 * The version number stored beside the pointer lets a failed lookup decide whether reading
 * everything again could help.
 */
#include "backend/gateway/schema_cache.h"

#include "backend/gateway/postgres.h"

#include <QMap>

namespace orvanta::backend {

namespace {

// Parses a one-dimensional Postgres array in text form by cutting off the braces and splitting at
// commas: "{2,5}" gives 2 and 5, "{}" gives an empty list.
QList<int> intArray(const QString& text)
{
    QList<int> out;
    QString inner = text.mid(1, text.size() - 2);
    for (const QString& part : inner.split(QLatin1Char(','), Qt::SkipEmptyParts))
        out.append(part.trimmed().toInt());
    return out;
}

} // namespace

// Compares names exactly, case included. The pointer returned leads into `columns`, so it holds
// only while this TableInfo lives and its vector is unchanged.
const ColumnInfo* TableInfo::column(const QString& name) const
{
    for (const ColumnInfo& c : columns)
        if (c.name == name)
            return &c;
    return nullptr;
}

const SchemaCache::Catalogue& SchemaCache::current() const
{
    static const Catalogue empty;
    // Pairs with the release store in load(): whoever sees the new pointer also sees the fully
    // built catalogue behind it.
    const Catalogue* catalogue = m_current.load(std::memory_order_acquire);
    return catalogue ? *catalogue : empty;
}

const TableInfo* SchemaCache::table(const QString& name) const
{
    // Taken once, so that the iterator and the end it is compared with belong to the same
    // catalogue even if a load publishes another in between.
    const Catalogue& catalogue = current();
    auto it = catalogue.tables.constFind(name);
    return it == catalogue.tables.constEnd() ? nullptr : &it.value();
}

// Gives every callable overload of the name, in the order load() stored them, and an empty vector
// for an unknown name.
std::vector<const FunctionInfo*> SchemaCache::functions(const QString& name) const
{
    std::vector<const FunctionInfo*> out;
    const Catalogue& catalogue = current();
    auto it = catalogue.functions.constFind(name);
    if (it != catalogue.functions.constEnd())
        for (const FunctionInfo& f : it.value())
            out.push_back(&f);
    return out;
}

qint64 SchemaCache::schemaVersion(PgConnection& db)
{
    // last_value is 1 both before and after the first change; is_called tells them apart.
    SqlResult r = db.exec(
        QStringLiteral("SELECT CASE WHEN is_called THEN last_value ELSE 0 END FROM realtime.schema_version"));
    return r.rows() == 1 ? r.bytes(0, 0).toLongLong() : 0;
}

void SchemaCache::refreshIfChanged(PgConnection& db)
{
    // Held through both the check and the load: of several requests missing at once, one reloads,
    // and the others then find the version current. It must be a different mutex from m_loading,
    // which load() locks itself.
    std::lock_guard lock(m_refreshing);
    if (schemaVersion(db) > m_version.load(std::memory_order_acquire))
        load(db);
}

// If a query throws, nothing has been published yet, and the earlier catalogue and version stay in
// use.
void SchemaCache::load(PgConnection& db)
{
    // Read before the catalogue: a change made meanwhile leaves the version behind, and the next
    // miss reads the catalogue again.
    const qint64 version = schemaVersion(db);
    QHash<QString, TableInfo> tables;
    QHash<QString, QString> nameByOid;

    SqlResult rels
        = db.exec(QStringLiteral("SELECT c.oid, c.relname, c.relrowsecurity, "
                                 "       EXISTS (SELECT 1 FROM pg_trigger t WHERE t.tgrelid = c.oid "
                                 "               AND t.tgname = 'orvanta_realtime_changes') "
                                 "FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
                                 "WHERE n.nspname = 'public' AND c.relkind IN ('r', 'v', 'm', 'p', 'f')"));
    for (int r = 0; r < rels.rows(); ++r) {
        TableInfo info;
        info.name = rels.text(r, 1);
        info.rowSecurity = rels.text(r, 2) == QLatin1String("t");
        info.realtime = rels.text(r, 3) == QLatin1String("t");
        nameByOid.insert(rels.text(r, 0), info.name);
        tables.insert(info.name, info);
    }

    // Column numbers above zero leave out system columns, and dropped columns keep a row that must
    // be skipped. The order by number fixes the order of TableInfo::columns.
    SqlResult cols = db.exec(QStringLiteral(
        "SELECT a.attrelid, a.attname, format_type(a.atttypid, a.atttypmod), t.typname, a.attnum, "
        "       a.attnotnull, a.atthasdef, a.attgenerated <> '' "
        "FROM pg_attribute a JOIN pg_class c ON c.oid = a.attrelid "
        "JOIN pg_namespace n ON n.oid = c.relnamespace JOIN pg_type t ON t.oid = a.atttypid "
        "WHERE n.nspname = 'public' AND c.relkind IN ('r', 'v', 'm', 'p', 'f') "
        "  AND a.attnum > 0 AND NOT a.attisdropped "
        "ORDER BY a.attrelid, a.attnum"));
    // Constraints name columns by number, and numbers have gaps once a column is dropped: after
    // dropping 2 of 1, 2, 3, column 3 sits at index 1 of the vector. Hence a map instead of an
    // index.
    QHash<QString, QMap<int, QString>> columnByNumber;
    for (int r = 0; r < cols.rows(); ++r) {
        const QString table = nameByOid.value(cols.text(r, 0));
        // A relation created after the first query has no entry here; without this check,
        // operator[] below would add a bogus table.
        if (!tables.contains(table))
            continue;
        ColumnInfo c;
        c.name = cols.text(r, 1);
        c.type = cols.text(r, 2);
        c.typeName = cols.text(r, 3);
        c.number = cols.text(r, 4).toInt();
        c.notNull = cols.text(r, 5) == QLatin1String("t");
        c.hasDefault = cols.text(r, 6) == QLatin1String("t");
        c.generated = cols.text(r, 7) == QLatin1String("t");
        columnByNumber[table].insert(c.number, c.name);
        tables[table].columns.push_back(c);
    }

    // Keeps the order of the key, not of the table: "{3,1}" with 1 = id and 3 = slug gives slug,
    // id. For foreign keys this keeps both column lists matched pair by pair.
    auto names = [&](const QString& table, const QString& numbers) {
        QStringList out;
        for (int n : intArray(numbers))
            out.append(columnByNumber.value(table).value(n));
        return out;
    };
    std::vector<ForeignKey> fks;
    SqlResult cons = db.exec(QStringLiteral(
        "SELECT con.conrelid, con.conname, con.contype, con.conkey::text, con.confrelid, con.confkey::text "
        "FROM pg_constraint con JOIN pg_class c ON c.oid = con.conrelid "
        "JOIN pg_namespace n ON n.oid = c.relnamespace "
        "WHERE n.nspname = 'public' AND con.contype IN ('p', 'u', 'f') ORDER BY con.conname"));
    for (int r = 0; r < cons.rows(); ++r) {
        const QString table = nameByOid.value(cons.text(r, 0));
        if (!tables.contains(table))
            continue;
        const QString kind = cons.text(r, 2);
        const QStringList columns = names(table, cons.text(r, 3));
        if (kind == QLatin1String("p")) {
            tables[table].primaryKey = columns;
            tables[table].uniqueKeys.push_back(columns);
        } else if (kind == QLatin1String("u")) {
            tables[table].uniqueKeys.push_back(columns);
        } else {
            const QString target = nameByOid.value(cons.text(r, 4));
            // A key that points outside schema public is left out, since its target is not among
            // the tables read.
            if (!tables.contains(target))
                continue;
            fks.push_back({ cons.text(r, 1), table, columns, target, names(target, cons.text(r, 5)) });
        }
    }

    // The realtime feed evaluates each role's read policies on the changed row itself, so a
    // change reaches only subscribers that may read that row.
    SqlResult pols = db.exec(QStringLiteral(
        "SELECT c.relname, r.rolname, p.polpermissive, pg_get_expr(p.polqual, p.polrelid) "
        "FROM pg_policy p JOIN pg_class c ON c.oid = p.polrelid "
        "JOIN pg_namespace n ON n.oid = c.relnamespace "
        "CROSS JOIN (SELECT oid, rolname FROM pg_roles WHERE rolname IN ('anon', 'authenticated')) r "
        "WHERE n.nspname = 'public' AND p.polcmd IN ('r', '*') "
        "  AND (p.polroles = '{0}' OR r.oid = ANY (p.polroles)) "
        "ORDER BY p.polname"));
    QHash<QString, QHash<QString, QStringList>> permissive, restrictive;
    for (int r = 0; r < pols.rows(); ++r) {
        const QString qual = pols.isNull(r, 3) ? QStringLiteral("true") : pols.text(r, 3);
        auto& target = pols.text(r, 2) == QLatin1String("t") ? permissive : restrictive;
        // Each condition gets its own parentheses, so that an OR inside it cannot regroup when
        // conditions are joined below.
        target[pols.text(r, 0)][pols.text(r, 1)].append(QLatin1Char('(') + qual + QLatin1Char(')'));
    }
    // Only ordinary and partitioned tables are listed, so views get no read condition. A role
    // without the SELECT privilege gets none either, whatever the policies say.
    SqlResult privileges = db.exec(QStringLiteral(
        "SELECT c.relname, r.rolname FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
        "CROSS JOIN (SELECT rolname FROM pg_roles WHERE rolname IN ('anon', 'authenticated')) r "
        "WHERE n.nspname = 'public' AND c.relkind IN ('r', 'p') "
        "  AND has_table_privilege(r.rolname, c.oid, 'SELECT')"));
    for (int r = 0; r < privileges.rows(); ++r) {
        TableInfo& info = tables[privileges.text(r, 0)];
        const QString role = privileges.text(r, 1);
        if (!info.rowSecurity) {
            info.readCondition.insert(role, QStringLiteral("true"));
            continue;
        }
        const QStringList allow = permissive.value(info.name).value(role);
        // With row security on, restrictive policies alone grant nothing: at least one permissive
        // policy must exist.
        if (allow.isEmpty())
            continue;
        // Permissive a and b with restrictive c give "((a) OR (b)) AND (c)". The outer parentheses
        // matter because AND binds tighter than OR.
        QString condition = QLatin1Char('(') + allow.join(QStringLiteral(" OR ")) + QLatin1Char(')');
        for (const QString& restriction : restrictive.value(info.name).value(role))
            condition += QStringLiteral(" AND ") + restriction;
        info.readCondition.insert(role, condition);
    }

    QHash<QString, std::vector<FunctionInfo>> functions;
    // The coalesce keeps functions that have no description: NULL NOT LIKE is NULL and would drop
    // them.
    SqlResult procs = db.exec(QStringLiteral(
        "SELECT p.oid, p.proname, p.proretset, p.prorettype = 'void'::regtype, p.pronargs, p.pronargdefaults "
        "FROM pg_proc p JOIN pg_namespace n ON n.oid = p.pronamespace "
        "WHERE n.nspname = 'public' AND p.prokind = 'f' "
        "AND coalesce(obj_description(p.oid, 'pg_proc'), '') NOT LIKE 'internal:%' ORDER BY p.oid"));
    // Postgres leaves the all-types and modes arrays null when every argument is a plain input,
    // hence the fallbacks to proargtypes and mode 'i'.
    SqlResult args = db.exec(QStringLiteral(
        "SELECT p.oid, coalesce(x.name, ''), format_type(x.type, NULL), coalesce(x.mode, 'i') "
        "FROM pg_proc p JOIN pg_namespace n ON n.oid = p.pronamespace "
        "CROSS JOIN LATERAL unnest(coalesce(p.proallargtypes, p.proargtypes::oid[]), p.proargnames, "
        "                          p.proargmodes::text[]) WITH ORDINALITY AS x(type, name, mode, ord) "
        "WHERE n.nspname = 'public' AND p.prokind = 'f' ORDER BY p.oid, x.ord"));
    QHash<QString, std::vector<FunctionArgument>> inputsByOid;
    QHash<QString, bool> unnamed;
    for (int r = 0; r < args.rows(); ++r) {
        const QString mode = args.text(r, 3);
        // OUT arguments and TABLE columns are results, which a caller does not pass; INOUT
        // arguments stay among the inputs.
        if (mode == QLatin1String("o") || mode == QLatin1String("t"))
            continue;
        if (mode == QLatin1String("v") || args.text(r, 1).isEmpty())
            unnamed.insert(args.text(r, 0), true); // not callable with named arguments
        inputsByOid[args.text(r, 0)].push_back({ args.text(r, 1), args.text(r, 2), false });
    }
    for (int r = 0; r < procs.rows(); ++r) {
        const QString oid = procs.text(r, 0);
        // One unnamed or variadic input hides this overload only; others of the same name are
        // still listed.
        if (unnamed.value(oid))
            continue;
        FunctionInfo f;
        f.name = procs.text(r, 1);
        f.returnsSet = procs.text(r, 2) == QLatin1String("t");
        f.returnsVoid = procs.text(r, 3) == QLatin1String("t");
        f.inputs = inputsByOid.value(oid);
        const int defaults = procs.text(r, 5).toInt();
        // Defaults can belong only to the last inputs: with 3 inputs and 1 default the loop starts
        // at 2 and marks just the third.
        for (int i = int(f.inputs.size()) - defaults; i < int(f.inputs.size()); ++i)
            if (i >= 0)
                f.inputs[i].hasDefault = true;
        functions[f.name].push_back(f);
    }

    auto catalogue = std::make_unique<Catalogue>();
    catalogue->tables = std::move(tables);
    catalogue->functions = std::move(functions);
    catalogue->foreignKeys = std::move(fks);
    // Keeps pointer, list and version in step when two loads finish together; the queries above
    // run outside it.
    std::lock_guard lock(m_loading);
    // Stored before the version, so a thread that sees the new version also finds the new
    // catalogue. The address stays valid after the move below, which transfers ownership without
    // moving the object.
    m_current.store(catalogue.get(), std::memory_order_release);
    m_catalogues.push_back(std::move(catalogue));
    m_version.store(version, std::memory_order_release);
}

} // namespace orvanta::backend
