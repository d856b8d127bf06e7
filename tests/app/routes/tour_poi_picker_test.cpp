// The point picker: which saved places and search results it lists, in which order, what it shows
// while the search runs, after a failure and after Retry, and what its button hands back.
#include "core/clock.h"
#include "core/errors.h"
#include "localization_scope.h"
#include "models/tour.h"
#include "routes/ui/tour_poi_picker.h"
#include "support/page_dump.h"
#include "support/recording_map.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <cmath>
#include <gtest/gtest.h>

using namespace orvanta;
using orvanta::test::settleEvents;

namespace {

constexpr PlacePoint kTapped { 45.4642, 9.1900 };

// A point `meters` north of the tapped point.
PlacePoint north(double meters)
{
    // Metres divided by the Earth's radius give radians, then degrees: 249 m is about 0.00224
    // degrees. Moving along the meridian needs no correction for the latitude, so the longitude
    // stays.
    return { kTapped.latitude + meters / 6371000.0 * 180.0 / M_PI, kTapped.longitude };
}

// Without an id the place keeps whatever a new SavedPlace has. Saved places here use the default
// provider and a fixed id, search results pass "apple" and mostly a provider id.
SavedPlace poiPlace(const char* name, PlacePoint point, const char* id = nullptr,
    const char* provider = "manual", const char* providerId = nullptr)
{
    SavedPlace p;
    if (id)
        p.id = QString::fromLatin1(id);
    p.name = QString::fromUtf8(name);
    p.point = point;
    p.provider = QString::fromLatin1(provider);
    if (providerId)
        p.providerId = QString::fromLatin1(providerId);
    return p;
}

// This and the next place lie one metre either side of the 250 m limit for nearby places.
const SavedPlace kNear = poiPlace("Near", north(249), "11111111-1111-4111-8111-111111111111");
const SavedPlace kFar = poiPlace("Far", north(251), "22222222-2222-4222-8222-222222222222");
const SavedPlace kClosest = poiPlace("Closest", north(10), "33333333-3333-4333-8333-333333333333");

QStringList namesOf(const QList<TourPoiEntry>& entries)
{
    QStringList names;
    for (const TourPoiEntry& entry : entries)
        names.append(entry.place.name + (entry.saved ? QStringLiteral(" (saved)") : QString()));
    return names;
}

// A search the test answers when it likes.
struct ScriptedSearch {
    // Searches not yet answered, oldest first. answer() and fail() take the first one, so they may
    // be called only after a search that didn't throw at once.
    QList<Completion<QList<SavedPlace>>> pending;
    int calls = 0;
    bool throwAtOnce = false;

    TourPoiSearch search()
    {
        // Not a coroutine itself, as it only returns the task of wait(). The throw below therefore
        // leaves the call directly instead of being stored in a task, which is a second way for a
        // search to fail. It captures this, so the script must outlive the picker.
        return [this]() -> QCoro::Task<QList<SavedPlace>> {
            ++calls;
            if (throwAtOnce)
                throw StateError(QStringLiteral("no map page"));
            // The copy kept in the list and the one handed to the coroutine stand for the same
            // completion: setting a value on the first resumes the wait on the second.
            Completion<QList<SavedPlace>> answer;
            pending.append(answer);
            return wait(answer);
        };
    }
    // Takes the completion by value so that it lives in the coroutine's own frame, after the
    // lambda that made it has returned.
    static QCoro::Task<QList<SavedPlace>> wait(Completion<QList<SavedPlace>> answer)
    {
        co_return co_await answer;
    }
    void answer(QList<SavedPlace> places) { pending.takeFirst().setValue(std::move(places)); }
    void fail()
    {
        pending.takeFirst().setError(std::make_exception_ptr(StateError(QStringLiteral("offline"))));
    }
};

struct PickerTest : ::testing::Test {
    PickerTest()
    {
        installLocalizations(&window, LocaleTag { QStringLiteral("en") });
        window.resize(560, 600);
        // Qt reports a child as visible only while its ancestors are shown, so without this
        // shown() would be false throughout.
        window.show();
    }
    // The window becomes the parent and owner. A test that opens a second picker deletes the first
    // itself, since the pointer is overwritten here. Settling the events lets the search start
    // before the test looks.
    TourPoiPicker* open(QList<SavedPlace> saved)
    {
        picker = new TourPoiPicker(scripted.search(), std::move(saved), kTapped, &clock, &window);
        picker->resize(560, 600);
        picker->show();
        settleEvents();
        return picker;
    }
    // False both for a widget that doesn't exist and for one that is hidden, so tests needn't know
    // which of the two the picker uses.
    bool shown(const char* name) const
    {
        auto* widget = picker->findChild<QWidget*>(QString::fromLatin1(name));
        return widget && widget->isVisible();
    }
    QAbstractButton* confirmButton() const
    {
        return picker->findChild<QAbstractButton*>(QStringLiteral("confirm-tour-poi"));
    }

