#pragma once

#include "toolkit/theme.h"
#include "ui/theme/orvanta_theme.h"

#include <QWidget>

namespace orvanta::test {

// The program's style and its light theme on a test's top-level window. Both are the application's
// (the theme of a top-level window becomes the application's palette and font), so a page dumped
// without setting them would show whatever an earlier test of the same program left behind.
inline void applyProgramLook(QWidget& window)
{
    Theme::installStyle();
    Theme::apply(&window, orvantaTheme({ AppLayout::classic, AppTypeface::system }, false));
}

} // namespace orvanta::test
