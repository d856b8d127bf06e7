/*
 * Theme-coloured push and icon buttons. An icon is drawn ahead of time in one fixed colour, so
 * each setter that changes its code point, colour, size or variant ends in refreshIcon(), and the
 * constructors that take an icon also hand that call to readThemeWhenPolished(). Enter goes
 * through the shared pressOnEnter() first and reaches the Qt base class only when that declines.
 * Painting is layered: disc, then the tool button itself, then the focus ring.
 */
#include "toolkit/buttons.h"

#include "toolkit/icons.h"
#include "toolkit/shortcut_text.h"
#include "toolkit/style.h"
#include "toolkit/themed_glyph.h"

#include <QEvent>
#include <QKeyEvent>
#include <QPainter>

namespace orvanta {

AppButton::AppButton(ButtonVariant variant, const QString& text, QWidget* parent)
    : QPushButton(mnemonicSafe(text), parent)
{
    OrvantaStyle::setVariant(this, variant);
    setCursor(Qt::PointingHandCursor);
}

// The delegated constructor stores the variant first; refreshIcon() needs it to find the
// foreground colour.
AppButton::AppButton(ButtonVariant variant, char32_t icon, const QString& text, QWidget* parent)
    : AppButton(variant, text, parent)
{
    m_icon = icon;
    refreshIcon();
    readThemeWhenPolished(this, [this] { refreshIcon(); });
}

ButtonVariant AppButton::variant() const
{
    return OrvantaStyle::variantOf(this);
}

void AppButton::setVariant(ButtonVariant variant)
{
    OrvantaStyle::setVariant(this, variant);
    // The icon is tinted with the variant's foreground, so the old one would keep the previous
    // variant's colour.
    refreshIcon();
}

void AppButton::setHelpText(const QString& text)
{
    HelpHint::attach(this, text, HelpHint::Timing {});
}

void AppButton::setIconCodePoint(char32_t icon)
{
    m_icon = icon;
    refreshIcon();
}

bool pressOnEnter(QAbstractButton* button, QKeyEvent* event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Enter on the number pad arrives with KeypadModifier set, so that bit is dropped before the
    // test. Ctrl+Return still counts as modified and is declined.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    // On false the event is left untouched for the caller to pass on. Repeats from a held key are
    // declined too, so one long press clicks once here.
    if (!enter || modifiers != Qt::NoModifier || !button->isEnabled() || event->isAutoRepeat())
        return false;
    button->click();
    event->accept();
    return true;
}

void AppButton::keyPressEvent(QKeyEvent* event)
{
    // A default button of a QDialog already answers Enter; everywhere else the key would be lost.
    if (!isDefault() && pressOnEnter(this, event))
        return;
    QPushButton::keyPressEvent(event);
}

void IconButton::keyPressEvent(QKeyEvent* event)
{
    if (pressOnEnter(this, event))
        return;
    QToolButton::keyPressEvent(event);
}

void AppButton::refreshIcon()
{
    // Zero means a text-only button: its icon is left alone.
    if (!m_icon)
        return;
    const ButtonStyle style = OrvantaStyle::buttonStyleOf(this);
    setIcon(materialIcon(m_icon, style.foreground, 18));
}

IconButton::IconButton(char32_t icon, const QString& helpText, QWidget* parent)
    : QToolButton(parent)
    , m_icon(icon)
{
    OrvantaStyle::setVariant(this, ButtonVariant::icon);
    setAutoRaise(true);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setHelpText(helpText);
    refreshIcon();
    readThemeWhenPolished(this, [this] { refreshIcon(); });
}

void IconButton::setIconCodePoint(char32_t icon)
{
    m_icon = icon;
    refreshIcon();
}

void IconButton::setHelpText(const QString& text)
{
    // Shown on hover and on a long press (there is no label to read otherwise).
    HelpHint::attach(this, text, HelpHint::Timing {});
    setAccessibleName(text);
}

void IconButton::setIconColor(const QColor& color)
{
    m_color = color;
    refreshIcon();
}

void IconButton::setIconSize(int size)
{
    m_size = size;
    refreshIcon();
    // sizeHint() depends on m_size, so the layout has to ask again.
    updateGeometry();
}

void IconButton::setFocusRingColor(const QColor& color)
{
    m_ringColor = color;
    update();
}

void paintIconFocusRing(QToolButton* button, const QColor& ring)
{
    if (!button->isEnabled() || !button->hasFocus()
        || !button->window()->testAttribute(Qt::WA_KeyboardFocusChange))
        return;
    QPainter painter(button);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(ring.isValid() ? ring : Theme::of(button).button(ButtonVariant::icon).foreground, 2));
    painter.setBrush(Qt::NoBrush);
    // The circle keeps 2 pixels clear of the shorter side, leaving room for the pen, half of which
    // falls outside the path. A 48 by 40 button gets a circle of 36 at (6, 2).
    const int side = qMin(button->width(), button->height()) - 4;
    painter.drawEllipse(QRectF((button->width() - side) / 2.0, (button->height() - side) / 2.0, side, side));
}

void IconButton::paintEvent(QPaintEvent* event)
{
    QToolButton::paintEvent(event);
    // In the icon's colour, which its owner keeps readable on the background it placed the button on
    // (a header band, a map).
    paintIconFocusRing(this, m_ringColor.isValid() ? m_ringColor : iconColor());
}

QSize IconButton::sizeHint() const
{
    const ButtonStyle& style = Theme::of(this).button(ButtonVariant::icon);
    // The minimum applies to width and height separately. With a padding of 8 all round, an icon
    // of 24 asks for 40 by 40 unless the style's minimum is larger.
    return QSize(m_size + style.padding.left() + style.padding.right(),
        m_size + style.padding.top() + style.padding.bottom())
        .expandedTo(style.minimumSize);
}

void IconButton::changeEvent(QEvent* event)
{
    QToolButton::changeEvent(event);
    // Arrows turn round with the layout's direction.
    if (event->type() == QEvent::LayoutDirectionChange)
        refreshIcon();
}

void IconButton::setIconRole(QColor ColorScheme::*role)
{
    // Kept as a pointer to member, not as a colour, so each refresh reads the role from the theme
    // then in force.
    m_role = role;
    refreshIcon();
}

QColor IconButton::iconColor() const
{
    // An explicit colour wins over the role, and the role over the icon variant's foreground.
    if (m_color.isValid())
        return m_color;
    const ThemeData& theme = Theme::of(this);
    return m_role ? theme.colors.*m_role : theme.button(ButtonVariant::icon).foreground;
}

void IconButton::refreshIcon()
{
    setIcon(materialIcon(m_icon, iconColor(), m_size));
    // Qualified because this class's own setIconSize(int) hides the base setter.
    QToolButton::setIconSize(QSize(m_size, m_size));
}

FilledTonalIconButton::FilledTonalIconButton(char32_t icon, const QString& helpText, QWidget* parent)
    : IconButton(icon, helpText, parent)
{
    // The base constructor has already drawn the icon in the default colour; this draws it again
    // in the role that pairs with the disc.
    setIconRole(&ColorScheme::onSecondaryContainer);
}

void FilledTonalIconButton::paintEvent(QPaintEvent* event)
{
    {
        // The inner block ends this painter before the base class opens its own, as a widget takes
        // only one active painter at a time. The disc has the same size as the focus ring, which
        // therefore runs along its edge.
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::of(this).colors.secondaryContainer);
        const int side = qMin(width(), height()) - 4;
        painter.drawEllipse(QRectF((width() - side) / 2.0, (height() - side) / 2.0, side, side));
    }
    IconButton::paintEvent(event);
}

} // namespace orvanta
