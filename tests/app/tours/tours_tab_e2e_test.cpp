// The Tours tab against the local stand-in backend: a tour saved through the editor it opens shows
// under the user's own tours, opens on its own page and is gone from the tab once deleted there.
#include "links/neighbour_links.h"
#include "links/tours.h"
#include "localization_scope.h"
#include "root/fill_neighbour_links.h"
#include "support/spin_until.h"
#include "support/stand_in_account.h"
#include "support/store_support.h"
#include "tour_page_host.h"
#include "tours/tours_list_model.h"
#include "tours/ui/tour_detail.h"
#include "tours/ui/tour_editor.h"
#include "tours/ui/tour_list.h"
#include "tours/ui/tours_list_view.h"
#include "tours/ui/tours_page.h"
#include "ui/shared/main_add_button.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QLabel>
#include <QMouseEvent>
#include <gtest/gtest.h>

using namespace orvanta;
using namespace orvanta::test;

namespace {

// The row of the own tour of that name, while the own tours' list is shown in `section`: -1 when
// there is none.
int rowNamed(ToursPage* page, TourListSection* section, const QString& name)
{
    ToursListView* view = page->toursView(false);
    if (!section || !section->isAncestorOf(view) || !view->isVisibleTo(page))
        return -1;
    for (int row = 0; row < view->model()->rowCount(); ++row)
        if (view->model()->index(row, 0).data().toString() == name)
            return row;
    return -1;
}

TEST(ToursTabE2E, ATourSavedThroughTheEditorIsListedOpensAndGoesWhenDeleted)
{
    StandInAccount ada = signedInAccount("tours-tab");
    tour_test::PageHost host;
    NeighbourLinks links;
    // The user's typing in the editor is stood in for by its start values: a name and one stop.
    links.tourEditor = [](QWidget* context, const TourEditorArgs& args) -> QCoro::Task<void> {
        TourEditorArgs typed = args;
        typed.initialName = QStringLiteral("Alps");
        typed.initialStops = { TourStop(
            manualPlace(QStringLiteral("Zermatt"), 46.0207, 7.7491), std::nullopt, std::nullopt, 1) };
        co_await openTourEditor(context, typed);
    };
    fillNeighbourLinks(links);
    NeighbourLinks::install(&host.window, &links);

    int changed = 0;
    ToursPageArgs args;
    args.store = ada.store.get();
    args.onChanged = [&changed] { ++changed; };
    auto* page = new ToursPage(args);
    host.navigator->currentRoute()->content()->layout()->addWidget(page);
    ASSERT_TRUE(spinUntil([page] { return page->phase() != ToursPage::Phase::loading; }));
    ASSERT_EQ(page->phase(), ToursPage::Phase::loaded) << "the stand-in answers every load";
    auto* own = page->findChild<TourListSection*>(QStringLiteral("personal-tours-section"));
    ASSERT_NE(own, nullptr);
    ASSERT_NE(own->emptyView(), nullptr);

    auto* add = page->findChild<MainAddButton*>(QStringLiteral("new-tour"));
    ASSERT_TRUE(add && add->isVisibleTo(page));
    add->click();
    TourEditor* editor = nullptr;
    ASSERT_TRUE(spinUntil([&] { return (editor = host.window.findChild<TourEditor*>()) != nullptr; }, 5000));
    supabase::test::await(editor->save());
    ASSERT_TRUE(spinUntil([&] { return host.navigator->depth() == 1; }, 5000));
    EXPECT_EQ(changed, 1) << "the places cache hears of the editor first";

    int row = -1;
    ASSERT_TRUE(spinUntil([&] {
        own = page->findChild<TourListSection*>(QStringLiteral("personal-tours-section"));
        row = rowNamed(page, own, QStringLiteral("Alps"));
        return page->phase() == ToursPage::Phase::loaded && row >= 0;
    }));
    EXPECT_EQ(own->emptyView(), nullptr);

    // A click on the row, as the pointer's press and release reach the list.
    ToursListView* list = page->toursView(false);
    const QPointF at = list->visualRect(list->model()->index(row, 0)).center();
    for (const QEvent::Type type : { QEvent::MouseButtonPress, QEvent::MouseButtonRelease }) {
        QMouseEvent click(type, at, list->viewport()->mapToGlobal(at), Qt::LeftButton,
            type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(list->viewport(), &click);
    }
    TourDetail* detail = nullptr;
    ASSERT_TRUE(spinUntil([&] { return (detail = host.window.findChild<TourDetail*>()) != nullptr; }, 5000));
    EXPECT_EQ(detail->args().tour["name"], "Alps");
    EXPECT_EQ(detail->stops().size(), 1);
    EXPECT_TRUE(detail->isOwn());

    runDetached(detail->deleteOrRemove());
    const QString yes = QStringLiteral("tour-confirm-yes");
    ASSERT_TRUE(spinUntil([&] { return host.navigator->findChild<QAbstractButton*>(yes) != nullptr; }, 5000));
    host.navigator->findChild<QAbstractButton*>(yes)->click();
    ASSERT_TRUE(spinUntil([&] { return host.navigator->depth() == 1; }, 5000));
    ASSERT_TRUE(spinUntil([&] {
        own = page->findChild<TourListSection*>(QStringLiteral("personal-tours-section"));
        return page->phase() == ToursPage::Phase::loaded && own
            && rowNamed(page, own, QStringLiteral("Alps")) < 0;
    }));
    EXPECT_NE(own->emptyView(), nullptr);
    EXPECT_TRUE(supabase::test::await(ada.store->loadTours()).isEmpty());
}

} // namespace
