/*
 * Translates the engine's lifecycle states into the toolkit's enum and reports them there.
 */
#include "ui/shared/lifecycle_bridge.h"

namespace orvanta {

LifecycleState toToolkitState(AppLifecycleState state)
{
    switch (state) {
    case AppLifecycleState::detached:
        return LifecycleState::detached;
    case AppLifecycleState::resumed:
        return LifecycleState::resumed;
    case AppLifecycleState::inactive:
        return LifecycleState::inactive;
    case AppLifecycleState::hidden:
        return LifecycleState::hidden;
    case AppLifecycleState::paused:
        return LifecycleState::paused;
    }
    return LifecycleState::detached;
}

void bridgeLifecycle(Lifecycle& engine, AppLifecycle& toolkit)
{
    // Connecting to a signal does not replay earlier changes, so a state already known is reported
    // by hand.
    if (engine.state())
        toolkit.report(toToolkitState(*engine.state()));
    // With the toolkit as context object, the connection ends when it is destroyed, and the
    // captured reference is not used after that.
    QObject::connect(&engine, &Lifecycle::stateChanged, &toolkit,
        [&toolkit](AppLifecycleState state) { toolkit.report(toToolkitState(state)); });
}

} // namespace orvanta
