// The gallery session over the scripted transport with a fake clock and lifecycle: the checkpoint's
// writes, restore and archive, the recognition run, stops and standby, and the failure texts.
#include "app_localizations.h"
#include "core/ids.h"
#include "gallery/gallery_session.h"
#include "platform/file_selector.h"
#include "platform/preferences.h"
#include "services/ai_data_consent.h"
#include "supabase/http.h"
#include "support/photo_fixtures.h"
#include "support/spin_until.h"
#include "support/task_capture.h"
#include "support/travel_support.h"
#include "ui/shared/texts_of.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <gtest/gtest.h>

using namespace orvanta;
using namespace orvanta::test;
using supabase::requestJson;

namespace {

// SetUp stores this id in the preferences before any session opens, so a session takes it for its
// own device. A header with kDevice as its source counts as local, one with kOtherDevice as
// foreign.
const QString kDevice = QStringLiteral("aaaaaaaa-0000-4000-8000-000000000001");
const QString kOtherDevice = QStringLiteral("bbbbbbbb-0000-4000-8000-000000000002");
// The id of the stored analysis. It is also the row id under which that analysis is archived, so
// rows[kSession] is its history entry while rows[kDevice] is the current checkpoint.
const QString kSession = QStringLiteral("cccccccc-0000-4000-8000-000000000003");
const QString kJob = QStringLiteral("0b0e0c0a-1111-4222-8333-444455556666");

// Answers with the four-field error body of PostgREST. The default code is the one a PL/pgSQL
// "raise exception" yields, where the message carries the reason; outages are played with status
// 503 and another code.
FakeHttpTransport::Reply refusal(int status, const char* message, const char* code = "P0001")
{
    return FakeHttpTransport::json(status,
        Json { { "code", code }, { "message", message }, { "details", nullptr }, { "hint", nullptr } });
}

// A stored payload of this device with `keys` photos in its manifest.
Json storedPayload(Json extra = Json::object())
{
    // The base is a finished analysis with 2 of 2 photos done, so restoring it leaves no work
    // open. The photo list itself is not in here; tests put it into the preferences separately.
    Json payload = Json { { "schema", 1 }, { "session_id", kSession.toStdString() },
        { "started_at", "2026-01-01T10:00:00.000Z" },
        { "header", { { "source_device", kDevice.toStdString() } } }, { "next", 2 }, { "cloud_done", 2 },
        { "total", 2 }, { "finished", true }, { "failed", 0 }, { "analysis", Json::object() } };
    // Entries replace whole top-level values and are not merged deeper: passing a "header" with
    // only some fields drops the default source_device, which the tests for foreign analyses rely
    // on.
    for (auto it = extra.begin(); it != extra.end(); ++it) {
        // A null removes the key, so { "analysis", nullptr } gives a payload without an analysis.
        // Only "next" keeps a null as its stored value.
        if (it.value().is_null() && it.key() != "next")
            payload.erase(it.key());
        else
            payload[it.key()] = it.value();
    }
    return payload;
}

// The paths are only names, no files are created: photoKeys(2) gives /photos/0.jpg and
// /photos/1.jpg. That is enough for restoring, while an analysis needs files from writeFiles.
QStringList photoKeys(int count)
{
    QStringList keys;
    for (int i = 0; i < count; ++i)
        keys << QStringLiteral("/photos/%1.jpg").arg(i);
    return keys;
}

// Plays the backend for a session: one HTTP handler reads and writes the fields below. They are
// consulted at each request, so a test can change them while a session is open and the next
// request already follows. Sessions opened by one test share rows and preferences, which is how a
// second session finds what the first one left.
struct GallerySessionTest : TravelFixture {
    std::shared_ptr<MemoryPreferences> preferences = std::make_shared<MemoryPreferences>();
    FakeClock clock;
    AppLifecycle lifecycle;
    FakeFileSelector files;
    // The key is the value of the device_id column, which for an archived analysis is its session
    // id. Both kinds of row therefore live in this one map.
    std::map<QString, Json> rows; // device id → payload
    // Only accepted writes are listed. A refused write never appears and a held one appears when
    // it is released, so an empty list means that no stored row was changed through the backend.
    QStringList writes; // device ids of checkpoint writes, in order
    // Affects checkpoint reads alone; writes go on being accepted, so a test can tell "could not
    // write" from "chose not to write".
    bool loadFails = false;
    // Ids whose writes are refused with 503. The refusal is per row, so an archive can fail while
    // the device's own row would still be accepted.
    QSet<QString> failingWrites;
    bool holdWrites = false; // checkpoint writes wait in `held` until `releaseWrites`
    std::vector<Json> held;
    std::vector<Json> jobCalls; // p_action and p_data of every gallery_job request
    // Without a function, or when it returns nullopt, a gallery_job request stays unanswered. It
    // is called after the request was recorded in jobCalls.
    std::function<std::optional<FakeHttpTransport::Reply>(const QString& action, const Json& data)> job;
    QStringList messages;
    QTemporaryDir folder;

