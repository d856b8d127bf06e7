/*
 * Hover and press events on the target start timers on a Clock, and whichever runs out first calls
 * show(), which places the platform's tooltip and starts the timer that ends in hide(). The event
 * filter also drops pending timers when the pointer leaves, the press ends or the widget hides.
 * m_showing guards the state between show() and hide(), and m_swallowRelease carries a long press
 * over to its release, so that it does not click as well.
 */
#include "toolkit/help_hint.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QToolTip>
#include <QWidget>

namespace orvanta {

QRect tipRectInside(const QRect& tip, const QRect& window, const QRect& screen)
{
    // Inside the window where it fits, and never off the screen.
    QRect area = window.isValid() ? window : screen;
    // Uses the visible part of a window that is partly off the screen, and the whole screen when
    // the two do not overlap.
    if (screen.isValid())
        area = area.intersected(screen).isValid() ? area.intersected(screen) : screen;
    if (!area.isValid())
        return tip;
    QRect placed = tip;
    // Only the position changes, never the size. A tip from 380 to 479 in an area ending at 399
    // moves to 300 to 399. Left and top are corrected last, so a tip larger than the area keeps
    // its start visible.
    if (placed.right() > area.right())
        placed.moveRight(area.right());
    if (placed.left() < area.left())
        placed.moveLeft(area.left());
    if (placed.bottom() > area.bottom())
        placed.moveBottom(area.bottom());
    if (placed.top() < area.top())
        placed.moveTop(area.top());
    return placed;
}

HelpHint::HelpHint(QWidget* target, QString text, Timing timing, Clock* clock)
    : QObject(target)
    , m_target(target)
    , m_text(std::move(text))
    , m_timing(timing)
    , m_clock(clock ? clock : &Clock::system())
{
    // The property lets of() find the hint from the widget alone. The hint is the target's child
    // and goes with it.
    target->setProperty("orvanta.helpHint", QVariant::fromValue<QObject*>(this));
    // Without this attribute the widget gets no hover events, and the resting pointer would go
    // unnoticed.
    target->setAttribute(Qt::WA_Hover, true);
    target->setAccessibleDescription(m_text);
    target->installEventFilter(this);
}

HelpHint* HelpHint::attach(QWidget* target, const QString& text, Timing timing, Clock* clock)
{
    // A widget that already has a hint keeps it, along with its clock: the clock passed here is
    // used only for a new one.
    if (HelpHint* existing = of(target)) {
        existing->setText(text);
        existing->m_timing = timing;
        return existing;
    }
    return new HelpHint(target, text, timing, clock);
}

HelpHint* HelpHint::of(const QWidget* target)
{
    return qobject_cast<HelpHint*>(target->property("orvanta.helpHint").value<QObject*>());
}

void HelpHint::show()
{
    if (!m_target || m_text.isEmpty())
        return;
    m_showing = true;
    m_waitTimer.reset();
    // A target that is not visible gets no tooltip, yet the state, the timer and the signal run as
    // usual.
    if (m_target->isVisible()) {
        QToolTip::showText(m_target->mapToGlobal(QPoint(m_target->width() / 2, m_target->height())), m_text,
            m_target, QRect(), m_timing.showMs);
        // Qt keeps the tip on the screen only: a button by the window's edge would have it cut there.
        const QWidget* window = m_target->window();
        const QRect windowRect(window->mapToGlobal(QPoint(0, 0)), window->size());
        const QScreen* screen = m_target->screen();
        // QToolTip gives no access to its label, so it is found among the top-level widgets by the
        // object name Qt gives it. This has to follow showText(), which creates and places the
        // label.
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->objectName() == QLatin1String("qtooltip_label") && top->isVisible())
                top->setGeometry(tipRectInside(
                    top->geometry(), windowRect, screen ? screen->availableGeometry() : QRect()));
    }
    // The callback may run after the hint is gone with its target, so it holds a guarded pointer
    // instead of this.
    QPointer<HelpHint> self(this);
    m_showTimer = m_clock->start(m_timing.showMs, [self] {
        if (self)
            self->hide();
    });
    emit shown(m_text);
}

void HelpHint::hide()
{
    m_showTimer.reset();
    if (!m_showing)
        return;
    m_showing = false;
    QToolTip::hideText();
    emit hidden();
}

bool HelpHint::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_target)
        return false;
    QPointer<HelpHint> self(this);
    switch (event->type()) {
    case QEvent::ToolTip:
        // The platform's own tooltip timing is replaced by ours.
        return true;
    case QEvent::HoverEnter:
    case QEvent::HoverMove:
        // Each move starts the wait afresh, so the pointer must rest: with 700 ms, moves at 0 and
        // 600 show the hint at 1300. No wait starts during a press or while the hint shows.
        if (!m_showing && !m_pressTimer)
            m_waitTimer = m_clock->start(m_timing.waitMs, [self] {
                if (self)
                    self->show();
            });
        break;
    case QEvent::HoverLeave:
    case QEvent::Leave:
        m_waitTimer.reset();
        break;
    case QEvent::MouseButtonPress:
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            m_waitTimer.reset();
            hide();
            // Clears what an earlier long press left behind if its release never arrived here.
            m_swallowRelease = false;
            m_pressTimer = m_clock->start(m_timing.longPressMs, [self] {
                if (!self)
                    return;
                self->m_pressTimer.reset();
                // From here the press belongs to the hint: its release will be swallowed, and the
                // button is raised now so that it no longer looks pressed.
                self->m_swallowRelease = true;
                if (auto* button = qobject_cast<QAbstractButton*>(self->m_target.data()))
                    button->setDown(false);
                self->show();
            });
        }
        break;
    case QEvent::MouseButtonRelease:
        // A release before longPressMs ends the press timer and passes on, so the button clicks
        // normally.
        m_pressTimer.reset();
        if (m_swallowRelease) {
            // The long press was for the hint, not a tap.
            m_swallowRelease = false;
            if (auto* button = qobject_cast<QAbstractButton*>(m_target.data()))
                button->setDown(false);
            return true;
        }
        break;
    case QEvent::Hide:
        // Dropping both timers keeps a hint from appearing for a widget that has since been
        // hidden.
        m_waitTimer.reset();
        m_pressTimer.reset();
        hide();
        break;
    default:
        break;
    }
    return false;
}

} // namespace orvanta
