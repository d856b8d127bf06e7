// The place page's decisions without its widgets: which actions may run, what each stores, what the
// page hears of the outcome, and that a page which left keeps its place while the callbacks still
// hear what was stored.
#include "core/errors.h"
#include "places/place_detail_controller.h"
#include "services/places_store_fake.h"
#include "services/travel_operation.h"
#include "support/task_wait.h"

#include <gtest/gtest.h>

using namespace orvanta;
using orvanta::test::waitForTask;

namespace {

const QString kId = QStringLiteral("7d2f1c9e-3b4a-4e61-8f25-6a0c9b1d2e33");

// The starting point of the tests: no photos and no import metadata, which a test adds where it
// needs them, and the icon that a failed change must leave in place.
SavedPlace storedPlace()
{
    SavedPlace place;
    place.id = kId;
    place.name = QStringLiteral("Sagrada Família");
    place.point = PlacePoint { 41.4036, 2.1744 };
    place.icon = QStringLiteral("⛪");
    return place;
}

// Paths are numbered from 0, so at first the index equals the number. After photo 1 of 3 is
// removed, index 1 holds photo-2.png, which shows that the right record went.
PlacePhotoRecords photos(int count)
{
    PlacePhotoRecords records;
    for (int i = 0; i < count; ++i)
        records.append(Json { { "path", QStringLiteral("user-1/photo-%1.png").arg(i).toStdString() } });
    return records;
}

PhotoDraft draft()
{
    PhotoDraft photo;
    photo.bytes = QByteArrayLiteral("\x89PNG");
    photo.extension = QStringLiteral("png");
    photo.mimeType = QStringLiteral("image/png");
    return photo;
}

// The callbacks given to the controller record into these members through a pointer to the
// fixture, so a controller must not outlive its test. Tests that loop over cases clear the records
// themselves.
struct PlaceDetailControllerTest : ::testing::Test {
    InMemoryPlacesStore store;
    // Whether the page is still there. The controller asks through a callback, so a change made
    // while an action runs takes effect in that action.
    bool shown = true;
    QList<SavedPlace> stored;
    QList<SavedPlace> photosChanged;
    QStringList deleted;
    // Makes one deletion fail, then is empty again.
    std::exception_ptr deleteFailure;

