// The AI preferences page: what it shows of the tour, what its main button returns, and how it
// closes itself (and what is open above it) once another account is signed in.
#include "app_localizations.h"
#include "services/places_store_fake.h"
#include "support/page_dump.h"
#include "support/program_look.h"
#include "support/spin_until.h"
#include "toolkit/buttons.h"
#include "toolkit/controls.h"
#include "toolkit/dialogs.h"
#include "toolkit/formatted_text_edit.h"
#include "toolkit/menus.h"
#include "toolkit/navigator.h"
#include "tour_page_host.h"
#include "tour_support.h"
#include "tours/ui/tour_preferences_page.h"
#include "ui/shared/texts_of.h"

#include <QAbstractItemView>
#include <QLabel>
#include <gtest/gtest.h>

using namespace orvanta;
using orvanta::test::spinUntil;

namespace {

// The page receives a pointer to the store and a callback that captures the fixture, so both have
// to outlive it.
struct PreferencesTest : ::testing::Test {
    tour_test::PageHost page;
    Navigator* navigator = page.navigator;
    InMemoryPlacesStore store { QStringLiteral("ada") };
    QString openedFor = QStringLiteral("ada");
    // The outer optional tells whether the page has closed, the inner one whether it closed with a
    // result. A page closed by a change of account leaves the outer one set and the inner one
    // empty.
    std::optional<std::optional<TourPreferencesResult>> returned;

    TourPreferencesArgs args(TourPlanning planning)
    {
        TourPreferencesArgs args;
        args.tourName = QStringLiteral("Lisbon weekend");
        args.mode = QStringLiteral("driving");
        args.days = 3;
        args.planning = std::move(planning);
        args.store = &store;
        // Evaluated at each call, so it turns false as soon as the store holds a user other than
        // the one the page was opened for.
        args.sameSession = [this] { return store.currentUser() == openedFor; };
        return args;
    }

    // Opens the page through the navigator and returns it while its result is still pending; the
    // result arrives in returned once the page closes.
    TourPreferencesPage* open(TourPlanning planning)
    {
        // The lambda captures nothing and takes all it needs as parameters. Those are kept in the
        // coroutine's frame, whereas captures would be gone with the temporary lambda once it
        // first waits.
        [](PreferencesTest* test, QWidget* context, TourPreferencesArgs args) -> QCoro::Task<void> {
            test->returned = co_await openTourPreferences(context, std::move(args));
        }(this, navigator->currentRoute()->content(), args(std::move(planning)));
        tour_test::settle();
        // A page closed in an earlier round may still await its deletion, and the search below
        // could return it in place of the new one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return page.window.findChild<TourPreferencesPage*>();
    }

