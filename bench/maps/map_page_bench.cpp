// The map page with 1,000, 10,000 and 100,000 generated places, in Qt WebEngine, against the page
// as it was before its places moved to a canvas ("before"), in the same run. Every figure is measured
// inside the page:
//   - scene handed over → every visible marker drawn (and laid out), per size;
//   - a 1-second drag by the mouse at 100,000 places: frames per second (requestAnimationFrame) and
//     the longest frame;
//   - a scene that changes one place at 100,000: from the script the program sends (the change
//     alone for today's page, the whole scene for the old one) to the change drawn, median of several;
//   - 20 list↔map toggles at 10,000 places (the view hidden and shown, as the program now makes
//     them; and again with the unchanged scene sent each time, as it did before): growth of the page
//     renderer's unique memory (USS, /proc/<pid>/smaps_rollup).
// Budgets: ≤ 300 ms at 10,000 and ≤ 1.5 s at 100,000; ≥ 50 frames per second with no frame over
// 50 ms; ≤ 16 ms; ≤ 10 %. Run under a display:
//     xvfb-run -a -s "-screen 0 1280x800x24" build/bench/maps/map_page_bench [--skip-before-100k]
//         [--only-new | --only-before]
#include "map/desktop_maps.h"
#include "mouse_drag.h"
#include "shell/map_settings.h"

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
#include <algorithm>
#include <chrono>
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
  // One place changed (renamed and moved a little) in a scene of `count`, the world in view, as the
  // program hands it over: the script text it sends, run in the page by the benchmark's side (the
  // page's policy refuses eval). With `differences` that is the scene without its places and the
  // one changed place (the program's form for a page that holds the last list); without, the whole
  // scene. `nextChange` writes that text; `changeDrawn` says when the change was drawn, by the
  // page's own drawing whether at once or in a later frame (today's page has its markers as page
  // elements: when the layout it forces is done).
  const changing = { current: null, before: null };
  async function prepareChange(count) {
    changing.current = scene(count);
    window.orvanta.update(changing.current, false, { revision: 1 });
    await settled();
    return true;
  }
  function nextChange(k, differences) {
    const places = changing.current.places.slice();
    const at = 1000 + k * 7919;
    places[at] = Object.assign({}, places[at], { name: 'Changed ' + k, latitude: places[at].latitude + 0.01 });
    const current = changing.current = Object.assign({}, changing.current, { places });
    const page = window.orvanta.page;
    changing.before = page.stats ? page.stats() : null;
    window.bench.ended = null;
    if (differences) {
      return 'window.orvanta.update(' + JSON.stringify(Object.assign({}, current, { places: undefined })) + ',false,'
        + JSON.stringify({ revision: k + 2, base: k + 1, changes: [{ at, remove: 1, insert: [places[at]] }] }) + ');0';
    }
    return 'window.orvanta.update(' + JSON.stringify(current) + ',false);'
      + 'window.bench.layout();window.bench.ended=performance.now();0';
  }
  async function changeDrawn() {
    const page = window.orvanta.page;
    let ended = window.bench.ended;
    if (changing.before) {
      await page.whenDrawn();
      const after = page.stats();
      if (after.draws === changing.before.draws) throw new Error('the change was not drawn');
      ended = after.drawnAt;
    }
    await settled();
    return ended;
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
  return { scene, run, drawn, prepareChange, nextChange, changeDrawn, layout, settled, startFrames, stopFrames, state,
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

    // The page's clock (performance.now) less this process's monotonic one, ms: both count from
    // the same system clock, so the offset holds for the page's life. The closest of a few round
    // trips.
    double clockOffsetMs()
    {
        double best = 1e9, offset = 0;
        for (int i = 0; i < 7; ++i) {
            const double sent = nowMs();
            double page = 0;
            bool done = false;
            m_view.page()->runJavaScript(QStringLiteral("performance.now()"), [&](const QVariant& value) {
                page = value.toDouble();
                done = true;
            });
            while (!done)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
            const double back = nowMs();
            if (back - sent < best) {
                best = back - sent;
                offset = page - (sent + back) / 2;
            }
        }
        return offset;
    }

    static double nowMs()
    {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    // One place changed at `count`, `runs` times: from the script handed to the page to the change
    // drawn, median; none when the page did not finish in time.
    std::optional<QVariant> change(int count, int runs, bool differences, int timeoutMs)
    {
        if (!call(QStringLiteral("window.bench.prepareChange(%1)").arg(count), timeoutMs))
            return std::nullopt;
        const double offset = clockOffsetMs();
        std::vector<double> times;
        for (int k = 0; k < runs; ++k) {
            const std::optional<QVariant> source = call(
                QStringLiteral("window.bench.nextChange(%1, %2)").arg(k).arg(differences ? "true" : "false"),
                timeoutMs);
            if (!source)
                return std::nullopt;
            const QString text = source->toString();
            const double handed = nowMs() + offset;
            m_view.page()->runJavaScript(text);
            const std::optional<QVariant> ended
                = call(QStringLiteral("window.bench.changeDrawn()"), timeoutMs);
            if (!ended)
                return std::nullopt;
            times.push_back(ended->toDouble() - handed);
        }
        std::sort(times.begin(), times.end());
        return QVariant(times[times.size() / 2]);
    }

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
            m_view.page()->runJavaScript(
                QStringLiteral("JSON.stringify(window.bench.state.result)"), [&](const QVariant& value) {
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
        script(QStringLiteral("window.bench.startFrames(); 0"));
        dragByMouse(target);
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

void report(const char* page, const char* what, const std::optional<QVariant>& value, const char* unit,
    double budget, bool atMost, int timeoutS = 0)
{
    if (!value) {
        if (timeoutS > 0)
            std::printf("%-7s %-48s     over %d s (budget %s %g %s): OVER\n", page, what, timeoutS,
                atMost ? "<=" : ">=", budget, unit);
        else
            std::printf("%-7s %-48s did not finish in time\n", page, what);
        std::fflush(stdout);
        return;
    }
    const double figure = value->toDouble();
    const bool within = atMost ? figure <= budget : figure >= budget;
    std::printf("%-7s %-48s %10.1f %-4s (budget %s %g): %s\n", page, what, figure, unit,
        atMost ? "<=" : ">=", budget, within ? "within" : "OVER");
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
            bench.call(
                QStringLiteral(
                    "(window.orvanta.update(window.bench.scene(10000), false), window.bench.settled())"),
                120000);
        else
            bench.call(QStringLiteral("window.bench.settled()"), 120000);
    }
    QTest::qWait(1500);
    const double after = bench.rendererMiB();
    const char* what
        = resend ? "20 toggles at 10,000, scene resent: USS growth" : "20 toggles at 10,000: USS growth";
    std::printf("%-7s renderer USS at 10,000 places: %.1f MiB, after 20 toggles%s %.1f MiB\n", name, before,
        resend ? " (scene resent)" : "", after);
    report(name, what, QVariant(100 * (after - before) / before), "%", 10, true);
}

void measure(
    const char* name, const QString& host, bool largest, int changeRuns, bool differences, int timeoutS)
{
    toggles(name, host, false);
    toggles(name, host, true);
    Bench bench(host);
    const QString changed = QStringLiteral("one place changed at 100,000 (median of %1)").arg(changeRuns);
    for (const int count : { 1000, 10000, 100000 }) {
        if (count == 100000 && !largest) {
            std::printf("%-7s 100,000 places skipped\n", name);
            return;
        }
        const std::optional<QVariant> ms
            = bench.call(QStringLiteral("window.bench.drawn(%1)").arg(count), timeoutS * 1000);
        const QString what = QStringLiteral("scene of %L1 → drawn (world view)").arg(count);
        report(name, what.toUtf8().constData(), ms, "ms", count == 100000 ? 1500 : 300, true, timeoutS);
        if (!ms) {
            // The page is still busy with the scene: what follows could not be measured either.
            report(name, changed.toUtf8().constData(), std::nullopt, "ms", 16, true, timeoutS);
            return;
        }
    }
    const std::optional<QVariant> change = bench.change(100000, changeRuns, differences, timeoutS * 1000);
    report(name, changed.toUtf8().constData(), change, "ms", 16, true, timeoutS);
    if (!change)
        return;
    // The drag over Europe at a regional zoom, where places and names are dense.
    bench.call(QStringLiteral("(window.bench.look(100000, 48, 8, 3000000), window.bench.settled())"), 300000);
    QTest::qWait(500);
    const QVariantMap frames = bench.drag();
    report(name, "1-s drag at 100,000: frames per second", QVariant(frames.value(QStringLiteral("fps"))),
        "fps", 50, false);
    report(name, "1-s drag at 100,000: longest frame", QVariant(frames.value(QStringLiteral("longest"))),
        "ms", 50, true);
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
        measure("new", kNewHost, true, 9, true, 300);
    // The old page rebuilds every marker for each scene: at 100,000 one change takes minutes, so it
    // is measured three times, and given up after a time.
    if (!arguments.contains(QStringLiteral("--only-new")))
        measure("before", kBeforeHost, largestBefore, 3, false, 120);
    return 0;
}