    // The base fixture comes first because http and store are used here. The device id has to be
    // in the preferences and the lifecycle in the foreground before a test opens its session.
    void SetUp() override
    {
        TravelFixture::SetUp();
        setTravelPreferences(preferences);
        await(preferences->setString(kGalleryDeviceKey, kDevice));
        lifecycle.report(LifecycleState::resumed);
        http->setHandler([this](const HttpRequest& request) -> std::optional<FakeHttpTransport::Reply> {
            const QString path = request.url.path();
            // Activity records are kept in the journal and answered, so they neither block a
            // session nor mix with the checkpoint and job requests that the tests count.
            if (path.endsWith(QLatin1String("/rpc/record_app_activity"))) {
                journal.push_back(requestJson(request));
                return FakeHttpTransport::json(200, nullptr);
            }
            if (path.startsWith(QLatin1String("/auth/v1/token")))
                return std::nullopt;
            if (path.endsWith(QLatin1String("/rest/v1/gallery_checkpoints"))) {
                if (request.method == "GET") {
                    if (loadFails)
                        return refusal(503, "unavailable", "XX000");
                    // PostgREST filters have the form "eq.value"; dropping three characters turns
                    // "eq.aaaaaaaa-…" into the bare id used as key in rows.
                    const QString device
                        = QUrlQuery(request.url).queryItemValue(QStringLiteral("device_id")).mid(3);
                    // A missing row is a successful empty list, not an error. The session must
                    // tell the two apart: with no row it may write, after a failed read it may
                    // not.
                    const auto found = rows.find(device);
                    return FakeHttpTransport::json(200,
                        found == rows.end() ? Json::array()
                                            : Json::array({ Json { { "payload", found->second } } }));
                }
                // Every method other than GET counts as a write of the whole row: the payload
                // replaces the former one, nothing is merged.
                const Json row = requestJson(request);
                const QString device = toQString(row["device_id"]);
                // Holding is tested before refusing, so a held write is stored on release even if
                // its id is listed in failingWrites. Returning nullopt leaves the request open
                // until releaseWrites answers it.
                if (holdWrites) {
                    held.push_back(row);
                    return std::nullopt;
                }
                if (failingWrites.contains(device))
                    return refusal(503, "unavailable", "XX000");
                rows[device] = row["payload"];
                writes << device;
                return FakeHttpTransport::empty(201);
            }
            if (path.endsWith(QLatin1String("/rpc/gallery_job"))) {
                const Json parameters = requestJson(request);
                // Recorded before the answer is chosen, so refused calls are listed too. The retry
                // test needs this to compare the refused batch with its repetition.
                jobCalls.push_back(parameters);
                if (!job)
                    return std::nullopt;
                return job(toQString(parameters["p_action"]), parameters["p_data"]);
            }
            if (path.endsWith(QLatin1String("/rest/v1/places")))
                return FakeHttpTransport::json(200, Json::array());
            // Accepts any upload of image data. Only photos answered with needs_upload true get
            // this far, which in simpleJob is the single-photo path.
            if (path.startsWith(QLatin1String("/storage/v1/object/gallery-analysis/")))
                return FakeHttpTransport::json(200, J(R"({"Key":"k"})"));
            return std::nullopt;
        });
        // The consent question, if it is asked, is answered with yes. The user reported here is
        // kUser even after a test has signed in somebody else.
        store->setAiConsent(std::make_shared<AiDataConsent>(
            preferences.get(), []() -> QCoro::Task<bool> { co_return true; },
            [] { return std::optional<QString>(kUser); }));
    }

    // The preferences set in SetUp are shared beyond this fixture, so they are taken back before
    // the base fixture is torn down.
    void TearDown() override
    {
        setTravelPreferences(nullptr);
        TravelFixture::TearDown();
    }

    // Stores the held writes in the order they arrived, and sends one reply for each.
    void releaseWrites()
    {
        // Cleared first, so that a write set off by one of the replies below is stored directly
        // and not held again.
        holdWrites = false;
        // The exchange empties the member before the loop starts, so the loop runs over its own
        // list whatever happens to `held` while replies are handled.
        for (const Json& row : std::exchange(held, {})) {
            // The row is stored before its reply goes out: a session that waits for the write and
            // then reads must already find the new payload.
            rows[toQString(row["device_id"])] = row["payload"];
            writes << toQString(row["device_id"]);
            http->respond(FakeHttpTransport::empty(201));
        }
    }

    // Without a history id the session works on the device's row, with one on the row of that id.
    // Passing false for `restore` returns while the restore is still running, which a test needs
    // when the restore is meant to wait.
    std::unique_ptr<GallerySession> open(std::optional<QString> history = std::nullopt, bool restore = true)
    {
        GallerySessionOptions options;
        options.store = store.get();
        options.preferences = preferences;
        options.files = &files;
        options.clock = &clock;
        options.lifecycle = &lifecycle;
        options.historyCheckpointId = history;
        options.search
            = [](QString, QString) -> QCoro::Task<QList<SavedPlace>> { co_return QList<SavedPlace>(); };
        auto session = std::make_unique<GallerySession>(std::move(options));
        // Connected before start(), so that a message shown during the restore is collected as
        // well.
        QObject::connect(
            session.get(), &GallerySession::messageShown, [this](const QString& text) { messages << text; });
        session->start();
        GallerySession* raw = session.get();
        if (restore)
            EXPECT_TRUE(settle([raw] { return raw->restored(); }));
        return session;
    }

