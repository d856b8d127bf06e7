// The map page with 1,000, 10,000 and 100,000 generated places, in Qt WebEngine, against the page
// as it was before its places moved to a canvas ("before"), in the same run. Every figure is measured
// inside the page:
//   - scene handed over → every visible marker drawn (and laid out), per size;
//   - a 1-second drag by the mouse at 100,000 places: frames per second (requestAnimationFrame) and
//     the longest frame;
//   - a scene that changes one place at 100,000: the page's work for it;
//   - 20 list↔map toggles at 10,000 places (the view hidden and shown, as the program now makes
//     them; and again with the unchanged scene sent each time, as it did before): growth of the page
//     renderer's unique memory (USS, /proc/<pid>/smaps_rollup).
// Budgets: ≤ 300 ms at 10,000 and ≤ 1.5 s at 100,000; ≥ 50 frames per second with no frame over
// 50 ms; ≤ 16 ms; ≤ 10 %. Run under a display:
//     xvfb-run -a -s "-screen 0 1280x800x24" build/bench/maps/map_page_bench [--skip-before-100k]
//         [--only-new | --only-before]
#include "map/desktop_maps.h"
#include "map/map_settings.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickWindow>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>
#include <cstdio>
#include <optional>

using namespace orvanta;

namespace {

const QString kNewHost = QStringLiteral("new.bench");
const QString kBeforeHost = QStringLiteral("before.bench");

MapSettings settingsFor(const QString& host)
{
    MapSettings settings = MapSettings::compiledIn();
    settings.webAppOrigin = QStringLiteral("%1://%2").arg(QLatin1String(kWebResourceScheme), host);
    settings.tileUrl.clear();
    return settings;
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(path));
    return file.readAll();
}

// The program's own page files for one host, today's script and style for the other.
class PageFiles : public QWebEngineUrlSchemeHandler {
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
    void requestStarted(QWebEngineUrlRequestJob* job) override
    {
        const QUrl url = job->requestUrl();
        std::optional<WebResponse> response = DesktopMaps::resource(url, settingsFor(url.host()));
        if (!response || response->status != 200) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        if (url.host() == kBeforeHost && url.path() == QLatin1String("/map.js"))
            response->body = readFile(QStringLiteral(ORVANTA_BEFORE_DIR "/map.js"));
        if (url.host() == kBeforeHost && url.path() == QLatin1String("/map.css"))
            response->body = readFile(QStringLiteral(ORVANTA_BEFORE_DIR "/map.css"));
        auto* buffer = new QBuffer(job);
        buffer->setData(response->body);
        job->reply(response->contentType.toUtf8(), buffer);
    }
};

// The measuring side, put into each page after it loads. Places lie around the shipped cities, the
// same ones for both pages.
const char* kBenchScript = R"JS(
window.bench = (function () {
  const icons = ['📍', '🍽', '🏛', '🏖', '⛰', '☕', '🏨', '🎭'];
  const statuses = [null, 'wish', 'visited'];
  const flags = { dark: false, unconfiguredMessage: 'x', selectable: false, selectablePOIs: false, expandable: true,
    preferInlinePlaceSelection: false, category: 'all', tour: false, showUserLocation: false };
  function scene(count, extra) {
    let seed = 12345;
    const random = () => (seed = (seed * 16807) % 2147483647) / 2147483647;
    const cities = window.orvantaCities;
    const places = new Array(count);
    for (let i = 0; i < count; i++) {
      const city = cities[Math.floor(random() * cities.length)];
      places[i] = { id: 'b' + i, name: 'Place ' + i, icon: icons[i % icons.length], visitStatus: statuses[i % 3],
        latitude: Math.max(-85, Math.min(85, city[3] + (random() - 0.5) * 0.3)),
        longitude: Math.max(-180, Math.min(180, city[4] + (random() - 0.5) * 0.3)) };
    }
    return Object.assign({}, flags, { places }, extra || {});
  }
  const frame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));
  async function settled() {
    const page = window.orvanta.page;
    if (page.whenDrawn) await page.whenDrawn();
    await frame();
    await frame();
  }
  function layout() {
    return document.getElementById('map').getBoundingClientRect().width + document.body.offsetHeight;
  }
  const state = { result: null, frames: null };
  async function run(work) {
    state.result = null;
    try { state.result = { ok: true, value: await work() }; } catch (error) { state.result = { ok: false, value: String(error && error.stack || error) }; }
  }
  // Scene handed over → drawn: from an empty map, the whole scene; the page's own drawing promise
  // (today's page draws while it is handed the scene) and the layout it forces.
  async function drawn(count) {
    window.orvanta.update(scene(0), false);
    await settled();
    const next = scene(count);
    const started = performance.now();
    window.orvanta.update(next, false);
    layout();
    const page = window.orvanta.page;
    if (page.whenDrawn) await page.whenDrawn();
    return performance.now() - started;
  }
  // One place changed in a scene of `count`: the work of the update call, its layout and the drawing
  // that follows, the median of five.
  async function change(count, runs) {
    let current = scene(count);
    window.orvanta.update(current, false);
    await settled();
    const times = [];
    for (let k = 0; k < runs; k++) {
      const places = current.places.slice();
      const at = 1000 + k * 7919;
      places[at] = Object.assign({}, places[at], { name: 'Changed ' + k, latitude: places[at].latitude + 0.01 });
      current = Object.assign({}, current, { places });
      const page = window.orvanta.page;
      const before = page.stats ? page.stats() : null;
      const started = performance.now();
      window.orvanta.update(current, false);
      layout();
      let work = performance.now() - started;
      await settled();
      // What the page spread over later frames counts too.
      const after = page.stats ? page.stats() : null;
      if (after && after.draws > before.draws) work += after.drawMs;
      if (after) work += after.laterChunksMs - before.laterChunksMs;
      times.push(work);
    }
    times.sort((a, b) => a - b);
    return times[Math.floor(times.length / 2)];
  }
  function startFrames() {
    const times = [];
    state.frames = times;
    const tick = (t) => { if (state.frames === times) { times.push(t); requestAnimationFrame(tick); } };
    requestAnimationFrame(tick);
  }
  function stopFrames() {
    const times = state.frames || [];
    state.frames = null;
    let longest = 0;
    for (let i = 1; i < times.length; i++) longest = Math.max(longest, times[i] - times[i - 1]);
    const seconds = times.length > 1 ? (times[times.length - 1] - times[0]) / 1000 : 0;
    return { frames: times.length, fps: seconds > 0 ? (times.length - 1) / seconds : 0, longest };
  }
  return { scene, run, drawn, change, settled, startFrames, stopFrames, state,
    boot: () => window.orvanta.boot({ render: true, language: 'en', scene: scene(0, {
      camera: { latitude: 30, longitude: 10, distance: 20000000, heading: 0, pitch: 0 }, center: { latitude: 30, longitude: 10 } }) }),
    look: (count, latitude, longitude, distance) => window.orvanta.update(scene(count, {
      camera: { latitude, longitude, distance, heading: 0, pitch: 0 }, center: { latitude, longitude } }), true),
  };
})();
)JS";

