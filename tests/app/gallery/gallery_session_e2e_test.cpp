// A gallery session against the local stand-in backend: a folder of photos chosen, indexed by year,
// analysed through the recognition job to the end, restored by a new session and archived when the
// next analysis starts; and the program's own start keeping checkpoints.
#include "core/app_lifecycle.h"
#include "core/ids.h"
#include "gallery/gallery_session.h"
#include "platform/file_selector.h"
#include "platform/preferences.h"
#include "root/application_start.h"
#include "root/orvanta_app.h"
#include "services/ai_data_consent.h"
#include "services/travel_operation.h"
#include "shared_backend.h"
#include "state/places_state.h"
#include "support/photo_fixtures.h"
#include "support/spin_until.h"
#include "support/stand_in_account.h"
#include "support/stand_in_start.h"
#include "support/task_capture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace orvanta;
using namespace orvanta::test;
using orvanta::testing::TestBackend;
using supabase::test::await;

namespace {

// A reference to the shared pointer and not a copy of it, so a backend put there after this line
// has run is seen here too.
TestBackend*& server = orvanta::testing::sharedBackend();

// A failed statement reports the server's message but leaves just this helper; the calling test
// goes on.
void sql(const QString& statement)
{
    QString error;
    ASSERT_TRUE(server->runSql(statement, &error)) << error.toStdString();
}

// Spins the event loop while fake time passes twenty times faster than real time: polls and pauses
// pass quickly, file reads and requests stay within their limits.
template <typename Predicate> bool spinWithClock(FakeClock& clock, Predicate done, int ms = 300'000)
{
    QElapsedTimer real;
    real.start();
    qint64 passed = 0;
    return spinUntil(
        [&] {
            // Looked at before the clock moves, so no further fake time passes once the condition
            // holds.
            if (done())
                return true;
            const qint64 now = real.elapsed();
            // Only the real time since the last look is turned into fake time: 50 ms of waiting
            // move the clock by 1,000 ms. Remembering the last reading keeps a stretch from being
            // counted twice. The limit in ms is not scaled.
            clock.advance((now - passed) * 20);
            passed = now;
            return false;
        },
        ms);
}

// 300 photos in three cities: London and Paris in 2024, Rome in 2023 (every tenth photo undated).
QStringList writeFolder(const QTemporaryDir& folder)
{
    // One image serves the whole folder. Photos of the same city and date are built from equal
    // content and differ by their path, and still have to be counted one by one.
    const QByteArray image = encoded(filled(32, 24), "JPG");
    struct City {
        const char* latitude;
        const char* latitudeRef;
        const char* longitude;
        const char* longitudeRef;
        const char* date;
    };
    // Positions are written as EXIF does it, as fractions for degrees, minutes and seconds with
    // the hemisphere beside them. London's latitude is 51 + 30/60 + 26/3600, about 51.507, and its
    // W makes the longitude negative, about -0.128.
    const City cities[] = {
        { "51/1 30/1 26/1", "N", "0/1 7/1 39/1", "W", "2024:05:01 10:20:30" },
        { "48/1 51/1 24/1", "N", "2/1 21/1 8/1", "E", "2024:07:14 09:00:00" },
        { "41/1 53/1 24/1", "N", "12/1 29/1 32/1", "E", "2023:03:03 12:00:00" },
    };
    QStringList paths;
    for (int i = 0; i < 300; ++i) {
        const City& city = cities[i % 3];
        std::vector<std::pair<std::string, std::string>> tags
            = { { "Exif.GPSInfo.GPSLatitudeRef", city.latitudeRef },
                  { "Exif.GPSInfo.GPSLatitude", city.latitude },
                  { "Exif.GPSInfo.GPSLongitudeRef", city.longitudeRef },
                  { "Exif.GPSInfo.GPSLongitude", city.longitude } };
        // Thirty photos stay undated, ten from each city. That leaves 90 dated in 2023 and 180 in
        // 2024, the numbers the index is checked against.
        if (i % 10 != 9)
            tags.push_back({ "Exif.Photo.DateTimeOriginal", city.date });
        // Padded to three digits, as in photo-007.jpg, so that the order by name is also the order
        // by number.
        const QString path = folder.filePath(QStringLiteral("photo-%1.jpg").arg(i, 3, 10, QLatin1Char('0')));
        QFile file(path);
        // The function returns a value, which rules out ASSERT; a file that cannot be opened is
        // reported and the loop goes on.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(withExif(image, tags));
        paths << path;
    }
    return paths;
}

// The preferences belong to the fixture and not to a session, so two sessions opened one after the
// other in a test act as two starts on the same device.
struct GallerySessionE2E : ::testing::Test {
    std::shared_ptr<MemoryPreferences> preferences = std::make_shared<MemoryPreferences>();
    FakeClock clock;
    AppLifecycle lifecycle;
    FakeFileSelector files;

    void SetUp() override
    {
        setTravelPreferences(preferences);
        lifecycle.report(LifecycleState::resumed);
        sql(QStringLiteral("UPDATE dev.gallery_settings SET step = 120"));
    }
    void TearDown() override
    {
        setTravelPreferences(nullptr);
        // The backend is shared, so whatever the tests change has to be put back here, even if one
        // stops halfway. The review test, for instance, leaves the work paused between two of its
        // steps.
        sql(QStringLiteral("UPDATE dev.gallery_settings SET step = 25, waiting_limit = 240, paused = false, "
                           "blocked_until = NULL; DELETE FROM dev.gallery_fixtures; "
                           "DELETE FROM dev.gallery_failing_digests;"));
    }

    // The session keeps a plain pointer to the account's store, so the account has to outlive it.
    // The tests declare the account first for that reason.
    std::unique_ptr<GallerySession> session(StandInAccount& account)
    {
        GallerySessionOptions options;
        options.store = account.store.get();
        options.preferences = preferences;
        options.files = &files;
        options.clock = &clock;
        options.lifecycle = &lifecycle;
        // Names are resolved offline: the map's search is not part of this test.
        options.search
            = [](QString, QString) -> QCoro::Task<QList<SavedPlace>> { co_return QList<SavedPlace>(); };
        auto made = std::make_unique<GallerySession>(std::move(options));
        made->start();
        GallerySession* raw = made.get();
        // Restoring may wait on the fake clock, so the wait moves that clock along. The tests look
        // at the session right after this call and need the restored state.
        EXPECT_TRUE(spinWithClock(clock, [raw] { return raw->restored(); }));
        return made;
    }

    Json history(StandInAccount& account)
    {
        return await(
            account.store->travel(TravelOperation::galleryCheckpoint, Json { { "action", "list" } }));
    }
};

// Each entry joins the name and the number of photos, as in Arezzo/1. Sorting makes the result
// independent of the order in which the candidates were found.
QStringList candidateNames(GallerySession& session)
{
    QStringList names;
    for (const GalleryCandidateRef& candidate : session.analysis().candidates)
        names << candidate->name + QLatin1Char('/') + QString::number(candidate->photos.size());
    names.sort();
    return names;
}

} // namespace

TEST_F(GallerySessionE2E, AFolderIsAnalysedRestoredAndArchived)
{
    StandInAccount ada = signedInAccount("gallery-session");
    QTemporaryDir folder;
    writeFolder(folder);

    auto first = session(ada);
    EXPECT_FALSE(first->holdsAnalysis());
    // The answer has to be there before choose() asks for it. With true the session takes a
    // folder, with false, as in the single photo test, the files themselves.
    files.answer({ folder.path() });
    auto choosing = capture(first->choose(true));
    ASSERT_TRUE(spinWithClock(clock, [&] { return choosing->done; }));
    ASSERT_FALSE(choosing->error);
    ASSERT_TRUE(first->showingYears());
    ASSERT_TRUE(first->indexedCatalog());
    EXPECT_EQ(first->indexedCount(), 300);
    const auto years = first->indexedCatalog()->years();
    // A map compares the years without regard to the order in which the catalog lists them. The
    // empty year, which holds the undated photos, is a key like the others and sorts first.
    std::map<GalleryCatalog::Year, int> counts(years.begin(), years.end());
    EXPECT_EQ(
        counts, (std::map<GalleryCatalog::Year, int> { { std::nullopt, 30 }, { 2023, 90 }, { 2024, 180 } }));

    // Every year: the whole folder goes to the job as metadata.
    auto analysing = capture(first->analyseYears({ std::nullopt, 2023, 2024 }));
    ASSERT_TRUE(spinWithClock(clock, [&] { return analysing->done; }));
    ASSERT_FALSE(analysing->error);
    EXPECT_TRUE(first->finished());
    EXPECT_FALSE(first->analysing());
    EXPECT_EQ(first->next(), 300);
    EXPECT_EQ(first->cloudDone(), 300);
    EXPECT_EQ(first->total(), 300);
    EXPECT_EQ(first->failed(), 0);
    const QStringList names = candidateNames(*first);
    ASSERT_EQ(names.size(), 3) << names.join(QLatin1Char(' ')).toStdString();
    // A hundred per city includes the ten undated ones: a missing date does not keep a photo from
    // its place.
    for (const QString& name : names)
        EXPECT_TRUE(name.endsWith(QLatin1String("/100"))) << name.toStdString();
    // The archive check has to be over before the checkpoint is written, as the snapshot taken
    // next is compared with the restored one down to the last character.
    ASSERT_TRUE(spinWithClock(clock, [&] { return !first->checkingArchive(); }));
    await(first->persistCheckpoint());
    // Kept as a value, because the session is destroyed on the next line. The second session then
    // has nothing but stored data to work from.
    const Json written = first->snapshot();
    first.reset();

    // A new session on the same device restores the same analysis.
    auto second = session(ada);
    EXPECT_FALSE(second->restoreIncomplete());
    EXPECT_EQ(second->photos().size(), 300);
    EXPECT_EQ(second->next(), 300);
    EXPECT_EQ(second->cloudDone(), 300);
    EXPECT_EQ(second->total(), 300);
    EXPECT_TRUE(second->finished());
    EXPECT_TRUE(second->onSourceDevice());
    EXPECT_EQ(candidateNames(*second), names);
    // Compared as text, so the order of the keys has to survive the restore as well as the values.
    EXPECT_EQ(dumpJson(second->snapshot()), dumpJson(written));
    // Restoring alone writes no history; the row appears further down, when a new analysis
    // replaces this one.
    EXPECT_EQ(history(ada).size(), 0u);

    // Analysing 2023 again turns the restored analysis into one history row.
    ASSERT_TRUE(second->catalog());
    files.answer({ folder.path() });
    choosing = capture(second->choose(true));
    ASSERT_TRUE(spinWithClock(clock, [&] { return choosing->done; }));
    // Read before the next analysis starts, since the history row and the manifest are looked up
    // by the id of the analysis being replaced.
    const QString previousSession = second->sessionId().value_or(QString());
    analysing = capture(second->analyseYears({ 2023 }));
    ASSERT_TRUE(spinWithClock(clock, [&] { return analysing->done; }));
    ASSERT_FALSE(analysing->error);
    // The dated photos from Rome alone: the ten undated ones belong to the empty year, which was
    // not asked for.
    EXPECT_EQ(second->photos().size(), 90);
    EXPECT_TRUE(second->finished());
    const Json rows = history(ada);
    ASSERT_EQ(rows.size(), 1u);
    // In a history row, device_id holds the id of the archived session and not the key of the
    // device.
    EXPECT_EQ(rows[0]["device_id"], toJson(previousSession));
    EXPECT_EQ(rows[0]["header"]["total"], 300);
    // The manifest is stored per account and session, with an underscore between the two ids. The
    // archived analysis keeps its list of 300 photos although the current one has 90.
    EXPECT_EQ(
        preferences
            ->getStringList(GallerySession::kManifestPrefix + ada.id + QLatin1Char('_') + previousSession)
            .value_or(QStringList())
            .size(),
        300);
}

TEST_F(GallerySessionE2E, ASinglePhotoIsPlacedByItsPositionWithoutAnyFixtureHeicToo)
{
    StandInAccount eva = signedInAccount("gallery-single");
    // The consent question is answered with yes, and the id is copied into the callback, so the
    // callback does not depend on the account variable.
    eva.store->setAiConsent(std::make_shared<AiDataConsent>(
        preferences.get(), []() -> QCoro::Task<bool> { co_return true; },
        [id = eva.id] { return std::optional<QString>(id); }));
    QTemporaryDir folder;
    // About a kilometre from Arezzo's centre: sent alone, a JPEG goes as an image with its point and
    // a HEIC, which cannot be decoded here, as its metadata.
    const QString jpeg = folder.filePath(QStringLiteral("arezzo.jpg"));
    {
        // The file lives in a block of its own, so it is closed and its buffer written out before
        // the session reads the path.
        QFile file(jpeg);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The seconds are fractions with a divisor: 264/100 is 2.64, so the latitude is 43 + 28/60
        // + 2.64/3600, about 43.4674, and the longitude comes to about 11.8851.
        file.write(withExif(encoded(filled(32, 24), "JPG"),
            { { "Exif.GPSInfo.GPSLatitudeRef", "N" }, { "Exif.GPSInfo.GPSLatitude", "43/1 28/1 264/100" },
                { "Exif.GPSInfo.GPSLongitudeRef", "E" },
                { "Exif.GPSInfo.GPSLongitude", "11/1 53/1 636/100" } }));
    }
    const QString heic = folder.filePath(QStringLiteral("IMG_0001.HEIC"));
    // The copy has its suffix in upper case, and the photo has to be accepted under that name.
    ASSERT_TRUE(QFile::copy(QStringLiteral(ORVANTA_PHOTO_FIXTURES "/arezzo.heic"), heic));
    for (const QString& path : { jpeg, heic }) {
        SCOPED_TRACE(path.toStdString());
        // Both passes share the account and the preferences, so the second session may start from
        // the first one's analysis. The new analysis has to replace it, or the result would not be
        // exactly one candidate with one photo.
        auto single = session(eva);
        files.answer({ path });
        auto choosing = capture(single->choose(false));
        ASSERT_TRUE(spinWithClock(clock, [&] { return choosing->done; }));
        ASSERT_TRUE(single->pickedPhotos().has_value());
        // No years are named here: the picked photos are analysed directly, without going through
        // the index by year.
        auto analysing = capture(single->analyseYears({}, true));
        ASSERT_TRUE(spinWithClock(clock, [&] { return analysing->done; }));
        ASSERT_FALSE(analysing->error);
        EXPECT_EQ(candidateNames(*single), QStringList { QStringLiteral("Arezzo/1") });
        EXPECT_EQ(single->failed(), 0);
    }
}

TEST_F(GallerySessionE2E, AProgramStartKeepsCheckpoints)
{
    // Takes back what SetUp installed, so that the program start has to bring its own preferences;
    // those of the fixture would hide it if it did not.
    setTravelPreferences(nullptr);
    const SignedUpClient account = signedUpClient("gallery-start");
    AppLifecycle programLifecycle;
    StartEnvironment start = standInStart(programLifecycle);
    // startApplication() hands over a plain pointer, and the unique_ptr takes charge of it at
    // once.
    std::unique_ptr<OrvantaApp> root(await(startApplication(start)));
    await(root->backendClient()->auth().signInWithPassword(account.email, StandInAccount::kPassword));
    // The signed-in user reaches the app through the event loop, so the test has to spin before it
    // uses the store.
    ASSERT_TRUE(spinUntil([&] { return root->currentUser().has_value(); }));
    PlacesStore* store = root->data().store();
    const Json payload
        = Json { { "schema", 1 }, { "header", Json::object() }, { "analysis", Json::object() } };
    await(store->travel(TravelOperation::galleryCheckpoint, Json { { "payload", payload } }));
    // The backend keeps the payload's content, not its key order.
    const Json loaded
        = await(store->travel(TravelOperation::galleryCheckpoint, Json { { "action", "load" } }));
    // Both sides are parsed into nlohmann::json, which sorts the keys of an object, so the
    // comparison depends on content alone.
    EXPECT_EQ(nlohmann::json::parse(loaded.dump()), nlohmann::json::parse(payload.dump()));
    // The test stores no device key itself, so a value here shows that one was written in the
    // course of the program's start.
    EXPECT_TRUE(start.preferences->getString(kGalleryDeviceKey).has_value());
    root.reset();
}

TEST_F(GallerySessionE2E, OnePhotoIsRecognisedFromTheFixtureOfItsBytesAndNothingElse)
{
    StandInAccount ada = signedInAccount("gallery-photo");
    ada.store->setAiConsent(std::make_shared<AiDataConsent>(
        preferences.get(), []() -> QCoro::Task<bool> { co_return true; },
        [id = ada.id] { return std::optional<QString>(id); }));
    // Same size, different colour: the two JPEG files have different bytes and so different
    // digests, and the fixture below fits just one of them.
    const QByteArray known = encoded(filled(20, 10, QColor(10, 200, 30)), "JPG");
    const QByteArray unknown = encoded(filled(20, 10, QColor(200, 10, 30)), "JPG");
    // The fixture is found by the SHA-256 of the image, so the bytes have to reach the server
    // unchanged for the name to come back.
    sql(QStringLiteral("INSERT INTO dev.gallery_fixtures (digest, locations) VALUES ('%1', "
                       "'[{\"name\":\"Tower Bridge\",\"search_query\":\"Tower Bridge London\","
                       "\"types\":[\"monument\"],\"confidence\":0.95}]')")
            .arg(sha256Hex(known)));

    GalleryAnalysis analysis(
        [](QString, QString) -> QCoro::Task<QList<SavedPlace>> { co_return QList<SavedPlace>(); });
    analysis.aiStore = ada.store.get();
    // With both searches empty, the name of a candidate can come from nowhere but the recognition
    // answer.
    analysis.nearbySearch
        = [](PlacePoint) -> QCoro::Task<QList<SavedPlace>> { co_return QList<SavedPlace>(); };
    const auto photoOf = [](const QString& key, const QByteArray& bytes) {
        return std::make_shared<GalleryPhoto>(
            key,
            [bytes]() -> QCoro::Task<PhotoDraft> {
                PhotoDraft draft;
                draft.bytes = bytes;
                draft.mimeType = QStringLiteral("image/jpeg");
                draft.extension = QStringLiteral("jpg");
                // Both photos carry this point, so the position cannot explain why one of them is
                // recognised and the other is not.
                draft.point = PlacePoint { 51.5055, -0.0754 };
                co_return draft;
            },
            GalleryPhoto::Reader(), std::nullopt, true, GalleryPhoto::MetadataReader());
    };
    const std::function<bool()> active = [] { return true; };
    await(analysis.analyse(photoOf(QStringLiteral("/p/known.jpg"), known), QStringLiteral("en"), active));
    await(analysis.analyse(photoOf(QStringLiteral("/p/unknown.jpg"), unknown), QStringLiteral("en"), active));
    ASSERT_EQ(analysis.candidates.size(), 1);
    EXPECT_EQ(analysis.candidates.constFirst()->name, "Tower Bridge");
    EXPECT_EQ(analysis.candidates.constFirst()->types, QStringList { "monument" });
    EXPECT_EQ(analysis.unidentifiedCount, 1);

    // The function checks what it is sent.
    const QString image = QStringLiteral("data:image/jpeg;base64,") + QString::fromLatin1(known.toBase64());
    // Three bodies with a fault each: a PNG in place of a JPEG, a latitude given as text, and a
    // list of thirteen nearby places. The second and third use the image that was accepted above,
    // so the image is not what they are refused for.
    const Json refused[] = {
        Json { { "action", "gallery_photo" }, { "image", "data:image/png;base64,iVBORw0KGgo=" } },
        Json { { "action", "gallery_photo" }, { "image", toJson(image) },
            { "point", { { "latitude", "51" }, { "longitude", 0 } } } },
        Json { { "action", "gallery_photo" }, { "image", toJson(image) },
            { "nearby", Json(std::vector<Json>(13, Json { { "name", "x" } })) } },
    };
    // A refusal reaches the caller as an exception out of await(), and it is caught here so that
    // the remaining bodies are tried too. The report cuts the body to 120 characters, since it may
    // contain a whole image.
    for (const Json& body : refused) {
        bool failed = false;
        try {
            await(ada.store->aiRequest(body));
        } catch (const std::exception&) {
            failed = true;
        }
        EXPECT_TRUE(failed) << body.dump().substr(0, 120);
    }
}

TEST_F(GallerySessionE2E, AnAiReviewFindsPlacesInUnidentifiedPhotosAndGoesOnInANewSession)
{
    StandInAccount ada = signedInAccount("gallery-review");
    ada.store->setAiConsent(std::make_shared<AiDataConsent>(
        preferences.get(), []() -> QCoro::Task<bool> { co_return true; },
        [id = ada.id] { return std::optional<QString>(id); }));
    // Eight photos without a position: the recognition finds nothing in them.
    QTemporaryDir folder;
    QStringList paths;
    for (int i = 0; i < 8; ++i) {
        const QString path = folder.filePath(QStringLiteral("bridge-%1.jpg").arg(i));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The colour changes with the number, from 0 to 140 in steps of 20, so the eight images
        // have different digests. With one colour, the fixtures for five photos would fit them
        // all.
        file.write(withExif(encoded(filled(40, 30, QColor(20 * i, 90, 160)), "JPG"),
            { { "Exif.Photo.DateTimeOriginal", "2022:08:01 09:00:00" } }));
        paths << path;
    }
    // The review sends the optimised photos: the fixtures know five of them.
    for (int i = 0; i < 5; ++i) {
        // The digest is taken from the draft that the source delivers, not from the file on disk.
        // A hash of the file would miss if reading changes the bytes.
        const PhotoDraft draft = await(GallerySource::fromFile(paths[i])->read());
        sql(QStringLiteral(
            "INSERT INTO dev.gallery_fixtures (digest, locations, classification_confidence, photo_types) "
            "VALUES ('%1', '[{\"name\":\"Tower Bridge\",\"search_query\":\"Tower Bridge London\","
            "\"types\":[\"monument\"]}]', 0.9, '[\"monument\"]')")
                .arg(sha256Hex(draft.bytes)));
    }
    // Stands in for the dialog in which the user picks photos: it prepares the plan and takes the
    // first five review targets. The lambda is a coroutine and captures nothing, so no captured
    // state can be gone when it resumes.
    const auto chooseFive
        = [](std::optional<QString>,
              GalleryPlanPreparer prepare) -> QCoro::Task<std::optional<QList<GalleryUnidentifiedPhoto>>> {
        const GalleryRecognitionPlan plan = co_await prepare([] { return true; });
        co_return plan.reviewTargets().mid(0, 5);
    };

    auto first = session(ada);
    files.answer({ folder.path() });
    auto choosing = capture(first->choose(true));
    ASSERT_TRUE(spinWithClock(clock, [&] { return choosing->done; }));
    auto analysing = capture(first->analyseYears({ 2022 }));
    ASSERT_TRUE(spinWithClock(clock, [&] { return analysing->done; }));
    ASSERT_TRUE(first->finished());
    // The review draws on these photos, so all eight have to be left over by the recognition;
    // otherwise the five picked later might not exist.
    ASSERT_EQ(first->analysis().unidentifiedPhotos().size(), 8);
    EXPECT_TRUE(first->analysis().candidates.isEmpty());

    // The review starts while the server holds its work back: it ends paused before any upload.
    sql(QStringLiteral("UPDATE dev.gallery_settings SET paused = true"));
    // The first session ends before another opens on the same preferences, so the two never write
    // side by side.
    first.reset();
    // Opens a session as the fixture does and adds the picker for review photos. The test calls it
    // twice, once for the review that gets paused and once for the one that goes on.
    auto second = [&] {
        GallerySessionOptions made;
        made.store = ada.store.get();
        made.preferences = preferences;
        made.files = &files;
        made.clock = &clock;
        made.lifecycle = &lifecycle;
        made.search
            = [](QString, QString) -> QCoro::Task<QList<SavedPlace>> { co_return QList<SavedPlace>(); };
        made.chooseAiPhotos = chooseFive;
        auto opened = std::make_unique<GallerySession>(std::move(made));
        opened->start();
        GallerySession* raw = opened.get();
        EXPECT_TRUE(spinWithClock(clock, [raw] { return raw->restored(); }));
        return opened;
    };
    auto reviewing = second();
    auto review = capture(reviewing->chooseAiReview());
    // A paused review still comes to its end; the pause shows in refinement() and not as a wait
    // without limit.
    ASSERT_TRUE(spinWithClock(clock, [&] { return review->done; }));
    ASSERT_TRUE(reviewing->refinement()->paused);
    EXPECT_EQ(reviewing->refinement()->targets.size(), 5);
    // The five targets are fixed and a job exists, but none of the photos has been worked through.
    // This is the state the next session has to find again.
    EXPECT_EQ(reviewing->refinement()->next, 0);
    const QString job = reviewing->refinement()->cloud->jobId.value_or(QString());
    ASSERT_FALSE(job.isEmpty());
    reviewing.reset();

    // A new session takes the review up where it stopped: the same job, no dialog.
    sql(QStringLiteral("UPDATE dev.gallery_settings SET paused = false"));
    auto resumed = second();
    // Checked before chooseAiReview() is called, so targets and job can only come from what the
    // previous session stored.
    ASSERT_EQ(resumed->refinement()->targets.size(), 5);
    EXPECT_EQ(resumed->refinement()->cloud->jobId, job);
    review = capture(resumed->chooseAiReview());
    ASSERT_TRUE(spinWithClock(clock, [&] { return review->done; }));
    EXPECT_FALSE(review->error);
    EXPECT_TRUE(resumed->refinement()->complete);
    // Compared once more after the end: the review was finished under the job it began with, not
    // under a fresh one.
    EXPECT_EQ(resumed->refinement()->cloud->jobId, job);
    EXPECT_EQ(resumed->refinement()->done, 5);
    const QStringList names = candidateNames(*resumed);
    ASSERT_FALSE(names.isEmpty());
    // The slash closes the name, so a longer one that merely begins with Tower Bridge would not
    // pass. The number of photos behind it is left open.
    EXPECT_TRUE(names.constFirst().startsWith(QLatin1String("Tower Bridge/")))
        << names.join(' ').toStdString();
}
