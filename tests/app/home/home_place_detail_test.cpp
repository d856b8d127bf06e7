// The home's opening of a place with the real detail page: the activity entry, the arguments it
// hands the page (names, editor, deletion), and a saved edit that reaches the cache without a
// reload, before or after the page closes.
#include "home_shell_world.h"
#include "places/ui/place_detail.h"
#include "support/recording_map.h"

#include <QLabel>
#include <gtest/gtest.h>

using namespace orvanta;
using namespace orvanta::home_test;

namespace {

const QString kId = QStringLiteral("7d1e2f30-1111-4a2b-9c3d-5e6f7a8b9c0d");

TEST(HomePlaceDetail, OpensThePageWithTheCacheAndTakesASavedEditWithoutAReload)
{
    World world;
    SavedPlace duomo;
    duomo.id = kId;
    duomo.name = QStringLiteral("Duomo");
    duomo.point = PlacePoint { 45.4642, 9.1916 };
    duomo.collectionIds = { QStringLiteral("c-1") };
    world.store.places = { duomo };
    world.store.collections
        = { PlaceCollection { QStringLiteral("c-1"), QStringLiteral("Churches"), {}, QStringLiteral("⛪") } };
    captureDone(world.places.refresh());
    settle();

    QList<std::optional<SavedPlace>> edited;
    bool saveEdit = false;
    world.links.placeEditor
        = [&edited, &saveEdit](QWidget*, const PlaceEditorArgs& args) -> QCoro::Task<void> {
        edited.append(args.place);
        std::optional<SavedPlace> stored;
        if (saveEdit) {
            SavedPlace renamed = *args.place;
            renamed.name = QStringLiteral("Duomo di Milano");
            stored = co_await args.onSave(renamed);
        }
        if (args.onClosed)
            args.onClosed(stored);
    };
    fillNeighbourLinks(world.links);
    HomeShellArgs args = world.args();
    args.mapBuilder = [](const MapScene& scene) -> MapSceneWidget* { return new test::RecordingMap(scene); };
    world.start(args);

    const auto opened = world.probe().detail(duomo, false);
    settle();
    auto* page = world.find<PlaceDetail>(QStringLiteral("place-detail"));
    ASSERT_TRUE(page);
    // The activity entry, with the place as its subject.
    bool recorded = false;
    for (const auto& [operation, arguments] : world.store.travels)
        if (operation == TravelOperation::recordActivity && arguments.value("kind", std::string()) == "place"
            && arguments.value("verb", std::string()) == "opened"
            && arguments.value("subject", std::string()) == kId.toStdString())
            recorded = true;
    EXPECT_TRUE(recorded);
    // Collection names come from the cache.
    auto* chip = world.find<QLabel>(QStringLiteral("detail-collection-c-1"));
    ASSERT_TRUE(chip);
    EXPECT_TRUE(chip->text().endsWith(QStringLiteral("Churches")));

    // Edit opens the editor with the place; left without saving, the page stays.
    world.find<QAbstractButton>(QStringLiteral("detail-edit"))->click();
    settle();
    ASSERT_EQ(edited.size(), 1);
    EXPECT_EQ(edited.first()->id, duomo.id);
    EXPECT_EQ(world.find<PlaceDetail>(QStringLiteral("place-detail")), page);

    // A deletion this data layer cannot confirm keeps the page and says so.
    world.find<QAbstractButton>(QStringLiteral("detail-delete"))->click();
    settle();
    world.find<QAbstractButton>(QStringLiteral("delete-place-confirm"))->click();
    settle();
    EXPECT_EQ(world.messenger->currentText(), QStringLiteral("The place could not be deleted."));
    EXPECT_FALSE(page->busy());
    EXPECT_EQ(world.store.places.size(), 1);

    // A saved edit: the cache takes the stored place, the page goes back home, and neither the
    // save nor the closing reloads the archive.
    world.store.calls.clear();
    saveEdit = true;
    world.find<QAbstractButton>(QStringLiteral("detail-edit"))->click();
    settle();
    EXPECT_TRUE(opened->done);
    ASSERT_EQ(world.places.places().size(), 1);
    EXPECT_EQ(world.places.places()[0].name, QStringLiteral("Duomo di Milano"));
    EXPECT_EQ(world.places.places()[0].collectionIds, QStringList { QStringLiteral("c-1") });
    EXPECT_EQ(world.store.calls.count(QStringLiteral("save")), 1);
    EXPECT_FALSE(world.store.calls.contains(QStringLiteral("loadPlaces")));

    // Closing the page reloads nothing either.
    const auto reopened = world.probe().detail(world.places.places()[0], false);
    settle();
    page = world.find<PlaceDetail>(QStringLiteral("place-detail"));
    ASSERT_TRUE(page);
    world.store.calls.clear();
    page->backToMap();
    settle();
    EXPECT_TRUE(reopened->done);
    EXPECT_FALSE(world.store.calls.contains(QStringLiteral("loadPlaces")));
}

} // namespace
