// The recognition job client against the local stand-in backend: batches, steps and pages, image
// uploads, refusals, another user's reach, and a stop re-sent after it failed.
#include "core/ids.h"
#include "gallery/gallery_cloud.h"
#include "platform/preferences.h"
#include "services/ai_data_consent.h"
#include "shared_backend.h"
#include "supabase/http.h"
#include "support/photo_fixtures.h"
#include "support/stand_in_account.h"
#include "support/travel_support.h"

#include <gtest/gtest.h>

using namespace orvanta;
using namespace orvanta::test;
using orvanta::testing::TestBackend;
using supabase::test::await;

namespace {

// A reference to the shared pointer, not a copy of it, so a backend that is set after this file's
// static initialisation is still seen here.
TestBackend*& server = orvanta::testing::sharedBackend();

// The real transport; `beforeSend` may act on a request first, or refuse it with a network failure.
class HookedTransport : public supabase::HttpTransport {
public:
    // Reads the certificate path from the running backend, so a transport can be built only once
    // `server` points to one. The connection then accepts certificates issued by the backend's own
    // authority.
    HookedTransport()
        : inner(std::make_shared<supabase::NetworkTransport>(
            supabase::loadCaCertificates(server->authorityCertificatePath())))
    { }
    std::shared_ptr<supabase::HttpTransport> inner;
    // Returning true lets the request through and false turns it into a NetworkError before
    // anything is sent. While it is empty, requests pass straight on.
    std::function<QCoro::Task<bool>(const supabase::HttpRequest&)> beforeSend;

    QCoro::Task<supabase::HttpResponse> send(
        supabase::HttpRequest request, std::shared_ptr<supabase::AbortSignal> abort) override
    {
        if (beforeSend) {
            // The copy lives in this coroutine's frame. The closure therefore survives while the
            // hook is suspended, even if a test replaces `beforeSend` in the meantime.
            auto hook = beforeSend;
            const bool pass = co_await hook(request);
            if (!pass)
                throw supabase::NetworkError(QStringLiteral("Connection refused"));
        }
        // Moved only here, after the hook has finished, because the hook holds the request by
        // reference.
        co_return co_await inner->send(std::move(request), std::move(abort));
    }
};

void sql(const QString& statement)
{
    QString error;
    // The assertion leaves only this helper: a failed statement marks the test as failed, but the
    // calling test carries on.
    ASSERT_TRUE(server->runSql(statement, &error)) << error.toStdString();
}

// The knobs back at their defaults when a test ends.
struct GalleryJobE2E : ::testing::Test {
    // The settings, fixtures and failing digests live in the backend's database, which the tests
    // share. TearDown also runs after a failed assertion, so a lowered waiting limit or a changed
    // step cannot leak into the next test.
    void TearDown() override
    {
        sql(QStringLiteral("UPDATE dev.gallery_settings SET step = 25, waiting_limit = 240, paused = false, "
                           "blocked_until = NULL; DELETE FROM dev.gallery_fixtures; "
                           "DELETE FROM dev.gallery_failing_digests;"));
    }
};

// Answers true each time, so uploads in these tests are never told to give up halfway.
std::function<bool()> active()
{
    return [] { return true; };
}

// Both image readers are empty and only the metadata reader is set, so such a photo can be
// announced but has no bytes to upload. The photos differ by key and position alone; the second
// metadata value is the same for all of them.
GalleryPhotoRef metadataPhoto(const QString& key, std::optional<PlacePoint> point)
{
    return std::make_shared<GalleryPhoto>(key, GalleryPhoto::Reader(), GalleryPhoto::Reader(), std::nullopt,
        true, [point]() -> QCoro::Task<GalleryMetadata> {
            co_return GalleryMetadata { point, QStringLiteral("2048:1700000000000000") };
        });
}

// The counterpart of metadataPhoto: it has bytes to read and no metadata reader. An empty
// `previous` becomes an empty reader, meaning that there is no earlier encoding to fall back to.
GalleryPhotoRef imagePhoto(const QString& key, QByteArray bytes, QByteArray previous = {},
    std::optional<PlacePoint> point = std::nullopt)
{
    // Builds one reader per encoding, so the current and the previous bytes come with the same
    // capture position.
    const auto draftOf = [point](QByteArray jpeg) {
        return [jpeg, point]() -> QCoro::Task<PhotoDraft> {
            PhotoDraft draft;
            draft.bytes = jpeg;
            draft.extension = QStringLiteral("jpg");
            draft.mimeType = QStringLiteral("image/jpeg");
            draft.point = point;
            co_return draft;
        };
    };
    return std::make_shared<GalleryPhoto>(key, draftOf(bytes),
        previous.isEmpty() ? GalleryPhoto::Reader() : draftOf(previous), std::nullopt, true,
        GalleryPhoto::MetadataReader());
}

void allowAi(StandInAccount& account, const std::shared_ptr<PreferencesStore>& preferences)
{
    const QString id = account.id;
    // The consent question is answered yes at once, for this account's id. The preferences go in
    // as a raw pointer, so the caller has to keep them alive for as long as the account uses the
    // consent.
    account.store->setAiConsent(std::make_shared<AiDataConsent>(
        preferences.get(), []() -> QCoro::Task<bool> { co_return true; },
        [id] { return std::optional<QString>(id); }));
}

// Announces `photos` as metadata in batches of 40, letting the server work off the queue each
// `drainEvery` batches.
void announceInBatches(GalleryCloud& cloud, const QList<GalleryPhotoRef>& photos, int drainEvery = 0)
{
    int batches = 0;
    for (qsizetype at = 0; at < photos.size(); at += GalleryCloud::kBatchLimit) {
        // mid() shortens the last slice by itself: 230 photos go out as five batches of 40 and one
        // of 30. An empty list back means that each photo's metadata could be read.
        const QList<GalleryPhotoRef> unreadable
            = await(cloud.uploadMetadataBatch(photos.mid(at, GalleryCloud::kBatchLimit), active()));
        ASSERT_TRUE(unreadable.isEmpty());
        if (drainEvery && ++batches % drainEvery == 0)
            await(cloud.call(QStringLiteral("status")));
    }
}

} // namespace

