// The page that starts, stops and watches the cloud completion of cities and countries, on a
// scripted store and a fake clock: the button's label and action, the review filter, polling that
// follows the program's lifecycle, the review list and its open action; PNGs of the page running
// and finished go to the build folder.
#include "core/app_lifecycle.h"
#include "localization_scope.h"
#include "places/cloud_geography_repair.h"
#include "places/ui/geography_repair_page.h"
#include "services/places_store_fake.h"
#include "support/page_dump.h"
#include "support/spin_until.h"
#include "toolkit/buttons.h"
#include "toolkit/navigator.h"
#include "toolkit/theme.h"
#include "ui/place_pieces/place_list_tile.h"
#include "ui/theme/orvanta_theme.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

using namespace orvanta;
using orvanta::test::spinUntil;

namespace {

// Checks the geography repair page against an in-memory store and a fake clock. Every cloud
// request is answered with the fixture's status JSON as it stands at that moment, so a test first
// sets status and then causes the request, by opening the page, clicking, advancing the clock or
// changing the lifecycle state. The store records the requests, and their number and last action
// show what the page sent. Two tests without the fixture cover the rules for the button and for
// the review filter. The places for both the filter and the fixture are built here.
SavedPlace place(const char* id, const char* city, const char* country, bool cityUnavailable = false)
{
    SavedPlace p;
    p.id = QString::fromUtf8(id);
    p.name = QStringLiteral("Place ") + QString::fromUtf8(id);
    p.point = PlacePoint { 45.0, 9.0 };
    p.city = QString::fromUtf8(city);
    p.country = QString::fromUtf8(country);
    p.cityUnavailable = cityUnavailable;
    return p;
}

// Nothing polls on its own here: the page gets this clock, so a poll falls due only when a test
// advances it.
struct GeographyPage : ::testing::Test {
    QWidget host;
    Navigator* navigator = nullptr;
    InMemoryPlacesStore store;
    FakeClock clock;
    AppLifecycle lifecycle;
    Json status = Json::object(); // what every status answers
    QList<SavedPlace> opened;
    GeographyRepairPage* page = nullptr;

    void SetUp() override
    {
        Theme::installStyle();
        installLocalizations(&host);
        Theme::apply(&host, orvantaTheme(Appearance {}));
        host.setAutoFillBackground(true);
        host.resize(420, 760);
        navigator = new Navigator(&host);
        navigator->resize(host.size());
        navigator->pushRoute(new Route(new QWidget, Route::Kind::page, QStringLiteral("first")));
        // Of these four, a and d need a review: a has no country and d only a blank for its city.
        // Place b is marked as having no city to find, and c is complete.
        store.places = { place("a", "Milano", ""), place("b", "", "IT", true), place("c", "Roma", "IT"),
            place("d", " ", "FR") };
        // Reads status when the request is made, not when the hook is installed. Other operations
        // get no answer from here.
        store.onTravel = [this](TravelOperation operation, const Json&) -> std::optional<Json> {
            if (operation != TravelOperation::cloudGeography)
                return std::nullopt;
            return status;
        };
        // The page polls only while the program is resumed, so this has to be reported before a
        // page opens.
        lifecycle.report(LifecycleState::resumed);
        host.show();
    }

    // Set status, or a failure for the next call, before calling this, because the first request
    // goes out while it waits. The ASSERT inside leaves only this helper, so a test goes on after
    // it fails.
    void open()
    {
        GeographyRepairArgs args;
        args.store = &store;
        args.openPlace = [this](SavedPlace p) -> QCoro::Task<void> {
            opened.append(p);
            co_return;
        };
        page = new GeographyRepairPage(args, { &lifecycle, &clock });
        // The route takes the page over, so the page pointer must not be used once the route is
        // popped.
        navigator->pushRoute(new Route(page, Route::Kind::page, QStringLiteral("geography-repair")));
        ASSERT_TRUE(spinUntil([&] { return store.calls.contains(QStringLiteral("travel")); }))
            << "observed after the first frame";
    }
    // Counts the requests since the start of the test, whatever their action, so tests compare
    // running totals.
    int sent() const { return int(store.travels.size()); }
    QString lastAction() const
    {
        // Needs at least one recorded request, which open() has waited for. A request without an
        // action reads as an empty string.
        return QString::fromStdString(store.travels.back().second.value("action", ""));
    }
    // The widget as shown now: a rebuild leaves the previous one hidden until it is deleted.
    template <typename T = QWidget> T* find(const QString& key) const
    {
        for (T* widget : page->findChildren<T*>(key))
            if (widget->isVisibleTo(page))
                return widget;
        return nullptr;
    }
    // A missing widget and a hidden one both count as not shown.
    bool shown(const QString& key) const
    {
        QWidget* widget = find(key);
        return widget && widget->isVisibleTo(page);
    }

