#pragma once

#include "models/place.h"

#include <QList>

namespace orvanta {

// How an index over a list of places knows the list it indexed again, without comparing places.
// A list whose owner counts its changes (`setOwner`), or a copy sharing it, is known by that count:
// the owner writes its rows in place and tells the index, which then holds no copy that would make
// every such write copy the whole list. Any other list is known by a shared copy held meanwhile: while it is
// held, the buffer can neither change in place nor be freed and reused, so a list with the same data and size
// is exactly that list.
class PlaceListMark {
public:
    // `list` is the owner's list and `revision` the count it raises on every change of it; both
    // outlive the mark.
    void setOwner(const QList<SavedPlace>* list, const quint64* revision)
    {
        m_ownerList = list;
        m_ownerRevision = revision;
        forget();
    }
    // Whether `places` is the list last taken, unchanged since.
    bool knows(const QList<SavedPlace>& places) const
    {
        if (!m_known || places.constData() != m_data || places.size() != m_size)
            return false;
        return ownedBy(places) ? m_owned && m_revision == *m_ownerRevision : !m_owned;
    }
    // Whether `places` is the owner's list, changed once since it was taken: what a follow of that
    // change may start from.
    bool knewBefore(const QList<SavedPlace>& places) const
    {
        return m_known && (ownedBy(places) ? m_owned && m_revision + 1 == *m_ownerRevision : !m_owned);
    }
    void take(const QList<SavedPlace>& places)
    {
        m_known = true;
        m_data = places.constData();
        m_size = places.size();
        m_owned = ownedBy(places);
        m_revision = m_owned ? *m_ownerRevision : 0;
        m_held = m_owned ? QList<SavedPlace> {} : places;
    }
    void forget()
    {
        m_known = false;
        m_held = {};
    }
    // The size of the list last taken.
    qsizetype size() const { return m_size; }
    // The list last taken when it is held, else none (the owner's list has changed since).
    const QList<SavedPlace>* held() const { return m_known && !m_owned ? &m_held : nullptr; }

private:
    // The owner's list, or a copy that shares its buffer: while shared, neither can change in place,
    // and a live buffer cannot be another list's.
    bool ownedBy(const QList<SavedPlace>& places) const
    {
        return m_ownerList
            && (m_ownerList == &places
                || (m_ownerList->constData() == places.constData() && m_ownerList->size() == places.size()));
    }

    const QList<SavedPlace>* m_ownerList = nullptr;
    const quint64* m_ownerRevision = nullptr;
    bool m_known = false;
    bool m_owned = false;
    const SavedPlace* m_data = nullptr;
    qsizetype m_size = 0;
    quint64 m_revision = 0;
    QList<SavedPlace> m_held;
};

} // namespace orvanta