TEST_F(GalleryJobE2E, ABigJobIsWorkedOffInStepsAndPagedByOrdinal)
{
    StandInAccount ada = signedInAccount("gallery");
    auto preferences = std::make_shared<MemoryPreferences>();
    GalleryCloud cloud(ada.store.get(), preferences);
    await(cloud.create(230, QStringLiteral("en")));
    ASSERT_TRUE(cloud.jobId && GalleryCloud::isJobId(*cloud.jobId));

    // Every other photo taken beside the Louvre, the rest without a position.
    QList<GalleryPhotoRef> photos;
    // Even indexes carry the position and odd ones none, which is why rows 0 and 1 are checked as
    // the two kinds further down. The 230 photos fit under the default waiting limit of 240
    // without draining.
    for (int i = 0; i < 230; ++i)
        photos << metadataPhoto(QStringLiteral("/trip/%1.jpg").arg(i),
            i % 2 ? std::nullopt : std::optional<PlacePoint>(PlacePoint { 48.8606, 2.3376 }));
    announceInBatches(cloud, photos);
    EXPECT_EQ(cloud.receipts.size(), 230);
    // Announcing a batch again changes nothing on the server.
    EXPECT_TRUE(await(cloud.uploadMetadataBatch(photos.mid(0, 3), active())).isEmpty());

    // Each status call then works off up to 100 items, so three calls give 100, 200 and the
    // remaining 30. The step is changed after announcing and before the first status call, which
    // keeps those figures exact.
    sql(QStringLiteral("UPDATE dev.gallery_settings SET step = 100"));
    await(cloud.call(QStringLiteral("seal")));
    QStringList states;
    for (int i = 0; i < 3; ++i) {
        const Json status = await(cloud.call(QStringLiteral("status")));
        states << toQString(status["status"]) + QLatin1Char('/') + QString::number(status["done"].get<int>());
        EXPECT_EQ(status["uploaded"], 230);
        EXPECT_EQ(status["total"], 230);
        EXPECT_EQ(status["sealed"], true);
        EXPECT_EQ(status["receipt_ledger"], 1);
    }
    EXPECT_EQ(states, (QStringList { "working/100", "working/200", "done/230" }));

    std::vector<std::size_t> pages;
    QList<Json> rows;
    // Reads pages until an empty one comes. The cursor has to move to the last ordinal after each
    // page, or the same page would come back for ever; 230 rows give 100, 100, 30 and 0.
    while (true) {
        const QList<Json> page = await(cloud.results());
        pages.push_back(std::size_t(page.size()));
        if (page.isEmpty())
            break;
        rows += page;
        cloud.cursor = page.last()["ordinal"].get<qint64>();
    }
    EXPECT_EQ(pages, (std::vector<std::size_t> { 100, 100, 30, 0 }));
    ASSERT_EQ(rows.size(), 230);
    // Rows come in announcement order; a position near the Louvre is named after its city.
    const Json& located = rows[0];
    // The row is matched to its photo through a token derived from the photo's key.
    EXPECT_EQ(located["source_token"], gallerySourceToken(QStringLiteral("/trip/0.jpg")).toStdString());
    EXPECT_EQ(located["state"], "done");
    ASSERT_EQ(located["result"]["locations"].size(), 1u);
    const Json location = located["result"]["locations"][0];
    EXPECT_EQ(location["name"], "Paris");
    EXPECT_EQ(location["capture_position"], true);
    EXPECT_EQ(location["place"]["latitude"], 48.8606);
    // A photo without a position still gets its row, with an empty list of locations rather than
    // an error.
    EXPECT_EQ(rows[1]["result"]["locations"], Json::array());

    // The receipts as the server lists them.
    cloud.receipts.clear();
    // The local receipts were emptied just before, so the 230 found afterwards can only have come
    // from the server.
    await(cloud.synchronizeReceipts());
    EXPECT_EQ(cloud.receipts.size(), 230);
    EXPECT_TRUE(cloud.received(*photos[229]));
    EXPECT_FALSE(cloud.interrupted);
}