    ::testing::AssertionResult render(const QString& name)
    {
        return orvanta::test::matchesPageDump(host, name);
    }
};

} // namespace

TEST(GeographyRepairPageRules, ButtonLabelAndActionPrecedence)
{
    using L = GeographyRepairLabel;
    using A = GeographyRepairAction;
    // For the action, busy beats failed, failed beats running, and otherwise the job is run. The
    // label takes no account of busy: failed gives retry, then running gives stop, then unresolved
    // places give retry, and complete is what remains.
    const struct {
        bool busy, failed, running;
        int unresolved;
        L label;
        A action;
    } cases[] = {
        { false, false, false, 0, L::complete, A::run }, // before the first run
        { false, false, false, 3, L::retry, A::run }, // the last run left places to review
        { false, false, true, 3, L::stop, A::stop },
        { false, true, true, 0, L::retry, A::observe }, // failed wins over running
        { false, true, false, 0, L::retry, A::observe },
        { true, false, true, 0, L::stop, A::none }, // nothing while a request is on its way
        { true, true, false, 2, L::retry, A::none },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(geographyRepairLabel(c.failed, c.running, c.unresolved), c.label)
            << c.busy << c.failed << c.running << c.unresolved;
        EXPECT_EQ(geographyRepairAction(c.busy, c.failed, c.running), c.action)
            << c.busy << c.failed << c.running << c.unresolved;
    }
}

