// The place search on a scripted map page and a fake clock: when the map search runs, which answers
// count, what the list shows in both variants, and how the screen closes.
#include "core/app_lifecycle.h"
#include "core/errors.h"
#include "localization_scope.h"
#include "places/ui/place_search_page.h"
#include "places/ui/point_picker.h"
#include "platform/geolocation.h"
#include "services/desktop_location.h"
#include "services/places_store_fake.h"
#include "shell/app_activity_scope.h"
#include "support/recording_map.h"
#include "support/task_capture.h"
#include "toolkit/navigator.h"
#include "toolkit/progress.h"
#include "toolkit/text_field.h"
#include "toolkit/theme.h"
#include "ui/place_pieces/place_list_tile.h"
#include "ui/theme/orvanta_theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QInputMethodEvent>
#include <QLabel>
#include <QScopeGuard>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace orvanta;
using orvanta::test::RecordingMap;
using orvanta::test::settleEvents;

namespace {

// The map page: every "search" waits until the test answers it.
struct ScriptedMap {
    // One pending search: the arguments the page sent and the completion that ends its wait.
    struct Request {
        Json args;
        Completion<std::optional<Json>> answer;
    };
    std::vector<Request> requests;

    // The returned function keeps a pointer to this object, so the map must outlive every service
    // built on it.
    MapRequest request()
    {
        return [this](QString method, Json args) -> QCoro::Task<std::optional<Json>> {
            EXPECT_EQ(method, "search");
            requests.push_back({ args, {} });
            // The coroutine waits on its own copy, because the vector may move its elements when
            // another search arrives, or be cleared by a test. Setting the stored completion must
            // reach this copy, so the two share one state.
            Completion<std::optional<Json>> answer = requests.back().answer;
            co_return co_await answer;
        };
    }
    // at() throws when no such request was made, so a wrong index fails the test rather than
    // reading past the end.
    QString query(size_t i) const
    {
        return QString::fromStdString(requests.at(i).args["query"].get<std::string>());
    }
    // Ends the wait of request i with parsed JSON. The page sees the reply once events have run,
    // so callers follow this with settleEvents().
    void answer(size_t i, const char* json) { requests.at(i).answer.setValue(parseJson(QByteArray(json))); }
};

SavedPlace saved(const char* id, const char* name, PlacePoint point, const char* city = "",
    const char* country = "", const char* address = "")
{
    SavedPlace p;
    p.id = QString::fromLatin1(id);
    p.name = QString::fromUtf8(name);
    p.point = point;
    p.city = QString::fromUtf8(city);
    p.country = QString::fromLatin1(country);
    p.address = QString::fromUtf8(address);
    return p;
}

// Builds a place as the map search would give it: no saved id, and a provider id only when one is
// passed. That absence lets the duplicate test fall back on name and position.
SavedPlace result(const char* name, PlacePoint point, const char* providerId = nullptr)
{
    SavedPlace p;
    p.name = QString::fromUtf8(name);
    p.point = point;
    p.provider = QStringLiteral("apple");
    if (providerId)
        p.providerId = QString::fromLatin1(providerId);
    return p;
}

// The four saved places are chosen for their overlaps. Three hold "rom" somewhere: Colosseo and
// Pantheon through the city Rome, Café Roma through its name although it lies in Paris. Two are in
// IT and two in FR.
const SavedPlace kColosseo
    = saved("a1", "Colosseo", { 41.8902, 12.4922 }, "Rome", "IT", "Piazza del Colosseo");
const SavedPlace kPantheon = saved("a2", "Pantheon", { 41.8986, 12.4769 }, "Rome", "IT");
const SavedPlace kLouvre = saved("a3", "Louvre", { 48.8606, 2.3376 }, "Paris", "FR");
const SavedPlace kCafe = saved("a4", "Café Roma", { 48.85, 2.35 }, "Paris", "FR");

// Holds what a search page borrows: clock, scripted map, store and navigator. A test opens the
// page with open() or openPanel(), changes the text with type(), moves the clock by hand and reads
// the list back with shown().
struct SearchFixture : ::testing::Test {
    void SetUp() override
    {
        // The location and lifecycle objects are shared by the whole process, so they are reset
        // before and after each test to keep one test's state out of the next.
        DesktopLocation::resetForTests();
        DesktopLocation::setGeolocation(std::make_shared<FakeGeolocation>());
        AppLifecycle::instance().resetForTesting();
        installLocalizations(&navigator);
        AppActivityScope::install(&navigator, &store);
        navigator.resize(600, 700);
        // This route stays at the bottom while searches open and close above it, which is why a
        // closed search leaves a depth of 1.
        navigator.pushRoute(new Route(new QWidget)); // the screen that opens the search
        navigator.show();
    }
    void TearDown() override
    {
        // The routes close and their events run before the shared objects are reset, so no page is
        // still at work while the state under it changes.
        navigator.closeAll();
        settleEvents();
        DesktopLocation::resetForTests();
        AppLifecycle::instance().resetForTesting();
    }
    // Each call makes a new service, but they all feed the same map, so requests from successive
    // pages pile up in one list. Tests either clear it or count on, as with answers 1 to 3 in the
    // sections test.
    PlaceSearchArgs args(bool home = false)
    {
        PlaceSearchArgs a;
        a.service = std::make_shared<PlaceSearchService>(map.request());
        a.clock = &clock;
        a.savedPlaces = { kColosseo, kPantheon, kLouvre, kCafe };
        a.embedded = home;
        a.homeMode = home;
        a.mapBuilder = [](const MapScene& scene) { return new RecordingMap(scene); };
        return a;
    }
    // The page variant as a route, its result captured.
    PlaceSearchPage* open(PlaceSearchArgs a)
    {
        // Replaces the earlier capture, so closed speaks of the latest page. Results of a previous
        // page must be read before this call.
        closed = capture(openPlaceSearch(&navigator, std::move(a)));
        settleEvents();
        // Takes the first search page found under the navigator, so an earlier one has to be
        // closed and its events settled before another is opened.
        page = navigator.findChild<PlaceSearchPage*>();
        return page;
    }
    // The home panel, placed as the home shell places it.
    PlaceSearchPage* openPanel(PlaceSearchArgs a)
    {
        // Replaces any onClosed the caller set. The panel is a child of a route and not a route
        // itself, so its result comes through this callback and closed stays untouched.
        a.onClosed = [this](const std::optional<SavedPlace>& place) { panelClosed.push_back(place); };
        auto* first = new QWidget;
        navigator.pushRoute(new Route(first));
        page = new PlaceSearchPage(std::move(a), first);
        page->resize(600, 420);
        page->show();
        settleEvents();
        return page;
    }
    // The painted row of this name, made live as the pointer over it makes it.
    PlaceListTile* liveRow(const QString& name)
    {
        // Searches from the first row for one exact name and gives null when no row has it. Names
        // shared by several rows, such as "place-search-result", yield the first of them.
        PlaceSearchListView* list = page->list();
        const QModelIndexList found = list->model()->match(
            list->model()->index(0, 0), PlaceSearchListModel::RowNameRole, name, 1, Qt::MatchExactly);
        if (found.isEmpty())
            return nullptr;
        list->openRow(found.first());
        return list->rowWidget();
    }
    void type(const QString& text)
    {
        // Replaces the whole text rather than adding to it, so type("Colo") after type("Col")
        // leaves "Colo". The clock does not move here, so a pause started by the text is still
        // running afterwards.
        page->field()->setText(text);
        settleEvents();
    }
    QStringList shown() const
    {
        // Flattens the list to strings so sections and order can be compared in one go. Headings,
        // messages and the failure row fall to the default case and give their own text.
        QStringList out;
        for (const auto& item : page->items()) {
            using Kind = PlaceSearchPage::ListItem::Kind;
            switch (item.kind) {
            case Kind::savedPlace:
                out << QStringLiteral("saved:") + item.place.name;
                break;
            case Kind::mapPlace:
                out << QStringLiteral("map:") + item.place.name;
                break;
            case Kind::divider:
                out << QStringLiteral("--");
                break;
            default:
                out << item.text;
            }
        }
        return out;
    }
    QStringList activities() const
    {
        // Keeps the activity records out of everything the store was asked to do, each as
        // verb/detail, in the order they were made.
        QStringList out;
        for (const auto& [operation, arguments] : store.travels)
            if (operation == TravelOperation::recordActivity)
                out << QString::fromStdString(
                    arguments["verb"].get<std::string>() + "/" + arguments["detail"].get<std::string>());
        return out;
    }