TEST_F(GalleryJobE2E, ReceiptsArePagedPastAThousandItems)
{
    StandInAccount ada = signedInAccount("gallery");
    GalleryCloud cloud(ada.store.get(), std::make_shared<MemoryPreferences>());
    await(cloud.create(1050, QStringLiteral("en")));
    // One status call can now clear everything waiting, so draining after each fifth batch is
    // enough to get all 1050 items past the waiting limit.
    sql(QStringLiteral("UPDATE dev.gallery_settings SET step = 1000"));
    QList<GalleryPhotoRef> photos;
    for (int i = 0; i < 1050; ++i)
        photos << metadataPhoto(QStringLiteral("/many/%1.jpg").arg(i), std::nullopt);
    announceInBatches(cloud, photos, 5);

    // A second client with its own empty preferences, so the checkpoint is all it takes over. The
    // checkpoint names the job but brings no receipts; those have to be fetched.
    GalleryCloud restored(ada.store.get(), std::make_shared<MemoryPreferences>());
    restored.restore(cloud.checkpoint());
    EXPECT_TRUE(restored.receipts.isEmpty());
    await(restored.synchronizeReceipts());
    // More than a thousand receipts arrive only if the client goes on asking after the first
    // pages.
    EXPECT_EQ(restored.receipts.size(), 1050);
    // A photo with a receipt is not announced again.
    EXPECT_TRUE(await(restored.upload(
        photos[1049], [] { return true; }, true)));
}

