#include "core/async.h"
#include "core/clock.h"
#include "core/errors.h"
#include "platform/web_view.h"
#include "support/settle_events.h"
#include "support/task_wait.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QInputMethodEvent>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <QWidget>
#include <gtest/gtest.h>
#include <signal.h>

using namespace orvanta;

namespace {

// The scheme and the browser flags must be in place before the application object exists.
const bool prepared = [] {
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    prepareWebEngine();
    // Someone reading the engine's own log: it must start all the same (without a shared OpenGL
    // context, that log's info level once read a null one).
    QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=true"));
    return true;
}();

template <typename T> T wait(QCoro::Task<T>&& task)
{
    return test::waitForTask(std::move(task), 60000);
}

void write(const QString& path, const QByteArray& text)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

QByteArray mappedFiles(const QString& process = QStringLiteral("self"))
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(process));
    return maps.open(QIODevice::ReadOnly) ? maps.readAll() : QByteArray();
}

// Options of an incognito environment whose program pages come from `pages`, with `html` as its
// index page.
WebEnvironmentOptions servingIndex(const QTemporaryDir& pages, const QByteArray& html)
{
    write(pages.filePath(QStringLiteral("index.html")), html);
    WebEnvironmentOptions options;
    options.incognito = true;
    options.resources = resourceFolderProvider(pages.path());
    return options;
}

bool webEngineMapped()
{
    return mappedFiles().contains("libQt6WebEngineCore");
}

// The engine's renderer processes started under this test: forked by its zygote, they keep the
// zygote's command line, so they are told apart by standing below it.
QStringList renderers()
{
    const auto parentOf = [](const QString& pid) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            return QString();
        // pid (name) state ppid ...
        const QString text = QString::fromLatin1(stat.readAll());
        return text.mid(text.lastIndexOf(u')') + 2).split(u' ').value(1);
    };
    const QString self = QString::number(QCoreApplication::applicationPid());
    QStringList found;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile command(QStringLiteral("/proc/%1/cmdline").arg(entry));
        if (!command.open(QIODevice::ReadOnly) || !command.readAll().contains("QtWebEngineProcess"))
            continue;
        const QString zygote = parentOf(entry);
        if (!zygote.isEmpty() && zygote != self && parentOf(zygote) == self)
            found << entry;
    }
    return found;
}

// The widget the engine's view takes its input through.
QWidget* inputTarget(QWidget* view)
{
    QWidget* target = view;
    while (target->focusProxy())
        target = target->focusProxy();
    return target;
}

} // namespace

