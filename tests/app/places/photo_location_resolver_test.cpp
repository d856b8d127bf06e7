// Finding where a photo was taken, on a scripted map page, an in-memory store and a fake clock: when
// the map's answer decides, when the AI service is asked and with what, and what ends a resolution.
#include "core/async.h"
#include "core/clock.h"
#include "core/errors.h"
#include "places/photo_location_resolver.h"
#include "services/places_store_fake.h"
#include "support/task_capture.h"

#include <QCoreApplication>
#include <gtest/gtest.h>
#include <limits>

using namespace orvanta;

namespace {

// The map page's "nearby": answers a JSON text at once, fails for "throw", or never answers for
// "hang".
struct ScriptedNearby {
    // Read when a request arrives, not when the callback is made, so a test sets it before
    // starting a resolution. The pointer is kept as it is; the text must live that long.
    const char* answer = "null";
    std::vector<Json> requests;
    // No value is ever set here, so a "hang" request stays open until the resolver's own time
    // limit gives up on it.
    Completion<std::optional<Json>> never;

    // The callback keeps a pointer to this object, which must therefore outlive the search service
    // that holds the callback.
    MapRequest request()
    {
        return [this](QString method, Json args) -> QCoro::Task<std::optional<Json>> {
            EXPECT_EQ(method, "nearby");
            // Recorded before the answer is chosen, so failed and hanging requests count as asked
            // too.
            requests.push_back(args);
            const QByteArray text(answer);
            if (text == "throw")
                throw StateError(QStringLiteral("Map request unavailable"));
            if (text == "hang")
                co_return co_await Completion<std::optional<Json>>(never);
            co_return parseJson(text);
        };
    }
};

// A store whose AI answer waits until the test gives it, when asked to.
struct WaitingAiStore : InMemoryPlacesStore {
    bool holdAi = false;
    // The waiting request holds a copy, and setting the value here wakes it. Once set it stays
    // answered, so a test that holds several requests in turn needs a new one for each.
    Completion<Json> aiAnswer;

    QCoro::Task<Json> aiRequest(Json request) override
    {
        if (!holdAi)
            co_return co_await InMemoryPlacesStore::aiRequest(std::move(request));
        // The base class is bypassed on this path, so the request is recorded here; tests can then
        // count requests the same way in both modes.
        aiRequests.push_back(request);
        co_return co_await Completion<Json>(aiAnswer);
    }
};

// The point is given directly instead of being read from the bytes, so a test can pair the same
// photo with a good, missing or impossible position.
PhotoDraft photoAt(std::optional<PlacePoint> point)
{
    PhotoDraft photo;
    photo.bytes = QByteArray("\xff\xd8\xff\xe0 tiny jpeg", 15);
    photo.extension = QStringLiteral("jpg");
    photo.mimeType = QStringLiteral("image/jpeg");
    photo.point = point;
    return photo;
}

// Rethrows to get at the typed message; the pointer must not be null. An exception outside the
// project's Error family becomes "?", which matches none of the expected texts.
QString failureOf(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const Error& e) {
        return e.message();
    } catch (...) {
        return QStringLiteral("?");
    }
}

// Runs the events that are pending now, so that a resolution continues until it ends or waits for
// the fake clock or an unanswered request.
void settle()
{
    QCoreApplication::processEvents();
}

struct ResolverFixture : ::testing::Test {
    void SetUp() override
    {
        store.onAiRequest = [](const Json&) { return Json { { "name", "Recognised" } }; };
    }
    // Starts a resolution and returns at its first real wait. The resolver is local and gone by
    // then, so a resolution that is still open has to hold what it needs itself; clock, map and
    // store live on in the fixture.
    std::shared_ptr<Captured<PhotoLocationResult>> start(PhotoDraft photo, bool usePosition = true)
    {
        const PhotoLocationResolver resolver(&store, PlaceSearchService(map.request()), &clock);
        auto outcome = capture(resolver.resolve(std::move(photo), QStringLiteral("de"), usePosition));
        settle();
        return outcome;
    }

    FakeClock clock;
    ScriptedNearby map;
    WaitingAiStore store;
};

// At 60° N the cosine is 0.5, so a degree of longitude is half as long as one of latitude. A
// distance that ignored this would put 0.0003° east at about 33 m instead of 16.7 m.
constexpr PlacePoint kPhotoPoint { 60, 10 };

