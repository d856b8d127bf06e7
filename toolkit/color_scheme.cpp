/*
 * Colour arithmetic behind the theme. A seed goes from sRGB through linear light and XYZ to CIE
 * L*C*h, where its hue and chroma define tonal palettes; tone() turns a lightness back into an
 * sRGB colour, and schemeFromSeed() assigns such tones to the roles. ColorScheme::fromSeed() keeps
 * finished schemes in a table shared by all threads under a mutex. The remaining functions blend
 * colours and measure contrast directly on sRGB values, without the palettes.
 */
#include "toolkit/color_scheme.h"

#include <QHash>
#include <algorithm>
#include <cmath>
#include <mutex>

namespace orvanta {

namespace {

constexpr double kPi = 3.14159265358979323846;
// D65 white point.
constexpr double Xn = 0.95047, Yn = 1.0, Zn = 1.08883;

double linearize(double c)
{
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// Inverse of linearize(). Its threshold is the other one seen from the linear side: 0.04045 /
// 12.92 is about 0.0031308.
double delinearize(double c)
{
    return c <= 0.0031308 ? c * 12.92 : 1.055 * std::pow(c, 1.0 / 2.4) - 0.055;
}

double labF(double t)
{
    // The two branches meet at e: k * e is 8, so the line gives 24 / 116, which is also the cube
    // root of e. Changing one constant alone would open a step there.
    constexpr double e = 216.0 / 24389.0, k = 24389.0 / 27.0;
    return t > e ? std::cbrt(t) : (k * t + 16.0) / 116.0;
}

double labFInverse(double f)
{
    constexpr double e = 216.0 / 24389.0, k = 24389.0 / 27.0;
    const double f3 = f * f * f;
    // Testing the cube against e picks the same branch labF() took. For t = 0, f is 16 / 116, its
    // cube lies below e, and the line gives 0 back.
    return f3 > e ? f3 : (116.0 * f - 16.0) / k;
}

// Lightness 0..100, chroma as the distance from grey, and hue in degrees.
struct Lch {
    double l, c, h;
};

// Alpha plays no part in the conversion.
Lch toLch(const QColor& color)
{
    const double r = linearize(color.redF()), g = linearize(color.greenF()), b = linearize(color.blueF());
    const double x = 0.4124564 * r + 0.3575761 * g + 0.1804375 * b;
    const double y = 0.2126729 * r + 0.7151522 * g + 0.0721750 * b;
    const double z = 0.0193339 * r + 0.1191920 * g + 0.9503041 * b;
    const double fx = labF(x / Xn), fy = labF(y / Yn), fz = labF(z / Zn);
    const double l = 116.0 * fy - 16.0, a = 500.0 * (fx - fy), bb = 200.0 * (fy - fz);
    double h = std::atan2(bb, a) * 180.0 / kPi;
    // atan2 gives -180..180 degrees; -30 becomes 330.
    if (h < 0)
        h += 360.0;
    return { l, std::hypot(a, bb), h };
}

// sRGB channels of an L*C*h colour; false when it lies outside the sRGB gamut.
bool fromLch(const Lch& lch, double* rgb)
{
    // Runs the steps of toLch() backwards. `rgb` must have room for three values and is filled
    // even when the result is false, then with clamped channels that no longer match the requested
    // colour.
    const double hr = lch.h * kPi / 180.0;
    const double a = lch.c * std::cos(hr), b = lch.c * std::sin(hr);
    const double fy = (lch.l + 16.0) / 116.0, fx = fy + a / 500.0, fz = fy - b / 200.0;
    const double x = Xn * labFInverse(fx), y = Yn * labFInverse(fy), z = Zn * labFInverse(fz);
    const double lr = 3.2404542 * x - 1.5371385 * y - 0.4985314 * z;
    const double lg = -0.9692660 * x + 1.8760108 * y + 0.0415560 * z;
    const double lb = 0.0556434 * x - 0.2040259 * y + 1.0572252 * z;
    // Rounding in the matrices can push a colour on the gamut's edge slightly past it. A channel
    // of -0.00005 still passes and is clamped to 0, while -0.01 fails.
    constexpr double slack = 1e-4;
    bool inside = true;
    for (double v : { lr, lg, lb })
        inside = inside && v >= -slack && v <= 1.0 + slack;
    rgb[0] = delinearize(std::clamp(lr, 0.0, 1.0));
    rgb[1] = delinearize(std::clamp(lg, 0.0, 1.0));
    rgb[2] = delinearize(std::clamp(lb, 0.0, 1.0));
    return inside;
}

} // namespace

// fmod keeps the sign of its argument, hence the added turn and the second fmod: -30 becomes 330,
// and 390 becomes 30. Callers may therefore pass a hue with an offset already added.
TonalPalette::TonalPalette(double hue, double chroma)
    : m_hue(std::fmod(std::fmod(hue, 360.0) + 360.0, 360.0))
    , m_chroma(std::max(0.0, chroma))
{ }

TonalPalette TonalPalette::fromColor(const QColor& color)
{
    const Lch lch = toLch(color);
    return TonalPalette(lch.h, lch.c);
}

QColor TonalPalette::tone(double tone) const
{
    tone = std::clamp(tone, 0.0, 100.0);
    double rgb[3];
    // The ends are returned exactly, since black and white have no room for chroma.
    if (tone <= 0.0)
        return QColor(0, 0, 0);
    if (tone >= 100.0)
        return QColor(255, 255, 255);
    if (fromLch({ tone, m_chroma, m_hue }, rgb))
        return QColor::fromRgbF(rgb[0], rgb[1], rgb[2]);
    // Keep the lightness and hue; give up colourfulness until the colour fits.
    double low = 0.0, high = m_chroma;
    // Bisection: `low` is a chroma that fits (0 is plain grey) and `high` one that does not. After
    // 24 halvings a range of 48 has shrunk to about 0.000003.
    for (int i = 0; i < 24; ++i) {
        const double mid = (low + high) / 2.0;
        if (fromLch({ tone, mid, m_hue }, rgb))
            low = mid;
        else
            high = mid;
    }
    // The last probe may have been a rejected one, leaving clamped channels in `rgb`, so the
    // colour is computed again from `low`.
    fromLch({ tone, low, m_hue }, rgb);
    return QColor::fromRgbF(rgb[0], rgb[1], rgb[2]);
}

namespace {

// Only the seed's hue and chroma matter; its lightness is dropped, so a pale and a deep seed can
// give the same scheme. The error palette ignores the seed altogether.
ColorScheme schemeFromSeed(const QColor& seed, bool dark)
{
    const Lch lch = toLch(seed);
    const TonalPalette p(lch.h, std::max(lch.c, 48.0));
    const TonalPalette s(lch.h, 16.0);
    const TonalPalette t(lch.h + 60.0, 24.0);
    const TonalPalette n(lch.h, 4.0);
    const TonalPalette nv(lch.h, 8.0);
    const TonalPalette e(25.0, 84.0);

    ColorScheme c;
    c.dark = dark;
    if (!dark) {
        // Each colour and its "on" partner lie far apart in tone so that text stays readable: tone
        // 40 against 100 has a contrast of about 6.5 to 1.
        c.primary = p.tone(40), c.onPrimary = p.tone(100), c.primaryContainer = p.tone(90),
        c.onPrimaryContainer = p.tone(10);
        c.secondary = s.tone(40), c.onSecondary = s.tone(100), c.secondaryContainer = s.tone(90),
        c.onSecondaryContainer = s.tone(10);
        c.tertiary = t.tone(40), c.onTertiary = t.tone(100), c.tertiaryContainer = t.tone(90),
        c.onTertiaryContainer = t.tone(10);
        c.error = e.tone(40), c.onError = e.tone(100), c.errorContainer = e.tone(90),
        c.onErrorContainer = e.tone(10);
        // In the light scheme the containers darken step by step, from 100 for the lowest to 90
        // for the highest.
        c.surface = n.tone(98), c.onSurface = n.tone(10), c.surfaceVariant = nv.tone(90),
        c.onSurfaceVariant = nv.tone(30);
        c.surfaceContainerLowest = n.tone(100), c.surfaceContainerLow = n.tone(96),
        c.surfaceContainer = n.tone(94);
        c.surfaceContainerHigh = n.tone(92), c.surfaceContainerHighest = n.tone(90);
        c.inverseSurface = n.tone(20), c.onInverseSurface = n.tone(95), c.inversePrimary = p.tone(80);
        c.outline = nv.tone(50), c.outlineVariant = nv.tone(80);
    } else {
        // The dark scheme turns the accents round, light on dark: tone 80 against 20 has a
        // contrast of about 7.7 to 1.
        c.primary = p.tone(80), c.onPrimary = p.tone(20), c.primaryContainer = p.tone(30),
        c.onPrimaryContainer = p.tone(90);
        c.secondary = s.tone(80), c.onSecondary = s.tone(20), c.secondaryContainer = s.tone(30),
        c.onSecondaryContainer = s.tone(90);
        c.tertiary = t.tone(80), c.onTertiary = t.tone(20), c.tertiaryContainer = t.tone(30),
        c.onTertiaryContainer = t.tone(90);
        c.error = e.tone(80), c.onError = e.tone(20), c.errorContainer = e.tone(30),
        c.onErrorContainer = e.tone(90);
        // Here the containers grow lighter instead, from 4 up to 22.
        c.surface = n.tone(6), c.onSurface = n.tone(90), c.surfaceVariant = nv.tone(30),
        c.onSurfaceVariant = nv.tone(80);
        c.surfaceContainerLowest = n.tone(4), c.surfaceContainerLow = n.tone(10),
        c.surfaceContainer = n.tone(12);
        c.surfaceContainerHigh = n.tone(17), c.surfaceContainerHighest = n.tone(22);
        c.inverseSurface = n.tone(90), c.onInverseSurface = n.tone(20), c.inversePrimary = p.tone(40);
        c.outline = nv.tone(60), c.outlineVariant = nv.tone(30);
    }
    c.shadow = QColor(0, 0, 0);
    c.scrim = QColor(0, 0, 0);
    // Copied from primary, so it has to follow the branch that sets it.
    c.surfaceTint = c.primary;
    return c;
}

} // namespace

ColorScheme ColorScheme::fromSeed(const QColor& seed, bool dark)
{
    // Each scheme takes some thirty tones of a few hundred colour conversions each, and a start asks
    // for the same one more than once (the application's theme, the toolkit's fallback): kept per
    // seed and brightness, for every thread.
    static std::mutex mutex;
    static QHash<QPair<quint64, bool>, ColorScheme> made;
    // The key includes alpha, so seeds that differ only there get separate, equal entries.
    const QPair<quint64, bool> key(quint64(seed.rgba64()), dark);
    {
        const std::lock_guard<std::mutex> lock(mutex);
        // The copy is made while the lock is held; another thread's insert could invalidate the
        // iterator afterwards.
        if (const auto found = made.constFind(key); found != made.cend())
            return *found;
    }
    // Built without the lock so that other threads need not wait. Two threads may build the same
    // scheme at once; the results are equal, so the later insert does no harm.
    ColorScheme scheme = schemeFromSeed(seed, dark);
    const std::lock_guard<std::mutex> lock(mutex);
    made.insert(key, scheme);
    return scheme;
}

ColorScheme ColorScheme::lerp(const ColorScheme& o, double t) const
{
    ColorScheme r;
    r.dark = t < 0.5 ? dark : o.dark;
    auto mix = [t](const QColor& a, const QColor& b) { return lerpColor(a, b, t); };
// One line per colour role. A role added to ColorScheme needs its line here too, or it stays an
// invalid colour in every blend.
#define ORVANTA_LERP(field) r.field = mix(field, o.field)
    ORVANTA_LERP(primary);
    ORVANTA_LERP(onPrimary);
    ORVANTA_LERP(primaryContainer);
    ORVANTA_LERP(onPrimaryContainer);
    ORVANTA_LERP(secondary);
    ORVANTA_LERP(onSecondary);
    ORVANTA_LERP(secondaryContainer);
    ORVANTA_LERP(onSecondaryContainer);
    ORVANTA_LERP(tertiary);
    ORVANTA_LERP(onTertiary);
    ORVANTA_LERP(tertiaryContainer);
    ORVANTA_LERP(onTertiaryContainer);
    ORVANTA_LERP(error);
    ORVANTA_LERP(onError);
    ORVANTA_LERP(errorContainer);
    ORVANTA_LERP(onErrorContainer);
    ORVANTA_LERP(surface);
    ORVANTA_LERP(onSurface);
    ORVANTA_LERP(surfaceVariant);
    ORVANTA_LERP(onSurfaceVariant);
    ORVANTA_LERP(surfaceContainerLowest);
    ORVANTA_LERP(surfaceContainerLow);
    ORVANTA_LERP(surfaceContainer);
    ORVANTA_LERP(surfaceContainerHigh);
    ORVANTA_LERP(surfaceContainerHighest);
    ORVANTA_LERP(inverseSurface);
    ORVANTA_LERP(onInverseSurface);
    ORVANTA_LERP(inversePrimary);
    ORVANTA_LERP(outline);
    ORVANTA_LERP(outlineVariant);
    ORVANTA_LERP(shadow);
    ORVANTA_LERP(scrim);
    ORVANTA_LERP(surfaceTint);
#undef ORVANTA_LERP
    return r;
}

QColor lerpColor(const QColor& a, const QColor& b, double t)
{
    // At or beyond either end the input itself is returned, free of rounding, which also keeps t
    // from extrapolating. In between, a channel going from 0.2 to 0.8 is 0.35 at t = 0.25.
    if (t <= 0.0)
        return a;
    if (t >= 1.0)
        return b;
    auto mix = [t](double x, double y) { return x + (y - x) * t; };
    return QColor::fromRgbF(mix(a.redF(), b.redF()), mix(a.greenF(), b.greenF()), mix(a.blueF(), b.blueF()),
        mix(a.alphaF(), b.alphaF()));
}

QColor withOpacity(const QColor& color, double opacity)
{
    QColor c = color;
    // A colour already at alpha 0.5 ends at 0.25 for opacity 0.5; the clamp covers opacities
    // outside 0..1.
    c.setAlphaF(std::clamp(color.alphaF() * opacity, 0.0, 1.0));
    return c;
}

QColor alphaBlend(const QColor& top, const QColor& bottom)
{
    const double ta = top.alphaF(), ba = bottom.alphaF();
    // Half-transparent over half-transparent gives 0.5 + 0.5 * 0.5 = 0.75, with the top weighing
    // two thirds of each channel and the bottom one third.
    const double a = ta + ba * (1.0 - ta);
    // Both colours are fully transparent here, and the division below would be by zero.
    if (a <= 0.0)
        return QColor(0, 0, 0, 0);
    auto ch = [&](double t, double b) { return (t * ta + b * ba * (1.0 - ta)) / a; };
    return QColor::fromRgbF(
        ch(top.redF(), bottom.redF()), ch(top.greenF(), bottom.greenF()), ch(top.blueF(), bottom.blueF()), a);
}

double relativeLuminance(const QColor& color)
{
    return 0.2126 * linearize(color.redF()) + 0.7152 * linearize(color.greenF())
        + 0.0722 * linearize(color.blueF());
}

double contrastRatio(const QColor& a, const QColor& b)
{
    const double la = relativeLuminance(a), lb = relativeLuminance(b);
    // Putting the lighter one on top makes the order of arguments irrelevant. The 0.05 keeps the
    // divisor above zero: white on black is 1.05 / 0.05 = 21, and equal colours give 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace orvanta