// The engine is loaded with the first environment, draws in software and takes the user's mouse,
// wheel, keys and input method in the program's window.
TEST(WebView, ShowsAPageAndTakesTheUsersInput)
{
    ASSERT_TRUE(prepared);
    QWidget window;
    window.resize(400, 300);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EngineWebViewService service;
    EXPECT_FALSE(webEngineMapped()) << "loaded only when first asked for";

    QTemporaryDir pages;
    const WebEnvironmentOptions options = servingIndex(pages,
        "<!doctype html><html><head><meta charset=\"utf-8\"><script>window.orvanta = { two: async () => 2 };"
        "window.seen = [];"
        "addEventListener('mousedown', (e) => seen.push(['down', e.clientX, e.clientY, e.button]));"
        "addEventListener('mouseup', (e) => seen.push(['up', e.clientX, e.clientY]));"
        "addEventListener('wheel', (e) => seen.push(['wheel', Math.sign(e.deltaY)]));"
        "</script></head><body style=\"height: 3000px; margin: 0\">"
        "<p style=\"font-size: 40px\">Orvanta</p>"
        "<input id=\"field\" style=\"position: absolute; left: 10px; top: 120px; width: "
        "200px\"></body></html>");
    auto environment = service.createEnvironment(options);

    bool loaded = false;
    WebCallbacks callbacks;
    callbacks.loadStopped = [&](const QUrl&) { loaded = true; };
    const QUrl page(QStringLiteral("%1://app/index.html").arg(kWebResourceScheme));
    WebViewWidget* view = environment->createView(WebSettings {}, page, callbacks, &window);
    view->resize(window.size());
    view->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return loaded; }, 60000));
    ScriptResult two
        = wait(view->controller().callAsync(QStringLiteral("return await window.orvanta.two();")));
    ASSERT_TRUE(two.ok()) << two.error->toStdString();
    EXPECT_EQ(two.value, Json(2));

    // Drawn in software: the page's text is on screen, and no OpenGL driver came with it.
    const auto textShown = [&] {
        const QImage picture = window.grab().toImage();
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                if (qGray(picture.pixel(x, y)) < 96)
                    return true;
        return false;
    };
    EXPECT_TRUE(QTest::qWaitFor(textShown, 10000));
    const QByteArray files = mappedFiles();
    EXPECT_TRUE(files.contains("libQt6WebEngineCore"));
    for (const char* driver : { "/dri/", "libGLX_mesa", "libEGL_mesa", "libLLVM" })
        EXPECT_FALSE(files.contains(driver)) << driver;

    // Mouse and wheel reach the page where they happened.
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QWidget* target = inputTarget(view);
    QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(30, 40));
    QWheelEvent wheel(QPointF(50, 50), target->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, -120),
        Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(target, &wheel);
    const Json expected = Json::parse(R"([["down",30,40,0],["up",30,40],["wheel",1]])");
    Json seen;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            seen = wait(view->controller().callAsync(QStringLiteral("return window.seen;")))
                       .value.value_or(Json());
            return seen.size() >= expected.size();
        },
        10000));
    EXPECT_EQ(seen, expected);

    // Typed keys and a character composed by an input method reach the page's text field.
    wait(view->controller().callAsync(QStringLiteral("window.scrollTo(0, 0); return true;")));
    QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(60, 130));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return wait(view->controller().callAsync(QStringLiteral("return document.activeElement.id;")))
                       .value
                == Json("field");
        },
        10000));
    QTest::keyClicks(target, QStringLiteral("ab"));
    QInputMethodEvent composing(QStringLiteral("e"), {});
    QCoreApplication::sendEvent(target, &composing);
    QInputMethodEvent composed;
    composed.setCommitString(QStringLiteral("\u00e9"));
    QCoreApplication::sendEvent(target, &composed);
    Json typed;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            typed = wait(view->controller().callAsync(
                             QStringLiteral("return document.getElementById('field').value;")))
                        .value.value_or(Json());
            return typed == Json("ab\u00e9");
        },
        10000))
        << typed.dump();
    delete view;
    environment.reset();
    // The profile and its pages go with the deferred deletions, before the next test's environment.
    test::settleEvents();
}

