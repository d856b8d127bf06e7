// The recognition job client over the scripted transport.
#include "core/ids.h"
#include "gallery/gallery_cloud.h"
#include "platform/preferences.h"
#include "services/ai_data_consent.h"
#include "support/travel_support.h"

#include <gtest/gtest.h>

using namespace orvanta;
using namespace orvanta::test;
using supabase::requestJson;

namespace {

// Runs the gallery job client against a fake HTTP transport and checks the requests it sends, the
// state it keeps and the errors it raises. The fixture's handler notes the parameters of a
// gallery_job call or the path of a storage upload, then answers from what the test scripted. A
// test therefore scripts its answers first, awaits a client call, and compares the recorded
// requests with the client's public fields. The in-memory preferences are shared by the clients
// and the static retry pass, because a stop that has not been delivered lives there as a key.
// SetUp has to run before any of this, since it installs the handler, the consent and a ready job
// id.
const QString kJob = QStringLiteral("0b0e0c0a-1111-4222-8333-444455556666");
const QString kOtherJob = QStringLiteral("0b0e0c0a-1111-4222-8333-777788889999");

// The size counts the two marker bytes, so jpegOf(2000) is FF D8 followed by 1998 fill bytes; a
// size below 2 is not usable. Another fill character gives another digest at the same size.
QByteArray jpegOf(qsizetype size, char fill = 'x')
{
    return QByteArrayLiteral("\xFF\xD8") + QByteArray(size - 2, fill);
}

// The GALLERY_ text travels in the message and the code stays P0001 unless a test says otherwise.
// Both matter: the same message under P0002 is expected not to trigger the retry with the previous
// encoding.
FakeHttpTransport::Reply refusal(const char* message, const char* code = "P0001")
{
    return FakeHttpTransport::json(
        400, Json { { "code", code }, { "message", message }, { "details", nullptr }, { "hint", nullptr } });
}

struct GalleryCloudTest : TravelFixture {
    std::shared_ptr<MemoryPreferences> preferences = std::make_shared<MemoryPreferences>();
    std::vector<Json> calls; // the parameters of every gallery_job request
    // Object paths below the gallery-analysis bucket, in request order, noted whatever the storage
    // reply will be.
    QStringList uploads;
    // Answers by action; an action without an answer stays pending.
    std::map<std::string, std::vector<FakeHttpTransport::Reply>> answers;
    // While unset, storage accepts each upload with a 200.
    std::optional<FakeHttpTransport::Reply> storageReply;
    std::unique_ptr<GalleryCloud> cloud;

    void SetUp() override
    {
        TravelFixture::SetUp();
        // The scripts are looked up when a request arrives, so a test may change answers between
        // two client calls without installing a new handler.
        http->setHandler([this](const HttpRequest& request) -> std::optional<FakeHttpTransport::Reply> {
            const QString path = request.url.path();
            if (path.endsWith(QLatin1String("/rpc/gallery_job"))) {
                const Json parameters = requestJson(request);
                // Recorded before an answer is chosen, so refused and pending requests are counted
                // too.
                calls.push_back(parameters);
                // Indexing creates an empty queue for an action nobody scripted, which then takes
                // the pending branch.
                auto& queue = answers[parameters["p_action"].get<std::string>()];
                if (queue.empty())
                    return std::nullopt;
                // Copied out first, because the erase below would destroy the element a reference
                // points to.
                FakeHttpTransport::Reply reply = queue.front();
                // The last reply is kept and repeats: a script of A, B answers A, B, B and so on.
                // A single scripted reply therefore serves any number of requests.
                if (queue.size() > 1)
                    queue.erase(queue.begin());
                return reply;
            }
            const QString prefix = QStringLiteral("/storage/v1/object/gallery-analysis/");
            if (path.startsWith(prefix)) {
                uploads << path.mid(prefix.size());
                return storageReply.value_or(FakeHttpTransport::json(200, J(R"({"Key":"k"})")));
            }
            return std::nullopt;
        });
        // The prompt agrees at once, so uploads get through to the transport. The test for refused
        // consent later replaces this object with a null one.
        auto consent = std::make_shared<AiDataConsent>(
            preferences.get(), []() -> QCoro::Task<bool> { co_return true; },
            [] { return std::optional<QString>(kUser); });
        store->setAiConsent(consent);
        cloud = makeCloud();
        // Setting the id directly saves the create request, so a test begins with an empty list of
        // calls.
        cloud->jobId = kJob;
    }

