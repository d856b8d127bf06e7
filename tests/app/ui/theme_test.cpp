#include "services/license_register.h"
#include "toolkit/color_scheme.h"
#include "ui/theme/brand_colors.h"
#include "ui/theme/orvanta_theme.h"
#include "ui/theme/typefaces.h"

#include <QFontInfo>
#include <QSet>
#include <gtest/gtest.h>

using namespace orvanta;

TEST(OrvantaThemeTest, OnlyTheDarkLayoutIsDarkAndItsColoursContrast)
{
    for (AppLayout layout : kAppLayouts) {
        const ThemeData theme = orvantaTheme({ layout, AppTypeface::system });
        EXPECT_EQ(theme.isDark(), layout == AppLayout::dark) << storedName(layout).toStdString();
        const ColorScheme& c = theme.colors;
        // Text must stay readable on every surface a layout has, also in generated roles.
        EXPECT_GE(contrastRatio(c.onSurface, c.surface), 4.5);
        EXPECT_GE(contrastRatio(c.onPrimary, c.primary), 3.0);
        EXPECT_GE(contrastRatio(c.onError, c.error), 3.0);
        EXPECT_GE(contrastRatio(c.onTertiaryContainer, c.tertiaryContainer), 4.5);
    }
    const ThemeData dark = orvantaTheme({ AppLayout::dark, AppTypeface::system });
    EXPECT_EQ(dark.colors.onPrimary, QColor(0x11, 0x1D, 0x2B));
    EXPECT_EQ(dark.appBarBackground, QColor(0x11, 0x1D, 0x2B));
    EXPECT_EQ(orvantaTheme({ AppLayout::dark, AppTypeface::system }, true).appBarBackground,
        QColor(0x1A, 0x2B, 0x3E));
}

TEST(OrvantaThemeTest, CompactDensityChangesControlSizesAndTheAppBar)
{
    const ThemeData normal = orvantaTheme({ AppLayout::blue, AppTypeface::inter });
    const ThemeData compact = orvantaTheme({ AppLayout::blue, AppTypeface::inter }, true);
    for (ButtonVariant variant : { ButtonVariant::text, ButtonVariant::outlined, ButtonVariant::filled }) {
        EXPECT_EQ(normal.button(variant).padding, QMargins(18, 12, 18, 12));
        EXPECT_EQ(compact.button(variant).padding, QMargins(12, 8, 12, 8));
        EXPECT_EQ(normal.button(variant).minimumSize, QSize(44, 50));
        EXPECT_EQ(compact.button(variant).minimumSize, QSize(44, 44));
    }
    EXPECT_EQ(normal.inputPadding, 16);
    EXPECT_EQ(compact.inputPadding, 10);
    EXPECT_EQ(normal.appBarBackground, normal.scaffoldBackground);
    EXPECT_EQ(compact.appBarBackground, compact.colors.surface);
    EXPECT_NE(normal.appBarBackground, compact.appBarBackground);
}

TEST(OrvantaThemeTest, FilledButtonsLookOutlinedAndFadeWhenDisabled)
{
    const ThemeData theme = orvantaTheme({ AppLayout::classic, AppTypeface::system });
    const ButtonStyle& filled = theme.button(ButtonVariant::filled);
    EXPECT_EQ(filled.background.alpha(), 0);
    EXPECT_EQ(filled.backgroundDisabled.alpha(), 0) << "never a filled background";
    EXPECT_EQ(filled.foreground, theme.colors.primary);
    EXPECT_EQ(filled.foregroundDisabled.rgb(), QColor(0x20, 0x25, 0x2B).rgb());
    EXPECT_NEAR(filled.foregroundDisabled.alphaF(), 0.38, 0.01);
    EXPECT_NEAR(filled.sideDisabled.alphaF(), 0.5, 0.01);
    EXPECT_EQ(theme.button(ButtonVariant::tonal), filled);
}

TEST(OrvantaThemeTest, TypefaceComesFirstAndTheFallbacksAlwaysFollow)
{
    const ThemeData system = orvantaTheme({ AppLayout::classic, AppTypeface::system });
    EXPECT_TRUE(system.fontFamilies.first().isEmpty()) << "no family requested: the platform's face";
    EXPECT_EQ(system.fontFamilies.mid(1), fallbackFontFamilies());
    const ThemeData lato = orvantaTheme({ AppLayout::classic, AppTypeface::lato });
    EXPECT_EQ(lato.fontFamilies.first(), "Lato");
    EXPECT_EQ(lato.fontFamilies.mid(1), fallbackFontFamilies());
}

