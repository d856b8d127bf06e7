/*
 * One event filter on the application watches focus changes and pointer presses, and from them
 * keeps the shared flag keyboardFocus. Whenever the focus or that flag changes, follow() decides
 * whether the widget gets a ring, and moves or clears the one frame that all widgets share. The
 * frame paints itself with the theme of the widget it surrounds. install() has to run once a
 * QApplication exists; before that, shownRing() returns null and forgetKeyboard() only clears the
 * flag.
 */
#include "toolkit/focus_ring.h"

#include "toolkit/theme.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QFocusEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QTextEdit>
#include <QToolButton>

namespace orvanta {

namespace {

constexpr const char* kMarksOwnFocusProperty = "orvantaMarksOwnFocus";

KeyboardFocusRing* instance = nullptr;
bool keyboardFocus = false;

// A read-only field counts as not editable, so it gets a ring like other plain widgets. Spin boxes
// count as editable whether read-only or not.
bool editable(const QWidget* widget)
{
    if (const auto* line = qobject_cast<const QLineEdit*>(widget))
        return !line->isReadOnly();
    if (const auto* plain = qobject_cast<const QPlainTextEdit*>(widget))
        return !plain->isReadOnly();
    if (const auto* rich = qobject_cast<const QTextEdit*>(widget))
        return !rich->isReadOnly();
    return qobject_cast<const QAbstractSpinBox*>(widget) != nullptr;
}

} // namespace

void KeyboardFocusRing::install()
{
    if (instance || !qApp)
        return;
    instance = new KeyboardFocusRing(qApp);
}

KeyboardFocusRing::KeyboardFocusRing(QObject* parent)
    : QObject(parent)
{
    qApp->installEventFilter(this);
}

void KeyboardFocusRing::setMarksOwnFocus(QWidget* widget, bool marks)
{
    widget->setProperty(kMarksOwnFocusProperty, marks);
}

bool KeyboardFocusRing::marksOwnFocus(const QWidget* widget)
{
    // Push and tool buttons draw a ring with their panel (OrvantaStyle, IconButton); a field that
    // takes text shows its caret and focused border.
    return widget->property(kMarksOwnFocusProperty).toBool() || qobject_cast<const QPushButton*>(widget)
        || qobject_cast<const QToolButton*>(widget) || editable(widget);
}

QFocusFrame* KeyboardFocusRing::shownRing()
{
    if (!instance || !instance->m_frame || !instance->m_frame->widget() || instance->m_frame->isHidden())
        return nullptr;
    return instance->m_frame;
}

void KeyboardFocusRing::forgetKeyboard()
{
    keyboardFocus = false;
    if (instance)
        instance->follow(nullptr);
}

bool KeyboardFocusRing::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::FocusIn: {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || widget != QApplication::focusWidget())
            break;
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        // Other reasons, such as a window becoming active or a popup closing, leave the flag as it
        // was, so a ring comes back with its window if the keyboard was in use before.
        if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason
            || reason == Qt::ShortcutFocusReason)
            keyboardFocus = true;
        else if (reason == Qt::MouseFocusReason)
            keyboardFocus = false;
        follow(widget);
        break;
    }
    case QEvent::FocusOut:
        // Cleared only when nothing holds the focus any more. When it passes to another widget,
        // that widget's FocusIn moves the ring.
        if (watched == (m_frame ? m_frame->widget() : nullptr) && !QApplication::focusWidget())
            follow(nullptr);
        break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::TouchBegin:
        // A pointer user needs no ring; the keyboard brings it back with its next move.
        if (keyboardFocus && watched->isWidgetType()) {
            keyboardFocus = false;
            follow(nullptr);
        }
        break;
    default:
        break;
    }
    return false;
}

void KeyboardFocusRing::follow(QWidget* widget)
{
    // A window that holds the focus itself gets no ring.
    const bool ring = keyboardFocus && widget && !widget->isWindow() && !marksOwnFocus(widget);
    if (!ring) {
        if (m_frame)
            m_frame->setWidget(nullptr);
        return;
    }
    if (!m_frame) {
        // Created without a parent: QFocusFrame places itself beside the widget it follows, so it
        // can be deleted along with that widget's parent. The QPointer then turns null and the
        // next call makes a new frame.
        m_frame = new KeyboardFocusFrame;
        m_frame->setObjectName(QStringLiteral("keyboard-focus-ring"));
    }
    m_frame->setWidget(widget);
    m_frame->update();
}

KeyboardFocusFrame::KeyboardFocusFrame(QWidget* parent)
    : QFocusFrame(parent)
{ }

void KeyboardFocusFrame::paintEvent(QPaintEvent*)
{
    const QWidget* target = widget();
    if (!target)
        return;
    // Inside the widget's own edge: a parent that ends where the widget does would cut off a ring
    // drawn outside it.
    const int across = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this);
    const int down = style()->pixelMetric(QStyle::PM_FocusFrameVMargin, nullptr, this);
    const QRect area = rect().adjusted(across, down, -across, -down);
    // The pen is centred on its path, so half its width is taken off each side: with a width of 2
    // the path lies 1 inside the area and the stroke stays within it.
    const QRectF ring = QRectF(area).adjusted(kWidth / 2.0, kWidth / 2.0, -kWidth / 2.0, -kWidth / 2.0);
    // Half the height caps the corner radius: a ring 38 high gets 8, one 10 high gets 5.
    const qreal radius = std::min<qreal>(8, ring.height() / 2);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Theme::of(target).colors.primary, kWidth));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(ring, radius, radius);
}

} // namespace orvanta
