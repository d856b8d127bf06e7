/*
 * Derives a full theme from a colour scheme, blends two themes, and attaches a theme to a widget
 * so that everything below can find it through its parents. The Theme object is a child of its
 * host and is published there as a dynamic property. apply() and animateTo() both end in set(),
 * which pushes the palette and font into the host and tells the widgets below to read the theme
 * again. m_data is what is shown now, while m_target is where a running animation is heading, so
 * the two differ during a change.
 */
#include "toolkit/theme.h"

#include "toolkit/focus_ring.h"
#include "toolkit/motion.h"
#include "toolkit/style.h"
#include "toolkit/widget_tree.h"

#include <QApplication>
#include <QFontDatabase>
#include <QPointer>
#include <QVariant>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace orvanta {

namespace {

// The constructor writes this property, while nearest(), apply() and animateTo() read it.
constexpr const char* kThemeProperty = "orvanta.theme";

// Qt's weights use the same 100 to 900 scale as CSS, so a cast is enough once the value is in
// range.
QFont::Weight qtWeight(int cssWeight)
{
    return static_cast<QFont::Weight>(std::clamp(cssWeight, 100, 900));
}

ButtonStyle lerpButton(const ButtonStyle& a, const ButtonStyle& b, double t)
{
    // What is not a colour, such as padding, radius and minimum size, cannot be seen blending
    // here: it jumps from a to b at the halfway point.
    ButtonStyle r = t < 0.5 ? a : b;
    r.background = lerpColor(a.background, b.background, t);
    r.backgroundDisabled = lerpColor(a.backgroundDisabled, b.backgroundDisabled, t);
    r.foreground = lerpColor(a.foreground, b.foreground, t);
    r.foregroundDisabled = lerpColor(a.foregroundDisabled, b.foregroundDisabled, t);
    r.side = lerpColor(a.side, b.side, t);
    r.sideDisabled = lerpColor(a.sideDisabled, b.sideDisabled, t);
    r.overlay = lerpColor(a.overlay, b.overlay, t);
    return r;
}

} // namespace

QFont TextStyle::font(const QStringList& families) const
{
    QFont f;
    QStringList list;
    // The list { "", "Serif" } becomes the system font's families followed by "Serif". An empty
    // name after a usable one is skipped.
    for (const QString& family : families) {
        if (!family.isEmpty())
            list << family;
        else if (list.isEmpty())
            // An empty first family asks for the platform's own face, ahead of the fallbacks.
            list << QFontDatabase::systemFont(QFontDatabase::GeneralFont).families();
    }
    if (!list.isEmpty())
        f.setFamilies(list);
    // Qt refuses pixel sizes of zero or less. A size of 13.6 rounds to 14, and 0.3 would round to
    // 0 but is raised to 1.
    f.setPixelSize(std::max(1, int(std::lround(size))));
    f.setWeight(qtWeight(weight));
    if (letterSpacing != 0)
        f.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    return f;
}

const ButtonStyle& ThemeData::button(ButtonVariant variant) const
{
    auto it = buttons.find(variant);
    if (it != buttons.end())
        return it->second;
    // A variant the theme does not define gets a default style. It is static because the caller
    // receives a reference, which must outlive this call.
    static const ButtonStyle none;
    return none;
}

