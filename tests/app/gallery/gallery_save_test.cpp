// Saving the chosen places of a gallery analysis over the scripted transport: places already in the
// archive, the rows and their photos, the summary, failures and their recovery, a change of account,
// and photo choices that survive a restore.
#include "app_localizations.h"
#include "gallery/gallery_session.h"
#include "platform/preferences.h"
#include "supabase/http.h"
#include "support/spin_until.h"
#include "support/task_capture.h"
#include "support/travel_support.h"
#include "ui/shared/texts_of.h"

#include <gtest/gtest.h>

using namespace orvanta;
using namespace orvanta::test;
using supabase::requestJson;

namespace {

// The default longitude 9.0 and the country IT are the same values archived() writes, so a
// candidate and an archive row made from one name and one latitude describe the same place.
SavedPlace placeAt(const QString& name, double latitude, double longitude = 9.0)
{
    SavedPlace place;
    place.name = name;
    place.point = PlacePoint { latitude, longitude };
    place.country = QStringLiteral("IT");
    return place;
}

// The reader yields an empty draft, so this photo suits tests that count photos or leave them out
// of the save. A test that needs a photo to reach the storage takes storablePhoto() instead.
GalleryPhotoRef photo(int index)
{
    GalleryPhoto::Reader read = []() -> QCoro::Task<PhotoDraft> { co_return PhotoDraft {}; };
    return std::make_shared<GalleryPhoto>(QStringLiteral("/p/%1.jpg").arg(index), read,
        GalleryPhoto::Reader {}, std::nullopt, true, GalleryPhoto::MetadataReader {});
}

// A photo the importer accepts and stores: a JPEG of its own bytes.
GalleryPhotoRef storablePhoto(int index)
{
    GalleryPhoto::Reader read = [index]() -> QCoro::Task<PhotoDraft> {
        PhotoDraft draft;
        // The index stands between the JPEG start and end markers, so two photos never share their
        // bytes: index 7 gives ff d8, the digit 7, ff d9.
        draft.bytes
            = QByteArrayLiteral("\xff\xd8") + QByteArray::number(index) + QByteArrayLiteral("\xff\xd9");
        draft.extension = QStringLiteral("jpg");
        draft.mimeType = QStringLiteral("image/jpeg");
        co_return draft;
    };
    return std::make_shared<GalleryPhoto>(QStringLiteral("/s/%1.jpg").arg(index), read,
        GalleryPhoto::Reader {}, std::nullopt, true, GalleryPhoto::MetadataReader {});
}

// One handler plays the whole backend, and the public members steer it. A test fills archive,
// importAnswer or failingUpload, runs a save, and then reads batches, uploads, messages and the
// marks on its candidates.
struct GallerySave : TravelFixture {
    std::shared_ptr<MemoryPreferences> preferences = std::make_shared<MemoryPreferences>();
    FakeClock clock;
    AppLifecycle lifecycle;
    // The handler does not add imported rows here. A test that wants a sent place to be found by a
    // later read has to put it in itself.
    Json archive = Json::array(); // the places the backend holds
    std::vector<Json> batches; // p_rows of every import request
    // Called after the request was added to batches, so batches.size() is the number of the
    // current request, counted from 1. An empty result falls through to the handler's own success
    // answer.
    std::function<std::optional<FakeHttpTransport::Reply>(const Json& rows)> importAnswer;
    QStringList messages;
    bool holdImport = false; // import requests wait for the test's answer
    int uploads = 0; // photos sent to the storage
    int failingUpload = 0; // the upload (counted from 1) the storage refuses; 0 for none
    int archiveReads = 0;
    std::unique_ptr<GallerySession> session;

