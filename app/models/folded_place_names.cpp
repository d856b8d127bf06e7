#include "models/folded_place_names.h"

#include "models/folded_name.h"

namespace orvanta {

const QList<QString>& FoldedPlaceNames::of(const QList<SavedPlace>& places) const
{
    if (m_filled && places.constData() == m_places.constData() && places.size() == m_places.size())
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

void FoldedPlaceNames::follow(const QList<SavedPlace>& places, int row) const
{
    if (!m_filled || places.size() != m_places.size() || row < 0 || row >= places.size()) {
        m_filled = false;
        return;
    }
    QString folded = foldedName(places.at(row).name);
    if (folded != m_names.at(row))
        m_names[row] = std::move(folded);
    m_places = places;
}

} // namespace orvanta