    // Members are destroyed in reverse order, so the navigator and its pages go before the store,
    // map and clock they use. Keep navigator below those three.
    FakeClock clock;
    ScriptedMap map;
    InMemoryPlacesStore store;
    Navigator navigator;
    QPointer<PlaceSearchPage> page;
    std::shared_ptr<Captured<std::optional<SavedPlace>>> closed;
    std::vector<std::optional<SavedPlace>> panelClosed;
};

TEST_F(SearchFixture, TypingPausesBeforeTheMapSearch)
{
    for (bool home : { false, true }) {
        SCOPED_TRACE(home ? "home panel" : "page");
        // Emptied for each variant so that request 0 is the one this round makes.
        map.requests.clear();
        const qint64 pause = home ? 650 : 400;
        home ? openPanel(args(true)) : open(args());
        type(QStringLiteral("Col"));
        // Stops 100 ms short of the pause, at 300 ms on the page and 550 ms in the panel, so the
        // next text arrives while it still runs.
        clock.advance(pause - 100);
        settleEvents();
        EXPECT_TRUE(map.requests.empty());
        type(QStringLiteral("Colo")); // restarts the pause
        // On the page this is 300 + 399 = 699 ms after the first text but 399 ms after the second.
        // A pause that had not restarted would have searched by now; the single millisecond below
        // completes it.
        clock.advance(pause - 1);
        settleEvents();
        EXPECT_TRUE(map.requests.empty());
        clock.advance(1);
        settleEvents();
        ASSERT_EQ(map.requests.size(), 1u);
        EXPECT_EQ(map.query(0), "Colo");
        EXPECT_TRUE(page->isSearching());
        EXPECT_TRUE(page->findChild<LinearProgress*>()->isVisibleTo(page));

        map.answer(0, R"([{"name":"Colosseum Hotel","latitude":41.9,"longitude":12.5}])");
        settleEvents();
        EXPECT_FALSE(page->isSearching());
        EXPECT_TRUE(shown().contains(QStringLiteral("map:Colosseum Hotel")));

        // Back to two letters: the results go and nothing starts.
        type(QStringLiteral("Co"));
        EXPECT_FALSE(page->mapResults());
        EXPECT_FALSE(page->pauseRunning());
        // Far longer than either pause, so a timer left over from the longer text would show up as
        // a second request.
        clock.advance(5000);
        settleEvents();
        EXPECT_EQ(map.requests.size(), 1u);
        // The panel is closed through finish(), since it is no route of its own. The cast drops
        // what pop() returns, so that both arms of the conditional are void.
        home ? page->finish(std::nullopt) : (void)navigator.pop();
        settleEvents();
    }
}

// Two Latin letters start nothing, as "Co" shows in the test above, but two Han characters can be
// a full place name and must search after the ordinary pause.
TEST_F(SearchFixture, TwoCharacterHanQueriesSearch)
{
    open(args());
    type(QStringLiteral("東京"));
    clock.advance(400);
    settleEvents();
    ASSERT_EQ(map.requests.size(), 1u);
}

TEST_F(SearchFixture, ComposingStartsNothingUntilItEnds)
{
    open(args());
    type(QStringLiteral("Seo"));
    // "Seo" has already started the pause, so the unfinished "ul" must stop a running one and not
    // merely avoid starting another.
    QInputMethodEvent preedit(QStringLiteral("ul"), {});
    QApplication::sendEvent(page->field(), &preedit);
    settleEvents();
    EXPECT_FALSE(page->pauseRunning());
    // Five times the page's pause, with the composition still open.
    clock.advance(2000);
    settleEvents();
    EXPECT_TRUE(map.requests.empty());

    // An event with no preedit text ends the composition, and its commit string goes in at the
    // cursor: "Seo" and "ul" make "Seoul", which starts the pause anew.
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("ul"));
    QApplication::sendEvent(page->field(), &commit);
    settleEvents();
    EXPECT_TRUE(page->pauseRunning());
    clock.advance(400);
    settleEvents();
    ASSERT_EQ(map.requests.size(), 1u);
    EXPECT_EQ(map.query(0), "Seoul");
}

