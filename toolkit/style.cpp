/*
 * Paints and measures widgets in the theme's colours and shapes, on top of Qt's Fusion style.
 * Widgets carry their choices as dynamic properties (variant, destructive, error, own label
 * colour) that are read again at each paint, so the setters store a value and ask for a repaint.
 * buttonStyleOf turns variant and destructive into one ButtonStyle, which painting and sizing
 * share. subControlRect likewise gives one scroll bar geometry for drawing and for the mouse.
 * Whatever isn't handled here goes on to QProxyStyle.
 */
#include "toolkit/style.h"

#include "toolkit/focus_ring.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollBar>
#include <QStyleFactory>
#include <QStyleOption>
#include <QToolButton>
#include <algorithm>

namespace orvanta {

namespace {
constexpr const char* kVariantProperty = "buttonVariant";
}

OrvantaStyle::OrvantaStyle()
    : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
{
    setObjectName(QStringLiteral("orvanta"));
}

ButtonVariant OrvantaStyle::variantOf(const QWidget* widget)
{
    if (!widget)
        return ButtonVariant::outlined;
    // A variant set by setVariant wins over the widget's kind. Without one, a push button follows
    // its default state at each call, so it turns from outlined to filled as it becomes the
    // dialog's default.
    const QVariant v = widget->property(kVariantProperty);
    if (v.isValid())
        return static_cast<ButtonVariant>(v.toInt());
    if (auto* push = qobject_cast<const QPushButton*>(widget))
        return push->isDefault() ? ButtonVariant::filled : ButtonVariant::outlined;
    if (qobject_cast<const QToolButton*>(widget))
        return ButtonVariant::icon;
    return ButtonVariant::outlined;
}

void OrvantaStyle::setDestructive(QWidget* widget, bool destructive)
{
    if (!widget)
        return;
    widget->setProperty("destructive", destructive);
    // Components that keep colours of their own (a button's icon) read them again.
    QEvent change(QEvent::StyleChange);
    // Sent, not posted: the widget handles the change before this returns, and the property is
    // already set by then.
    QCoreApplication::sendEvent(widget, &change);
    widget->update();
}

// Starts from the theme's style for the variant and recolours it for destructive widgets. Works on
// a copy, so the theme itself stays as it is. A null widget gets the outlined style unchanged.
ButtonStyle OrvantaStyle::buttonStyleOf(const QWidget* widget)
{
    const ThemeData& theme = Theme::of(widget);
    ButtonStyle style = theme.button(variantOf(widget));
    if (!widget || !widget->property("destructive").toBool())
        return style;
    const QColor error = theme.colors.error;
    if (style.background.alpha() > 0) {
        // A filled kind: the error colour behind the text that reads on it.
        style.background = error;
        style.foreground = theme.colors.onError;
        style.overlay = theme.colors.onError;
    } else {
        // A kind with a transparent background (alpha 0) stays transparent and carries the error
        // colour in its label and overlay instead.
        style.foreground = error;
        style.overlay = error;
    }
    // Only a border that was visible is recoloured; otherwise a borderless kind would gain one.
    if (style.side.alpha() > 0)
        style.side = error;
    return style;
}

// The variant decides padding and minimum size as well as colour, so the layout has to ask for the
// size again, not just repaint. The widget must not be null.
void OrvantaStyle::setVariant(QWidget* widget, ButtonVariant variant)
{
    widget->setProperty(kVariantProperty, static_cast<int>(variant));
    widget->updateGeometry();
    widget->update();
}

namespace {

constexpr const char* kLeadingEdgeProperty = "orvanta.leadingEdge";

// Qt aligns a label's text by the direction of the text itself, so a place named in Latin letters
// sat on the left of a right-to-left page. A label aligned to the leading edge keeps to the
// leading edge of its layout instead, whatever its text.
void alignToLeadingEdge(QLabel* label)
{
    // The vertical part is kept, as setAlignment replaces both directions at once.
    const Qt::Alignment vertical = label->alignment() & Qt::AlignVertical_Mask;
    const Qt::Alignment edge = label->layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft;
    // AlignAbsolute stops Qt from mirroring the edge a second time: without it, AlignRight in a
    // right-to-left layout would end up on the left.
    label->setAlignment(edge | Qt::AlignAbsolute | vertical);
}

// The property alone isn't enough, since code may have realigned the label after it was polished.
// A label centred later still has the property but fails the alignment test, and is left as it is.
bool alignedToAnEdgeByUs(const QLabel* label)
{
    const Qt::Alignment horizontal = label->alignment() & Qt::AlignHorizontal_Mask;
    return label->property(kLeadingEdgeProperty).toBool()
        && (horizontal == (Qt::AlignLeft | Qt::AlignAbsolute)
            || horizontal == (Qt::AlignRight | Qt::AlignAbsolute));
}

} // namespace

namespace {

// A wheel notch moves the desktop's number of lines (QApplication::wheelScrollLines) of the platform's
// own line step for scroll areas, the one every other scroll area on the desktop takes, whatever
// the area's font; item views step by their rows and are left to themselves.
constexpr int kScrollLineStep = 20; // Qt's own step for scroll areas

void stepByLines(QAbstractScrollArea* area)
{
    // With wheelScrollLines at 3, a notch asks for 3 × 20 = 60 pixels.
    area->verticalScrollBar()->setSingleStep(kScrollLineStep);
    area->horizontalScrollBar()->setSingleStep(kScrollLineStep);
}

bool stepsByLines(const QObject* object)
{
    return qobject_cast<const QAbstractScrollArea*>(object)
        && !qobject_cast<const QAbstractItemView*>(object);
}

} // namespace

// Prepares a widget when the style is applied to it, which can happen more than once, so each step
// here has to bear repeating.
void OrvantaStyle::polish(QWidget* widget)
{
    QProxyStyle::polish(widget);
    if (stepsByLines(widget))
        stepByLines(static_cast<QAbstractScrollArea*>(widget));
    // Makes Qt repaint these widgets when the pointer enters or leaves; without it the hover
    // overlay would appear only at the next repaint for some other reason.
    if (qobject_cast<QAbstractButton*>(widget) || qobject_cast<QLineEdit*>(widget)
        || qobject_cast<QComboBox*>(widget))
        widget->setAttribute(Qt::WA_Hover, true);
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        const Qt::Alignment horizontal = label->alignment() & Qt::AlignHorizontal_Mask;
        // The first test takes labels with plain left alignment, which is QLabel's default. After
        // that the alignment carries AlignAbsolute and no longer equals AlignLeft, so the second
        // test recognises the label when it is polished again. Centred and right-aligned labels
        // are left out.
        if (horizontal == Qt::AlignLeft || alignedToAnEdgeByUs(label)) {
            label->setProperty(kLeadingEdgeProperty, true);
            alignToLeadingEdge(label);
            // Installing the same filter again doesn't double it.
            label->installEventFilter(this);
        }
    }
}

