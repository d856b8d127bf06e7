// The duplicate places page on a scripted data layer and a fake clock: when it closes by itself,
// what a card says, what the merges send and when they send nothing, time-outs against backend
// refusals, replies of the wrong shape, and a change of account. Also draws the page to PNG files.
#include "core/clock.h"
#include "links/places.h"
#include "places/ui/place_duplicates_page.h"
#include "support/profile_support.h"
#include "toolkit/dialogs.h"

#include <QDir>
#include <QLabel>
#include <gtest/gtest.h>

using namespace orvanta;
using namespace orvanta::test;

namespace {

Json place(const char* id, const char* name, double latitude = 45.4642, double longitude = 9.19)
{
    return Json { { "id", id }, { "name", name }, { "latitude", latitude }, { "longitude", longitude },
        { "address", "Piazza del Duomo" }, { "city", "Milano" }, { "country", "IT" } };
}

// The duplicate lies 0.0002 degrees (about 22 m) north of the kept place, so the two cards show
// different coordinates.
Json pair(const char* keep, const char* duplicate, const char* name = "Duomo")
{
    return Json { { "keep", place(keep, name) }, { "duplicate", place(duplicate, name, 45.4644) },
        { "keep_version", 1 }, { "duplicate_version", 2 } };
}

// The page over a held data layer, in a window with a navigator and a snackbar.
struct DuplicatesWorld {
    // The page gets pointers to the store and the clock. Members are destroyed in reverse order,
    // so the host, whose window holds the page, goes before both; keep this order.
    HeldStore store;
    FakeClock clock;
    ScreenHost host;
    // Holds what the page closes with: false after an empty first check, no value after a change
    // of account.
    std::shared_ptr<Captured<std::optional<bool>>> closed;

