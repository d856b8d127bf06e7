/*
 * Keeps one folded name per place, in list order, and folds a whole list only when the mark does
 * not know it. The follow methods patch the names after a small change; when the mark, the sizes
 * or a row do not fit, they leave the names alone and make the mark forget.
 */
#include "models/folded_place_names.h"

#include "models/folded_name.h"

#include <algorithm>

namespace orvanta {

bool FoldedPlaceNames::holds(const QList<SavedPlace>& places) const
{
    return m_list.knows(places);
}

const QList<QString>& FoldedPlaceNames::of(const QList<SavedPlace>& places) const
{
    if (holds(places))
        return m_names;
    // Built aside, so that names and mark change only once the whole list is folded.
    QList<QString> names;
    names.reserve(places.size());
    for (const SavedPlace& place : places)
        names.append(foldedName(place.name));
    m_names = std::move(names);
    m_list.take(places);
    return m_names;
}

void FoldedPlaceNames::follow(const QList<SavedPlace>& places, const QList<int>& rows) const
{
    const auto outside = [&places](int row) { return row < 0 || row >= places.size(); };
    if (!m_list.knewBefore(places) || places.size() != m_list.size()
        || std::any_of(rows.cbegin(), rows.cend(), outside)) {
        m_list.forget();
        return;
    }
    for (const int row : rows) {
        QString folded = foldedName(places.at(row).name);
        // Writing through [] detaches names that share their data, so an unchanged one is skipped.
        if (folded != m_names.at(row))
            m_names[row] = std::move(folded);
    }
    m_list.take(places);
}

void FoldedPlaceNames::followInserted(const QList<SavedPlace>& places, int row) const
{
    // Beside 3 known names, `row` may be 3, which appends.
    if (!m_list.knewBefore(places) || places.size() != m_list.size() + 1 || row < 0 || row >= places.size()) {
        m_list.forget();
        return;
    }
    m_names.insert(row, foldedName(places.at(row).name));
    m_list.take(places);
}

void FoldedPlaceNames::followRemoved(const QList<SavedPlace>& places, int row) const
{
    // Here `row` counts in the old list.
    if (!m_list.knewBefore(places) || places.size() + 1 != m_list.size() || row < 0 || row >= m_list.size()) {
        m_list.forget();
        return;
    }
    m_names.removeAt(row);
    m_list.take(places);
}

} // namespace orvanta
