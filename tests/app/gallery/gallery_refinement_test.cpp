// The AI review job over the scripted transport with a fake clock: starting, the loop of polls,
// results and uploads, the limits, stops, restore and the rebuilt list of unidentified photos.
#include "app_localizations.h"
#include "core/ids.h"
#include "gallery/gallery_refinement.h"
#include "gallery/ui/gallery_ai_panel.h"
#include "platform/preferences.h"
#include "services/ai_data_consent.h"
#include "support/settle_events.h"
#include "support/spin_until.h"
#include "support/task_capture.h"
#include "support/travel_support.h"

#include <gtest/gtest.h>

using namespace orvanta;
using namespace orvanta::test;
using supabase::requestJson;

namespace {

const QString kJob = QStringLiteral("0b0e0c0a-1111-4222-8333-444455556666");

FakeHttpTransport::Reply refusal(int status, const char* message, const char* code = "P0001")
{
    return FakeHttpTransport::json(status,
        Json { { "code", code }, { "message", message }, { "details", nullptr }, { "hint", nullptr } });
}

// Two digests differ on purpose: the one stored with the photo is made from `main` and the index,
// while the picture's bytes give the one `pixelDigest` returns. A test can so tell which of them
// the review uses. With `readable` false the photo still claims to be readable and fails when
// read.
GalleryUnidentifiedPhoto target(int index, bool readable = true)
{
    const QByteArray bytes = QByteArrayLiteral("\xff\xd8 photo ") + QByteArray::number(index);
    const QString key = QStringLiteral("/p/%1.jpg").arg(index);
    GalleryPhoto::Reader read = [bytes, readable]() -> QCoro::Task<PhotoDraft> {
        if (!readable)
            throw StateError(QStringLiteral("Photo unavailable"));
        PhotoDraft draft;
        draft.bytes = bytes;
        draft.extension = QStringLiteral("jpg");
        draft.mimeType = QStringLiteral("image/jpeg");
        co_return draft;
    };
    auto photo = std::make_shared<GalleryPhoto>(
        key, read, GalleryPhoto::Reader(), std::nullopt, true, GalleryPhoto::MetadataReader());
    return GalleryUnidentifiedPhoto(photo, sha256Hex("main" + QByteArray::number(index)));
}

// Must be built from the same bytes as the reader in `target`, or receipts and results would name
// pictures the photos do not have.
QString pixelDigest(int index)
{
    return sha256Hex(QByteArrayLiteral("\xff\xd8 photo ") + QByteArray::number(index));
}

// The review talks to a scripted `gallery_job` function and waits on a fake clock, so the tests
// set both the server's answers and the passing of time. `review` is declared after the clock and
// the analysis it uses and is therefore destroyed before them.
struct RefinementTest : TravelFixture {
    MemoryPreferences consentPreferences;
    std::shared_ptr<MemoryPreferences> preferences = std::make_shared<MemoryPreferences>();
    FakeClock clock;
    GalleryAnalysis analysis;
    std::unique_ptr<GalleryRefinement> review;
    // Holds the `gallery_job` calls in order, including refused ones, because a call is recorded
    // before it is answered.
    std::vector<Json> calls;
    // Looked up when a request arrives, so a test may set it after `SetUp` and replace it midway.
    std::function<std::optional<FakeHttpTransport::Reply>(const QString& action, const Json& data)> job;
    int checkpoints = 0;

    void SetUp() override
    {
        TravelFixture::SetUp();
        http->setHandler([this](const HttpRequest& request) -> std::optional<FakeHttpTransport::Reply> {
            const QString path = request.url.path();
            if (path.endsWith(QLatin1String("/rpc/record_app_activity")))
                return FakeHttpTransport::json(200, nullptr);
            if (path.endsWith(QLatin1String("/rpc/gallery_job"))) {
                const Json parameters = requestJson(request);
                calls.push_back(parameters);
                return job ? job(toQString(parameters["p_action"]), parameters["p_data"]) : std::nullopt;
            }
            if (path.startsWith(QLatin1String("/storage/v1/object/gallery-analysis/")))
                return FakeHttpTransport::json(200, J(R"({"Key":"k"})"));
            return std::nullopt;
        });
        store->setAiConsent(std::make_shared<AiDataConsent>(
            &consentPreferences, []() -> QCoro::Task<bool> { co_return true; },
            [] { return std::optional<QString>(kUser); }));
        review = std::make_unique<GalleryRefinement>(
            std::make_shared<GalleryCloud>(store.get(), preferences, clock), &analysis, clock);
    }

