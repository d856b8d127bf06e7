/*
 * Draws a push button from a style picked out of the theme, with an optional leading mark, and
 * works out its size and label placement. sizeHint, labelGeometry and paintEvent all go through
 * currentStyle, labelFont and labelAdvance, so the room asked for and the room drawn in rest on
 * the same figures. labelAdvance keeps its last measurement in mutable members, which lets these
 * const methods share it.
 */
#include "account/ui/access_button.h"

#include "toolkit/icons.h"
#include "toolkit/style.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>

namespace orvanta {

namespace {
constexpr int markBox = 24;
constexpr int markGap = 10;
// Equals markBox + markGap (24 + 10), so a balanced label has as much room kept free after it as
// the mark takes before it.
constexpr int balanceGap = 34;
} // namespace

AccessButton::AccessButton(const QString& text, StylePick style, QWidget* parent)
    : QPushButton(text, parent)
    , m_style(std::move(style))
{
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Makes Qt repaint the button when the pointer enters or leaves, so that the hover state
    // reaches paintEvent.
    setAttribute(Qt::WA_Hover, true);
}

void AccessButton::setArtwork(Artwork artwork, int size)
{
    m_artwork = artwork;
    // Artwork and icon exclude each other: setting one clears the other, and the last call wins.
    m_icon.reset();
    // Scales the drawing only. The layout keeps the 24 box, so a size of 30 reaches 3 past it on
    // each side.
    m_markSize = size;
    updateGeometry();
    update();
}

void AccessButton::setIconCodePoint(char32_t icon)
{
    m_icon = icon;
    m_artwork.reset();
    m_markSize = markBox;
    update();
}

void AccessButton::setBalancedLabel(bool balanced)
{
    m_balanced = balanced;
    update();
}

void AccessButton::setFontPick(FontPick font)
{
    m_font = std::move(font);
    updateGeometry();
    update();
}

void AccessButton::setMinimumHeightHint(int height)
{
    m_minimumHeight = height;
    updateGeometry();
}

void AccessButton::setStylePick(StylePick style)
{
    m_style = std::move(style);
    update();
}

ButtonStyle AccessButton::currentStyle() const
{
    // Picked anew on each call, so a changed theme takes effect without a stored style to refresh.
    // m_style must hold a callable, as calling an empty std::function throws.
    return m_style(Theme::of(this));
}

QFont AccessButton::labelFont() const
{
    const ThemeData& theme = Theme::of(this);
    const QFont picked = m_font ? m_font(theme) : theme.text.labelLarge.font(theme.fontFamilies);
    // The painter completes the font from the button's own (its letter spacing above all): measured
    // the same way, the label gets the room it is drawn in and is not cut short.
    return picked.resolve(font());
}

int AccessButton::labelAdvance(const QFont& font) const
{
    const QString label = text();
    // A negative advance means nothing has been measured yet. Comparing text and font here means
    // that the setters need not clear the cache.
    if (m_measuredAdvance < 0 || label != m_measuredText || !(font == m_measuredFont)) {
        m_measuredAdvance = QFontMetrics(font).horizontalAdvance(label);
        m_measuredText = label;
        m_measuredFont = font;
    }
    return m_measuredAdvance;
}

QSize AccessButton::sizeHint() const
{
    const ButtonStyle style = currentStyle();
    const QFont font = labelFont();
    const QFontMetrics metrics(font);
    // With side paddings of 16 and a label 100 wide this gives 132; a mark makes it 166, and a
    // balanced label 200.
    int width = style.padding.left() + style.padding.right() + labelAdvance(font);
    if (m_artwork || m_icon)
        width += markBox + markGap + (m_balanced ? balanceGap : 0);
    const int height = std::max({ m_minimumHeight, style.minimumSize.height(),
        metrics.height() + style.padding.top() + style.padding.bottom() });
    return QSize(std::max(width, style.minimumSize.width()), height);
}

QSize AccessButton::minimumSizeHint() const
{
    // Lets a layout squeeze the button down to 120, or to its hint if that is smaller; paintEvent
    // then shortens the label.
    return QSize(std::min(sizeHint().width(), 120), sizeHint().height());
}

void AccessButton::changeEvent(QEvent* event)
{
    QPushButton::changeEvent(event);
    // Padding, minimum size and font come from the theme, so the size hint may change with it.
    if (isThemeEvent(event->type()))
        updateGeometry();
}

AccessButton::LabelGeometry AccessButton::labelGeometry() const
{
    const ButtonStyle style = currentStyle();
    const QRect inner = rect().marginsRemoved(QMargins(style.padding.left(), 0, style.padding.right(), 0));
    const bool hasMark = m_artwork || m_icon;
    const int textWidth = labelAdvance(labelFont());

    // Laid out left to right, then mirrored for right-to-left layouts.
    QRect mark;
    QRect area = inner; // where the text may go
    Qt::Alignment align = Qt::AlignHCenter;
    if (hasMark && m_balanced) {
        mark = QRect(inner.left(), (height() - markBox) / 2, markBox, markBox);
        // For an inner width of 300 starting at 0, the text area starts at 34 and is 232 wide, so
        // its middle is 150, the middle of the whole.
        area = QRect(inner.left() + markBox + markGap, inner.top(),
            std::max(0, inner.width() - markBox - markGap - balanceGap), inner.height());
    } else if (hasMark) {
        // Mark and text sit together in the middle.
        const int total = markBox + markGap + textWidth;
        // With 300 inside and a text of 100, the total is 134, the mark starts at 83 and the text
        // at 117. When the total does not fit, the mark stays at the inner edge and the text area
        // shrinks.
        const int left = inner.left() + std::max(0, (inner.width() - total) / 2);
        mark = QRect(left, (height() - markBox) / 2, markBox, markBox);
        // QRect::right() is left + width - 1, hence the + 1: in that example 299 - 83 - 24 - 10 +
        // 1 = 183, the room from 117 to 300.
        area = QRect(left + markBox + markGap, inner.top(),
            std::max(0, inner.right() - left - markBox - markGap + 1), inner.height());
        align = Qt::AlignLeft;
    }
    const int shown = std::min(textWidth, area.width());
    const int textLeft = align == Qt::AlignLeft ? area.left() : area.left() + (area.width() - shown) / 2;
    const QRect textBox(textLeft, inner.top(), shown, inner.height());
    const Qt::LayoutDirection direction = layoutDirection();
    return LabelGeometry { mark.isNull() ? QRect() : QStyle::visualRect(direction, rect(), mark),
        QStyle::visualRect(direction, rect(), textBox) };
}

void AccessButton::paintEvent(QPaintEvent*)
{
    QStyleOptionButton option;
    initStyleOption(&option);
    const ButtonStyle style = currentStyle();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    OrvantaStyle::drawButtonPanel(&painter, QRectF(rect()), style, option.state);

    const QColor foreground = OrvantaStyle::buttonForeground(style, option.state);
    const QFont font = labelFont();
    painter.setFont(font);
    painter.setPen(foreground);
    const LabelGeometry geometry = labelGeometry();
    if (!geometry.mark.isNull()) {
        const QRectF box(geometry.mark);
        if (m_artwork) {
            const QRectF art(box.center().x() - m_markSize / 2.0, box.center().y() - m_markSize / 2.0,
                m_markSize, m_markSize);
            // Opacity dims the artwork of a disabled button and is put back to 1.0 afterwards, so
            // the label drawn later is not dimmed by it.
            if (!isEnabled())
                painter.setOpacity(0.38);
            paintArtwork(&painter, *m_artwork, art, foreground);
            painter.setOpacity(1.0);
        } else {
            painter.drawPixmap(
                box.topLeft(), materialIconPixmap(*m_icon, foreground, markBox, devicePixelRatioF()));
        }
    }
    // Shortened only when it does not fit: eliding shapes the whole label once more.
    const QString label = text();
    const bool fits = labelAdvance(font) <= geometry.text.width();
    painter.drawText(geometry.text, int(Qt::AlignCenter) | Qt::TextSingleLine,
        fits ? label : painter.fontMetrics().elidedText(label, Qt::ElideRight, geometry.text.width() + 1));
}

} // namespace orvanta
