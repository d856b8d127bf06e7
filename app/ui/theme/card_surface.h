#pragma once

#include <QColor>
#include <QEvent>
#include <QObject>

namespace orvanta {

// Whether a faded background photo shows behind a subtree. The backdrop that draws the photo
// publishes it; cards and rows below read it to let the photo show through.
class WallpaperVisibility {
public:
    // Publishes `showing` for everything below `host`. When the value changes, every widget below
    // receives an event of changeEvent()'s type; nothing is sent when it stays the same.
    static void install(QObject* host, bool showing);
    static QEvent::Type changeEvent();
    // Whether the nearest backdrop above `context` shows a photo; false when there is none.
    static bool isVisibleOf(const QObject* context);
};

// The colour of a card or row surface: the theme's surface, translucent while a background photo
// shows (at 0.64 blended over itself at 0.34), and always at 0.64 inside a section.
QColor cardSurfaceOf(const QObject* context, bool insideSection = false);

} // namespace orvanta
