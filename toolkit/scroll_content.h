#pragma once

class QScrollArea;
class QWidget;

namespace orvanta {

// Gives `scroll` its `content` once the scroll area is first shown (at once if it is shown already).
// A scroll area measures its content as soon as it is given it, at its own size: a screen built
// before it is placed still has a new widget's size, so its content would be laid out at that width
// and again at the one it is shown at. Until then the content waits hidden in the viewport, inside
// the screen (its theme and texts reach it there). The content keeps its own background setting,
// which the scroll area would otherwise turn on.
void setScrollContentWhenShown(QScrollArea* scroll, QWidget* content);

} // namespace orvanta
