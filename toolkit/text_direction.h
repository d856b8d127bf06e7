#pragma once

#include <QString>
#include <Qt>

class QLayout;
class QWidget;

namespace orvanta {

// The writing direction of a language code ("ar", "he", "iw", "fa", "ur" and their regional forms read
// right to left).
Qt::LayoutDirection layoutDirectionFor(const QString& languageCode);

// Lays the whole program (or one subtree) out in the language's direction: mirrored rows, leading
// edges on the right for Arabic and Hebrew.
void applyLayoutDirection(const QString& languageCode, QWidget* subtree = nullptr);

// Gives `layout` (already set on its widget) margins at the start and the end of its row rather than
// on the left and the right: a layout keeps the left and right it is given whichever way its widget
// runs, so a padding meant for the start would stay on the left right to left. The margins follow
// the widget as its direction turns.
void setEdgeMargins(QLayout* layout, int start, int top, int end, int bottom);

// `text` for a paragraph of direction `paragraph`: each run written in the other direction (a Latin
// name in an Arabic sentence, a Hebrew word in an English one) is wrapped in a directional isolate,
// with the symbols that close it ("Orvanta®"), so that it neither swaps places with its neighbours
// nor scatters its own marks. Text without such runs comes back unchanged.
QString isolateEmbeddedRuns(const QString& text, Qt::LayoutDirection paragraph);

} // namespace orvanta
