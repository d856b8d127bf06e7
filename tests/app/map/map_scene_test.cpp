/*
 * Checks the plain data side of the map, with no window or page: reading and writing a camera as
 * JSON, which camera a scene gives, the JSON document made from a scene, when a new scene moves
 * the view, how a point-of-interest event becomes a place, and which links may open. Most tests
 * walk a table of cases and print the case on failure. JSON is often compared as text or as an
 * ordered key list, so key order and number format are part of what is checked. The tests share no
 * state.
 */
#include "map/map_scene.h"

#include <gtest/gtest.h>
#include <limits>

using namespace orvanta;

namespace {

// NaN is unequal even to itself. The cases below use it for a centre that counts as new each time
// and for a latitude that must be refused.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Sets the id, name and point only. The rest keeps its defaults, which is where the pin icon and
// the null visitStatus in the expected documents come from; an empty id stands for a place without
// one.
SavedPlace placeAt(std::optional<QString> id, QString name, PlacePoint point)
{
    SavedPlace place;
    place.id = std::move(id);
    place.name = std::move(name);
    place.point = point;
    return place;
}

// Joins the keys in iteration order, so one comparison checks both which keys exist and their
// order. The expected lists are not alphabetical, so this needs a Json type that keeps insertion
// order.
QString keysOf(const Json& object)
{
    QStringList keys;
    for (auto it = object.begin(); it != object.end(); ++it)
        keys << QString::fromStdString(it.key());
    return keys.join(QLatin1Char(','));
}

} // namespace

