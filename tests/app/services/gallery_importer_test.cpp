// Saving the places chosen from a gallery analysis.
#include "core/ids.h"
#include "services/gallery_importer.h"
#include "support/travel_support.h"

using namespace orvanta;
using namespace orvanta::test;
using supabase::requestJson;

namespace {

// Puts the start and end bytes of a JPEG round the content; a photo without the end bytes counts
// as unusable in the tests below. The content is read as a C string, so it ends at its first zero
// byte.
QByteArray jpeg(const char* content)
{
    return QByteArrayLiteral("\xff\xd8") + QByteArray(content) + QByteArrayLiteral("\xff\xd9");
}

// Gives a reader that returns a ready draft at once. The values are captured by copy, so the
// reader does not depend on the caller's arguments. The extension and type can be set to differ
// from JPEG to get a photo the importer skips.
GalleryPhotoLoader loaderOf(
    QByteArray bytes, QString extension = QStringLiteral("jpg"), QString mime = QStringLiteral("image/jpeg"))
{
    return [bytes, extension, mime]() -> QCoro::Task<PhotoDraft> {
        PhotoDraft draft;
        draft.bytes = bytes;
        draft.extension = extension;
        draft.mimeType = mime;
        draft.point = PlacePoint { 45.0, 9.0 };
        co_return draft;
    };
}

// A row for a new place: its id is null, and photos is an empty array to which tests append
// existing entries.
Json row(int index)
{
    return Json { { "id", nullptr }, { "name", "Place " + std::to_string(index) }, { "latitude", 45.0 },
        { "longitude", 9.0 }, { "photos", Json::array() } };
}

// Runs the importer against a fake server that records batch sizes and upload paths. Tests replace
// answer or uploadReply to change what the server says; batchSizes and uploads keep growing within
// one test, so a test with several runs clears what it wants to count afresh.
struct ImporterFixture : TravelFixture {
    std::vector<int> batchSizes;
    QStringList uploads;
    // The default answer accepts the whole batch. Its ids start again at "id-0" in each request.
    std::function<Json(const Json& rows)> answer = [](const Json& rows) {
        Json ids = Json::array();
        for (std::size_t i = 0; i < rows.size(); ++i)
            ids.push_back("id-" + std::to_string(i));
        return Json { { "added", rows.size() }, { "skipped", 0 }, { "ids", ids } };
    };
    std::optional<FakeHttpTransport::Reply> uploadReply;

    void SetUp() override
    {
        // The base goes first because the handler below is installed on its http transport.
        TravelFixture::SetUp();
        http->setHandler([this](const HttpRequest& request) -> std::optional<FakeHttpTransport::Reply> {
            const QString path = request.url.path();
            if (path.endsWith(QLatin1String("/rpc/import_gallery_places"))) {
                const Json rows = requestJson(request)["p_rows"];
                // Recorded before answer is called, so answer can tell from batchSizes.size()
                // which request it is serving.
                batchSizes.push_back(int(rows.size()));
                return FakeHttpTransport::json(200, answer(rows));
            }
            if (path.startsWith(QLatin1String("/storage/v1/object/place-photos/"))) {
                // Keeps only the part after the bucket name, and records an upload even when the
                // reply refuses it.
                uploads << path.mid(QStringLiteral("/storage/v1/object/place-photos/").size());
                return uploadReply.value_or(FakeHttpTransport::json(200, J(R"({"Key":"k"})")));
            }
            if (path.endsWith(QLatin1String("record_app_activity")))
                return FakeHttpTransport::json(200, nullptr);
            return std::nullopt;
        });
    }

    GalleryImporter importer()
    {
        return GalleryImporter(client.get(), GalleryImporter::kPhotoReadTimeoutMs,
            GalleryImporter::kUploadTimeoutMs, GalleryImporter::kProcedureTimeoutMs,
            GalleryImporter::kBatchSize);
    }

