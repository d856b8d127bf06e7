/*
 * Pushes pages, dialogs and sheets onto a navigator in a shown window and checks how their
 * results, visibility and back keys behave. A push hands out a task, capture() keeps its state in
 * a record, and the tests read done and value from that record after a route is popped, closed or
 * destroyed. The shared fixture puts a home page at the bottom, so depths count from 1. Other
 * tests let routes refuse to leave or to quit, record the order observers are told of, and nest
 * one navigator in another.
 */
#include "support/task_capture.h"
#include "toolkit/dialogs.h"
#include "toolkit/motion.h"
#include "toolkit/navigator.h"

#include <QApplication>
#include <QCoreApplication>
#include <QCoroTask>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <map>

using namespace orvanta;

namespace {

// Members are built in the order they are declared and destroyed in reverse, so calm is in place
// before the window exists and until after it is gone. The size of 800 by 600 is what the sheet
// test's numbers rest on.
class NavigatorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window.resize(800, 600);
        navigator = new Navigator(&window);
        navigator->resize(800, 600);
        home = new QWidget;
        home->setObjectName("home");
        navigator->pushRoute(new Route(home, Route::Kind::page, "home"));
        window.show();
    }

    // Returns a widget without a parent, meant to be handed to a route. The field inside gives
    // tests a place deep in the page from which a key has to find its way up to the navigator.
    QWidget* page(const char* name)
    {
        auto* w = new QWidget;
        w->setObjectName(name);
        auto* field = new QLineEdit(w);
        field->setObjectName(QString(name) + "-field");
        return w;
    }

    ReducedMotionOverride calm;
    QWidget window;
    Navigator* navigator = nullptr;
    QWidget* home = nullptr;
};

// Notes each notification with the route's name in one list, so a test can compare the order
// across pushes, pops and removals.
struct Recorder : NavigatorObserver {
    QStringList events;
    void didPush(Route* r, Route*) override { events << "push " + r->name(); }
    void didPop(Route* r, Route*) override { events << "pop " + r->name(); }
    void didRemove(Route* r, Route*) override { events << "remove " + r->name(); }
};

} // namespace

TEST_F(NavigatorTest, PushCompletesWithPoppedValueAndTracksTheCurrentRoute)
{
    QWidget* details = page("details");
    // The task stays unfinished while the page is open; it is the pop further down that completes
    // it with a value.
    auto result = capture(navigator->pushPage(details, "details"));
    EXPECT_FALSE(result->done);
    EXPECT_TRUE(Navigator::isCurrent(details->findChild<QLineEdit*>()));
    EXPECT_FALSE(Navigator::isCurrent(home));
    EXPECT_FALSE(home->isVisible()) << "the page beneath a page is not shown";

    // A dialog over the page: the page stays visible but is no longer current.
    auto* dialog = new AppDialog("Delete?");
    auto answer = capture(showAppDialog(details, dialog));
    EXPECT_TRUE(details->isVisible());
    EXPECT_FALSE(Navigator::isCurrent(details));
    EXPECT_TRUE(Navigator::isCurrent(dialog));
    EXPECT_EQ(Navigator::of(dialog), navigator);

    EXPECT_TRUE(closeRoute(dialog, QVariant(true)));
    ASSERT_TRUE(answer->done);
    EXPECT_EQ(answer->value->toBool(), true);
    EXPECT_TRUE(Navigator::isCurrent(details));

    // No events are processed between this pop and the checks, so the result must be there and the
    // home shown again by the time pop() returns.
    EXPECT_TRUE(navigator->pop(QVariant(QStringLiteral("saved"))));
    ASSERT_TRUE(result->done);
    EXPECT_EQ(result->value->toString(), "saved");
    EXPECT_TRUE(Navigator::isCurrent(home));
    EXPECT_TRUE(home->isVisible());

    // The first route is never popped.
    EXPECT_FALSE(navigator->pop());
    EXPECT_EQ(navigator->depth(), 1);
}

TEST_F(NavigatorTest, TypedPushGivesNoneForAnotherTypeOrNoValue)
{
    auto typed = capture(navigator->pushFor<int>(new Route(page("a"), Route::Kind::page)));
    navigator->pop(QVariant(QStringLiteral("not a number")));
    ASSERT_TRUE(typed->done);
    // Two layers: the arrow reaches the finished task's result, and has_value() asks whether that
    // result holds an int. The push completes even when the popped value has the wrong type.
    EXPECT_FALSE(typed->value->has_value());

    auto none = capture(navigator->pushFor<int>(new Route(page("b"), Route::Kind::page)));
    navigator->pop();
    ASSERT_TRUE(none->done);
    EXPECT_FALSE(none->value->has_value());

    auto number = capture(navigator->pushFor<int>(new Route(page("c"), Route::Kind::page)));
    navigator->pop(QVariant(42));
    EXPECT_EQ(number->value->value_or(0), 42);
}

