#pragma once

#include "links/sharing.h"

#include <QPointer>
#include <QWidget>

namespace orvanta {

class ArchiveSwipeRow;

// A tour row (own, received or a group's) on a bordered card that a swipe opens onto one action: the
// tour's sharing information.
class TourSharingSwipe : public QWidget {
    Q_OBJECT
public:
    explicit TourSharingSwipe(const TourSharingSwipeArgs& args, QWidget* parent = nullptr);

    ArchiveSwipeRow* swipeRow() const { return m_swipe; }

    // Wider than a row's usual action, for the two words of its label.
    static constexpr qreal kActionWidth = 112;

protected:
    bool event(QEvent* event) override;

private:
    ArchiveSwipeRow* m_swipe = nullptr;
    QPointer<QWidget> m_child;
};

} // namespace orvanta