// Fills the theme from the scheme's colour roles; fields not set here, such as the fonts, keep
// their defaults. The button styles are copied from one another, so the order of the blocks
// matters and a change to one reaches those built from it.
ThemeData ThemeData::fromScheme(const ColorScheme& c)
{
    ThemeData t;
    t.colors = c;
    t.scaffoldBackground = c.surface;
    t.canvas = c.surface;
    t.divider = c.outlineVariant;
    t.appBarBackground = c.surface;
    t.appBarForeground = c.onSurface;
    t.bottomSheetBackground = c.surfaceContainerLow;
    t.navigationBarBackground = c.surfaceContainer;
    t.navigationIndicator = c.secondaryContainer;
    t.cardColor = c.surfaceContainerLow;
    t.inputFill = c.surfaceContainerHighest;
    t.inputBorder = c.outline;
    t.inputFocusedBorder = c.primary;

    // This is a valid colour with zero alpha, unlike a default QColor, which is invalid.
    const QColor none(0, 0, 0, 0);
    const QColor disabledText = withOpacity(c.onSurface, 0.38);
    const QColor disabledFill = withOpacity(c.onSurface, 0.12);

    ButtonStyle text;
    text.background = none;
    text.backgroundDisabled = none;
    text.foreground = c.primary;
    text.foregroundDisabled = disabledText;
    text.side = none;
    text.sideDisabled = none;
    text.overlay = c.primary;
    text.padding = QMargins(12, 10, 12, 10);
    t.buttons[ButtonVariant::text] = text;

    // The disabled text colour and the clear background come from the text style; the wider
    // padding set here passes on to filled, tonal and elevated.
    ButtonStyle outlined = text;
    outlined.padding = QMargins(24, 10, 24, 10);
    outlined.side = c.outline;
    outlined.sideDisabled = disabledFill;
    t.buttons[ButtonVariant::outlined] = outlined;

    // The border inherited from outlined has to be cleared again, for filled and for the two
    // styles copied from it.
    ButtonStyle filled = outlined;
    filled.side = none;
    filled.sideDisabled = none;
    filled.background = c.primary;
    filled.backgroundDisabled = disabledFill;
    filled.foreground = c.onPrimary;
    filled.overlay = c.onPrimary;
    t.buttons[ButtonVariant::filled] = filled;

    ButtonStyle tonal = filled;
    tonal.background = c.secondaryContainer;
    tonal.foreground = c.onSecondaryContainer;
    tonal.overlay = c.onSecondaryContainer;
    t.buttons[ButtonVariant::tonal] = tonal;

    ButtonStyle elevated = filled;
    elevated.background = c.surfaceContainerLow;
    elevated.foreground = c.primary;
    elevated.overlay = c.primary;
    t.buttons[ButtonVariant::elevated] = elevated;

    // This starts from the text style rather than the filled one, so the icon button has no fill.
    // A radius of 20 on the minimum size of 40 by 40 makes it a circle.
    ButtonStyle icon = text;
    icon.foreground = c.onSurfaceVariant;
    icon.overlay = c.onSurfaceVariant;
    icon.padding = QMargins(8, 8, 8, 8);
    icon.minimumSize = QSize(40, 40);
    icon.radius = 20;
    t.buttons[ButtonVariant::icon] = icon;
    return t;
}

// Blends colours and extensions, while fonts, radii, paddings and flags switch over at the halfway
// point: at 0.4 they are still those of a, at 0.5 already those of b.
ThemeData ThemeData::lerp(const ThemeData& a, const ThemeData& b, double t)
{
    // The ends return exact copies, so a finished animation leaves precisely the target, without
    // rounding differences. This also covers values outside 0 to 1.
    if (t <= 0.0)
        return a;
    if (t >= 1.0)
        return b;
    ThemeData r = t < 0.5 ? a : b;
    r.colors = a.colors.lerp(b.colors, t);
    auto mix = [t](const QColor& x, const QColor& y) { return lerpColor(x, y, t); };
    r.scaffoldBackground = mix(a.scaffoldBackground, b.scaffoldBackground);
    r.canvas = mix(a.canvas, b.canvas);
    r.divider = mix(a.divider, b.divider);
    r.appBarBackground = mix(a.appBarBackground, b.appBarBackground);
    r.appBarForeground = mix(a.appBarForeground, b.appBarForeground);
    r.bottomSheetBackground = mix(a.bottomSheetBackground, b.bottomSheetBackground);
    r.navigationBarBackground = mix(a.navigationBarBackground, b.navigationBarBackground);
    r.navigationIndicator = mix(a.navigationIndicator, b.navigationIndicator);
    r.cardColor = mix(a.cardColor, b.cardColor);
    r.inputFill = mix(a.inputFill, b.inputFill);
    r.inputBorder = mix(a.inputBorder, b.inputBorder);
    r.inputFocusedBorder = mix(a.inputFocusedBorder, b.inputFocusedBorder);
    // The variants are those of the nearer theme. One that the other theme lacks is blended with
    // the empty style that button() returns.
    for (auto& [variant, style] : r.buttons)
        style = lerpButton(a.button(variant), b.button(variant), t);
    // The copied extensions come from one side only, so the map is built anew from both.
    r.extensions.clear();
    for (const auto& [key, extension] : a.extensions) {
        auto other = b.extensions.find(key);
        // An extension that b lacks is still asked to blend and gets a null pointer, which its
        // lerp() must accept.
        r.extensions[key] = extension->lerp(other == b.extensions.end() ? nullptr : other->second.get(), t);
    }
    // Extensions found only in b are taken over as they are from the first step, without a blend.
    for (const auto& [key, extension] : b.extensions)
        if (!r.extensions.count(key))
            r.extensions[key] = extension;
    return r;
}

