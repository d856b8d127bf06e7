// The dock under the compact home map: its arrangements by width and text scale, the locality it
// shows, what stands for the picture, the save button while saving, and the home's reopening of a
// place after a detail opened from the dock.
#include "home/ui/compact_map_dock.h"
#include "home_shell_world.h"
#include "links/neighbour_links.h"
#include "links/places.h"
#include "map/windows_home_photo.h"
#include "root/fill_neighbour_links.h"
#include "support/recording_map.h"
#include "toolkit/clamped_text.h"
#include "ui/place_pieces/place_quick_actions.h"
#include "ui/shared/archive_cover.h"

#include <gtest/gtest.h>

using namespace orvanta;
using namespace orvanta::home_test;

namespace {

// A point of interest that is not saved: it has provider ids but no id of its own, and that
// missing id is what gives the dock a save action instead of an open action.
SavedPlace poi(const QString& city = {})
{
    SavedPlace place;
    place.name = QStringLiteral("Zytglogge");
    place.point = PlacePoint { 46.948, 7.448 };
    place.city = city;
    place.provider = QStringLiteral("apple");
    place.providerId = QStringLiteral("poi-1");
    return place;
}

// Turns the place into a saved one with two photos. Their order matters: "second" is stored last,
// and the cover test expects it to be shown first.
SavedPlace withPhotos(SavedPlace place)
{
    place.id = QStringLiteral("p-1");
    place.photos = { Json { { "path", "A/first.jpg" } }, Json { { "path", "A/second.jpg" } } };
    return place;
}

TEST(CompactMapDockRules, NarrowLocalityAndWideCard)
{
    struct Narrow {
        double width, scale;
        bool narrow;
    };
    // The limit grows with the text scale: 260 at scale 1, 260 × 1.2 = 312 at scale 1.2. The limit
    // itself is no longer narrow, so 259 is narrow and 260 is not, and 300 is narrow only because
    // of the larger text.
    for (const Narrow& c : { Narrow { 259, 1, true }, Narrow { 260, 1, false }, Narrow { 300, 1.2, true },
             Narrow { 312, 1.2, false } }) {
        SCOPED_TRACE(c.width);
        EXPECT_EQ(compactMapDockNarrow(c.width, c.scale), c.narrow);
    }

    struct Locality {
        const char* city;
        std::optional<QString> lookedUp;
        const char* shown;
    };
    // The place's own city wins over the looked-up one, and either is trimmed. A city of blanks
    // counts as none, so the result is empty when the lookup has nothing either.
    for (const Locality& c : { Locality { "", QStringLiteral("  Bern \n"), "Bern" },
             Locality { " Thun ", QStringLiteral("Bern"), "Thun" }, Locality { "  ", std::nullopt, "" },
             Locality { "", QStringLiteral("   "), "" } }) {
        SCOPED_TRACE(c.city);
        EXPECT_EQ(
            compactMapDockLocality(poi(QString::fromUtf8(c.city)), c.lookedUp), QString::fromUtf8(c.shown));
    }

    // The thumbnail looks for the looked-up city only while no lookup can tell it more.
    EXPECT_EQ(
        compactMapDockThumbnailPlace(poi(), QStringLiteral("Bern"), false).city, QStringLiteral("Bern"));
    EXPECT_EQ(compactMapDockThumbnailPlace(poi(), QStringLiteral("Bern"), true).city, QString());

    SavedPlace linked = poi();
    // A photo link from an import rules out the wide card just as stored photos do, even at a
    // width of 900.
    linked.importMetadata = Json::parse(R"({"photo_links":["https://img.example/a.jpg"]})");
    EXPECT_TRUE(compactMapDockWideCard(poi(), 560));
    EXPECT_FALSE(compactMapDockWideCard(poi(), 559));
    EXPECT_FALSE(compactMapDockWideCard(withPhotos(poi()), 900));
    EXPECT_FALSE(compactMapDockWideCard(linked, 900));
}

struct Docks : ::testing::Test {
    // Declared before the host: the table outlives the docks that look it up.
    NeighbourLinks links;
    QWidget host;
    InMemoryPlacesStore store { QStringLiteral("A") };
    int saves = 0;

    // The links are filled and installed on the host before any dock is made under it. The host is
    // wider than each dock the tests ask for.
    Docks()
    {
        fillNeighbourLinks(links);
        NeighbourLinks::install(&host, &links);
        installLocalizations(&host);
        host.resize(900, 300);
        host.show();
    }

    // The host owns the returned dock. It has no layout, so the width set here stays until a test
    // resizes the dock, and the width drives the arrangement. A place without an id gets a save
    // action that counts in `saves`; one with an id gets an open action.
    CompactMapDock* dock(SavedPlace place, int width, bool saving = false, std::optional<QString> city = {})
    {
        CompactMapDockOptions options;
        options.place = std::move(place);
        options.store = &store;
        options.lookedUpCity = std::move(city);
        if (options.place.id)
            options.onOpen = [] {};
        else
            options.onSave = [this] { ++saves; };
        options.onAdd = [] {};
        options.saving = saving;
        auto* made = new CompactMapDock(std::move(options), &host);
        made->resize(width, CompactMapDock::kHeight);
        made->show();
        settle();
        return made;
    }
};

TEST_F(Docks, ThePictureFollowsTheWidthAndThePhotos)
{
    // Without photos: the photo card from 560, the destination thumbnail below.
    CompactMapDock* wide = dock(poi(), 600);
    EXPECT_EQ(wide->objectName(), QStringLiteral("compact-map-place"));
    EXPECT_EQ(wide->arrangement(), CompactMapDock::Arrangement::wideCard);
    EXPECT_NE(wide->findChild<WindowsHomePhoto*>(), nullptr);
    EXPECT_EQ(wide->findChild<ui::PlaceQuickActions*>()->currentLayout(), ui::QuickActionsLayout::dockIcons);

    // The same dock is narrowed instead of a new one being built, so the test also covers the
    // switch: the photo card has to be gone and the thumbnail in place once events have run.
    wide->resize(500, CompactMapDock::kHeight);
    settle();
    EXPECT_EQ(wide->arrangement(), CompactMapDock::Arrangement::regular);
    EXPECT_EQ(wide->findChild<WindowsHomePhoto*>(), nullptr);
    auto* thumbnail = wide->findChild<LocationContextThumbnail*>();
    ASSERT_NE(thumbnail, nullptr);
    EXPECT_TRUE(thumbnail->isVisible());
    EXPECT_NE(wide->findChild<QWidget*>(QStringLiteral("compact-map-place-photo")), nullptr);

    // One pixel under the narrow limit of 260 at text scale 1.
    wide->resize(259, CompactMapDock::kHeight);
    settle();
    EXPECT_EQ(wide->arrangement(), CompactMapDock::Arrangement::narrow);
    EXPECT_EQ(wide->findChild<ui::PlaceQuickActions*>()->currentLayout(), ui::QuickActionsLayout::dockIcons);

    // With stored photos: the cover, newest first, at 400, even on a wide dock.
    CompactMapDock* covered = dock(withPhotos(poi()), 600);
    EXPECT_EQ(covered->arrangement(), CompactMapDock::Arrangement::regular);
    auto* cover = covered->findChild<ArchiveCover*>();
    ASSERT_NE(cover, nullptr);
    EXPECT_EQ(cover->config().width, 400);
    ASSERT_EQ(cover->config().photos.size(), 2);
    // The stored order is first, second; the cover gets it reversed.
    EXPECT_EQ(cover->config().photos.first().at("path"), "A/second.jpg");
}

TEST_F(Docks, TheLookedUpCityShowsTrimmed)
{
    // No city on the place itself, so the text can only come from the lookup. Without a lookup
    // result, as in the second dock, there is no locality widget at all rather than an empty one.
    CompactMapDock* shown = dock(poi(), 400, false, QStringLiteral("  Bern  "));
    auto* locality = shown->findChild<ClampedText*>(QStringLiteral("compact-map-place-locality"));
    ASSERT_NE(locality, nullptr);
    EXPECT_EQ(locality->text(), QStringLiteral("Bern"));
    EXPECT_EQ(
        dock(poi(), 400)->findChild<ClampedText*>(QStringLiteral("compact-map-place-locality")), nullptr);
}

TEST_F(Docks, SaveCannotBePressedWhileSaving)
{
    CompactMapDock* shown = dock(poi(), 400, true);
    auto* save = shown->findChild<QAbstractButton*>(QStringLiteral("compact-map-place-save"));
    ASSERT_NE(save, nullptr);
    EXPECT_FALSE(save->isEnabled());
    EXPECT_NE(shown->findChild<QWidget*>(QStringLiteral("compact-map-place-saving")), nullptr);
    // A click on a disabled button emits nothing in Qt, so the counter has to stay at 0.
    save->click();
    EXPECT_EQ(saves, 0);

    // The saving flag alone changes only the buttons: the picture is the one already there.
    QWidget* picture = shown->findChild<LocationContextThumbnail*>();
    // Starts from the dock's present options and flips only the flag. Comparing the thumbnail's
    // pointer before and after shows that the picture was kept and not rebuilt.
    CompactMapDockOptions done = shown->options();
    done.saving = false;
    shown->setOptions(done);
    settle();
    EXPECT_EQ(shown->findChild<LocationContextThumbnail*>(), picture);
    // Looked up again instead of reusing the old pointer, because the buttons are the part that
    // the flag changes.
    save = shown->findChild<QAbstractButton*>(QStringLiteral("compact-map-place-save"));
    ASSERT_TRUE(save && save->isEnabled());
    save->click();
    EXPECT_EQ(saves, 1);
}

// A compact home whose place detail is a stand-in: it may delete the place before it closes.
struct DockWorld : World {
    // As a member of the derived struct it is built after the base's `preferences`, whose address
    // it takes, and destroyed before it.
    AppearanceState appearance { nullptr, [] { return std::optional<QString>("A"); }, &preferences };
    int detailsOpened = 0;
    bool deleteInDetail = false;

    // Everything the shell depends on comes before start(): the compact setting, the saved place
    // in the cache, the detail link and the map builder. A test therefore begins with a compact
    // home that already knows the place.
    DockWorld(const SavedPlace& saved)
    {
        AppearanceScope::install(&root, &appearance);
        appearance.start();
        capture(appearance.selectCompact(true));
        store.places = { saved };
        captureDone(places.refresh());
        settle();
        // Ends by itself, which stands for the user closing the detail. When it deletes, it also
        // refreshes the cache before it ends, so the home finds the place already gone when it
        // resumes.
        links.placeDetail = [this](QWidget*, const PlaceDetailArgs& args) -> QCoro::Task<void> {
            ++detailsOpened;
            if (deleteInDetail) {
                store.places.clear();
                co_await places.refresh();
            }
            Q_UNUSED(args);
        };
        HomeShellArgs a = args();
        // A recording widget stands in for the map.
        a.mapBuilder = [](const MapScene& scene) -> MapSceneWidget* { return new test::RecordingMap(scene); };
        start(a);
    }
};

TEST(CompactMapDockHome, ADetailFromTheDockPreviewsAgainWithTheZoomKeptOrNothingWhenDeleted)
{
    for (const bool deleted : { false, true }) {
        SCOPED_TRACE(deleted);
        SavedPlace bern;
        bern.id = QStringLiteral("p-1");
        bern.name = QStringLiteral("Bern");
        bern.city = QStringLiteral("Bern");
        bern.point = PlacePoint { 46.95, 7.45 };
        DockWorld world(bern);
        world.deleteInDetail = deleted;
        HomeShellProbe probe = world.probe();
        // The remembered centre (40, 3) is far from Bern, and 777 is an easily recognised
        // distance. Afterwards the centre must be Bern's while the distance is still 777, so the
        // two cannot be confused.
        probe.remember(MapCameraSnapshot { PlacePoint { 40, 3 }, 777, 10, 0 });
        probe.setPreview(bern);
        HomeMapTab* tab = probe.mapTab();
        ASSERT_TRUE(tab->dock() && tab->dock()->isVisible());
        // Read after setPreview(), so that only camera moves caused by the return from the detail
        // count.
        const int revision = probe.cameraRevision();

        auto* details = tab->dock()->findChild<QAbstractButton*>(QStringLiteral("compact-map-place-details"));
        ASSERT_NE(details, nullptr);
        details->click();
        settle();
        EXPECT_EQ(world.detailsOpened, 1);
        if (deleted) {
            EXPECT_FALSE(tab->state().preview);
            EXPECT_FALSE(tab->dock()->isVisible());
            EXPECT_EQ(probe.cameraRevision(), revision) << "the map stays where it was";
        } else {
            ASSERT_TRUE(tab->state().preview);
            EXPECT_EQ(tab->state().preview->id, bern.id);
            EXPECT_TRUE(tab->dock()->isVisible());
            ASSERT_TRUE(probe.camera());
            EXPECT_EQ(probe.camera()->center, bern.point);
            EXPECT_EQ(probe.camera()->distance, 777) << "the zoom is kept";
            EXPECT_GT(probe.cameraRevision(), revision);
        }
    }
}

TEST(CompactMapDockHome, APointOfInterestIsSavedFromTheDockAndItsDetailOpens)
{
    SavedPlace bern;
    bern.id = QStringLiteral("p-1");
    bern.name = QStringLiteral("Bern");
    bern.point = PlacePoint { 46.95, 7.45 };
    DockWorld world(bern);
    HomeShellProbe probe = world.probe();
    // The previewed point has neither id nor city: the dock offers saving but no details button,
    // and a lookup for the city starts.
    probe.previewOnMap(poi());
    settle();
    HomeMapTab* tab = probe.mapTab();
    ASSERT_TRUE(tab->dock() && tab->dock()->isVisible());
    EXPECT_TRUE(tab->state().previewLookup) << "the lookup runs for a point without a city";
    EXPECT_EQ(tab->dock()->findChild<QAbstractButton*>(QStringLiteral("compact-map-place-details")), nullptr);
    auto* save = tab->dock()->findChild<QAbstractButton*>(QStringLiteral("compact-map-place-save"));
    ASSERT_TRUE(save && save->isEnabled());
    save->click();
    settle();
    EXPECT_EQ(world.detailsOpened, 1);
    // The new place stands ahead of Bern, which was there from the start.
    ASSERT_EQ(world.store.places.size(), 2);
    EXPECT_EQ(world.store.places.first().name, QStringLiteral("Zytglogge"));
    ASSERT_TRUE(tab->state().preview);
    EXPECT_TRUE(tab->state().preview->id) << "the dock now shows the saved place";
}

} // namespace