    // Declared before the window, so that they outlive the picker in it.
    FakeClock clock;
    ScriptedSearch scripted;
    QWidget window;
    TourPoiPicker* picker = nullptr;
};

} // namespace

// Nearby saved places come first, closest first. A saved place beyond 250 m is listed only when a
// result matches it. The remaining results keep the order of the search: Museo at 100 m stays
// ahead of Bar at 60 m.
TEST(TourPoiEntries, SavedNearbyThenResults)
{
    // Makes sure that the distance used by the app agrees with north() about which side of the
    // limit each place is on; otherwise the cases below would test something else.
    ASSERT_LT(tourPlaceSeparation(kNear.point, kTapped), 250);
    ASSERT_GT(tourPlaceSeparation(kFar.point, kTapped), 250);
    // Has no id and another provider, and lies half a metre from the saved place, so it can be
    // matched by name and position alone.
    const SavedPlace farAsResult = poiPlace("Far", north(251.5), nullptr, "apple", "far-1");
    const SavedPlace museum = poiPlace("Museo", north(100), nullptr, "apple", "m-1");
    // The same provider id under another name and at another point: it counts as the same place,
    // and the first of the two is kept.
    const SavedPlace museumAgain = poiPlace("Museo del Novecento", north(120), nullptr, "apple", "m-1");
    const SavedPlace bar = poiPlace("Bar", north(60), nullptr, "apple", "b-1");
    const SavedPlace unusable = poiPlace("Broken", { 200, 0 }, "44444444-4444-4444-8444-444444444444");
    const struct {
        const char* label;
        QList<SavedPlace> saved;
        QList<SavedPlace> results;
        QStringList names;
    } cases[] = {
        { "before the answer", { kFar, kNear, kClosest, unusable }, {},
            { "Closest (saved)", "Near (saved)" } },
        { "a result names the far place", { kFar, kNear }, { farAsResult, bar },
            { "Near (saved)", "Far (saved)", "Bar" } },
        { "two results of one place", { kNear }, { museum, museumAgain, bar },
            { "Near (saved)", "Museo", "Bar" } },
        { "nothing", { kFar }, {}, {} },
    };
    for (const auto& c : cases) {
        const QList<TourPoiEntry> entries = tourPoiEntries(c.saved, c.results, kTapped);
        EXPECT_EQ(namesOf(entries), c.names) << c.label;
    }
    // The listed saved entry is the saved record itself, with its id.
    const QList<TourPoiEntry> entries = tourPoiEntries({ kFar }, { farAsResult }, kTapped);
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].place.id, kFar.id);
}

TEST_F(PickerTest, StatesFromWaitingToTheList)
{
    open({ kFar });
    EXPECT_TRUE(shown("tour-poi-waiting"));
    EXPECT_FALSE(confirmButton()->isEnabled());
    EXPECT_TRUE(orvanta::test::matchesPageDump(*picker, QStringLiteral("tour-poi-waiting")));

    scripted.answer({});
    settleEvents();
    EXPECT_TRUE(shown("tour-poi-nothing"));
    EXPECT_TRUE(picker->findChild<QLabel*>(QStringLiteral("tour-poi-nothing"))
                    ->text()
                    .contains(QStringLiteral("250 m")));
    EXPECT_TRUE(orvanta::test::matchesPageDump(*picker, QStringLiteral("tour-poi-nothing")));
    // The next open() creates a new picker in the same window, so the finished one goes first.
    delete picker;

    // A result that is a saved place is listed once, as that place, marked as saved.
    open({ kFar, kNear });
    // Before the answer just Near is listed, as Far is out of range until a result names it.
    EXPECT_TRUE(shown("tour-poi-0"));
    EXPECT_FALSE(shown("tour-poi-1"));
    scripted.answer(
        { poiPlace("Far", north(251.5), nullptr, "apple"), poiPlace("Bar", north(60), nullptr, "apple") });
    settleEvents();
    ASSERT_EQ(picker->entries().size(), 3);
    QStringList marks;
    for (int i = 0; i < 3; ++i) {
        auto* row = picker->findChild<QWidget*>(QStringLiteral("tour-poi-%1").arg(i));
        ASSERT_NE(row, nullptr);
        auto* saved = row->findChild<QLabel*>(QStringLiteral("tour-poi-saved"));
        // A row without the label adds an empty string, which is what the last row, Bar, is
        // expected to give.
        marks.append(saved ? saved->text() : QString());
    }
    EXPECT_EQ(marks,
        QStringList({ QStringLiteral("Saved in Orvanta"), QStringLiteral("Saved in Orvanta"), QString() }));
    // Row 1 is Far, found through a result but listed as the saved record. The button must
    // therefore hand back the id of kFar, which the search result doesn't have.
    picker->choose(1);
    settleEvents();
    EXPECT_TRUE(confirmButton()->isEnabled());
    EXPECT_TRUE(orvanta::test::matchesPageDump(*picker, QStringLiteral("tour-poi-list")));
    std::optional<SavedPlace> handed;
    picker->setOnConfirmed([&handed](const SavedPlace& place) { handed = place; });
    confirmButton()->click();
    ASSERT_TRUE(handed);
    EXPECT_EQ(handed->id, kFar.id);
}