// Each case must end in exactly one of two ways: a map place and no AI request, or an AI reply and
// no place. A map that fails, stays silent or sends unreadable rows is no error for the caller.
TEST_F(ResolverFixture, MapPlaceAtThePointOrTheAiService)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The first three cases enclose the accepted distance between 16.7 m and 20.04 m. In the later
    // ones 0.0001° is about 5.6 m east or 11 m north, so those rows are all near enough, and what
    // counts is whether they are one place. The far bakery, 0.01° north, is about 1.1 km away.
    const struct {
        const char* name;
        std::optional<PlacePoint> point;
        bool usePosition;
        const char* nearby; // the map's answer; nullptr: the map must not be asked
        qint64 wait; // fake time that passes after the start
        const char* found; // the map place found; nullptr: the AI service answers
    } cases[] = {
        { "0.0003° east at 60° N is about 16.7 m: found", kPhotoPoint, true,
            R"([{"name":"Kiosk","latitude":60,"longitude":10.0003}])", 0, "Kiosk" },
        { "0.0004° east at 60° N is about 22.3 m: too far", kPhotoPoint, true,
            R"([{"name":"Kiosk","latitude":60,"longitude":10.0004}])", 0, nullptr },
        { "0.00018° north is about 20.04 m whatever the latitude: too far", kPhotoPoint, true,
            R"([{"name":"Kiosk","latitude":60.00018,"longitude":10}])", 0, nullptr },
        { "two rows of one place (same name within 50 m) count once", kPhotoPoint, true,
            R"([{"name":"Kiosk","latitude":60,"longitude":10.0001},{"name":"kiosk","latitude":60.0001,"longitude":10}])",
            0, "Kiosk" },
        { "two rows of one place (same map id) count once", kPhotoPoint, true,
            R"([{"name":"Kiosk","latitude":60,"longitude":10,"providerId":"I1"},{"name":"Station kiosk","latitude":60,"longitude":10.0001,"providerId":"I1"}])",
            0, "Kiosk" },
        { "two different places: the AI decides", kPhotoPoint, true,
            R"([{"name":"Kiosk","latitude":60,"longitude":10},{"name":"Bakery","latitude":60,"longitude":10.0001}])",
            0, nullptr },
        { "a far place does not count against a near one", kPhotoPoint, true,
            R"([{"name":"Bakery","latitude":60.01,"longitude":10},{"name":"Kiosk","latitude":60,"longitude":10}])",
            0, "Kiosk" },
        { "nothing nearby", kPhotoPoint, true, "[]", 0, nullptr },
        { "no answer from the map", kPhotoPoint, true, "null", 0, nullptr },
        { "the nearby request fails", kPhotoPoint, true, "throw", 0, nullptr },
        { "a row the service cannot read", kPhotoPoint, true, R"([{"name":5,"latitude":60,"longitude":10}])",
            0, nullptr },
        { "the map takes longer than 12 s", kPhotoPoint, true, "hang", 12'000, nullptr },
        { "the position is not used (refining)", kPhotoPoint, false, nullptr, 0, nullptr },
        { "a photo without a point", std::nullopt, true, nullptr, 0, nullptr },
        { "a point out of range", PlacePoint { 91, 10 }, true, nullptr, 0, nullptr },
        { "a point that is not a number", PlacePoint { nan, 10 }, true, nullptr, 0, nullptr },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        map.requests.clear();
        store.aiRequests.clear();
        // Where the map must not be asked, a request would still be recorded before it throws, and
        // the count below would show it.
        map.answer = c.nearby ? c.nearby : "throw";
        auto outcome = start(photoAt(c.point), c.usePosition);
        if (c.wait) {
            EXPECT_FALSE(outcome->done) << "the map's answer is awaited";
            // Reaches the limit exactly: 12,000 ms of fake time pass without a real delay, and the
            // resolution goes on to the AI service.
            clock.advance(c.wait);
            settle();
        }
        ASSERT_TRUE(outcome->done);
        ASSERT_FALSE(outcome->error) << failureOf(outcome->error).toStdString();
        EXPECT_EQ(map.requests.size(), c.nearby ? 1u : 0u);
        // The whole object is compared, so the request may hold these two coordinates and nothing
        // else.
        if (c.nearby)
            EXPECT_EQ(map.requests[0], (Json { { "latitude", 60.0 }, { "longitude", 10.0 } }));
        const PhotoLocationResult& result = *outcome->value;
        if (c.found) {
            ASSERT_TRUE(result.place);
            // When two rows are one place, the first row's name is kept: "Kiosk", not "kiosk" or
            // "Station kiosk".
            EXPECT_EQ(result.place->name, QString::fromUtf8(c.found));
            EXPECT_FALSE(result.reply);
            EXPECT_TRUE(store.aiRequests.empty());
        } else {
            EXPECT_FALSE(result.place);
            ASSERT_TRUE(result.reply);
            EXPECT_EQ(*result.reply, (Json { { "name", "Recognised" } }));
            EXPECT_EQ(store.aiRequests.size(), 1u);
        }
    }
}