bool OrvantaStyle::eventFilter(QObject* watched, QEvent* event)
{
    // A new language may turn the layout around after the label was polished.
    if (event->type() == QEvent::LayoutDirectionChange)
        if (auto* label = qobject_cast<QLabel*>(watched); label && alignedToAnEdgeByUs(label))
            alignToLeadingEdge(label);
    // The event isn't swallowed: the label still handles the direction change itself.
    return QProxyStyle::eventFilter(watched, event);
}

void OrvantaStyle::unpolish(QWidget* widget)
{
    // Removing a filter that was never installed does nothing, so labels needn't be told apart.
    // The property and alignment stay, and a later polish picks them up again.
    if (qobject_cast<QLabel*>(widget))
        widget->removeEventFilter(this);
    QProxyStyle::unpolish(widget);
}

QColor OrvantaStyle::buttonForeground(const ButtonStyle& style, QStyle::State state)
{
    return (state & State_Enabled) ? style.foreground : style.foregroundDisabled;
}

void OrvantaStyle::drawButtonPanel(
    QPainter* painter, const QRectF& rect, const ButtonStyle& style, QStyle::State state, qreal radius)
{
    // A negative radius asks for the style's own; tool buttons pass half their height instead.
    if (radius < 0)
        radius = style.radius;
    const bool enabled = state & State_Enabled;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    // A pen draws half its width on either side of the path. Moving the path in by that half keeps
    // the border inside the rectangle: a width of 1 insets it by 0.5.
    const qreal inset = style.sideWidth / 2.0;
    const QRectF r = rect.adjusted(inset, inset, -inset, -inset);
    QPainterPath path;
    // The radius is limited to half the height, so a large value gives a pill: a radius of 100 on
    // a path 40 high becomes 20.
    path.addRoundedRect(r, std::min(radius, r.height() / 2), std::min(radius, r.height() / 2));
    const QColor background = enabled ? style.background : style.backgroundDisabled;
    if (background.alpha() > 0)
        painter->fillPath(path, background);
    if (enabled && style.overlay.isValid()) {
        qreal opacity = 0;
        // One veil at a time, the strongest state first: a button that is pressed, focused and
        // hovered gets the pressed opacity alone, not the sum. Focus counts only when it came by
        // the keyboard, so a mouse click leaves no focus veil.
        if (state & (State_Sunken | State_On))
            opacity = style.pressedOpacity;
        else if (state & State_HasFocus && state & State_KeyboardFocusChange)
            opacity = style.focusedOpacity;
        else if (state & State_MouseOver)
            opacity = style.hoveredOpacity;
        if (opacity > 0)
            painter->fillPath(path, withOpacity(style.overlay, opacity));
    }
    const QColor side = enabled ? style.side : style.sideDisabled;
    if (side.alpha() > 0 && style.sideWidth > 0) {
        painter->setPen(QPen(side, style.sideWidth));
        painter->setBrush(Qt::NoBrush);
        painter->drawPath(path);
    }
    if (enabled && (state & State_HasFocus) && (state & State_KeyboardFocusChange)) {
        // A visible focus ring for keyboard users.
        QPainterPath ring;
        // The 2-pixel pen centred 1 pixel in fills exactly the outer 2 pixels of the rectangle, so
        // the ring isn't clipped.
        const QRectF f = rect.adjusted(1, 1, -1, -1);
        ring.addRoundedRect(f, std::min(radius, f.height() / 2), std::min(radius, f.height() / 2));
        painter->setPen(QPen(style.foreground, 2));
        painter->drawPath(ring);
    }
    painter->restore();
}

