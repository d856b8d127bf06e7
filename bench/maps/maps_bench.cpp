// 1,000 "geography" requests through the map bridge (the hidden page, the gazetteer, the checks on
// the way) against 1,000 script calls of a page function that does nothing, on the same page engine
// in the same run. Budget: the requests take at most 1.5 times as long. Run under a display:
//     xvfb-run -a build/bench/maps/maps_bench
#include "map/desktop_maps.h"
#include "supabase/client.h"
#include "supabase/fake_http_transport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>

using namespace orvanta;

namespace {

// Compares two coroutines that each await kCalls calls one after another, geographyRequests
// through the map bridge and emptyCalls straight to a page. run turns a coroutine into a blocking
// call by spinning a local event loop, which lets main work step by step. main signs a client in
// over a fake transport, starts the map service with an extra function in the page's script, warms
// both sides, and prints the ratio of their best times.
constexpr int kCalls = 1000;

template <typename T> T run(QCoro::Task<T> task)
{
    std::optional<T> value;
    std::exception_ptr error;
    QEventLoop loop;
    // The lambda captures nothing: its parameters live in the coroutine frame, while captures
    // would die with the temporary lambda at the first suspension. The references stay valid
    // because run does not return before the task has ended.
    [](QCoro::Task<T> task, std::optional<T>& value, std::exception_ptr& error,
        QEventLoop& loop) -> QCoro::Task<void> {
        try {
            value.emplace(co_await std::move(task));
        } catch (...) {
            error = std::current_exception();
        }
        // Quitting is posted rather than called, so the coroutine finishes before the loop ends.
        QTimer::singleShot(0, &loop, &QEventLoop::quit);
    }(std::move(task), value, error, loop);
    // A task that never suspended has already left its value or error, so the loop is entered only
    // when there is something to wait for.
    if (!value && !error)
        loop.exec();
    if (error)
        std::rethrow_exception(error);
    return *value;
}

QCoro::Task<int> geographyRequests()
{
    int answered = 0;
    for (int i = 0; i < kCalls; ++i) {
        // 100 and 37 share no factor, so the 1,000 points of one run all differ: i = 137 gives
        // latitude 48.37 and longitude 2.26. Every run repeats the same points.
        const Json point { { "latitude", 48.0 + (i % 100) * 0.01 }, { "longitude", 2.0 + (i % 37) * 0.01 } };
        std::optional<Json> answer = co_await DesktopMaps::request(QStringLiteral("geography"), point);
        answered += answer.has_value();
    }
    co_return answered;
}

QCoro::Task<int> emptyCalls(WebController* page)
{
    int answered = 0;
    for (int i = 0; i < kCalls; ++i) {
        const Json point { { "latitude", 48.0 }, { "longitude", 2.0 } };
        // Calls are awaited one at a time, as in geographyRequests, so neither side gains from
        // overlapping.
        ScriptResult result = co_await page->callAsync(QStringLiteral("return await window.orvantaBench(a);"),
            Json { { "a", point } }, DesktopMaps::kRequestTimeoutMs);
        answered += result.ok();
    }
    co_return answered;
}

} // namespace

int main(int argc, char** argv)
{
    // Chromium reads these flags when the engine starts, so they are set before anything else.
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    prepareWebEngine();
    QApplication app(argc, argv);

    auto http = std::make_shared<supabase::FakeHttpTransport>();
    supabase::ClientOptions clientOptions;
    clientOptions.url = QUrl(QStringLiteral("https://bench.example"));
    clientOptions.publishableKey = QStringLiteral("pk");
    clientOptions.transport = http;
    supabase::Client client(std::move(clientOptions));
    const qint64 later = QDateTime::currentSecsSinceEpoch() + 3600;
    // Queued before the sign-in below, which takes it as its reply; the handler set afterwards
    // answers later requests.
    http->enqueueJson(200,
        Json { { "access_token", "a" }, { "token_type", "bearer" }, { "expires_in", 3600 },
            { "expires_at", later }, { "refresh_token", "r" }, { "user", { { "id", "bench-user" } } } });
    run(client.auth().signInWithPassword(QStringLiteral("a@example.org"), QStringLiteral("password")));
    http->setHandler(
        [later](const supabase::HttpRequest&) -> std::optional<supabase::FakeHttpTransport::Reply> {
            return supabase::FakeHttpTransport::json(200,
                Json { { "token", "t" }, { "expires_at", later },
                    { "origin", MapSettings::compiledIn().webAppOrigin.toStdString() } });
        });

    QTemporaryDir data;
    DesktopMapsOptions options;
    options.webView = std::make_shared<EngineWebViewService>();
    options.userDataFolder = data.filePath(QStringLiteral("MapBrowser"));
    // Adds the do-nothing function to the end of the page's script, where emptyCalls finds it by
    // name. Other resources, and replies other than 200, pass through unchanged.
    options.resources = [](const QUrl& url) {
        std::optional<WebResponse> response = DesktopMaps::resource(url);
        if (response && response->status == 200 && url.path() == QLatin1String("/map.js"))
            response->body += "\nwindow.orvantaBench = async function (a) { return null; };\n";
        return response;
    };
    DesktopMaps::initialize(client, options);

    // Both sides on a started page: the hidden one, and a second one of the same kind.
    run(DesktopMaps::request(
        QStringLiteral("geography"), Json { { "latitude", 48.85 }, { "longitude", 2.35 } }));
    // The second page is made in the map service's own environment, so both sides run on the same
    // engine.
    std::shared_ptr<WebEnvironment> environment = run(DesktopMaps::instance().environment());
    bool loaded = false;
    WebCallbacks callbacks;
    callbacks.loadStopped = [&loaded](const QUrl&) { loaded = true; };
    std::unique_ptr<WebController> page
        = environment->createHeadless(DesktopMaps::settings(), DesktopMaps::mapUri(), callbacks);
    while (!loaded)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // Warmed up alike (the page's script is compiled on use), then measured in turns; the best
    // round of each counts, as this machine is shared.
    run(emptyCalls(page.get()));
    run(geographyRequests());
    // Starts far above any real time, so the first round always replaces it.
    double emptyMs = 1e300;
    double requestMs = 1e300;
    int empty = 0;
    int requests = 0;
    for (int round = 0; round < 5; ++round) {
        QElapsedTimer timer;
        timer.start();
        // The count is overwritten each round, so the printed count is that of the last round
        // while the time is the best of five.
        empty = run(emptyCalls(page.get()));
        emptyMs = std::min(emptyMs, timer.nsecsElapsed() / 1e6);
        timer.restart();
        requests = run(geographyRequests());
        requestMs = std::min(requestMs, timer.nsecsElapsed() / 1e6);
    }

    const double ratio = requestMs / emptyMs;
    std::printf("%d empty page calls: %.1f ms (%.3f ms each)\n", empty, emptyMs, emptyMs / kCalls);
    std::printf("%d geography requests: %.1f ms (%.3f ms each)\n", requests, requestMs, requestMs / kCalls);
    // The verdict uses the unrounded ratio: 1.504 prints as 1.50 and still reads OVER. It is only
    // printed; the exit code stays 0.
    std::printf("ratio %.2f (budget 1.50): %s\n", ratio, ratio <= 1.5 ? "within" : "OVER");
    // The page is destroyed before the map service is released, and the client outlives both.
    page.reset();
    DesktopMaps::release(client);
    return 0;
}
