/*
 * Paints a sliding switch, a joined row of segment buttons, chips and a count badge by hand with
 * QPainter. Every paintEvent asks Theme::of(this) for its colours, so none are cached between
 * repaints. The clickable types leave pressing, checking and focus to QAbstractButton and add
 * geometry and colours. SegmentedChoice keeps its own set of chosen values and writes it back into
 * its buttons after a click, so that set, not the buttons' checked flags, is the truth. The badge
 * follows its anchor through an event filter.
 */
#include "toolkit/controls.h"

#include "toolkit/focus_ring.h"
#include "toolkit/icons.h"
#include "toolkit/motion.h"
#include "toolkit/theme.h"

#include <QBoxLayout>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QToolButton>

namespace orvanta {

Switch::Switch(QWidget* parent)
    : QAbstractButton(parent)
{
    setObjectName(QStringLiteral("switch"));
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    KeyboardFocusRing::setMarksOwnFocus(this); // its track's outline
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // QAbstractButton skips checkStateSet while it handles a click, so this signal is what starts
    // the thumb for the user's clicks.
    connect(this, &QAbstractButton::toggled, this, [this] { animateThumb(); });
}

// Covers setChecked called from code, which gets here even while a QSignalBlocker keeps the
// toggled signal silent.
void Switch::checkStateSet()
{
    QAbstractButton::checkStateSet();
    animateThumb();
}

void Switch::nextCheckState()
{
    QAbstractButton::nextCheckState();
}

// Slides m_position from its present value towards 0 (off) or 1 (on), so a flip in mid-slide does
// not jump: turned off at 0.4, the thumb runs from 0.4 to 0.
void Switch::animateThumb()
{
    const double target = isChecked() ? 1.0 : 0.0;
    if (m_position == target)
        return;
    QPointer<Switch> self(this);
    Motion::animate(this, "thumb", m_position, target, Motion::stateLayer, [self](const QVariant& v) {
        if (self) {
            self->m_position = v.toDouble();
            self->update();
        }
    });
}

// Colours follow isChecked() and change at once, while the thumb's place and size follow
// m_position and catch up during the animation.
void Switch::paintEvent(QPaintEvent*)
{
    const ThemeData& theme = Theme::of(this);
    const ColorScheme& c = theme.colors;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(0, 0, 52, 32).translated((width() - 52) / 2.0, (height() - 32) / 2.0);
    const bool on = isChecked();
    const bool enabled = isEnabled();
    QColor trackColor = on ? c.primary : c.surfaceContainerHighest;
    QColor border = on ? trackColor : c.outline;
    QColor thumb = on ? c.onPrimary : c.outline;
    if (!enabled) {
        trackColor = on ? withOpacity(c.onSurface, 0.12) : withOpacity(c.surfaceContainerHighest, 0.12);
        border = on ? QColor(0, 0, 0, 0) : withOpacity(c.onSurface, 0.12);
        thumb = on ? c.surface : withOpacity(c.onSurface, 0.38);
    }
    painter.setPen(QPen(border, 2));
    painter.setBrush(trackColor);
    // The 2-pixel pen straddles its path, so the inset of 1 keeps the stroke inside the track; 15
    // is half the remaining height of 30.
    painter.drawRoundedRect(track.adjusted(1, 1, -1, -1), 15, 15);
    const double diameter = 16 + 8 * m_position + (isDown() ? 4 : 0);
    // The centre stays 16 from either end, so on the 52-wide track it travels 20 pixels, from left
    // + 16 to left + 36. Right-to-left measures from the other end.
    double x = track.left() + 16 + (track.width() - 32) * m_position;
    if (layoutDirection() == Qt::RightToLeft)
        x = track.right() - 16 - (track.width() - 32) * m_position;
    const QPointF centre(x, track.center().y());
    if (enabled && (underMouse() || hasFocus()))
        painter.setBrush(withOpacity(on ? c.primary : c.onSurface, 0.08)), painter.setPen(Qt::NoPen),
            painter.drawEllipse(centre, 20, 20);
    painter.setPen(Qt::NoPen);
    painter.setBrush(thumb);
    painter.drawEllipse(centre, diameter / 2, diameter / 2);
    if (hasFocus()) {
        painter.setPen(QPen(c.primary, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(track.adjusted(-2, -2, 2, 2), 18, 18);
    }
}

namespace {

// One segment of a SegmentedChoice, which decides what is checked. m_first and m_last refer to the
// list's order, not to left and right; a lone segment is both.
class SegmentButton : public QAbstractButton {
public:
    SegmentButton(const SegmentedChoice::Segment& segment, bool first, bool last, QWidget* parent)
        : QAbstractButton(parent)
        , m_icon(segment.icon)
        , m_first(first)
        , m_last(last)
    {
        setText(segment.label);
        setCheckable(true);
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
        if (!segment.key.isEmpty())
            setObjectName(segment.key);
    }
    bool showCheck = true;
    bool vertical = false;

    // With showCheck, 26 pixels for a glyph and its gap are reserved even while unchecked, so
    // choosing a segment does not change its width. A 50-pixel label asks for 50 + 24 + 26 = 100.
    QSize sizeHint() const override
    {
        const ThemeData& theme = Theme::of(this);
        const QFontMetrics metrics(theme.text.labelLarge.font(theme.fontFamilies));
        int width = metrics.horizontalAdvance(text()) + 24;
        if (m_icon || showCheck)
            width += 26;
        return QSize(std::max(48, width), 40);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const ThemeData& theme = Theme::of(this);
        const ColorScheme& c = theme.colors;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        // Start is the left edge in a row and the top in a column. A right-to-left row places the
        // first segment rightmost, so the rounded left edge belongs to the last one.
        const bool roundStart = vertical ? m_first : (rtl ? m_last : m_first);
        const bool roundEnd = vertical ? m_last : (rtl ? m_first : m_last);
        // Capped at half the height so the two arcs on one side cannot overlap: a 40-high segment
        // leaves 39 here and gets 19.5.
        const qreal radius = std::min<qreal>(20, r.height() / 2);
        QPainterPath path;
        // Outer corners rounded, inner edges straight.
        const qreal rs = roundStart ? radius : 0, re = roundEnd ? radius : 0;
        // Runs clockwise from the top left, with start rounding both left corners and end both
        // right ones. For radius 0 the arc's rectangle is null, arcTo adds nothing and the corner
        // stays square.
        if (!vertical) {
            path.moveTo(r.left() + rs, r.top());
            path.lineTo(r.right() - re, r.top());
            path.arcTo(QRectF(r.right() - 2 * re, r.top(), 2 * re, 2 * re), 90, -90);
            path.lineTo(r.right(), r.bottom() - re);
            path.arcTo(QRectF(r.right() - 2 * re, r.bottom() - 2 * re, 2 * re, 2 * re), 0, -90);
            path.lineTo(r.left() + rs, r.bottom());
            path.arcTo(QRectF(r.left(), r.bottom() - 2 * rs, 2 * rs, 2 * rs), 270, -90);
            path.lineTo(r.left(), r.top() + rs);
            path.arcTo(QRectF(r.left(), r.top(), 2 * rs, 2 * rs), 180, -90);
        } else {
            path.moveTo(r.left() + rs, r.top());
            path.lineTo(r.right() - rs, r.top());
            path.arcTo(QRectF(r.right() - 2 * rs, r.top(), 2 * rs, 2 * rs), 90, -90);
            path.lineTo(r.right(), r.bottom() - re);
            path.arcTo(QRectF(r.right() - 2 * re, r.bottom() - 2 * re, 2 * re, 2 * re), 0, -90);
            path.lineTo(r.left() + re, r.bottom());
            path.arcTo(QRectF(r.left(), r.bottom() - 2 * re, 2 * re, 2 * re), 270, -90);
            path.lineTo(r.left(), r.top() + rs);
            path.arcTo(QRectF(r.left(), r.top(), 2 * rs, 2 * rs), 180, -90);
        }
        path.closeSubpath();
        const bool enabled = isEnabled();
        if (isChecked())
            painter.fillPath(path, enabled ? c.secondaryContainer : withOpacity(c.onSurface, 0.12));
        if (enabled && (isDown() || hasFocus()))
            painter.fillPath(path, withOpacity(c.onSurface, 0.12));
        else if (enabled && underMouse())
            painter.fillPath(path, withOpacity(c.onSurface, 0.08));
        painter.setPen(QPen(enabled ? c.outline : withOpacity(c.onSurface, 0.12), 1));
        painter.drawPath(path);

        const QColor fg = !enabled ? withOpacity(c.onSurface, 0.38)
                                   : (isChecked() ? c.onSecondaryContainer : c.onSurface);
        const QFont font = theme.text.labelLarge.font(theme.fontFamilies);
        const QFontMetrics metrics(font);
        const char32_t glyph = isChecked() && showCheck ? MaterialIcons::check : m_icon;
        const int textWidth = metrics.horizontalAdvance(text());
        const int contentWidth = textWidth + (glyph ? 26 : 0);
        // Glyph and text are centred as one block in left-to-right coordinates and mirrored
        // afterwards. At width 100, a 50-pixel label with a glyph makes a block of 76, so the icon
        // starts at 12 and the text at 38.
        int x = (width() - contentWidth) / 2;
        QRect iconRect, textRect;
        if (glyph) {
            iconRect = QRect(x, (height() - 18) / 2, 18, 18);
            x += 26;
        }
        textRect = QRect(x, 0, textWidth, height());
        if (rtl) {
            iconRect = QStyle::visualRect(Qt::RightToLeft, rect(), iconRect);
            textRect = QStyle::visualRect(Qt::RightToLeft, rect(), textRect);
        }
        if (glyph)
            painter.drawPixmap(iconRect, materialIconPixmap(glyph, fg, 18, devicePixelRatioF()));
        painter.setFont(font);
        painter.setPen(fg);
        painter.drawText(textRect, Qt::AlignCenter, text());
    }

private:
    char32_t m_icon;
    bool m_first, m_last;
};

} // namespace

// Creates one child button per segment. m_buttons and m_segments must keep the same order, because
// refresh and segmentButton pair them by index. Nothing is selected at first.
SegmentedChoice::SegmentedChoice(QList<Segment> segments, bool multiSelect, bool showCheck, QWidget* parent)
    : QWidget(parent)
    , m_segments(std::move(segments))
    , m_multi(multiSelect)
    , m_showCheck(showCheck)
{
    setObjectName(QStringLiteral("segmented-choice"));
    auto* layout = new QBoxLayout(QBoxLayout::LeftToRight, this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (int i = 0; i < m_segments.size(); ++i) {
        const Segment& segment = m_segments[i];
        auto* button = new SegmentButton(segment, i == 0, i == m_segments.size() - 1, this);
        button->showCheck = showCheck;
        button->setAccessibleName(segment.label);
        layout->addWidget(button, 1);
        m_buttons << button;
        connect(button, &QAbstractButton::clicked, this, [this, value = segment.value] { toggle(value); });
    }
    refresh();
}

// The casts rely on the constructor having installed a QBoxLayout and filled m_buttons with
// SegmentButton objects.
void SegmentedChoice::setVertical(bool vertical)
{
    m_vertical = vertical;
    static_cast<QBoxLayout*>(layout())->setDirection(
        vertical ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    for (auto* button : m_buttons)
        static_cast<SegmentButton*>(button)->vertical = vertical;
    update();
}

QAbstractButton* SegmentedChoice::segmentButton(const QString& value) const
{
    for (int i = 0; i < m_segments.size(); ++i)
        if (m_segments[i].value == value)
            return m_buttons[i];
    return nullptr;
}

// Stores the set as given: it is neither cut to one value in single choice nor matched against the
// segments.
void SegmentedChoice::setSelected(const QSet<QString>& values)
{
    m_selected = values;
    refresh();
}

// Works on a copy, then stores, redraws and reports it in that order, so a slot already finds the
// new choice in selected(). In multiple choice with a and b chosen, clicking b leaves a; clicking
// a then changes nothing unless m_emptyAllowed is set.
void SegmentedChoice::toggle(const QString& value)
{
    QSet<QString> next = m_selected;
    if (m_multi) {
        if (next.contains(value)) {
            if (next.size() > 1 || m_emptyAllowed)
                next.remove(value);
        } else {
            next.insert(value);
        }
    } else if (next.contains(value)) {
        if (m_emptyAllowed)
            next.clear();
    } else {
        next = { value };
    }
    const bool changed = next != m_selected;
    m_selected = next;
    // Needed even when nothing changed: the click has already flipped the button's own checked
    // flag, and this restores it from m_selected.
    refresh();
    if (changed)
        emit selectionChanged(m_selected);
}

void SegmentedChoice::refresh()
{
    for (int i = 0; i < m_segments.size(); ++i) {
        // Keeps setChecked from emitting toggled for what is merely a sync with m_selected.
        QSignalBlocker block(m_buttons[i]);
        m_buttons[i]->setChecked(m_selected.contains(m_segments[i].value));
        m_buttons[i]->update();
    }
}

Chip::Chip(Kind kind, const QString& label, QWidget* parent)
    : QAbstractButton(parent)
    , m_kind(kind)
{
    setText(label);
    setObjectName(QStringLiteral("chip"));
    setCheckable(kind == Kind::choice || kind == Kind::filter);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setAccessibleName(label);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Has to agree with the offsets in paintEvent. A filter's check mark replaces its icon, so the two
// count once. A 60-pixel label asks for 92 on a plain chip and 118 on an input chip without an
// icon.
QSize Chip::sizeHint() const
{
    const ThemeData& theme = Theme::of(this);
    const QFontMetrics metrics(theme.text.labelLarge.font(theme.fontFamilies));
    int width = metrics.horizontalAdvance(text()) + 32;
    if (m_icon || (m_kind == Kind::filter && isChecked()))
        width += 26;
    if (m_kind == Kind::input)
        width += 26;
    return QSize(width, 32);
}

// Shared by painting and hit testing, so the cross and its click area stay together, also when
// mirrored for right-to-left.
QRect Chip::deleteRect() const
{
    const QRect logical(width() - 30, (height() - 18) / 2, 18, 18);
    return QStyle::visualRect(layoutDirection(), rect(), logical);
}

void Chip::paintEvent(QPaintEvent*)
{
    const ThemeData& theme = Theme::of(this);
    const ColorScheme& c = theme.colors;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const bool selected = isCheckable() && isChecked();
    const bool enabled = isEnabled();
    painter.setBrush(
        selected ? (enabled ? c.secondaryContainer : withOpacity(c.onSurface, 0.12)) : QColor(0, 0, 0, 0));
    painter.setPen(selected ? Qt::NoPen : QPen(enabled ? c.outline : withOpacity(c.onSurface, 0.12), 1));
    painter.drawRoundedRect(r, 8, 8);
    if (enabled && (isDown() || hasFocus() || underMouse())) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(withOpacity(c.onSurfaceVariant, isDown() || hasFocus() ? 0.12 : 0.08));
        painter.drawRoundedRect(r, 8, 8);
    }
    const QColor fg = !enabled ? withOpacity(c.onSurface, 0.38)
                               : (selected ? c.onSecondaryContainer : c.onSurfaceVariant);
    const char32_t glyph = m_kind == Kind::filter && selected ? MaterialIcons::check : m_icon;
    int x = 16;
    if (glyph) {
        x = 8;
        const QRect iconRect
            = QStyle::visualRect(layoutDirection(), rect(), QRect(x, (height() - 18) / 2, 18, 18));
        painter.drawPixmap(iconRect, materialIconPixmap(glyph, fg, 18, devicePixelRatioF()));
        x += 26;
    }
    const int right = m_kind == Kind::input ? width() - 34 : width() - 16;
    painter.setFont(theme.text.labelLarge.font(theme.fontFamilies));
    painter.setPen(fg);
    painter.drawText(QStyle::visualRect(layoutDirection(), rect(), QRect(x, 0, right - x, height())),
        Qt::AlignVCenter | Qt::AlignLeading, text());
    if (m_kind == Kind::input)
        painter.drawPixmap(
            deleteRect(), materialIconPixmap(MaterialIcons::close, fg, 18, devicePixelRatioF()));
}

// A left release on the cross, or up to 6 pixels around it, skips the base handler: clicked is not
// emitted, and the pressed look must be cleared here. The signal comes last because a slot may
// destroy the chip.
void Chip::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_kind == Kind::input && event->button() == Qt::LeftButton
        && deleteRect().adjusted(-6, -6, 6, 6).contains(event->position().toPoint())) {
        setDown(false);
        event->accept();
        emit deleted();
        return;
    }
    QAbstractButton::mouseReleaseEvent(event);
}

void Chip::keyPressEvent(QKeyEvent* event)
{
    if (m_kind == Kind::input && (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace)) {
        emit deleted();
        event->accept();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

// The badge is a sibling of its anchor, not a child, so it can hang over the anchor's edge without
// being clipped and shares the coordinates of anchor->geometry().
Badge::Badge(QWidget* anchor)
    : QWidget(anchor ? anchor->parentWidget() : nullptr)
    , m_anchor(anchor)
{
    setObjectName(QStringLiteral("badge"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    if (anchor)
        anchor->installEventFilter(this);
    hide();
}

QString Badge::text() const
{
    if (m_count <= 0)
        return {};
    return m_count > 999 ? QStringLiteral("999+") : QString::number(m_count);
}

// Any negative count means a dot. The badge is placed again because its size depends on the count;
// update() covers changes that keep the size, such as 3 to 4.
void Badge::setCount(int count)
{
    m_count = count;
    setAccessibleName(text());
    setVisible(count != 0 && m_anchor && m_anchor->isVisible());
    place();
    update();
}

// The minimum width of 16 equals the height, so a narrow digit sits in a circle; 20-pixel text
// gets 28.
QSize Badge::sizeHint() const
{
    if (m_count < 0)
        return { 6, 6 };
    const ThemeData& theme = Theme::of(this);
    const QFontMetrics metrics(theme.text.labelSmall.font(theme.fontFamilies));
    return QSize(std::max(16, metrics.horizontalAdvance(text()) + 8), 16);
}

// Centres the badge on the anchor's trailing edge, raised by a third of its own height. With the
// anchor's right() at 139 and top() at 50, a 16 by 16 badge lands at 131, 45.
void Badge::place()
{
    if (!m_anchor)
        return;
    const QSize size = sizeHint();
    const QRect anchor = m_anchor->geometry();
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const int x = rtl ? anchor.left() - size.width() / 2 : anchor.right() - size.width() / 2;
    setGeometry(x, anchor.top() - size.height() / 3, size.width(), size.height());
    raise();
}

// An anchor shown again brings the badge back only if the count is not 0. Events are passed on to
// the base class, so the anchor still handles them itself.
bool Badge::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_anchor) {
        if (event->type() == QEvent::Move || event->type() == QEvent::Resize)
            place();
        else if (event->type() == QEvent::Show || event->type() == QEvent::Hide)
            setVisible(m_count != 0 && m_anchor->isVisible());
    }
    return QWidget::eventFilter(watched, event);
}

void Badge::paintEvent(QPaintEvent*)
{
    const ThemeData& theme = Theme::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(theme.colors.error);
    painter.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    if (m_count > 0) {
        painter.setPen(theme.colors.onError);
        painter.setFont(theme.text.labelSmall.font(theme.fontFamilies));
        painter.drawText(rect(), Qt::AlignCenter, text());
    }
}

} // namespace orvanta
