// The map of saved places on which the user picks a tour's places, on a recording map: where it
// looks first, the set it confirms, the place panel and the empty note; and the tour editor's page
// entry filled by the program's link table.
#include "core/async.h"
#include "links/neighbour_links.h"
#include "localization_scope.h"
#include "root/fill_neighbour_links.h"
#include "routes/ui/saved_tour_places_map.h"
#include "support/page_dump.h"
#include "support/program_look.h"
#include "support/recording_map.h"
#include "toolkit/navigator.h"
#include "tours/ui/tour_editor.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QScrollArea>
#include <gtest/gtest.h>

using namespace orvanta;
using orvanta::test::RecordingMap;

namespace {

// A null id leaves the place's id unset, which stands for a place that has not been saved yet.
SavedPlace saved(const char* id, const char* name, double latitude, double longitude)
{
    SavedPlace place;
    if (id)
        place.id = QString::fromLatin1(id);
    place.name = QString::fromLatin1(name);
    place.point = { latitude, longitude };
    place.city = QStringLiteral("Torino");
    place.country = QStringLiteral("IT");
    return place;
}

// A window with a navigator and one page below the map, so that closing the map has somewhere to
// return to. The callbacks made in open() hold this object's address, so it must stay alive while
// the map page is open.
struct MapHost {
    QWidget window;
    Navigator* navigator = nullptr;
    // Set when the page builds its map, so it is null until open() has run and then points to the
    // map built last.
    RecordingMap* map = nullptr;
    // Empty until the page confirms, which keeps "not confirmed" apart from a confirmed empty set.
    std::optional<QSet<QString>> confirmed;

    MapHost()
    {
        orvanta::test::applyProgramLook(window);
        installLocalizations(&window, LocaleTag { QStringLiteral("en") });
        window.resize(600, 700);
        navigator = new Navigator(&window);
        navigator->resize(window.size());
        navigator->pushRoute(new Route(new QWidget, Route::Kind::page, QStringLiteral("first")));
        window.show();
    }

    SavedTourPlacesMap* open(
        QList<SavedPlace> places, QSet<QString> selected, std::optional<PlacePoint> start = {})
    {
        SavedTourPlacesMapArgs args;
        args.savedPlaces = std::move(places);
        args.selectedIds = std::move(selected);
        args.startPoint = start;
        args.mapBuilder = [this](const MapScene& scene) { return map = new RecordingMap(scene); };
        args.onConfirmed = [this](QSet<QString> chosen) { confirmed = std::move(chosen); };
        // Run detached, because waiting here for the map's task to end would leave no chance to
        // tap and confirm.
        runDetached(openSavedTourPlacesMap(navigator, args), QStringLiteral("saved map"));
        // The page has to be on top before the current route is read; the cast below gives null if
        // some other page is there.
        test::settleEvents();
        return qobject_cast<SavedTourPlacesMap*>(navigator->currentRoute()->content());
    }

    void tap(const SavedPlace& place)
    {
        // The callback is copied out before the call, so it stays alive even if the tap makes the
        // page replace its scene.
        const auto onPlaceSelected = map->scene().onPlaceSelected;
        ASSERT_TRUE(onPlaceSelected);
        onPlaceSelected(place);
        test::settleEvents();
    }

    // Confirming closes the page, so the pointer should not be used after this call.
    void confirm(SavedTourPlacesMap* page)
    {
        page->findChild<QAbstractButton*>(QStringLiteral("confirm-saved-tour-map"))->click();
        test::settleEvents();
    }
};

QAbstractButton* placeButton(QWidget* page)
{
    return page->findChild<QAbstractButton*>(QStringLiteral("toggle-saved-tour-place"));
}

} // namespace