QPalette ThemeData::palette() const
{
    const ColorScheme& c = colors;
    QPalette p;
    // Setting a role without a group sets it for the active, inactive and disabled groups alike.
    // The disabled colours further down must therefore come after these calls, or they would be
    // overwritten.
    auto all = [&p](QPalette::ColorRole role, const QColor& color) { p.setColor(role, color); };
    all(QPalette::Window, scaffoldBackground);
    all(QPalette::WindowText, c.onSurface);
    all(QPalette::Base, inputFilled ? inputFill : canvas);
    all(QPalette::AlternateBase, c.surfaceContainerLow);
    all(QPalette::Text, c.onSurface);
    all(QPalette::Button, c.surfaceContainerHigh);
    all(QPalette::ButtonText, c.onSurface);
    all(QPalette::BrightText, c.onError);
    all(QPalette::Highlight, c.primary);
    all(QPalette::HighlightedText, c.onPrimary);
    all(QPalette::Link, c.primary);
    all(QPalette::LinkVisited, c.primary);
    all(QPalette::PlaceholderText, c.onSurfaceVariant);
    all(QPalette::ToolTipBase, c.inverseSurface);
    all(QPalette::ToolTipText, c.onInverseSurface);
    all(QPalette::Light, c.surfaceContainerLowest);
    all(QPalette::Midlight, c.surfaceContainerHigh);
    all(QPalette::Mid, divider);
    all(QPalette::Dark, c.outline);
    all(QPalette::Shadow, c.shadow);
    const QColor disabledText = withOpacity(c.onSurface, 0.38);
    for (auto role :
        { QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::PlaceholderText })
        p.setColor(QPalette::Disabled, role, disabledText);
    p.setColor(QPalette::Disabled, QPalette::Highlight, withOpacity(c.onSurface, 0.12));
    p.setColor(QPalette::Disabled, QPalette::HighlightedText, disabledText);
    return p;
}

// The fields are compared by hand, so a new one must be added here. Otherwise animateTo() would
// take two themes that differ only in that field for the same and ignore the change.
bool ThemeData::operator==(const ThemeData& o) const
{
    if (!(colors == o.colors && fontFamilies == o.fontFamilies && text == o.text
            && scaffoldBackground == o.scaffoldBackground && canvas == o.canvas && divider == o.divider
            && appBarBackground == o.appBarBackground && appBarForeground == o.appBarForeground
            && appBarCenterTitle == o.appBarCenterTitle && bottomSheetBackground == o.bottomSheetBackground
            && navigationBarBackground == o.navigationBarBackground
            && navigationIndicator == o.navigationIndicator && cardColor == o.cardColor
            && dialogRadius == o.dialogRadius && sheetRadius == o.sheetRadius && cardRadius == o.cardRadius
            && inputFill == o.inputFill && inputBorder == o.inputBorder
            && inputFocusedBorder == o.inputFocusedBorder && inputFilled == o.inputFilled
            && inputPadding == o.inputPadding && inputRadius == o.inputRadius
            && helperMaxLines == o.helperMaxLines && buttons == o.buttons
            && extensions.size() == o.extensions.size()))
        return false;
    // The maps have equal sizes by now, so finding each key of this one in the other proves that
    // the keys are the same. The extensions are compared by content, not by address.
    for (const auto& [key, extension] : extensions) {
        auto other = o.extensions.find(key);
        if (other == o.extensions.end() || !extension->equals(*other->second))
            return false;
    }
    return true;
}

Theme::Theme(QWidget* host)
    : QObject(host)
    , m_host(host)
{
    // The host owns the theme, so the pointer published here stays valid for as long as the host's
    // children do.
    host->setProperty(kThemeProperty, QVariant::fromValue<QObject*>(this));
}