TEST_F(SearchFixture, OneSearchPerQueryAndLateRepliesAreIgnored)
{
    open(args());
    type(QStringLiteral("Louvre"));
    auto* run = page->findChild<QAbstractButton*>(QStringLiteral("place-search-run"));
    // The button searches at once, without waiting for the pause that the typed text started.
    run->click();
    settleEvents();
    EXPECT_FALSE(run->isEnabled());
    // Three triggers now meet for one query: the button, this direct call and the pause running
    // out. One request must come of them.
    runDetached(page->runMapSearch()); // the keyboard's search action while one runs
    clock.advance(400);
    settleEvents();
    ASSERT_EQ(map.requests.size(), 1u);

    // The text changes while request 0 is still open. Its reply must end the searching state and
    // free the button, yet leave no results behind.
    type(QStringLiteral("Louvre Paris"));
    map.answer(0, R"([{"name":"Musée du Louvre","latitude":48.86,"longitude":2.33}])");
    settleEvents();
    EXPECT_FALSE(page->mapResults()) << "the reply belongs to the old query";
    EXPECT_FALSE(page->isSearching());
    EXPECT_TRUE(run->isEnabled());
    // The clock has not moved since the new text, so the new query is still waiting for its own
    // pause.
    EXPECT_TRUE(page->pauseRunning());
}

