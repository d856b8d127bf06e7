#pragma once

#include "models/place.h"
#include "models/place_list_mark.h"

#include <QHash>
#include <QList>
#include <QString>
#include <utility>

namespace orvanta {

// Look-ups into a list of saved places by id and by case-folded name, built once per list rather
// than a scan of every place per row or per stop. Like FoldedPlaceNames it knows the list it indexed
// again as `PlaceListMark` says: by its owner's count of changes, or by a copy held meanwhile.
class SavedPlaceIndex {
public:
    // See PlaceListMark::setOwner.
    void setOwner(const QList<SavedPlace>* list, const quint64* revision) { m_list.setOwner(list, revision); }
    // The position of the place with this id in `places`, or -1.
    int indexOfId(const QList<SavedPlace>& places, const QString& id) const;
    // The positions of the places whose name equals `name` ignoring case, in list order.
    QList<int> indexesOfName(const QList<SavedPlace>& places, const QString& name) const;
    // The position of the first place that is the same place as `place` (sameTourPlace: same id,
    // same provider id, or the same name key within 50 m), or -1. Looked up by id, provider id and
    // name key, which are indexed on the first such question for a list.
    int indexOfSamePlace(const QList<SavedPlace>& places, const SavedPlace& place) const;
    // Takes `places` as the indexed list when it differs from the one indexed only in the places at
    // the rows of `written` (for the owner's list: after one change), each of which held the place
    // paired with it: a write of a few places
    // moves their entries instead of indexing the whole list again. Anything else (another size,
    // another id) leaves the next look-up to index anew.
    void follow(const QList<SavedPlace>& places, const QList<std::pair<int, SavedPlace>>& written) const;
    // Takes `places` as the indexed list when it is the one indexed with one place put in at `row`,
    // or with the place at `row`, which was `removed`, taken out: that place's entries come or go
    // and the places before it move by one (none for the first row, where the cache puts new
    // places), with nothing hashed again.
    void followInserted(const QList<SavedPlace>& places, int row) const;
    void followRemoved(const QList<SavedPlace>& places, int row, const SavedPlace& removed) const;
    // Whether look-ups into `places` are ready, with nothing to index again.
    bool holds(const QList<SavedPlace>& places) const;
    // Takes the look-ups `built` made of a copy of `places` (on a worker, ahead of the first
    // question) when that copy still is `places`; answers whether it did.
    bool adopt(SavedPlaceIndex built, const QList<SavedPlace>& places);

private:
    void update(const QList<SavedPlace>& places) const;
    void indexIdentities(const QList<SavedPlace>& places) const;

    mutable PlaceListMark m_list;
    // Each hash answers a place by its distance from the end of the list, not its row: a place put
    // first then moves no entry.
    mutable QHash<QString, int> m_ids;
    mutable QMultiHash<QString, int> m_names;
    mutable QMultiHash<QString, int> m_providers; // provider + '\n' + provider id
    mutable QMultiHash<QString, int> m_nameKeys;
    mutable bool m_identitiesFilled = false;
};

} // namespace orvanta