    // The new client has no job yet but shares the store and preferences with the fixture's own
    // client.
    std::unique_ptr<GalleryCloud> makeCloud()
    {
        return std::make_unique<GalleryCloud>(store.get(), preferences);
    }

    // Replaces the whole queue of the action, so replies left over from an earlier case cannot
    // leak into the next one.
    void answer(const char* action, std::vector<FakeHttpTransport::Reply> replies)
    {
        answers[action] = std::move(replies);
    }
    void answerJson(const char* action, const Json& body)
    {
        answer(action, { FakeHttpTransport::json(200, body) });
    }

    // Lists the actions in the order they were requested, which is how the tests check that one
    // step came before another.
    QStringList actions() const
    {
        QStringList list;
        for (const Json& call : calls)
            list << toQString(call["p_action"]);
        return list;
    }

    // Builds an image photo whose bytes come from coroutines. The captures live in the lambda
    // object and not in the coroutine frame, so the reader must stay alive until a read has
    // finished. The reads counter is only pointed to and must outlive the photo; it counts reads
    // of the current encoding, not of the previous one.
    static GalleryPhotoRef photo(const QString& key, QByteArray bytes,
        QString mime = QStringLiteral("image/jpeg"), QByteArray previous = {}, int* reads = nullptr)
    {
        GalleryPhoto::Reader read = [bytes, mime, reads]() -> QCoro::Task<PhotoDraft> {
            if (reads)
                ++*reads;
            PhotoDraft draft;
            draft.bytes = bytes;
            draft.extension = QStringLiteral("jpg");
            draft.mimeType = mime;
            draft.point = PlacePoint { 48.85, 2.35 };
            co_return draft;
        };
        GalleryPhoto::Reader older;
        // With no previous bytes the older reader stays unset, which is how the photo shows that
        // there is no earlier encoding to fall back on.
        if (!previous.isEmpty()) {
            older = [previous]() -> QCoro::Task<PhotoDraft> {
                PhotoDraft draft;
                draft.bytes = previous;
                draft.extension = QStringLiteral("jpg");
                draft.mimeType = QStringLiteral("image/jpeg");
                co_return draft;
            };
        }
        return std::make_shared<GalleryPhoto>(
            key, read, older, std::nullopt, true, GalleryPhoto::MetadataReader());
    }

    // Builds a photo that has no image readers at all, so it can only be announced by its
    // metadata. The identity is "100:" plus the last character of the key, so "/p/1" gives
    // "100:1"; the tests that rely on it use keys ending in different digits.
    static GalleryPhotoRef metadataPhoto(
        const QString& key, std::optional<PlacePoint> point, bool readable = true)
    {
        return std::make_shared<GalleryPhoto>(key, GalleryPhoto::Reader(), GalleryPhoto::Reader(),
            std::nullopt, true, [key, point, readable]() -> QCoro::Task<GalleryMetadata> {
                // Thrown inside the coroutine, so the error reaches whoever awaits the metadata,
                // as a real read error would.
                if (!readable)
                    throw StateError(QStringLiteral("Photo unavailable"));
                co_return GalleryMetadata { point, QStringLiteral("100:") + key.right(1) };
            });
    }

    // The callback of a caller that still wants the work. The last test passes one that answers
    // false and gets "Interrupted".
    static std::function<bool()> active()
    {
        return [] { return true; };
    }

    // Builds a valid ledger row: for ordinal 1 the token is the SHA-256 of "1" and the digest that
    // of "d1", so both are 64 lower-case hex digits and differ from row to row. The reusable field
    // is left out entirely when not given, which is a different case from false.
    static Json receiptRow(qint64 ordinal, bool received = true, Json reusable = Json())
    {
        Json row = Json { { "ordinal", ordinal },
            { "source_token", sha256Hex(QByteArray::number(ordinal)).toStdString() },
            { "digest", sha256Hex("d" + QByteArray::number(ordinal)).toStdString() },
            { "received", received } };
        if (!reusable.is_null())
            row["reusable"] = reusable;
        return row;
    }
};

} // namespace

