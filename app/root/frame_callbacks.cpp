/*
 * Defers a callback to the next frame of the nearest engine view among a widget and its ancestors.
 */
#include "root/frame_callbacks.h"

#include "engine/engine_view.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace orvanta {

void afterNextFrame(QWidget* widget, std::function<void()> callback)
{
    // Turns null when the widget is destroyed, since the view may hold `run` for longer.
    QPointer<QWidget> guard(widget);
    auto run = [guard, callback = std::move(callback)] {
        if (guard)
            callback();
    };
    for (QWidget* ancestor = widget; ancestor; ancestor = ancestor->parentWidget()) {
        if (auto* view = qobject_cast<EngineView*>(ancestor)) {
            view->addNextFrameCallback(run);
            view->scheduleFrame();
            return;
        }
    }
    QTimer::singleShot(0, widget, run);
}

} // namespace orvanta
