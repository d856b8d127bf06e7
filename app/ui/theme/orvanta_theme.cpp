/*
 * Turns an appearance and a density into a complete theme. The layout's fixed palette provides the
 * primary colour that seeds a colour scheme, and then overwrites the scheme's main roles with its
 * own colours. ThemeData is derived from the adjusted scheme, after which bars, input fields and
 * buttons are set on top. The header colours travel along as a BrandColors extension.
 */
#include "ui/theme/orvanta_theme.h"

#include "ui/theme/brand_colors.h"

namespace orvanta {

namespace {

QColor rgb(quint32 value)
{
    // fromRgb ignores the alpha byte, so a six-digit value such as 0x2463EB gives an opaque
    // colour.
    return QColor::fromRgb(value);
}

} // namespace

// Each case fills LayoutPalette by position, in the order its fields are declared, so reordering
// those fields would silently swap colours in every layout.
LayoutPalette layoutPalette(AppLayout layout)
{
    switch (layout) {
    case AppLayout::classic:
        return { rgb(0x2463EB), rgb(0xFFFFFF), rgb(0xFFFFFF), rgb(0xFFFFFF), rgb(0x20252B), rgb(0x53677A),
            rgb(0xDCE5EF), rgb(0xEAF1FF), rgb(0xF1F7FE), rgb(0x4E6E90) };
    // Blue's primary and muted text, and sage's muted text, are a shade darker than first drawn:
    // on their containers (dialogs, cards, status chips) they read at under 4.5:1.
    case AppLayout::blue:
        return { rgb(0x206391), rgb(0xFFFFFF), rgb(0xEDF5FC), rgb(0xFFFFFF), rgb(0x19364D), rgb(0x4B6275),
            rgb(0xC8DAE8), rgb(0xD2E7F7), rgb(0x214F74), rgb(0xDCEBF6) };
    case AppLayout::sage:
        return { rgb(0x2B6D50), rgb(0xFFFFFF), rgb(0xEDF5EE), rgb(0xFCFEFC), rgb(0x203E32), rgb(0x496455),
            rgb(0xC9DDCE), rgb(0xD4E7D9), rgb(0x315B4D), rgb(0xDBEBE2) };
    case AppLayout::dark:
        return { rgb(0xA6D0FA), rgb(0x111D2B), rgb(0x111D2B), rgb(0x1A2B3E), rgb(0xEEF4FC), rgb(0xAEC2D8),
            rgb(0x39516C), rgb(0x2B4664), rgb(0x080F1A), rgb(0xB7CBE1) };
    }
    // Reached only for a value without a case above. The recursion ends at once, because classic
    // has its own case.
    return layoutPalette(AppLayout::classic);
}

const QStringList& fallbackFontFamilies()
{
    static const QStringList families { QStringLiteral("Noto Sans"), QStringLiteral("Noto Sans Arabic"),
        QStringLiteral("Noto Sans Hebrew"), QStringLiteral("Noto Sans Devanagari"),
        QStringLiteral("Noto Sans Thai"), QStringLiteral("Noto Sans SC"), QStringLiteral("Noto Sans JP"),
        QStringLiteral("Noto Sans KR"), QStringLiteral("Segoe UI"), QStringLiteral("Arial"),
        QStringLiteral("Microsoft YaHei"), QStringLiteral("Yu Gothic"), QStringLiteral("Malgun Gothic") };
    return families;
}

QStringList themeFontFamilies(AppTypeface typeface)
{
    return QStringList { fontFamily(typeface).value_or(QString()) } + fallbackFontFamilies();
}

ColorScheme layoutColorScheme(AppLayout layout)
{
    return ColorScheme::fromSeed(layoutPalette(layout).primary, layout == AppLayout::dark);
}

ThemeData orvantaTheme(const Appearance& appearance, bool compact)
{
    const LayoutPalette p = layoutPalette(appearance.layout);

    ColorScheme scheme = layoutColorScheme(appearance.layout);
    // Roles that are not assigned here keep the values derived from the seed. One line colour
    // serves both outlines, and one container colour serves several container roles.
    scheme.primary = p.primary;
    scheme.onPrimary = p.onPrimary;
    scheme.surface = p.surface;
    scheme.onSurface = p.text;
    scheme.onSurfaceVariant = p.mutedText;
    scheme.outline = p.line;
    scheme.outlineVariant = p.line;
    scheme.primaryContainer = p.container;
    scheme.secondaryContainer = p.container;
    scheme.onPrimaryContainer = p.text;
    scheme.onSecondaryContainer = p.text;
    scheme.surfaceContainerLow = p.background;
    scheme.surfaceContainer = p.container;
    scheme.surfaceContainerHigh = p.container;
    scheme.surfaceContainerHighest = p.container;
    scheme.surfaceTint = p.primary;

    // Has to follow the assignments above, since the theme is built from the scheme as it stands
    // at this call.
    ThemeData theme = ThemeData::fromScheme(scheme);

    theme.fontFamilies = themeFontFamilies(appearance.typeface);

    theme.scaffoldBackground = p.background;
    theme.canvas = p.surface;
    theme.divider = p.line;

    // The compact bar takes the surface colour, while the regular one blends into the page
    // background.
    theme.appBarBackground = compact ? p.surface : p.background;
    theme.appBarForeground = p.text;
    theme.appBarCenterTitle = true;

    theme.bottomSheetBackground = p.surface;
    theme.navigationBarBackground = p.background;
    theme.navigationIndicator = p.container;
    theme.cardColor = p.surface;
    theme.dialogRadius = 13;

    theme.inputFilled = true;
    theme.inputFill = p.surface;
    theme.inputPadding = compact ? 10 : 16;
    theme.inputRadius = 12;
    theme.inputBorder = p.line;
    theme.helperMaxLines = 5;

    // One base style for every button kind; filled (and tonal, which shares its theme) and elevated
    // buttons look outlined with primary labels.
    const QMargins padding = compact ? QMargins(12, 8, 12, 8) : QMargins(18, 12, 18, 12);
    // Density changes only the minimum height, 44 or 50; the minimum width stays 44.
    const QSize minimum = compact ? QSize(44, 44) : QSize(44, 50);
    for (auto& [variant, style] : theme.buttons) {
        // Icon buttons keep the padding, size and radius that fromScheme gave them.
        if (variant == ButtonVariant::icon)
            continue;
        style.padding = padding;
        style.minimumSize = minimum;
        style.radius = 13;
    }
    const QColor none(0, 0, 0, 0);
    theme.buttons[ButtonVariant::outlined].side = p.line;
    // Copied after the loop, so the text style's new padding, minimum size and radius carry over.
    // Changing the text style further down would no longer reach the three kinds assigned from
    // this copy.
    ButtonStyle filled = theme.buttons[ButtonVariant::text];
    filled.background = none;
    filled.backgroundDisabled = none;
    filled.foreground = p.primary;
    filled.foregroundDisabled = withOpacity(p.text, 0.38);
    filled.side = p.line;
    filled.sideDisabled = withOpacity(p.line, 0.5);
    // The fill is transparent, so feedback comes from the primary colour laid over the button:
    // 0.12 when pressed or focused, 0.08 when hovered.
    filled.overlay = p.primary;
    filled.pressedOpacity = 0.12;
    filled.focusedOpacity = 0.12;
    filled.hoveredOpacity = 0.08;
    theme.buttons[ButtonVariant::filled] = filled;
    theme.buttons[ButtonVariant::tonal] = filled;
    theme.buttons[ButtonVariant::elevated] = filled;

    // Stored under its type, which is how BrandColors::of finds the header colours in the finished
    // theme.
    theme.setExtension<BrandColors>(std::make_shared<BrandColors>(BrandColors::forLayout(appearance.layout)));
    return theme;
}

} // namespace orvanta
