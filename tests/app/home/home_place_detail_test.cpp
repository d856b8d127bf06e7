// The home's opening of a place with the real detail page: the activity entry, the arguments it
// hands the page (names, editor, deletion) and the refresh after the page closes.
#include "home_shell_world.h"

#include "../map/recording_map.h"
#include "places/ui/place_detail.h"

#include <QLabel>
#include <gtest/gtest.h>

using namespace orvanta;
using namespace orvanta::home_test;

namespace {

const QString kId = QStringLiteral("7d1e2f30-1111-4a2b-9c3d-5e6f7a8b9c0d");

TEST(HomePlaceDetail, OpensThePageWithTheCacheAndRefreshesAfterItCloses)
{
    World world;
    SavedPlace duomo;
    duomo.id = kId;
    duomo.name = QStringLiteral("Duomo");
    duomo.point = PlacePoint { 45.4642, 9.1916 };
    duomo.collectionIds = { QStringLiteral("c-1") };
    world.store.places = { duomo };
    world.store.collections = { PlaceCollection { QStringLiteral("c-1"), QStringLiteral("Churches"), {}, QStringLiteral("⛪") } };
    captureDone(world.places.refresh());
    settle();

    QList<std::optional<SavedPlace>> edited;
    world.links.placeEditor = [&edited](QWidget*, const PlaceEditorArgs& args) -> QCoro::Task<void> {
        edited.append(args.place);
        if (args.onClosed)
            args.onClosed(std::nullopt);
        co_return;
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
            && arguments.value("verb", std::string()) == "opened" && arguments.value("subject", std::string()) == kId.toStdString())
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

    // Closing the page reloads the cache before the opening completes.
    world.store.calls.clear();
    page->backToMap();
    settle();
    EXPECT_TRUE(opened->done);
    EXPECT_TRUE(world.store.calls.contains(QStringLiteral("loadPlaces")));
}

} // namespace
