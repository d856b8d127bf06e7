// The Tours tab's live row among its real neighbours: the sharing feature's swipe wraps the live
// card, as it does in the program.
#include "app_localizations.h"
#include "l10n/localization_scope.h"
#include "links/neighbour_links.h"
#include "links/sharing.h"
#include "root/fill_neighbour_links.h"
#include "services/places_store_fake.h"
#include "services/travel_operation.h"
#include "support/glyph_direction.h"
#include "support/picture_difference.h"
#include "support/program_look.h"
#include "tour_support.h"
#include "tours/tours_list_model.h"
#include "tours/ui/tour_list.h"
#include "tours/ui/tours_list_view.h"
#include "tours/ui/tours_page.h"
#include "ui/shared/archive_swipe_row.h"
#include "ui/theme/orvanta_theme.h"

#include <QApplication>
#include <QLabel>
#include <QScopeGuard>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace orvanta;
using namespace orvanta::test;
using orvanta::tour_test::Host;
using orvanta::tour_test::settle;

namespace {

Json tourRow(const char* id, const char* name)
{
    return Json { { "id", id }, { "name", name }, { "duration_days", 2 }, { "icon", "tour:default" },
        { "tour_stops", Json::array() } };
}

} // namespace

TEST(ToursLiveRow, TheLiveCardLooksExactlyAsItsPaintedRow)
{
    // The row looks the same before and after the pointer puts the live card over it: one bordered
    // card, one tint of its translucent surface, the same words, symbols and chevron in the same
    // pixels, whichever way the text runs, in either theme, in the sharing swipe or without it.
    const struct {
        const char* name;
        const char* language; // null: English, left to right
        bool received;
        const char* icon;
    } cases[] = {
        { "own", nullptr, false, "tour:default" },
        { "own, right to left", "ar", false, "tour:default" },
        { "own with an emoji, right to left", "ar", false, "\U0001F3DB\uFE0F" },
        { "received, read only", nullptr, true, "tour:pin" },
        { "received, right to left", "ar", true, "tour:pin" },
    };
    for (const auto& test : cases)
        for (const bool sharing : { true, false })
            for (const AppLayout layout : { AppLayout::classic, AppLayout::dark }) {
                SCOPED_TRACE(QStringLiteral("%1, %2, %3")
                                 .arg(QLatin1String(test.name), sharing ? "in the swipe" : "alone",
                                     layout == AppLayout::dark ? "dark" : "light")
                                 .toStdString());
                Host host;
                InMemoryPlacesStore store;
                NeighbourLinks links;
                if (sharing) {
                    NeighbourLinks filled;
                    fillNeighbourLinks(filled);
                    links.tourSharingSwipe = filled.tourSharingSwipe;
                }
                NeighbourLinks::install(&host.window, &links);
                applyProgramLook(host.window);
                Theme::apply(&host.window, orvantaTheme({ layout, AppTypeface::system }, false));
                host.window.resize(420, 720);
                auto* column = new QVBoxLayout(&host.window);
                column->setContentsMargins(0, 0, 0, 0);
                // The program turns itself as a whole to a right-to-left language, the icon set with it.
                const Qt::LayoutDirection direction = test.language ? Qt::RightToLeft : Qt::LeftToRight;
                QGuiApplication::setLayoutDirection(direction);
                const auto restore
                    = qScopeGuard([] { QGuiApplication::setLayoutDirection(Qt::LeftToRight); });
                if (test.language)
                    LocalizationScope::nearest(&host.window)
                        ->setLocalizations(
                            lookupAppLocalizations(LocaleTag::parse(QString::fromLatin1(test.language))));

                Json tour = tourRow("a", "Two cities");
                tour["icon"] = test.icon;
                // A destination in Arabic: its line is taller than the Latin font's own.
                tour["planning"] = Json { { "destination", "\u0648\u0627\u062F\u064A \u0631\u0645" } };
                Json received = Json::array();
                if (test.received) {
                    tour["sender_name"] = "Ada";
                    received.push_back(tour);
                } else {
                    store.tours = { tour, tourRow("b", "Alps") };
                }
                store.onTravel = [received](TravelOperation operation, const Json&) -> std::optional<Json> {
                    if (operation == TravelOperation::receivedTours)
                        return received;
                    return std::nullopt;
                };
                ToursPageArgs args;
                args.store = &store;
                auto* page = new ToursPage(args);
                column->addWidget(page);
                host.window.show();
                settle();

                ToursListView* view = page->toursView(test.received);
                ASSERT_TRUE(view->isVisibleTo(page));
                const QModelIndex index
                    = view->model()->index(page->toursModel(test.received)->rowOfId(QStringLiteral("a")), 0);
                const QRect row = view->visualRect(index);
                const QImage painted = view->viewport()->grab(row).toImage();

                view->openRow(index);
                settle();
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                settle();
                ASSERT_NE(view->rowWidget(), nullptr);
                EXPECT_EQ(view->rowWidget()->findChild<ArchiveSwipeRow*>() != nullptr, sharing);
                auto* name = view->rowWidget()->findChild<QLabel*>(QStringLiteral("tour-list-name-a"));
                ASSERT_NE(name, nullptr);
                EXPECT_TRUE(name->isVisible());
                const QImage live = view->viewport()->grab(row).toImage();
                EXPECT_EQ(differingPixels(painted, live), 0);
                // And the chevron points to the row's end, away from the name.
                auto* card = view->rowWidget()->findChild<TourListCard*>();
                ASSERT_NE(card, nullptr);
                const QRect chevron(card->chevron()->mapTo(view->viewport(), QPoint(0, 0)) - row.topLeft(),
                    card->chevron()->size());
                EXPECT_EQ(chevronPointsLeft(live, chevron), direction == Qt::RightToLeft);

                // Left again, the row is painted whole.
                view->openRow(QModelIndex());
                settle();
                EXPECT_EQ(differingPixels(painted, view->viewport()->grab(row).toImage()), 0);
            }
}