    std::unique_ptr<PlaceDetailController> make(const SavedPlace& place)
    {
        // The store then holds this place alone, in the same state as the controller's own copy.
        store.places = { place };
        PlaceDetailControllerOptions options;
        options.store = &store;
        options.onStored = [this](const SavedPlace& p) { stored.append(p); };
        options.onPhotosChanged = [this](const SavedPlace& p) { photosChanged.append(p); };
        options.onDelete = [this](QString id) -> QCoro::Task<void> {
            // Noted before a possible failure, so a deletion that fails still counts as asked for.
            deleted.append(id);
            // The exchange empties the member before throwing, so the failure can't carry over
            // into a later deletion.
            if (deleteFailure)
                std::rethrow_exception(std::exchange(deleteFailure, nullptr));
            co_return;
        };
        options.language = [] { return QStringLiteral("ca"); };
        options.shown = [this] { return shown; };
        return std::make_unique<PlaceDetailController>(place, std::move(options));
    }
};

// The outcome, the icon held, the places heard and the saves made are checked together. The last
// case matters most: the save succeeds and the callback hears it, but the controller of a page
// that left keeps its old icon.
TEST_F(PlaceDetailControllerTest, MarkerIconOutcomes)
{
    using Outcome = PlaceDetailController::Outcome;
    struct Case {
        const char* name;
        std::optional<QString> emoji;
        bool saveFails;
        bool busy;
        bool leaves; // the page leaves while the save runs
        Outcome outcome;
        QString icon; // the icon the controller holds afterwards
        int heard; // places onStored heard
    };
    const Case cases[] = {
        { "nothing chosen", std::nullopt, false, false, false, Outcome::unchanged, QStringLiteral("⛪"), 0 },
        { "the same icon", QStringLiteral("⛪"), false, false, false, Outcome::unchanged, QStringLiteral("⛪"),
            0 },
        { "another action runs", QStringLiteral("🏰"), false, true, false, Outcome::unchanged,
            QStringLiteral("⛪"), 0 },
        { "a new icon", QStringLiteral("🏰"), false, false, false, Outcome::stored, QStringLiteral("🏰"), 1 },
        { "the save fails", QStringLiteral("🏰"), true, false, false, Outcome::failed, QStringLiteral("⛪"),
            0 },
        { "the page left", QStringLiteral("🏰"), false, false, true, Outcome::unchanged, QStringLiteral("⛪"),
            1 },
    };
    for (const Case& c : cases) {
        // The fixture is shared by all cases, so records and the shown flag from the case before
        // are reset here.
        stored.clear();
        store.calls.clear();
        shown = true;
        auto controller = make(storedPlace());
        if (c.busy)
            controller->setBusy(true);
        if (c.saveFails)
            store.failNext(
                QStringLiteral("save"), BackendError(500, QStringLiteral("XX000"), QStringLiteral("down")));
        // The signal comes once the change has raised the busy flag, so the page leaves after the
        // action was allowed to start and before its result is handled. Hiding it earlier would
        // test another path.
        QObject::connect(controller.get(), &PlaceDetailController::busyChanged, [&] {
            if (c.leaves && controller->busy())
                shown = false;
        });
        EXPECT_EQ(waitForTask(controller->changeIcon(c.emoji)), c.outcome) << c.name;
        EXPECT_EQ(controller->place().icon, c.icon) << c.name;
        EXPECT_EQ(stored.size(), c.heard) << c.name;
        // A failed save counts as well, since it was attempted. The test for an empty choice is
        // needed because an empty optional also differs from "⛪".
        EXPECT_EQ(store.calls.count(QStringLiteral("save")),
            c.emoji != QStringLiteral("⛪") && c.emoji && !c.busy ? 1 : 0)
            << c.name;
        // Left out where the test itself set the flag, and where the page left.
        if (!c.busy && !c.leaves)
            EXPECT_FALSE(controller->busy()) << c.name;
    }
}

// Cancelling, a full place, an unreadable file and a failed save each have to end in an outcome,
// not in an exception, with the place's photos as they were.
TEST_F(PlaceDetailControllerTest, AddingAPhotoPicksStoresAndReports)
{
    using Outcome = PlaceDetailController::PhotoOutcome;
    struct Case {
        const char* name;
        int photos;
        std::function<QCoro::Task<std::optional<PhotoDraft>>()> pick;
        bool saveFails;
        Outcome outcome;
        int photosAfter;
    };
    // The answer is captured by copy, so the picker can run after this helper has returned.
    const auto picks = [](std::optional<PhotoDraft> answer) {
        return [answer]() -> QCoro::Task<std::optional<PhotoDraft>> { co_return answer; };
    };
    const auto unreadable = []() -> QCoro::Task<std::optional<PhotoDraft>> {
        throw StateError(QStringLiteral("Photo too large"));
        // Not reached, but it makes the lambda a coroutine. Without it the exception would leave
        // the call itself, before there is a task to await, and not arrive through the task as
        // from a real picker.
        co_return std::nullopt;
    };
    const Case cases[] = {
        { "cancelled", 0, picks(std::nullopt), false, Outcome::unchanged, 0 },
        { "picked and stored", 9, picks(draft()), false, Outcome::added, 10 },
        { "no room left", 10, picks(draft()), false, Outcome::unchanged, 10 },
        { "unreadable file", 0, unreadable, false, Outcome::pickFailed, 0 },
        { "the save fails", 0, picks(draft()), true, Outcome::saveFailed, 0 },
    };
    for (const Case& c : cases) {
        photosChanged.clear();
        SavedPlace place = storedPlace();
        place.photos = photos(c.photos);
        auto controller = make(place);
        if (c.saveFails)
            store.failNext(QStringLiteral("save"), AuthError(QStringLiteral("Account changed")));
        bool addingSeen = false;
        // Both flags are down again when the task ends, so they are watched during it; once seen
        // together, the result stays true.
        QObject::connect(controller.get(), &PlaceDetailController::busyChanged,
            [&] { addingSeen = addingSeen || (controller->busy() && controller->addingPhoto()); });
        EXPECT_EQ(waitForTask(controller->addPhoto(c.pick)), c.outcome) << c.name;
        EXPECT_EQ(controller->place().photos.size(), c.photosAfter) << c.name;
        EXPECT_EQ(photosChanged.size(), c.outcome == Outcome::added ? 1 : 0) << c.name;
        // Expected even when the user cancels or the file is unreadable, so the flags go up before
        // the pick is over. Only a place that already has the maximum never shows them.
        EXPECT_EQ(addingSeen, c.photos < kMaxPlacePhotos) << c.name;
        EXPECT_FALSE(controller->busy()) << c.name;
        EXPECT_FALSE(controller->addingPhoto()) << c.name;
    }
}

TEST_F(PlaceDetailControllerTest, RemovingPhotosAndLinks)
{
    SavedPlace place = storedPlace();
    place.photos = photos(3);
    // Index 3 is in range but has no path to send to the backend, unlike index 7, which is simply
    // out of range.
    place.photos.append(Json { { "caption", "no path" } });
    place.importMetadata
        = Json { { "photo_links", { "https://example.org/a.jpg", "https://example.org/b.jpg" } } };
    auto controller = make(place);

    // Out of range: nothing asked of the backend; a record without a path is refused.
    waitForTask(controller->removePhoto(7));
    EXPECT_TRUE(store.travels.empty());
    EXPECT_THROW(waitForTask(controller->removePhoto(3)), ArgumentError);

    // Also shows that the refused removal before it left the controller able to act.
    waitForTask(controller->removePhoto(1));
    ASSERT_EQ(store.travels.size(), 1u);
    EXPECT_EQ(store.travels[0].first, TravelOperation::removePhoto);
    EXPECT_EQ(
        store.travels[0].second, (Json { { "id", kId.toStdString() }, { "path", "user-1/photo-1.png" } }));
    // Four records less one: photo 0, photo 2 and the one without a path.
    ASSERT_EQ(controller->place().photos.size(), 3);
    EXPECT_EQ(controller->place().photos[1]["path"], "user-1/photo-2.png");
    ASSERT_EQ(photosChanged.size(), 1);

    waitForTask(controller->removeLink(QStringLiteral("https://example.org/a.jpg")));
    EXPECT_EQ(store.travels.back().first, TravelOperation::removeImportedPhoto);
    // The braces build an array with one element, so the links remain a list when a single one is
    // left.
    EXPECT_EQ(controller->place().importMetadata["photo_links"], Json { "https://example.org/b.jpg" });
    // Exactly one: removing the link is heard through onStored, while the photo removal above went
    // to onPhotosChanged.
    EXPECT_EQ(stored.size(), 1);

    // A failed removal keeps the place as it was.
    store.failNext(
        QStringLiteral("travel"), BackendError(500, QStringLiteral("XX000"), QStringLiteral("down")));
    // A copy taken beforehand, so the comparison covers the whole place and not only its photos.
    const SavedPlace before = controller->place();
    // Removals pass the backend's error on to the caller, whereas a failed icon change or added
    // photo is reported as an outcome.
    EXPECT_THROW(waitForTask(controller->removePhoto(0)), BackendError);
    EXPECT_EQ(controller->place(), before);
}

// Deletion has two steps with the question to the user in between: beginDelete takes the busy
// flag, and finishDelete acts on the answer.
TEST_F(PlaceDetailControllerTest, DeletionAsksFirstAndReportsWhatBecameOfIt)
{
    using Outcome = PlaceDetailController::DeleteOutcome;
    struct Case {
        const char* name;
        bool confirmed;
        bool fails;
        bool leaves; // the page left while the question was open
        Outcome outcome;
        bool busyAfter;
    };
    const Case cases[] = {
        { "declined", false, false, false, Outcome::kept, false },
        { "confirmed", true, false, false, Outcome::deleted, false },
        { "not confirmed by the backend", true, true, false, Outcome::failed, false },
        { "the page left", true, false, true, Outcome::gone, true },
    };
    for (const Case& c : cases) {
        deleted.clear();
        shown = true;
        auto controller = make(storedPlace());
        ASSERT_TRUE(controller->beginDelete()) << c.name;
        // Busy from the question on: a second deletion, or any other change, waits.
        EXPECT_FALSE(controller->beginDelete()) << c.name;
        EXPECT_FALSE(controller->canChange()) << c.name;
        EXPECT_FALSE(controller->canAddPhoto()) << c.name;
        if (c.fails)
            deleteFailure = std::make_exception_ptr(StateError(QStringLiteral("Deletion not confirmed")));
        // Set between the two steps, as if the page closed while the question was open.
        shown = !c.leaves;
        EXPECT_EQ(waitForTask(controller->finishDelete(c.confirmed)), c.outcome) << c.name;
        // A confirmed deletion is still not carried out when the page has left; one that fails was
        // asked for and counts.
        EXPECT_EQ(deleted.size(), c.confirmed && !c.leaves ? 1 : 0) << c.name;
        // The flag is released when the place is kept, deleted or could not be deleted. It stays
        // up only where the page is gone.
        EXPECT_EQ(controller->busy(), c.busyAfter) << c.name;
    }
}

} // namespace
