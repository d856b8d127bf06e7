/*
 * Delivers one type of event across an object tree, working from a list of guarded pointers fixed
 * before the first delivery.
 */
#include "toolkit/widget_tree.h"

#include <QCoreApplication>
#include <QPointer>
#include <QWidget>
#include <vector>

namespace orvanta {

void sendToTree(QObject* root, QEvent::Type type, TreeWalks walk, const std::function<void(QWidget*)>& after)
{
    if (!root)
        return;
    // Guards taken before the first delivery: any handler below may delete what follows it.
    std::vector<QPointer<QObject>> targets;
    const QList<QObject*> below = root->findChildren<QObject*>();
    targets.reserve(std::size_t(below.size()) + 1);
    if (!walk.testFlag(TreeWalk::skipRoot))
        targets.emplace_back(root);
    for (QObject* object : below)
        if (!walk.testFlag(TreeWalk::widgetsOnly) || object->isWidgetType())
            targets.emplace_back(object);
    for (const QPointer<QObject>& target : targets) {
        if (!target)
            continue;
        // Built anew for each target, so an accepted flag set by one handler does not carry over
        // to the next.
        QEvent event(type);
        QCoreApplication::sendEvent(target, &event);
        // The guard is tested again because the handler may have deleted its own object.
        if (after && target && target->isWidgetType())
            after(static_cast<QWidget*>(target.data()));
    }
}

} // namespace orvanta
