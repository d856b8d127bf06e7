#pragma once

#include "models/folded_name.h"

#include <QList>
#include <QString>
#include <algorithm>
#include <utility>
#include <vector>

namespace orvanta {

// The sort orders of name lists: the list's own order (for places the cache's, newest first), then
// A to Z, then Z to A by folded name.
enum class NameOrder { original, ascending, descending };

// The stored form of an order: "original", "ascending" or "descending".
QString nameOrderName(NameOrder order);
// Reads a stored order; any other text is `original`, so a damaged setting shows the list as given.
NameOrder nameOrderFromName(const QString& name);

// Whether folded name `a` sorts before `b` in `order`: plain UTF-16 comparison, no collation, so
// letters that folding leaves alone (ø, ł) sort after z. Equal names are never "before".
bool foldedNameBefore(const QString& a, const QString& b, NameOrder order);

// The items in `order`, compared by the already folded name `foldedOf` gives for each item (for
// instance from a cache's folded names, so that a list folds each name once per change, not once
// per sort). A new list; equal folded names keep their input order in both directions.
template <typename T, typename FoldedOf>
QList<T> orderedFoldedNames(const QList<T>& items, NameOrder order, FoldedOf&& foldedOf)
{
    if (order == NameOrder::original || items.size() < 2)
        return items;
    std::vector<std::pair<QString, qsizetype>> keys;
    keys.reserve(size_t(items.size()));
    for (qsizetype i = 0; i < items.size(); ++i)
        keys.emplace_back(foldedOf(items[i]), i);
    // stable_sort keeps the input order of equal keys, which both directions want.
    std::stable_sort(keys.begin(), keys.end(),
        [order](const auto& a, const auto& b) { return foldedNameBefore(a.first, b.first, order); });
    QList<T> result;
    result.reserve(items.size());
    for (const auto& key : keys)
        result.append(items[key.second]);
    return result;
}

// The items in `order`, compared by the folded `nameOf` of each item. A new list: the input stays as
// it was. Equal folded names keep their input order in both directions. `nameOf` must be pure: its
// folded result is computed once per item.
template <typename T, typename NameOf>
QList<T> orderedNames(const QList<T>& items, NameOrder order, NameOf&& nameOf)
{
    return orderedFoldedNames(items, order, [&nameOf](const T& item) { return foldedName(nameOf(item)); });
}

} // namespace orvanta
