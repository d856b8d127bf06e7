/*
 * Tests the engine from its inputs up to a running application: argument conversion, lifecycle
 * steps, the plugin registry, frame callbacks and the loading of an application library. The
 * engine tests build a project around a test library, create a controller, publish plugins, and
 * then call run, which leaves the entry point to the event loop. Results come back through
 * properties the test application sets on the engine, or through the startFailed signal, so these
 * tests have to process events before they look.
 */
#include "engine/engine.h"
#include "engine/engine_view.h"
#include "engine/lifecycle.h"
#include "platform/deep_links.h"
#include "platform/url_launcher.h"

#include <QCoreApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace orvanta;

TEST(CommandLineArguments, ConvertsEveryArgumentAfterTheProgramName)
{
    const QByteArray longText(40000, 'a');
    // 32766 letters and one character outside the basic plane, which takes two UTF-16 units, make
    // 32768 units. A cut at 32767 would keep half of the pair.
    const QByteArray pairAtCut = QByteArray(32766, 'a') + "\xF0\x9F\x98\x80"; // U+1F600 split by the limit
    const char* argv[] = { "/usr/bin/orvanta", "plain", "Zürich 東京 😀", "bad\xC3(",
        "\xED\xA0\x80", // an encoded surrogate
        "", "orvanta://login-callback?code=1", longText.constData(), pairAtCut.constData() };
    const QList<QByteArray> converted = commandLineArguments(int(std::size(argv)), argv);
    // Nine entries less the program name. Arguments that cannot be converted keep their place as
    // empty ones, so later positions do not shift.
    ASSERT_EQ(converted.size(), 8);
    EXPECT_EQ(converted[0], "plain");
    EXPECT_EQ(QString::fromUtf8(converted[1]), QStringLiteral("Zürich 東京 😀"));
    // One invalid byte sequence empties the whole argument; the readable part "bad" is not kept.
    EXPECT_EQ(converted[2], "");
    EXPECT_EQ(converted[3], "");
    EXPECT_EQ(converted[4], "");
    EXPECT_EQ(converted[5], "orvanta://login-callback?code=1");
    // Too long but valid text is shortened, from 40000 to 32767 letters.
    EXPECT_EQ(converted[6], QByteArray(32767, 'a'));
    // The cut falls inside the pair, and the result is empty rather than the 32766 letters before
    // it.
    EXPECT_EQ(converted[7], "");

    EXPECT_TRUE(commandLineArguments(1, argv).isEmpty());
    // With a count of zero the array may be null.
    EXPECT_TRUE(commandLineArguments(0, nullptr).isEmpty());
}

TEST(Lifecycle, StateFollowsWindowAndApplication)
{
    // The inputs of lifecycleStateFor and the state expected from them. The rows show which input
    // wins: minimised gives hidden even with focus, and a suspended application gives paused even
    // with a visible, focused window.
    struct Case {
        bool visible, minimised, focused;
        Qt::ApplicationState application;
        AppLifecycleState expected;
    };
    const Case cases[] = {
        { true, false, true, Qt::ApplicationActive, AppLifecycleState::resumed },
        // Another program's window has the focus.
        { true, false, false, Qt::ApplicationInactive, AppLifecycleState::inactive },
        // Another window of this program has the focus.
        { true, false, false, Qt::ApplicationActive, AppLifecycleState::inactive },
        { true, true, false, Qt::ApplicationInactive, AppLifecycleState::hidden },
        { true, true, true, Qt::ApplicationActive, AppLifecycleState::hidden },
        { false, false, false, Qt::ApplicationActive, AppLifecycleState::hidden },
        { true, false, true, Qt::ApplicationHidden, AppLifecycleState::hidden },
        { true, false, true, Qt::ApplicationSuspended, AppLifecycleState::paused },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(lifecycleStateFor({ c.visible, c.minimised, c.focused, c.application }), c.expected)
            << c.visible << c.minimised << c.focused << int(c.application);
    }
}

