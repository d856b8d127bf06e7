#include "shell/frame_callbacks.h"

#include "engine/engine_view.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <utility>
#include <vector>

namespace orvanta {

namespace {

struct FirstPageHold {
    bool held = false;
    QMetaObject::Connection ownerGone;
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> waiting;
};

FirstPageHold& firstPageHold()
{
    static FirstPageHold hold;
    return hold;
}

} // namespace

void afterNextFrame(QWidget* widget, std::function<void()> callback)
{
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
    // Not in a view yet. While a start waits for its first page, the widget is being built for that
    // page, and the frame it waits for is that page's: the next turn of the event loop comes before
    // the page is drawn (the home's position lookup, which loads the positioning plug-ins, ran there).
    if (firstPageHeld()) {
        afterFirstPage(widget, std::move(run));
        return;
    }
    QTimer::singleShot(0, widget, run);
}

void afterFirstPage(QObject* context, std::function<void()> work)
{
    FirstPageHold& hold = firstPageHold();
    if (!hold.held) {
        work();
        return;
    }
    hold.waiting.emplace_back(QPointer<QObject>(context), std::move(work));
}

namespace {

bool inside(const QObject* object, const QObject* owner)
{
    for (; object; object = object->parent())
        if (object == owner)
            return true;
    return false;
}

// Ends the hold. Work whose context lies inside `leaving` (a view being torn down, whose widgets
// still exist while it announces its end) is dropped: it would build into a tree on its way out.
void release(const QObject* leaving)
{
    FirstPageHold& hold = firstPageHold();
    QObject::disconnect(hold.ownerGone);
    hold.held = false;
    // Work may ask for more work; it runs at once now that nothing is held.
    auto waiting = std::exchange(hold.waiting, {});
    for (auto& [context, work] : waiting)
        if (context && !(leaving && inside(context, leaving)))
            work();
}

} // namespace

void holdUntilFirstPage(QObject* owner)
{
    FirstPageHold& hold = firstPageHold();
    QObject::disconnect(hold.ownerGone);
    hold.held = true;
    hold.ownerGone = QObject::connect(owner, &QObject::destroyed, [](QObject* gone) { release(gone); });
}

bool firstPageHeld()
{
    return firstPageHold().held;
}

void firstPageDrawn()
{
    release(nullptr);
}

} // namespace orvanta