    void SetUp() override
    {
        // The base goes first, because http and store, used further down and in open(), come from
        // it.
        TravelFixture::SetUp();
        setTravelPreferences(preferences);
        // Stored before open() starts a session, so the session begins with a device key that is
        // the same in each run.
        await(preferences->setString(
            kGalleryDeviceKey, QStringLiteral("aaaaaaaa-0000-4000-8000-000000000001")));
        lifecycle.report(LifecycleState::resumed);
        // The first matching branch wins. The named paths therefore have to stand before the
        // general GET answer at the end; below it, a read of the places would come back empty
        // whatever archive holds.
        http->setHandler([this](const HttpRequest& request) -> std::optional<FakeHttpTransport::Reply> {
            const QString path = request.url.path();
            if (path.startsWith(QLatin1String("/auth/v1/token")))
                return std::nullopt;
            if (path.endsWith(QLatin1String("/rpc/record_app_activity")))
                return FakeHttpTransport::json(200, nullptr);
            if (path.endsWith(QLatin1String("/rest/v1/places"))) {
                // Counted from SetUp on, so a read made while the session opens would show in the
                // number too. The reply is built from archive at the time of the request, which
                // lets a test change it halfway.
                ++archiveReads;
                return FakeHttpTransport::json(200, archive);
            }
            if (path.startsWith(QLatin1String("/storage/v1/object/place-photos/"))) {
                // The count goes up before the comparison, so it is at least 1 here and a
                // failingUpload of 0 matches no upload.
                if (++uploads == failingUpload)
                    return FakeHttpTransport::json(500,
                        Json {
                            { "statusCode", "500" }, { "error", "internal" }, { "message", "unavailable" } });
                return FakeHttpTransport::json(200, Json { { "Key", "k" } });
            }
            if (path.endsWith(QLatin1String("/rpc/import_gallery_places"))) {
                const Json rows = requestJson(request)["p_rows"];
                // Recorded before an answer is picked or held back. Tests rely on this order, both
                // to tell which request they are answering and to wait until one has gone out.
                batches.push_back(rows);
                if (holdImport)
                    return std::nullopt;
                // Two steps on purpose: a test can set importAnswer and still return nothing for
                // some batches, which then get the success below.
                if (importAnswer)
                    if (auto answer = importAnswer(rows))
                        return answer;
                Json ids = Json::array();
                // The id holds the batch number and the row's position, so ids differ between
                // batches: the first row of the second batch gets id-2-0.
                for (size_t i = 0; i < rows.size(); ++i)
                    ids.push_back("id-" + std::to_string(batches.size()) + "-" + std::to_string(i));
                return FakeHttpTransport::json(
                    200, Json { { "added", rows.size() }, { "skipped", 0 }, { "ids", ids } });
            }
            // Reads that no branch above knows find an empty list, and other requests succeed
            // without content, so side requests do not disturb a test.
            if (request.method == "GET")
                return FakeHttpTransport::json(200, Json::array());
            return FakeHttpTransport::json(201, nullptr);
        });
        // Comes last, since open() starts the session at once and its first requests already need
        // the handler.
        session = open();
    }
    void TearDown() override
    {
        // The session holds plain pointers to store, clock and lifecycle, so it has to go before
        // the base takes its part down.
        session.reset();
        setTravelPreferences(nullptr);
        TravelFixture::TearDown();
    }

    std::unique_ptr<GallerySession> open()
    {
        GallerySessionOptions options;
        options.store = store.get();
        options.preferences = preferences;
        options.clock = &clock;
        options.lifecycle = &lifecycle;
        // An empty search result keeps the tests away from a map search; the candidates bring
        // their places with them.
        options.search
            = [](QString, QString) -> QCoro::Task<QList<SavedPlace>> { co_return QList<SavedPlace>(); };
        auto made = std::make_unique<GallerySession>(std::move(options));
        // Connected before start(), so that a message shown while the session restores is recorded
        // as well. The slot uses this, which is why the session must not outlive the fixture.
        QObject::connect(
            made.get(), &GallerySession::messageShown, [this](const QString& text) { messages << text; });
        made->start();
        GallerySession* raw = made.get();
        // Tests write straight into the session's candidates, so restoring and analysing have to
        // be over first. EXPECT is used because ASSERT needs a function that returns void.
        EXPECT_TRUE(spinUntil([raw] { return raw->restored() && !raw->analysing(); }));
        return made;
    }

