/*
 * Covers a host widget with a tinted layer and a spinner while at least one holder is busy. The
 * overlay is found again through a property on the host, so guards on the same host share it, and
 * BusyGuard ties acquire() and release() to a scope. While shown it takes the focus and accepts
 * the mouse, wheel and key events that reach it.
 */
#include "toolkit/busy_overlay.h"

#include "toolkit/progress.h"
#include "toolkit/theme.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace orvanta {

BusyOverlay::BusyOverlay(QWidget* host)
    : QWidget(host)
    , m_host(host)
{
    setObjectName(QStringLiteral("busy-overlay"));
    setFocusPolicy(Qt::StrongFocus);
    auto* layout = new QVBoxLayout(this);
    m_spinner = new CircularProgress(this);
    layout->addWidget(m_spinner, 0, Qt::AlignCenter);
    host->setProperty("orvanta.busyOverlay", QVariant::fromValue<QObject*>(this));
    host->installEventFilter(this);
    hide();
}

BusyOverlay* BusyOverlay::of(QWidget* host)
{
    if (auto* overlay = qobject_cast<BusyOverlay*>(host->property("orvanta.busyOverlay").value<QObject*>()))
        return overlay;
    return new BusyOverlay(host);
}

void BusyOverlay::acquire()
{
    // Only the step from 0 to 1 shows the overlay; nested holders just raise the count.
    if (m_count++ > 0)
        return;
    // Has to be read before setFocus() below moves the focus here.
    m_previousFocus = QApplication::focusWidget();
    setGeometry(m_host->rect());
    show();
    // Controls added to the host after the overlay was made would otherwise lie above it.
    raise();
    setFocus(Qt::OtherFocusReason);
    setAccessibleName(QStringLiteral("busy"));
}

void BusyOverlay::release()
{
    // A release without a matching acquire changes nothing, so the count cannot fall below zero.
    if (m_count == 0 || --m_count > 0)
        return;
    hide();
    if (m_previousFocus && m_previousFocus->isVisible())
        m_previousFocus->setFocus(Qt::OtherFocusReason);
}

bool BusyOverlay::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_host && event->type() == QEvent::Resize)
        setGeometry(m_host->rect());
    return QWidget::eventFilter(watched, event);
}

void BusyOverlay::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), withOpacity(Theme::of(this).colors.scrim, 0.12));
}

void BusyOverlay::keyPressEvent(QKeyEvent* event)
{
    // Keys stop here, except those that move between windows.
    event->accept();
}

void BusyOverlay::mousePressEvent(QMouseEvent* event)
{
    event->accept();
}

void BusyOverlay::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
}

void BusyOverlay::mouseDoubleClickEvent(QMouseEvent* event)
{
    event->accept();
}

void BusyOverlay::wheelEvent(QWheelEvent* event)
{
    event->accept();
}

// Returning true claims that the focus has been moved, so Qt looks no further and it stays here.
bool BusyOverlay::focusNextPrevChild(bool)
{
    // Tab may not reach the covered controls.
    return true;
}

BusyGuard::BusyGuard(QWidget* host)
    : m_overlay(BusyOverlay::of(host))
{
    m_overlay->acquire();
}

BusyGuard::~BusyGuard()
{
    // The host may be destroyed during the guard's life and take its child overlay along; then
    // nothing is left to release.
    if (m_overlay)
        m_overlay->release();
}

} // namespace orvanta
