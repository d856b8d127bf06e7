#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>

namespace orvanta {

// Icons from the Material Icons face (Debian's fonts-material-design-icons-iconfont), drawn at any
// size and colour. Screens name them by code point; the common ones have names here.
namespace MaterialIcons {
inline constexpr char32_t add = 0xe145, arrowBack = 0xe5c4, arrowForward = 0xe5c8, check = 0xe5ca,
                          checkCircle = 0xe86c, chevronRight = 0xe5cc, chevronLeft = 0xe5cb, close = 0xe5cd,
                          deleteOutline = 0xe872, error = 0xe000, info = 0xe88e, language = 0xe894,
                          moreVert = 0xe5d4, person = 0xe7fd, photoLibrary = 0xe413, publicGlobe = 0xe80b,
                          radioUnchecked = 0xe836, refresh = 0xe5d5, search = 0xe8b6, settings = 0xe8b8,
                          sortByAlpha = 0xe053, arrowDropDown = 0xe5c5, cancel = 0xe5c9, helpOutline = 0xe8fd;
} // namespace MaterialIcons

// The family the icons are drawn with.
QString materialIconFamily();

// The glyph at `size` logical pixels in `color`, for the device pixel ratio `dpr`.
QPixmap materialIconPixmap(char32_t codePoint, const QColor& color, int size, qreal dpr = 1.0);
// An icon that follows the widget palette: normal in `color`, disabled at 38 % opacity.
QIcon materialIcon(char32_t codePoint, const QColor& color, int size = 24);

} // namespace orvanta
