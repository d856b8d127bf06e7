// The invite picker of a new group tour: when the user search goes out (pause, length, newest text
// only), what the results show beside the chosen people, the limit of 49, the disabled state and
// failures, against a data layer whose answers are released by hand.
#include "core/clock.h"
#include "core/errors.h"
#include "journeys/ui/group_tour_invite_picker.h"
#include "localization_scope.h"
#include "services/places_store_fake.h"
#include "toolkit/controls.h"
#include "toolkit/menus.h"
#include "toolkit/text_field.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QLineEdit>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <map>

using namespace orvanta;

namespace {

// The username is made from the name, "Ada" giving "Ada_u", so a label taken from the wrong field
// would be noticed.
Json user(const std::string& id, const std::string& name)
{
    return Json { { "id", id }, { "display_name", name }, { "username", name + "_u" } };
}

// Answers each search with the rows of `answers` for its text, after the text's gate (when one is
// set) has opened.
struct SearchStore : InMemoryPlacesStore {
    // Keyed by the exact text sent. A text without an entry makes the search fail with a
    // StateError.
    std::map<QString, Json> answers;
    // A text listed here has its answer held until the test calls setValue() on its gate; other
    // texts are answered without a wait.
    std::map<QString, Completion<void>> gates;
    // The user searches that reached the store, in order. A search is noted before its gate is
    // awaited, so one still held counts too.
    QStringList queries;

    QCoro::Task<Json> travel(
        TravelOperation operation, Json arguments = Json::object(), TravelCallbacks callbacks = {}) override
    {
        if (operation != TravelOperation::findUsers)
            co_return co_await InMemoryPlacesStore::travel(
                operation, std::move(arguments), std::move(callbacks));
        const QString query = toQString(arguments["query"]);
        queries << query;
        // Waits on a copy of the gate, so a test may erase the map's entry while a search is still
        // held by it. The copies must share one state, since the tests open the map's own gate.
        if (auto gate = gates.find(query); gate != gates.end())
            co_await Completion<void>(gate->second);
        // Looked up after the gate has opened, so rows that a test puts in while the search is
        // held are the ones it gets.
        const auto answer = answers.find(query);
        if (answer == answers.end())
            throw StateError(QStringLiteral("no answer"));
        // A copy: returning the map's own value would move it out of the map.
        const Json rows = answer->second;
        co_return rows;
    }
};

// The tour editor's part: it owns the chosen people and the role and redraws the picker.
struct Host {
    QWidget root;
    SearchStore store;
    FakeClock clock;
    QList<Json> people;
    QString role = QStringLiteral("editor");
    bool enabled = true;
    GroupTourInvitePicker* picker = nullptr;

    Host()
    {
        installLocalizations(&root);
        auto* layout = new QVBoxLayout(&root);
        // args() reads people, role and enabled, which already have their starting values here.
        // Its callbacks use the picker member, which is set by the time the user can act.
        picker = new GroupTourInvitePicker(args(), &root);
        layout->addWidget(picker);
        root.resize(480, 900);
        root.show();
        settle();
    }

    // A snapshot of the host's state for one draw. Changes travel in a circle: the picker reports
    // a choice through a callback, the host stores it and redraws the picker with new args. A test
    // that sets people or enabled itself therefore has to call redraw() before the picker knows of
    // it.
    GroupTourInvitePickerArgs args()
    {
        GroupTourInvitePickerArgs a;
        a.store = &store;
        a.people = people;
        a.enabled = enabled;
        a.role = role;
        a.clock = &clock;
        a.onPeopleChanged = [this](QList<Json> chosen) {
            people = std::move(chosen);
            picker->redraw(args());
        };
        a.onRoleChanged = [this](QString chosen) {
            role = std::move(chosen);
            picker->redraw(args());
        };
        return a;
    }

    void redraw() { picker->redraw(args()); }

    // Replaces the whole text in one change, so each call stands for one keystroke.
    void type(const QString& text) { picker->queryField()->input()->setText(text); }

    QAbstractButton* button(const QString& name) const { return picker->findChild<QAbstractButton*>(name); }

    QStringList shownIds() const
    {
        QStringList ids;
        for (const Json& row : picker->shownResults())
            ids << toQString(row["id"]);
        return ids;
    }

    // Makes several passes, because a resumed search or a redraw can post further events. It
    // doesn't move the fake clock: the typing pause and the search timeout end only through
    // advance().
    static void settle()
    {
        for (int i = 0; i < 6; ++i)
            QCoreApplication::processEvents();
    }
};

} // namespace