    QStringList actions() const
    {
        QStringList list;
        for (const Json& call : calls)
            list << toQString(call["p_action"]);
        return list;
    }
    int count(const char* action) const { return int(actions().count(QString::fromLatin1(action))); }

    // Starts the review and hands back the captured outcome without waiting for it; `finish` is
    // what brings it to an end. The activity check here stays true, so a run ends by itself, by
    // `interrupt` or by `dispose`. `upload` set to false follows the job without sending photos.
    std::shared_ptr<Captured<void>> run(
        bool upload = true, std::function<bool()> inStandby = [] { return false; })
    {
        GalleryRefinement::CheckpointCallback callback = [this]() -> QCoro::Task<void> {
            ++checkpoints;
            co_return;
        };
        return capture(review->run([] { return true; }, callback, inStandby, upload));
    }

    // Moves the fake clock on by 500 in each round until the task is done, so polls and waits come
    // due without real waiting. The `ASSERT_TRUE` leaves just this function when it fails; the
    // test itself goes on.
    void finish(const std::shared_ptr<Captured<void>>& outcome)
    {
        ASSERT_TRUE(spinUntil(
            [&] {
                if (outcome->done)
                    return true;
                clock.advance(500);
                return false;
            },
            20'000));
    }

    // `extra` is merged last, so it can add fields or replace the four standard ones. The function
    // is static so that script lambdas can call it without capturing the fixture.
    static FakeHttpTransport::Reply status(
        const char* state, int uploaded, int done, bool sealed = false, Json extra = Json::object())
    {
        Json reply
            = Json { { "status", state }, { "uploaded", uploaded }, { "done", done }, { "sealed", sealed } };
        for (auto it = extra.begin(); it != extra.end(); ++it)
            reply[it.key()] = it.value();
        return FakeHttpTransport::json(200, reply);
    }

    // The result has no locations: by default the photo is finished but nothing was recognised in
    // it.
    static Json row(qint64 ordinal, const QString& token, const QString& digest, const char* state = "done")
    {
        return Json { { "ordinal", ordinal }, { "source_token", toJson(token) }, { "digest", toJson(digest) },
            { "state", state },
            { "result", { { "recognition_schema", 2 }, { "locations", Json::array() } } } };
    }
};

} // namespace

TEST_F(RefinementTest, StartKeepsOnePhotoPerTokenAndRefusesAnEmptyOrRunningReview)
{
    // `target(1)` twice gives two photo objects with the same path and so the same token; three
    // entries become two.
    review->start({ target(1), target(2), target(1) }, QStringLiteral("de"));
    EXPECT_EQ(review->targets.size(), 2);
    EXPECT_EQ(review->language, "de");
    EXPECT_EQ(review->cloud->sources.size(), 2);

    // Refused, but the two targets from before are gone afterwards.
    EXPECT_THROW(review->start({}, QStringLiteral("en")), ArgumentError);
    EXPECT_TRUE(review->targets.isEmpty());
    // A job id is what marks a review as existing, so the next start is refused. In the other
    // tests `start` therefore comes before the id is set.
    review->cloud->jobId = kJob;
    try {
        review->start({ target(1) }, QStringLiteral("en"));
        FAIL();
    } catch (const StateError& error) {
        EXPECT_EQ(error.message(), "Resume the existing visual analysis");
    }
}

TEST_F(RefinementTest, NothingRunsWithoutAJobToFollowAndASecondRunJoinsTheFirst)
{
    finish(run(false));
    EXPECT_TRUE(calls.empty());
    EXPECT_FALSE(review->running);

    review->start({ target(1) }, QStringLiteral("en"));
    job = [](const QString& action, const Json&) -> std::optional<FakeHttpTransport::Reply> {
        if (action == QLatin1String("create_visual"))
            return FakeHttpTransport::json(200, Json { { "id", kJob.toStdString() } });
        if (action == QLatin1String("prepare"))
            return FakeHttpTransport::json(200, Json { { "needs_upload", false }, { "duplicate", false } });
        if (action == QLatin1String("status"))
            return status("done", 1, 1, true);
        if (action == QLatin1String("results"))
            return FakeHttpTransport::json(200, Json::array());
        return FakeHttpTransport::json(200, nullptr);
    };
    auto first = run();
    // Started before `finish` moves the clock, so it meets the first run still under way; a single
    // `create_visual` shows that no second job was made.
    auto second = run();
    finish(first);
    finish(second);
    EXPECT_FALSE(first->error);
    EXPECT_EQ(count("create_visual"), 1);
    EXPECT_EQ(calls.front()["p_data"], J(R"({"total":1,"language":"en"})"));
    EXPECT_TRUE(review->complete);
    EXPECT_FALSE(review->running);
}

TEST_F(RefinementTest, ResultsMarkEveryMatchingTargetAndAFullPageIsNotTheEnd)
{
    review->start({ target(0), target(1), target(2) }, QStringLiteral("en"));
    review->cloud->jobId = kJob;
    // Targets 1 and 2 were announced with the same pixels.
    review->pixelDigests = { { review->targets[1].sourceToken, pixelDigest(9) },
        { review->targets[2].sourceToken, pixelDigest(9) } };
    // Past the last target, so nothing is left to send and the run turns to the results alone.
    review->next = 3;
    auto pages = std::make_shared<int>(0);
    job = [this, pages](const QString& action, const Json& data) -> std::optional<FakeHttpTransport::Reply> {
        if (action == QLatin1String("status"))
            return status("done", 3, 3, true);
        if (action == QLatin1String("results")) {
            Json page = Json::array();
            // The first page holds 100 rows: 98 of unknown photos, one malformed and one failed
            // target. The malformed row, with a number as its token, must be skipped without
            // losing the row after it.
            if (data["after"] == 0) {
                for (int i = 1; i <= 98; ++i)
                    page.push_back(
                        row(i, sha256Hex(QByteArray::number(i)), sha256Hex("x" + QByteArray::number(i))));
                page.push_back(Json {
                    { "ordinal", 99 }, { "source_token", 7 }, { "digest", "d" }, { "state", "done" } });
                page.push_back(row(100, review->targets[0].sourceToken, pixelDigest(0), "failed"));
            } else {
                // The token is unknown, but the digest matches the one announced for targets 1 and
                // 2, so this single row finishes both.
                page.push_back(row(101, sha256Hex("other"), pixelDigest(9)));
            }
            ++*pages;
            return FakeHttpTransport::json(200, page);
        }
        return FakeHttpTransport::json(200, nullptr);
    };
    auto outcome = run();
    finish(outcome);
    EXPECT_FALSE(outcome->error);
    EXPECT_EQ(*pages, 2);
    EXPECT_TRUE(review->complete);
    // The cursor rests on the ordinal of the last row read, 101. `done` counts the failed photo
    // too: target 0 failed, 1 and 2 succeeded, so 3 are done and 1 has failed.
    EXPECT_EQ(review->cloud->cursor, 101);
    EXPECT_EQ(review->finishedTokens.size(), 3);
    EXPECT_EQ(review->done, 3);
    EXPECT_EQ(review->failed, 1);
    EXPECT_EQ(count("resume"), 1);
}

// Queued photos are those uploaded but not done: 300 − 60 = 240 holds uploads back, 300 − 61 = 239
// lets them go on.
TEST_F(RefinementTest, UploadsWaitWhileTwoHundredFortyPhotosAreQueued)
{
    struct Case {
        int done;
        bool uploads;
    };
    for (const Case entry : { Case { 60, false }, Case { 61, true } }) {
        SCOPED_TRACE(entry.done);
        calls.clear();
        review = std::make_unique<GalleryRefinement>(
            std::make_shared<GalleryCloud>(store.get(), preferences, clock), &analysis, clock);
        review->start({ target(1) }, QStringLiteral("en"));
        review->cloud->jobId = kJob;
        job = [entry](const QString& action, const Json&) -> std::optional<FakeHttpTransport::Reply> {
            if (action == QLatin1String("status"))
                return status("running", 300, entry.done);
            if (action == QLatin1String("results"))
                return FakeHttpTransport::json(200, Json::array());
            if (action == QLatin1String("prepare"))
                return FakeHttpTransport::json(
                    200, Json { { "needs_upload", false }, { "duplicate", false } });
            return FakeHttpTransport::json(200, nullptr);
        };
        auto outcome = run();
        // Without time passing the run either uploads at once or waits for its next poll, which
        // only the clock can bring.
        if (entry.uploads)
            spinUntil([&] { return review->next == 1; });
        else
            settleEvents();
        if (!entry.uploads)
            EXPECT_EQ(count("status"), 1) << "no poll before three seconds have passed";
        EXPECT_EQ(count("prepare") > 0, entry.uploads);
        // The job stays at running, so the run has to be ended by hand. It must be over before the
        // next round replaces `review`, which the run works in.
        review->dispose();
        finish(outcome);
    }
}

TEST_F(RefinementTest, ADuplicateMakesTheResultsBeReadAgainFromTheStartOnce)
{
    review->start({ target(1), target(2) }, QStringLiteral("en"));
    review->cloud->jobId = kJob;
    auto prepares = std::make_shared<int>(0);
    job = [prepares](const QString& action, const Json& data) -> std::optional<FakeHttpTransport::Reply> {
        // The second `prepare` is the one answered as a duplicate. The counter is raised here, and
        // the status answers below take their state and numbers from it: running until both photos
        // are prepared, then done and sealed.
        if (action == QLatin1String("prepare"))
            return FakeHttpTransport::json(
                200, Json { { "needs_upload", false }, { "duplicate", ++*prepares == 2 } });
        if (action == QLatin1String("status"))
            return status(*prepares >= 2 ? "done" : "running", *prepares, *prepares, *prepares >= 2);
        // The row belongs to neither target and merely moves the cursor from 0 to 5. Without it
        // the requests would ask from 0 each time, and a fresh start could not be told from a
        // normal poll.
        if (action == QLatin1String("results"))
            return FakeHttpTransport::json(
                200, data["after"] == 0 ? Json::array({ row(5, "aa", "bb") }) : Json::array());
        return FakeHttpTransport::json(200, nullptr);
    };
    finish(run());
    QList<qint64> afters;
    for (const Json& call : calls) {
        if (call["p_action"] == "results")
            afters << call["p_data"]["after"].get<qint64>();
    }
    EXPECT_GE(afters.count(0), 2) << "read from the start again after the last upload";
    EXPECT_EQ(review->next, 2);
    EXPECT_TRUE(review->complete);
}

TEST_F(RefinementTest, AnUnreadablePhotoIsALocalFailureInTheForegroundAndEndsTheRunInStandby)
{
    for (const bool standby : { false, true }) {
        SCOPED_TRACE(standby);
        calls.clear();
        review = std::make_unique<GalleryRefinement>(
            std::make_shared<GalleryCloud>(store.get(), preferences, clock), &analysis, clock);
        // Target 1 fails on reading and target 2 is fine, so the foreground run has something to
        // go on to.
        review->start({ target(1, false), target(2) }, QStringLiteral("en"));
        review->cloud->jobId = kJob;
        job = [](const QString& action, const Json&) -> std::optional<FakeHttpTransport::Reply> {
            if (action == QLatin1String("prepare"))
                return FakeHttpTransport::json(
                    200, Json { { "needs_upload", false }, { "duplicate", false } });
            if (action == QLatin1String("status"))
                return status("running", 0, 0);
            if (action == QLatin1String("results"))
                return FakeHttpTransport::json(200, Json::array());
            return FakeHttpTransport::json(200, nullptr);
        };
        auto outcome = run(true, [standby] { return standby; });
        // In standby `next` stays at 0, so the photo that could not be read is not passed over.
        if (standby) {
            finish(outcome);
            EXPECT_TRUE(outcome->error);
            EXPECT_TRUE(review->paused);
            EXPECT_EQ(review->next, 0);
        } else {
            ASSERT_TRUE(spinUntil([&] { return review->next == 2; }, 5000));
            // The server reports nothing done, so this 1 comes from the local failure, which
            // counts as both done and failed.
            EXPECT_EQ(review->done, 1);
            EXPECT_EQ(review->failed, 1);
            EXPECT_EQ(review->localFailures.size(), 1);
            // The status stays at running, so the run would go on polling; the interrupt ends it.
            finish(capture(review->interrupt()));
            finish(outcome);
        }
    }
}

TEST_F(RefinementTest, AFollowingRunEndsOnceTheServerHasDoneWhatItReceived)
{
    review->start({ target(1), target(2) }, QStringLiteral("en"));
    review->cloud->jobId = kJob;
    job = [](const QString& action, const Json&) -> std::optional<FakeHttpTransport::Reply> {
        // The server has finished the one photo it received of two. A run without uploads has
        // nothing more to wait for then, but the review is not complete.
        if (action == QLatin1String("status"))
            return status("running", 1, 1);
        if (action == QLatin1String("results"))
            return FakeHttpTransport::json(200, Json::array());
        return FakeHttpTransport::json(200, nullptr);
    };
    auto outcome = run(false);
    finish(outcome);
    EXPECT_FALSE(outcome->error);
    // The exact list shows that following sends no `resume` and no `prepare`.
    EXPECT_EQ(actions(), (QStringList { "status", "results" }));
    EXPECT_FALSE(review->complete);
}

TEST_F(RefinementTest, AStopPausesAndCheckpointsEvenWithoutTheServersConfirmation)
{
    review->start({ target(1), target(2) }, QStringLiteral("en"));
    review->cloud->jobId = kJob;
    job = [](const QString& action, const Json&) -> std::optional<FakeHttpTransport::Reply> {
        if (action == QLatin1String("interrupt"))
            return refusal(503, "unavailable", "XX000");
        if (action == QLatin1String("status"))
            return status("running", 2, 0);
        if (action == QLatin1String("results"))
            return FakeHttpTransport::json(200, Json::array());
        return FakeHttpTransport::json(200, Json { { "needs_upload", false }, { "duplicate", false } });
    };
    auto running = run();
    ASSERT_TRUE(spinUntil([&] { return review->next == 2; }, 5000));
    const int before = checkpoints;
    auto stopping = capture(review->interrupt());
    finish(stopping);
    finish(running);
    // The refusal reaches whoever called `interrupt` as an error, while pausing and checkpointing
    // go ahead.
    EXPECT_TRUE(stopping->error);
    EXPECT_TRUE(review->paused);
    EXPECT_FALSE(review->running);
    EXPECT_EQ(count("interrupt"), 2) << "asked again once the run had ended";
    EXPECT_GT(checkpoints, before);
}

TEST_F(RefinementTest, RestoreClampsAndResumesAfterTheTargetsTheServerHas)
{
    QList<GalleryPhotoRef> photos;
    Json targets = Json::array();
    for (int i = 0; i < 10; ++i) {
        const GalleryUnidentifiedPhoto photo = target(i);
        photos << photo.photo;
        targets.push_back(
            Json { { "source_token", toJson(photo.sourceToken) }, { "digest", toJson(photo.digest) } });
    }
    // `next` is 50 although there are ten targets, and the restored value is expected to be 10.
    // The cursor of 40 is not kept either: results are read again from 0.
    Json section = Json { { "schema", 1 },
        { "cloud", { { "id", kJob.toStdString() }, { "cursor", 40 }, { "recognition_schema", 2 } } },
        { "language", "it" }, { "targets", targets }, { "next", 50 }, { "done", 4 }, { "paused", true } };
    // The tenth photo is left out. Its target is kept under the saved token and digest with a
    // photo marked unreadable, so positions in the list stay the same and the checkpoint gives
    // back the ten entries unchanged.
    review->restore(section, photos.mid(0, 9));
    EXPECT_EQ(review->next, 10);
    EXPECT_EQ(review->cloud->cursor, 0);
    EXPECT_EQ(review->language, "it");
    EXPECT_TRUE(review->paused);
    EXPECT_FALSE(review->targets[9].photo->readable) << "a photo of another device";
    EXPECT_EQ(dumpJson(review->checkpoint()["targets"]), dumpJson(targets));

    GalleryRefinement other(
        std::make_shared<GalleryCloud>(store.get(), preferences, clock), &analysis, clock);
    Json schemaTwo = section;
    schemaTwo["schema"] = 2;
    // An unknown schema is ignored and leaves the review empty, whereas a known one with a
    // malformed `cloud` throws.
    other.restore(schemaTwo, photos);
    EXPECT_TRUE(other.targets.isEmpty());
    Json noCloud = section;
    noCloud["cloud"] = "x";
    EXPECT_THROW(other.restore(noCloud, photos), TypeError);

    // Left off at 5; the receipts cover 5 and 6: uploads go on at 7.
    section["next"] = 5;
    review->restore(section, photos);
    job = [&](const QString& action, const Json& data) -> std::optional<FakeHttpTransport::Reply> {
        // Seven photos uploaded against a saved position of 5: the server also has targets 5 and
        // 6, which the saved section does not know.
        if (action == QLatin1String("status"))
            return status("running", 7, 0, false, Json { { "receipt_ledger", 1 } });
        if (action == QLatin1String("transfers")) {
            Json page = Json::array();
            if (data["after"] == 0) {
                for (int i : { 5, 6 })
                    page.push_back(
                        Json { { "ordinal", i }, { "source_token", toJson(review->targets[i].sourceToken) },
                            { "digest", toJson(pixelDigest(i)) }, { "received", true } });
            }
            return FakeHttpTransport::json(200, page);
        }
        if (action == QLatin1String("results"))
            return FakeHttpTransport::json(200, Json::array());
        if (action == QLatin1String("prepare"))
            return FakeHttpTransport::json(200, Json { { "needs_upload", false }, { "duplicate", false } });
        return FakeHttpTransport::json(200, nullptr);
    };
    auto outcome = run();
    ASSERT_TRUE(spinUntil([&] { return count("prepare") >= 1; }, 5000));
    const Json first = [&] {
        for (const Json& call : calls)
            if (call["p_action"] == "prepare")
                return call["p_data"];
        return Json();
    }();
    EXPECT_EQ(first["source_token"], toJson(review->targets[7].sourceToken));
    // The saved section carries no pixel digests, so this one is taken from the receipt.
    EXPECT_EQ(review->pixelDigests.value(review->targets[6].sourceToken), pixelDigest(6));
    review->dispose();
    finish(outcome);
}

TEST_F(RefinementTest, TheEndSaysWhatTheReviewFound)
{
    review->start({ target(0), target(1), target(2), target(3) }, QStringLiteral("en"));
    // Photos are taken from the review's own targets, so their digests match what `outcome` looks
    // for. The first index also gives the candidate its digest, so `indices` must not be empty.
    const auto place = [this](const char* name, QList<int> indices, bool capturePosition = false) {
        auto candidate = std::make_shared<GalleryCandidate>(review->targets[indices[0]].digest,
            QString::fromLatin1(name), QString::fromLatin1(name), QStringLiteral("IT"), QStringList(),
            capturePosition);
        for (const int index : indices) {
            candidate->photos << review->targets[index].photo;
            candidate->digests << review->targets[index].digest;
        }
        return candidate;
    };
    // Two photos of one place and one of another were recognised; the fourth is still only near a
    // city, which the review did not find.
    analysis.candidates = { place("Duomo", { 0, 1 }), place("Ponte", { 2 }), place("Arezzo", { 3 }, true) };
    const GalleryRefinement::Outcome outcome = review->outcome();
    // Duomo counts once for its two photos and Ponte once. Arezzo is a capture position and not a
    // recognised place, so target 3 is the unrecognised one.
    EXPECT_EQ(outcome.placesFound, 2);
    EXPECT_EQ(outcome.unrecognised, 1);

    const auto texts = lookupAppLocalizations(LocaleTag::parse(u"en"));
    // Singular and plural are chosen separately for places and photos. Having no unrecognised
    // photos drops the second half, while zero places is still said.
    const struct {
        int found;
        int unrecognised;
        const char* text;
    } cases[] = {
        { 3, 6, "3 places found, 6 photos not recognised" },
        { 1, 1, "1 place found, 1 photo not recognised" },
        { 2, 0, "2 places found" },
        { 0, 4, "0 places found, 4 photos not recognised" },
    };
    for (const auto& entry : cases)
        EXPECT_EQ(
            galleryAiOutcomeText(*texts, entry.found, entry.unrecognised), QString::fromLatin1(entry.text));
}
