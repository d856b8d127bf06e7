#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace orvanta::backend {

class PgConnection;

struct ColumnInfo {
    QString name;
    QString type; // as format_type prints it, safe to use in a cast
    QString typeName; // pg_type.typname: "jsonb", "_uuid", ...
    int number = 0;
    bool notNull = false;
    bool hasDefault = false;
    bool generated = false;
    bool isJson() const { return typeName == QLatin1String("json") || typeName == QLatin1String("jsonb"); }
};

struct ForeignKey {
    QString name;
    QString table;
    QStringList columns;
    QString referencedTable;
    QStringList referencedColumns;
};

struct TableInfo {
    QString name;
    bool rowSecurity = false;
    bool realtime = false;
    std::vector<ColumnInfo> columns;
    QStringList primaryKey;
    std::vector<QStringList> uniqueKeys; // the primary key included
    // Row-visibility test of the realtime feed per role ("anon", "authenticated"): an SQL
    // condition over a row aliased by the table name, empty when the role may not read at all.
    QHash<QString, QString> readCondition;

    const ColumnInfo* column(const QString& name) const;
};

struct FunctionArgument {
    QString name;
    QString type;
    bool hasDefault = false;
};

struct FunctionInfo {
    QString name;
    std::vector<FunctionArgument> inputs;
    bool returnsSet = false;
    bool returnsVoid = false;
};

// What the REST and realtime gateways may name: tables, views and functions of schema public,
// read from the catalogue at start and again whenever the schema changes. Requests on several
// threads read it while a reload may publish a new catalogue: every catalogue read stays alive
// as long as the cache, so what a request in flight points at never goes away. Reloads are rare
// (schema changes), so the old ones cost little.
class SchemaCache {
public:
    void load(PgConnection& db);
    // For a name the catalogue lacks: reads the catalogue again only when the schema changed
    // since it was read (one small query otherwise), so that requests naming unknown tables cannot
    // make the server reload it over and over. It says nothing of what it did: a schema notice's
    // reload may have brought the name in meanwhile, so the caller looks the name up again.
    void refreshIfChanged(PgConnection& db);

    const TableInfo* table(const QString& name) const;
    std::vector<const FunctionInfo*> functions(const QString& name) const;
    const std::vector<ForeignKey>& foreignKeys() const { return current().foreignKeys; }

private:
    struct Catalogue {
        QHash<QString, TableInfo> tables;
        QHash<QString, std::vector<FunctionInfo>> functions;
        std::vector<ForeignKey> foreignKeys;
    };
    const Catalogue& current() const;

    std::atomic<const Catalogue*> m_current { nullptr };
    static qint64 schemaVersion(PgConnection& db);

    std::mutex m_loading;
    std::mutex m_refreshing;
    std::atomic<qint64> m_version { 0 };
    std::vector<std::unique_ptr<Catalogue>> m_catalogues;
};

} // namespace orvanta::backend
