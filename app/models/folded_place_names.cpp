#include "models/folded_place_names.h"

#include "models/folded_name.h"

#include <algorithm>

namespace orvanta {

bool FoldedPlaceNames::holds(const QList<SavedPlace>& places) const
{
    return m_filled && places.constData() == m_places.constData() && places.size() == m_places.size();
}

const QList<QString>& FoldedPlaceNames::of(const QList<SavedPlace>& places) const
{
    if (holds(places))
        return m_names;
    QList<QString> names;
    names.reserve(places.size());
    for (const SavedPlace& place : places)
        names.append(foldedName(place.name));
    m_names = std::move(names);
    m_places = places;
    m_filled = true;
    return m_names;
}

void FoldedPlaceNames::follow(const QList<SavedPlace>& places, const QList<int>& rows) const
{
    const auto outside = [&places](int row) { return row < 0 || row >= places.size(); };
    if (!m_filled || places.size() != m_places.size() || std::any_of(rows.cbegin(), rows.cend(), outside)) {
        m_filled = false;
        return;
    }
    for (const int row : rows) {
        QString folded = foldedName(places.at(row).name);
        if (folded != m_names.at(row))
            m_names[row] = std::move(folded);
    }
    m_places = places;
}

void FoldedPlaceNames::followInserted(const QList<SavedPlace>& places, int row) const
{
    if (!m_filled || places.size() != m_places.size() + 1 || row < 0 || row >= places.size()) {
        m_filled = false;
        return;
    }
    m_names.insert(row, foldedName(places.at(row).name));
    m_places = places;
}

void FoldedPlaceNames::followRemoved(const QList<SavedPlace>& places, int row) const
{
    if (!m_filled || places.size() + 1 != m_places.size() || row < 0 || row >= m_places.size()) {
        m_filled = false;
        return;
    }
    m_names.removeAt(row);
    m_places = places;
}

} // namespace orvanta