    // Hands back the failure so that a test can check its fields. If the run succeeds, the test is
    // marked as failed and the returned counts of -1 match no expectation.
    GalleryImportFailure failureOfRun(GalleryImporter::Rows rows)
    {
        try {
            await(importer().run(std::move(rows)));
        } catch (const GalleryImportFailure& failure) {
            return failure;
        }
        ADD_FAILURE() << "the run succeeded";
        return GalleryImportFailure({}, GalleryImportFailureKind::rpc, -1, -1, false);
    }
};

TEST_F(ImporterFixture, TheFirstRowGoesAloneAndTheRestInBatchesOfFifty)
{
    GalleryImporter::Rows rows;
    for (int i = 0; i < 120; ++i)
        rows.append(GalleryPlaceRow { row(i), {} });
    std::vector<GalleryImportProgress> saved;
    // Progress is reported for other phases as well; only the saving reports matter here.
    const Json result = await(importer().run(rows, [&](const GalleryImportProgress& progress) {
        if (progress.phase == GalleryImportPhase::saving)
            saved.push_back(progress);
    }));
    // 1 + 50 + 50 + 19 = 120: the single first row shows whether saving works before larger
    // batches follow.
    EXPECT_EQ(batchSizes, (std::vector<int> { 1, 50, 50, 19 }));
    EXPECT_EQ(result["added"], 120);
    EXPECT_EQ(result["skipped"], 0);
    // The ids of the four answers are joined without removing repeats, since each answer numbers
    // its ids from zero.
    EXPECT_EQ(result["ids"].size(), 120u);
    EXPECT_EQ(result["photosSkipped"], 0);
    ASSERT_FALSE(saved.empty());
    EXPECT_EQ(saved.back(), (GalleryImportProgress { GalleryImportPhase::saving, 120, 120, 120 }));
}

TEST_F(ImporterFixture, PhotosAreStoredOnceUnderTheirDigestAndUnusablePhotosAreOnlyCounted)
{
    Json first = row(1);
    for (int i = 0; i < 12; ++i)
        first["photos"].push_back(Json { { "path", "old/" + std::to_string(i) + ".jpg" } });
    first["photos"].push_back(Json { { "path", "old/0.jpg" } }); // a repeat is dropped silently
    const QByteArray same = jpeg("same photo");
    Json second = row(2);
    // An entry under this name inside the row data is not a reader: it is counted as skipped and
    // the field is not sent.
    second["photo_loaders"] = Json::array({ "not a reader" });
    // The first row is already full with ten photos, so its reader is left unused. The second has
    // two readers with the same bytes, a PNG, and a JPEG without its end.
    const GalleryImporter::Rows rows {
        { first, { loaderOf(jpeg("never read")) } },
        { second,
            { loaderOf(same), loaderOf(same), loaderOf(QByteArrayLiteral("\x89PNG"), "png", "image/png"),
                loaderOf(QByteArrayLiteral("\xff\xd8 no end")) } },
    };
    std::vector<Json> sentRows;
    answer = [&](const Json& batch) {
        for (const Json& r : batch)
            sentRows.push_back(r);
        return Json { { "added", batch.size() }, { "skipped", 0 }, { "ids", Json::array() } };
    };
    const Json result = await(importer().run(rows));
    // Row 1: two existing photos beyond ten and its reader; row 2: the data reader, the PNG and the
    // JPEG without its end.
    EXPECT_EQ(result["photosSkipped"], 6);
    ASSERT_EQ(sentRows.size(), 2u);
    EXPECT_EQ(sentRows[0]["photos"].size(), 10u);
    EXPECT_FALSE(sentRows[1].contains("photo_loaders"));
    const QString digest = sha256Hex(same);
    // The name is the user id followed by the digest of the bytes. The second reader gives the
    // same digest, so it causes no second upload or entry and does not count as skipped.
    EXPECT_EQ(uploads, QStringList { kUser + "/" + digest + ".jpg" });
    EXPECT_EQ(sentRows[1]["photos"].dump(),
        Json::array({ Json { { "path", toJson(kUser + "/" + digest + ".jpg") }, { "sha256", toJson(digest) },
                        { "latitude", 45.0 }, { "longitude", 9.0 } } })
            .dump());
}

TEST_F(ImporterFixture, AnExistingObjectCountsAsStoredButOtherStorageFailuresEndTheRun)
{
    // Since the name comes from the content, an object already stored under it holds the same
    // photo, and the conflict counts as success.
    uploadReply
        = FakeHttpTransport::json(409, J(R"({"statusCode":"409","error":"Duplicate","message":"exists"})"));
    const Json result = await(importer().run({ { row(1), { loaderOf(jpeg("a")) } } }));
    EXPECT_EQ(result["photosSkipped"], 0);

    uploadReply
        = FakeHttpTransport::json(401, J(R"({"statusCode":"401","error":"Unauthorized","message":"no"})"));
    const GalleryImportFailure failure = failureOfRun({ { row(1), { loaderOf(jpeg("b")) } } });
    EXPECT_EQ(failure.kind(), GalleryImportFailureKind::authentication);
    EXPECT_EQ(failure.completedRows(), 0);
    // The upload failed before the row was sent, so the server cannot hold any part of the batch.
    EXPECT_FALSE(failure.batchMayBeSaved());
}

TEST_F(ImporterFixture, FailuresSayHowFarTheRunCame)
{
    GalleryImporter::Rows tooMany;
    // One row above the limit of 50,000 is refused before any request; the rows can stay empty
    // because only their number matters.
    tooMany.resize(GalleryImporter::kMaxRows + 1);
    GalleryImportFailure size = failureOfRun(tooMany);
    EXPECT_EQ(size.kind(), GalleryImportFailureKind::data);
    EXPECT_EQ(size.text(), "GalleryImportFailure(data, completedRows=0, totalRows=50001)");
    EXPECT_TRUE(batchSizes.empty());

    // The first request carries one row and is answered correctly. The second carries two but
    // reports 1 added and 0 skipped, which does not add up to the batch, so the answer is refused.
    answer = [this](const Json& rows) {
        return batchSizes.size() == 1
            ? Json { { "added", 1 }, { "skipped", 0 }, { "ids", Json::array({ "a" }) } }
            : Json { { "added", 1 }, { "skipped", 0 }, { "ids", Json::array() } };
        Q_UNUSED(rows);
    };
    GalleryImporter::Rows rows;
    for (int i = 0; i < 3; ++i)
        rows.append(GalleryPlaceRow { row(i), {} });
    const GalleryImportFailure counts = failureOfRun(rows);
    EXPECT_EQ(counts.kind(), GalleryImportFailureKind::data);
    // Only the first batch was confirmed; the rows of the refused one are not counted as
    // completed.
    EXPECT_EQ(counts.completedRows(), 1);
    EXPECT_TRUE(counts.batchMayBeSaved()) << "the server may hold the batch whose answer was refused";

    // Another account signed in while a photo is read ends the run before the next request.
    batchSizes.clear();
    Completion<PhotoDraft> reading;
    GalleryPhotoLoader slow = [reading]() -> QCoro::Task<PhotoDraft> {
        // The copy lives in the coroutine itself, so the wait does not depend on the captures of
        // the lambda, which may be gone by the time it resumes.
        Completion<PhotoDraft> waiting = reading;
        co_return co_await waiting;
    };
    // The run stops inside the photo reader. Only then is the account changed and the photo
    // delivered, so the change falls between two steps of the run.
    QCoro::Task<Json> run = importer().run({ { row(1), { slow } } });
    signInAs(kOtherUser);
    PhotoDraft draft;
    // The photo is usable, so without the account check it would be uploaded and the list below
    // would not be empty.
    draft.bytes = jpeg("x");
    draft.extension = QStringLiteral("jpg");
    draft.mimeType = QStringLiteral("image/jpeg");
    reading.setValue(draft);
    try {
        await(std::move(run));
        ADD_FAILURE() << "the run succeeded";
    } catch (const GalleryImportFailure& failure) {
        EXPECT_EQ(failure.kind(), GalleryImportFailureKind::accountChanged);
    }
    EXPECT_TRUE(uploads.isEmpty());
    EXPECT_TRUE(batchSizes.empty());
}

TEST_F(ImporterFixture, ASlowPhotoIsSkippedAfterTwentySeconds)
{
    Completion<PhotoDraft> never;
    GalleryPhotoLoader slow = [never]() -> QCoro::Task<PhotoDraft> {
        Completion<PhotoDraft> waiting = never;
        co_return co_await waiting;
    };
    // The run has to start before the clock moves, so that its timeout is already counting. The
    // reader never finishes, so only the timeout can end the wait.
    QCoro::Task<Json> run = importer().run({ { row(1), { slow } } });
    clock.advance(GalleryImporter::kPhotoReadTimeoutMs);
    const Json result = await(std::move(run));
    EXPECT_EQ(result["photosSkipped"], 1);
    // The row is still saved, only without its photo.
    EXPECT_EQ(batchSizes, std::vector<int> { 1 });
}

TEST_F(ImporterFixture, TheDataLayerRunsTheImportWithTheGivenReadersAndProgress)
{
    int reports = 0;
    // std::any gives a value back only as its exact type, so the callback and the rows are
    // declared with the importer's own types; a bare lambda would be stored as a different type.
    GalleryImporter::ProgressCallback progress = [&](const GalleryImportProgress&) { ++reports; };
    const GalleryImporter::Rows rows { { row(1), { loaderOf(jpeg("p")) } } };
    TravelCallbacks callbacks { { QStringLiteral("rows"), std::any(rows) },
        { QStringLiteral("onProgress"), std::any(progress) } };
    const Json result = await(travel(TravelOperation::importGallery, Json::object(), callbacks));
    EXPECT_EQ(result["added"], 1);
    EXPECT_EQ(uploads.size(), 1);
    EXPECT_GT(reports, 0);
}

TEST_F(ImporterFixture, TwelveExistingPhotosKeepTenAndNoReaderIsCalled)
{
    Json full = row(1);
    for (int i = 0; i < 12; ++i)
        full["photos"].push_back(Json { { "path", "old/" + std::to_string(i) + ".jpg" } });
    int reads = 0;
    // Returns a usable photo, so a call would show up both in reads and as an upload.
    GalleryPhotoLoader counted = [&reads]() -> QCoro::Task<PhotoDraft> {
        ++reads;
        PhotoDraft draft;
        draft.bytes = jpeg("counted");
        draft.extension = QStringLiteral("jpg");
        draft.mimeType = QStringLiteral("image/jpeg");
        co_return draft;
    };
    std::vector<Json> sentRows;
    answer = [&](const Json& batch) {
        for (const Json& r : batch)
            sentRows.push_back(r);
        return Json { { "added", batch.size() }, { "skipped", 0 }, { "ids", Json::array() } };
    };
    const Json result = await(importer().run({ { full, { counted, counted } } }));
    EXPECT_EQ(reads, 0);
    EXPECT_TRUE(uploads.isEmpty());
    EXPECT_EQ(result["photosSkipped"], 4) << "two entries beyond ten and both readers";
    ASSERT_EQ(sentRows.size(), 1u);
    ASSERT_EQ(sentRows[0]["photos"].size(), 10u);
    // The first ten entries are kept in their order, so the last one sent is number 9.
    EXPECT_EQ(sentRows[0]["photos"][9]["path"], "old/9.jpg");
}

TEST_F(ImporterFixture, TheRowSizeLimitHoldsBeforeAnyPhotoIsRead)
{
    // A row whose JSON text is exactly `bytes` long.
    auto rowOf = [](qsizetype bytes) {
        Json sized = row(1);
        sized["description"] = "";
        // Measured with an empty description, so the text needs exactly bytes - base more
        // characters; each 'x' takes one byte in the JSON because it needs no escaping.
        const qsizetype base = qsizetype(sized.dump().size());
        sized["description"] = std::string(std::size_t(bytes - base), 'x');
        EXPECT_EQ(qsizetype(sized.dump().size()), bytes);
        return sized;
    };
    // The longest row that still passes; one byte more, 3,799,999, is refused below.
    const Json passed = await(importer().run({ { rowOf(3'799'998), {} } }));
    EXPECT_EQ(passed["added"], 1);
    EXPECT_EQ(batchSizes, std::vector<int> { 1 });

    batchSizes.clear();
    int reads = 0;
    GalleryPhotoLoader counted = [&reads]() -> QCoro::Task<PhotoDraft> {
        ++reads;
        co_return PhotoDraft {};
    };
    const GalleryImportFailure failure = failureOfRun({ { rowOf(3'799'999), { counted } } });
    EXPECT_EQ(failure.kind(), GalleryImportFailureKind::data);
    // The size is checked before the photos are read, so an oversized row costs no reading and no
    // request.
    EXPECT_EQ(reads, 0);
    EXPECT_TRUE(batchSizes.empty());
    try {
        // The failure carries the original error. rethrow_exception does not return, so an error
        // of another type would leave this block and fail the test.
        std::rethrow_exception(failure.cause());
    } catch (const FormatError& error) {
        EXPECT_EQ(QString::fromUtf8(error.what()), QStringLiteral("Gallery location too large"));
    }
}

} // namespace
