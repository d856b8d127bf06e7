/*
 * Moves editor states between two stacks: undo and redo each store the current state on one stack
 * and take the last from the other.
 */
#include "routes/tour_edit_history.h"

namespace orvanta {

void TourEditHistory::beforeEdit(const QList<TourStop>& stops, TourPlaceSource source)
{
    m_undoStack.append(TourEditSnapshot { stops, source });
    if (m_undoStack.size() > kLimit)
        m_undoStack.removeFirst();
    // The undone states followed from the state this edit replaces, so they can no longer be
    // reached.
    m_redoStack.clear();
}

std::optional<TourEditSnapshot> TourEditHistory::undo(const QList<TourStop>& stops, TourPlaceSource source)
{
    if (m_undoStack.isEmpty())
        return std::nullopt;
    m_redoStack.append(TourEditSnapshot { stops, source });
    return m_undoStack.takeLast();
}

std::optional<TourEditSnapshot> TourEditHistory::redo(const QList<TourStop>& stops, TourPlaceSource source)
{
    if (m_redoStack.isEmpty())
        return std::nullopt;
    // The two stacks together never exceed the limit, so this push needs no trimming.
    m_undoStack.append(TourEditSnapshot { stops, source });
    return m_redoStack.takeLast();
}

} // namespace orvanta
