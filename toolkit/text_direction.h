#pragma once

#include <QString>
#include <Qt>

class QWidget;

namespace orvanta {

// The writing direction of a language code ("ar", "he", "iw", "fa", "ur" and their regional forms read
// right to left).
Qt::LayoutDirection layoutDirectionFor(const QString& languageCode);

// Lays the whole program (or one subtree) out in the language's direction: mirrored rows, leading
// edges on the right for Arabic and Hebrew.
void applyLayoutDirection(const QString& languageCode, QWidget* subtree = nullptr);

// `text` for a paragraph of direction `paragraph`: each run written in the other direction (a Latin
// name in an Arabic sentence, a Hebrew word in an English one) is wrapped in a directional isolate,
// with the symbols that close it ("Orvanta®"), so that it neither swaps places with its neighbours
// nor scatters its own marks. Text without such runs comes back unchanged.
QString isolateEmbeddedRuns(const QString& text, Qt::LayoutDirection paragraph);

} // namespace orvanta