TEST(Lifecycle, ObserversSeeEveryStepInOrder)
{
    using S = AppLifecycleState;
    struct Recorder : LifecycleObserver {
        std::vector<S> seen;
        void didChangeAppLifecycleState(S state) override { seen.push_back(state); }
    };
    Lifecycle lifecycle;
    Recorder first, second;
    lifecycle.addObserver(&first);
    lifecycle.addObserver(&second);
    // Before the first report there is no state at all, which differs from being hidden.
    EXPECT_FALSE(lifecycle.state().has_value());

    lifecycle.report(S::resumed); // the first report goes straight there
    lifecycle.report(S::hidden); // minimised
    lifecycle.report(S::hidden); // no change, no report
    lifecycle.report(S::resumed); // restored
    // The second observer leaves before the last report, so its record ends at the second resumed.
    lifecycle.removeObserver(&second);
    lifecycle.report(S::paused);
    // A report is broken into neighbouring steps: resumed to hidden passes inactive, and resumed
    // to paused passes inactive and hidden. The repeated hidden adds nothing, which leaves eight
    // entries for four effective reports.
    EXPECT_EQ(first.seen,
        (std::vector<S> { S::resumed, S::inactive, S::hidden, S::inactive, S::resumed, S::inactive, S::hidden,
            S::paused }));
    EXPECT_EQ(second.seen, (std::vector<S> { S::resumed, S::inactive, S::hidden, S::inactive, S::resumed }));
    EXPECT_EQ(lifecycle.state(), S::paused);
    // From paused to detached is a single step, with no states between.
    EXPECT_EQ(lifecycleTransitions(S::paused, S::detached), std::vector<S> { S::detached });
}

TEST(Lifecycle, AnObserverMayRemoveItselfWhileBeingTold)
{
    // Changes the observer list from inside the callback, so the lifecycle has to cope with a list
    // that shrinks while it is telling its observers.
    struct Once : LifecycleObserver {
        Lifecycle* lifecycle = nullptr;
        int calls = 0;
        void didChangeAppLifecycleState(AppLifecycleState) override
        {
            ++calls;
            lifecycle->removeObserver(this);
        }
    };
    Lifecycle lifecycle;
    Once once;
    once.lifecycle = &lifecycle;
    lifecycle.addObserver(&once);
    lifecycle.report(AppLifecycleState::resumed);
    // This second change would raise the count to 2 if the removal had not taken effect.
    lifecycle.report(AppLifecycleState::inactive);
    EXPECT_EQ(once.calls, 1);
}

TEST(PluginRegistry, FindsPluginsByNameAndInterface)
{
    PluginRegistry registry;
    registry.registrarFor(QStringLiteral("deep_links"))->publish(std::make_shared<FakeDeepLinks>());
    registry.registrarFor(QStringLiteral("url_launcher"))->publish(std::make_shared<FakeUrlLauncher>());
    EXPECT_EQ(
        registry.names(), (QStringList { QStringLiteral("deep_links"), QStringLiteral("url_launcher") }));
    // A lookup needs both the name and the interface to fit; otherwise it gives null, as the two
    // last checks show.
    EXPECT_NE(registry.get<DeepLinks>(QStringLiteral("deep_links")), nullptr);
    EXPECT_NE(registry.get<UrlLauncher>(QStringLiteral("url_launcher")), nullptr);
    // The right name with the wrong interface, and a name nobody registered.
    EXPECT_EQ(registry.get<UrlLauncher>(QStringLiteral("deep_links")), nullptr);
    EXPECT_EQ(registry.get<DeepLinks>(QStringLiteral("share")), nullptr);
}