TEST_F(GalleryCloudTest, CreateSendsTheActionAndTakesOnlyAJobIdFromTheReply)
{
    // The fixture's client already has a job; a fresh one is needed to see p_job sent as null.
    cloud = makeCloud();
    answerJson("create", Json { { "id", kJob.toStdString() } });
    await(cloud->create(230, QStringLiteral("de")));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], J(R"({"p_action":"create","p_job":null,"p_data":{"total":230,"language":"de"}})"));
    EXPECT_EQ(cloud->jobId, kJob);
    EXPECT_FALSE(cloud->createVisual);

    // The second create comes from a client that has a job, so the request carries the old id and
    // the reply then replaces it.
    answerJson("create_visual", Json { { "id", kOtherJob.toStdString() } });
    await(cloud->create(5, QStringLiteral("en"), true));
    EXPECT_EQ(calls.back()["p_action"], "create_visual");
    EXPECT_EQ(calls.back()["p_job"], kJob.toStdString());
    EXPECT_TRUE(cloud->createVisual);
    // The recognition_schema entry appears here because the job is a visual one; the checkpoint of
    // a plain job, tested further down, has only the id and the cursor.
    EXPECT_EQ(cloud->checkpoint(),
        Json({ { "id", kOtherJob.toStdString() }, { "cursor", 0 }, { "recognition_schema", 2 } }));

    // In turn: a string that is not shaped like a job id, a number, a missing id, a list and null.
    const Json wrong[]
        = { J(R"({"id":"../../other/job"})"), J(R"({"id":5})"), J("{}"), J(R"(["id"])"), J("null") };
    for (const Json& reply : wrong) {
        answerJson("create", reply);
        EXPECT_EQ(failureOf<FormatError>(cloud->create(1, QStringLiteral("en"))),
            QStringLiteral("Invalid gallery job"))
            << reply.dump();
        // A bad reply must leave the earlier job in place, so the id is assigned only after the
        // check.
        EXPECT_EQ(cloud->jobId, kOtherJob);
    }
    // A refusal by the backend arrives as its own error type with the message unchanged, unlike
    // the malformed replies above.
    answer("create", { refusal("GALLERY_CREATE_RATE_LIMIT") });
    EXPECT_EQ(failureOf<BackendError>(cloud->create(1, QStringLiteral("en"))),
        QStringLiteral("GALLERY_CREATE_RATE_LIMIT"));
}

// An image goes through prepare, then storage if the server asks for the bytes, then enqueue. The
// digest names the object in storage and is also the receipt kept under the photo's source token.
TEST_F(GalleryCloudTest, ImageItemsUploadWhenAskedAndAreAnnouncedOnce)
{
    int reads = 0;
    const QByteArray bytes = jpegOf(2000);
    const QString digest = sha256Hex(bytes);
    const GalleryPhotoRef first
        = photo(QStringLiteral("/p/a.jpg"), bytes, QStringLiteral("image/jpeg"), {}, &reads);
    answerJson("prepare", J(R"({"needs_upload":true,"duplicate":false})"));
    answerJson("enqueue", nullptr);
    EXPECT_TRUE(await(cloud->upload(first, active())));
    EXPECT_EQ(actions(), (QStringList { "prepare", "enqueue" }));
    const QString token = gallerySourceToken(first->key);
    const Json item = Json { { "digest", digest.toStdString() }, { "source_token", token.toStdString() },
        { "point", { { "latitude", 48.85 }, { "longitude", 2.35 } } } };
    EXPECT_EQ(dumpJson(calls[0]["p_data"]), dumpJson(item));
    // Both steps must describe the same item, or the server could not match the enqueue to what it
    // prepared.
    EXPECT_EQ(calls[1]["p_data"], calls[0]["p_data"]);
    // The object path is user, job and digest, so a repeated upload of the same bytes in one job
    // aims at the same object.
    EXPECT_EQ(uploads, (QStringList { kUser + "/" + kJob + "/" + digest + ".jpg" }));
    EXPECT_EQ(cloud->receivedDigest(*first), digest);
    EXPECT_EQ(cloud->sources.value(token), first->key);

    // Again: the receipt answers without reading or sending.
    EXPECT_TRUE(await(cloud->upload(first, active())));
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(calls.size(), 2u);
    // Another photo with the same bytes is not announced twice.
    EXPECT_FALSE(await(cloud->upload(photo(QStringLiteral("/p/copy.jpg"), bytes), active())));
    EXPECT_EQ(calls.size(), 2u);

    // An object already stored counts as stored; any other storage failure records nothing.
    const struct {
        // Two of these replies are told apart from a real failure by their Duplicate error, which
        // arrives once with status 409 and once with 400; the status alone does not decide.
        FakeHttpTransport::Reply storage;
        bool stored;
    } answersOfStorage[] = {
        { FakeHttpTransport::json(
              409, J(R"({"statusCode":"409","error":"Duplicate","message":"The resource already exists"})")),
            true },
        { FakeHttpTransport::json(
              400, J(R"({"statusCode":"400","error":"Duplicate","message":"Duplicate"})")),
            true },
        { FakeHttpTransport::json(500, J(R"({"statusCode":"500","error":"internal","message":"Disk full"})")),
            false },
    };
    char fill = 'a';
    for (const auto& entry : answersOfStorage) {
        storageReply = entry.storage;
        calls.clear();
        // The fill changes each round because bytes already sent in this job are answered without
        // any request, and the later cases would then test nothing.
        const GalleryPhotoRef next = photo(QStringLiteral("/stored/") + fill + ".jpg", jpegOf(3000, fill));
        ++fill;
        if (entry.stored) {
            EXPECT_TRUE(await(cloud->upload(next, active())));
            EXPECT_EQ(actions(), (QStringList { "prepare", "enqueue" }));
        } else {
            EXPECT_EQ(failureOf<StorageError>(cloud->upload(next, active())), QStringLiteral("Disk full"));
            // There is no enqueue after a failed store, so the server is not told of an image that
            // is not there.
            EXPECT_EQ(actions(), (QStringList { "prepare" }));
            EXPECT_FALSE(cloud->received(*next));
        }
    }
}

