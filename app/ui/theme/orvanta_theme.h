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

// The families the theme asks for with `typeface`: the typeface's family first (none: the platform's
// face), then the fixed fallbacks.
QStringList themeFontFamilies(AppTypeface typeface);

// The colour scheme made from a layout's primary colour, before the theme sets its own colours on it.
ColorScheme layoutColorScheme(AppLayout layout);

// The application's whole theme for an appearance and density; a pure function of both.
ThemeData orvantaTheme(const Appearance& appearance, bool compact = false);

} // namespace orvanta
