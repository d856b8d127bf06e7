// The sharing profile rules, the page's save and the gate in front of every sharing action, on a
// stub data layer.
#include "account/sharing_profile.h"
#include "account/ui/sharing_profile_page.h"
#include "support/profile_support.h"
#include "toolkit/text_field.h"

#include <QPushButton>

using namespace orvanta;
using namespace orvanta::test;

namespace {

// A JSON null or a list counts as no profile and answers false, as do blank, absent or null
// fields. The username is judged as stored, with no trimming or lower-casing first, so " abc" and
// "Abc" are refused although the save would turn either into "abc".
TEST(SharingProfileRule, CompleteOnlyWithBothNamesAndAStoredLowerCaseUsername)
{
    const QString thirty(30, QLatin1Char('a'));
    const struct {
        const char* name;
        Json profile;
        bool complete;
    } cases[] = {
        { "no row", nullptr, false },
        { "a list", Json::array({ Json::object() }), false },
        { "complete", J(R"({"first_name":"Ada","last_name":"Lovelace","username":"ada_l"})"), true },
        { "blank first name", J(R"({"first_name":"  ","last_name":"Lovelace","username":"ada_l"})"), false },
        { "absent last name", J(R"({"first_name":"Ada","username":"ada_l"})"), false },
        { "null username", J(R"({"first_name":"Ada","last_name":"L","username":null})"), false },
        { "two characters", J(R"({"first_name":"Ada","last_name":"L","username":"ab"})"), false },
        { "a dot", J(R"({"first_name":"Ada","last_name":"L","username":"a.b"})"), false },
        { "stored upper case", J(R"({"first_name":"Ada","last_name":"L","username":"Abc"})"), false },
        { "stored with a blank", J(R"({"first_name":"Ada","last_name":"L","username":" abc"})"), false },
        { "30 characters",
            Json { { "first_name", "Ada" }, { "last_name", "L" }, { "username", toJson(thirty) } }, true },
        { "31 characters",
            Json { { "first_name", "Ada" }, { "last_name", "L" }, { "username", toJson(thirty + "a") } },
            false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(sharingProfileComplete(c.profile), c.complete) << c.name;

    // A field of the wrong JSON type is not an incomplete profile but a broken one: it throws
    // TypeError, so callers must be ready for both outcomes. The null username above merely
    // answers false.
    for (const char* broken : { R"({"first_name":1,"last_name":"L","username":"abc"})",
             R"({"first_name":"Ada","last_name":["L"],"username":"abc"})",
             R"({"first_name":"Ada","last_name":"L","username":123})" })
        EXPECT_THROW(sharingProfileComplete(J(broken)), TypeError) << broken;
}

// Trimming touches just the ends of a name: the double blank inside "King  Lovelace" survives, and
// display_name joins the two trimmed names with one blank.
TEST(SharingProfileRule, SaveSendsTrimmedNamesAndALowerCaseUsernameOrNothing)
{
    const std::optional<Json> row = sharingProfileRow(
        QStringLiteral("  Ada "), QStringLiteral(" King  Lovelace "), QStringLiteral(" Ada_L "), true);
    ASSERT_TRUE(row);
    // Comparing the dumped text pins the order of the keys as well as their values, so reordering
    // the fields in the row fails here.
    EXPECT_EQ(row->dump(),
        R"({"first_name":"Ada","last_name":"King  Lovelace","display_name":"Ada King  Lovelace","username":"ada_l","discoverable":true})");

    // Each row breaks one rule. The first name of three blanks is empty once trimmed, and the
    // blank inside "ada l" is not at an end, so trimming cannot rescue it.
    const struct {
        const char *first, *last, *username;
    } refused[] = {
        { "   ", "Lovelace", "ada_l" },
        { "Ada", "", "ada_l" },
        { "Ada", "Lovelace", "ab" },
        { "Ada", "Lovelace", "ada.l" },
        { "Ada", "Lovelace", "ada-l" },
        { "Ada", "Lovelace", "ada l" },
        { "Ada", "Lovelace", "" },
    };
    for (const auto& c : refused)
        EXPECT_FALSE(sharingProfileRow(
            QString::fromUtf8(c.first), QString::fromUtf8(c.last), QString::fromUtf8(c.username), false))
            << c.first << "/" << c.last << "/" << c.username;
}

const Json kComplete
    = J(R"({"first_name":"Ada","last_name":"Lovelace","username":"ada_l","discoverable":false})");

// Runs the gate against the stub store and answers its dialog and page through their object names.
// The gate's result arrives later, so a test starts it, drives the screen and then waits for the
// answer.
struct Gate : ::testing::Test {
    HeldStore store;
    ScreenHost screen;
    std::shared_ptr<Captured<bool>> answer;

    // Replaces the answer, so a test may start the gate twice and the second wait does not see the
    // first result.
    void start() { answer = capture(ensureSharingProfile(screen.caller, &store)); }
    // Waits for the answer within a time limit and returns false if it did not come. It has to be
    // asserted before answer->value is dereferenced.
    bool finished()
    {
        return spinUntil([this] { return answer->done; }, 3000);
    }
    SharingProfilePage* page() const { return screen.visible<SharingProfilePage>("sharing-profile-page"); }
    bool dialogShown() const { return screen.visible("sharing-profile-required") != nullptr; }
};

TEST_F(Gate, ACompleteProfilePassesWithoutAsking)
{
    store.onTravel = [](TravelOperation, const Json&) { return std::optional<Json>(kComplete); };
    start();
    ASSERT_TRUE(finished());
    EXPECT_TRUE(*answer->value);
    EXPECT_FALSE(dialogShown());
}

// The stub has no onTravel here and so yields no row. A single profile read in the end shows that
// cancelling answers straight away, without the second gate read that follows a visit to the page.
TEST_F(Gate, CancelInTheDialogAnswersFalseAndOpensNothing)
{
    start();
    ASSERT_TRUE(spinUntil([this] { return dialogShown(); }, 3000)) << "no row: the dialog asks";
    ASSERT_TRUE(screen.click("sharing-profile-cancel"));
    ASSERT_TRUE(finished());
    EXPECT_FALSE(*answer->value);
    EXPECT_EQ(page(), nullptr);
    EXPECT_EQ(store.count(TravelOperation::profile), 1);
}

TEST_F(Gate, LeavingThePageWithoutSavingAnswersFalseAfterReadingAgain)
{
    start();
    ASSERT_TRUE(screen.click("sharing-profile-complete"));
    ASSERT_TRUE(spinUntil([this] { return page() && !page()->busy(); }, 3000));
    // Popping the route leaves without a save. The gate then reads the profile again instead of
    // relying on how the page was left, still finds no row and answers false.
    screen.navigator->pop();
    ASSERT_TRUE(finished());
    EXPECT_FALSE(*answer->value);
    EXPECT_EQ(store.count(TravelOperation::profile), 3) << "gate, page, gate again";
}

TEST_F(Gate, SavingACompleteProfileOnThePageLetsTheActionGoOn)
{
    // A JSON null stands for no row until the save arrives; from then on the stored arguments are
    // what a profile read returns. That is how the gate's read after the page finds a complete
    // profile.
    Json saved = nullptr;
    store.onTravel = [&saved](TravelOperation operation, const Json& arguments) -> std::optional<Json> {
        if (operation == TravelOperation::saveProfile)
            saved = arguments;
        if (operation == TravelOperation::profile)
            return saved;
        return std::nullopt;
    };
    start();
    ASSERT_TRUE(screen.click("sharing-profile-complete"));
    ASSERT_TRUE(spinUntil([this] { return page() && !page()->busy(); }, 3000));
    page()->firstNameField()->setText(QStringLiteral(" Ada"));
    page()->lastNameField()->setText(QStringLiteral("Lovelace "));
    page()->usernameField()->setText(QStringLiteral("ADA_L"));
    ASSERT_TRUE(screen.click("profile-save"));
    ASSERT_TRUE(finished());
    EXPECT_TRUE(*answer->value);
    EXPECT_EQ(saved["username"], "ada_l");
    EXPECT_EQ(screen.messenger->currentText(), "Account name saved.");
    EXPECT_EQ(page(), nullptr) << "the page closed itself";
}

TEST_F(Gate, AFailedReadShowsTheSnackbarAndAnswersFalse)
{
    store.failNext(
        QStringLiteral("travel"), BackendError(500, QStringLiteral("XX000"), QStringLiteral("down")));
    start();
    ASSERT_TRUE(finished());
    EXPECT_FALSE(*answer->value);
    EXPECT_FALSE(dialogShown());
    EXPECT_EQ(screen.messenger->currentText(), "Operation failed. Try again.");

    // A row that is not a sharing profile fails the same way.
    store.onTravel = [](TravelOperation, const Json&) {
        // The number 7 as first_name makes sharingProfileComplete throw TypeError, which must end
        // as a false answer and not escape the gate.
        return std::optional<Json>(J(R"({"first_name":7,"last_name":"L","username":"abc"})"));
    };
    start();
    ASSERT_TRUE(finished());
    EXPECT_FALSE(*answer->value);
    EXPECT_FALSE(dialogShown());
}

TEST_F(Gate, ACallerClosedMeanwhileGetsFalse)
{
    // Closed while the dialog asks.
    start();
    ASSERT_TRUE(spinUntil([this] { return dialogShown(); }, 3000));
    // The dialog is still open after its caller has gone. Even the button that would lead on to
    // the page must then open nothing.
    screen.closeCaller();
    ASSERT_TRUE(screen.click("sharing-profile-complete"));
    ASSERT_TRUE(finished());
    EXPECT_FALSE(*answer->value);
    EXPECT_EQ(page(), nullptr);
}

TEST_F(Gate, ACallerClosedWhileTheFirstReadRunsGetsFalseEvenForACompleteProfile)
{
    // Holding the read gives the test a moment in which the gate is waiting: the caller closes
    // first, the complete row comes second. With the caller open the same row answers true.
    Completion<Json> read = store.hold(TravelOperation::profile);
    start();
    screen.closeCaller();
    read.setValue(kComplete);
    ASSERT_TRUE(finished());
    EXPECT_FALSE(*answer->value);
}

struct ProfilePage : ::testing::Test {
    HeldStore store;
    ScreenHost screen;
    SharingProfilePage* page = nullptr;

    void open(Completion<Json> firstRead)
    {
        // The read is queued before the page is built, so the page's first load waits on it and
        // the test decides when and how it ends. The test keeps its own copy; setting a result
        // there resolves the page's read too.
        store.held[TravelOperation::profile].push_back(firstRead);
        page = new SharingProfilePage(
            &store, []() -> QCoro::Task<std::optional<QByteArray>> { co_return std::nullopt; });
        screen.navigator->pushRoute(new Route(page));
        QCoreApplication::processEvents();
    }
};

TEST_F(ProfilePage, BusyUntilLoadedThenFilledFromTheRow)
{
    Completion<Json> read;
    open(read);
    EXPECT_TRUE(page->busy());
    EXPECT_FALSE(page->saveButton()->isEnabled());
    EXPECT_FALSE(page->discoverableSwitch()->isEnabled());
    EXPECT_TRUE(page->firstNameField()->isEnabled()) << "the fields stay editable while busy";
    // The string "yes" is not an error here but reads as false, unlike wrong types in the names,
    // which sharingProfileComplete rejects.
    read.setValue(J(
        R"({"first_name":"Ada","last_name":"Lovelace","username":"ada_l","discoverable":"yes","bio":"x"})"));
    ASSERT_TRUE(spinUntil([this] { return !page->busy(); }, 3000));
    EXPECT_EQ(page->firstNameField()->text(), "Ada");
    EXPECT_EQ(page->usernameField()->text(), "ada_l");
    EXPECT_FALSE(page->discoverable()) << "only the boolean true counts";
    EXPECT_TRUE(page->saveButton()->isEnabled());
}

TEST_F(ProfilePage, InvalidInputSendsNothingAndAFailedSaveKeepsWhatWasTyped)
{
    Completion<Json> read;
    open(read);
    read.setError(
        std::make_exception_ptr(BackendError(500, QStringLiteral("XX000"), QStringLiteral("down"))));
    ASSERT_TRUE(spinUntil([this] { return !page->busy(); }, 3000));
    EXPECT_TRUE(page->failed());
    EXPECT_TRUE(screen.visible("profile-error"));

    page->firstNameField()->setText(QStringLiteral("Ada"));
    page->lastNameField()->setText(QStringLiteral("Lovelace"));
    page->usernameField()->setText(QStringLiteral("a.b"));
    ASSERT_TRUE(screen.click("profile-save"));
    EXPECT_EQ(screen.messenger->currentText(), "Check the entered fields and dates.");
    EXPECT_EQ(store.count(TravelOperation::saveProfile), 0);
    EXPECT_TRUE(page->failed()) << "only a save that starts clears the error";

    page->usernameField()->setText(QStringLiteral("ada_l"));
    // The failed load left the switch off, so one click turns it on, which the sent row shows as
    // discoverable true.
    page->discoverableSwitch()->click();
    Completion<Json> write = store.hold(TravelOperation::saveProfile);
    ASSERT_TRUE(screen.click("profile-save"));
    EXPECT_TRUE(page->busy());
    EXPECT_FALSE(page->failed());
    EXPECT_EQ(store.lastArguments(TravelOperation::saveProfile).dump(),
        R"({"first_name":"Ada","last_name":"Lovelace","display_name":"Ada Lovelace","username":"ada_l","discoverable":true})");
    write.setError(
        std::make_exception_ptr(BackendError(409, QStringLiteral("23505"), QStringLiteral("taken"))));
    ASSERT_TRUE(spinUntil([this] { return !page->busy(); }, 3000));
    EXPECT_TRUE(page->failed());
    EXPECT_EQ(page->usernameField()->text(), "ada_l");
    EXPECT_EQ(screen.navigator->currentRoute()->content(), page) << "the page stays open";
}

} // namespace