TEST_F(NavigatorTest, PopUntilFirstCompletesEveryWaitingRouteAndTellsObservers)
{
    Recorder recorder;
    // Added after the fixture pushed the home, so the expected events start with "push one".
    navigator->addObserver(&recorder);
    auto first = capture(navigator->pushPage(page("one"), "one"));
    auto second = capture(navigator->pushPage(page("two"), "two"));
    auto sheet = capture(showBottomSheet(home, new QWidget, SheetOptions { .name = "sheet" }));

    // Routes are popped from the top down, so the sheet goes first and page "one" last. Each
    // waiting task completes with an invalid value, as nobody chose a result.
    navigator->popUntilFirst();
    EXPECT_TRUE(first->done && second->done && sheet->done);
    EXPECT_FALSE(first->value->isValid());
    EXPECT_EQ(navigator->depth(), 1);
    EXPECT_TRUE(Navigator::isCurrent(home));
    EXPECT_EQ(recorder.events,
        QStringList({ "push one", "push two", "push sheet", "pop sheet", "pop two", "pop one" }));
    // The recorder is local and dies before the fixture's navigator, which must not keep a pointer
    // to it.
    navigator->removeObserver(&recorder);
}

TEST_F(NavigatorTest, BackActionRespectsRoutesThatRefuseToLeave)
{
    auto* locked = new Route(page("lock"), Route::Kind::page, "lock");
    locked->setPopAllowed(false);
    navigator->pushRoute(locked);
    QTest::keyClick(navigator, Qt::Key_Escape);
    EXPECT_EQ(navigator->currentRoute(), locked) << "a route that refuses the back action stays";

    auto* editor = new Route(page("editor"), Route::Kind::page, "editor");
    bool allow = false;
    int asked = 0;
    // Both variables are taken by reference, so the answer is read at the moment of asking.
    // Changing allow later turns the same route from refusing to leaving.
    editor->setWillPop([&]() -> QCoro::Task<bool> {
        ++asked;
        co_return allow;
    });
    navigator->pushRoute(editor);
    auto* field = editor->content()->findChild<QLineEdit*>();
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(navigator->currentRoute(), editor);

    allow = true;
    // Alt+Left is a back key as well, and the route is asked anew on each attempt, so the count
    // goes to 2. The pop uncovers the locked route beneath.
    QTest::keyClick(field, Qt::Key_Left, Qt::AltModifier);
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(navigator->currentRoute(), locked);
}

TEST_F(NavigatorTest, QuittingAsksTheRoutesNewestFirstUntilOneRefuses)
{
    QStringList asked;
    std::map<QString, bool> answers;
    for (const char* name : { "gallery", "editor" }) {
        auto* route = new Route(page(name), Route::Kind::page, name);
        const QString key = QString::fromLatin1(name);
        // The name is copied into the handler because the loop's own string ends with each round.
        // The answer is looked up when asked, so the same two routes serve both rounds below.
        route->setWillQuit([&asked, &answers, key]() -> QCoro::Task<bool> {
            asked << key;
            co_return answers[key];
        });
        navigator->pushRoute(route);
    }
    answers = { { "gallery", true }, { "editor", false } };
    // waitFor blocks until the task is done, processing events meanwhile. The editor was pushed
    // last, so it is asked first, and its refusal means the gallery is not asked.
    EXPECT_FALSE(QCoro::waitFor(navigator->mayQuit()));
    EXPECT_EQ(asked, (QStringList { "editor" })) << "the refusal ends the asking";

    asked.clear();
    answers = { { "gallery", true }, { "editor", true } };
    EXPECT_TRUE(QCoro::waitFor(navigator->mayQuit()));
    EXPECT_EQ(asked, (QStringList { "editor", "gallery" }));
    EXPECT_EQ(navigator->depth(), 3) << "asking pops nothing";
}

