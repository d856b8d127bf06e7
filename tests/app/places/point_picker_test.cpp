// The point picker over a map that only records its scenes: what it selects, shows and returns, and
// how its own load of saved places behaves.
#include "core/app_lifecycle.h"
#include "core/errors.h"
#include "places/ui/point_picker.h"
#include "platform/geolocation.h"
#include "services/desktop_location.h"
#include "services/places_store_fake.h"
#include "shell/app_activity_scope.h"
#include "support/recording_map.h"
#include "support/supabase.h"
#include "support/task_capture.h"
#include "toolkit/navigator.h"
#include "toolkit/theme.h"
#include "ui/shared/current_position_map.h"
#include "ui/theme/orvanta_theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <gtest/gtest.h>

using namespace orvanta;
using orvanta::test::RecordingMap;
using orvanta::test::settleEvents;

namespace {

// A store whose list of places arrives when the test says so.
class HeldStore : public InMemoryPlacesStore {
public:
    // Notes the call at once and then suspends until the test fills the answer. This leaves a gap
    // between the request and its result in which a test can change the store.
    QCoro::Task<QList<SavedPlace>> loadPlaces() override
    {
        calls.append(QStringLiteral("loadPlaces"));
        co_return co_await answer;
    }
    // Resolved by the test with either setValue or setError; until then the picker's load stays
    // pending.
    Completion<QList<SavedPlace>> answer;
};

// Without an id the field keeps its default, which is how the tests build a point of interest that
// is not a saved place.
SavedPlace place(const char* name, PlacePoint point, const char* id = nullptr, const char* address = "")
{
    SavedPlace p;
    if (id)
        p.id = QString::fromLatin1(id);
    p.name = QString::fromUtf8(name);
    p.point = point;
    p.address = QString::fromUtf8(address);
    return p;
}

const SavedPlace kDuomo
    = place("Duomo", { 45.4642, 9.1916 }, "11111111-1111-4111-8111-111111111111", "Piazza del Duomo");
// Has no address on purpose: selecting it after Duomo shows whether the earlier address is
// cleared.
const SavedPlace kBrera = place("Brera", { 45.4719, 9.1879 }, "22222222-2222-4222-8222-222222222222");

struct PickerFixture : ::testing::Test {
    // The location service and the app lifecycle are shared by the whole process, so they are
    // reset before each test as well as after it. The fake has to be in place before a picker
    // opens, since opening one may ask for the position at once.
    void SetUp() override
    {
        DesktopLocation::resetForTests();
        DesktopLocation::setGeolocation(geolocation);
        geolocation->setHold(true);
        AppLifecycle::instance().resetForTesting();
        navigator.resize(500, 700);
        host.resize(500, 700);
    }
    // The pages and the picker go first and pending events are drained, so that nothing still
    // running meets the shared services after their reset. Tests that already deleted their picker
    // leave a null pointer here, and deleting null does nothing.
    void TearDown() override
    {
        navigator.closeAll();
        delete picker;
        settleEvents();
        DesktopLocation::resetForTests();
        AppLifecycle::instance().resetForTesting();
    }
    // Each map that is built replaces inner, so inner refers to the latest one. It does not own
    // the map; read it only while the picker that asked for the map is alive. The builder also
    // captures the fixture and must not outlive it.
    MapBuilder recorder()
    {
        return [this](const MapScene& given) {
            inner = new RecordingMap(given);
            return inner;
        };
    }
    // Replaces whatever map builder the caller set. Events are settled before returning, so a load
    // that can finish at once has finished. A test that opens several pickers deletes each one
    // before the next, because the member holds just the latest.
    PointPicker* open(PointPickerArgs args)
    {
        args.mapBuilder = recorder();
        picker = new PointPicker(std::move(args), &host);
        picker->resize(500, 700);
        host.show();
        picker->show();
        settleEvents();
        return picker;
    }
    // A missing label, a hidden one and one without text all give an empty string, so comparing
    // with "" covers all three. isHidden looks at the label's own state and does not depend on
    // whether its parents are on screen.
    QString label(const char* key) const
    {
        auto* found = picker->findChild<QLabel*>(QString::fromLatin1(key));
        return found && !found->isHidden() ? found->text() : QString();
    }
    QAbstractButton* button(const char* key) const
    {
        return picker->findChild<QAbstractButton*>(QString::fromLatin1(key));
    }