    // `count` chosen candidates, places about a kilometre apart, each with its own photo.
    QList<GalleryCandidateRef> choose(int count)
    {
        QList<GalleryCandidateRef> chosen;
        for (int i = 0; i < count; ++i) {
            // The latitude wraps after a thousand places and the longitude then moves one step:
            // candidate 1 lies at 45.01, 9.00 and candidate 1234 at 47.34, 9.01. Without the wrap,
            // the test with 50,001 places would leave the valid range of latitudes.
            auto candidate = std::make_shared<GalleryCandidate>(QStringLiteral("d%1").arg(i),
                QStringLiteral("Place %1").arg(i), QString(), QString(),
                QStringList { QStringLiteral("museum") }, false, false,
                placeAt(
                    QStringLiteral("Place %1").arg(i), 45.0 + (i % 1000) * 0.01, 9.0 + (i / 1000) * 0.01));
            candidate->photos = { photo(i) };
            // Digests run parallel to photos, one for each at the same position. A test that
            // appends a photo appends its digest too.
            candidate->digests = { QStringLiteral("d%1").arg(i) };
            candidate->selected = true;
            // The session and the returned list share the same objects, so the marks a save leaves
            // can be read through the list.
            session->analysis().candidates << candidate;
            chosen << candidate;
        }
        return chosen;
    }

    void save(const QList<GalleryCandidateRef>& chosen)
    {
        auto done = trackEnd(session->save(chosen));
        // A failed ASSERT leaves this helper and not the test that called it, so the checks after
        // save() still run and may fail as a consequence.
        ASSERT_TRUE(spinUntil([&] { return *done; }));
        EXPECT_FALSE(session->saving());
    }