void OrvantaStyle::drawPrimitive(
    PrimitiveElement element, const QStyleOption* option, QPainter* painter, const QWidget* widget) const
{
    const ThemeData& theme = Theme::of(widget);
    switch (element) {
    case PE_PanelButtonCommand:
    case PE_PanelButtonBevel: {
        const ButtonStyle style = buttonStyleOf(widget);
        // A checked push button (a chosen tab or mode) shows its choice by its variant; the pressed
        // veil on top of that greyed the chosen one until it read as disabled.
        drawButtonPanel(painter, option->rect, style, option->state & ~QStyle::State(State_On));
        return;
    }
    case PE_PanelButtonTool: {
        // At rest a tool button has no panel at all, just its icon or text.
        if (!(option->state & (State_MouseOver | State_Sunken | State_On | State_HasFocus)))
            return;
        const ButtonStyle style = buttonStyleOf(widget);
        drawButtonPanel(painter, option->rect, style, option->state, option->rect.height() / 2.0);
        return;
    }
    case PE_FrameFocusRect: {
        // Buttons draw their own focus ring with their panel; others, and a flat button at rest
        // (which has no panel), get a thin primary outline.
        const auto* push = qobject_cast<const QPushButton*>(widget);
        // The same "flat and at rest" test as in drawControl, which draws the ring of such buttons
        // through this case. The two have to change together.
        const bool bare = push && push->isFlat() && !(option->state & (State_Sunken | State_On));
        if (qobject_cast<const QAbstractButton*>(widget)
            && !(bare && option->state & State_KeyboardFocusChange))
            return;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(theme.colors.primary, 1.5));
        painter->drawRoundedRect(QRectF(option->rect).adjusted(0.75, 0.75, -0.75, -0.75), 4, 4);
        painter->restore();
        return;
    }
    case PE_PanelLineEdit: {
        // The field inside an editable combo box gets no panel, or a second border would appear
        // inside the combo box.
        if (widget && qobject_cast<const QComboBox*>(widget->parentWidget()))
            return;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const bool focused = option->state & State_HasFocus;
        const bool enabled = option->state & State_Enabled;
        const bool error = widget && widget->property("hasError").toBool();
        const qreal width = focused || error ? 2.0 : 1.0;
        // Inset by half the pen as in drawButtonPanel: the 2-pixel border of a focused or faulty
        // field grows inwards and the outer edge stays put.
        const QRectF r = QRectF(option->rect).adjusted(width / 2, width / 2, -width / 2, -width / 2);
        QColor fill = theme.inputFilled ? theme.inputFill : theme.canvas;
        if (!enabled)
            fill = withOpacity(fill, 0.6);
        // An error outranks focus, so a faulty field keeps its error colour while it is being
        // edited. The disabled colour below outranks both.
        QColor border = error ? theme.colors.error : (focused ? theme.inputFocusedBorder : theme.inputBorder);
        if (!enabled)
            border = withOpacity(theme.colors.onSurface, 0.12);
        painter->setBrush(fill);
        painter->setPen(QPen(border, width));
        painter->drawRoundedRect(r, theme.inputRadius, theme.inputRadius);
        painter->restore();
        return;
    }
    // The border is already part of PE_PanelLineEdit above; drawing the base style's frame too
    // would double it.
    case PE_FrameLineEdit:
        return;
    case PE_PanelTipLabel:
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(theme.colors.inverseSurface);
        painter->drawRoundedRect(QRectF(option->rect), 4, 4);
        painter->restore();
        return;
    default:
        break;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

// An icon beside its label, the pair centred, the icon leading in the reading direction. The base
// style aligns the label of such a button to the right and then mirrors that alignment again in
// right-to-left layouts, which put the label against the left border behind the icon.
void OrvantaStyle::drawIconAndText(
    const QStyleOptionButton& option, QPainter* painter, const QWidget* widget) const
{
    const QRect area = option.rect;
    const bool enabled = option.state & State_Enabled;
    const QIcon::Mode mode = !enabled     ? QIcon::Disabled
        : (option.state & State_HasFocus) ? QIcon::Active
                                          : QIcon::Normal;
    const QIcon::State state = (option.state & State_On) ? QIcon::On : QIcon::Off;
    const qreal ratio = widget ? widget->devicePixelRatioF() : painter->device()->devicePixelRatioF();
    const QPixmap pixmap = option.icon.pixmap(option.iconSize, ratio, mode, state);
    // The pixmap has more pixels on a high-density screen, so its size is brought back to layout
    // units. It may also be smaller than iconSize, and the centring uses the real size.
    const QSize iconSize = pixmap.deviceIndependentSize().toSize();
    constexpr int spacing = 4;
    // Never negative: in a button narrower than its icon the text gets no width.
    const int room = std::max(0, area.width() - iconSize.width() - spacing);
    const QString text
        = option.fontMetrics.elidedText(option.text, Qt::ElideRight, room, Qt::TextShowMnemonic);
    const int textWidth
        = std::min(room, option.fontMetrics.horizontalAdvance(text, Qt::TextShowMnemonic) + 1);
    // Centres icon, gap and text as one group. In a button 100 wide with an 18-wide icon and
    // 40-wide text, the group is 18 + 4 + 41 = 63 and starts at 18; the text starts at 40.
    // Mirrored for right-to-left, the icon starts at 64 and the text at 19.
    const int groupLeft = area.left() + (area.width() - iconSize.width() - spacing - textWidth) / 2;
    // Laid out left to right, then mirrored inside the button for a right-to-left one.
    QRect iconRect(
        groupLeft, area.top() + (area.height() - iconSize.height()) / 2, iconSize.width(), iconSize.height());
    // QRect::right() is the last column inside the rectangle, hence the + 1 before the gap.
    QRect textRect(iconRect.right() + 1 + spacing, area.top(), textWidth, area.height());
    iconRect = visualRect(option.direction, area, iconRect);
    textRect = visualRect(option.direction, area, textRect);
    painter->drawPixmap(iconRect, pixmap);
    proxy()->drawItemText(painter, textRect, Qt::AlignCenter | Qt::TextShowMnemonic, option.palette, enabled,
        text, QPalette::ButtonText);
}

void OrvantaStyle::drawControl(
    ControlElement element, const QStyleOption* option, QPainter* painter, const QWidget* widget) const
{
    if (element == CE_PushButtonLabel) {
        if (auto* button = qstyleoption_cast<const QStyleOptionButton*>(option)) {
            const ButtonStyle style = buttonStyleOf(widget);
            // The option belongs to the caller and is const, so the label colour goes into a copy
            // of it.
            QStyleOptionButton copy = *button;
            // A button on an unusual surface (a snackbar's action) may name its own label colour.
            const QVariant own = widget ? widget->property("foregroundColor") : QVariant();
            // The widget's own colour applies only while it is enabled; disabled, it falls back to
            // the style's disabled colour and still looks disabled.
            const QColor fg = own.isValid() && (option->state & State_Enabled)
                ? own.value<QColor>()
                : buttonForeground(style, option->state);
            copy.palette.setColor(QPalette::ButtonText, fg);
            copy.palette.setColor(QPalette::Disabled, QPalette::ButtonText, fg);
            // Only an icon together with a text needs drawIconAndText; a label with one of them is
            // left to the base style, with the colours set above.
            if (!copy.icon.isNull() && !copy.text.isEmpty()) {
                drawIconAndText(copy, painter, widget);
                return;
            }
            QProxyStyle::drawControl(element, &copy, painter, widget);
            return;
        }
    }
    QProxyStyle::drawControl(element, option, painter, widget);
    // The base style marks the keyboard inside a button's panel, and a flat button at rest has none.
    if (element == CE_PushButton && option->state & State_HasFocus
        && option->state & State_KeyboardFocusChange) {
        const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
        if (button && button->features & QStyleOptionButton::Flat
            && !(option->state & (State_Sunken | State_On))) {
            QStyleOptionFocusRect ring;
            ring.QStyleOption::operator=(*option);
            // The ring takes state, palette and direction from the button, but the base style's
            // focus rectangle instead of the button's full one.
            ring.rect = subElementRect(SE_PushButtonFocusRect, option, widget);
            drawPrimitive(PE_FrameFocusRect, &ring, painter, widget);
        }
    }
}

void OrvantaStyle::drawComplexControl(
    ComplexControl control, const QStyleOptionComplex* option, QPainter* painter, const QWidget* widget) const
{
    if (control == CC_ScrollBar)
        if (auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option)) {
            drawScrollBar(*bar, painter, widget);
            return;
        }
    // A tool button with this property set keeps the text colour of its own palette; the others
    // get the colour of their variant.
    if (control == CC_ToolButton && !(widget && widget->property(kPaletteTextProperty).toBool())) {
        if (auto* tool = qstyleoption_cast<const QStyleOptionToolButton*>(option)) {
            const ButtonStyle style = buttonStyleOf(widget);
            QStyleOptionToolButton copy = *tool;
            const QColor fg = buttonForeground(style, option->state);
            copy.palette.setColor(QPalette::ButtonText, fg);
            copy.palette.setColor(QPalette::WindowText, fg);
            QProxyStyle::drawComplexControl(control, &copy, painter, widget);
            return;
        }
    }
    QProxyStyle::drawComplexControl(control, option, painter, widget);
}