TEST(SavedTourPlacesMap, WhereTheMapLooksFirst)
{
    const SavedPlace mole = saved("p1", "Mole", 45.069, 7.693);
    // A start point sets both the centre and an explicit camera at 5000. Without one, the first
    // saved place gives the centre but no camera, and with no places both stay empty.
    const struct {
        const char* name;
        QList<SavedPlace> places;
        std::optional<PlacePoint> start;
        std::optional<PlacePoint> center;
        std::optional<MapCameraSnapshot> camera;
    } cases[] = {
        { "a start point", { mole }, PlacePoint { 44.4, 8.9 }, PlacePoint { 44.4, 8.9 },
            MapCameraSnapshot { { 44.4, 8.9 }, 5000, 0, 0 } },
        { "the first saved place", { mole }, std::nullopt, mole.point, std::nullopt },
        { "nothing", {}, std::nullopt, std::nullopt, std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const MapScene scene = savedTourPlacesScene(c.places, c.start, std::nullopt, true, std::nullopt);
        EXPECT_EQ(scene.center, c.center);
        EXPECT_EQ(scene.explicitCamera, c.camera);
        EXPECT_EQ(scene.places.size(), c.places.size());
        EXPECT_FALSE(scene.tour);
        EXPECT_FALSE(scene.showUserLocation);
        EXPECT_FALSE(scene.selectedPoint);
    }
    // Nothing to look at: the world view.
    EXPECT_EQ(savedTourPlacesScene({}, std::nullopt, std::nullopt, true, std::nullopt).camera(), kWorldView);
    // A camera the user moved to wins over the start point.
    const MapCameraSnapshot moved { { 40, 10 }, 900, 0, 0 };
    EXPECT_EQ(savedTourPlacesScene({ mole }, PlacePoint { 44.4, 8.9 }, moved, true, std::nullopt).center,
        moved.center);
}

TEST(SavedTourPlacesMap, ConfirmsTheSetWithIdsBeyondTheSavedPlaces)
{
    MapHost host;
    const SavedPlace mole = saved("p1", "Mole", 45.069, 7.693);
    const SavedPlace museum = saved("p2", "Museo Egizio", 45.068, 7.684);
    // One id belongs to no saved place shown on the map. It must survive the toggling and be part
    // of the confirmed set, or the tour would lose a stop that the user could not see here.
    const QSet<QString> given { QStringLiteral("p1"), QStringLiteral("elsewhere") };
    SavedTourPlacesMap* page = host.open({ mole, museum }, given);
    ASSERT_TRUE(page);
    // The panel exists from the start but is hidden until a place is tapped.
    EXPECT_FALSE(page->findChild<QWidget*>(QStringLiteral("saved-tour-place-panel"))->isVisible());

    // Adding and removing the same place leaves the set as it was.
    host.tap(museum);
    EXPECT_EQ(host.map->scene().selectedPlace, museum);
    EXPECT_TRUE(page->findChild<QWidget*>(QStringLiteral("saved-tour-place-panel"))->isVisible());
    EXPECT_EQ(page->findChild<QLabel*>(QStringLiteral("saved-tour-place-name"))->text(),
        QStringLiteral("Museo Egizio"));
    EXPECT_EQ(placeButton(page)->text(), QStringLiteral("Add new stop"));
    // The button changes the page's own set and its own text at once, without a turn of the event
    // loop; the caller's set is not touched before confirming.
    placeButton(page)->click();
    EXPECT_EQ(placeButton(page)->text(), QStringLiteral("Remove from tour"));
    EXPECT_TRUE(page->selected().contains(QStringLiteral("p2")));
    placeButton(page)->click();
    EXPECT_EQ(page->selected(), given);

    // Hiding the places keeps the panel, which still toggles its place.
    host.tap(mole);
    // Hiding clears the places and the selected place from the scene, but the page still remembers
    // which place its panel is about.
    page->findChild<QAbstractButton*>(QStringLiteral("toggle-saved-selection-map"))->click();
    EXPECT_TRUE(host.map->scene().places.isEmpty());
    EXPECT_FALSE(host.map->scene().selectedPlace);
    EXPECT_TRUE(page->findChild<QWidget*>(QStringLiteral("saved-tour-place-panel"))->isVisible());
    placeButton(page)->click();
    EXPECT_FALSE(page->selected().contains(QStringLiteral("p1")));
    // Puts p1 back, so that the set confirmed at the end equals the given one again.
    placeButton(page)->click();
    page->findChild<QAbstractButton*>(QStringLiteral("toggle-saved-selection-map"))->click();
    EXPECT_EQ(host.map->scene().places.size(), 2);
    EXPECT_TRUE(orvanta::test::matchesPageDump(host.window, QStringLiteral("saved-tour-places-map-focused")));

    host.confirm(page);
    ASSERT_TRUE(host.confirmed);
    EXPECT_EQ(*host.confirmed, given);
    // The map page has closed and the first page is left.
    EXPECT_EQ(host.navigator->depth(), 1);
}

TEST(SavedTourPlacesMap, APlaceWithoutIdCannotJoinAndNoPlacesShowTheNote)
{
    {
        // Its own scope, so this window is gone before the second one opens.
        MapHost host;
        const SavedPlace draft = saved(nullptr, "Unsaved", 45.0, 7.6);
        SavedTourPlacesMap* page = host.open({ draft }, {});
        host.tap(draft);
        EXPECT_FALSE(placeButton(page)->isEnabled());
        // Qt ignores click() on a disabled button, so the set stays empty.
        placeButton(page)->click();
        EXPECT_TRUE(page->selected().isEmpty());
        // With a place to show, the note is not created at all, so the lookup gives null rather
        // than a hidden label.
        EXPECT_FALSE(page->findChild<QLabel*>(QStringLiteral("no-saved-tour-places")));
    }
    MapHost host;
    // This id has no saved place either, and confirming an empty map must still hand it back.
    const QSet<QString> given { QStringLiteral("gone") };
    SavedTourPlacesMap* page = host.open({}, given);
    auto* note = page->findChild<QLabel*>(QStringLiteral("no-saved-tour-places"));
    ASSERT_TRUE(note);
    EXPECT_TRUE(note->isVisible());
    EXPECT_EQ(note->text(), QStringLiteral("No saved places"));
    EXPECT_TRUE(host.map->scene().places.isEmpty());
    host.confirm(page);
    EXPECT_EQ(host.confirmed, given);
}

TEST(SavedTourPlacesMap, TheEditorsPageEntryAnswersWhatWasConfirmed)
{
    MapHost host;
    // The editor's entry is taken from the link table that the program fills, so this test also
    // covers the wiring between the two.
    NeighbourLinks links;
    fillNeighbourLinks(links);
    const TourEditorPages pages = tourEditorPages(links);
    ASSERT_TRUE(pages.savedPlacesMap);
    const SavedPlace mole = saved("p1", "Mole", 45.069, 7.693);
    const SavedPlace museum = saved("p2", "Museo Egizio", 45.068, 7.684);
    SavedTourPlacesRequest request;
    request.savedPlaces = { mole, museum };
    request.selected = { QStringLiteral("p1") };
    request.centre = PlacePoint { 45.0, 7.6 };
    request.mapBuilder = [&host](const MapScene& scene) { return host.map = new RecordingMap(scene); };

    // The same request is used twice, first confirmed and then left by the back action. The
    // changes of the first round stay out of it, so the second starts again with p1 selected.
    for (const bool confirm : { true, false }) {
        SCOPED_TRACE(confirm);
        // Three states: the outer optional is empty while the task runs, the inner one is empty
        // when the page was left without confirming, and otherwise there is a set. Shared
        // ownership keeps the slot alive for the detached task.
        auto answer = std::make_shared<std::optional<std::optional<QSet<QString>>>>();
        // The lambda captures nothing and takes all it needs as parameters. A coroutine copies its
        // parameters into its frame, but captures would live in the temporary lambda, which is
        // gone before the task resumes.
        runDetached(
            [](TourEditorPages pages, QWidget* context, SavedTourPlacesRequest request,
                std::shared_ptr<std::optional<std::optional<QSet<QString>>>> answer) -> QCoro::Task<void> {
                *answer = co_await pages.savedPlacesMap(context, request);
            }(pages, host.navigator, request, answer),
            QStringLiteral("saved map entry"));
        test::settleEvents();
        auto* page = qobject_cast<SavedTourPlacesMap*>(host.navigator->currentRoute()->content());
        ASSERT_TRUE(page);
        EXPECT_EQ(host.map->scene().explicitCamera, (MapCameraSnapshot { { 45.0, 7.6 }, 5000, 0, 0 }));
        // The place p1 was selected, so its click removes it, and the click for p2 adds that one.
        // The set goes from p1 to p2.
        host.tap(mole);
        placeButton(page)->click();
        host.tap(museum);
        placeButton(page)->click();
        if (confirm)
            host.confirm(page);
        else
            host.navigator->pop();
        test::settleEvents();
        ASSERT_TRUE(answer->has_value());
        if (confirm)
            EXPECT_EQ(**answer, QSet<QString>({ QStringLiteral("p2") }));
        else
            EXPECT_FALSE(**answer) << "leaving by the back action gives no set";
    }
}