TEST(GeographyRepairPageRules, ReviewFilter)
{
    // A place needs a review when its country is missing, or when its city is blank and not marked
    // as unavailable. The mark excuses the city only, so row 5 is still reviewed for its country,
    // and the two spaces in row 4 count as blank.
    const struct {
        SavedPlace place;
        bool review;
    } cases[] = {
        { place("1", "Milano", ""), true }, // a city but no country
        { place("2", "", "IT", true), false }, // no city, marked as having none
        { place("3", "", "IT"), true },
        { place("4", "  ", "IT"), true },
        { place("5", "", "", true), true },
        { place("6", "Roma", "IT"), false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(needsGeographyReview(c.place), c.review) << c.place.id->toStdString();
}

TEST_F(GeographyPage, PollsWhileResumedOnly)
{
    // The job is running but has no batch leased, which is what waiting() reports.
    status = Json::parse(R"({"running": true, "leased": 0, "total": 10, "checked": 2})");
    open();
    EXPECT_EQ(lastAction(), "status");
    EXPECT_TRUE(page->repair().waiting());
    // One interval brings exactly one more request, the second after the one sent on opening.
    clock.advance(CloudGeographyRepair::kPollIntervalMs);
    EXPECT_EQ(sent(), 2);

    // The states follow one another without a resume in between, so polling has to stay off across
    // all three.
    for (const LifecycleState away :
        { LifecycleState::inactive, LifecycleState::hidden, LifecycleState::paused }) {
        lifecycle.report(away);
        EXPECT_FALSE(page->repair().observing());
        // Three intervals would be enough for several polls, so an unchanged count shows that none
        // was left scheduled.
        clock.advance(CloudGeographyRepair::kPollIntervalMs * 3);
        EXPECT_EQ(sent(), 2);
    }
    lifecycle.report(LifecycleState::resumed);
    EXPECT_EQ(sent(), 3) << "back in front: the status at once";
    EXPECT_TRUE(page->repair().pollScheduled());

    navigator->pop();
    // A timer still pending here could fire for a page that is gone. The page is deleted some time
    // after the pop, hence the wait.
    ASSERT_TRUE(spinUntil([&] { return clock.pendingTimers() == 0; })) << "closing disposes the repair";
}

TEST_F(GeographyPage, RunningThenFinishedWithItsReviewList)
{
    // Nothing is running and no place is unresolved, so the button offers a first run.
    status = Json::parse(R"({"running": false})");
    open();
    auto* action = find<AppButton>(QStringLiteral("geography-action"));
    ASSERT_TRUE(action);
    EXPECT_EQ(action->text(), "Complete cities and countries");

    // Changed before the click, because the answer to "start" already carries the state of the
    // running job.
    status = Json::parse(R"({"running": true, "leased": 1, "total": 4, "checked": 1, "updated": 1})");
    QTest::mouseClick(action, Qt::LeftButton);
    EXPECT_EQ(lastAction(), "start");
    // Looked up again because a rebuild may have replaced the button, leaving the old pointer on a
    // hidden one.
    action = find<AppButton>(QStringLiteral("geography-action"));
    EXPECT_EQ(action->text(), "Stop");
    EXPECT_EQ(find<QLabel>(QStringLiteral("geography-status"))->text(), "Cloud completion in progress…");
    EXPECT_EQ(find(QStringLiteral("geography-progress"))->accessibleName(), "Checked 1 of 4 points");
    // The review list appears only after the job has ended.
    EXPECT_FALSE(page->reviewList());
    EXPECT_TRUE(render(QStringLiteral("geography-repair-running")));

    // All 4 points are checked: 2 updated and 2 unresolved. The unresolved ones turn the button to
    // "Retry" although nothing failed.
    status = Json::parse(R"({"running": false, "total": 4, "checked": 4, "updated": 2, "unresolved": 2})");
    clock.advance(CloudGeographyRepair::kPollIntervalMs);
    EXPECT_TRUE(shown(QStringLiteral("geography-finished")));
    EXPECT_EQ(find<AppButton>(QStringLiteral("geography-action"))->text(), "Retry");
    EXPECT_FALSE(page->repair().pollScheduled()) << "the page's repair ends with the job";
    ASSERT_TRUE(page->reviewList());
    // The list loads its places from the store by itself, so the end of the job does not mean that
    // its rows are ready.
    ASSERT_TRUE(spinUntil([&] { return page->reviewList()->phase() == GeographyReviewList::Phase::shown; }));
    QApplication::processEvents();
    EXPECT_TRUE(shown(QStringLiteral("geography-review-a")));
    EXPECT_FALSE(shown(QStringLiteral("geography-review-b")));
    EXPECT_FALSE(shown(QStringLiteral("geography-review-c")));
    EXPECT_TRUE(shown(QStringLiteral("geography-review-d")));
    EXPECT_TRUE(render(QStringLiteral("geography-repair-finished")));

    // Taken before the click, so that the reload shows as an increase whatever the number of loads
    // so far.
    const int loads = int(store.calls.count(QStringLiteral("loadPlaces")));
    auto* row = find<PlaceListTile>(QStringLiteral("geography-review-a"));
    ASSERT_TRUE(row && row->header());
    // The click goes to the tile's header, which is the part that opens the place.
    QTest::mouseClick(row->header(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return opened.size() == 1; }));
    EXPECT_EQ(opened[0].id, QStringLiteral("a"));
    ASSERT_TRUE(spinUntil([&] { return store.calls.count(QStringLiteral("loadPlaces")) > loads; }))
        << "the list loads again after the place was closed";
}

TEST_F(GeographyPage, FailuresOfferRetry)
{
    // Set before the page opens, so that its very first status request is the one to fail.
    store.failNext(QStringLiteral("travel"), StateError(QStringLiteral("offline")));
    open();
    ASSERT_TRUE(spinUntil([&] { return page->repair().failed(); }));
    EXPECT_TRUE(shown(QStringLiteral("geography-failed")));
    auto* action = find<AppButton>(QStringLiteral("geography-action"));
    EXPECT_EQ(action->text(), "Retry");
    // The retry reads this finished job. It moves no clock, so the request comes from the click
    // alone.
    status = Json::parse(R"({"running": false, "total": 2, "checked": 2, "unresolved": 1})");
    QTest::mouseClick(action, Qt::LeftButton);
    EXPECT_EQ(lastAction(), "status") << "a failure is retried by reading the status";
    EXPECT_FALSE(page->repair().failed());

    // The review list's own failure offers its own retry.
    ASSERT_TRUE(page->reviewList());
    // The list's first load has to be over, or it could take the failure meant for the load
    // started below.
    ASSERT_TRUE(
        spinUntil([&] { return page->reviewList()->phase() != GeographyReviewList::Phase::loading; }));
    store.failNext(QStringLiteral("loadPlaces"), StateError(QStringLiteral("offline")));
    runDetached(page->reviewList()->load());
    ASSERT_TRUE(spinUntil([&] { return page->reviewList()->phase() == GeographyReviewList::Phase::failed; }));
    QApplication::processEvents();
    auto* retry = find<AppButton>(QStringLiteral("geography-review-retry"));
    ASSERT_TRUE(retry);
    // The failure was set for one call only, so this second load succeeds and the list is shown
    // again.
    QTest::mouseClick(retry, Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return page->reviewList()->phase() == GeographyReviewList::Phase::shown; }));
}