    std::shared_ptr<FakeGeolocation> geolocation = std::make_shared<FakeGeolocation>();
    Navigator navigator;
    QWidget host;
    // Becomes null when the picker is deleted, whoever deletes it, which lets tests delete it
    // themselves before TearDown does.
    QPointer<PointPicker> picker;
    RecordingMap* inner = nullptr;
};

TEST_F(PickerFixture, OpenedWithNothingCentresOnTheDeviceAndWaitsForAPoint)
{
    open({});
    EXPECT_TRUE(inner->scene().locateOnOpen);
    EXPECT_TRUE(currentPositionUnbound(inner->scene()));
    EXPECT_EQ(inner->scene().camera(), kWorldView);
    // Neither a point nor a centre was given, so opening leads to exactly one request for the
    // device position.
    EXPECT_EQ(geolocation->requests(), 1);
    EXPECT_EQ(label("picker-hint"), "Tap a point on the map or choose an existing location.");
    EXPECT_EQ(label("picker-coordinates"), "");
    EXPECT_FALSE(button("confirm-position")->isEnabled());
    // The label is looked up directly because label() could not tell a missing line from a hidden
    // one.
    EXPECT_EQ(picker->findChild<QLabel*>(QStringLiteral("picker-photo-line")), nullptr);

    // Calling the scene's callback stands in for a tap on the map; the recording map draws nothing
    // that could be clicked.
    inner->scene().onPointSelected(PlacePoint { -33.8568, 151.2153 });
    // Coordinates are shown with six decimals, so -33.8568 becomes -33.856800. The two invisible
    // characters around them are the Unicode marks that open and close a left-to-right run, which
    // keeps the order of the numbers inside right-to-left text.
    EXPECT_EQ(label("picker-coordinates"), QStringLiteral("\u202A-33.856800, 151.215300\u202C"));
    EXPECT_TRUE(button("confirm-position")->isEnabled());
    EXPECT_EQ(inner->scene().selectedPoint, (PlacePoint { -33.8568, 151.2153 }));
}

TEST_F(PickerFixture, StartCameraAndCentreFollowPointThenCentre)
{
    const PlacePoint point { 45.4642, 9.1916 }, centre { 41.9, 12.5 };
    const struct {
        const char* name;
        std::optional<PlacePoint> initialPoint, initialCenter;
        PlacePoint expected;
    } cases[] = {
        { "point", point, std::nullopt, point },
        { "centre", std::nullopt, centre, centre },
        { "both: the camera on the point, the centre on the point", point, centre, point },
    };
    // When both are given the point wins: the third case expects 45.4642, 9.1916 and not the
    // centre 41.9, 12.5.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PointPickerArgs args;
        args.initialPoint = c.initialPoint;
        args.initialCenter = c.initialCenter;
        open(args);
        EXPECT_FALSE(inner->scene().locateOnOpen);
        EXPECT_EQ(inner->scene().center, c.expected);
        EXPECT_EQ(inner->scene().camera(), (MapCameraSnapshot { c.expected, 2500, 0, 0 }));
        delete picker;
    }
    // Checked once after the loop, so it covers all three cases: a given point or centre leaves
    // the device position unasked.
    EXPECT_EQ(geolocation->requests(), 0);
}

TEST_F(PickerFixture, ConfirmingAtOnceReturnsTheGivenPointWithoutPlace)
{
    PointPickerArgs args;
    args.initialPoint = PlacePoint { 45.4642, 9.1916 };
    // This test does not go through open(), so it has to supply the recording map itself. The
    // fixture's picker member stays null, and the picker is looked up under the navigator instead.
    args.mapBuilder = recorder();
    navigator.show();
    auto result = capture(openPointPicker(&navigator, args));
    settleEvents();
    auto* shown = navigator.findChild<PointPicker*>();
    ASSERT_NE(shown, nullptr);
    auto* coordinates = shown->findChild<QLabel*>(QStringLiteral("picker-coordinates"));
    EXPECT_EQ(coordinates->text(), QStringLiteral("\u202A45.464200, 9.191600\u202C"));
    shown->findChild<QAbstractButton*>(QStringLiteral("confirm-position"))->click();
    settleEvents();
    ASSERT_TRUE(result->done);
    // The outer optional tells that the task returned, the inner one that a point was confirmed.
    ASSERT_TRUE(result->value && *result->value);
    EXPECT_EQ((*result->value)->point, (PlacePoint { 45.4642, 9.1916 }));
    EXPECT_FALSE((*result->value)->place);
    // No page was pushed before the picker, so closing it leaves the navigator empty.
    EXPECT_EQ(navigator.depth(), 0);
}