class Bench {
public:
    explicit Bench(const QString& host)
        : m_host(host)
    {
        m_view.resize(1280, 760);
        m_view.setPage(new QWebEnginePage(QWebEngineProfile::defaultProfile(), &m_view));
        m_view.show();
        bool loaded = false;
        QObject::connect(&m_view, &QWebEngineView::loadFinished, [&loaded](bool) { loaded = true; });
        m_view.load(QUrl(QStringLiteral("%1://%2/map.html").arg(QLatin1String(kWebResourceScheme), host)));
        while (!loaded)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
        script(QString::fromUtf8(kBenchScript));
        call(QStringLiteral("window.bench.boot()"), 60000);
        QTest::qWait(500);
    }

    QWebEngineView& view() { return m_view; }

    void script(const QString& source)
    {
        bool done = false;
        m_view.page()->runJavaScript(source, [&done](const QVariant&) { done = true; });
        while (!done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }

    // Runs an expression (a promise or a value) in the page; none when it does not finish in time.
    std::optional<QVariant> call(const QString& expression, int timeoutMs)
    {
        script(QStringLiteral("window.bench.run(() => %1); 0").arg(expression));
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < timeoutMs) {
            QVariant result;
            bool answered = false;
            m_view.page()->runJavaScript(QStringLiteral("JSON.stringify(window.bench.state.result)"),
                [&](const QVariant& value) {
                    result = value;
                    answered = true;
                });
            while (!answered && timer.elapsed() < timeoutMs + 60000)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
            const QJsonObject object = QJsonDocument::fromJson(result.toString().toUtf8()).object();
            if (!object.isEmpty()) {
                if (!object.value(QStringLiteral("ok")).toBool())
                    qFatal("page error on %s: %s", qPrintable(m_host),
                        qPrintable(object.value(QStringLiteral("value")).toString()));
                return object.value(QStringLiteral("value")).toVariant();
            }
            QTest::qWait(20);
        }
        return std::nullopt;
    }

