/*
 * Checks how the appearance page follows an AppearanceState whose account reads and saves stay
 * open until the test settles them. A click on a choice goes from the page to the state and on to
 * saveAppearance(), where it waits; meanwhile the choices are disabled, and a failed reply leaves
 * the previous choice in place. Tests start the state and settle its first read before they open()
 * the page, except where the loading itself is the subject.
 */
#include "core/async.h"
#include "home/ui/appearance_page.h"
#include "localization_scope.h"
#include "platform/preferences.h"
#include "state/appearance_state.h"
#include "toolkit/controls.h"
#include "toolkit/snackbar.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <deque>
#include <gtest/gtest.h>

using namespace orvanta;

namespace {

// Account answers handed out by the test.
class ScriptedAppearanceStore : public AppearanceStore {
public:
    // The listener is dropped and the returned function does nothing, so no session change ever
    // reaches the state from here.
    std::function<void()> listenSessionChanges(std::function<void(bool)>) override
    {
        return [] {};
    }
    QCoro::Task<Json> appearance(Json) override
    {
        Completion<Json> reply;
        reads.push_back(reply);
        co_return co_await reply;
    }
    QCoro::Task<void> saveAppearance(Json arguments) override
    {
        // Recorded before the wait, so a test can inspect a save that is still open.
        saves.push_back(arguments);
        Completion<void> reply;
        saveReplies.push_back(reply);
        co_await reply;
    }
    // Settled replies stay in both queues: front() is the first one ever made and back() the
    // latest.
    std::deque<Completion<Json>> reads;
    std::vector<Json> saves;
    std::deque<Completion<void>> saveReplies;
};

struct AppearancePageTest : ::testing::Test {
    ScriptedAppearanceStore store;
    MemoryPreferences preferences;
    std::optional<QString> user = QStringLiteral("user-1");
    // Reads the user through the lambda and points at the store and the preferences, so it is
    // declared after them. The host comes later still and takes the page down before the state
    // goes.
    AppearanceState state { &store, [this] { return user; }, &preferences };
    QWidget host;
    SnackbarMessenger* messenger = nullptr;
    AppearancePage* page = nullptr;

    void open()
    {
        installLocalizations(&host);
        messenger = new SnackbarMessenger(&host);
        // The page gets null as its state below and finds this one through the host, so the scope
        // has to be installed first.
        AppearanceScope::install(&host, &state);
        page = new AppearancePage(nullptr, &host);
    }
};

} // namespace

TEST_F(AppearancePageTest, EverythingWaitsWhileTheAccountAppearanceLoads)
{
    state.start(); // the account read stays open: busy
    QCoreApplication::processEvents();
    ASSERT_TRUE(state.busy());
    open();
    EXPECT_FALSE(page->densityChoice()->isEnabled());
    for (LayoutChoiceCard* card : page->layoutCards())
        EXPECT_FALSE(card->isEnabled()) << card->objectName().toStdString();
    for (QAbstractButton* button : page->typefaceButtons())
        EXPECT_FALSE(button->isEnabled()) << button->objectName().toStdString();
    EXPECT_TRUE(page->progressShown());

    store.reads.front().setValue(Json { { "layout", "sage" }, { "typeface", "lato" } });
    QCoreApplication::processEvents();
    EXPECT_TRUE(page->densityChoice()->isEnabled());
    EXPECT_FALSE(page->progressShown());
    EXPECT_EQ(page->layoutCards().size(), 4);
    EXPECT_EQ(page->typefaceButtons().size(), 11);
    for (LayoutChoiceCard* card : page->layoutCards())
        EXPECT_EQ(card->isChecked(), card->objectName() == "layout-sage") << card->objectName().toStdString();
}