TEST_F(GalleryJobE2E, ImagesAreStoredOnceAndAChangedSourceFallsBackToItsPreviousEncoding)
{
    auto transport = std::make_shared<HookedTransport>();
    StandInAccount ada = signedInAccount("gallery", transport);
    auto preferences = std::make_shared<MemoryPreferences>();
    allowAi(ada, preferences);
    GalleryCloud cloud(ada.store.get(), preferences);
    await(cloud.create(3, QStringLiteral("en"), true));

    const QByteArray first = encoded(cameraLike(64, 48, 1), "JPG");
    const QString digest = sha256Hex(first);
    sql(QStringLiteral(
        "INSERT INTO dev.gallery_fixtures VALUES ('%1', '[{\"name\":\"Louvre\",\"region\":\"FR\"}]')")
            .arg(digest));
    int uploads = 0;
    // Counts requests for objects in the analysis bucket and lets all requests through, so the
    // test can tell one stored image from repeated attempts.
    transport->beforeSend = [&uploads](const supabase::HttpRequest& request) -> QCoro::Task<bool> {
        if (request.url.path().startsWith(QLatin1String("/storage/v1/object/gallery-analysis/")))
            ++uploads;
        co_return true;
    };
    EXPECT_TRUE(await(cloud.upload(imagePhoto(QStringLiteral("/pics/louvre.jpg"), first), active())));
    EXPECT_EQ(uploads, 1);
    // The object path is owner, job and digest: the same image in another job is a separate
    // object.
    const QString path = ada.id + "/" + *cloud.jobId + "/" + digest + ".jpg";
    EXPECT_TRUE(ada.canDownload(GalleryCloud::kBucket, path));

    // Another photo whose object is stored while its upload is under way: "409" counts as stored,
    // and the item is still queued.
    const QByteArray second = encoded(cameraLike(64, 48, 2), "JPG");
    supabase::Client* client = ada.client.get();
    bool raced = false;
    transport->beforeSend = [client, &raced](const supabase::HttpRequest& request) -> QCoro::Task<bool> {
        const QString prefix = QStringLiteral("/storage/v1/object/gallery-analysis/");
        if (!raced && request.method == "POST" && request.url.path().startsWith(prefix)) {
            // Set before the upload below is awaited: that upload can pass through this same hook,
            // and without the flag it would start another one, and so on.
            raced = true;
            supabase::FileOptions options;
            options.contentType = QStringLiteral("image/jpeg");
            // Stores the same body under the same path first, so the request being held here finds
            // its object already present when it goes on.
            co_await client->storage()
                .from(GalleryCloud::kBucket)
                .upload(request.url.path().mid(prefix.size()), request.body, options, kStandInDeadline);
        }
        co_return true;
    };
    EXPECT_TRUE(await(cloud.upload(imagePhoto(QStringLiteral("/pics/second.jpg"), second), active())));
    EXPECT_TRUE(raced);
    transport->beforeSend = {};

    // Two items fit in the default step of 25, so this one call finishes both.
    const Json status = await(cloud.call(QStringLiteral("status")));
    EXPECT_EQ(status["uploaded"], 2);
    EXPECT_EQ(status["done"], 2);
    const QList<Json> rows = await(cloud.results());
    ASSERT_EQ(rows.size(), 2);
    // The first row carries the fixture's locations; the second image has no fixture and no
    // position, so its list is empty.
    EXPECT_EQ(
        rows[0]["result"], J(R"({"locations":[{"name":"Louvre","region":"FR"}],"recognition_schema":2})"));
    EXPECT_EQ(rows[1]["result"]["locations"], Json::array());

    // The same photo read anew gives other bytes: the server refuses them for its token, and the
    // earlier encoding is announced instead (a duplicate now).
    GalleryCloud again(ada.store.get(), preferences);
    // Restoring brings no receipts, and they are deliberately not fetched here. A photo with a
    // receipt would not be announced again, and the server's refusal would never be reached.
    again.restore(cloud.checkpoint());
    // The same picture at quality 70. The check below makes sure that the bytes really differ,
    // since the rest of the test rests on it.
    const QByteArray reencoded = encoded(cameraLike(64, 48, 1), "JPG", 70);
    ASSERT_NE(reencoded, first);
    // False here means that nothing new was queued, whereas a first upload answers true.
    EXPECT_FALSE(
        await(again.upload(imagePhoto(QStringLiteral("/pics/louvre.jpg"), reencoded, first), active())));
    // The client remembers the digest of the earlier encoding, the one the server holds for this
    // photo, not that of the bytes just read.
    EXPECT_EQ(again.digests.value(QStringLiteral("/pics/louvre.jpg")), digest);
    try {
        // No previous encoding is given this time, so there is nothing to announce instead and the
        // server's refusal reaches the caller.
        await(again.upload(imagePhoto(QStringLiteral("/pics/second.jpg"), reencoded), active()));
        ADD_FAILURE() << "a changed photo without its previous encoding is refused";
    } catch (const BackendError& error) {
        EXPECT_EQ(error.code(), QStringLiteral("P0001"));
        EXPECT_EQ(error.message(), QStringLiteral("GALLERY_SOURCE_CHANGED"));
    }
}