TEST_F(ResolverFixture, TheAiRequestCarriesThePhotoAsADataUri)
{
    PhotoDraft png = photoAt(std::nullopt);
    png.bytes = QByteArray("\x89PNG\r\n\x1a\n\xfb\xff", 10); // Base64 with "+" and "/"
    png.extension = QStringLiteral("png");
    png.mimeType = QStringLiteral("image/png");
    // Without a point the map is skipped, and the photo goes straight to the AI service.
    auto outcome = start(png);
    ASSERT_TRUE(outcome->done);
    ASSERT_EQ(store.aiRequests.size(), 1u);
    // The dumped text also fixes the order of the keys. Ten bytes leave one over after three
    // groups of three; that last byte, 0xff, becomes "/w==", which shows the standard alphabet and
    // the padding.
    EXPECT_EQ(store.aiRequests[0].dump(),
        R"({"action":"photo","language":"de","image":"data:image/png;base64,iVBORw0KGgr7/w=="})");
}

// Each case leaves a resolution open at the map or at the AI service, causes one event, and
// expects an error rather than a place or reply.
TEST_F(ResolverFixture, WhatEndsAResolution)
{
    const struct {
        const char* name;
        std::function<void(ResolverFixture&)> during; // while the map or the AI service is awaited
        bool holdMap;
        const char* failure;
    } cases[] = {
        { "the AI service takes longer than 80 s", [](ResolverFixture& f) { f.clock.advance(80'000); }, false,
            "Timed out" },
        { "signing out while the map is asked",
            [](ResolverFixture& f) {
                f.store.setUser(std::nullopt);
                // The time limit ends the wait for the map after the sign-out. A silent map would
                // normally lead to the AI service, but the changed account ends the resolution
                // first.
                f.clock.advance(12'000);
            },
            true, "Account changed" },
        { "another user while the AI service works",
            [](ResolverFixture& f) {
                f.store.setUser(QStringLiteral("user-2"));
                // A good answer arrives, yet too late: it belongs to a request made for user-1 and
                // must not be handed to user-2.
                f.store.aiAnswer.setValue(Json { { "name", "Recognised" } });
            },
            false, "Account changed" },
        { "signing out while the AI service works",
            [](ResolverFixture& f) {
                f.store.setUser(std::nullopt);
                f.store.aiAnswer.setValue(Json { { "name", "Recognised" } });
            },
            false, "Account changed" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Undoes the user change of the case before; without it the next resolution would start
        // signed out or as another user.
        store.setUser(QStringLiteral("user-1"));
        store.aiRequests.clear();
        store.holdAi = true;
        // A fresh completion, since one answered in an earlier case would let the request finish
        // at once.
        store.aiAnswer = {};
        // With "[]" the map answers immediately, and the resolution comes to rest at the AI
        // service instead.
        map.answer = c.holdMap ? "hang" : "[]";
        auto outcome = start(photoAt(kPhotoPoint));
        EXPECT_FALSE(outcome->done);
        c.during(*this);
        settle();
        ASSERT_TRUE(outcome->done);
        ASSERT_TRUE(outcome->error);
        EXPECT_EQ(failureOf(outcome->error), QString::fromUtf8(c.failure));
        EXPECT_EQ(store.aiRequests.size(), c.holdMap ? 0u : 1u) << "no AI request after the account changed";
    }
}

// Tests both sides of the size limits: empty is refused, exactly the maximum is sent, one byte
// more is refused. The bytes are no real image, so size alone decides here.
TEST_F(ResolverFixture, PhotosTheAiFunctionWouldRefuseAreNotSent)
{
    const struct {
        qsizetype bytes;
        const char* failure; // nullptr: sent
    } cases[] = {
        { 0, "Photo size" },
        { PhotoLocationResolver::kMaxImageBytes, nullptr },
        { PhotoLocationResolver::kMaxImageBytes + 1, "Photo too large" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        store.aiRequests.clear();
        PhotoDraft photo = photoAt(std::nullopt);
        photo.bytes = QByteArray(c.bytes, 'x');
        auto outcome = start(photo);
        ASSERT_TRUE(outcome->done);
        EXPECT_EQ(outcome->error ? failureOf(outcome->error) : QString(),
            QString::fromUtf8(c.failure ? c.failure : ""));
        EXPECT_EQ(store.aiRequests.size(), c.failure ? 0u : 1u);
    }
}

TEST_F(ResolverFixture, SignedOutFromTheStartFailsBeforeAsking)
{
    store.setUser(std::nullopt);
    // The photo has a usable point, so a signed-in user's resolution would ask the map. No
    // recorded request shows that the account is checked before that.
    auto outcome = start(photoAt(kPhotoPoint));
    ASSERT_TRUE(outcome->done);
    EXPECT_EQ(failureOf(outcome->error), "Account changed");
    EXPECT_TRUE(map.requests.empty());
}

} // namespace