TEST(OrvantaThemeTest, BrandColorsBlendAndKeepThemselvesWithoutAPartner)
{
    const ThemeData classic = orvantaTheme({ AppLayout::classic, AppTypeface::system });
    const BrandColors* brand = BrandColors::of(classic);
    ASSERT_NE(brand, nullptr);
    EXPECT_EQ(brand->headerStart, QColor(0xF1, 0xF7, 0xFE));
    EXPECT_EQ(brand->headerEnd, QColor(0xE4, 0xEF, 0xFF));
    EXPECT_EQ(brand->headerForeground, QColor(0x17, 0x3F, 0x6C));
    const BrandColors sage = BrandColors::forLayout(AppLayout::sage);
    EXPECT_EQ(sage.headerStart, sage.headerEnd) << "a flat banner";

    auto alone = std::static_pointer_cast<const BrandColors>(brand->lerp(nullptr, 0.5));
    EXPECT_TRUE(alone->equals(*brand));
    auto half = std::static_pointer_cast<const BrandColors>(brand->lerp(&sage, 0.5));
    EXPECT_EQ(half->headerForeground, lerpColor(brand->headerForeground, sage.headerForeground, 0.5));

    // Animated theme changes blend the extension with the rest of the theme.
    const ThemeData sageTheme = orvantaTheme({ AppLayout::sage, AppTypeface::system });
    const ThemeData mid = ThemeData::lerp(classic, sageTheme, 0.5);
    EXPECT_TRUE(BrandColors::of(mid)->equals(*half));
    EXPECT_EQ(ThemeData::lerp(classic, sageTheme, 1.0), sageTheme);
}

TEST(SeedSchemeTest, DarkSchemesAreDarkAndOnColoursContrast)
{
    for (QColor seed : { QColor(0x23, 0x7F, 0x66), QColor(0xA4, 0x79, 0x22), QColor(0x24, 0x63, 0xEB) }) {
        const ColorScheme light = ColorScheme::fromSeed(seed, false);
        const ColorScheme dark = ColorScheme::fromSeed(seed, true);
        EXPECT_GT(relativeLuminance(light.surface), relativeLuminance(dark.surface));
        for (const ColorScheme* s : { &light, &dark }) {
            EXPECT_GE(contrastRatio(s->onPrimary, s->primary), 4.5);
            EXPECT_GE(contrastRatio(s->onPrimaryContainer, s->primaryContainer), 4.5);
            EXPECT_GE(contrastRatio(s->onSurface, s->surface), 7.0);
            EXPECT_GE(contrastRatio(s->onErrorContainer, s->errorContainer), 4.5);
        }
    }
}

TEST(TypefaceTest, EveryTypefaceResolvesToItsOwnFamily)
{
    installTypefaces();
    QSet<QString> seen;
    for (AppTypeface typeface : kAppTypefaces) {
        const QString resolved = resolvedFontFamily(typeface);
        SCOPED_TRACE(storedName(typeface).toStdString() + " -> " + resolved.toStdString());
        if (typeface == AppTypeface::system) {
            EXPECT_TRUE(resolved.isEmpty());
            continue;
        }
        // "OrvantaRoboto" is our name for the Roboto face; every other name is the face's own.
        EXPECT_EQ(
            resolved, typeface == AppTypeface::roboto ? QStringLiteral("Roboto") : *fontFamily(typeface));
        EXPECT_FALSE(seen.contains(resolved));
        seen.insert(resolved);
    }
}

TEST(TypefaceTest, CarriedFacesDrawTheWeightsTheThemeUses)
{
    // Faces whose every weight shares the family name; the rest draw the nearest weight they have.
    for (AppTypeface typeface : { AppTypeface::montserrat, AppTypeface::nunito, AppTypeface::sourceSans3 }) {
        ASSERT_TRUE(loadTypeface(typeface));
        for (int weight : { 400, 500, 600, 700 }) {
            QFont font(*fontFamily(typeface));
            font.setWeight(QFont::Weight(weight));
            const QFontInfo info(font);
            EXPECT_EQ(info.family(), *fontFamily(typeface));
            EXPECT_EQ(info.weight(), weight) << storedName(typeface).toStdString();
        }
    }
}

TEST(TypefaceTest, EveryFaceRegistersItsLicenceOnce)
{
    registerTypefaceLicenses();
    registerTypefaceLicenses();
    QStringList packages;
    for (const LicenseEntry& entry : LicenseRegister::shared().entries()) {
        if (entry.topic != LicenseTopic::typeface)
            continue;
        packages += entry.packages;
        EXPECT_GT(entry.text.size(), 200) << entry.packages.join(QLatin1Char(',')).toStdString();
    }
    EXPECT_EQ(packages,
        (QStringList { "Inter", "Manrope", "Lato", "Roboto", "Open Sans", "Montserrat", "Poppins", "Nunito",
            "Source Sans 3", "DM Sans" }));
    // The carried faces bring the font's own licence, not a package's copyright file.
    EXPECT_TRUE(typefaceLicenseText(AppTypeface::dmSans).contains(QLatin1String("SIL Open Font License")));
    EXPECT_TRUE(typefaceLicenseText(AppTypeface::system).isEmpty());
}