QSize OrvantaStyle::sizeFromContents(
    ContentsType type, const QStyleOption* option, const QSize& size, const QWidget* widget) const
{
    if (type == CT_PushButton) {
        const ButtonStyle style = buttonStyleOf(widget);
        auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
        QSize content = size;
        // Room for the 4-pixel gap that drawIconAndText leaves between icon and text. The two
        // numbers belong together.
        if (button && !button->icon.isNull() && !button->text.isEmpty())
            content.rwidth() += 4;
        QSize result(content.width() + style.padding.left() + style.padding.right(),
            content.height() + style.padding.top() + style.padding.bottom());
        // Width and height are raised separately: a label of 60 × 20 with a padding of 16 at the
        // sides and 8 above and below gives 92 × 36, and a minimum of 64 × 40 makes that 92 × 40.
        return result.expandedTo(style.minimumSize);
    }
    if (type == CT_LineEdit) {
        const int padding = Theme::of(widget).inputPadding;
        // Padding counts on both axes here, while subElementRect takes it off the sides only: the
        // extra height is simply space around the line of text.
        return QSize(size.width() + 2 * padding, size.height() + 2 * padding);
    }
    return QProxyStyle::sizeFromContents(type, option, size, widget);
}

int OrvantaStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const
{
    switch (metric) {
    case PM_ButtonMargin:
    case PM_DefaultFrameWidth:
        // These two get their padding from sizeFromContents, and the base style's margin or frame
        // would come on top of it. Other widgets keep the base values.
        if (qobject_cast<const QPushButton*>(widget) || qobject_cast<const QLineEdit*>(widget))
            return 0;
        break;
    case PM_ButtonShiftHorizontal:
    case PM_ButtonShiftVertical:
        // The label doesn't move when pressed; the overlay in drawButtonPanel shows the press.
        return 0;
    case PM_ButtonIconSize:
    case PM_SmallIconSize:
        return 18;
    case PM_ToolBarIconSize:
        return 24;
    default:
        break;
    }
    return QProxyStyle::pixelMetric(metric, option, widget);
}