    const AppLocalizations& texts() const { return textsOf(nullptr); }
    // Name, latitude, longitude 9.0 and country have to agree with what choose() gives a candidate
    // if the row is to count as the same place. This holds for the first thousand candidates,
    // whose longitude is 9.0.
    static Json archived(const QString& name, double latitude)
    {
        return Json { { "id", ("a-" + name).toStdString() }, { "name", name.toStdString() },
            { "latitude", latitude }, { "longitude", 9.0 }, { "country", "IT" } };
    }
};

TEST_F(GallerySave, EverythingAlreadyInTheArchiveSendsNothing)
{
    const QList<GalleryCandidateRef> chosen = choose(2);
    // Set after the session opened with an empty archive, so the matches can only come from a read
    // made later than this line.
    archive = Json::array(
        { archived(QStringLiteral("Place 0"), 45.0), archived(QStringLiteral("Place 1"), 45.01) });
    save(chosen);
    EXPECT_TRUE(batches.empty());
    for (const GalleryCandidateRef& candidate : chosen) {
        EXPECT_TRUE(candidate->existing);
        // A place found in the archive also loses its choice, so a further save would not pick it
        // up again.
        EXPECT_FALSE(candidate->selected);
    }
    EXPECT_EQ(messages, QStringList { texts().alreadyOnMap() });
}

TEST_F(GallerySave, NewPlacesAreAddedAndTheSummaryCountsThoseFound)
{
    QList<GalleryCandidateRef> chosen = choose(3);
    // A second candidate for the same archived place as the first.
    auto twin = std::make_shared<GalleryCandidate>(QStringLiteral("twin"), QStringLiteral("Place 0"),
        QString(), QString(), QStringList {}, false, false, placeAt(QStringLiteral("Place 0"), 45.0));
    // The twin carries no photos and no digests; it matches the archive row by its place alone.
    twin->selected = true;
    session->analysis().candidates << twin;
    chosen << twin;
    // One row stands for two chosen candidates, so four are chosen, two are found and two remain
    // to be sent.
    archive = Json::array({ archived(QStringLiteral("Place 0"), 45.0) });
    session->includePhotos = false;
    importAnswer = [](const Json& rows) -> std::optional<FakeHttpTransport::Reply> {
        Json ids = Json::array();
        // The numbering starts again at n0 in each batch, so rows of different batches can get the
        // same id. The checks below look at marks and counts, not at ids.
        for (size_t i = 0; i < rows.size(); ++i)
            ids.push_back("n" + std::to_string(i));
        return FakeHttpTransport::json(
            200, Json { { "added", rows.size() }, { "skipped", 0 }, { "ids", ids } });
    };
    save(chosen);
    ASSERT_FALSE(batches.empty());
    EXPECT_TRUE(chosen[0]->existing && twin->existing) << "both count as already present";
    EXPECT_TRUE(chosen[1]->added && chosen[2]->added);
    EXPECT_FALSE(chosen[1]->selected);
    EXPECT_TRUE(session->changedArchive());
    ASSERT_EQ(messages.size(), 1);
    // Two added, Place 1 and Place 2, and two found, Place 0 and its twin. The found number counts
    // candidates, not archive rows.
    EXPECT_EQ(messages.first(), texts().importResult(2, 2));
}

TEST_F(GallerySave, RowsCarryAtMostTenPhotosAndSharedOnesOnlyWhereAssigned)
{
    const QList<GalleryCandidateRef> chosen = choose(2);
    // With the photo from choose() and the shared one added below, the first candidate holds 27
    // photos, well over the ten a row may carry.
    for (int i = 0; i < 25; ++i) {
        chosen[0]->photos << photo(100 + i);
        chosen[0]->digests << QStringLiteral("own-%1").arg(i);
    }
    // One photo both hold, given to the second.
    const GalleryPhotoRef shared = photo(999);
    for (const GalleryCandidateRef& candidate : chosen) {
        candidate->photos << shared;
        candidate->digests << QStringLiteral("shared");
    }
    // A choice maps a photo's digest to the key of the place that gets it. It has to be set before
    // photoPlan(), which works the choices into the plan.
    session->photoChoices = Json { { "shared", toJson(GallerySession::assignmentKey(*chosen[1])) } };
    const GalleryPhotoAssignment plan = session->photoPlan(chosen);
    // The third argument decides whether photos go along and the fourth whether the places count
    // as visited. The two calls swap both, so each value is seen once.
    const GalleryImporter::Rows without = GallerySession::importRows(chosen, plan, false, true);
    EXPECT_TRUE(without[0].photoLoaders.isEmpty() && without[1].photoLoaders.isEmpty());
    EXPECT_EQ(without[0].row["visit_status"], "visited");
    const GalleryImporter::Rows with = GallerySession::importRows(chosen, plan, true, false);
    EXPECT_EQ(with[0].photoLoaders.size(), 10);
    EXPECT_EQ(with[1].photoLoaders.size(), 2) << "its own photo and the shared one";
    EXPECT_EQ(with[0].row["visit_status"], "wish");

    // The choice names places, not objects: a restored analysis finds the same holder.
    const QString key = GallerySession::assignmentKey(*chosen[1]);
    // The text is compared as a whole, so the order of the fields and the way numbers are written
    // belong to the key. A change in either would separate stored choices from their places.
    EXPECT_EQ(key,
        QStringLiteral(
            R"({"provider":"manual","id":null,"latitude":45.01,"longitude":9.0,"name":"Place 1"})"));
    // A candidate without a place still gets a key, with null in each field, instead of failing.
    GalleryCandidate nowhere(QStringLiteral("x"), QStringLiteral("x"), QString(), QString(), {});
    EXPECT_EQ(GallerySession::assignmentKey(nowhere),
        QStringLiteral(R"({"provider":null,"id":null,"latitude":null,"longitude":null,"name":null})"));
    // A null choice gives the photo to neither place. The lookup yields an empty holder, as it
    // also would for a digest the plan does not list.
    session->photoChoices = Json { { "shared", nullptr } };
    EXPECT_FALSE(session->photoPlan(chosen).assignments.value(QStringLiteral("shared")));
}

TEST_F(GallerySave, TheSummaryNamesSkippedPhotos)
{
    const QList<GalleryCandidateRef> chosen = choose(1);
    importAnswer = [](const Json&) -> std::optional<FakeHttpTransport::Reply> {
        // One row, one id: the reply matches the single candidate, so the save ends as a full
        // success.
        return FakeHttpTransport::json(200, Json { { "added", 1 }, { "skipped", 0 }, { "ids", { "n" } } });
    };
    session->includePhotos = false;
    save(chosen);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages.first(), texts().importResult(1, 0)) << "no second line without skipped photos";
}