TEST_F(SearchFixture, FailuresAndTimeOutShowSearchFailed)
{
    // Each case ends the same open search in its own way. The malformed reply is valid JSON, but
    // an object where the search expects an array.
    const struct {
        const char* name;
        std::function<void(SearchFixture&)> fail;
    } cases[] = {
        { "20 s time-out", [](SearchFixture& f) { f.clock.advance(20000); } },
        { "malformed reply", [](SearchFixture& f) { f.map.answer(0, R"({"name":"Rome"})"); } },
        { "bridge error",
            [](SearchFixture& f) {
                f.map.requests.at(0).answer.setError(
                    std::make_exception_ptr(StateError(QStringLiteral("offline"))));
            } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both records are emptied because the cases answer request 0 and the activities are
        // compared as a complete list.
        map.requests.clear();
        store.travels.clear();
        open(args());
        type(QStringLiteral("Rome"));
        clock.advance(400);
        settleEvents();
        ASSERT_EQ(map.requests.size(), 1u);
        // One millisecond short of the limit the search must still be open. The time-out case then
        // moves the clock well past 20 s, while the other two fail before the limit.
        clock.advance(19999);
        settleEvents();
        EXPECT_TRUE(page->isSearching());
        c.fail(*this);
        settleEvents();
        EXPECT_TRUE(page->hasFailed());
        EXPECT_FALSE(page->isSearching());
        EXPECT_FALSE(page->findChild<LinearProgress*>()->isVisibleTo(page));
        auto* failed = page->findChild<QLabel*>(QStringLiteral("place-search-failed"));
        EXPECT_TRUE(failed->isVisibleTo(page));
        EXPECT_EQ(failed->text(), "Search is unavailable. Please try again.");
        // The saved places still answer.
        EXPECT_TRUE(shown().contains(QStringLiteral("saved:Colosseo")));
        // The exact list shows that the start is recorded once and the failure once, in that
        // order, whichever way the search failed.
        EXPECT_EQ(activities(), (QStringList { "searched/places", "failed/places" }));
        navigator.pop();
        settleEvents();
    }
}

TEST_F(SearchFixture, HomePanelShowsFailureInItsList)
{
    openPanel(args(true));
    type(QStringLiteral("Rome"));
    clock.advance(650);
    settleEvents();
    // The 20 s count from the start of the request, which the 650 ms above brought about.
    clock.advance(20000);
    settleEvents();
    // The label exists in the panel too but stays hidden; the failure is instead the first list
    // item, ahead of the saved section.
    EXPECT_FALSE(page->findChild<QLabel*>(QStringLiteral("place-search-failed"))->isVisibleTo(page));
    ASSERT_FALSE(page->items().isEmpty());
    EXPECT_EQ(page->items().first().kind, PlaceSearchPage::ListItem::Kind::failed);
}

TEST_F(SearchFixture, NoSearchWhileAnotherRouteIsAbove)
{
    open(args());
    type(QStringLiteral("Pantheon"));
    // The pause is already running when the other route covers the page, so the check has to be
    // made when the pause ends and not when the text is typed.
    navigator.pushRoute(new Route(new QWidget));
    clock.advance(400);
    settleEvents();
    EXPECT_TRUE(map.requests.empty());
}

TEST(SavedPlaceMatcher, FoldedTokensInAnyOrderNamesStartingWithTheQueryFirst)
{
    // Each word of the query must be found somewhere in a place's texts, not all in the same one.
    // "col rom" takes "col" from the name Colosseo and "rom" from its city, while Café Roma lacks
    // "col" and is left out.
    const SavedPlaceMatcher matcher({ kColosseo, kPantheon, kLouvre, kCafe });
    const struct {
        const char* query;
        QStringList names;
    } cases[] = {
        { "col rom", { "Colosseo" } },
        { "ROM  col", { "Colosseo" } },
        { "fr", { "Café Roma", "Louvre" } }, // a country code matches every place of that country
        { "it", { "Colosseo", "Pantheon" } },
        { "cafe", { "Café Roma" } },
        { "rom", { "Café Roma", "Colosseo", "Pantheon" } }, // no name starts with "rom": by folded name
        { "", { "Café Roma", "Colosseo", "Louvre", "Pantheon" } },
        { "   ", { "Café Roma", "Colosseo", "Louvre", "Pantheon" } },
        { "piazza", { "Colosseo" } },
        { "madrid", {} },
    };
    for (const auto& c : cases) {
        QStringList names;
        for (const SavedPlace& place : matcher.matches(QString::fromUtf8(c.query)))
            names << place.name;
        EXPECT_EQ(names, c.names) << c.query;
    }
    // A name starting with the whole query leads even when it sorts later.
    const SavedPlaceMatcher starts(
        { saved("b1", "Alte Roma", { 1, 1 }), saved("b2", "Roma Termini", { 1, 1 }) });
    // By name alone Alte Roma would come first. It holds "roma" too, but does not start with it.
    EXPECT_EQ(starts.matches(QStringLiteral("roma")).first().name, "Roma Termini");
}

TEST(PlaceSearchDuplicates, PageAndHomeRules)
{
    // Carries a provider id, so it can be recognised even when the map gives another name and
    // position, as with "Fontana di Trevi" about 0.9° away in latitude.
    SavedPlace withProvider = saved("c1", "Trevi Fountain", { 41.9009, 12.4833 });
    withProvider.provider = QStringLiteral("apple");
    withProvider.providerId = QStringLiteral("I77");
    const SavedPlace near = saved("c2", "Bar Trevi", { 41.90, 12.48 });
    const QList<SavedPlace> all { withProvider, near, kColosseo };
    // Here all is every saved place and matching the part that fits the query. On position,
    // 41.90009 is 0.00009° from 41.90 and counts as the same place, while 41.90011 is 0.00011°
    // away and stays. For the query "roma", the panel moves both "Roma" and "ROMA" to the front
    // and keeps the order within each group.
    const struct {
        const char* name;
        bool home;
        QList<SavedPlace> matching;
        QString query;
        QList<SavedPlace> results;
        QStringList shown;
    } cases[] = {
        { "page: same provider id", false, { withProvider }, "trevi",
            { result("Fontana di Trevi", { 41.0, 12.0 }, "I77"), result("Trevi Hotel", { 41.9, 12.48 }) },
            { "Trevi Hotel" } },
        { "page: folded name within 0.0001°", false, { near }, "bar",
            { result("BAR TREVI", { 41.90009, 12.48009 }), result("Bar Trevi", { 41.90011, 12.48 }) },
            { "Bar Trevi" } },
        { "page: only the matching saved places count", false, { near }, "bar",
            { result("Fontana di Trevi", { 41.0, 12.0 }, "I77") }, { "Fontana di Trevi" } },
        { "home: any saved place, even one that does not match", true, { near }, "fontana",
            { result("Fontana di Trevi", { 41.0, 12.0 }, "I77"), result("Colosseo", { 41.8903, 12.4922 }) },
            {} },
        { "home: exact names first, order kept", true, {}, "roma",
            { result("Roma Termini", { 41.9, 12.5 }), result("Roma", { 41.9, 12.49 }),
                result("Villa Roma", { 1, 1 }), result("ROMA", { 44.0, 12.0 }) },
            { "Roma", "ROMA", "Roma Termini", "Villa Roma" } },
        { "page: no reordering", false, {}, "roma",
            { result("Roma Termini", { 41.9, 12.5 }), result("Roma", { 1, 1 }) },
            { "Roma Termini", "Roma" } },
    };
    for (const auto& c : cases) {
        QStringList names;
        // The page compares results with c.matching, the panel with all. That is why the I77
        // result stays in the third case but goes in the fourth, though neither passes the saved
        // fountain as a match.
        for (const SavedPlace& place : shownMapResults(c.results, all, c.matching, c.query, c.home))
            names << place.name;
        EXPECT_EQ(names, c.shown) << c.name;
    }
}

TEST_F(SearchFixture, SectionsAndWordingOfBothVariants)
{
    open(args());
    EXPECT_EQ(shown(),
        (QStringList { "Saved in Orvanta", "saved:Café Roma", "saved:Colosseo", "saved:Louvre",
            "saved:Pantheon", "--" }));
    // Choosing on the map belongs to the page and the close button to the panel. Clearing is
    // offered on the page once there is text, and stays hidden in the panel even then.
    EXPECT_NE(page->findChild<QAbstractButton*>(QStringLiteral("choose-on-map")), nullptr);
    EXPECT_EQ(page->findChild<QAbstractButton*>(QStringLiteral("close-home-search")), nullptr);
    EXPECT_FALSE(page->findChild<QAbstractButton*>(QStringLiteral("clear-place-search"))->isVisibleTo(page));
    type(QStringLiteral("Madrid"));
    EXPECT_TRUE(page->findChild<QAbstractButton*>(QStringLiteral("clear-place-search"))->isVisibleTo(page));
    clock.advance(400);
    settleEvents();
    map.answer(0, "[]");
    settleEvents();
    const QString noResults
        = QStringLiteral("No places found. Try a more specific name or choose on the map.");
    // The map section says it found nothing; the saved section does not say the same line again.
    EXPECT_EQ(shown(), (QStringList { "Saved in Orvanta", "No matching saved places", "--", noResults }));
    type(QStringLiteral("Louvre"));
    clock.advance(400);
    settleEvents();
    // The first result is 0.00001° from the saved Louvre in both directions and has the same name,
    // so it is dropped. Louvre Lens has another name and place and remains under "Suggestions".
    map.answer(1,
        R"([{"name":"Louvre","latitude":48.86061,"longitude":2.33761},{"name":"Louvre Lens","latitude":50.43,"longitude":2.8}])");
    settleEvents();
    EXPECT_EQ(shown(),
        (QStringList { "Saved in Orvanta", "saved:Louvre", "--", "Suggestions", "map:Louvre Lens" }));
    // The Louvre's row is named after the saved place, as its live row is.
    PlaceListTile* louvre = liveRow(QStringLiteral("tour-saved-place-a3"));
    ASSERT_TRUE(louvre);
    EXPECT_TRUE(louvre->isVisibleTo(page));
    EXPECT_EQ(louvre->options().place.name, "Louvre");
    navigator.pop();
    settleEvents();

    openPanel(args(true));
    EXPECT_TRUE(shown().isEmpty()) << "no saved section until something is typed";
    EXPECT_EQ(page->findChild<QAbstractButton*>(QStringLiteral("choose-on-map")), nullptr);
    type(QStringLiteral("Madrid"));
    EXPECT_FALSE(page->findChild<QAbstractButton*>(QStringLiteral("clear-place-search"))->isVisibleTo(page));
    clock.advance(650);
    settleEvents();
    // The request list was not cleared between the variants, so the panel's first search is number
    // 2 and its next one number 3.
    map.answer(2, "[]");
    settleEvents();
    EXPECT_EQ(shown(),
        (QStringList { "Saved in Orvanta", "No matching saved places", "--", "No worldwide results" }));
    type(QStringLiteral("Colosseo"));
    clock.advance(650);
    settleEvents();
    map.answer(3, R"([{"name":"Colosseo","latitude":41.8902,"longitude":12.4922}])");
    settleEvents();
    // A result hidden as a duplicate is still a result, so neither "Suggestions" nor "No worldwide
    // results" follows the divider.
    EXPECT_EQ(shown(), (QStringList { "Saved in Orvanta", "saved:Colosseo", "--" }))
        << "the only result is the saved place itself";
    page->findChild<QAbstractButton*>(QStringLiteral("close-home-search"))->click();
    settleEvents();
    // Closing by the button reports once, with no place, so the owner can tell it from a choice.
    ASSERT_EQ(panelClosed.size(), 1u);
    EXPECT_EQ(panelClosed[0], std::nullopt);
}

TEST_F(SearchFixture, AHomePanelWithoutSavedPlacesStillHasItsSection)
{
    PlaceSearchArgs a = args(true);
    a.savedPlaces.clear();
    openPanel(a);
    // Two Latin letters start no map search, so this list comes from the saved section alone: its
    // heading and message stand even with nothing saved.
    type(QStringLiteral("Ro"));
    EXPECT_EQ(shown(), (QStringList { "Saved in Orvanta", "No matching saved places", "--" }));
}

TEST_F(SearchFixture, RowsCloseWithTheirPlace)
{
    open(args());
    type(QStringLiteral("Pantheon"));
    clock.advance(400);
    settleEvents();
    map.answer(0, R"([{"name":"Pantheon Paris","latitude":48.846,"longitude":2.346,"providerId":"I9"}])");
    settleEvents();
    // Map rows all share this name. With a single result, the first match is the row wanted.
    PlaceListTile* tile = liveRow(QStringLiteral("place-search-result"));
    ASSERT_NE(tile, nullptr);
    tile->options().onTap();
    settleEvents();
    ASSERT_TRUE(closed->done);
    // There are two layers here: value holds the captured result, and the optional inside it is
    // empty when the search closes without a choice.
    ASSERT_TRUE(*closed->value);
    EXPECT_EQ((*closed->value)->name, "Pantheon Paris");
    // The reply names no provider, so "apple" must have been filled in while it was read.
    EXPECT_EQ((*closed->value)->provider, "apple");

    open(args());
    // The clock stands still from here on, so the saved row is chosen without any map search.
    type(QStringLiteral("Panth"));
    ASSERT_TRUE(liveRow(QStringLiteral("tour-saved-place-a2")));
    liveRow(QStringLiteral("tour-saved-place-a2"))->options().onTap();
    settleEvents();
    ASSERT_TRUE(closed->done);
    // Compares the whole place, so a saved row must hand back its id, address and position
    // unchanged, not just the name.
    EXPECT_EQ(*closed->value, kPantheon);
}

TEST_F(SearchFixture, ArrowKeysWalkThePlaceRowsAndEnterChoosesOne)
{
    open(args());
    type(QStringLiteral("Pa"));
    // Saved: Pantheon, Café Roma (Paris), Louvre (Paris): the rows in the order shown.
    const auto focusedName = [&] {
        // focusedItem() is an index into items(), which also holds headings and dividers. A
        // negative one means no row has the focus.
        const int index = page->focusedItem();
        return index < 0 ? QString() : page->items().at(index).place.name;
    };
    const auto press = [&](Qt::Key key) {
        // Sends the key to whichever widget holds the window's focus at that moment, so each press
        // carries on from where the last one left off, in the field or in the list.
        QTest::keyClick(page->window()->focusWidget(), key);
        settleEvents();
    };
    // The expected order is read from the page itself, so this test does not depend on how the
    // matcher sorts.
    QStringList rows;
    for (const auto& item : page->items())
        if (item.kind == PlaceSearchPage::ListItem::Kind::savedPlace)
            rows << item.place.name;
    ASSERT_GE(rows.size(), 2);
    page->field()->setFocus();
    press(Qt::Key_Down);
    EXPECT_EQ(focusedName(), rows[0]) << "Down leaves the field for the first row, past the heading";
    press(Qt::Key_Down);
    EXPECT_EQ(focusedName(), rows[1]);
    // Two presses from the second row: the first goes to rows[0], the second leaves the list for
    // the field.
    press(Qt::Key_Up);
    press(Qt::Key_Up);
    EXPECT_EQ(page->window()->focusWidget(), page->field()) << "Up from the first row returns to the field";
    press(Qt::Key_Down);
    press(Qt::Key_End);
    EXPECT_EQ(focusedName(), rows.last()) << "End: the last place row";
    press(Qt::Key_Home);
    EXPECT_EQ(focusedName(), rows[0]) << "Home: the first place row, past the heading";
    // Home left the focus on the first row, so Down moves to rows[1] and Return must choose that
    // one.
    press(Qt::Key_Down);
    press(Qt::Key_Return);
    ASSERT_TRUE(closed->done);
    ASSERT_TRUE(*closed->value);
    EXPECT_EQ((*closed->value)->name, rows[1]);
}

TEST_F(SearchFixture, ChoosingOnTheMap)
{
    // Each case runs the whole way from the search to the picker and back. An empty point becomes
    // a new place named by the field, while a tapped saved place wins over the field's text "xyz".
    const struct {
        const char* name;
        const char* field;
        std::optional<SavedPlace> tapped; // none: an empty point
        SavedPlace expected;
    } cases[] = {
        { "empty point, empty field: a manual place without name", "", std::nullopt,
            [] {
                SavedPlace p;
                p.point = PlacePoint { 10, 20 };
                return p;
            }() },
        { "empty point: named by the trimmed field", "  My spot ", std::nullopt,
            [] {
                SavedPlace p;
                p.name = QStringLiteral("My spot");
                p.point = PlacePoint { 10, 20 };
                return p;
            }() },
        { "saved place: returned as it is", "xyz", kLouvre, kLouvre },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PlaceSearchArgs a = args();
        // The store gets the same four places as the arguments, and the picker is expected to
        // offer four.
        store.places = a.savedPlaces;
        a.initialQuery = QString::fromUtf8(c.field);
        a.initialPoint = PlacePoint { 45, 7 };
        open(a);
        page->findChild<QAbstractButton*>(QStringLiteral("choose-on-map"))->click();
        settleEvents();
        auto* picker = navigator.findChild<PointPicker*>();
        ASSERT_NE(picker, nullptr);
        // The initial point may centre the map but must not count as a choice, or confirming
        // without a tap would return it.
        EXPECT_EQ(picker->point(), std::nullopt) << "the start position is looked at, not chosen";
        EXPECT_EQ(picker->mapScene().center, (PlacePoint { 45, 7 }));
        EXPECT_EQ(picker->saved().size(), 4);
        if (c.tapped)
            picker->selectPlace(*c.tapped);
        else
            picker->selectPoint(PlacePoint { 10, 20 });
        picker->confirm();
        settleEvents();
        ASSERT_TRUE(closed->done);
        ASSERT_TRUE(*closed->value);
        // The first star opens the captured value, the second the optional place. Comparing whole
        // places also shows that a manual place gets no id, provider or city.
        EXPECT_EQ(**closed->value, c.expected);
        // One confirmation closes both the picker and the search, leaving the fixture's bottom
        // route.
        EXPECT_EQ(navigator.depth(), 1);
    }
}

TEST_F(SearchFixture, SearchOnOpenRunsAtOnce)
{
    PlaceSearchArgs a = args();
    a.initialQuery = QStringLiteral("Kyoto");
    a.searchOnOpen = true;
    open(a);
    // The clock has not moved, so the request cannot come from the pause.
    ASSERT_EQ(map.requests.size(), 1u);
    EXPECT_FALSE(page->field()->hasFocus());

    navigator.pop();
    settleEvents();
    // Cleared so that an empty list proves the second opening sent nothing by itself.
    map.requests.clear();
    a.searchOnOpen = false;
    open(a);
    EXPECT_TRUE(map.requests.empty());
    EXPECT_TRUE(page->pauseRunning()) << "the initial text starts the pause";
}

// The home builds its panel before placing it: under a dark window the field's magnifier takes the
// dark theme's colour, not the default light one's.
TEST_F(SearchFixture, TheMagnifierTakesTheThemeOfTheWindowItIsPlacedIn)
{
    // Applying a theme can change the application's palette and font, which later tests would
    // inherit. The guard puts them back even when an assert leaves the test early.
    const QPalette palette = QApplication::palette();
    const QFont font = QApplication::font();
    const auto restore = qScopeGuard([&] {
        QApplication::setPalette(palette);
        QApplication::setFont(font);
    });
    const ThemeData dark = orvantaTheme({ AppLayout::dark, AppTypeface::system });
    // The order matters: the theme is on the navigator first, then the panel is built without a
    // parent and so outside that theme, and joins the dark window when its holder is pushed.
    Theme::apply(&navigator, dark);
    auto* holder = new QWidget;
    auto* panel = new PlaceSearchPage(args(true));
    (new QVBoxLayout(holder))->addWidget(panel);
    navigator.pushRoute(new Route(holder));
    settleEvents();
    QImage glyph;
    // The magnifier is found as the label that has a pixmap; if several had one, the last would be
    // taken.
    for (const QLabel* label : panel->findChildren<QLabel*>())
        if (!label->pixmap().isNull())
            glyph = label->pixmap().toImage();
    ASSERT_FALSE(glyph.isNull()) << "the magnifier is drawn";
    // Starts fully transparent and keeps the most opaque pixel, since the smoothed edges of the
    // glyph are faint and the solid part shows its colour best.
    QColor ink(Qt::transparent);
    for (int y = 0; y < glyph.height(); ++y)
        for (int x = 0; x < glyph.width(); ++x)
            if (glyph.pixelColor(x, y).alpha() > ink.alpha())
                ink = glyph.pixelColor(x, y);
    // rgb() leaves the alpha out, so a glyph that is nowhere fully opaque can still match the
    // theme's colour.
    EXPECT_EQ(ink.rgb(), dark.colors.onSurfaceVariant.rgb());
}

// Writes a picture of each variant for people to look at. It checks that the files could be saved
// and not what they show.
TEST_F(SearchFixture, Renders)
{
    Theme::installStyle();
    Theme::apply(&navigator, orvantaTheme(Appearance {}));
    const QString folder = QStringLiteral(ORVANTA_RENDER_DIR);
    // mkpath() also succeeds when the folder is already there, so repeated runs write over the
    // earlier pictures.
    QDir().mkpath(folder);
    open(args());
    type(QStringLiteral("Ro"));
    EXPECT_TRUE(page->grab().save(folder + QStringLiteral("/place-search-page.png")));
    navigator.pop();
    settleEvents();
    openPanel(args(true));
    type(QStringLiteral("Louvre"));
    // The panel's pause has to run out before there is a request 0 to answer; the page above sent
    // none, as "Ro" is too short.
    clock.advance(650);
    settleEvents();
    map.answer(0,
        R"([{"name":"Louvre Lens","latitude":50.43,"longitude":2.8,"address":"99 Rue Paul Bert","city":"Lens","country":"FR"}])");
    settleEvents();
    EXPECT_TRUE(page->grab().save(folder + QStringLiteral("/home-place-search.png")));
}

} // namespace
