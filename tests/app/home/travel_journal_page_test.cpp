#include "core/clock.h"
#include "home/ui/travel_journal_page.h"
#include "home/ui/travel_stats_summary.h"
#include "localization_scope.h"
#include "models/folded_place_names.h"
#include "platform/preferences.h"
#include "services/places_store_fake.h"
#include "services/travel_operation.h"
#include "state/appearance_state.h"
#include "state/places_state.h"
#include "support/task_capture.h"
#include "support/task_wait.h"
#include "toolkit/lazy_row_list.h"
#include "toolkit/text_field.h"
#include "ui/place_pieces/place_info_rows_preference.h"
#include "ui/shared/archive_count_text.h"

#include <QCoreApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace orvanta;

namespace {

SavedPlace place(const char* id, const char* name, std::optional<QString> status = std::nullopt,
    const char* city = "", const char* country = "")
{
    SavedPlace p;
    p.id = QString::fromUtf8(id);
    p.name = QString::fromUtf8(name);
    p.visitStatus = std::move(status);
    p.city = QString::fromUtf8(city);
    p.country = QString::fromUtf8(country);
    return p;
}

void settle()
{
    for (int i = 0; i < 4; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

int searchRecords(const InMemoryPlacesStore& store)
{
    int count = 0;
    for (const auto& [operation, arguments] : store.travels)
        if (operation == TravelOperation::recordActivity
            && arguments.value("detail", std::string()) == "locations")
            ++count;
    return count;
}

QStringList names(const QList<SavedPlace>& places)
{
    QStringList list;
    for (const SavedPlace& p : places)
        list << p.name;
    return list;
}

// One page over a fake data layer, preferences and clock, under a chosen density.
struct Journal {
    FakeClock clock;
    MemoryPreferences preferences;
    InMemoryPlacesStore store { QStringLiteral("A") };
    std::optional<QString> owner = QStringLiteral("A");
    PlacesState places { &store, clock };
    AppearanceState appearance { nullptr, [this] { return owner; }, &preferences };
    QWidget host;
    TravelJournalPage* page = nullptr;

    explicit Journal(QList<SavedPlace> stored = {})
    {
        store.places = std::move(stored);
        test::waitForTask(places.refresh());
        installLocalizations(&host);
        AppearanceScope::install(&host, &appearance);
        appearance.start();
        host.resize(500, 900);
        new QVBoxLayout(&host);
    }
    ~Journal()
    {
        delete page;
        appearance.dispose();
    }
    TravelJournalPage* open()
    {
        TravelJournalPage::Options options;
        options.store = &store;
        options.places = &places;
        options.preferences = &preferences;
        options.clock = &clock;
        options.owner = [this] { return owner; };
        page = new TravelJournalPage(std::move(options), &host);
        host.layout()->addWidget(page);
        host.show();
        settle();
        return page;
    }
};

} // namespace

TEST(TravelJournalRulesTest, FilterAndSearchPickTheShownPlacesInOrder)
{
    const QList<SavedPlace> stored { place("1", "Paris Café Central", "visited"), place("2", "Louvre"),
        place("3", "café de Flore", "wish"), place("4", "Paris Plage", "visited") };
    TravelJournalPlaces derived;
    const FoldedPlaceNames folded;
    derived.setPlaces(stored, folded.of(stored));
    struct Case {
        const char* query;
        QString filter;
        NameOrder order;
        QStringList expected;
    };
    const Case cases[] = {
        { "café paris", kVisitFilterAll, NameOrder::original, { "Paris Café Central" } },
        { "  PARIS   cafe ", kVisitFilterAll, NameOrder::original, { "Paris Café Central" } },
        { "   ", kVisitFilterAll, NameOrder::original,
            { "Paris Café Central", "Louvre", "café de Flore", "Paris Plage" } },
        { "", kVisitFilterWish, NameOrder::original, { "Louvre", "café de Flore" } }, // no status is a wish
        { "", kVisitFilterVisited, NameOrder::descending, { "Paris Plage", "Paris Café Central" } },
        { "caf", kVisitFilterAll, NameOrder::ascending, { "café de Flore", "Paris Café Central" } },
        { "rome", kVisitFilterAll, NameOrder::ascending, {} },
    };
    for (const Case& c : cases) {
        QStringList shown;
        for (const qsizetype i :
            derived.shown(travelSearchTokens(QString::fromUtf8(c.query)), c.filter, c.order))
            shown << stored[i].name;
        EXPECT_EQ(shown, c.expected) << c.query << " / " << c.filter.toStdString();
    }
    // The statistics cover every place, whatever is shown.
    EXPECT_EQ(derived.summary().uniquePlaces(), 2);
}

TEST(TravelJournalPageTest, SearchFilterCountAndTheDelayedSearchRecord)
{
    Journal journal({ place("1", "Paris Café Central", "visited", "Paris", "FR"),
        place("2", "Louvre", std::nullopt, "Paris", "FR") });
    TravelJournalPage* page = journal.open();
    auto* count = journal.host.findChild<QLabel*>("locations-count");
    ASSERT_TRUE(count);
    EXPECT_EQ(count->text(), "2");
    EXPECT_EQ(journal.host.findChild<ArchiveCountText*>("travel-visited-count")->text(), "1");

    page->searchField()->setText(QStringLiteral("café"));
    journal.clock.advance(300);
    page->searchField()->setText(QStringLiteral("café paris"));
    journal.clock.advance(599);
    EXPECT_EQ(searchRecords(journal.store), 0) << "typing goes on";
    journal.clock.advance(1);
    EXPECT_EQ(searchRecords(journal.store), 1);
    EXPECT_EQ(names(page->shownPlaces()), QStringList { "Paris Café Central" });
    EXPECT_EQ(count->text(), "1");

    page->setQuery(QStringLiteral("   "));
    journal.clock.advance(1000);
    EXPECT_EQ(searchRecords(journal.store), 1) << "blanks are never recorded";
    EXPECT_EQ(page->shownPlaces().size(), 2);

    page->setFilter(kVisitFilterWish);
    page->setQuery(QStringLiteral("café"));
    settle();
    EXPECT_TRUE(page->shownPlaces().isEmpty());
    EXPECT_TRUE(journal.host.findChild<QLabel*>("locations-empty")->isVisible());
    EXPECT_EQ(journal.host.findChild<ArchiveCountText*>("travel-visited-count")->text(), "1")
        << "the statistics do not follow the filter";
}

TEST(TravelJournalPageTest, PhotoIconsAndRowsBelongToEachDensityAndUser)
{
    Journal journal({ place("1", "Louvre") });
    capture(journal.preferences.setValue(
        PlaceInfoRowsPreference::keyFor(QStringLiteral("B"), PlaceInfoRowsPreference::kLocations), 1));
    capture(journal.preferences.setValue(
        locationPhotoIconsKey(true, QStringLiteral("A")), QStringLiteral("yes")));
    TravelJournalPage* page = journal.open();
    EXPECT_FALSE(page->photoIcons()) << "a value of the wrong type reads as off";

    page->togglePhotoIcons();
    settle();
    EXPECT_TRUE(page->photoIcons());
    EXPECT_EQ(journal.preferences.value(locationPhotoIconsKey(false, QStringLiteral("A"))), QVariant(true));
    capture(journal.appearance.selectCompact(true));
    settle();
    EXPECT_FALSE(page->photoIcons()) << "the compact layout keeps its own switch";

    page->setRows(2);
    settle();
    EXPECT_EQ(journal.preferences.value(
                  PlaceInfoRowsPreference::keyFor(QStringLiteral("A"), PlaceInfoRowsPreference::kLocations)),
        QVariant(2));
    // Another user starts from the defaults (not A's choices) and then gets their own stored rows.
    journal.owner = QStringLiteral("C");
    journal.store.setUser(QStringLiteral("C"));
    settle();
    EXPECT_EQ(page->rows(), 3);
    journal.owner = QStringLiteral("B");
    journal.store.setUser(QStringLiteral("B"));
    settle();
    EXPECT_EQ(page->rows(), 1);
    capture(journal.appearance.selectCompact(false));
    settle();
    EXPECT_FALSE(page->photoIcons());
}
