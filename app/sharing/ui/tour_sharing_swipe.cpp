#include "sharing/ui/tour_sharing_swipe.h"

#include "toolkit/widget_tree.h"
#include "ui/shared/archive_swipe_row.h"
#include "ui/shared/bordered_list_entry.h"
#include "ui/shared/texts_of.h"

#include <QEvent>
#include <QVBoxLayout>

namespace orvanta {

namespace {

constexpr char32_t kSharingInfoIcon = 0xe7ef; // group

} // namespace

TourSharingSwipe::TourSharingSwipe(const TourSharingSwipeArgs& args, QWidget* parent)
    : QWidget(parent)
    , m_child(args.child)
{
    setObjectName(args.key);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    ArchiveSwipeRow::Config config;
    // The swipe row asks for its content again when a panel narrows it: the same row moves into a
    // new holder each time, and the old holder goes without it.
    const QPointer<QWidget> child = args.child;
    config.builder = [child](bool) -> QWidget* {
        auto* holder = new QWidget;
        auto* holderLayout = new QVBoxLayout(holder);
        holderLayout->setContentsMargins(0, 0, 0, 0);
        if (child)
            holderLayout->addWidget(child);
        return holder;
    };
    ArchiveSwipeAction share;
    share.icon = kSharingInfoIcon;
    share.label = textsOf(this).tourSharingInfo();
    share.style = ArchiveSwipeActionStyle::share;
    const std::function<void()> onSharing = args.onSharing;
    share.onPressed = [onSharing]() -> QCoro::Task<void> {
        if (onSharing)
            onSharing();
        co_return;
    };
    config.actions = { share };
    config.actionWidth = kActionWidth;
    config.enabled = true;
    if (args.color)
        config.background = QColor(Qt::transparent);
    m_swipe = new ArchiveSwipeRow(std::move(config), args.key);
    layout->addWidget(new BorderedListEntry(m_swipe, 10, args.color, this));
}

bool TourSharingSwipe::event(QEvent* event)
{
    // The swipe is made before it stands in a page, and laying out its row polished parts of the
    // card then: symbols that read the theme once took the default theme's colours, and the row
    // changed its look as it turned live. Under its page they read the page's theme again.
    if (event->type() == QEvent::ParentChange && parentWidget())
        sendToTree(this, QEvent::StyleChange, TreeWalk::widgetsOnly | TreeWalk::skipRoot);
    return QWidget::event(event);
}

} // namespace orvanta