TEST_F(GalleryJobE2E, AnImageWithItsCapturePositionIsPlacedByItWithoutAnyFixture)
{
    StandInAccount eva = signedInAccount("gallery-single");
    auto preferences = std::make_shared<MemoryPreferences>();
    allowAi(eva, preferences);
    GalleryCloud cloud(eva.store.get(), preferences);
    await(cloud.create(2, QStringLiteral("en")));
    // One photo about a kilometre from Arezzo's centre, one without a position.
    EXPECT_TRUE(
        await(cloud.upload(imagePhoto(QStringLiteral("/tuscany/arezzo.jpg"),
                               encoded(cameraLike(64, 48, 7), "JPG"), {}, PlacePoint { 43.4674, 11.8851 }),
            active())));
    EXPECT_TRUE(await(cloud.upload(
        imagePhoto(QStringLiteral("/tuscany/unknown.jpg"), encoded(cameraLike(64, 48, 8), "JPG")),
        active())));
    // Once the job is sealed, a single status call works off both images and reports it as done.
    await(cloud.call(QStringLiteral("seal")));
    EXPECT_EQ(await(cloud.call(QStringLiteral("status")))["status"], "done");
    const QList<Json> rows = await(cloud.results());
    ASSERT_EQ(rows.size(), 2);
    ASSERT_EQ(rows[0]["result"]["locations"].size(), 1u) << rows[0].dump();
    EXPECT_EQ(rows[0]["result"]["locations"][0]["name"], "Arezzo");
    EXPECT_EQ(rows[0]["result"]["locations"][0]["capture_position"], true);
    EXPECT_EQ(rows[1]["result"]["locations"], Json::array());
}

TEST_F(GalleryJobE2E, TheServerRefusesAFullQueueAndTooManyNewJobs)
{
    StandInAccount ada = signedInAccount("gallery");
    GalleryCloud cloud(ada.store.get(), std::make_shared<MemoryPreferences>());
    await(cloud.create(3, QStringLiteral("en")));
    // With room for two waiting items the third is refused. The limit counts items still waiting,
    // not all those announced, as the later retry shows.
    sql(QStringLiteral("UPDATE dev.gallery_settings SET waiting_limit = 2"));
    EXPECT_TRUE(await(cloud.upload(metadataPhoto(QStringLiteral("/q/1"), std::nullopt), active(), true)));
    EXPECT_TRUE(await(cloud.upload(metadataPhoto(QStringLiteral("/q/2"), std::nullopt), active(), true)));
    const GalleryPhotoRef third = metadataPhoto(QStringLiteral("/q/3"), std::nullopt);
    EXPECT_EQ(
        failureOf<BackendError>(cloud.upload(third, active(), true)), QStringLiteral("GALLERY_QUEUE_FULL"));
    // A refused photo must not get a receipt, or the retry would take it for sent and skip it.
    EXPECT_FALSE(cloud.received(*third));
    // Works off the two waiting items, which makes room for the third.
    await(cloud.call(QStringLiteral("status")));
    EXPECT_TRUE(await(cloud.upload(third, active(), true)));

    // Twenty jobs in ten minutes, then no more.
    for (int i = 1; i < 20; ++i)
        await(cloud.create(1, QStringLiteral("en")));
    EXPECT_EQ(failureOf<BackendError>(cloud.create(1, QStringLiteral("en"))),
        QStringLiteral("GALLERY_CREATE_RATE_LIMIT"));
}

