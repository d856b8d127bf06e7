#pragma once

#include "models/appearance.h"
#include "toolkit/theme.h"

#include <QColor>
#include <QStringList>

namespace orvanta {

// The nine colours a layout is made of.
struct LayoutPalette {
    QColor primary, onPrimary, background, surface, text, mutedText, line, container, header, headerTagline;
};

LayoutPalette layoutPalette(AppLayout layout);

// The families tried after the chosen typeface, in order.
const QStringList& fallbackFontFamilies();

// The application's whole theme for an appearance and density; a pure function of both.
ThemeData orvantaTheme(const Appearance& appearance, bool compact = false);

} // namespace orvanta