TEST_F(GalleryCloudTest, ImagesThatCannotBeSentAreReadErrors)
{
    // Since needs_upload is false, neither storage nor enqueue is asked, and one prepare is the
    // only request of this upload.
    answerJson("prepare", J(R"({"needs_upload":false,"duplicate":true})"));
    // 512,000 bytes pass (a duplicate answers false); one byte more, or no JPEG, is a read error.
    EXPECT_FALSE(await(cloud->upload(photo(QStringLiteral("/p/fits.jpg"), jpegOf(512'000)), active())));
    // Each photo fails for one reason: a single byte over the limit, a MIME type that is not JPEG
    // although the bytes start like one, and a reader that throws.
    const GalleryPhotoRef refused[] = {
        photo(QStringLiteral("/p/large.jpg"), jpegOf(512'001)),
        photo(QStringLiteral("/p/image.png"), jpegOf(100), QStringLiteral("image/png")),
        std::make_shared<GalleryPhoto>(
            QStringLiteral("/p/gone.jpg"),
            []() -> QCoro::Task<PhotoDraft> {
                throw StateError(QStringLiteral("Photo too large"));
                // Not reached, but the co_return makes the lambda a coroutine. Without it the
                // exception would leave the plain call instead of the awaited task.
                co_return PhotoDraft();
            },
            GalleryPhoto::Reader(), std::nullopt, true, GalleryPhoto::MetadataReader()),
    };
    for (const GalleryPhotoRef& photo : refused) {
        EXPECT_THROW(await(cloud->upload(photo, active())), GalleryPhotoReadError)
            << photo->key.toStdString();
        EXPECT_FALSE(cloud->received(*photo));
    }
    // The one request belongs to the photo that fits; the other three were turned away before
    // anything was sent.
    EXPECT_EQ(calls.size(), 1u);

    // Consent refused: nothing read, nothing sent.
    store->setAiConsent(nullptr);
    EXPECT_THROW(
        await(cloud->upload(photo(QStringLiteral("/p/new.jpg"), jpegOf(10)), active())), AiConsentDeclined);
    EXPECT_EQ(calls.size(), 1u);
}

TEST_F(GalleryCloudTest, AChangedSourceIsRetriedOnceWithThePreviousEncoding)
{
    const QByteArray current = jpegOf(100, 'c');
    const QByteArray previous = jpegOf(100, 'p');
    // The first prepare is refused and the second accepted. No enqueue is scripted and one would
    // stay pending, so the finished upload also shows that needs_upload false ends the work after
    // prepare.
    answer("prepare",
        { refusal("GALLERY_SOURCE_CHANGED"),
            FakeHttpTransport::json(200, J(R"({"needs_upload":false,"duplicate":false})")) });
    EXPECT_TRUE(
        await(cloud->upload(photo(QStringLiteral("/p/a.jpg"), current, "image/jpeg", previous), active())));
    ASSERT_EQ(calls.size(), 2u);
    // The second request carries the digest of the older bytes, not the same item again.
    EXPECT_EQ(calls[1]["p_data"]["digest"], sha256Hex(previous).toStdString());

    // The retry needs three things together: the GALLERY_SOURCE_CHANGED message, the code P0001
    // and a previous encoding. Apart from "refused twice", each case lacks one of them and stops
    // after a single request.
    const struct {
        const char* name;
        QByteArray previous;
        std::vector<FakeHttpTransport::Reply> replies;
        // For "refused twice" the single reply repeats, so the previous encoding is refused as
        // well and the count is 2: there is no third attempt.
        int requests;
    } cases[] = {
        { "no previous encoding", {}, { refusal("GALLERY_SOURCE_CHANGED") }, 1 },
        { "refused twice", jpegOf(50, 'q'), { refusal("GALLERY_SOURCE_CHANGED") }, 2 },
        { "another code", jpegOf(50, 'r'), { refusal("GALLERY_SOURCE_CHANGED", "P0002") }, 1 },
        { "queue full", jpegOf(50, 's'), { refusal("GALLERY_QUEUE_FULL") }, 1 },
    };
    char fill = 'd';
    for (const auto& entry : cases) {
        calls.clear();
        answer("prepare", entry.replies);
        const GalleryPhotoRef next
            = photo(QStringLiteral("/p/") + fill + ".jpg", jpegOf(80, fill), "image/jpeg", entry.previous);
        ++fill;
        EXPECT_THROW(await(cloud->upload(next, active())), BackendError) << entry.name;
        EXPECT_EQ(int(calls.size()), entry.requests) << entry.name;
        EXPECT_FALSE(cloud->received(*next)) << entry.name;
    }
}

TEST_F(GalleryCloudTest, MetadataItemsGoInBatchesAndUnreadablePhotosAreLeftOut)
{
    // An empty batch and one of 41 photos are both refused as an argument error before any request
    // goes out.
    for (int size : { 0, 41 }) {
        QList<GalleryPhotoRef> photos;
        for (int i = 0; i < size; ++i)
            photos << metadataPhoto(QStringLiteral("/p/%1").arg(i), std::nullopt);
        EXPECT_EQ(failureOf<ArgumentError>(cloud->uploadMetadataBatch(photos, active())),
            QStringLiteral("Metadata batch size"));
    }
    EXPECT_TRUE(calls.empty());

    // One photo with a usable position, one whose metadata cannot be read, and one whose latitude
    // lies beyond 90.
    const QList<GalleryPhotoRef> photos { metadataPhoto(QStringLiteral("/p/1"), PlacePoint { 45.5, 9.25 }),
        metadataPhoto(QStringLiteral("/p/2"), std::nullopt, false),
        metadataPhoto(QStringLiteral("/p/3"), PlacePoint { 95, 9 }) };
    // Two rows answer three photos, because the unreadable one is not sent and the reply must
    // match the items that were.
    const Json announced = J(R"([{"needs_upload":false},{"needs_upload":false}])");
    // In turn: a row too few, a request for image bytes that a metadata item does not have, a row
    // that is no object, and an object instead of a list.
    const Json wrong[]
        = { J(R"([{"needs_upload":false}])"), J(R"([{"needs_upload":false},{"needs_upload":true}])"),
              J(R"([{"needs_upload":false},3])"), J(R"({"items":[]})") };
    for (const Json& reply : wrong) {
        answerJson("prepare_batch", reply);
        EXPECT_EQ(failureOf<FormatError>(cloud->uploadMetadataBatch(photos, active())),
            QStringLiteral("Invalid metadata batch response"))
            << reply.dump();
        // The first row is valid in three of these replies, yet no receipt is kept: the whole
        // reply has to pass before any of it is stored.
        EXPECT_TRUE(cloud->receipts.isEmpty());
    }
    answerJson("prepare_batch", announced);
    const QList<GalleryPhotoRef> unreadable = await(cloud->uploadMetadataBatch(photos, active()));
    ASSERT_EQ(unreadable.size(), 1);
    // Compares the shared pointers, so the caller gets back the very photo it passed in and can
    // treat it separately.
    EXPECT_EQ(unreadable[0], photos[1]);
    const QString token = gallerySourceToken(QStringLiteral("/p/1"));
    const QString digest = GalleryCloud::metadataDigest(token, QStringLiteral("100:1"));
    // The digest is the SHA-256 of "capture-v1:", the source token and the photo's identity. With
    // no image bytes involved, a changed identity is what makes the same photo a new item.
    EXPECT_EQ(digest, sha256Hex(("capture-v1:" + token + ":100:1").toUtf8()));
    const Json items = calls.back()["p_data"]["items"];
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(dumpJson(items[0]),
        dumpJson(Json { { "digest", digest.toStdString() }, { "source_token", token.toStdString() },
            { "metadata_only", true }, { "point", { { "latitude", 45.5 }, { "longitude", 9.25 } } } }));
    EXPECT_FALSE(items[1].contains("point")); // latitude 95 is no position
    EXPECT_EQ(cloud->receipts.value(token), digest);
    EXPECT_TRUE(cloud->hashes.isEmpty());
    EXPECT_FALSE(cloud->received(*photos[1]));

    // The single announcement of a metadata item.
    answerJson("prepare", J(R"({"needs_upload":false,"duplicate":true})"));
    // The last argument asks for the metadata form, which this photo needs as it has no image
    // reader. The answer is false because the server reports a duplicate.
    EXPECT_FALSE(await(cloud->upload(metadataPhoto(QStringLiteral("/p/4"), std::nullopt), active(), true)));
    EXPECT_EQ(calls.back()["p_data"]["metadata_only"], true);
}

TEST_F(GalleryCloudTest, ReceiptsArePagedByThousandsAndCheckedRowByRow)
{
    cloud->receipts.insert(QStringLiteral("kept"), QStringLiteral("digest"));
    // Handing in the status spares the client a status request, so the recorded calls are only the
    // pages; receipt_ledger 1 is what makes it fetch them.
    const Json ledger = J(R"({"status":"working","receipt_ledger":1})");
    // Makes one reply with count rows, numbered upwards from the given ordinal: page(1001, 999)
    // ends at 1999.
    const auto page = [](qint64 from, int count) {
        Json rows = Json::array();
        for (int i = 0; i < count; ++i)
            rows.push_back(receiptRow(from + i));
        return FakeHttpTransport::json(200, rows);
    };
    // Rows 1 and 4 count, as a missing reusable is treated like true. Row 2 is not reusable and
    // row 3 was not received, so two receipts remain.
    Json odd = Json::array(
        { receiptRow(1), receiptRow(2, true, false), receiptRow(3, false), receiptRow(4, true, true) });

    const struct {
        const char* name;
        std::vector<FakeHttpTransport::Reply> pages;
        QString failure; // empty: succeeds
        // The after value of each request is the last ordinal already read. A page of 1000 rows
        // may have a successor, so the client asks again after 1000; the 999 rows that follow are
        // a short page and end the loop.
        std::vector<qint64> afters;
        // Checked only for cases that succeed; -1 marks the failing ones, which are held to the
        // untouched map instead.
        int receipts;
    } cases[] = {
        { "one full page, then a short one", { page(1, 1000), page(1001, 999) }, {}, { 0, 1000 }, 1999 },
        { "reusable false and not received are left out", { FakeHttpTransport::json(200, odd) }, {}, { 0 },
            2 },
        { "more than a page", { page(1, 1001) }, "Invalid transfer receipts", { 0 }, -1 },
        { "no list", { FakeHttpTransport::json(200, J("{}")) }, "Invalid transfer receipts", { 0 }, -1 },
        { "repeated ordinal", { FakeHttpTransport::json(200, Json::array({ receiptRow(1), receiptRow(1) })) },
            "Invalid transfer receipt", { 0 }, -1 },
        { "upper-case digest",
            { FakeHttpTransport::json(200,
                Json::array({ Json { { "ordinal", 1 }, { "source_token", std::string(64, 'A') },
                    { "digest", std::string(64, 'a') }, { "received", true } } })) },
            "Invalid transfer receipt", { 0 }, -1 },
        { "real ordinal", { FakeHttpTransport::json(200, Json::array({ [] {
             Json r = receiptRow(1);
             // Ordinals must be whole numbers, since the next page is requested by them.
             r["ordinal"] = 1.5;
             return r;
         }() })) },
            "Invalid transfer receipt", { 0 }, -1 },
        { "reusable not a bool",
            { FakeHttpTransport::json(200, Json::array({ receiptRow(1, true, "yes") })) },
            "Invalid transfer availability", { 0 }, -1 },
    };
    for (const auto& entry : cases) {
        calls.clear();
        // One entry from before shows both outcomes: a success replaces the map, so 1999 receipts
        // do not become 2000, and a failure leaves this entry alone.
        cloud->receipts = { { QStringLiteral("kept"), QStringLiteral("digest") } };
        answer("transfers", entry.pages);
        if (entry.failure.isEmpty()) {
            await(cloud->synchronizeReceipts(ledger));
            EXPECT_EQ(cloud->receipts.size(), entry.receipts) << entry.name;
        } else {
            EXPECT_EQ(failureOf<FormatError>(cloud->synchronizeReceipts(ledger)), entry.failure)
                << entry.name;
            EXPECT_EQ(cloud->receipts.size(), 1) << entry.name;
        }
        std::vector<qint64> afters;
        for (const Json& call : calls)
            afters.push_back(call["p_data"]["after"].get<qint64>());
        EXPECT_EQ(afters, entry.afters) << entry.name;
    }

    // A status without the ledger only refreshes the stop flag.
    calls.clear();
    answerJson("status", J(R"({"status":"interrupted","receipt_ledger":0})"));
    // Called without a status, the client asks for one itself, and with the ledger at 0 no
    // transfers request follows.
    await(cloud->synchronizeReceipts());
    EXPECT_TRUE(cloud->interrupted);
    EXPECT_EQ(actions(), QStringList { "status" });
}

TEST_F(GalleryCloudTest, StopsAreSharedRememberedAndRetried)
{
    // Two stops while the first request runs: one request.
    auto first = cloud->interrupt();
    auto second = cloud->interrupt();
    // Nothing is scripted for interrupt, so the first request is still open and the second call
    // joins it.
    EXPECT_EQ(actions(), QStringList { "interrupt" });
    // The key is written before the server has answered, so a stop that never gets through is
    // still on record.
    EXPECT_EQ(preferences->getBool(cloud->stopKey()), true);
    http->respond(FakeHttpTransport::json(200, nullptr));
    await(std::move(first));
    await(std::move(second));
    EXPECT_TRUE(cloud->interrupted);
    // Removed only now that the server has confirmed the stop.
    EXPECT_FALSE(preferences->containsKey(cloud->stopKey()));

    // A failed stop stays behind and the retry pass sends it again.
    calls.clear();
    answer("interrupt", { FakeHttpTransport::failure() });
    EXPECT_THROW(await(cloud->interrupt()), std::exception);
    EXPECT_EQ(preferences->getBool(cloud->stopKey()), true);
    answerJson("interrupt", nullptr);
    // This is a static call that works from the store and the preferences alone; the job id is
    // taken from the stored key, so no client for that job has to exist.
    await(GalleryCloud::retryInterruptions(store.get(), preferences));
    EXPECT_EQ(actions(), (QStringList { "interrupt", "interrupt" }));
    EXPECT_EQ(calls.back()["p_job"], kJob.toStdString());
    EXPECT_FALSE(preferences->containsKey(cloud->stopKey()));
}

TEST_F(GalleryCloudTest, RetryPassesTakeFourKeysInTurnAndDropJobsTheServerDoesNotKnow)
{
    // A stop key is the prefix, the user, an underscore and the job id. The user part lets a pass
    // pick out the keys of the signed-in account.
    const QString prefix = GalleryCloud::kStopPrefix + kUser + "_";
    QStringList jobs;
    // The six ids differ only in their last digit, which is enough to name a job in the checks
    // below.
    for (int i = 0; i < 6; ++i) {
        jobs << QStringLiteral("0b0e0c0a-1111-4222-8333-00000000000%1").arg(i);
        await(preferences->setBool(prefix + jobs.last(), true));
    }
    // This key and the next must be passed over: one does not end in a job id, the other belongs
    // to a different user.
    await(preferences->setBool(prefix + "../../x", true));
    await(preferences->setBool(GalleryCloud::kStopPrefix + kOtherUser + "_" + jobs[0], true));
    // Every stop fails, the first with a job the server no longer knows.
    answers["interrupt"] = { refusal("GALLERY_JOB_NOT_FOUND"), FakeHttpTransport::failure() };

    // Returns the last digits of the jobs asked for since the previous call and clears the record,
    // so each pass is seen by itself.
    const auto sentJobs = [this] {
        QStringList list;
        for (const Json& call : calls)
            list << toQString(call["p_job"]).right(1);
        calls.clear();
        return list;
    };
    await(GalleryCloud::retryInterruptions(store.get(), preferences));
    const QStringList firstPass = sentJobs();
    EXPECT_EQ(firstPass.size(), 4);
    await(GalleryCloud::retryInterruptions(store.get(), preferences));
    const QStringList secondPass = sentJobs();
    // Five keys are left after the first pass dropped one. This pass takes the two jobs not tried
    // yet and returns to two that failed, so jobs that keep failing cannot hold up the rest.
    EXPECT_EQ(secondPass.size(), 4);
    // Between them the two passes reached every job of this user, and only those.
    QStringList reached = firstPass + secondPass;
    reached.removeDuplicates();
    reached.sort();
    EXPECT_EQ(reached, (QStringList { "0", "1", "2", "3", "4", "5" }));
    // The job the server did not know is no longer retried; the others still are.
    int remaining = 0;
    // Keys with a malformed id are left out of the count.
    for (const QString& key : preferences->keys())
        remaining += key.startsWith(prefix) && GalleryCloud::isJobId(key.mid(prefix.size()));
    EXPECT_EQ(remaining, 5);

    // Without a user there is no account whose keys could be sent, so the pass ends without a
    // request.
    signOut();
    await(GalleryCloud::retryInterruptions(store.get(), preferences));
    EXPECT_TRUE(calls.empty());
}

TEST_F(GalleryCloudTest, RestartSendsAPendingStopFirst)
{
    await(preferences->setBool(cloud->stopKey(), true));
    answerJson("interrupt", nullptr);
    answerJson("restart", nullptr);
    answerJson("status", J(R"({"status":"working","receipt_ledger":0})"));
    await(cloud->restart());
    // The old stop has to go out before the restart. Left in the preferences, it could be sent by
    // a later retry pass and hit the job that was just restarted. The closing status request
    // brings the stop flag up to date.
    EXPECT_EQ(actions(), (QStringList { "interrupt", "restart", "status" }));
    EXPECT_FALSE(cloud->interrupted);
    EXPECT_FALSE(preferences->containsKey(cloud->stopKey()));
}

TEST_F(GalleryCloudTest, CheckpointRestoresAndAnAccountChangeStopsTheNextStep)
{
    GalleryCloud restored(store.get(), preferences);
    // Put there to show that restoring clears the receipts instead of adding to them.
    restored.receipts.insert(QStringLiteral("a"), QStringLiteral("b"));
    // The cursor is given as a real number on purpose; it must be accepted and come out whole.
    restored.restore(Json { { "id", kJob.toStdString() }, { "cursor", 12.0 },
        { "sources", { { "t", "/p/a" } } }, { "hashes", { "h1" } } });
    EXPECT_EQ(restored.jobId, kJob);
    EXPECT_EQ(restored.cursor, 12);
    EXPECT_FALSE(restored.interrupted);
    EXPECT_FALSE(restored.createVisual);
    EXPECT_TRUE(restored.receipts.isEmpty());
    EXPECT_EQ(restored.sources.value("t"), QStringLiteral("/p/a"));
    EXPECT_TRUE(restored.hashes.contains("h1"));
    // The texts are compared because Json equality takes 12 and 12.0 for the same number. The
    // restored sources and hashes are not written back into the checkpoint.
    EXPECT_EQ(
        dumpJson(restored.checkpoint()), dumpJson(Json { { "id", kJob.toStdString() }, { "cursor", 12 } }));
    EXPECT_THROW(restored.restore(J(R"({"id":"a/b","cursor":1})")), FormatError);

    answerJson("results", J(R"([{"ordinal":1},{"ordinal":2}])"));
    // Results are requested after the cursor, so a resumed job does not ask for rows it already
    // has.
    restored.cursor = 7;
    EXPECT_EQ(await(restored.results()).size(), 2);
    EXPECT_EQ(calls.back()["p_data"], J(R"({"after":7})"));
    answerJson("results", J(R"({"rows":[]})"));
    EXPECT_THROW(await(restored.results()), FormatError);

    // The restored client was made for the first account, and its next upload or stop must fail
    // instead of acting for the second.
    signOut();
    signInAs(kOtherUser);
    const GalleryPhotoRef any = metadataPhoto(QStringLiteral("/p/1"), std::nullopt);
    EXPECT_EQ(failureOf<StateError>(restored.upload(any, active(), true)), QStringLiteral("Account changed"));
    EXPECT_EQ(failureOf<StateError>(restored.interrupt()), QStringLiteral("Account changed"));
    // Made under the new account, this client gets past the account check, so the error comes from
    // the callback that answers false.
    GalleryCloud fresh(store.get(), preferences);
    EXPECT_EQ(failureOf<StateError>(fresh.upload(
                  any, [] { return false; }, true)),
        QStringLiteral("Interrupted"));
}
