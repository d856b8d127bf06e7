#pragma once

#include "models/place.h"
#include "models/place_list_mark.h"

#include <QList>
#include <QString>

namespace orvanta {

// The folded names (`foldedName`) of a list of places, index for index, folded once per list rather
// than once per keystroke or rebuild. It knows the list it folded again as `PlaceListMark` says: by
// its owner's count of changes, or by a copy held meanwhile.
class FoldedPlaceNames {
public:
    // See PlaceListMark::setOwner.
    void setOwner(const QList<SavedPlace>* list, const quint64* revision) { m_list.setOwner(list, revision); }
    const QList<QString>& of(const QList<SavedPlace>& places) const;
    // Takes `places` as the folded list when it differs from the one folded only in the places at
    // `rows` (for the owner's list: after one change): those names are folded again, not the whole
    // list.
    void follow(const QList<SavedPlace>& places, const QList<int>& rows) const;
    // Takes `places` as the folded list when it is the one folded with one place put in at `row`,
    // or with the place at `row` taken out: one name folded or dropped, the others moved along.
    void followInserted(const QList<SavedPlace>& places, int row) const;
    void followRemoved(const QList<SavedPlace>& places, int row) const;
    // Whether the names of `places` are ready, with nothing to fold again.
    bool holds(const QList<SavedPlace>& places) const;

private:
    mutable PlaceListMark m_list;
    mutable QList<QString> m_names;
};

} // namespace orvanta