    // A drag by the mouse from the middle of the view, 1 s long, as a user makes it.
    QVariantMap drag()
    {
        QWidget* target = m_view.focusProxy() ? m_view.focusProxy() : &m_view;
        const QPoint start(m_view.width() / 2, m_view.height() / 2);
        script(QStringLiteral("window.bench.startFrames(); 0"));
        QTest::mousePress(target, Qt::LeftButton, {}, start);
        QElapsedTimer timer;
        timer.start();
        QPoint at = start;
        while (timer.elapsed() < 1000) {
            const double f = timer.elapsed() / 1000.0;
            at = start + QPoint(qRound(-520 * f), qRound(-240 * f));
            QTest::mouseMove(target, at);
            QTest::qWait(8);
        }
        QTest::mouseRelease(target, Qt::LeftButton, {}, at);
        QVariantMap frames;
        bool done = false;
        m_view.page()->runJavaScript(QStringLiteral("window.bench.stopFrames()"), [&](const QVariant& value) {
            frames = value.toMap();
            done = true;
        });
        while (!done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        return frames;
    }

    // The page's renderer: unique memory, MiB.
    double rendererMiB() const
    {
        const qint64 pid = m_view.page()->renderProcessPid();
        QFile file(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
        if (!file.open(QIODevice::ReadOnly))
            return -1;
        double kib = 0;
        for (const QByteArray& line : file.readAll().split('\n')) {
            if (line.startsWith("Private_Clean:") || line.startsWith("Private_Dirty:")
                || line.startsWith("Private_Hugetlb:"))
                kib += line.simplified().split(' ').value(1).toDouble();
        }
        return kib / 1024;
    }

private:
    QString m_host;
    QWebEngineView m_view;
};

void report(const char* page, const char* what, const std::optional<QVariant>& value, const char* unit, double budget,
    bool atMost)
{
    if (!value) {
        std::printf("%-7s %-48s did not finish in time\n", page, what);
        return;
    }
    const double figure = value->toDouble();
    const bool within = atMost ? figure <= budget : figure >= budget;
    std::printf("%-7s %-48s %10.1f %-4s (budget %s %g): %s\n", page, what, figure, unit, atMost ? "<=" : ">=", budget,
        within ? "within" : "OVER");
    std::fflush(stdout);
}

// 20 list↔map toggles at 10,000 places, on a page of its own: the view hidden and shown, and with
// `resend` the unchanged scene handed over again each time (as the program did before it kept track
// of what its page holds).
void toggles(const char* name, const QString& host, bool resend)
{
    Bench bench(host);
    bench.call(QStringLiteral("(window.bench.look(10000, 48, 8, 3000000), window.bench.settled())"), 120000);
    QTest::qWait(1500);
    const double before = bench.rendererMiB();
    for (int i = 0; i < 20; ++i) {
        bench.view().hide();
        QTest::qWait(100);
        bench.view().show();
        if (resend)
            bench.call(QStringLiteral("(window.orvanta.update(window.bench.scene(10000), false), window.bench.settled())"),
                120000);
        else
            bench.call(QStringLiteral("window.bench.settled()"), 120000);
    }
    QTest::qWait(1500);
    const double after = bench.rendererMiB();
    const char* what = resend ? "20 toggles at 10,000, scene resent: USS growth" : "20 toggles at 10,000: USS growth";
    std::printf("%-7s renderer USS at 10,000 places: %.1f MiB, after 20 toggles%s %.1f MiB\n", name, before,
        resend ? " (scene resent)" : "", after);
    report(name, what, QVariant(100 * (after - before) / before), "%", 10, true);
}

void measure(const char* name, const QString& host, bool largest, int changeRuns)
{
    toggles(name, host, false);
    toggles(name, host, true);
    Bench bench(host);
    for (const int count : { 1000, 10000, 100000 }) {
        if (count == 100000 && !largest) {
            std::printf("%-7s 100,000 places skipped\n", name);
            return;
        }
        const std::optional<QVariant> ms = bench.call(QStringLiteral("window.bench.drawn(%1)").arg(count), 900000);
        const QString what = QStringLiteral("scene of %L1 → drawn (world view)").arg(count);
        report(name, what.toUtf8().constData(), ms, "ms", count == 100000 ? 1500 : 300, true);
        if (!ms)
            return;
    }
    const std::optional<QVariant> change =
        bench.call(QStringLiteral("window.bench.change(100000, %1)").arg(changeRuns), 1800000);
    const QString what = QStringLiteral("one place changed at 100,000 (median of %1)").arg(changeRuns);
    report(name, what.toUtf8().constData(), change, "ms", 16, true);
    // The drag over Europe at a regional zoom, where places and names are dense.
    bench.call(QStringLiteral("(window.bench.look(100000, 48, 8, 3000000), window.bench.settled())"), 300000);
    QTest::qWait(500);
    const QVariantMap frames = bench.drag();
    report(name, "1-s drag at 100,000: frames per second", QVariant(frames.value(QStringLiteral("fps"))), "fps", 50,
        false);
    report(name, "1-s drag at 100,000: longest frame", QVariant(frames.value(QStringLiteral("longest"))), "ms", 50, true);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    prepareWebEngine();
    QWebEngineUrlScheme scheme { QByteArray(kWebResourceScheme) };
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(scheme);
    // Composed in software, as the program does: the map needs no graphics processor.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    const bool largestBefore = !arguments.contains(QStringLiteral("--skip-before-100k"));
    PageFiles files;
    QWebEngineProfile::defaultProfile()->installUrlSchemeHandler(QByteArray(kWebResourceScheme), &files);
    if (!arguments.contains(QStringLiteral("--only-before")))
        measure("new", kNewHost, true, 5);
    // Today's page rebuilds every marker for each scene: at 100,000 one change takes minutes, so it
    // is measured three times.
    if (!arguments.contains(QStringLiteral("--only-new")))
        measure("before", kBeforeHost, largestBefore, 3);
    return 0;
}