TEST(EngineView, FrameCallbacksWaitForTheRootAndRunOnce)
{
    EngineView view;
    view.resize(200, 100);
    int frames = 0;
    // Registered before there is a root: the callback has to be kept, not dropped, until something
    // can be drawn.
    view.addNextFrameCallback([&] { ++frames; });
    QCoreApplication::processEvents();
    EXPECT_EQ(frames, 0) << "no frame before a root is mounted";

    view.setRoot(new QLabel(QStringLiteral("root")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return frames == 1; }, 2000)); // drawn off screen, the view is hidden
    QCoreApplication::processEvents();
    // Another round of events must not run the callback again; a further frame needs a new
    // registration, as below.
    EXPECT_EQ(frames, 1);

    view.show();
    view.addNextFrameCallback([&] { ++frames; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return frames == 2; }, 2000));
}

namespace {

// Takes the default project for a data folder and swaps in the library under test and its
// arguments.
EngineProject projectFor(const QString& library, QList<QByteArray> arguments = {})
{
    EngineProject project = EngineProject::fromDataFolder(QStringLiteral("data"));
    project.applicationLibrary = library;
    project.entryArguments = std::move(arguments);
    return project;
}

} // namespace

TEST(Engine, RefusesAMissingLibraryOrOneWithoutEntryPoint)
{
    QString error;
    EXPECT_EQ(EngineViewController::create(
                  100, 100, projectFor(QStringLiteral("/nonexistent/app.so")), QStringLiteral("/"), &error),
        nullptr);
    EXPECT_TRUE(error.contains(QStringLiteral("missing"))) << error.toStdString();

    // Emptied so that the second message cannot be mistaken for the one left by the first attempt.
    error.clear();
    EXPECT_EQ(EngineViewController::create(
                  100, 100, projectFor(QStringLiteral(TEST_NO_ENTRY_LIBRARY)), QStringLiteral("/"), &error),
        nullptr);
    // The message has to name the symbol that was looked for.
    EXPECT_TRUE(error.contains(QStringLiteral("orvanta_app_main"))) << error.toStdString();
}

TEST(Engine, CallsTheEntryPointAfterRegistrationWithItsArguments)
{
    QString error;
    auto controller = EngineViewController::create(320, 200,
        projectFor(QStringLiteral(TEST_APP_LIBRARY), { "first", QString("Zürich").toUtf8(), "" }),
        QStringLiteral("/"), &error);
    ASSERT_NE(controller, nullptr) << error.toStdString();
    Engine* engine = controller->engine();
    EXPECT_EQ(engine->view()->size(), QSize(320, 200));
    // Published between create and run, because the test application records the plugin names at
    // the moment its entry point is called.
    engine->plugins().registrarFor(QStringLiteral("deep_links"))->publish(std::make_shared<FakeDeepLinks>());

    bool framed = false;
    // The test application sets its properties before it mounts the root, and frames wait for the
    // root. Once this callback has run, the properties can be read.
    engine->view()->addNextFrameCallback([&] { framed = true; });
    engine->run();
    EXPECT_FALSE(engine->property("receivedArguments").isValid()) << "the entry runs on the event loop";
    EXPECT_TRUE(QTest::qWaitFor([&] { return framed; }, 2000));
    // The empty third argument has to arrive as an entry of its own.
    EXPECT_EQ(engine->property("receivedArguments").toStringList(),
        (QStringList { QStringLiteral("first"), QStringLiteral("Zürich"), QString() }));
    EXPECT_EQ(
        engine->property("pluginsAtEntry").toStringList(), QStringList { QStringLiteral("deep_links") });
    EXPECT_NE(engine->view()->root(), nullptr);
}

TEST(Engine, ReportsAFailingEntryPoint)
{
    QString error;
    // The argument makes the test application return 7 before it mounts a root. Creation still
    // succeeds, since the entry point has not run yet.
    auto controller = EngineViewController::create(
        100, 100, projectFor(QStringLiteral(TEST_APP_LIBRARY), { "--fail" }), QStringLiteral("/"), &error);
    ASSERT_NE(controller, nullptr);
    // Listens before run, so the signal cannot be missed.
    QSignalSpy failed(controller->engine(), &Engine::startFailed);
    controller->engine()->run();
    ASSERT_TRUE(failed.wait(2000));
    EXPECT_TRUE(failed.first().first().toString().contains(QStringLiteral("code 7")));
}
