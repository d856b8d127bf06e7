// Photo identification against the local stand-in backend, with a map page that finds nothing
// nearby: the AI function names the city at a JPEG's GPS point, refuses what it cannot recognise,
// and rejects images that are not what it takes.
#include "localization_scope.h"
#include "places/photo_location_resolver.h"
#include "places/ui/photo_compare_page.h"
#include "platform/preferences.h"
#include "services/ai_data_consent.h"
#include "shared_backend.h"
#include "support/photo_fixtures.h"
#include "support/recording_map.h"
#include "support/spin_until.h"
#include "support/stand_in_account.h"
#include "support/task_capture.h"
#include "toolkit/clamped_text.h"
#include "toolkit/navigator.h"
#include "toolkit/snackbar.h"

#include <QAbstractButton>
#include <gtest/gtest.h>

using namespace orvanta;
using namespace orvanta::test;
using supabase::test::await;

namespace {

// What one signed-in test user needs, held together on the heap. The consent object points at
// preferences and its callback at the store inside account, so moving a Member would leave the
// pointer to preferences behind; tests hand on the unique_ptr instead.
struct Member {
    StandInAccount account;
    MemoryPreferences preferences;
    std::shared_ptr<AiDataConsent> consent;
};

// An account that allowed AI data sharing.
std::unique_ptr<Member> consentingMember()
{
    auto member = std::make_unique<Member>();
    member->account = signedInAccount("photo");
    SupabasePlacesStore* store = member->account.store.get();
    // The callback that answers false grants nothing by itself; this member's consent comes from
    // the preference written next. The user id is read from the store at each call, not fixed
    // here.
    member->consent = std::make_shared<AiDataConsent>(
        &member->preferences, []() -> QCoro::Task<bool> { co_return false; },
        [store]() -> std::optional<QString> { return store->currentUserId(); });
    // The key is built from this account's id, and the write is awaited so that the preference is
    // in place before a test sends its first AI request.
    await(member->preferences.setBool(AiDataConsent::key(member->account.id), true));
    store->setAiConsent(member->consent);
    return member;
}

// Degrees, minutes and seconds as EXIF rationals.
std::vector<std::pair<std::string, std::string>> gpsTags(
    const char* latitude, const char* north, const char* longitude, const char* east)
{
    return { { "Exif.GPSInfo.GPSLatitudeRef", north }, { "Exif.GPSInfo.GPSLatitude", latitude },
        { "Exif.GPSInfo.GPSLongitudeRef", east }, { "Exif.GPSInfo.GPSLongitude", longitude } };
}

// Extension and MIME type follow the flag, not the bytes, so the caller must pass a flag that fits
// the encoding. The draft's point stays unset: a GPS position travels inside the JPEG's EXIF data.
PhotoDraft draft(QByteArray bytes, bool jpeg)
{
    PhotoDraft photo;
    photo.bytes = std::move(bytes);
    photo.extension = jpeg ? QStringLiteral("jpg") : QStringLiteral("png");
    photo.mimeType = jpeg ? QStringLiteral("image/jpeg") : QStringLiteral("image/png");
    return photo;
}

// An empty array is an answer with no rows, unlike an empty optional, which means no answer at
// all. Either way the map contributes no place, and the AI function's reply decides.
MapRequest nothingNearby()
{
    return [](QString, Json) -> QCoro::Task<std::optional<Json>> { co_return Json::array(); };
}

// The status the AI function refused with; 0 when it answered.
int refusalOf(SupabasePlacesStore& store, Json request)
{
    try {
        // Only a FunctionError becomes a status. Another exception leaves this helper and fails
        // the test, so it can't pass for a refusal.
        await(store.aiRequest(std::move(request)));
    } catch (const FunctionError& error) {
        return error.status();
    }
    return 0;
}

// Drives the whole page: each case opens it with automatic identification, waits until it is idle,
// checks the reply or the snackbar, then cancels so that the next case starts without an old page.
TEST(PhotoIdentificationE2E, TheCityAtAJpegsPointIsNamedAndAPngIsNotRecognised)
{
    // Declared before the host so that it is destroyed after it: the page works with a plain
    // pointer to this member's store.
    std::unique_ptr<Member> member = consentingMember();
    QWidget host;
    installLocalizations(&host);
    host.resize(600, 900);
    auto* navigator = new Navigator(&host);
    navigator->resize(host.size());
    auto* messenger = new SnackbarMessenger(&host);
    navigator->pushRoute(new Route(new QWidget));
    host.show();

    const QByteArray jpeg = test::encoded(test::filled(64, 48), "JPEG");
    // The tags hold degrees, minutes and seconds as fractions. For Helsinki, 60 + 10/60 + 10/3600
    // is about 60.1694° N and 24 + 56/60 + 8/3600 about 24.9356° E.
    const struct {
        const char* name;
        PhotoDraft photo;
        const char* city; // nullptr: not recognised
    } cases[] = {
        { "a JPEG taken in Helsinki",
            draft(test::withExif(jpeg, gpsTags("60/1 10/1 10/1", "N", "24/1 56/1 8/1", "E")), true),
            "Helsinki" },
        { "a JPEG taken at sea, far from any city",
            draft(test::withExif(jpeg, gpsTags("40/1 0/1 0/1", "N", "30/1 0/1 0/1", "W")), true), nullptr },
        { "a JPEG without a point", draft(jpeg, true), nullptr },
        { "a PNG", draft(test::encoded(test::filled(64, 48), "PNG"), false), nullptr },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A message left by the previous case would otherwise be taken for this one's.
        messenger->clear();
        PhotoCompareArgs args;
        args.store = member->account.store.get();
        args.mapBuilder = [](const MapScene& scene) { return new RecordingMap(scene); };
        args.photo = c.photo;
        args.autoIdentify = true;
        args.search = std::make_shared<PlaceSearchService>(nothingNearby());
        // Captured rather than awaited, because the task ends when the page closes, and that
        // happens only at the cancel below.
        auto closed = capture(openPhotoCompare(navigator, args));
        settleEvents();
        QPointer<PhotoComparePage> page = navigator->findChild<PhotoComparePage*>();
        ASSERT_TRUE(page);
        // The reply comes from a real request to the local backend, so the test keeps events
        // running until the page is no longer busy.
        ASSERT_TRUE(spinUntil([&] { return !page->busy(); }));
        if (c.city) {
            ASSERT_TRUE(page->reply());
            EXPECT_EQ(photoReplyText(*page->reply(), "name"), c.city);
            EXPECT_TRUE(photoReplyText(*page->reply(), "description").endsWith(QStringLiteral("Finland")))
                << photoReplyText(*page->reply(), "description").toStdString();
            EXPECT_EQ((*page->reply())["sources"], Json::array()) << "no sources are made up";
            EXPECT_EQ(messenger->isShowing(), false);
        } else {
            // A place at sea, a missing point and a PNG all end alike for the user: no reply on
            // the page and the same general message.
            EXPECT_FALSE(page->reply());
            ASSERT_TRUE(messenger->isShowing());
            EXPECT_EQ(
                messenger->currentText(), "AI service unavailable. Check the configuration and try again.");
        }
        page->cancel();
        // Lets the closing finish before the next case, whose search for a page among the
        // navigator's children could otherwise find this one.
        settleEvents();
        EXPECT_TRUE(closed->done);
    }
    delete navigator;
}

// Calls the store's AI request directly, without page or resolver, so that malformed images reach
// the function. Status 400 stands for an image in a form it does not take, 422 for an acceptable
// form in which it recognises nothing.
TEST(PhotoIdentificationE2E, ImagesTheFunctionDoesNotTakeAreRefusedClearly)
{
    std::unique_ptr<Member> member = consentingMember();
    SupabasePlacesStore& store = *member->account.store;
    const QByteArray jpeg = test::encoded(test::filled(16, 16), "JPEG");
    const auto request = [](const Json& image) {
        return Json { { "action", "photo" }, { "language", "en" }, { "image", image } };
    };
    const std::string base64 = jpeg.toBase64().toStdString();
    // One byte above the limit of 10,485,760 bytes. Both sizes encode to 13,981,016 Base64
    // characters and differ only in padding, one "=" here and two below, so the length of the text
    // alone can't tell them apart.
    const std::string tooLarge = QByteArray(10 * 1024 * 1024 + 1, 'x').toBase64().toStdString();
    const std::string largest = QByteArray(10 * 1024 * 1024, 'x').toBase64().toStdString();
    const struct {
        const char* name;
        Json image;
        int status;
    } cases[] = {
        { "missing", Json(nullptr), 400 },
        { "not text", Json(42), 400 },
        { "a link instead of a data URI", Json("https://example.org/photo.jpg"), 400 },
        { "another image type", Json("data:image/gif;base64," + base64), 400 },
        { "not Base64", Json("data:image/jpeg," + base64), 400 },
        { "the URL-safe alphabet", Json("data:image/jpeg;base64,-_-_"), 400 },
        { "broken Base64", Json("data:image/jpeg;base64,@@@@"), 400 },
        { "no bytes", Json("data:image/jpeg;base64,"), 400 },
        { "above 10 MiB", Json("data:image/jpeg;base64," + tooLarge), 400 },
        { "10 MiB of something that is no photo", Json("data:image/jpeg;base64," + largest), 422 },
        { "a JPEG without a point", Json("data:image/jpeg;base64," + base64), 422 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refusalOf(store, request(c.image)), c.status);
    }
}

// Checks that what the resolver builds is what the real function can read. The map finds nothing,
// so the city has to come from the reply.
TEST(PhotoIdentificationE2E, TheResolverSendsThePhotoTheFunctionReads)
{
    std::unique_ptr<Member> member = consentingMember();
    const PhotoLocationResolver resolver(member->account.store.get(), PlaceSearchService(nothingNearby()));
    // The second case depends on the reference letters: 34°36'13" S, 58°22'54" W is about
    // -34.6036, -58.3817. Without the signs the point would lie in the northern and eastern
    // hemispheres.
    const struct {
        const char* latitude;
        const char* north;
        const char* longitude;
        const char* east;
        const char* city;
    } cases[] = {
        { "41/1 53/1 36/1", "N", "12/1 29/1 24/1", "E", "Rome" },
        { "34/1 36/1 13/1", "S", "58/1 22/1 54/1", "W", "Buenos Aires" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.city);
        const QByteArray photo = test::withExif(
            test::encoded(test::filled(32, 32), "JPEG"), gpsTags(c.latitude, c.north, c.longitude, c.east));
        const PhotoLocationResult result
            = await(resolver.resolve(draft(photo, true), QStringLiteral("it"), true));
        ASSERT_FALSE(result.place);
        ASSERT_TRUE(result.reply);
        EXPECT_EQ(photoReplyText(*result.reply, "name"), c.city);
    }
}

} // namespace
