#pragma once

namespace orvanta {

// Test builds only: the program's widgets, driven over a local socket named by
// ORVANTA_AUTOMATION_SOCKET, so a walk through the real program needs no pixel coordinates.
// Does nothing when the variable is unset.
void startAutomationHook();

} // namespace orvanta