    // Runs the event loop until `done` holds; with a `speed`, fake time passes that many times faster
    // than real time meanwhile: polls and pauses pass quickly, file reads stay within their limits.
    template <typename Predicate> bool settle(Predicate done, qint64 speed = 0, int ms = 60'000)
    {
        QElapsedTimer real;
        real.start();
        qint64 passed = 0;
        return spinUntil(
            [&] {
                // Checked before the clock moves, so a condition that already holds costs no fake
                // time.
                if (done())
                    return true;
                if (speed) {
                    const qint64 now = real.elapsed();
                    // Only the real time since the last round is multiplied. With speed 20, a
                    // round 50 ms after the previous one moves the clock by 1,000 ms; adding the
                    // full elapsed time each round would count earlier rounds again. With speed 0
                    // the clock stands still, and the throttling test moves it by hand.
                    clock.advance((now - passed) * speed);
                    passed = now;
                }
                return false;
            },
            ms);
    }

    // Waits at 20 times real speed and turns a captured exception into a test failure with its
    // text. A fatal failure here leaves only this helper; the calling test goes on.
    void finish(const std::shared_ptr<Captured<void>>& outcome)
    {
        ASSERT_TRUE(settle([&] { return outcome->done; }, 20));
        if (outcome->error)
            FAIL() << errorMessage(outcome->error).toStdString();
    }

    // Creates real JPEG files that differ in name alone. The index is padded to three digits, as
    // in p-007.jpg, so sorting by name gives the order of creation. A second call with the same
    // prefix writes the same paths again.
    QStringList writeFiles(int count, const QString& prefix = QStringLiteral("p"))
    {
        const QByteArray image = encoded(filled(16, 12), "JPG");
        QStringList paths;
        for (int i = 0; i < count; ++i) {
            const QString path
                = folder.filePath(QStringLiteral("%1-%2.jpg").arg(prefix).arg(i, 3, 10, QLatin1Char('0')));
            QFile file(path);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            // The capture date puts every photo into 2024, the year that a test later selects with
            // analyseYears({ 2024 }).
            file.write(withExif(image, { { "Exif.Photo.DateTimeOriginal", "2024:05:01 10:20:30" } }));
            paths << path;
        }
        return paths;
    }

    // Picks files one by one and starts their analysis; answers the job as `job` does.
    std::shared_ptr<Captured<void>> analysePicked(GallerySession& session, const QStringList& paths)
    {
        // The answer must be in place before choose() asks the file selector. The analysis is
        // returned while still running, so the caller can interrupt it, or wait for its end with
        // finish().
        files.answer(paths);
        auto choosing = capture(session.choose(false));
        EXPECT_TRUE(settle([&] { return choosing->done; }));
        EXPECT_TRUE(session.pickedPhotos().has_value());
        return capture(session.analyseYears({}, true));
    }

    // The actions in the order of their arrival, with repeated and refused ones included. Tests
    // clear jobCalls first when only a later part of the run matters.
    QStringList actions() const
    {
        QStringList list;
        for (const Json& call : jobCalls)
            list << toQString(call["p_action"]);
        return list;
    }

    // A job that works off everything at once: done once sealed, no results.
    void simpleJob()
    {
        // Both counters are shared pointers because tests copy `job` into `base` and wrap it: each
        // copy must see the same seal and the same number of photos. Calling simpleJob again
        // starts with fresh counters.
        auto sealed = std::make_shared<bool>(false);
        auto announced = std::make_shared<int>(0);
        job = [sealed, announced](
                  const QString& action, const Json& data) -> std::optional<FakeHttpTransport::Reply> {
            if (action == QLatin1String("create"))
                return FakeHttpTransport::json(200, Json { { "id", kJob.toStdString() } });
            // One answer per announced item, none asking for an upload, so batches finish without
            // touching the storage path.
            if (action == QLatin1String("prepare_batch")) {
                *announced += int(data["items"].size());
                return FakeHttpTransport::json(
                    200, Json(std::vector<Json>(data["items"].size(), Json { { "needs_upload", false } })));
            }
            // A photo announced alone is asked for its data, which leads the session through the
            // upload and on to "enqueue".
            if (action == QLatin1String("prepare")) {
                *announced += 1;
                return FakeHttpTransport::json(
                    200, Json { { "needs_upload", true }, { "duplicate", false } });
            }
            if (action == QLatin1String("seal"))
                *sealed = true;
            // The job ends only through the seal. With two photos announced, status says running
            // with 0 of 2 before it, and done with 2 of 2 afterwards. Nothing resets the seal, so
            // a restarted job is reported as done at once.
            if (action == QLatin1String("status"))
                return FakeHttpTransport::json(200,
                    Json { { "status", *sealed ? "done" : "running" }, { "done", *sealed ? *announced : 0 },
                        { "total", *announced }, { "uploaded", *announced }, { "failed", 0 },
                        { "sealed", *sealed } });
            if (action == QLatin1String("results"))
                return FakeHttpTransport::json(200, Json::array());
            // Actions without a case of their own, such as enqueue, interrupt, restart and resume,
            // succeed with an empty answer.
            return FakeHttpTransport::json(200, nullptr);
        };
    }
};

} // namespace

TEST(GalleryFailureTest, ErrorsMapToTheirKindAndText)
{
    const AppLocalizations& texts = textsOf(nullptr);
    struct Case {
        std::exception_ptr error;
        GalleryFailure::Kind kind;
        QString detail;
    };
    // Code or status alone does not decide the kind. Two errors share 400 and P0001, yet
    // GALLERY_CREATE_RATE_LIMIT becomes startLimit and GALLERY_QUEUE_FULL becomes unavailable.
    // Errors without a kind of their own, like a changed account, also end as unavailable.
    const Case cases[] = {
        { std::make_exception_ptr(TimeoutError()), GalleryFailure::timeout, "gallery_timeout" },
        { std::make_exception_ptr(supabase::NetworkError(QStringLiteral("Connection refused"))),
            GalleryFailure::unavailable, "gallery_analysis" },
        { std::make_exception_ptr(AuthError(QStringLiteral("Sign in required"))), GalleryFailure::session,
            "gallery_session" },
        { std::make_exception_ptr(BackendError(400, "P0001", "GALLERY_CREATE_RATE_LIMIT")),
            GalleryFailure::startLimit, "gallery_start_limit" },
        { std::make_exception_ptr(BackendError(401, "PGRST301", "JWT expired")), GalleryFailure::session,
            "gallery_session" },
        { std::make_exception_ptr(BackendError(401, "PGRST303", "JWT invalid")), GalleryFailure::session,
            "gallery_session" },
        { std::make_exception_ptr(BackendError(400, "P0001", "GALLERY_QUEUE_FULL")),
            GalleryFailure::unavailable, "gallery_analysis" },
        { std::make_exception_ptr(FunctionError(401, Json::object())), GalleryFailure::session,
            "gallery_session" },
        { std::make_exception_ptr(FunctionError(429, Json::object())), GalleryFailure::quota,
            "gallery_quota" },
        { std::make_exception_ptr(FunctionError(500, Json::object())), GalleryFailure::unavailable,
            "gallery_analysis" },
        { std::make_exception_ptr(StateError(QStringLiteral("Account changed"))), GalleryFailure::unavailable,
            "gallery_analysis" },
    };
    for (const Case& entry : cases) {
        const GalleryFailure failure = GalleryFailure::fromError(entry.error);
        EXPECT_EQ(failure.kind, entry.kind) << errorMessage(entry.error).toStdString();
        EXPECT_EQ(failure.detail(), entry.detail);
    }
    // Kinds built directly carry the same texts as mapped ones; these three tell the user how long
    // to wait or what to try, so their wording is fixed here.
    EXPECT_EQ(GalleryFailure(GalleryFailure::timeout).message(texts),
        QStringLiteral("Preparation is taking too long. Please try again."));
    EXPECT_EQ(GalleryFailure(GalleryFailure::quota).message(texts),
        QStringLiteral("You have reached the daily AI request limit. Try again tomorrow."));
    EXPECT_EQ(GalleryFailure(GalleryFailure::startLimit).message(texts),
        QStringLiteral("Too many analyses started in a short time. Wait 10 minutes and try again."));
}

TEST_F(GallerySessionTest, ProgressWritesAreThrottledAndForcedOnesKeepTheirOrder)
{
    auto session = open();
    ASSERT_TRUE(writes.isEmpty()) << "nothing is written before something happens";
    struct Step {
        // The clock is moved by advanceMs before the request, while writesAfter counts all writes
        // since the start and not those of this step.
        qint64 advanceMs;
        bool force;
        int writesAfter;
    };
    // The first request writes at once. At 10 and at 29 seconds after it nothing is written, at 30
    // seconds the second write goes out. The two forced requests then write although no time has
    // passed since the last one.
    const Step steps[] = { { 0, false, 1 }, { 10'000, false, 1 }, { 19'000, false, 1 }, { 1'000, false, 2 },
        { 0, true, 3 }, { 0, true, 4 } };
    qsizetype before = 0;
    for (const Step& step : steps) {
        clock.advance(step.advanceMs);
        // Flipping the flag gives each request a payload different from the one before, so an
        // outdated state in a write would show.
        session->markVisited = !session->markVisited;
        const bool expected = session->markVisited;
        auto writing = capture(session->persistCheckpoint(step.force));
        ASSERT_TRUE(settle([&] { return writing->done; }));
        ASSERT_EQ(writes.size(), step.writesAfter) << step.advanceMs;
        // A throttled request leaves the older row in place, so the flag is compared only when
        // this step really added a write.
        if (writes.size() > before)
            EXPECT_EQ(rows[kDevice]["mark_visited"], expected) << "a write carries the state of its request";
        before = writes.size();
    }
    // Two forced writes requested together reach the backend in the order asked.
    session->markVisited = false;
    // Called without an argument, the request is forced. The second one is made before the first
    // is waited for; the stored flag ends true only if the later state lands last.
    auto one = capture(session->persistCheckpoint());
    session->markVisited = true;
    auto two = capture(session->persistCheckpoint());
    ASSERT_TRUE(settle([&] { return one->done && two->done; }));
    EXPECT_EQ(rows[kDevice]["mark_visited"], true);
    const Json payload = rows[kDevice];
    // Collected in iteration order and compared as a list, so both the names and their order are
    // fixed. The expected order is not alphabetical, which means Json has to keep the order of
    // insertion. Keys such as "cloud" or "kind" are missing because nothing here has set them.
    QStringList keys;
    for (auto it = payload.begin(); it != payload.end(); ++it)
        keys << QString::fromStdString(it.key());
    EXPECT_EQ(keys,
        (QStringList { "type_filters", "country_filter", "include_photos", "photo_choices", "schema",
            "session_id", "started_at", "header", "refinement", "sources", "selected_years", "next",
            "cloud_done", "total", "finished", "failed", "read_failed", "mark_visited", "analysis" }));
}

TEST_F(GallerySessionTest, RestoreTakesWhatIsWellFormedAndNeverOverwritesTheRest)
{
    struct Case {
        const char* name;
        Json payload;
        // The number of photo keys in the local preferences, independent of "total" in the
        // payload, so the two can disagree.
        int manifest;
        int photos;
        int next;
        bool onDevice;
        bool incomplete;
        QStringList typeFilters;
    };
    const Json bar = Json { { "type_filters", { "bar", "spa", "bar" } } };
    // Counters are fitted to the manifest: next 500 with 120 photos becomes 120, and 1.9 becomes
    // 1. A part of the wrong type marks the restore incomplete, but usable parts stay: with next
    // "2" both photos are kept and next is 0. Another schema or a broken header gives no photos at
    // all. The photo list comes from the manifest alone, so "sources" in the payload add nothing.
    const Case cases[] = {
        { "next beyond the photos",
            storedPayload(Json { { "next", 500 }, { "type_filters", { "bar", "spa" } } }), 120, 120, 120,
            true, false, { "bar" } },
        { "real counters", storedPayload(Json { { "next", 1.9 } }), 2, 2, 1, true, false, {} },
        { "no analysis", storedPayload(Json { { "analysis", nullptr }, { "type_filters", { "bar" } } }), 3, 3,
            2, true, true, {} },
        { "another device",
            storedPayload(Json { { "header", { { "source_device", kOtherDevice.toStdString() } } } }), 2, 2,
            2, false, false, {} },
        { "another schema", storedPayload(Json { { "schema", 2 } }), 2, 0, 0, true, true, {} },
        { "next as text", storedPayload(Json { { "next", "2" } }), 2, 2, 0, true, true, {} },
        { "header not an object", storedPayload(Json { { "header", "x" } }), 2, 0, 0, true, true, {} },
        { "payload sources ignored", storedPayload(Json { { "sources", { "/elsewhere/a.jpg" } } }), 0, 0, 0,
            true, false, {} },
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        rows.clear();
        writes.clear();
        rows[kDevice] = entry.payload;
        // Written anew for each case, even with zero keys, because the preferences outlive the
        // loop and would otherwise still hold the previous manifest.
        await(preferences->setStringList(
            GallerySession::kManifestPrefix + kUser + "_current", photoKeys(entry.manifest)));
        auto session = open();
        EXPECT_EQ(session->photos().size(), entry.photos);
        EXPECT_EQ(session->next(), entry.next);
        EXPECT_EQ(session->onSourceDevice(), entry.onDevice);
        EXPECT_EQ(session->restoreIncomplete(), entry.incomplete);
        EXPECT_EQ(session->typeFilters, entry.typeFilters);
        // Photos of another device remain in the list but cannot be opened here. The one case with
        // a foreign device has two photos, so there is a first one to look at.
        if (!entry.onDevice)
            EXPECT_FALSE(session->photos().constFirst()->readable);
        auto writing = capture(session->persistCheckpoint());
        ASSERT_TRUE(settle([&] { return writing->done; }));
        // After an incomplete restore even a forced request writes nothing. Writing would replace
        // the stored row with the reduced state in memory and lose what could not be read.
        EXPECT_EQ(writes.size(), entry.incomplete ? 0 : 1);
        if (entry.incomplete)
            EXPECT_EQ(rows[kDevice], entry.payload) << "the stored row stays as it was";
    }
}

// Closing writes without waiting; opening again at once must not restore the state before it.
TEST_F(GallerySessionTest, ASessionOpenedWhileTheLastOneIsWritingReadsWhatItWrote)
{
    auto first = open();
    first->markVisited = false;
    // From here on the closing write reaches the backend but gets no answer, which keeps the
    // moment between closing and landing open for as long as the test needs it.
    holdWrites = true;
    ASSERT_TRUE(first->beginClose());
    ASSERT_TRUE(settle([&] { return held.size() == 1; }));
    // The session is destroyed while its write is still unanswered. The write must not depend on
    // the session object, and the next session has to learn of it by another way.
    first.reset();

    auto second = open(std::nullopt, false);
    // Gives the second session 300 ms of real time to restore too early. It has to hold back its
    // read until the pending write has been answered.
    ASSERT_FALSE(settle([&] { return second->restored(); }, 0, 300)) << "restored before the write landed";
    releaseWrites();
    ASSERT_TRUE(settle([&] { return second->restored(); }));
    EXPECT_FALSE(second->markVisited);
}

TEST_F(GallerySessionTest, AHistoryEntryOpensInTheResultsAndWritesBackToItsOwnRow)
{
    rows[kSession] = storedPayload(Json { { "kind", "history" } });
    // The manifest of a history entry is stored under its session id, where the current analysis
    // uses "_current".
    await(preferences->setStringList(GallerySession::kManifestPrefix + kUser + "_" + kSession, photoKeys(2)));
    auto session = open(kSession);
    EXPECT_TRUE(session->showingResults());
    EXPECT_EQ(session->photos().size(), 2);
    EXPECT_TRUE(session->onSourceDevice());
    // The check of the archived entry runs on after restored() has become true, so its end is
    // awaited before a write is asked for.
    ASSERT_TRUE(settle([&] { return !session->checkingArchive(); }));
    auto writing = capture(session->persistCheckpoint());
    ASSERT_TRUE(settle([&] { return writing->done; }));
    // Exactly one write, to the entry's own row: looking at old results must not replace the
    // device's current checkpoint.
    EXPECT_EQ(writes, QStringList { kSession });
    EXPECT_EQ(rows[kSession]["kind"], "history");

    // The same entry without "source_device" has no readable photos on any device.
    rows[kSession] = storedPayload(Json { { "kind", "history" }, { "header", Json::object() } });
    auto elsewhere = open(kSession);
    EXPECT_FALSE(elsewhere->onSourceDevice());
}

TEST_F(GallerySessionTest, ANewAnalysisArchivesTheHeldOneFirstAndAFailedArchiveKeepsIt)
{
    simpleJob();
    rows[kDevice] = storedPayload();
    await(preferences->setStringList(GallerySession::kManifestPrefix + kUser + "_current", photoKeys(2)));

    // The archive write fails: the old analysis stays and the failure is shown.
    failingWrites = { kSession };
    auto session = open();
    auto analysing = analysePicked(*session, writeFiles(1));
    // The failed archive is no exception for the caller: the analysis call ends normally and the
    // user learns of it through messageShown.
    finish(analysing);
    EXPECT_EQ(session->photos().size(), 2);
    EXPECT_EQ(session->sessionId(), kSession);
    EXPECT_TRUE(writes.isEmpty());
    EXPECT_EQ(messages, QStringList { textsOf(nullptr).galleryAnalysisFailed() });
    // Archiving comes before "create", so a failure leaves no job behind on the backend.
    EXPECT_TRUE(actions().isEmpty());

    failingWrites.clear();
    messages.clear();
    analysing = analysePicked(*session, writeFiles(1));
    finish(analysing);
    // At least two, because the new analysis goes on writing its own checkpoints after these.
    ASSERT_GE(writes.size(), 2);
    // The order protects the held analysis. The device's row is its only stored copy until the
    // archive has landed, and the second write replaces that row.
    EXPECT_EQ(writes[0], kSession);
    EXPECT_EQ(writes[1], kDevice);
    EXPECT_EQ(writes.count(kSession), 1);
    EXPECT_EQ(rows[kSession]["kind"], "history");
    // The stored header held only the source device, so the total was filled in while archiving.
    EXPECT_EQ(rows[kSession]["header"]["total"], 2);
    EXPECT_EQ(
        preferences->getStringList(GallerySession::kManifestPrefix + kUser + "_" + kSession), photoKeys(2));
    EXPECT_NE(toQString(rows[kDevice]["session_id"]), kSession);
    EXPECT_EQ(rows[kDevice]["header"]["selection_kind"], "selected_photos");
    EXPECT_EQ(session->photos().size(), 1);
    EXPECT_TRUE(session->finished());
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(GallerySessionTest, AnUnreadCheckpointIsArchivedBeforeANewAnalysisReplacesIt)
{
    simpleJob();
    // The read is refused, yet open() still returns: a failed load also ends the restore, but
    // marks it incomplete.
    loadFails = true;
    auto session = open();
    EXPECT_TRUE(session->restoreIncomplete());
    auto writing = capture(session->persistCheckpoint());
    ASSERT_TRUE(settle([&] { return writing->done; }));
    EXPECT_TRUE(writes.isEmpty());

    // Still unreadable when the analysis starts: nothing starts, nothing is written.
    auto analysing = analysePicked(*session, writeFiles(1));
    // Starting an analysis reads the checkpoint once more. As that fails too, the session cannot
    // know what it would replace and gives up with a message.
    finish(analysing);
    EXPECT_TRUE(writes.isEmpty());
    EXPECT_EQ(messages, QStringList { textsOf(nullptr).galleryAnalysisFailed() });

    loadFails = false;
    // The row first appears now, after the session was opened, so what gets archived below can
    // only come from the new read and not from the session's memory.
    rows[kDevice] = storedPayload();
    await(preferences->setStringList(GallerySession::kManifestPrefix + kUser + "_current", photoKeys(2)));
    analysing = analysePicked(*session, writeFiles(1));
    finish(analysing);
    ASSERT_GE(writes.size(), 2);
    EXPECT_EQ(writes.mid(0, 2), (QStringList { kSession, kDevice }));
    EXPECT_EQ(rows[kSession]["kind"], "history");
    // The archive carries the stored counter of 2, not the empty state the session had after its
    // failed restore.
    EXPECT_EQ(rows[kSession]["next"], 2);
    EXPECT_EQ(
        preferences->getStringList(GallerySession::kManifestPrefix + kUser + "_" + kSession), photoKeys(2));
    EXPECT_FALSE(session->restoreIncomplete());
}

TEST_F(GallerySessionTest, AnotherUserClosesTheSessionAndNothingIsWrittenForThem)
{
    auto session = open();
    bool closed = false;
    QObject::connect(session.get(), &GallerySession::closeRequested, [&closed] { closed = true; });
    // The session belongs to the user it was opened for. After the change of account it asks to be
    // closed, and a later request completes without writing, so no data of the first user ends up
    // under the second.
    signInAs(kOtherUser);
    ASSERT_TRUE(settle([&] { return closed; }));
    auto writing = capture(session->persistCheckpoint());
    ASSERT_TRUE(settle([&] { return writing->done; }));
    EXPECT_TRUE(writes.isEmpty());
}

TEST_F(GallerySessionTest, PhotosAreAnnouncedAsOneImageOrInBatchesOfForty)
{
    struct Case {
        const char* name;
        int photos;
        QStringList announcements;
    };
    // A single photo goes through prepare, upload and enqueue. From two photos on they are sent as
    // batches of at most 40, so 85 photos make 40, 40 and 5.
    const Case cases[] = {
        { "one photo", 1, { "prepare:1", "enqueue:1" } },
        { "two photos", 2, { "prepare_batch:2" } },
        { "85 photos", 85, { "prepare_batch:40", "prepare_batch:40", "prepare_batch:5" } },
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        // Each case needs a job that is not yet sealed and has counted no photos; with the
        // counters of the previous case, status would report the job as done too early.
        simpleJob();
        jobCalls.clear();
        // Without a stored row the new session has nothing to restore or to archive before it
        // starts.
        rows.clear();
        auto session = open();
        // The case name becomes the file prefix, so each case analyses its own files, for example
        // 85-photos-000.jpg.
        finish(analysePicked(
            *session, writeFiles(entry.photos, QString::fromLatin1(entry.name).replace(' ', '-'))));
        QStringList announced;
        for (const Json& call : jobCalls) {
            const QString action = toQString(call["p_action"]);
            // The prefix matches "prepare" and "prepare_batch" alike. A call without "items"
            // announces one photo and is counted as 1.
            if (action.startsWith(QLatin1String("prepare")) || action == QLatin1String("enqueue"))
                announced << action + ":"
                        + QString::number(
                            call["p_data"].contains("items") ? call["p_data"]["items"].size() : 1);
        }
        EXPECT_EQ(announced, entry.announcements);
        EXPECT_EQ(actions().constFirst(), "create");
        EXPECT_TRUE(actions().contains("seal"));
        EXPECT_TRUE(session->finished());
        EXPECT_EQ(session->next(), entry.photos);
    }
}

TEST_F(GallerySessionTest, ResultRowsAreReceivedSkippedOrTakenUpAcrossFullPages)
{
    const QStringList paths = writeFiles(3);
    // The backend names photos by a token derived from their path. Rows with this token belong to
    // the first file, and other tokens match no photo of this session.
    const QString known = gallerySourceToken(paths[0]);
    const Json location = Json { { "name", "Tower Bridge" }, { "search_query", "Tower Bridge London" },
        { "types", { "monument" } } };
    auto pages = std::make_shared<int>(0);
    job = [&, pages](const QString& action, const Json& data) -> std::optional<FakeHttpTransport::Reply> {
        if (action == QLatin1String("create"))
            return FakeHttpTransport::json(200, Json { { "id", kJob.toStdString() } });
        if (action == QLatin1String("prepare_batch"))
            return FakeHttpTransport::json(
                200, Json(std::vector<Json>(data["items"].size(), Json { { "needs_upload", false } })));
        if (action == QLatin1String("status"))
            return FakeHttpTransport::json(200,
                Json { { "status", "done" }, { "done", 3 }, { "total", 3 }, { "uploaded", 3 },
                    { "sealed", true } });
        if (action == QLatin1String("results")) {
            // A full page first: 98 unknown photos, one known, one malformed; then one more row.
            Json page = Json::array();
            // The cursor sent by the session: the ordinal of the last row it has received, 0 at
            // the start.
            const qint64 after = data["after"].get<qint64>();
            if (after == 0) {
                // Well-formed rows whose tokens fit none of the three files. They are passed over
                // without an error, but the cursor has to move past them.
                for (int i = 1; i <= 98; ++i)
                    page.push_back(Json { { "ordinal", i },
                        { "source_token", sha256Hex(QByteArray::number(i)).toStdString() },
                        { "digest", sha256Hex("d" + QByteArray::number(i)).toStdString() },
                        { "state", "done" }, { "result", { { "locations", Json::array() } } } });
                // The one row that is taken up: a known token and a readable result with a single
                // location, which becomes the only candidate.
                page.push_back(Json { { "ordinal", 99 }, { "source_token", known.toStdString() },
                    { "digest", sha256Hex("k").toStdString() }, { "state", "done" },
                    { "result", { { "locations", { location } } } } });
                // Same photo, but the result is a text instead of an object. The row is skipped
                // and must neither stop the page nor undo row 99.
                page.push_back(Json { { "ordinal", 100 }, { "source_token", known.toStdString() },
                    { "digest", sha256Hex("m").toStdString() }, { "state", "done" },
                    { "result", "broken" } });
            } else if (after == 100) {
                // This row is reached only if the cursor moved to 100, past the malformed row. It
                // is failed and has an unknown token, yet it still counts as received.
                page.push_back(Json { { "ordinal", 101 }, { "source_token", "ab" }, { "state", "failed" } });
            }
            ++*pages;
            return FakeHttpTransport::json(200, page);
        }
        return FakeHttpTransport::json(200, nullptr);
    };
    auto session = open();
    // The selector answers with the folder, and choose(true) collects the three files from it. The
    // year selected below matches the date written into them.
    files.answer({ folder.path() });
    auto choosing = capture(session->choose(true));
    ASSERT_TRUE(settle([&] { return choosing->done; }));
    finish(capture(session->analyseYears({ 2024 })));
    EXPECT_TRUE(session->finished());
    // 98 unknown rows, one taken, one malformed and one failed make 101, so skipped rows advance
    // the cursor like good ones.
    EXPECT_EQ(session->cloud()->cursor, 101);
    EXPECT_GE(*pages, 2) << "a full page is followed by the next one";
    ASSERT_EQ(session->analysis().candidates.size(), 1);
    EXPECT_EQ(session->analysis().candidates.constFirst()->name, "Tower Bridge");
    EXPECT_EQ(session->analysis().candidates.constFirst()->photos.constFirst()->key, paths[0]);
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(GallerySessionTest, AFullQueueIsRetriedWithTheSameBatchAndAHiddenFailureWaitsForTheReturn)
{
    simpleJob();
    auto base = job;
    auto refusals = std::make_shared<int>(1);
    auto statusFailures = std::make_shared<int>(0);
    // Wraps the simple job and plays a limited number of failures in front of it. The counters are
    // shared, so the test can arm another failure later.
    job = [base, refusals, statusFailures](
              const QString& action, const Json& data) -> std::optional<FakeHttpTransport::Reply> {
        // Refused before `base` sees it, so the two photos are counted once, when the repeated
        // batch is accepted.
        if (action == QLatin1String("prepare_batch") && *refusals > 0) {
            --*refusals;
            return refusal(400, "GALLERY_QUEUE_FULL");
        }
        if (action == QLatin1String("status") && *statusFailures > 0) {
            --*statusFailures;
            return refusal(503, "unavailable", "XX000");
        }
        return base(action, data);
    };
    auto session = open();
    auto analysing = analysePicked(*session, writeFiles(2));
    finish(analysing);
    std::vector<Json> batches;
    for (const Json& call : jobCalls) {
        if (call["p_action"] == "prepare_batch")
            batches.push_back(call["p_data"]);
    }
    ASSERT_EQ(batches.size(), 2u);
    // The repetition carries the same data as the refused call: no photo is lost, and none is
    // announced in a different grouping.
    EXPECT_EQ(batches[0], batches[1]);
    EXPECT_EQ(session->next(), 2);
    EXPECT_TRUE(messages.isEmpty());

    // Hidden when the status fails: the run waits, and goes on without a message once back.
    *statusFailures = 1;
    // Hidden before run(), so the status failure falls into the time in the background, where the
    // session suspends itself instead of showing a message.
    lifecycle.report(LifecycleState::hidden);
    session->run();
    ASSERT_TRUE(settle([&] { return session->suspended(); }, 20));
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(session->standbyCount(), 1);
    lifecycle.report(LifecycleState::resumed);
    // The session was already finished before this run, so finished() alone would hold at once.
    // Only together with the other two conditions does it show that the run woke up and came to
    // its end.
    ASSERT_TRUE(
        settle([&] { return !session->suspended() && !session->analysing() && session->finished(); }, 20));
    EXPECT_TRUE(messages.isEmpty());

    // The same failure in the foreground is shown.
    *statusFailures = 1;
    session->run();
    ASSERT_TRUE(settle([&] { return !messages.isEmpty(); }, 20));
    EXPECT_EQ(messages, QStringList { textsOf(nullptr).galleryAnalysisFailed() });
    // In the foreground the same failure is reported and the run stays halted instead of waiting
    // for a change of the lifecycle.
    EXPECT_TRUE(session->halted());
}

TEST_F(GallerySessionTest, AnUnconfirmedStopIsShownAndSentAgainBeforeTheRestart)
{
    simpleJob();
    auto base = job;
    // Two interrupts are refused, after which the stop is still unconfirmed and the session gives
    // up trying for now.
    auto stopRefusals = std::make_shared<int>(2);
    job = [base, stopRefusals](
              const QString& action, const Json& data) -> std::optional<FakeHttpTransport::Reply> {
        if (action == QLatin1String("interrupt") && *stopRefusals > 0) {
            --*stopRefusals;
            return refusal(503, "unavailable", "XX000");
        }
        // The job never reports an end, not even after the seal, so the run keeps polling until
        // the test stops it.
        if (action == QLatin1String("status"))
            return FakeHttpTransport::json(200,
                Json { { "status", "running" }, { "done", 0 }, { "total", 2 }, { "uploaded", 2 },
                    { "sealed", false } });
        return base(action, data);
    };
    auto session = open();
    auto analysing = analysePicked(*session, writeFiles(2));
    ASSERT_TRUE(settle([&] { return actions().contains("seal"); }, 20));
    session->interrupt();
    // Both flags are set as soon as interrupt() returns; whether the backend agrees becomes clear
    // only later, when stopping() ends.
    EXPECT_TRUE(session->manualStop());
    EXPECT_TRUE(session->stopPending());
    ASSERT_TRUE(settle([&] { return !session->stopping(); }, 20));
    finish(analysing);
    EXPECT_TRUE(session->stopPending());
    EXPECT_EQ(messages, QStringList { textsOf(nullptr).galleryStopPending() });
    // The unconfirmed stop is part of the stored checkpoint and not only of this session's memory.
    EXPECT_EQ(rows[kDevice]["stop_pending"], true);
    EXPECT_EQ(rows[kDevice]["header"]["interrupted"], true);

    jobCalls.clear();
    // Back to the simple job, which was sealed during the first run. Its status therefore reports
    // done as soon as the restarted run asks.
    job = base;
    session->run();
    ASSERT_TRUE(settle([&] { return session->finished(); }, 20));
    QStringList order = actions();
    // Status polls may fall between the other calls at any time, so they are left out before the
    // order is compared.
    order.removeAll(QStringLiteral("status"));
    ASSERT_GE(order.size(), 3);
    EXPECT_EQ(order.indexOf("interrupt") < order.indexOf("restart"), true) << order.join(' ').toStdString();
    // The owed interrupt goes first, then "restart" and then "resume".
    EXPECT_LT(order.indexOf("restart"), order.indexOf("resume"));
    EXPECT_FALSE(session->stopPending());
    EXPECT_FALSE(session->manualStop());
}

namespace {

// A stored analysis with two unidentified photos of this device and the review section given.
Json reviewedPayload(const QStringList& paths, Json refinement)
{
    // Each entry is tied to its file by the token of the path. The digest is taken from the path
    // text and not from the file, so the entries differ although the images are alike.
    Json unidentified = Json::array();
    for (const QString& path : paths)
        unidentified.push_back(Json { { "source_token", toJson(gallerySourceToken(path)) },
            { "digest", toJson(sha256Hex(path.toUtf8())) } });
    return storedPayload(Json { { "refinement", refinement }, { "next", paths.size() },
        { "total", paths.size() },
        { "analysis", { { "unidentified", int(paths.size()) }, { "unidentified_photos", unidentified } } } });
}

} // namespace

TEST_F(GallerySessionTest, AReviewStartsThroughTheDialogOrResumesWithoutIt)
{
    const QStringList paths = writeFiles(2, QStringLiteral("review"));
    await(preferences->setStringList(GallerySession::kManifestPrefix + kUser + "_current", paths));
    // A review that is already over and has no targets. It cannot be resumed, so asking for a
    // review has to go through the dialog and build a new one.
    const Json complete = Json { { "schema", 1 },
        { "cloud", { { "id", kJob.toStdString() }, { "cursor", 3 }, { "recognition_schema", 2 } } },
        { "targets", Json::array() }, { "complete", true } };
    rows[kDevice] = reviewedPayload(paths, complete);
    auto asked = std::make_shared<int>(0);
    auto sealed = std::make_shared<bool>(false);
    // The review gets a job id of its own, and its photos are announced one at a time without an
    // upload. As in simpleJob, the seal decides when status says done.
    job = [sealed](const QString& action, const Json&) -> std::optional<FakeHttpTransport::Reply> {
        if (action == QLatin1String("create_visual"))
            return FakeHttpTransport::json(200, Json { { "id", "0b0e0c0a-1111-4222-8333-777788889999" } });
        if (action == QLatin1String("prepare"))
            return FakeHttpTransport::json(200, Json { { "needs_upload", false }, { "duplicate", false } });
        if (action == QLatin1String("seal"))
            *sealed = true;
        if (action == QLatin1String("status"))
            return FakeHttpTransport::json(200,
                Json { { "status", *sealed ? "done" : "running" }, { "uploaded", 2 },
                    { "done", *sealed ? 2 : 0 }, { "sealed", *sealed } });
        if (action == QLatin1String("results"))
            return FakeHttpTransport::json(200, Json::array());
        return FakeHttpTransport::json(200, nullptr);
    };
    // Built by hand because open() offers no way to set the photo dialog; no file selector is
    // needed, since the photos come from the manifest.
    GallerySessionOptions options;
    options.store = store.get();
    options.preferences = preferences;
    options.clock = &clock;
    options.lifecycle = &lifecycle;
    options.search
        = [](QString, QString) -> QCoro::Task<QList<SavedPlace>> { co_return QList<SavedPlace>(); };
    // Takes the place of the dialog: it counts how often it is asked, has the plan prepared and
    // picks every photo the plan offers, so both unidentified photos become targets.
    options.chooseAiPhotos
        = [asked](std::optional<QString>,
              GalleryPlanPreparer prepare) -> QCoro::Task<std::optional<QList<GalleryUnidentifiedPhoto>>> {
        ++*asked;
        const GalleryRecognitionPlan plan = co_await prepare([] { return true; });
        co_return plan.reviewTargets();
    };
    GallerySession session(options);
    session.start();
    ASSERT_TRUE(settle([&] { return session.restored(); }));
    ASSERT_TRUE(session.refinement()->complete);
    // Kept only to compare addresses. The object behind it is replaced by the next call, so it
    // must not be read afterwards.
    GalleryRefinement* before = session.refinement();
    EXPECT_TRUE(session.canStartReview());

    auto choosing = capture(session.chooseAiReview());
    finish(choosing);
    EXPECT_EQ(*asked, 1);
    EXPECT_NE(session.refinement(), before) << "a complete review is replaced";
    EXPECT_EQ(session.refinement()->targets.size(), 2);
    EXPECT_TRUE(session.refinement()->complete);
    EXPECT_TRUE(actions().contains("create_visual"));
    EXPECT_EQ(rows[kDevice]["refinement"]["complete"], true) << "the end is written";
    EXPECT_FALSE(session.reviewRunning());

    // An incomplete review stopped by the user: restart, then resume; no dialog.
    session.refinement()->complete = false;
    session.refinement()->cloud->interrupted = true;
    jobCalls.clear();
    finish(capture(session.chooseAiReview()));
    // Still one, so the second request did not go through the dialog.
    EXPECT_EQ(*asked, 1);
    QStringList order = actions();
    order.removeAll(QStringLiteral("status"));
    // Transfer calls, like status polls, are not part of the order checked here.
    order.removeAll(QStringLiteral("transfers"));
    ASSERT_GE(order.size(), 2);
    EXPECT_EQ(order.mid(0, 2), (QStringList { "restart", "resume" }));
}

TEST_F(GallerySessionTest, AnAnalysisOfAnotherDeviceCannotStartAReview)
{
    // This header replaces the default one. Its source differs from the id in the preferences,
    // which makes the analysis foreign although it is read from this device's row.
    rows[kDevice] = storedPayload(Json { { "header", { { "source_device", kOtherDevice.toStdString() } } } });
    auto session = open();
    EXPECT_FALSE(session->onSourceDevice());
    EXPECT_FALSE(session->canStartReview());
}