TEST(MapCameraSnapshot, FromNativeChecksEveryField)
{
    struct Case {
        const char* json;
        bool valid;
    };
    // The limits are inclusive for heading 360, pitch 90, latitude -90 and longitude 180, while
    // distance must be above zero: 0.1 passes and 0 does not. A quoted number, a missing pitch or
    // an array in place of an object refuses the whole camera.
    const Case cases[] = {
        { R"({"latitude":1,"longitude":2,"distance":5,"heading":360,"pitch":90})", true },
        { R"({"latitude":-90,"longitude":180,"distance":0.1,"heading":0,"pitch":0})", true },
        { R"({"latitude":1,"longitude":2,"distance":5,"heading":-0.5,"pitch":0})", false },
        { R"({"latitude":1,"longitude":2,"distance":5,"heading":0,"pitch":90.5})", false },
        { R"({"latitude":1,"longitude":2,"distance":0,"heading":0,"pitch":0})", false },
        { R"({"latitude":"1","longitude":2,"distance":5,"heading":0,"pitch":0})", false },
        { R"({"latitude":91,"longitude":2,"distance":5,"heading":0,"pitch":0})", false },
        { R"({"latitude":1,"longitude":2,"distance":5,"heading":0})", false },
        { R"([1,2,5,0,0])", false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(MapCameraSnapshot::fromNative(Json::parse(c.json)).has_value(), c.valid) << c.json;
    // Non-finite numbers cannot come from JSON text; they come from a document built in memory.
    Json infinite = MapCameraSnapshot { { 1, 2 }, 5, 0, 0 }.toNative();
    // Replaces one field of an otherwise valid document, so only the infinity can cause the
    // refusal.
    infinite["distance"] = std::numeric_limits<double>::infinity();
    EXPECT_FALSE(MapCameraSnapshot::fromNative(infinite));
}

TEST(MapCameraSnapshot, NativeFormRoundTripsInKeyOrder)
{
    const MapCameraSnapshot camera { { 47.5, 8.25 }, 2500, 90, 30 };
    // Whole numbers are expected as 2500.0 and 90.0, so the fields must be written as floating
    // point, not as integers.
    EXPECT_EQ(dumpJson(camera.toNative()),
        QStringLiteral(
            R"({"latitude":47.5,"longitude":8.25,"distance":2500.0,"heading":90.0,"pitch":30.0})"));
    EXPECT_EQ(MapCameraSnapshot::fromNative(camera.toNative()), camera);
}

TEST(MapScene, CameraGetterFollowsTheDefaultCentre)
{
    const MapCameraSnapshot explicitCamera { { 1, 2 }, 900, 0, 0 };
    struct Case {
        const char* name;
        MapScene scene;
        std::optional<MapCameraSnapshot> camera;
    };
    MapScene selected;
    selected.selectedPoint = PlacePoint { 1, 1 };
    MapScene givenDefault;
    // What counts is that a centre is set, not its value: even (20, 0) takes the scene out of the
    // world view.
    givenDefault.center = PlacePoint { 20, 0 };
    MapScene withExplicit = selected;
    withExplicit.explicitCamera = explicitCamera;
    // An explicit camera wins over a selected point. A selection or a set centre alone gives no
    // camera, and a scene with none of these falls back to kWorldView.
    const Case cases[] = {
        { "no centre, no selection", MapScene {}, kWorldView },
        { "selected point", selected, std::nullopt },
        { "explicit (20, 0) centre", givenDefault, std::nullopt },
        { "explicit camera wins", withExplicit, explicitCamera },
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.scene.camera(), c.camera) << c.name;
}

TEST(MapScene, WithCameraKeepsOrReplacesTheView)
{
    MapScene world;
    // Set to show that the copy does not carry it over: the result below has the category "all".
    world.category = QStringLiteral("museum");
    const MapScene kept = world.withCamera(std::nullopt);
    EXPECT_EQ(kept.camera(), kWorldView);
    EXPECT_TRUE(kept.hasDefaultCenter());
    EXPECT_EQ(kept.category, QStringLiteral("all"));

    const MapCameraSnapshot moved { { 20, 0 }, 3000, 10, 5 };
    const MapScene placed = world.withCamera(moved);
    EXPECT_EQ(placed.camera(), moved);
    EXPECT_FALSE(placed.hasDefaultCenter()) << "a camera the user chose at (20, 0) is a real centre";
    EXPECT_EQ(placed.centerPoint(), (PlacePoint { 20, 0 }));

    // Without a second argument the copy keeps the scene's own callback; with one, the new
    // callback replaces it. Both counters end at 1, so the replaced callback is not called as
    // well.
    int oldCalls = 0, newCalls = 0;
    world.onCameraChanged = [&](MapCameraSnapshot) { ++oldCalls; };
    world.withCamera(moved).onCameraChanged(moved);
    world.withCamera(moved, [&](MapCameraSnapshot) { ++newCalls; }).onCameraChanged(moved);
    EXPECT_EQ(oldCalls, 1);
    EXPECT_EQ(newCalls, 1);
}

TEST(MapSceneDocument, KeysFollowTheSceneAndTheContext)
{
    MapScene scene;
    scene.places = { placeAt(std::nullopt, QStringLiteral("Unsaved"), { 1, 2 }),
        placeAt(QStringLiteral("p1"), QStringLiteral("Saved"), { 3, 4 }) };
    scene.places[1].visitStatus = QStringLiteral("wish");
    const MapDocumentContext context { false, true, QStringLiteral("Not available") };

    const Json plain = mapSceneDocument(scene, context);
    // The scene sets neither camera nor centre, yet both keys appear, the camera as the world
    // view. tourPlaceIds, routeLines and selected are left out entirely while unset, not written
    // as null.
    EXPECT_EQ(keysOf(plain),
        QStringLiteral(
            "dark,unconfiguredMessage,selectable,selectablePOIs,expandable,preferInlinePlaceSelection,"
            "category,tour,showUserLocation,camera,center,places"));
    // A place without an id is written with an empty text, but a missing visitStatus stays as an
    // explicit null.
    EXPECT_EQ(dumpJson(plain["places"]),
        QString::fromUtf8(
            R"([{"id":"","name":"Unsaved","icon":"📍","visitStatus":null,"latitude":1.0,"longitude":2.0},)"
            R"({"id":"p1","name":"Saved","icon":"📍","visitStatus":"wish","latitude":3.0,"longitude":4.0}])"));
    EXPECT_EQ(plain["camera"], kWorldView.toNative());
    EXPECT_TRUE(plain["expandable"].get<bool>());

    // Passing false as the third argument drops exactly camera and center; the other keys keep
    // their order.
    EXPECT_EQ(keysOf(mapSceneDocument(scene, context, false)),
        QStringLiteral(
            "dark,unconfiguredMessage,selectable,selectablePOIs,expandable,preferInlinePlaceSelection,"
            "category,tour,showUserLocation,places"));

    MapScene picking = scene;
    // Empty bodies are enough, because nothing here calls them; the selectable and selectablePOIs
    // flags are expected to be true with them set.
    picking.onPointSelected = [](PlacePoint) {};
    picking.onPoiSelected = [](SavedPlace) {};
    picking.selectedPoint = PlacePoint { 3, 4 };
    picking.selectedPlace = scene.places[1];
    picking.tourPlaceIds = QStringList { QStringLiteral("p1") };
    picking.routeLines = QList<QList<PlacePoint>> { { { 1, 2 }, { 3, 4 } } };
    const Json full = mapSceneDocument(picking, context);
    EXPECT_TRUE(full["selectable"].get<bool>());
    EXPECT_TRUE(full["selectablePOIs"].get<bool>());
    EXPECT_FALSE(full["expandable"].get<bool>());
    EXPECT_FALSE(full.contains("camera")) << "a selection has no camera of its own";
    EXPECT_EQ(keysOf(full),
        QStringLiteral(
            "dark,unconfiguredMessage,selectable,selectablePOIs,expandable,preferInlinePlaceSelection,"
            "category,tour,tourPlaceIds,routeLines,showUserLocation,center,places,selected"));
    EXPECT_EQ(dumpJson(full["routeLines"]),
        QStringLiteral(R"([[{"latitude":1.0,"longitude":2.0},{"latitude":3.0,"longitude":4.0}]])"));
    // The selection is written with its coordinates first and without an id, unlike an entry of
    // places.
    EXPECT_EQ(dumpJson(full["selected"]),
        QString::fromUtf8(
            R"({"latitude":3.0,"longitude":4.0,"name":"Saved","icon":"📍","visitStatus":"wish"})"));

    // The same scene was expandable under the first context, so the flag depends on the context as
    // well as on the scene.
    EXPECT_FALSE(mapSceneDocument(scene, { true, false, {} })["expandable"].get<bool>());
}

TEST(MapScene, OnlyANewRevisionOrCentreMoves)
{
    MapScene base;
    base.center = PlacePoint { 10, 10 };
    struct Case {
        const char* name;
        std::optional<PlacePoint> before, after;
        qint64 revision;
        bool moves;
    };
    // Each case differs from its earlier scene in centre or revision at most. Two unset centres
    // are equal and do not move the map, but (NaN, 10) twice does, since NaN never equals itself.
    const Case cases[] = {
        { "same scene", PlacePoint { 10, 10 }, PlacePoint { 10, 10 }, 0, false },
        { "raised revision", PlacePoint { 10, 10 }, PlacePoint { 10, 10 }, 1, true },
        { "new longitude", PlacePoint { 10, 10 }, PlacePoint { 10, 11 }, 0, true },
        { "NaN both times", PlacePoint { kNaN, 10 }, PlacePoint { kNaN, 10 }, 0, true },
        { "default centre both times", std::nullopt, std::nullopt, 0, false },
    };
    for (const Case& c : cases) {
        MapScene before = base, after = base;
        before.center = c.before;
        after.center = c.after;
        after.revision = c.revision;
        EXPECT_EQ(mapSceneMoves(before, after), c.moves) << c.name;
    }
}

TEST(MapEvents, PointOfInterestNeedsAUsableNameAndTextKeys)
{
    // One space and 199 letters make exactly 200 characters. The space shows that the limit counts
    // the name as sent, and a later check that it is kept untrimmed.
    const QString name200 = QStringLiteral(" ") + QString(199, QLatin1Char('a'));
    struct Case {
        const char* name;
        Json event;
        bool accepted;
    };
    // Starts from a valid event at (1.5, 2.5) and lets the extra keys overwrite it, so {
    // "latitude", 91 } replaces 1.5 and is the one thing wrong.
    auto event = [](Json extra) {
        Json e = { { "type", "poiSelected" }, { "latitude", 1.5 }, { "longitude", 2.5 } };
        for (auto it = extra.begin(); it != extra.end(); ++it)
            e[it.key()] = it.value();
        return e;
    };
    // Optional keys may be absent, as in the first case, but one that is present must be text: a
    // numeric city or a null providerId refuses the whole event.
    const Case cases[] = {
        { "200 characters, untrimmed", event({ { "name", name200.toStdString() } }), true },
        { "201 characters", event({ { "name", std::string(201, 'a') } }), false },
        { "blank", event({ { "name", "   " } }), false },
        { "numeric name", event({ { "name", 5 } }), false },
        { "numeric city", event({ { "name", "Cafe" }, { "city", 5 } }), false },
        { "null provider id", event({ { "name", "Cafe" }, { "providerId", nullptr } }), false },
        { "NaN latitude", event({ { "name", "Cafe" }, { "latitude", kNaN } }), false },
        { "latitude 91", event({ { "name", "Cafe" }, { "latitude", 91 } }), false },
        { "text latitude", event({ { "name", "Cafe" }, { "latitude", "1" } }), false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(poiPlaceFromEvent(c.event).has_value(), c.accepted) << c.name;

    const auto place = poiPlaceFromEvent(event({ { "name", name200.toStdString() }, { "city", "Bern" },
        { "country", "CH" }, { "providerId", "I1" } }));
    ASSERT_TRUE(place);
    EXPECT_FALSE(place->id);
    EXPECT_EQ(place->name, name200);
    EXPECT_EQ(place->point, (PlacePoint { 1.5, 2.5 }));
    EXPECT_EQ(place->city, QStringLiteral("Bern"));
    EXPECT_EQ(place->country, QStringLiteral("CH"));
    EXPECT_EQ(place->address, QString());
    // The event has no provider key; the parser fills this in itself.
    EXPECT_EQ(place->provider, QStringLiteral("apple"));
    EXPECT_EQ(place->providerId, QStringLiteral("I1"));
    EXPECT_EQ(place->icon, kDefaultPlaceIcon);
}

TEST(MapLinks, OnlyHttpsLinksOfTheDomainWithoutUserInformation)
{
    struct Case {
        const char* url;
        bool allowed;
    };
    // A subdomain passes only at a dot: help.maps.example does, while evilmaps.example merely ends
    // in the same letters and maps.example.evil.test merely starts with them. A user name before
    // the host refuses even a matching host.
    const Case cases[] = {
        { "https://maps.example/legal", true },
        { "https://help.maps.example/terms", true },
        { "http://maps.example/legal", false },
        { "https://evilmaps.example/", false },
        { "https://maps.example.evil.test/", false },
        { "https://user@maps.example/", false },
        { "javascript:alert(1)", false },
        { "", false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(
            externalMapLinkAllowed(QUrl(QString::fromUtf8(c.url)), QStringLiteral("maps.example")), c.allowed)
            << c.url;
    // With an empty domain no link matches, not even one that is allowed above.
    EXPECT_FALSE(externalMapLinkAllowed(QUrl(QStringLiteral("https://maps.example/")), QString()));
}

TEST(MapLinks, PhotoCreditsAlsoTakeTheShortLinkHostExactly)
{
    struct Case {
        const char* url;
        bool allowed;
    };
    // The photo domain takes subdomains as well, but the short link host must match in full, so
    // sub.go.link.example is refused. The https and user name rules hold for both.
    const Case cases[] = {
        { "https://photos.example/p/1", true },
        { "https://www.photos.example/p/1", true },
        { "https://go.link.example/abc", true },
        { "https://sub.go.link.example/abc", false },
        { "http://go.link.example/abc", false },
        { "https://me@go.link.example/abc", false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(photoCreditLinkAllowed(QUrl(QString::fromUtf8(c.url)), QStringLiteral("photos.example"),
                      QStringLiteral("go.link.example")),
            c.allowed)
            << c.url;
}
