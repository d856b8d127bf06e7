#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

namespace orvanta {

// The window's rectangle in physical pixels on a screen of `dpi` (96 = 100 %): each logical value times
// dpi / 96, truncated toward zero.
QRect scaledWindowGeometry(QPoint logicalOrigin, QSize logicalSize, int dpi);

} // namespace orvanta
