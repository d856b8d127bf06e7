/*
 * Scales a logical rectangle to physical pixels, cutting off fractions: at 120 dpi, 10 becomes 12
 * and -10 becomes -12.
 */
#include "desktop_host/window_geometry.h"

namespace orvanta {

QRect scaledWindowGeometry(QPoint logicalOrigin, QSize logicalSize, int dpi)
{
    const double scale = double(dpi) / 96.0;
    auto scaled = [scale](int value) { return int(value * scale); };
    return QRect(scaled(logicalOrigin.x()), scaled(logicalOrigin.y()), scaled(logicalSize.width()),
        scaled(logicalSize.height()));
}

} // namespace orvanta
