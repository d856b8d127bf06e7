#pragma once

#include <QEvent>
#include <QFlags>
#include <functional>

class QObject;
class QWidget;

namespace orvanta {

enum class TreeWalk {
    objectsAndRoot = 0,
    widgetsOnly = 1, // plain objects (models, animations) have no use for a widget event
    skipRoot = 2,
};
Q_DECLARE_FLAGS(TreeWalks, TreeWalk)
Q_DECLARE_OPERATORS_FOR_FLAGS(TreeWalks)

// Sends an event of `type` to `root` and to every object below it, as they stand when the walk
// starts. A handler may rebuild its children (a page re-creating its rows on a language or style
// change): objects deleted on the way are skipped rather than reached through a freed pointer, and
// objects created on the way are left out, since they were made under the new state already.
// `after`, when given, runs for each widget still alive once its event was delivered.
void sendToTree(
    QObject* root, QEvent::Type type, TreeWalks walk, const std::function<void(QWidget*)>& after = {});

} // namespace orvanta