TEST(GroupTourInvitePicker, SearchGoesOutOnlyAfterThePauseForTheLastTextOfThreeOrMoreCharacters)
{
    // The pause is 300 ms and starts again with each change. For "a", "ab", "abc" the last key
    // comes at 200 ms, so nothing is sent at 499 ms and "abc" is sent at 500 ms. In the fast
    // typing case "ada" also stands at 200 ms, but "adam" follows at 300 ms, before its pause is
    // over. Length is counted after trimming: " ab " has two characters and is not sent even after
    // a second.
    const struct {
        const char* what;
        QStringList typed; // one keystroke every 100 ms
        qint64 waitAfter;
        QStringList sent;
    } cases[] = {
        { "two characters after trimming", { "a", "ab", " ab " }, 1000, {} },
        { "three characters, before the pause ends", { "a", "ab", "abc" }, 299, {} },
        { "three characters, at the end of the pause", { "a", "ab", "abc" }, 300, { "abc" } },
        { "fast typing", { "a", "ad", "ada", "adam", "adams" }, 300, { "adams" } },
        { "trimmed", { "  ada  " }, 300, { "ada" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Host host;
        // Each text that a case expects to be sent has an answer. Without one the search would
        // fail and the check on the shown results could not hold.
        for (const QString& name : { QStringLiteral("abc"), QStringLiteral("adams"), QStringLiteral("ada") })
            host.store.answers[name] = Json::array({ user("u1", "Ada") });
        for (int i = 0; i < c.typed.size(); ++i) {
            // The clock moves between keystrokes, not before the first, so typing n texts takes (n
            // - 1) * 100 ms.
            if (i > 0)
                host.clock.advance(100);
            host.type(c.typed[i]);
        }
        host.clock.advance(c.waitAfter);
        Host::settle();
        EXPECT_EQ(host.store.queries, c.sent);
        EXPECT_EQ(host.shownIds().isEmpty(), c.sent.isEmpty());
    }
}

TEST(GroupTourInvitePicker, AnAnswerForAnOlderTextArrivingLateIsIgnored)
{
    Host host;
    host.store.answers["ada"] = Json::array({ user("u1", "Ada") });
    host.store.answers["adam"] = Json::array({ user("u2", "Adam") });
    // The search for "ada" goes out, but its answer is held back until the newer one has been
    // shown.
    host.store.gates["ada"] = Completion<void>();
    host.type(QStringLiteral("ada"));
    host.clock.advance(300);
    Host::settle();
    EXPECT_TRUE(host.picker->loading());
    host.type(QStringLiteral("adam"));
    host.clock.advance(300);
    Host::settle();
    EXPECT_EQ(host.shownIds(), QStringList { "u2" });
    // Lets the older search finish after the newer one. The store cancels nothing, so it is the
    // picker that has to drop this answer, without touching the results or the loading state.
    host.store.gates["ada"].setValue();
    Host::settle();
    EXPECT_EQ(host.store.queries, (QStringList { "ada", "adam" }));
    EXPECT_EQ(host.shownIds(), QStringList { "u2" }) << "the older answer came last and counts for nothing";
    EXPECT_FALSE(host.picker->loading());
}

TEST(GroupTourInvitePicker, ChosenPeopleNeverShowAmongResultsAndChipsRemoveThem)
{
    Host host;
    host.people = { user("u1", "Ada") };
    host.redraw();
    host.store.answers["ada"]
        = Json::array({ user("u1", "Ada"), user("u2", "Adam"), Json { { "display_name", "No id" } } });
    host.type(QStringLiteral("ada"));
    host.clock.advance(300);
    Host::settle();
    EXPECT_EQ(host.shownIds(), QStringList { "u2" }) << "u1 is chosen; a row without id is skipped";
    ASSERT_NE(host.button(QStringLiteral("add-group-invite-u2")), nullptr);
    // The click makes the picker report a longer list; the host stores it and redraws, which is
    // why host.people can be checked next.
    host.button(QStringLiteral("add-group-invite-u2"))->click();
    Host::settle();
    ASSERT_EQ(host.people.size(), 2);
    EXPECT_EQ(toQString(host.people[1]["id"]), QStringLiteral("u2")) << "added at the end";
    // Both rows that have an id are chosen now, so nothing is left to offer.
    EXPECT_TRUE(host.shownIds().isEmpty());

    auto* chip = host.picker->findChild<Chip*>(QStringLiteral("group-invite-u1"));
    ASSERT_NE(chip, nullptr);
    // Signals are public in Qt, so the test emits the chip's own signal in place of hitting its
    // delete mark.
    emit chip->deleted();
    Host::settle();
    ASSERT_EQ(host.people.size(), 1);
    EXPECT_EQ(toQString(host.people[0]["id"]), QStringLiteral("u2"));
    // No text was typed and the clock stood still since the last check: u1 returns because it is
    // no longer among the chosen, and u2 stays out because it still is.
    EXPECT_EQ(host.shownIds(), QStringList { "u1" }) << "the removed person is offered again";
}

TEST(GroupTourInvitePicker, FortyNineChosenDisableEveryAddButtonWhileChipsStillDelete)
{
    Host host;
    // Makes p0 to p48, exactly the limit. None of them is in the answer below, so both results
    // stay listed and only their buttons are affected.
    for (int i = 0; i < 49; ++i)
        host.people.append(user("p" + std::to_string(i), "Person " + std::to_string(i)));
    host.redraw();
    host.store.answers["ben"] = Json::array({ user("b1", "Ben"), user("b2", "Benno") });
    host.type(QStringLiteral("ben"));
    host.clock.advance(300);
    Host::settle();
    ASSERT_EQ(host.shownIds(), (QStringList { "b1", "b2" }));
    for (const char* id : { "b1", "b2" }) {
        QAbstractButton* add = host.button(QStringLiteral("add-group-invite-") + QLatin1String(id));
        ASSERT_NE(add, nullptr);
        EXPECT_FALSE(add->isEnabled()) << id;
    }
    auto* chip = host.picker->findChild<Chip*>(QStringLiteral("group-invite-p7"));
    ASSERT_NE(chip, nullptr);
    EXPECT_TRUE(chip->isEnabled());
    emit chip->deleted();
    Host::settle();
    EXPECT_EQ(host.people.size(), 48);
    EXPECT_TRUE(host.button(QStringLiteral("add-group-invite-b1"))->isEnabled()) << "below 49 again";
}

TEST(GroupTourInvitePicker, LabelsFallBackFromDisplayNameToNameAndOnChipsToUsername)
{
    // A chip tries display_name, name and username in turn; a result's title stops after name, so
    // the row with just a username gives "ada" on the chip and an empty title. An empty or
    // non-text display_name counts as missing: "" falls through to "Ada", while 7 leaves both
    // labels empty, as that row has nothing else to offer.
    const struct {
        const char* row;
        QString chip;
        QString title;
    } cases[] = {
        { R"({"id":"1","display_name":"Ada L","name":"Ada","username":"ada"})", "Ada L", "Ada L" },
        { R"({"id":"1","display_name":"","name":"Ada","username":"ada"})", "Ada", "Ada" },
        { R"({"id":"1","username":"ada"})", "ada", "" },
        { R"({"id":"1","display_name":7})", "", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        const Json row = Json::parse(c.row);
        EXPECT_EQ(GroupTourInvitePicker::chipLabel(row), c.chip);
        EXPECT_EQ(GroupTourInvitePicker::resultTitle(row), c.title);
    }
}

TEST(GroupTourInvitePicker, RoleChoiceGoesToTheEditor)
{
    Host host;
    auto* role = host.picker->findChild<DropDown*>(QStringLiteral("group-tour-participant-role"));
    ASSERT_NE(role, nullptr);
    EXPECT_EQ(role->currentValue().toString(), QStringLiteral("editor"));
    // Stands for the user's choice. Index 1 is "viewer"; it is selected first and then announced
    // through activated, upon which the host stores the role and redraws.
    role->setCurrentIndex(1);
    emit role->activated(1);
    EXPECT_EQ(host.role, QStringLiteral("viewer"));
    EXPECT_EQ(role->currentValue().toString(), QStringLiteral("viewer"));
}

TEST(GroupTourInvitePicker, WhileTheEditorSavesEveryControlIsOffAndAPendingPauseClearsTheResults)
{
    Host host;
    host.people = { user("u1", "Ada") };
    host.redraw();
    host.store.answers["ben"] = Json::array({ user("b1", "Ben") });
    host.type(QStringLiteral("ben"));
    host.clock.advance(300);
    Host::settle();
    ASSERT_EQ(host.shownIds(), QStringList { "b1" });

    // Typing starts a new pause, and the picker is disabled before it ends. The order matters: the
    // test is about a search already due when saving begins.
    host.type(QStringLiteral("benn"));
    host.enabled = false;
    host.redraw();
    EXPECT_FALSE(
        host.picker->findChild<DropDown*>(QStringLiteral("group-tour-participant-role"))->isEnabled());
    EXPECT_FALSE(host.picker->queryField()->isEnabled());
    EXPECT_FALSE(host.picker->findChild<Chip*>(QStringLiteral("group-invite-u1"))->isEnabled());
    // The pause for "benn" is still running, so the row found for "ben" is still listed, with its
    // button off.
    EXPECT_FALSE(host.button(QStringLiteral("add-group-invite-b1"))->isEnabled());
    // The pause ends while the picker is disabled: no search goes out and the old results are
    // cleared.
    host.clock.advance(300);
    Host::settle();
    EXPECT_EQ(host.store.queries, QStringList { "ben" }) << "no search while saving";
    EXPECT_TRUE(host.shownIds().isEmpty());
}

TEST(GroupTourInvitePicker, AFailedSearchOffersRetryAndKeepsTheOlderResults)
{
    const struct {
        const char* what;
        Json answer; // null: no answer for 12 s
    } cases[] = {
        { "not a list", Json { { "id", "x" } } },
        { "a list with a non-object", Json::array({ user("b2", "Benno"), 3 }) },
        { "timed out", Json(nullptr) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Host host;
        // A good search comes first, so that there are older results for the failure to leave in
        // place.
        host.store.answers["ben"] = Json::array({ user("b1", "Ben") });
        host.type(QStringLiteral("ben"));
        host.clock.advance(300);
        Host::settle();
        ASSERT_EQ(host.shownIds(), QStringList { "b1" });

        // The timeout case holds the answer back with a gate; the other cases answer at once with
        // something unusable. One bad entry spoils the whole list: b2 is a proper row, yet it is
        // not shown beside the 3.
        if (c.answer.is_null())
            host.store.gates["benno"] = Completion<void>();
        else
            host.store.answers["benno"] = c.answer;
        host.type(QStringLiteral("benno"));
        host.clock.advance(300);
        Host::settle();
        if (c.answer.is_null()) {
            EXPECT_TRUE(host.picker->loading());
            // The search went out when the pause ended and the clock has not moved since, so this
            // reaches its time limit exactly.
            host.clock.advance(GroupTourInvitePicker::kSearchTimeoutMs);
            Host::settle();
        }
        EXPECT_TRUE(host.picker->failed());
        EXPECT_FALSE(host.picker->loading());
        QAbstractButton* retry = host.button(QStringLiteral("group-invite-retry"));
        ASSERT_NE(retry, nullptr);
        // Asks about visibility within the picker. The same button is checked again after the
        // retry, so it is expected to be hidden by then, not destroyed.
        EXPECT_TRUE(retry->isVisibleTo(host.picker));
        EXPECT_EQ(host.shownIds(), QStringList { "b1" });

        host.store.answers["benno"] = Json::array({ user("b2", "Benno") });
        // Only the timeout case has a gate. Opening it lets the abandoned search end, and erasing
        // it leaves the retry with nothing to wait for.
        if (auto gate = host.store.gates.find("benno"); gate != host.store.gates.end()) {
            gate->second.setValue();
            host.store.gates.erase(gate);
        }
        // The clock is not advanced after this click, so the retry has to go out without a typing
        // pause.
        retry->click();
        Host::settle();
        EXPECT_FALSE(host.picker->failed());
        EXPECT_FALSE(retry->isVisibleTo(host.picker));
        EXPECT_EQ(host.shownIds(), QStringList { "b2" });
    }
}

TEST(GroupTourInvitePicker, ClosingWithASearchUnderWayDropsItsAnswer)
{
    auto host = std::make_unique<Host>();
    host->store.answers["ada"] = Json::array({ user("u1", "Ada") });
    host->store.gates["ada"] = Completion<void>();
    host->type(QStringLiteral("ada"));
    host->clock.advance(300);
    Host::settle();
    ASSERT_EQ(host->store.queries, QStringList { "ada" });
    // Keeps a copy of the gate that the search is waiting on, to open it once the picker is gone.
    Completion<void> gate = host->store.gates["ada"];
    // Destroys the picker while its search is still held. Opening the gate afterwards resumes that
    // search with no picker left, which must pass without touching the destroyed widget.
    delete host->picker;
    host->picker = nullptr;
    gate.setValue();
    Host::settle();
    // The clock outlives the picker, so a pause or timeout left behind on it would go off here.
    host->clock.advance(1000);
    EXPECT_EQ(host->store.queries, QStringList { "ada" });
}
