#include "engine/engine_view.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QVBoxLayout>

namespace orvanta {

EngineView::EngineView(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("engine-view"));
    setFocusPolicy(Qt::StrongFocus);
    auto layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

EngineView::~EngineView() = default;

void EngineView::setRoot(QWidget* root)
{
    if (root == m_root)
        return;
    delete m_root.data();
    m_root = root;
    if (root) {
        layout()->addWidget(root);
        // Shown now rather than on the layout's queued show: a frame drawn in between (the
        // window's first exposure) would be an empty one, and the page would be drawn twice.
        if (isVisible()) {
            root->show();
            // Layouts settle in posted requests (a scroll area decides on its bars in one); settled
            // now, the first frame is the final one instead of one redrawn at once.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        }
        setFocusProxy(root);
    }
    scheduleFrame();
}

void EngineView::addNextFrameCallback(std::function<void()> callback)
{
    if (callback)
        m_frameCallbacks.push_back(std::move(callback));
    scheduleFrame();
}

void EngineView::scheduleFrame()
{
    if (!m_root || m_frameScheduled)
        return;
    m_frameScheduled = true;
    if (!isVisible()) {
        // Zero-time, so the root's own start-up work queued before this request runs first.
        QTimer::singleShot(0, this, &EngineView::drawOffScreen);
        return;
    }
    QWidget* top = window();
    if (top != m_watchedWindow) {
        if (m_watchedWindow)
            m_watchedWindow->removeEventFilter(this);
        m_watchedWindow = top;
        top->installEventFilter(this);
    }
    update();
}

bool EngineView::eventFilter(QObject* watched, QEvent* event)
{
    // The window paints and flushes while it handles the update request; callbacks run right after.
    if (watched == m_watchedWindow && event->type() == QEvent::UpdateRequest && m_frameScheduled)
        QTimer::singleShot(0, this, &EngineView::frameDrawn);
    return QWidget::eventFilter(watched, event);
}

void EngineView::drawOffScreen()
{
    if (!m_frameScheduled)
        return;
    if (isVisible()) {
        // Shown meanwhile: the next on-screen frame serves.
        m_frameScheduled = false;
        scheduleFrame();
        return;
    }
    if (!m_root) {
        m_frameScheduled = false;
        return;
    }
    // Nobody looks at an off-screen frame's pixels: what it stands for is a root polished and laid
    // out, ready to be drawn. Rendering them (a window-sized image, filled and drawn) only delayed
    // the window that waits for this frame.
    ensurePolished();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    if (layout())
        layout()->activate();
    frameDrawn();
}

void EngineView::frameDrawn()
{
    if (!m_frameScheduled)
        return;
    m_frameScheduled = false;
    auto callbacks = std::move(m_frameCallbacks);
    m_frameCallbacks.clear();
    for (auto& callback : callbacks)
        callback();
}

} // namespace orvanta