TEST_F(GallerySave, FailuresMarkOnlyConfirmedRows)
{
    const struct {
        const char* name;
        int status;
        const char* code;
        bool sessionText;
    } cases[] = {
        { "the backend refuses", 400, "P0001", false },
        { "the session expired", 401, "PGRST301", true },
    };
    // The cases share one session, so messages, batches and candidates are emptied first. The
    // answer below counts batches from 1 and would otherwise fail the wrong request.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        messages.clear();
        batches.clear();
        session->analysis().candidates.clear();
        const QList<GalleryCandidateRef> chosen = choose(3);
        session->includePhotos = false;
        // c is held by reference, which works because save() finishes within the same pass and the
        // next pass sets a new answer.
        importAnswer = [&c, this](const Json&) -> std::optional<FakeHttpTransport::Reply> {
            // The first row goes alone and is confirmed; the next batch fails.
            if (batches.size() == 1)
                return std::nullopt;
            return FakeHttpTransport::json(c.status,
                Json { { "code", c.code }, { "message", "refused" }, { "details", nullptr },
                    { "hint", nullptr } });
        };
        save(chosen);
        EXPECT_TRUE(chosen[0]->added);
        EXPECT_FALSE(chosen[1]->added || chosen[2]->added);
        EXPECT_TRUE(chosen[1]->selected) << "the rest stays chosen for the next try";
        ASSERT_EQ(messages.size(), 1);
        // The 401 leads to the text about the session, the 400 to the general one; the marks on
        // the candidates are the same in both cases.
        EXPECT_EQ(
            messages.first(), c.sessionText ? texts().gallerySaveSession() : texts().gallerySaveFailed());
    }
}

TEST_F(GallerySave, AFailedThirdBatchKeepsTheFirstFiftyOneAndABatchThatMayHaveArrivedIsLookedFor)
{
    session->includePhotos = false;
    // Sixty places make three batches: one row, then fifty, then the remaining nine.
    const QList<GalleryCandidateRef> many = choose(60);
    importAnswer = [this](const Json&) -> std::optional<FakeHttpTransport::Reply> {
        if (batches.size() < 3)
            return std::nullopt;
        return FakeHttpTransport::json(400,
            Json {
                { "code", "P0001" }, { "message", "refused" }, { "details", nullptr }, { "hint", nullptr } });
    };
    save(many);
    int added = 0;
    for (const GalleryCandidateRef& candidate : many)
        added += candidate->added ? 1 : 0;
    EXPECT_EQ(added, 51) << "the first row alone, then fifty";
    // Index 51 is the first row of the refused batch, the fifty-second place.
    EXPECT_TRUE(many[51]->selected && !many[51]->added);
    EXPECT_EQ(messages, QStringList { texts().gallerySaveFailed() });

    // An answer lost on the way: the places that did arrive are found by a reload.
    messages.clear();
    batches.clear();
    session->analysis().candidates.clear();
    const QList<GalleryCandidateRef> three = choose(3);
    importAnswer = [this](const Json&) -> std::optional<FakeHttpTransport::Reply> {
        if (batches.size() < 2)
            return std::nullopt;
        // The archive is filled before the 503 goes out, as if the rows had been written and just
        // the confirmation was missing. A 400 is a plain refusal, while after a 503 the save has
        // to look.
        archive = Json::array({ archived(QStringLiteral("Place 0"), 45.0),
            archived(QStringLiteral("Place 1"), 45.01), archived(QStringLiteral("Place 2"), 45.02) });
        return FakeHttpTransport::json(503, Json { { "message", "unavailable" } });
    };
    save(three);
    EXPECT_TRUE(three[0]->added);
    // These two are marked as found and not as added, because no answer confirmed them. The first
    // place had its answer and keeps its added mark.
    EXPECT_TRUE(three[1]->existing && three[2]->existing);
    EXPECT_FALSE(three[1]->selected || three[2]->selected);
    EXPECT_TRUE(session->changedArchive());
    EXPECT_EQ(messages, QStringList { texts().gallerySaveFailed() });
}

