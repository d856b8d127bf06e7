#pragma once

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <optional>
#include <stdexcept>
#include <vector>

namespace orvanta::backend {

// A failure answered in the REST protocol's error shape.
class RestError : public std::runtime_error {
public:
    RestError(int status, QString code, QString message, QString details = {}, QString hint = {});
    int status;
    QString code;
    QString message;
    QString details;
    QString hint;
};

// `payload->header->>started_at`: a column and the JSON path into it.
struct JsonStep {
    bool asText = false; // ->> instead of ->
    QString key;
    bool index = false; // an array position (digits only)
};

struct FieldRef {
    QString column;
    std::vector<JsonStep> path;
    QString outputName() const { return path.empty() ? column : path.back().key; }
};

struct SelectItem {
    enum Kind { Star, Column, Embed } kind = Column;
    QString alias;
    FieldRef field; // Column
    QString cast; // Column, optional
    QString relation; // Embed: the related table
    QString hint; // Embed: foreign key name or column that picks the relationship
    bool inner = false;
    std::vector<SelectItem> children;
    QString embedName() const { return alias.isEmpty() ? relation : alias; }
};

struct Filter {
    FieldRef field;
    QString op; // eq, neq, gt, gte, lt, lte, like, ilike, match, imatch, in, is, isdistinct, cs, cd, ov
    QString value; // operand (the list items for `in`)
    QStringList items; // `in` only
};

struct Condition {
    enum Kind { Leaf, And, Or } kind = Leaf;
    bool negate = false;
    Filter filter;
    std::vector<Condition> children;
};

struct OrderTerm {
    FieldRef field;
    bool descending = false;
    std::optional<bool> nullsFirst;
};

// Filters, order and paging of one level of a read: the root or an embedded resource,
// keyed by its path of embed names ("" for the root, "tour_stops", "a.b").
struct LevelOptions {
    std::vector<Condition> conditions;
    std::vector<OrderTerm> order;
    std::optional<qint64> limit;
    std::optional<qint64> offset;
};

struct ParsedQuery {
    std::vector<SelectItem> select; // empty means "*"
    bool selectGiven = false;
    QHash<QString, LevelOptions> levels;
    QStringList onConflict;
    std::optional<QStringList> columns;
};

std::vector<SelectItem> parseSelect(const QString& text);
Condition parseFilter(const QString& key, const QString& value);
Condition parseLogic(bool isOr, bool negate, const QString& value);
std::vector<OrderTerm> parseOrder(const QString& text);
FieldRef parseField(const QString& text);

// Reads every query parameter of a table request; unknown syntax is a 400 error.
ParsedQuery parseQuery(const QList<QPair<QString, QString>>& query);

} // namespace orvanta::backend