int OrvantaStyle::styleHint(
    StyleHint hint, const QStyleOption* option, const QWidget* widget, QStyleHintReturn* returnData) const
{
    switch (hint) {
    case SH_DialogButtonBox_ButtonsHaveIcons:
        return 0;
    case SH_EtchDisabledText:
    case SH_DitherDisabledText:
        return 0;
    case SH_ToolTipLabel_Opacity:
        return 255;
    case SH_FocusFrame_AboveWidget:
        // Over the widget: one that paints its own background (a scroll area) would hide the ring.
        return 1;
    case SH_FocusFrame_Mask:
        // The keyboard's ring (KeyboardFocusRing) lies just inside the widget's edge, where a parent
        // ending at that edge cannot cut it off: the frame shows that band, not only its margin.
        if (auto* mask = qstyleoption_cast<QStyleHintReturnMask*>(returnData); mask && option) {
            const int across = pixelMetric(PM_FocusFrameHMargin, option, widget) + KeyboardFocusFrame::kWidth;
            const int down = pixelMetric(PM_FocusFrameVMargin, option, widget) + KeyboardFocusFrame::kWidth;
            // A hollow band: the whole rectangle less its inside. With both widths at 3, a frame
            // of 100 × 40 leaves out the inner 94 × 34, so the widget under it stays visible.
            // Returning 1 tells the caller that the region has been filled in.
            mask->region
                = QRegion(option->rect) - QRegion(option->rect.adjusted(across, down, -across, -down));
            return 1;
        }
        break;
    default:
        break;
    }
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

// Picks the three scroll bar colours from the theme, measuring contrast against the track so that
// the thumb can be made out.
OrvantaStyle::ScrollBarColors OrvantaStyle::scrollBarColors(const ThemeData& theme)
{
    const ColorScheme& colors = theme.colors;
    const QColor track = colors.surfaceContainerLow;
    // The outline role when it stands 3:1 against the track; a theme with a faint line colour gets
    // the muted text colour instead. Hovered or dragged, the thumb takes the text colour.
    const QColor thumb
        = contrastRatio(colors.outline, track) >= 3.0 ? colors.outline : colors.onSurfaceVariant;
    // The active colour moves one step up from the resting one: outline goes to onSurfaceVariant
    // if that also reaches 3:1, otherwise to onSurface. A thumb that already rests on
    // onSurfaceVariant goes to onSurface, so hovering still changes it.
    const QColor active = thumb == colors.outline && contrastRatio(colors.onSurfaceVariant, track) >= 3.0
        ? colors.onSurfaceVariant
        : colors.onSurface;
    return { track, thumb, active };
}

void OrvantaStyle::drawScrollBar(
    const QStyleOptionSlider& option, QPainter* painter, const QWidget* widget) const
{
    const ScrollBarColors colors = scrollBarColors(Theme::of(widget));
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->fillRect(option.rect, colors.track);
    // Asks the same method that Qt uses for mouse hits, so the thumb is drawn where it can be
    // grabbed.
    const QRect slider = subControlRect(CC_ScrollBar, &option, SC_ScrollBarSlider, widget);
    // With nothing to scroll, only the track is painted.
    if (slider.isValid() && option.maximum > option.minimum) {
        const bool horizontal = option.orientation == Qt::Horizontal;
        // One pixel is left free at each end and three along each side: a vertical bar 14 wide
        // shows a thumb 8 wide. The area that can be grabbed stays the full slider rectangle.
        const QRectF thumb = QRectF(slider).adjusted(
            horizontal ? 1 : 3, horizontal ? 3 : 1, horizontal ? -1 : -3, horizontal ? -3 : -1);
        // The pointer has to be on the thumb itself; hovering over the track doesn't light it up.
        const bool active = (option.activeSubControls & SC_ScrollBarSlider)
            && (option.state & (State_MouseOver | State_Sunken));
        const qreal radius = std::min(thumb.width(), thumb.height()) / 2;
        painter->setPen(Qt::NoPen);
        painter->setBrush(active ? colors.thumbActive : colors.thumb);
        painter->drawRoundedRect(thumb, radius, radius);
    }
    painter->restore();
}

QRect OrvantaStyle::subControlRect(
    ComplexControl control, const QStyleOptionComplex* option, SubControl sub, const QWidget* widget) const
{
    auto* bar = control == CC_ScrollBar ? qstyleoption_cast<const QStyleOptionSlider*>(option) : nullptr;
    if (!bar)
        return QProxyStyle::subControlRect(control, option, sub, widget);
    // No arrow buttons: the whole bar is the groove, as on the desktop's own scroll bars.
    const QRect groove = bar->rect;
    const bool horizontal = bar->orientation == Qt::Horizontal;
    const int length = horizontal ? groove.width() : groove.height();
    const int range = bar->maximum - bar->minimum;
    // At least 24 pixels so that it can be grabbed, but never longer than the bar: a bar 10 long
    // gives 10. This also keeps the lower bound of the clamp below from exceeding the upper one,
    // which std::clamp requires.
    const int minimumThumb = std::min(length, std::max(24, pixelMetric(PM_ScrollBarSliderMin, bar, widget)));
    int thumb = length;
    // The thumb takes the share of the bar that the page has of the whole: length 200, range 300
    // and page 100 give 200 × 100 / 400 = 50. The product is taken in 64 bits, as a long document
    // could overflow an int.
    if (range > 0)
        thumb = int(qint64(length) * bar->pageStep / (qint64(range) + bar->pageStep));
    thumb = std::clamp(thumb, minimumThumb, length);
    // The thumb travels over the length it doesn't fill itself. In the example that is 150, so
    // position 150 of 0 to 300 starts it at 75.
    const int start = sliderPositionFromValue(
        bar->minimum, bar->maximum, bar->sliderPosition, length - thumb, bar->upsideDown);
    QRect slider = horizontal ? QRect(groove.x() + start, groove.y(), thumb, groove.height())
                              : QRect(groove.x(), groove.y() + start, groove.width(), thumb);
    // Mirrors a horizontal bar in right-to-left layouts. A vertical slider is as wide as its
    // groove, so it stays where it is.
    slider = visualRect(bar->direction, groove, slider);
    switch (sub) {
    case SC_ScrollBarGroove:
        return groove;
    case SC_ScrollBarSlider:
        return slider;
    // The two page areas fill what the thumb leaves, with no gap or overlap: in the example 0 to
    // 75 before it and 125 to 200 after it. They are mirrored like the slider, or clicks beside
    // the thumb would page the wrong way.
    case SC_ScrollBarSubPage:
        return horizontal
            ? visualRect(bar->direction, groove, QRect(groove.x(), groove.y(), start, groove.height()))
            : QRect(groove.x(), groove.y(), groove.width(), start);
    case SC_ScrollBarAddPage:
        return horizontal
            ? visualRect(bar->direction, groove,
                QRect(groove.x() + start + thumb, groove.y(), length - start - thumb, groove.height()))
            : QRect(groove.x(), groove.y() + start + thumb, groove.width(), length - start - thumb);
    default:
        // The arrow buttons get an empty rectangle, so they take no space and can't be clicked.
        return QRect();
    }
}

QRect OrvantaStyle::subElementRect(
    SubElement element, const QStyleOption* option, const QWidget* widget) const
{
    if (element == SE_LineEditContents) {
        const int padding = Theme::of(widget).inputPadding;
        // Keeps text and cursor clear of the border at the sides, by the same padding that
        // sizeFromContents added to the width.
        return option->rect.adjusted(padding, 0, -padding, 0);
    }
    return QProxyStyle::subElementRect(element, option, widget);
}

} // namespace orvanta
