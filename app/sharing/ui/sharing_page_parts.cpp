/*
 * Helpers for sharing pages: one empties a layout before a rebuild, the other awaits the profile
 * check found in the link table.
 */
#include "sharing/ui/sharing_page_parts.h"

#include "links/account.h"
#include "links/neighbour_links.h"

#include <QLayout>
#include <QWidget>

namespace orvanta {

void clearSharingColumn(QLayout* column)
{
    while (QLayoutItem* item = column->takeAt(0)) {
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        // takeAt() hands the item over, so the layout no longer frees it.
        delete item;
    }
}

QCoro::Task<bool> sharingProfileReady(QWidget* page, PlacesStore* store)
{
    const auto ensure = NeighbourLinks::of(page).ensureSharingProfile;
    if (!ensure)
        co_return true;
    co_return co_await ensure(SharingProfileCheckArgs { page, store });
}

} // namespace orvanta
