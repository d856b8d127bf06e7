#pragma once

#include "toolkit/change_notifier.h"

#include <QString>
#include <optional>

namespace orvanta {

// A screen a push notification asked to open: a group (by id) or the shared inbox (no id).
struct SharingPushTarget {
    std::optional<QString> id;
    QString kind;
};

// The app-wide push intake of the sharing feature. Listeners hear every change of the pending
// target; the home opens it once and consumes it.
class SharingPush : public ChangeNotifier {
public:
    // A target is waiting for the signed-in user (a target of another user does not count).
    virtual bool hasPendingOpen() const = 0;
    virtual std::optional<SharingPushTarget> pendingTarget() const = 0;
    // Takes the pending target away so that it opens once.
    virtual void consumeOpen() = 0;
};

} // namespace orvanta
