#pragma once

#include <functional>

class QWidget;

namespace orvanta {

// Runs `callback` once right after the next frame of the engine view that holds `widget` (on the
// next turn of the event loop outside one), unless `widget` is gone by then.
void afterNextFrame(QWidget* widget, std::function<void()> callback);

} // namespace orvanta
