#pragma once

#include "models/tour.h"

#include <QList>
#include <optional>

namespace orvanta {

// One remembered state of the map editor: its stops and where they come from. `TourStop` is a
// value (its place and connection included), so holding the list is holding a deep copy: a stop the
// editor changes afterwards, or one handed back by undo and changed later, never reaches a snapshot.
struct TourEditSnapshot {
    QList<TourStop> stops;
    TourPlaceSource source = TourPlaceSource::mixed;
};

// The undo and redo memory of one editor screen; nothing is persisted. Each edit is remembered by the
// state before it; at most `kLimit` states are kept, the oldest going first.
class TourEditHistory {
public:
    static constexpr int kLimit = 100;

    // Called right before an edit with the state it leaves. Forgets every undone step.
    void beforeEdit(const QList<TourStop>& stops, TourPlaceSource source);
    // The state to return to, or none (nothing changes then); the current state becomes redoable.
    std::optional<TourEditSnapshot> undo(const QList<TourStop>& stops, TourPlaceSource source);
    // The undone state to go forward to, or none; the current state becomes undoable again.
    std::optional<TourEditSnapshot> redo(const QList<TourStop>& stops, TourPlaceSource source);

    bool canUndo() const { return !m_undoStack.isEmpty(); }
    bool canRedo() const { return !m_redoStack.isEmpty(); }
    qsizetype undoSize() const { return m_undoStack.size(); }
    qsizetype redoSize() const { return m_redoStack.size(); }

private:
    QList<TourEditSnapshot> m_undoStack; // oldest first
    QList<TourEditSnapshot> m_redoStack; // oldest first
};

} // namespace orvanta