    bool closed()
    {
        return spinUntil([this] { return returned.has_value(); }, 3000);
    }
};

// Has no means of transport, because that comes from the arguments: the "driving" expected in the
// results is the mode set in args.
TourPlanning lisbon()
{
    TourPlanning planning;
    planning.destination = QStringLiteral("Lisbon");
    planning.pace = QStringLiteral("relaxed");
    planning.interests = { QStringLiteral("museums"), QStringLiteral("food") };
    planning.preferences = QStringLiteral("Trams");
    return planning;
}

TEST_F(PreferencesTest, UnchangedChoicesReturnThePlanningsPaceInterestsAndTheEditorsMode)
{
    TourPreferencesPage* shown = open(lisbon());
    ASSERT_TRUE(shown);
    EXPECT_TRUE(shown->interestChip(QStringLiteral("museums"))->isChecked());
    EXPECT_FALSE(shown->interestChip(QStringLiteral("parks"))->isChecked());
    EXPECT_TRUE(shown->interestChip(QStringLiteral("food"))->isChecked());
    EXPECT_EQ(shown->paceList()->currentValue().toString(), QStringLiteral("relaxed"));
    EXPECT_EQ(shown->transportList()->currentValue().toString(), QStringLiteral("driving"));
    // Without dates and start: the name and the destination line only.
    EXPECT_EQ(shown->factLines(),
        QStringList({ QStringLiteral("Lisbon weekend"), QStringLiteral("Lisbon · Days available: 3") }));

    // Nothing was touched, so the result must be put together from the values the page was opened
    // with.
    shown->mainButton()->click();
    ASSERT_TRUE(closed());
    ASSERT_TRUE(*returned);
    const TourPreferencesResult expected { QStringLiteral("relaxed"), QStringLiteral("driving"),
        QStringLiteral("Trams"), { QStringLiteral("museums"), QStringLiteral("food") } };
    EXPECT_EQ(**returned, expected);
}

TEST_F(PreferencesTest, ChangedChoicesAreReturnedWithTheTextTrimmed)
{
    struct Case {
        const char* label;
        const char* typed;
        const char* returned;
    };
    const Case cases[] = {
        { "blanks around", "  Fado at night \n", "Fado at night" },
        { "blanks only", " \n  ", "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Without this the second round would find the first round's result, and closed would
        // return before the new page had answered.
        returned.reset();
        TourPreferencesPage* shown = open(lisbon());
        ASSERT_TRUE(shown);
        shown->paceList()->setCurrentIndex(2);
        // Setting the index from code does not send activated, the signal of a choice made by the
        // user, so it is sent by hand.
        emit shown->paceList()->activated(2);
        shown->transportList()->setCurrentIndex(2);
        emit shown->transportList()->activated(2);
        for (const char* key : { "museums", "food" })
            shown->interestChip(QString::fromUtf8(key))->click();
        shown->preferencesField()->setText(QString::fromUtf8(c.typed));
        shown->mainButton()->click();
        ASSERT_TRUE(closed());
        ASSERT_TRUE(*returned);
        EXPECT_EQ((*returned)->pace, QStringLiteral("active"));
        EXPECT_EQ((*returned)->mode, QStringLiteral("transit"));
        // Only the blanks at the ends go; those between the words stay. Text of nothing but blanks
        // comes back empty.
        EXPECT_EQ((*returned)->preferences, QString::fromUtf8(c.returned));
        EXPECT_TRUE((*returned)->interests.isEmpty()); // all deselected
    }
}

TEST_F(PreferencesTest, DatesAndTheStartingPointAreListed)
{
    // The same planning gives two lines when nothing is added; the two dates and the starting
    // point each bring one more, in this order.
    TourPlanning planning = lisbon();
    planning.startsOn = QDate(2026, 4, 3);
    planning.firstStopOn = QDate(2026, 4, 4);
    SavedPlace start;
    start.name = QStringLiteral("Oriente station");
    planning.start = start;
    TourPreferencesPage* shown = open(planning);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->factLines(),
        QStringList({ QStringLiteral("Lisbon weekend"), QStringLiteral("Lisbon · Days available: 3"),
            QStringLiteral("Departure date: Apr 3, 2026"), QStringLiteral("First stop date: Apr 4, 2026"),
            QStringLiteral("Starting point: Oriente station") }));
}

TEST_F(PreferencesTest, AnotherAccountClosesThePageAndWhatIsOpenAboveIt)
{
    TourPreferencesPage* shown = open(lisbon());
    ASSERT_TRUE(shown);
    // The open list is not a route of the navigator, so taking routes away would not be enough to
    // close it.
    shown->paceList()->showPopup();
    auto* dialog = new AppDialog(QStringLiteral("Above"));
    [](QWidget* context, AppDialog* dialog) -> QCoro::Task<void> { co_await showAppDialog(context, dialog); }(
                                                shown, dialog);
    tour_test::settle();
    // The first page, the preferences and the dialog. The test needs the dialog on top, or closing
    // the page would prove nothing about what lies above it.
    ASSERT_EQ(navigator->depth(), 3);

    store.setUser(QStringLiteral("bob"));
    // Checked before the event loop runs again: the page has to react within the store's notice
    // itself.
    EXPECT_TRUE(shown->isInvalid());
    EXPECT_FALSE(shown->paceList()->view()->isVisible());
    ASSERT_TRUE(closed());
    // Closed, but without a result, so the caller cannot take the choices for those of the new
    // account.
    EXPECT_FALSE(*returned);
    EXPECT_EQ(navigator->depth(), 1);
}

TEST_F(PreferencesTest, AsTheFirstPageItStaysWithTheSessionMessage)
{
    // A navigator of its own, with the preferences as its only route and so nothing beneath to
    // return to. Being local, it is destroyed before the window that is its parent.
    Navigator own(&page.window);
    own.resize(page.window.size());
    own.show();
    auto* shown = new TourPreferencesPage(args(lisbon()), &page.window);
    own.pushRoute(new Route(shown, Route::Kind::page, QStringLiteral("first")));
    tour_test::settle();
    store.setUser(std::nullopt);
    tour_test::settle();
    EXPECT_TRUE(shown->isInvalid());
    EXPECT_EQ(own.depth(), 1);
    auto* message = shown->findChild<QLabel*>(QStringLiteral("tour-preferences-session-ended"));
    ASSERT_TRUE(message);
    EXPECT_TRUE(message->isVisible());
    EXPECT_EQ(message->text(), textsOf(shown).tourAiSession());
    // The same account signing in again brings nothing back.
    store.setUser(QStringLiteral("ada"));
    // sameSession is true again at this point, so the page has to remember that it became invalid
    // instead of asking anew.
    EXPECT_TRUE(shown->isInvalid());
}

TEST_F(PreferencesTest, Picture)
{
    // Applied before the page opens, so that the page is built and laid out with the look it is
    // compared in.
    orvanta::test::applyProgramLook(page.window);
    TourPlanning planning = lisbon();
    planning.startsOn = QDate(2026, 4, 3);
    open(planning);
    EXPECT_TRUE(orvanta::test::matchesPageDump(page.window, QStringLiteral("tour-preferences")));
}

} // namespace
