#pragma once

#include "core/change_notifier.h"
#include "core/scope.h"

#include <QCoroTask>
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
    // Changes whenever a push asks for the shared inbox; an open inbox reloads when it moves.
    virtual int openCounter() const { return 0; }

    // Registers the device for push messages; the root calls it once after creating the intake.
    virtual QCoro::Task<void> start() { co_return; }
    // Registers again (a new language, say); `requestPermission` may ask the system first.
    virtual QCoro::Task<void> refresh(bool requestPermission = false)
    {
        Q_UNUSED(requestPermission);
        co_return;
    }
    // Forgets the device's registration and any pending target; awaited before a sign-out.
    virtual QCoro::Task<void> detach() { co_return; }
};

// Hands the root's push intake to the screens below it.
using SharingPushScope = Scope<SharingPush>;

} // namespace orvanta
