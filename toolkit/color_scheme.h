#pragma once

#include <QColor>

namespace orvanta {

// Tones of one hue at a fixed colourfulness, from black (0) to white (100), as perceived lightness.
class TonalPalette {
public:
    TonalPalette(double hue, double chroma);
    static TonalPalette fromColor(const QColor& color);

    // The colour of lightness `tone` (CIE L*, 0..100) with this hue and as much of this chroma as
    // sRGB can show at that lightness.
    QColor tone(double tone) const;
    double hue() const { return m_hue; }
    double chroma() const { return m_chroma; }

private:
    double m_hue;
    double m_chroma;
};

// The colour roles of a design-system scheme.
struct ColorScheme {
    bool dark = false;
    QColor primary, onPrimary, primaryContainer, onPrimaryContainer;
    QColor secondary, onSecondary, secondaryContainer, onSecondaryContainer;
    QColor tertiary, onTertiary, tertiaryContainer, onTertiaryContainer;
    QColor error, onError, errorContainer, onErrorContainer;
    QColor surface, onSurface, surfaceVariant, onSurfaceVariant;
    QColor surfaceContainerLowest, surfaceContainerLow, surfaceContainer, surfaceContainerHigh,
        surfaceContainerHighest;
    QColor inverseSurface, onInverseSurface, inversePrimary;
    QColor outline, outlineVariant, shadow, scrim, surfaceTint;

    // The standard scheme generated from one seed colour: tonal palettes for primary (the seed's hue and
    // chroma, at least 48), secondary (chroma 16), tertiary (hue + 60, chroma 24), neutral (4), neutral
    // variant (8) and error, read at the usual tones for a light or a dark scheme.
    static ColorScheme fromSeed(const QColor& seed, bool dark);

    // Every role blended from this scheme towards `other` by t (0..1); `dark` flips at the half.
    ColorScheme lerp(const ColorScheme& other, double t) const;

    bool operator==(const ColorScheme&) const = default;
};

// Linear blend of two colours, alpha included.
QColor lerpColor(const QColor& a, const QColor& b, double t);
// `color` with its alpha multiplied by `opacity`.
QColor withOpacity(const QColor& color, double opacity);
// `top` drawn over `bottom` (source-over).
QColor alphaBlend(const QColor& top, const QColor& bottom);
// WCAG contrast ratio of two opaque colours (1..21).
double contrastRatio(const QColor& a, const QColor& b);
// Relative luminance (0..1) of an sRGB colour.
double relativeLuminance(const QColor& color);

} // namespace orvanta