TEST_F(GalleryJobE2E, AnotherUserCannotReachTheJobOrItsObjects)
{
    StandInAccount ada = signedInAccount("gallery");
    auto preferences = std::make_shared<MemoryPreferences>();
    allowAi(ada, preferences);
    GalleryCloud cloud(ada.store.get(), preferences);
    await(cloud.create(1, QStringLiteral("en")));
    const QByteArray photo = encoded(cameraLike(32, 32, 3), "JPG");
    ASSERT_TRUE(await(cloud.upload(imagePhoto(QStringLiteral("/a.jpg"), photo), active())));
    const QString path = ada.id + "/" + *cloud.jobId + "/" + sha256Hex(photo) + ".jpg";

    StandInAccount bob = signedInAccount("gallery");
    GalleryCloud intruder(bob.store.get(), std::make_shared<MemoryPreferences>());
    // The second user is given the real job id, so only the server's check of the owner can turn
    // the calls down.
    intruder.jobId = cloud.jobId;
    const QString actions[]
        = { "status", "results", "transfers", "seal", "interrupt", "restart", "resume", "enqueue" };
    for (const QString& action : actions)
        EXPECT_EQ(failureOf<BackendError>(intruder.call(action)), QStringLiteral("GALLERY_JOB_NOT_FOUND"))
            << action.toStdString();
    // An id that is not even well formed gets the same answer as someone else's job, so the answer
    // does not tell whether a job exists.
    intruder.jobId = QStringLiteral("not-a-job");
    EXPECT_EQ(failureOf<BackendError>(intruder.call(QStringLiteral("status"))),
        QStringLiteral("GALLERY_JOB_NOT_FOUND"));
    EXPECT_FALSE(bob.canDownload(GalleryCloud::kBucket, path));
    // A new name inside the owner's folder, so the refusal cannot come from an object already
    // stored there.
    EXPECT_THROW(await(bob.client->storage()
                           .from(GalleryCloud::kBucket)
                           .upload(path + ".x", photo, {}, kStandInDeadline)),
        StorageError);
    // Still working: none of the refused calls, seal and interrupt among them, had any effect on
    // the job.
    EXPECT_EQ(await(cloud.call(QStringLiteral("status")))["status"], "working");

    // Every action answers its owner; stopping and restarting twice changes nothing more.
    await(cloud.call(QStringLiteral("resume"), Json { { "total", 2 } }));
    await(cloud.interrupt());
    await(cloud.interrupt());
    EXPECT_EQ(await(cloud.call(QStringLiteral("status")))["status"], "interrupted");
    // The first restart is a bare call and the second goes through the client, so the second meets
    // a job already running and has to accept that.
    await(cloud.call(QStringLiteral("restart")));
    await(cloud.restart());
    EXPECT_FALSE(cloud.interrupted);
    const Json status = await(cloud.call(QStringLiteral("status")));
    EXPECT_EQ(status["status"], "working");
    EXPECT_EQ(status["total"], 2);
}

TEST_F(GalleryJobE2E, AFailedStopIsSentAgainByTheRetryPass)
{
    auto transport = std::make_shared<HookedTransport>();
    StandInAccount ada = signedInAccount("gallery", transport);
    auto preferences = std::make_shared<MemoryPreferences>();
    GalleryCloud cloud(ada.store.get(), preferences);
    await(cloud.create(1, QStringLiteral("en")));

    bool offline = true;
    // `offline` is captured by reference, so clearing it later restores the connection without
    // replacing the hook. Only the job call is cut off; other requests still get through.
    transport->beforeSend = [&offline](const supabase::HttpRequest& request) -> QCoro::Task<bool> {
        co_return !(offline && request.url.path().endsWith(QLatin1String("/rpc/gallery_job")));
    };
    EXPECT_THROW(await(cloud.interrupt()), std::exception);
    // The client does not count itself as interrupted until the server has confirmed it. What
    // remains is the stored key, which marks the stop as still owed.
    EXPECT_FALSE(cloud.interrupted);
    EXPECT_EQ(preferences->getBool(cloud.stopKey()), true);

    offline = false;
    // Works from the stored keys alone, without the GalleryCloud that failed, so an owed stop does
    // not depend on that object. The key goes once the server has taken the stop.
    await(GalleryCloud::retryInterruptions(ada.store.get(), preferences));
    EXPECT_FALSE(preferences->containsKey(cloud.stopKey()));
    EXPECT_EQ(await(cloud.call(QStringLiteral("status")))["status"], "interrupted");

    // A stop of a job the server does not know is dropped, not retried for ever.
    const QString unknown = GalleryCloud::kStopPrefix + ada.id + "_0b0e0c0a-1111-4222-8333-444455556666";
    await(preferences->setBool(unknown, true));
    await(GalleryCloud::retryInterruptions(ada.store.get(), preferences));
    EXPECT_FALSE(preferences->containsKey(unknown));
}