TEST(WebView, ServesProgramPagesRunsScriptsAndAnswersHandlers)
{
    ASSERT_TRUE(prepared);
    EngineWebViewService service;
    ASSERT_TRUE(service.availableVersion().has_value());

    QTemporaryDir pages;
    write(pages.filePath(QStringLiteral("index.html")),
        "<!doctype html><html><head><meta charset=\"utf-8\"><script src=\"page.js\"></script></head>"
        "<body>Orvanta</body></html>");
    write(pages.filePath(QStringLiteral("page.js")),
        "window.orvanta = {\n"
        "  add: async (a, b) => a + b,\n"
        "  ask: async (q) => await window.orvantaHost.callHandler('answer', q, 2),\n"
        "  askMissing: async () => await window.orvantaHost.callHandler('nobody'),\n"
        "  fail: async () => { throw new Error('boom'); },\n"
        "};\n");

    QTemporaryDir data;
    FakeClock clock;
    WebEnvironmentOptions options;
    options.userDataFolder = data.filePath(QStringLiteral("Browser"));
    options.resources = resourceFolderProvider(pages.path());
    options.clock = &clock;
    auto environment = service.createEnvironment(options);

    bool loaded = false;
    QString failure;
    QList<NavigationAction> navigations;
    WebCallbacks callbacks;
    callbacks.loadStopped = [&](const QUrl&) { loaded = true; };
    callbacks.loadFailed = [&](const QUrl&, const QString& error) { failure = error; };
    callbacks.navigation = [&](const NavigationAction& action) {
        navigations.append(action);
        return action.url.scheme() == QLatin1String(kWebResourceScheme) ? NavigationDecision::allow
                                                                        : NavigationDecision::cancel;
    };
    const QUrl page(QStringLiteral("%1://app/index.html?v=1").arg(kWebResourceScheme));
    auto controller = environment->createHeadless(WebSettings {}, page, callbacks);
    ASSERT_TRUE(QTest::qWaitFor([&] { return loaded || !failure.isEmpty(); }, 60000));
    ASSERT_TRUE(loaded) << failure.toStdString();
    EXPECT_EQ(controller->url(), page);

    ScriptResult sum = wait(controller->callAsync(
        QStringLiteral("return await window.orvanta.add(a, b);"), Json { { "a", 2 }, { "b", 3.5 } }));
    ASSERT_TRUE(sum.ok()) << sum.error->toStdString();
    EXPECT_EQ(sum.value, Json(5.5));

    // A handler that answers later, after the program did its own waiting.
    controller->addHandler(QStringLiteral("answer"), [](Json arguments) -> QCoro::Task<std::optional<Json>> {
        Completion<void> later;
        QTimer::singleShot(10, [later]() mutable { later.setValue(); });
        co_await later;
        co_return Json { { "echo", arguments.at(0) }, { "n", arguments.at(1) } };
    });
    ScriptResult asked = wait(controller->callAsync(
        QStringLiteral("return await window.orvanta.ask(q);"), Json { { "q", "Zürich \u2028 \"x\"" } }));
    ASSERT_TRUE(asked.ok()) << asked.error->toStdString();
    EXPECT_EQ(asked.value, (Json { { "echo", "Zürich \u2028 \"x\"" }, { "n", 2 } }));

    ScriptResult failed = wait(controller->callAsync(QStringLiteral("return await window.orvanta.fail();")));
    EXPECT_EQ(failed.error, QStringLiteral("boom"));
    ScriptResult missingHandler
        = wait(controller->callAsync(QStringLiteral("return await window.orvanta.askMissing();")));
    EXPECT_EQ(missingHandler.error, QStringLiteral("No handler nobody"));
    ScriptResult nothing = wait(controller->callAsync(QStringLiteral("await 0;")));
    EXPECT_TRUE(nothing.ok());
    EXPECT_FALSE(nothing.value.has_value());

    // Files the program does not have are not found, and paths cannot leave the page folder.
    ScriptResult fetched = wait(controller->callAsync(
        QStringLiteral("const out = [];"
                       "for (const p of ['page.js', 'missing.js', '../../etc/passwd']) {"
                       "  out.push(await new Promise((resolve) => {"
                       "    const s = document.createElement('script'); s.src = p;"
                       "    s.onload = () => resolve('ok'); s.onerror = () => resolve('missing');"
                       "    document.head.appendChild(s); })); }"
                       "return out;")));
    ASSERT_TRUE(fetched.ok()) << fetched.error->toStdString();
    EXPECT_EQ(fetched.value, (Json { "ok", "missing", "missing" }));

    // A call the page never answers ends at its time limit.
    auto hanging
        = controller->callAsync(QStringLiteral("await new Promise(() => {});"), Json::object(), 20000);
    bool timedOut = false;
    [](QCoro::Task<ScriptResult> task, bool& timedOut) -> QCoro::Task<void> {
        try {
            co_await std::move(task);
        } catch (const TimeoutError&) {
            timedOut = true;
        }
    }(std::move(hanging), timedOut);
    QCoreApplication::processEvents();
    clock.advance(20000);
    EXPECT_TRUE(QTest::qWaitFor([&] { return timedOut; }, 1000));

    // Leaving the program's pages is the program's decision.
    const auto before = navigations.size();
    ScriptResult left = wait(controller->callAsync(
        QStringLiteral("location.href = 'https://example.org/elsewhere'; return true;")));
    EXPECT_TRUE(left.ok());
    ASSERT_TRUE(QTest::qWaitFor([&] { return navigations.size() > before; }, 5000));
    EXPECT_EQ(navigations.last().url, QUrl(QStringLiteral("https://example.org/elsewhere")));
    EXPECT_EQ(controller->url(), page);

    EXPECT_THROW(
        wait(controller->callAsync(QStringLiteral("return 1;"), Json { { "not valid", 1 } })), ArgumentError);
    controller.reset();
    environment.reset();
    // The profile and its pages go with the deferred deletions, before the next test's environment.
    test::settleEvents();
}