TEST_F(AppearancePageTest, AFailedChoiceShowsTheSnackbarAndKeepsThePreviousOne)
{
    state.start();
    QCoreApplication::processEvents();
    // A null account appearance leaves the defaults, classic and system, which the checks below
    // rely on.
    store.reads.front().setValue(Json(nullptr));
    QCoreApplication::processEvents();
    open();
    page->findChild<QAbstractButton*>("layout-dark")->click();
    QCoreApplication::processEvents();
    // A save carries the layout and the typeface together, even though just the layout was
    // clicked.
    ASSERT_EQ(store.saves.size(), 1u);
    EXPECT_EQ(store.saves[0].value("layout", ""), "dark");
    EXPECT_EQ(store.saves[0].value("typeface", ""), "system") << "the current typeface stays";
    store.saveReplies.front().setError(std::make_exception_ptr(std::runtime_error("offline")));
    QCoreApplication::processEvents();
    EXPECT_EQ(messenger->currentText(), "Operation failed. Try again.");
    EXPECT_EQ(state.value().layout, AppLayout::classic);
    EXPECT_TRUE(page->findChild<LayoutChoiceCard*>("layout-classic")->isChecked());
}

// The width is divided by the scale and compared with 300: 600 / 2.0 = 300 fits side by side, 599
// / 2.0 = 299.5 stacks.
TEST(AppearanceDensityLayoutTest, SegmentsStackBelow300UnscaledPixels)
{
    const std::vector<std::tuple<int, double, bool>> cases { { 300, 1.0, true }, { 299, 1.0, false },
        { 600, 2.0, true }, { 599, 2.0, false }, { 1200, 1.5, true } };
    for (const auto& [width, scale, sideBySide] : cases)
        EXPECT_EQ(AppearancePage::densitySideBySide(width, scale), sideBySide) << width << " / " << scale;
}

// A choice disables the choices while it is saved. The one clicked keeps the keyboard meanwhile,
// so the page neither scrolls to the next control that would take it (the background photo's row)
// nor marks that row as focused, and has it back once the choice is saved.
TEST_F(AppearancePageTest, AChoiceKeepsThePlaceAndTheKeyboard)
{
    state.start();
    QCoreApplication::processEvents();
    store.reads.front().setValue(Json(nullptr));
    QCoreApplication::processEvents();
    open();
    host.resize(480, 420);
    host.show();
    host.activateWindow();
    // Keyboard focus needs an active window; without one the focusWidget() checks below would say
    // nothing about the page.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
    // The host has no layout, so the page has to be given its size by hand.
    page->resize(host.size());
    auto* scroll = page->findChild<QScrollArea*>();
    ASSERT_TRUE(scroll);
    for (const char* choice : { "layout-dark", "typeface-lato" }) {
        SCOPED_TRACE(choice);
        auto* control = page->findChild<QAbstractButton*>(choice);
        ASSERT_TRUE(control);
        scroll->ensureWidgetVisible(control);
        control->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
        // Taken after scrolling and focusing have settled, so a later difference comes from the
        // choice itself.
        const int scrolled = scroll->verticalScrollBar()->value();
        QTest::keyClick(control, Qt::Key_Space);
        QCoreApplication::processEvents();
        ASSERT_TRUE(state.busy());
        EXPECT_FALSE(control->isEnabled());
        EXPECT_EQ(scroll->verticalScrollBar()->value(), scrolled) << "the page stays where it was";
        QWidget* focused = QApplication::focusWidget();
        // Either the page holds the focus for the disabled choice or the choice still has it. Any
        // other widget here means that the focus moved on.
        EXPECT_TRUE(focused == page || focused == control)
            << (focused ? focused->objectName().toStdString() : "none");
        // The first round's reply is still in the queue, so back() is needed to reach the save of
        // this round.
        store.saveReplies.back().setValue();
        QCoreApplication::processEvents();
        EXPECT_FALSE(state.busy());
        EXPECT_EQ(QApplication::focusWidget(), control) << "the keyboard is back on the choice";
        EXPECT_EQ(scroll->verticalScrollBar()->value(), scrolled);
    }
}