    // Opens the page; its first load waits for `answer`.
    Completion<Json> open(bool closeWhenEmpty = true)
    {
        // The hold has to be in place before the page opens, because opening starts the first
        // load.
        Completion<Json> answer = store.hold(TravelOperation::findDuplicates);
        closed = capture(
            openPlaceDuplicates(host.caller, PlaceDuplicatesArgs { &store, closeWhenEmpty, {} }, &clock));
        settle();
        return answer;
    }
    // Opens the page with `pairs` loaded.
    void openWith(Json pairs)
    {
        open().setValue(std::move(pairs));
        settle();
    }
    static void settle()
    {
        // One event can queue another, so a few rounds are run. Deferred deletions are sent
        // explicitly because processEvents leaves them waiting when no event loop is running.
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    // Carries out pending deletions first, so a page that has closed is not found again; the
    // result is then null.
    PlaceDuplicatesPage* page() const
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return host.window.findChild<PlaceDuplicatesPage*>();
    }
    bool shows(const char* key) const { return host.visible(key) != nullptr; }
    // Counts from the creation of the store, the first load included: for findDuplicates, 1 means
    // no reload and 2 means one.
    int sent(TravelOperation operation) const { return store.count(operation); }
    QString snackbar() const { return host.messenger->currentText(); }
    // The texts of the open dialog.
    QStringList dialogTexts() const
    {
        // Stays empty when no dialog is visible, and the tests use that to check that nothing is
        // being asked.
        QStringList texts;
        if (auto* dialog = host.visible<AppDialog>("duplicates-dialog"))
            for (QLabel* label : dialog->findChildren<QLabel*>())
                texts << label->text();
        return texts;
    }
};

// Gives each test a fresh world. A test that needs several worlds in one run creates
// DuplicatesWorld itself.
struct DuplicatesPage : ::testing::Test, DuplicatesWorld { };

TEST_F(DuplicatesPage, TheFirstEmptyCheckClosesWithFalse)
{
    open().setValue(Json::array());
    settle();
    ASSERT_TRUE(closed->done);
    EXPECT_EQ(*closed->value, std::optional<bool>(false));
    EXPECT_FALSE(page());
}

TEST_F(DuplicatesPage, AFailedFirstCheckAndAnEmptyRetryCloseWithFalse)
{
    open().setError(
        std::make_exception_ptr(BackendError(500, QStringLiteral("XX000"), QStringLiteral("down"))));
    settle();
    // A failed load must not look like an empty one: the page stays open and offers a retry
    // instead of reporting that there are no duplicates.
    EXPECT_TRUE(shows("duplicates-failed"));
    EXPECT_FALSE(shows("duplicates-none"));
    // No check has succeeded yet, so the retry still counts as the first one, and an empty answer
    // closes the page.
    Completion<Json> retried = store.hold(TravelOperation::findDuplicates);
    ASSERT_TRUE(host.click("duplicates-retry"));
    retried.setValue(Json::array());
    settle();
    ASSERT_TRUE(closed->done);
    EXPECT_EQ(*closed->value, std::optional<bool>(false));
}

TEST_F(DuplicatesPage, WithoutCloseWhenEmptyTheFirstEmptyCheckStays)
{
    open(false).setValue(Json::array());
    settle();
    EXPECT_FALSE(closed->done);
    EXPECT_TRUE(shows("duplicates-none"));
    EXPECT_FALSE(shows("duplicates-merge-all"));
}

TEST_F(DuplicatesPage, MergingTheLastPairSendsIdsAndVersionsAndStaysWithNoDuplicates)
{
    Json pairs = Json::array({ pair("a", "b") });
    // Versions of unlike shapes, an object and a text, show that the page hands them back
    // untouched and does not read them as numbers.
    pairs[0]["keep_version"] = Json { { "opaque", true } };
    pairs[0]["duplicate_version"] = "v7";
    openWith(pairs);
    EXPECT_TRUE(shows("duplicates-merge-all"));
    ASSERT_TRUE(host.click("duplicates-merge-0"));
    settle();
    EXPECT_EQ(dialogTexts(),
        QStringList({ QStringLiteral("Merge places"),
            QStringLiteral("One place will remain. Photos, notes, collections and tour "
                           "references will be preserved.") }));
    EXPECT_FALSE(host.find<QPushButton>("duplicates-merge-0")->isEnabled()) << "off while confirming";
    EXPECT_FALSE(host.find<QPushButton>("duplicates-merge-all")->isEnabled());

    // Both answers are held before the confirmation, because the merge's reply starts the reload
    // at once. Holding them separately lets the test look at the page between the two steps.
    Completion<Json> merged = store.hold(TravelOperation::mergeDuplicates);
    Completion<Json> reloaded = store.hold(TravelOperation::findDuplicates);
    ASSERT_TRUE(host.click("duplicates-confirm"));
    settle();
    EXPECT_EQ(store.lastArguments(TravelOperation::mergeDuplicates),
        Json::parse(
            R"({"keep":"a","duplicate":"b","keep_version":{"opaque":true},"duplicate_version":"v7"})"));
    EXPECT_FALSE(host.find<QPushButton>("duplicates-merge-0")->isEnabled()) << "off while merging";
    // A null reply counts as success; the merge has nothing to report back.
    merged.setValue(Json(nullptr));
    settle();
    EXPECT_EQ(sent(TravelOperation::findDuplicates), 2);
    EXPECT_TRUE(host.find("duplicate-pair-0")) << "the card stays while reloading";
    reloaded.setValue(Json::array());
    settle();
    // The page was opened to close when empty, but that applies to the first check only. After a
    // merge it stays and shows the empty state.
    EXPECT_FALSE(closed->done);
    EXPECT_TRUE(shows("duplicates-none"));
    EXPECT_FALSE(shows("duplicate-pair-0"));
}

TEST_F(DuplicatesPage, CancelledConfirmationsSendNothing)
{
    openWith(Json::array({ pair("a", "b") }));
    ASSERT_TRUE(host.click("duplicates-merge-0"));
    ASSERT_TRUE(host.click("duplicates-cancel"));
    settle();
    EXPECT_EQ(sent(TravelOperation::mergeDuplicates), 0);
    EXPECT_EQ(page()->pairs().size(), 1);
    EXPECT_TRUE(page()->canMerge());

    // The plan is answered before the click, so the question is already open when the next line
    // cancels it.
    store.hold(TravelOperation::duplicateMergePlan)
        .setValue(Json::parse(R"({"groups":1,"duplicates":1,"token":"t"})"));
    ASSERT_TRUE(host.click("duplicates-merge-all"));
    ASSERT_TRUE(host.click("duplicates-cancel"));
    settle();
    EXPECT_EQ(sent(TravelOperation::mergeAllDuplicates), 0);
    // Only the first load was sent: cancelling changes nothing in the backend, so there is no
    // reload.
    EXPECT_EQ(sent(TravelOperation::findDuplicates), 1);
    EXPECT_TRUE(page()->canMerge());
}

TEST_F(DuplicatesPage, MergeAllConfirmsThePlanAndSendsItsToken)
{
    openWith(Json::array({ pair("a", "b"), pair("c", "d", "Arena") }));
    // The fraction is cut off, not rounded, so 3.9 is shown as 3. The token is a list to show that
    // it goes back exactly as it came. The question takes its numbers from the plan: the page
    // itself lists two pairs.
    store.hold(TravelOperation::duplicateMergePlan)
        .setValue(Json::parse(R"({"groups":2,"duplicates":3.9,"token":[7,"opaque"]})"));
    ASSERT_TRUE(host.click("duplicates-merge-all"));
    settle();
    EXPECT_TRUE(
        dialogTexts().contains(QStringLiteral("2 groups: 3 duplicates to merge. Each group will keep one "
                                              "location.\n\nOne place will remain. Photos, "
                                              "notes, collections and tour references will be preserved.")));
    store.hold(TravelOperation::mergeAllDuplicates).setValue(Json::parse(R"({"duplicates":3})"));
    Completion<Json> reloaded = store.hold(TravelOperation::findDuplicates);
    ASSERT_TRUE(host.click("duplicates-confirm-all"));
    settle();
    EXPECT_EQ(
        store.lastArguments(TravelOperation::mergeAllDuplicates), Json::parse(R"({"token":[7,"opaque"]})"));
    EXPECT_EQ(snackbar(), QStringLiteral("Merge completed: 3 duplicates merged."));
    EXPECT_EQ(sent(TravelOperation::findDuplicates), 2);
    reloaded.setValue(Json::array());
    settle();
    EXPECT_TRUE(shows("duplicates-none"));
}

TEST_F(DuplicatesPage, APlanWithNothingToMergeReloadsWithoutAsking)
{
    openWith(Json::array({ pair("a", "b") }));
    // With the fraction cut off, 0.6 becomes 0 duplicates, so there is nothing to ask about even
    // though the plan names a group. Rounding would give 1 and open the dialog.
    store.hold(TravelOperation::duplicateMergePlan)
        .setValue(Json::parse(R"({"groups":1,"duplicates":0.6,"token":null})"));
    store.hold(TravelOperation::findDuplicates).setValue(Json::array({ pair("a", "b") }));
    ASSERT_TRUE(host.click("duplicates-merge-all"));
    settle();
    EXPECT_TRUE(dialogTexts().isEmpty());
    EXPECT_EQ(sent(TravelOperation::mergeAllDuplicates), 0);
    EXPECT_EQ(sent(TravelOperation::findDuplicates), 2);
    EXPECT_TRUE(page()->canMerge());
}

// A time-out may hide a merge the backend did: the page promises nothing and reloads. A refusal
// of the backend is a merge that did not happen.
TEST(DuplicatesPageMerges, TimeOutsAndRefusalsSayDifferentThingsAndReload)
{
    const QString failed = QStringLiteral("Operation failed. Try again.");
    const QString refused = QStringLiteral("Merge not completed. Data may have changed or exceed the "
                                           "capacity of one place. No data was deleted.");
    const auto refusal = std::make_exception_ptr(
        BackendError(400, QStringLiteral("P0001"), QStringLiteral("Duplicate changed")));
    struct Case {
        const char* name;
        bool all;
        bool planStalls; // the plan, not the merge, is what waits or fails
        qint64 waitMs; // 0: the backend refuses at once
        QString snackbar;
    };
    const Case cases[] = {
        { "one pair times out after 30 s", false, false, 30'000, failed },
        { "one pair refused", false, false, 0, refused },
        { "the plan times out after 30 s", true, true, 30'000, failed },
        { "merge all times out after 60 s", true, false, 60'000, failed },
        { "merge all refused", true, false, 0, refused },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new world for each case starts the counts and the fake clock afresh, so the checks for
        // one and two loads hold every time.
        DuplicatesWorld world;
        world.openWith(Json::array({ pair("a", "b") }));
        // Picks the one request that waits or fails; requests before it in the same flow are
        // answered normally.
        const TravelOperation stalled = c.planStalls ? TravelOperation::duplicateMergePlan
            : c.all                                  ? TravelOperation::mergeAllDuplicates
                                                     : TravelOperation::mergeDuplicates;
        // Merging all asks for the plan first, so the plan must succeed before the merge itself
        // can stall.
        if (c.all && !c.planStalls)
            world.store.hold(TravelOperation::duplicateMergePlan)
                .setValue(Json::parse(R"({"groups":1,"duplicates":1,"token":"t"})"));
        Completion<Json> answer = world.store.hold(stalled);
        if (c.waitMs == 0)
            answer.setError(refusal);
        // This reload is never answered. The test only needs to see that it was sent.
        world.store.hold(TravelOperation::findDuplicates);
        ASSERT_TRUE(world.host.click(c.all ? "duplicates-merge-all" : "duplicates-merge-0"));
        // When the plan itself stalls, no question has opened and there is nothing to confirm.
        if (!c.planStalls)
            ASSERT_TRUE(world.host.click(c.all ? "duplicates-confirm-all" : "duplicates-confirm"));
        world.settle();
        if (c.waitMs > 0) {
            // Checks both sides of the limit: at 29,999 ms of 30,000 nothing has happened, and one
            // millisecond later the page gives up and reloads.
            world.clock.advance(c.waitMs - 1);
            world.settle();
            EXPECT_EQ(world.sent(TravelOperation::findDuplicates), 1) << "still waiting";
            world.clock.advance(1);
            world.settle();
        }
        EXPECT_EQ(world.snackbar(), c.snackbar);
        EXPECT_EQ(world.sent(TravelOperation::findDuplicates), 2) << "reloaded";
    }
}

TEST_F(DuplicatesPage, RepliesOfTheWrongShapeAreFailures)
{
    openWith(Json::array({ pair("a", "b") }));
    // An object in place of the list, a list with an entry that is no object, a text and null.
    // Each arrives as the reload after a successful merge.
    for (const char* reply : { R"({"keep":{}})", R"([{"keep":{}}, 3])", R"("pairs")", "null" }) {
        SCOPED_TRACE(reply);
        store.hold(TravelOperation::findDuplicates).setValue(Json::parse(reply));
        ASSERT_TRUE(host.click("duplicates-merge-0"));
        store.hold(TravelOperation::mergeDuplicates).setValue(Json(nullptr));
        ASSERT_TRUE(host.click("duplicates-confirm"));
        settle();
        EXPECT_TRUE(shows("duplicates-failed"));
        EXPECT_FALSE(shows("duplicates-merge-all"));
        // The pair has to stay for the loop as well: the next round clicks its merge button again.
        EXPECT_TRUE(shows("duplicate-pair-0")) << "the earlier pairs stay";
        EXPECT_EQ(page()->pairs().size(), 1);
    }
    // A good list clears the failed state. Without it the merge-all button stays hidden and the
    // next loop could not start.
    store.hold(TravelOperation::findDuplicates).setValue(Json::array({ pair("a", "b") }));
    ASSERT_TRUE(host.click("duplicates-retry"));
    settle();
    // A missing count, a count given as text and a list instead of an object. Each makes the plan
    // unusable, which is reported like a refusal and not like a time-out.
    for (const char* plan : { R"({"groups":1})", R"({"groups":"1","duplicates":1})", "[]" }) {
        SCOPED_TRACE(plan);
        store.hold(TravelOperation::duplicateMergePlan).setValue(Json::parse(plan));
        store.hold(TravelOperation::findDuplicates).setValue(Json::array({ pair("a", "b") }));
        ASSERT_TRUE(host.click("duplicates-merge-all"));
        settle();
        EXPECT_TRUE(dialogTexts().isEmpty());
        EXPECT_TRUE(snackbar().startsWith(QStringLiteral("Merge not completed.")));
        EXPECT_FALSE(shows("duplicates-failed")) << "and reloaded";
    }
}

TEST_F(DuplicatesPage, AnAccountChangeWhileAskingSendsNothingAndCloses)
{
    openWith(Json::array({ pair("a", "b") }));
    ASSERT_TRUE(host.click("duplicates-merge-0"));
    ASSERT_FALSE(dialogTexts().isEmpty());
    // The change comes while the question is open, so neither the page nor its dialog may go on to
    // send a merge for the new user.
    store.setUser(QStringLiteral("user-2"));
    settle();
    ASSERT_TRUE(closed->done);
    // No value, unlike the false of an empty check, so the caller can tell the two endings apart.
    EXPECT_FALSE(closed->value->has_value());
    EXPECT_TRUE(dialogTexts().isEmpty()) << "the question went with the page";
    EXPECT_EQ(sent(TravelOperation::mergeDuplicates), 0);
    // The closed page must have removed its listener, or the store would go on calling a page that
    // is gone.
    EXPECT_EQ(store.listenerCount(), 0);
}

TEST(DuplicatePairView, CardsReadWhatIsThereAndMergeOnlyWithTextIds)
{
    struct Case {
        const char* name;
        const char* place;
        const char* description;
    };
    // Empty parts leave neither a separator nor a blank line, and coordinates show five decimals:
    // -12.0463749 becomes -12.04637. A number as address or a text as latitude is treated as
    // absent.
    const Case descriptions[] = {
        { "every line",
            R"({"address":"Via Roma 1","city":"Milano","country":"IT","latitude":45.4642,"longitude":9.19})",
            "Via Roma 1\nMilano · IT\n45.46420, 9.19000" },
        { "country and coordinates only",
            R"({"address":"","city":"","country":"IT","latitude":45.4642,"longitude":9.19})",
            "IT\n45.46420, 9.19000" },
        { "negative, rounded", R"({"city":"Lima","latitude":-12.0463749,"longitude":-77.042793})",
            "Lima\n-12.04637, -77.04279" },
        { "no coordinates, no texts", R"({"address":3,"latitude":"45"})", "" },
    };
    for (const Case& c : descriptions) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(duplicatePlaceDescription(Json::parse(c.place)), QString::fromUtf8(c.description));
    }

    // The title is the kept place's name, or empty if that is not text. Merging needs a text id on
    // both sides; a missing title does not prevent it.
    const struct {
        const char* pair;
        const char* title;
        bool mergeable;
    } views[] = {
        { R"({"keep":{"id":"a","name":"Duomo"},"duplicate":{"id":"b"}})", "Duomo", true },
        { R"({"keep":{"id":"a","name":7},"duplicate":{"id":"b"}})", "", true },
        { R"({"keep":{"id":1,"name":"Duomo"},"duplicate":{"id":"b"}})", "Duomo", false },
        { R"({"keep":{"id":"a","name":"Duomo"}})", "Duomo", false },
        { R"({"keep":"a","duplicate":{"id":"b"}})", "", false },
    };
    for (const auto& v : views) {
        SCOPED_TRACE(v.pair);
        const DuplicatePairView view = DuplicatePairView::of(Json::parse(v.pair));
        EXPECT_EQ(view.title, QString::fromUtf8(v.title));
        EXPECT_EQ(view.mergeable, v.mergeable);
    }
}

TEST_F(DuplicatesPage, APairThatCannotBeSentBackHasNoMergeButton)
{
    Json broken = pair("a", "b");
    // Without this id the page could not name the duplicate in a merge request.
    broken["duplicate"].erase("id");
    openWith(Json::array({ broken, pair("c", "d") }));
    EXPECT_TRUE(host.find("duplicate-pair-0"));
    EXPECT_FALSE(host.find("duplicates-merge-0"));
    // Buttons are numbered by position in the list, so the second pair keeps number 1 although the
    // first has no button.
    EXPECT_TRUE(host.find("duplicates-merge-1"));
}

// For a person to look at: the page with pairs, and the merge-all question.
TEST_F(DuplicatesPage, DrawsToPngFiles)
{
    const QString folder = QStringLiteral(ORVANTA_RENDER_DIR);
    QDir().mkpath(folder);
    Json second = pair("c", "d", "Castello Sforzesco");
    // Empty texts on one side show how a card looks when only the country and coordinates remain.
    second["duplicate"]["address"] = "";
    second["duplicate"]["city"] = "";
    openWith(Json::array({ pair("a", "b", "Duomo di Milano"), second }));
    host.window.resize(480, 720);
    // Lets the new size reach the layout before the picture is taken.
    settle();
    // Saving returns false when the file cannot be written, so the test also needs a writable
    // folder.
    EXPECT_TRUE(host.window.grab().save(folder + QStringLiteral("/place-duplicates-page.png")));
    store.hold(TravelOperation::duplicateMergePlan)
        .setValue(Json::parse(R"({"groups":2,"duplicates":2,"token":"t"})"));
    ASSERT_TRUE(host.click("duplicates-merge-all"));
    settle();
    EXPECT_TRUE(host.visible("duplicates-confirm-all"));
    EXPECT_TRUE(host.window.grab().save(folder + QStringLiteral("/place-duplicates-merge-all.png")));
}

} // namespace