TEST_F(GallerySave, AStorageFailureAfterFiftyOneConfirmedRowsMarksThoseFiftyOne)
{
    // Each place brings a photo of its own; the fifty-second place's photo cannot be stored, after
    // the first row alone and a batch of fifty were confirmed.
    const QList<GalleryCandidateRef> many = choose(60);
    // The photos from choose() have empty drafts and would not do for an upload, so each is
    // replaced; the digests stay as they were.
    for (int i = 0; i < many.size(); ++i)
        many[i]->photos = { storablePhoto(i) };
    // With one photo per place, upload 52 belongs to index 51, the first place of the third batch.
    failingUpload = 52;
    save(many);
    // The third batch sends no rows at all: its photos are uploaded first, and the failure comes
    // before the import request.
    EXPECT_EQ(batches.size(), 2u);
    // 1 + 50 + 1: the save stops at the refused photo and does not try the eight places behind it.
    EXPECT_EQ(uploads, 52);
    int added = 0;
    for (const GalleryCandidateRef& candidate : many)
        added += candidate->added ? 1 : 0;
    EXPECT_EQ(added, 51);
    EXPECT_TRUE(many[50]->added && !many[50]->selected);
    EXPECT_TRUE(many[51]->selected && !many[51]->added && !many[51]->existing)
        << "the place whose photo failed stays chosen for the next try";
    EXPECT_EQ(archiveReads, 1) << "nothing unconfirmed was sent, so the archive is not read again";
    EXPECT_TRUE(session->changedArchive());
    EXPECT_EQ(messages, QStringList { texts().gallerySaveFailed() });
}

TEST_F(GallerySave, SigningOutDuringTheSaveMarksNothingAndSaysNothing)
{
    session->includePhotos = false;
    const QList<GalleryCandidateRef> chosen = choose(2);
    // The fixture's save() helper would wait for the end, but the sign-out has to happen while the
    // import is still open, so the steps are taken one by one here.
    holdImport = true;
    auto done = trackEnd(session->save(chosen));
    ASSERT_TRUE(spinUntil([&] { return !batches.empty(); }));
    await(client->auth().signOut());
    // The late answer reports success for the first row. It arrives after the account has gone, so
    // the save has to drop it, yet still come to its end.
    http->respond(
        FakeHttpTransport::json(200, Json { { "added", 1 }, { "skipped", 0 }, { "ids", { "n" } } }));
    ASSERT_TRUE(spinUntil([&] { return *done; }));
    EXPECT_FALSE(chosen[0]->added || chosen[1]->added);
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(GallerySave, MoreRowsThanTheImporterTakesFailWithoutWriting)
{
    session->includePhotos = false;
    // The size is checked for the whole list before anything is sent. Were it checked batch by
    // batch, the first row would already be in the archive.
    const QList<GalleryCandidateRef> chosen = choose(50'001);
    save(chosen);
    EXPECT_TRUE(batches.empty());
    EXPECT_EQ(messages, QStringList { texts().gallerySaveFailed() });
    EXPECT_FALSE(chosen[0]->added);
}

} // namespace
