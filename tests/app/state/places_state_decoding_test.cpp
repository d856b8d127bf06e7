// The cache over the data layer when large answers are parsed and decoded on worker threads: what
// the window's thread does meanwhile, and which late results are dropped. The workers are those of
// a one-thread pool that a test can hold shut.
#include "core/errors.h"
#include "services/places_store.h"
#include "state/places_state.h"
#include "support/settle_events.h"
#include "support/supabase.h"

#include <QSemaphore>
#include <QTest>
#include <QThreadPool>

using namespace orvanta;
using orvanta::test::settleEvents;
using supabase::FakeHttpTransport;
using supabase::HttpRequest;
using Reply = FakeHttpTransport::Reply;

namespace {

// `count` place rows whose ids start with `prefix`; past the 32 KiB worker limit from about 150 rows.
QByteArray placeRows(const QString& prefix, int count)
{
    Json rows = Json::array();
    for (int i = 0; i < count; ++i) {
        Json row = Json::object();
        row["id"] = toJson(prefix + QString::number(i));
        row["name"] = "Trattoria da Enzo al 29, Via dei Vascellari, Roma";
        row["latitude"] = 41.8887;
        row["longitude"] = 12.4769;
        row["web_info"] = Json { { "phone", "+39 06 581 2260" }, { "website", "https://example.org/enzo" } };
        rows.push_back(std::move(row));
    }
    return QByteArray::fromStdString(rows.dump());
}

QStringList ids(const QList<SavedPlace>& places)
{
    QStringList result;
    for (const SavedPlace& place : places)
        result.append(place.id.value_or(QString()));
    return result;
}

struct DecodingFixture : supabase::test::ClientFixture {
    QThreadPool pool;
    QSemaphore gate;
    int held = 0;
    std::unique_ptr<SupabasePlacesStore> store;
    // The places answer, read when the request arrives.
    QByteArray placesAnswer;

    void SetUp() override
    {
        pool.setMaxThreadCount(1);
        adjustOptions = [this](supabase::ClientOptions& options) { options.readerPool = &pool; };
        ClientFixture::SetUp();
        store = std::make_unique<SupabasePlacesStore>(
            client.get(), QUrl(QStringLiteral("https://abcdefgh.example.co")));
        http->setHandler([this](const HttpRequest& request) -> std::optional<Reply> {
            const QString path = request.url.path();
            if (path.startsWith(QLatin1String("/auth/")))
                return std::nullopt; // the queue answers sign-ins and sign-outs
            if (path.endsWith(QLatin1String("/places")))
                return FakeHttpTransport::text(200, placesAnswer);
            if (path.endsWith(QLatin1String("/my_account_status")))
                return FakeHttpTransport::json(200, Json { { "is_admin", false } });
            return FakeHttpTransport::text(200, "[]");
        });
    }

    void TearDown() override
    {
        openGate();
        pool.waitForDone();
    }

    // Holds every later worker job until openGate.
    void closeGate()
    {
        ++held;
        pool.start([this] { gate.acquire(); });
    }
    void openGate() { gate.release(std::exchange(held, 0)); }

    // Lets the workers finish and their results reach this thread.
    void drain()
    {
        openGate();
        pool.waitForDone();
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents();
    }
};

} // namespace

TEST_F(DecodingFixture, LargeAnswersAreDecodedOffTheCallersThreadAndFailThere)
{
    signIn();
    struct Case {
        const char* name;
        QByteArray answer;
        bool onWorker;
        QString failure;
    } cases[] = {
        { "a small archive, read at once", placeRows("p", 3), false, {} },
        { "a large archive", placeRows("p", 400), true, {} },
        { "a large answer cut off", placeRows("p", 400).chopped(100), true, QStringLiteral("Invalid JSON") },
        { "a large answer with an invalid row", placeRows("p", 400).replace("\"name\":", "\"name\":7,\"x\":"),
            true, QStringLiteral("Invalid place field: name") },
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        placesAnswer = c.answer;
        closeGate();
        bool done = false;
        QString failure;
        qsizetype count = -1;
        [](QCoro::Task<QList<SavedPlace>> task, bool& done, QString& failure,
            qsizetype& count) -> QCoro::Task<void> {
            try {
                count = (co_await std::move(task)).size();
            } catch (const Error& error) {
                failure = error.message();
            }
            done = true;
        }(store->loadPlaces(), done, failure, count);
        // Everything queued is delivered; the held worker alone can keep the answer back.
        settleEvents();
        EXPECT_EQ(done, !c.onWorker); // a large answer waits for the held worker
        openGate();
        EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 5000));
        EXPECT_EQ(failure, c.failure);
        if (c.failure.isEmpty())
            EXPECT_EQ(count, c.onWorker ? 400 : 3);
        pool.waitForDone();
    }
}

// While a refresh's answers wait for the worker, something makes them stale; when the worker
// finally hands them over they are dropped, and listeners never see them.
TEST_F(DecodingFixture, LateWorkerResultsOfAVoidedRefreshAreDropped)
{
    struct Case {
        const char* name;
        std::function<void(DecodingFixture&, PlacesState&)> meanwhile;
        QStringList finalIds;
    };
    const Case cases[] = {
        { "a newer refresh",
            [](DecodingFixture& f, PlacesState& state) {
                f.placesAnswer = placeRows("new-", 200);
                state.invalidate();
            },
            ids(SavedPlace::listFromAnswer(placeRows("new-", 200))) },
        { "an account switch",
            [](DecodingFixture& f, PlacesState&) {
                f.placesAnswer = placeRows("other-", 200);
                f.signIn(QStringLiteral("user-2"), QStringLiteral("access-2"), QStringLiteral("refresh-2"));
            },
            ids(SavedPlace::listFromAnswer(placeRows("other-", 200))) },
        { "a sign-out",
            [](DecodingFixture& f, PlacesState&) {
                f.http->enqueue(FakeHttpTransport::empty());
                supabase::test::await(f.client->auth().signOut());
            },
            {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store.reset();
        makeClient();
        store = std::make_unique<SupabasePlacesStore>(
            client.get(), QUrl(QStringLiteral("https://abcdefgh.example.co")));
        signIn();
        placesAnswer = placeRows("old-", 200);
        closeGate();
        PlacesState state(store.get());
        bool oldSeen = false;
        state.addListener(
            [&] { oldSeen = oldSeen || (!state.places().isEmpty() && state.places()[0].id == "old-0"); });
        settleEvents();
        ASSERT_TRUE(state.loading());
        c.meanwhile(*this, state);
        drain();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !state.loading(); }, 5000));
        drain();
        EXPECT_FALSE(oldSeen);
        EXPECT_EQ(ids(state.places()), c.finalIds);
        state.dispose();
    }
}