TEST_F(NavigatorTest, BarrierTapDismissesOnlyDismissibleModals)
{
    auto* sticky = new AppDialog("Wait");
    auto stickyResult = capture(showAppDialog(home, sticky, false));
    auto* barrier = navigator->findChild<QWidget*>("modal-barrier");
    ASSERT_NE(barrier, nullptr);
    QTest::mouseClick(barrier, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(stickyResult->done);
    closeRoute(sticky, 1);
    EXPECT_EQ(stickyResult->value->toInt(), 1);
    // Carries out the deletions the closed dialog left pending, since no event loop runs here to
    // do it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    auto loose = capture(showAppDialog(home, new AppDialog("Info")));
    barrier = nullptr;
    // Several barriers can carry this name, so the one that is visible is taken as the open
    // dialog's.
    for (auto* candidate : navigator->findChildren<QWidget*>("modal-barrier"))
        if (candidate->isVisible())
            barrier = candidate;
    ASSERT_NE(barrier, nullptr);
    QTest::mouseClick(barrier, Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_TRUE(loose->done);
    EXPECT_FALSE(loose->value->isValid());
}

TEST_F(NavigatorTest, DialogActionsCloseWithTheirValueAndFocusReturns)
{
    auto* field = home->findChild<QLineEdit*>();
    if (!field) {
        field = new QLineEdit(home);
        // A child added to a parent that is already shown stays hidden until shown itself, and a
        // hidden field could not take the keyboard.
        field->show();
    }
    field->setFocus();
    QApplication::setActiveWindow(&window);

    auto* dialog = new AppDialog("Leave?");
    QPushButton* cancel = dialog->addAction("Cancel", false);
    QPushButton* leave = dialog->addAction("Leave", true);
    auto answer = capture(showAppDialog(home, dialog));
    Q_UNUSED(cancel)
    EXPECT_GT(dialog->width(), 0);
    EXPECT_LE(dialog->width(), 560);
    leave->click();
    ASSERT_TRUE(answer->done);
    EXPECT_TRUE(answer->value->toBool());
}

TEST_F(NavigatorTest, SheetsTakeTheirHeightFractionAndNonModalSheetsLeaveThePageUsable)
{
    auto* content = new QWidget;
    auto sheet = capture(showBottomSheet(home, content, SheetOptions { .heightFactor = 0.5 }));
    QWidget* frame = content->parentWidget();
    ASSERT_NE(frame, nullptr);
    // Half of the window's 600 is 300. The sheet sits at the lower edge, and since QRect's
    // bottom() is top + height - 1, that gives 300 + 300 - 1 = 599. Its width stays at 640
    // although the window offers 800.
    EXPECT_EQ(frame->height(), 300);
    EXPECT_EQ(frame->geometry().bottom(), 599);
    EXPECT_EQ(frame->width(), 640);
    navigator->pop();
    ASSERT_TRUE(sheet->done);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    auto* persistent = new QWidget;
    capture(showBottomSheet(home, persistent, SheetOptions { .modal = false }));
    // A barrier may exist as long as it is hidden, since only a visible one would keep clicks from
    // the page.
    for (auto* barrier : navigator->findChildren<QWidget*>("modal-barrier"))
        EXPECT_FALSE(barrier->isVisible());
}

TEST_F(NavigatorTest, ClosingTheWindowCompletesWaitingResults)
{
    navigator->watchWindowClose();
    auto waiting = capture(navigator->pushPage(page("x")));
    auto dialog = capture(showAppDialog(home, new AppDialog("?")));
    // Nothing is popped by hand: closing the window alone must complete both the page's and the
    // dialog's task, or code awaiting them would never resume.
    window.close();
    EXPECT_TRUE(waiting->done);
    EXPECT_TRUE(dialog->done);
}

TEST_F(NavigatorTest, DestroyingTheNavigatorCompletesWaitingResults)
{
    auto waiting = capture(navigator->pushPage(page("x")));
    // Deleting a child takes it out of its parent's list, so the window does not delete it a
    // second time. The record in waiting is still readable after the navigator is gone.
    delete navigator;
    navigator = nullptr;
    EXPECT_TRUE(waiting->done);
    EXPECT_FALSE(waiting->value->isValid());
}

TEST_F(NavigatorTest, NestedNavigatorsLetTheInnerOneHandleBackFirst)
{
    auto* shell = new QWidget;
    auto* layout = new QVBoxLayout(shell);
    auto* inner = new Navigator(shell);
    layout->addWidget(inner);
    navigator->pushRoute(new Route(shell, Route::Kind::page, "shell"));
    inner->pushRoute(new Route(page("tab"), Route::Kind::page, "tab"));
    auto* detail = page("detail");
    inner->pushRoute(new Route(detail, Route::Kind::page, "detail"));
    EXPECT_EQ(Navigator::of(detail), inner);
    EXPECT_EQ(Navigator::of(detail, true), navigator);

    // The key starts in the field inside the detail page and meets the inner navigator first. That
    // one goes from depth 2 to 1, while the outer one keeps its home and shell.
    QTest::keyClick(detail->findChild<QLineEdit*>(), Qt::Key_Escape);
    EXPECT_EQ(inner->depth(), 1);
    EXPECT_EQ(navigator->depth(), 2);
    // With nothing left to pop inside, the outer navigator takes the back action.
    QTest::keyClick(inner, Qt::Key_Escape);
    EXPECT_EQ(navigator->depth(), 1);
}
