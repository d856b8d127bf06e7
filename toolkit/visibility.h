#pragma once

#include <QWidget>

namespace orvanta {

// Shows or hides `widget` only when that changes anything. A child that was never hidden is shown
// together with its parent, yet QWidget::setVisible(true) on it still polishes it and activates its
// layout at once, even under a parent that is not on screen: screens that set the visibility of
// all their parts on every refresh would lay out hidden pages again and again.
inline void setShown(QWidget* widget, bool shown)
{
    if (widget->isHidden() != shown)
        return;
    widget->setVisible(shown);
}

} // namespace orvanta