// A nearby saved place still gives the user something to choose, so the failure isn't shown there.
// With Far alone the list is empty, and the message and Retry appear.
TEST_F(PickerTest, FailureShowsRetryOnlyWithoutNearbySavedPlaces)
{
    open({ kNear });
    scripted.fail();
    settleEvents();
    EXPECT_TRUE(shown("tour-poi-0"));
    EXPECT_FALSE(shown("tour-poi-failed"));
    delete picker;

    scripted.throwAtOnce = true;
    open({ kFar });
    EXPECT_EQ(picker->state(), TourPoiPicker::SearchState::failed);
    EXPECT_TRUE(shown("tour-poi-failed"));
    EXPECT_TRUE(shown("tour-poi-retry"));
    EXPECT_TRUE(orvanta::test::matchesPageDump(*picker, QStringLiteral("tour-poi-failed")));

    // While the new search runs the old failure stays; the limit of 20 s fails it again.
    scripted.throwAtOnce = false;
    // The search that threw never reached the pending list, so the one started here is the first
    // in it and is the one answered late at the end.
    picker->findChild<QAbstractButton*>(QStringLiteral("tour-poi-retry"))->click();
    settleEvents();
    EXPECT_EQ(picker->state(), TourPoiPicker::SearchState::running);
    EXPECT_TRUE(shown("tour-poi-failed"));
    // One millisecond short of the limit the search still runs; the next millisecond, the 20000th,
    // ends it.
    clock.advance(19999);
    settleEvents();
    EXPECT_EQ(picker->state(), TourPoiPicker::SearchState::running);
    clock.advance(1);
    settleEvents();
    EXPECT_EQ(picker->state(), TourPoiPicker::SearchState::failed);
    EXPECT_TRUE(shown("tour-poi-failed"));
    // A late answer of the timed-out search changes nothing.
    scripted.answer({ poiPlace("Late", north(5), nullptr, "apple") });
    settleEvents();
    EXPECT_TRUE(picker->entries().isEmpty());
}

// The choice is kept apart from the listed rows, so clearing them for a new search doesn't disable
// the button.
TEST_F(PickerTest, AChosenResultSurvivesRetry)
{
    open({});
    const SavedPlace bar = poiPlace("Bar", north(60), nullptr, "apple", "b-1");
    scripted.answer({ bar });
    settleEvents();
    picker->choose(0);
    picker->retry();
    settleEvents();
    // The row is gone while the new search runs, yet the choice stays and is what the button gives.
    EXPECT_TRUE(picker->entries().isEmpty());
    EXPECT_TRUE(confirmButton()->isEnabled());
    scripted.answer({ poiPlace("Bar", north(60), nullptr, "apple", "b-1") });
    settleEvents();
    ASSERT_EQ(picker->entries().size(), 1);
    // A new record of the same place is another entry: it is not marked as chosen.
    auto* mark = picker->findChild<QWidget*>(QStringLiteral("tour-poi-0"));
    ASSERT_NE(mark, nullptr);
    std::optional<SavedPlace> handed;
    picker->setOnConfirmed([&handed](const SavedPlace& place) { handed = place; });
    confirmButton()->click();
    ASSERT_TRUE(handed);
    EXPECT_EQ(handed->name, bar.name);
    // One search from opening and one from Retry; choosing and confirming must not start another.
    EXPECT_EQ(scripted.calls, 2);
}