TEST_F(PickerFixture, ClosingWithoutConfirmReturnsNothing)
{
    // The picker is opened from a page inside the navigator rather than from the navigator itself,
    // so the call has to find the navigator from that page.
    auto* first = new QWidget;
    navigator.pushRoute(new Route(first));
    PointPickerArgs args;
    args.mapBuilder = recorder();
    auto result = capture(openPointPicker(first, args));
    settleEvents();
    // A point is selected first to show that a selection alone is not a result; leaving without
    // the confirm button discards it.
    inner->scene().onPointSelected(PlacePoint { 1, 2 });
    navigator.pop();
    settleEvents();
    ASSERT_TRUE(result->done);
    EXPECT_EQ(*result->value, std::nullopt);
}

TEST_F(PickerFixture, TapsDecideTheSelection)
{
    using Tap = std::function<void(const MapScene&)>;
    const PlacePoint empty { 45.0, 9.0 };
    const SavedPlace poi = place("Bar Luce", { 45.4443, 9.2040 });
    const Tap onEmpty = [&](const MapScene& s) { s.onPointSelected(empty); };
    const Tap onDuomo = [&](const MapScene& s) { s.onPlaceSelected(kDuomo); };
    const Tap onPoi = [&](const MapScene& s) { s.onPoiSelected(poi); };
    // Each case starts with a different selection, so the expected values also prove that the last
    // tap replaces the earlier one. After Duomo, a tap at 45.0, 9.0 must clear the place as well
    // as move the point.
    const struct {
        const char* name;
        std::vector<Tap> taps;
        PlacePoint point;
        std::optional<SavedPlace> place;
    } cases[] = {
        { "saved place, then empty point", { onDuomo, onEmpty }, empty, std::nullopt },
        { "empty point, then saved place", { onEmpty, onDuomo }, kDuomo.point, kDuomo },
        { "point of interest", { onEmpty, onPoi }, poi.point, poi },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PointPickerArgs args;
        args.savedPlaces = { kDuomo, kBrera };
        open(args);
        // The scene is fetched again for every tap, because a selection updates the map and the
        // next tap should use the callbacks of the current scene.
        for (const Tap& tap : c.taps)
            tap(inner->scene());
        EXPECT_EQ(picker->point(), c.point);
        EXPECT_EQ(picker->place(), c.place);
        EXPECT_EQ(label("picker-place-name"), c.place ? c.place->name : QString());
        delete picker;
    }
}

TEST_F(PickerFixture, ShowsNameAndAddressAndHidingSavedPlacesKeepsTheSelection)
{
    PointPickerArgs args;
    args.savedPlaces = { kDuomo, kBrera };
    open(args);
    auto* toggle = button("toggle-picker-saved-places");
    EXPECT_EQ(toggle->accessibleName(), "Hide existing locations");
    EXPECT_EQ(inner->scene().places.size(), 2);
    inner->scene().onPlaceSelected(kDuomo);
    EXPECT_EQ(label("picker-place-name"), "Duomo");
    EXPECT_EQ(label("picker-place-address"), "Piazza del Duomo");

    toggle->click();
    // Hiding empties the list handed to the map, while the selected place and its point, checked
    // below, stay as they were.
    EXPECT_TRUE(inner->scene().places.isEmpty());
    EXPECT_EQ(toggle->accessibleName(), "Show existing locations");
    EXPECT_EQ(label("picker-hint"), "Tap a point to add a location");
    EXPECT_EQ(picker->place(), kDuomo);
    EXPECT_EQ(inner->scene().selectedPoint, kDuomo.point);

    // The callback is called directly, so it works although the saved places are hidden at this
    // moment.
    inner->scene().onPlaceSelected(kBrera);
    EXPECT_EQ(label("picker-place-address"), "") << "Brera has no address";
}

TEST_F(PickerFixture, CameraChangesAreKeptWithoutRedrawing)
{
    PointPickerArgs args;
    args.initialCenter = PlacePoint { 41.9, 12.5 };
    open(args);
    // Opening may already have updated the map, so the count is taken afterwards and compared, not
    // expected to be zero.
    const int updates = inner->updates;
    const MapCameraSnapshot moved { { 48.85, 2.35 }, 9000, 30, 10 };
    inner->scene().onCameraChanged(moved);
    EXPECT_EQ(inner->updates, updates);
    inner->scene().onPointSelected(PlacePoint { 48.86, 2.34 });
    EXPECT_EQ(inner->scene().camera(), moved) << "a redraw keeps the map where the user left it";
    // The centre is now 48.85, 2.35 from the camera change, neither the initial 41.9, 12.5 nor the
    // tapped 48.86, 2.34.
    EXPECT_EQ(inner->scene().center, moved.center);
}

