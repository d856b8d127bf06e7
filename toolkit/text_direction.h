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

} // namespace orvanta