// A renderer that ends takes its document with it, visibly: calls end, the page reports a failed
// load, and the next load brings the page back.
TEST(WebView, ACrashedRendererIsReportedAndTheNextLoadRecovers)
{
    ASSERT_TRUE(prepared);
    EngineWebViewService service;
    QTemporaryDir pages;
    const WebEnvironmentOptions options
        = servingIndex(pages, "<!doctype html><html><body>Orvanta</body></html>");
    const QUrl page(QStringLiteral("%1://app/index.html").arg(kWebResourceScheme));

    auto environment = service.createEnvironment(options);
    int loads = 0;
    QStringList failures;
    WebCallbacks callbacks;
    callbacks.loadStopped = [&](const QUrl&) { ++loads; };
    callbacks.loadFailed = [&](const QUrl&, const QString& error) { failures << error; };
    auto controller = environment->createHeadless(WebSettings {}, page, callbacks);
    ASSERT_TRUE(QTest::qWaitFor([&] { return loads > 0; }, 60000));
    QStringList running;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !(running = renderers()).isEmpty(); }, 10000));

    std::optional<ScriptResult> hanging;
    runDetached([](WebController& page, std::optional<ScriptResult>& out) -> QCoro::Task<void> {
        ScriptResult result = co_await page.callAsync(
            QStringLiteral("window.orvantaHanging = true; await new Promise(() => {});"));
        out = result;
    }(*controller, hanging));
    // The renderer ends only once it runs the call that never answers.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return wait(controller->callAsync(QStringLiteral("return window.orvantaHanging === true;"))).value
                == Json(true);
        },
        10000));
    for (const QString& renderer : running)
        ::kill(renderer.toInt(), SIGKILL);
    ASSERT_TRUE(QTest::qWaitFor([&] { return hanging.has_value() && !failures.isEmpty(); }, 10000));
    EXPECT_EQ(hanging->error, QStringLiteral("Web engine stopped"));
    EXPECT_TRUE(failures.contains(QStringLiteral("Web engine stopped"))) << failures.join(u'|').toStdString();

    loads = 0;
    controller->load(page);
    ASSERT_TRUE(QTest::qWaitFor([&] { return loads > 0; }, 60000));
    const ScriptResult text
        = wait(controller->callAsync(QStringLiteral("return document.body.textContent;")));
    EXPECT_EQ(text.value, Json("Orvanta")) << text.error.value_or(QString()).toStdString();
    controller.reset();
    environment.reset();
    // The profile and its pages go with the deferred deletions, before the next test's environment.
    test::settleEvents();
}

// A page with a transparent background shows what lies under the view where it draws nothing.
TEST(WebView, ATransparentPageShowsWhatLiesUnderIt)
{
    ASSERT_TRUE(prepared);
    EngineWebViewService service;
    QTemporaryDir pages;
    const WebEnvironmentOptions options = servingIndex(pages,
        "<!doctype html><html><body style=\"margin: 0; background: transparent\">"
        "<div style=\"width: 40px; height: 40px; background: #0000ff\"></div></body></html>");
    auto environment = service.createEnvironment(options);
    QWidget window;
    window.resize(200, 150);
    window.setStyleSheet(QStringLiteral("background: #ff0000"));
    WebSettings settings;
    settings.transparentBackground = true;
    WebViewWidget* view = environment->createView(
        settings, QUrl(QStringLiteral("%1://app/index.html").arg(kWebResourceScheme)), {}, &window);
    view->resize(window.size());
    window.show();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QImage picture = window.grab().toImage();
            return picture.pixelColor(10, 10) == QColor(0, 0, 255)
                && picture.pixelColor(150, 100) == QColor(255, 0, 0);
        },
        20000));
    delete view;
    environment.reset();
    // The profile and its pages go with the deferred deletions, before the next test's environment.
    test::settleEvents();
}
