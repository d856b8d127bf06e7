#pragma once

#include "models/place.h"

#include <QList>
#include <QString>

namespace orvanta {

// The folded names (`foldedName`) of a list of places, index for index, folded once per list rather
// than once per keystroke or rebuild. The cache keeps a shared copy of the list it folded: while it
// holds it, that buffer cannot be changed in place (any write detaches) nor be freed and reused, so a
// list with the same data and size is exactly the list already folded.
class FoldedPlaceNames {
public:
    const QList<QString>& of(const QList<SavedPlace>& places) const;
    // Takes `places` as the folded list when it differs from the one folded only in the places at
    // `rows`: those names are folded again, not the whole list.
    void follow(const QList<SavedPlace>& places, const QList<int>& rows) const;
    // Takes `places` as the folded list when it is the one folded with one place put in at `row`,
    // or with the place at `row` taken out: one name folded or dropped, the others moved along.
    void followInserted(const QList<SavedPlace>& places, int row) const;
    void followRemoved(const QList<SavedPlace>& places, int row) const;
    // Whether the names of `places` are ready, with nothing to fold again.
    bool holds(const QList<SavedPlace>& places) const;

private:
    mutable QList<SavedPlace> m_places;
    mutable QList<QString> m_names;
    mutable bool m_filled = false;
};

} // namespace orvanta