TEST_F(PickerFixture, PhotoLine)
{
    const struct {
        bool hasLocation;
        const char* text;
    } cases[] = {
        { true, "Photo GPS location" },
        { false,
            "This photo has no usable GPS coordinates. Search for the place or choose its location on the "
            "map." },
    };
    for (const auto& c : cases) {
        PointPickerArgs args;
        args.fromPhoto = true;
        args.photoHasLocation = c.hasLocation;
        open(args);
        EXPECT_EQ(label("picker-photo-line"), c.text);
        // The flag changes the text alone. Even when the photo has a location, no point is
        // selected here, because none was passed as the initial point.
        EXPECT_FALSE(picker->point());
        delete picker;
    }
}

TEST_F(PickerFixture, LoadsSavedPlacesOnceFromTheGivenStoreOrTheActivityScope)
{
    for (bool scoped : { false, true }) {
        SCOPED_TRACE(scoped ? "activity scope" : "given store");
        InMemoryPlacesStore store;
        store.places = { kDuomo, kBrera };
        PointPickerArgs args;
        args.savedPlaces = { kBrera };
        if (scoped)
            AppActivityScope::install(&host, &store);
        else
            args.store = &store;
        open(args);
        // The loaded list replaces the given one instead of being added to it: Brera was given and
        // is also in the store, yet it appears once, in the store's order.
        EXPECT_EQ(picker->saved(), (QList<SavedPlace> { kDuomo, kBrera }));
        EXPECT_EQ(inner->scene().places.size(), 2);
        // Showing the picker a second time must not start another load, so the count below stays
        // at 1.
        picker->hide();
        picker->show();
        settleEvents();
        EXPECT_EQ(store.calls.count(QStringLiteral("loadPlaces")), 1);
        delete picker;
        // The store lives for one round of the loop, so the scope must let go of it before it is
        // destroyed. Clearing it also keeps it from reaching later pickers under the same host.
        AppActivityScope::install(&host, nullptr);
    }
}

TEST_F(PickerFixture, LateOrFailedLoadsKeepTheGivenPlaces)
{
    const struct {
        const char* name;
        std::function<void(HeldStore&)> meanwhile;
        bool fail;
    } cases[] = {
        { "signed out meanwhile", [](HeldStore& s) { s.setUser(std::nullopt); }, false },
        { "failed", [](HeldStore&) {}, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HeldStore store;
        PointPickerArgs args;
        args.store = &store;
        args.savedPlaces = { kBrera };
        open(args);
        // Runs while the load is still waiting for its answer, so the sign-out falls between the
        // request and the result.
        c.meanwhile(store);
        if (c.fail)
            store.answer.setError(std::make_exception_ptr(StateError(QStringLiteral("offline"))));
        else
            store.answer.setValue(QList<SavedPlace> { kDuomo });
        settleEvents();
        // In the signed-out case the answer holds Duomo, so the list would differ from the given
        // Brera if the late result were accepted. In the failed case the error must leave the list
        // untouched.
        EXPECT_EQ(picker->saved(), QList<SavedPlace> { kBrera });
        EXPECT_EQ(inner->scene().places, QList<SavedPlace> { kBrera });
        delete picker;
    }
}

TEST_F(PickerFixture, Renders)
{
    Theme::installStyle();
    Theme::apply(&host, orvantaTheme(Appearance {}));
    PointPickerArgs args;
    args.fromPhoto = true;
    args.savedPlaces = { kDuomo };
    open(args);
    inner->scene().onPlaceSelected(kDuomo);
    settleEvents();
    const QString folder = QStringLiteral(ORVANTA_RENDER_DIR);
    // Saving does not create directories, so the folder has to exist before the image is written.
    QDir().mkpath(folder);
    // This checks that the picker can be drawn and the image written. The picture is not compared
    // with a reference, so a change in looks does not fail the test.
    EXPECT_TRUE(picker->grab().save(folder + QStringLiteral("/point-picker.png")));
}

} // namespace
