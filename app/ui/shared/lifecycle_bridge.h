#pragma once

#include "core/app_lifecycle.h"
#include "engine/lifecycle.h"

namespace orvanta {

LifecycleState toToolkitState(AppLifecycleState state);

// Forwards every state the engine reports (and the one it already knows) to the toolkit's lifecycle,
// where screens and states observe it. The application root calls this once at start.
void bridgeLifecycle(Lifecycle& engine, AppLifecycle& toolkit = AppLifecycle::instance());

} // namespace orvanta
