// The Tours tab against the local stand-in backend: a tour saved through the editor it opens shows
// under the user's own tours and opens on its own page.
#include "localization_scope.h"
#include "root/neighbour_links.h"
#include "spin_until.h"
#include "stand_in_account.h"
#include "store_support.h"
#include "tour_page_host.h"
#include "tours/tour_detail_args.h"
#include "tours/tour_editor_args.h"
#include "tours/ui/tour_editor.h"
#include "tours/ui/tour_list.h"
#include "tours/ui/tours_page.h"
#include "ui/shared/main_add_button.h"

#include <QLabel>
#include <gtest/gtest.h>

using namespace orvanta;
using namespace orvanta::test;

namespace {

TourListCard* cardNamed(QWidget* within, const QString& name)
{
    for (TourListCard* card : within->findChildren<TourListCard*>())
        if (card->nameView()->text() == name)
            return card;
    return nullptr;
}

TEST(ToursTabE2E, ATourSavedThroughTheEditorIsListedAndOpens)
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
    std::vector<TourDetailArgs> opened;
    links.tourDetail = [&opened](QWidget*, const TourDetailArgs& args) -> QCoro::Task<void> {
        opened.push_back(args);
        co_return;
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

    TourListCard* card = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        own = page->findChild<TourListSection*>(QStringLiteral("personal-tours-section"));
        card = own ? cardNamed(own, QStringLiteral("Alps")) : nullptr;
        return page->phase() == ToursPage::Phase::loaded && card;
    }));
    EXPECT_EQ(own->emptyView(), nullptr);

    card->tap();
    ASSERT_TRUE(spinUntil([&] { return !opened.empty(); }, 5000));
    EXPECT_EQ(opened[0].tour["name"], "Alps");
    EXPECT_EQ(opened[0].tour["tour_stops"].size(), 1u);
    EXPECT_FALSE(opened[0].readOnly);
}

} // namespace
