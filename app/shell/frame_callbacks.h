#pragma once

#include <functional>

class QObject;
class QWidget;

namespace orvanta {

// Runs `callback` once right after the next frame of the engine view that holds `widget`, unless
// `widget` is gone by then. Outside a view: once a start's first page is on screen while a start
// waits for it, else on the next turn of the event loop.
void afterNextFrame(QWidget* widget, std::function<void()> callback);

// Work the first page of a start can do without (a network check, decoration): while a start
// waits for its first page, it runs once that page is on screen; otherwise at once. Skipped when
// `context` is gone by then.
void afterFirstPage(QObject* context, std::function<void()> work);

// Start-up holds such work until firstPageDrawn(), or until `owner` (the view the start mounts
// into) goes, whichever comes first.
void holdUntilFirstPage(QObject* owner);
// True while a start waits for its first page.
bool firstPageHeld();
void firstPageDrawn();

} // namespace orvanta