Theme* Theme::nearest(const QObject* context)
{
    for (const QObject* object = context; object; object = object->parent()) {
        const QVariant v = object->property(kThemeProperty);
        // A property that holds something other than a Theme is passed over, and the search goes
        // on with the parent.
        if (v.isValid())
            if (auto* theme = qobject_cast<Theme*>(v.value<QObject*>()))
                return theme;
    }
    return nullptr;
}

// The reference leads into the live theme: its content changes with the next set(), and it must
// not be kept beyond the theme's life.
const ThemeData& Theme::of(const QObject* context)
{
    if (Theme* theme = nearest(context))
        return theme->m_data;
    return fallback();
}

const ThemeData& Theme::fallback()
{
    // Built on first use and then kept, so references to it stay valid until the program ends.
    static const ThemeData data
        = ThemeData::fromScheme(ColorScheme::fromSeed(QColor(0x24, 0x63, 0xEB), false));
    return data;
}

void Theme::installStyle()
{
    // A second call does nothing, and so does one made before the application object exists.
    if (!qApp || qobject_cast<OrvantaStyle*>(QApplication::style()))
        return;
    QApplication::setStyle(new OrvantaStyle);
    KeyboardFocusRing::install();
}

Theme* Theme::apply(QWidget* host, const ThemeData& data)
{
    Theme* theme = qobject_cast<Theme*>(host->property(kThemeProperty).value<QObject*>());
    // A theme is reused only if this host owns it; otherwise a new one is made, and its
    // constructor replaces the published pointer.
    if (!theme || theme->parent() != host)
        theme = new Theme(host);
    // A running animation towards an older target must not overwrite this theme.
    Motion::animate(theme, "theme", 0.0, 1.0, 0, [](const QVariant&) {});
    // The target is set before set() emits its signal, so a listener that calls animateTo() with
    // the same data finds nothing to do.
    theme->m_target = data;
    theme->set(data);
    return theme;
}

Theme* Theme::animateTo(QWidget* host, const ThemeData& data)
{
    Theme* theme = qobject_cast<Theme*>(host->property(kThemeProperty).value<QObject*>());
    // A host without a theme of its own has nothing to blend from, so the new one is shown at
    // once.
    if (!theme || theme->parent() != host)
        return apply(host, data);
    // Asking again for the same target lets a running animation continue instead of starting it
    // over.
    if (theme->m_target == data)
        return theme;
    // The start is what is shown now, not the old target. A change of mind halfway thus continues
    // from the blended colours without a jump.
    const ThemeData from = theme->m_data;
    theme->m_target = data;
    // The host may be destroyed with its theme while the animation runs; the guard then turns the
    // remaining steps into no-ops.
    QPointer<Theme> guard(theme);
    Motion::animate(theme, "theme", 0.0, 1.0, Motion::themeChange, [guard, from, data](const QVariant& v) {
        if (guard)
            guard->set(ThemeData::lerp(from, data, v.toDouble()));
    });
    return theme;
}

void Theme::set(const ThemeData& data)
{
    // This has to be worked out before m_data is overwritten. It decides whether the widgets below
    // must be measured again or merely repainted.
    const bool sizesChanged = !(data.text == m_data.text) || data.fontFamilies != m_data.fontFamilies
        || data.inputPadding != m_data.inputPadding || !(data.buttons == m_data.buttons);
    m_data = data;
    const QPalette palette = data.palette();
    const QFont font = data.baseFont();
    m_host->setPalette(palette);
    m_host->setFont(font);
    if (m_host->isWindow() && !m_host->parentWidget() && qApp) {
        // Menus, tooltips and windows of their own follow the main window's theme.
        QApplication::setPalette(palette);
        QApplication::setFont(font);
    }
    // Components that keep colours or fonts of their own read the theme again on a style change.
    // Some rebuild their children on it, so the walk must survive widgets deleted under it.
    sendToTree(m_host, QEvent::StyleChange, TreeWalk::widgetsOnly | TreeWalk::skipRoot,
        [sizesChanged](QWidget* widget) {
            // This makes the parent layout ask for the size hint again, which a repaint alone
            // would not do.
            if (sizesChanged)
                widget->updateGeometry();
            widget->update();
        });
    // The walk skips the host, so it is repainted here.
    m_host->update();
    // The signal comes last, when the palette, the font and the widgets below already follow the
    // new theme.
    emit changed();
}

} // namespace orvanta
