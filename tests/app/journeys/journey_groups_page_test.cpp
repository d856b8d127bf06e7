// The expense groups page: what its lists show, which actions a row offers, when it reloads by
// itself, the deletion's answers and the create dialog's request ids.
#include "core/clock.h"
#include "core/errors.h"
#include "journeys/ui/journey_groups_page.h"
#include "links/account.h"
#include "links/journeys.h"
#include "links/neighbour_links.h"
#include "localization_scope.h"
#include "services/places_store_fake.h"
#include "support/spin_until.h"
#include "toolkit/menus.h"
#include "toolkit/navigator.h"
#include "toolkit/row_menu.h"
#include "toolkit/snackbar.h"
#include "toolkit/text_field.h"
#include "ui/shared/archive_swipe_row.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace orvanta;

namespace {

// Runs the groups page in a window built by Host, where an in-memory store's onTravel hook plays
// the backend and a fake clock is advanced by hand. A test sets the answers, triggers a load, lets
// queued work run with settle() and then looks at widgets, recorded actions and messages. The page
// loads once inside Host's constructor, while both lists are still empty, so rows set afterwards
// need another load to appear. The create dialog is tested without the page, on the same kind of
// store hook.
Json J(const char* text)
{
    return Json::parse(text);
}

// Builds a whole group, with members and a body, as "get" and a creation answer it; the list rows
// in these tests are shorter and have no body.
Json groupObject(const std::string& id, const std::string& name)
{
    Json group = J(R"({"currency":"EUR","role":"owner","my_id":"m1","closed":false,"revision":1,
        "members":[{"id":"m1","name":"Ada","role":"owner","status":"accepted"}],"body":{"entries":[]}})");
    group["id"] = id;
    group["name"] = name;
    return group;
}

// Handling one event can post the next, for instance when a coroutine resumes, so several passes
// are made. The number is fixed and no time is waited for: what depends on real time needs
// spinUntil instead.
void settle()
{
    for (int i = 0; i < 8; ++i)
        QCoreApplication::processEvents();
}

struct Host {
    QWidget root;
    Navigator* navigator = nullptr;
    SnackbarMessenger* messenger = nullptr;
    InMemoryPlacesStore store;
    FakeClock clock;
    AppLifecycle lifecycle;
    NeighbourLinks links;
    // Both lists are read at the moment of a request, so a test can change them between two loads.
    Json groups = Json::array();
    Json invitations = Json::array();
    // Asked before the default answers. Returning nullopt falls through to them, and throwing
    // plays a failed request.
    std::function<std::optional<Json>(const Json&)> onAction;
    std::function<Json(const Json&)> onDelete;
    std::vector<std::string> actions;
    int changed = 0;
    int groupPagesOpened = 0;
    // What the page is told when it asks whether its route is the top one; it does not follow the
    // navigator.
    bool top = true;
    JourneyGroupsPage* page = nullptr;

    explicit Host(std::optional<QString> openGroupId = std::nullopt)
    {
        installLocalizations(&root);
        auto* layout = new QVBoxLayout(&root);
        navigator = new Navigator(&root);
        layout->addWidget(navigator);
        messenger = new SnackbarMessenger(&root);
        // Agrees at once, so an action that asks for a sharing profile is not held up here.
        links.ensureSharingProfile
            = [](const SharingProfileCheckArgs&) -> QCoro::Task<bool> { co_return true; };
        // Returns at once, as if the group page had been closed right after opening. A test that
        // needs it to stay open replaces this link.
        links.journeyGroupPage = [this](QWidget*, const JourneyGroupPageArgs&) -> QCoro::Task<void> {
            ++groupPagesOpened;
            co_return;
        };
        NeighbourLinks::install(&root, &links);
        // Reported before the page is built, so the page starts out in the resumed state.
        lifecycle.report(LifecycleState::resumed);
        store.onTravel = [this](TravelOperation operation, const Json& arguments) -> std::optional<Json> {
            // Without onDelete the reply names the requested group, which the page takes as a
            // confirmed deletion.
            if (operation == TravelOperation::deleteJourneyGroup)
                return onDelete ? onDelete(arguments) : Json { { "id", arguments["group"] } };
            if (operation != TravelOperation::journey)
                return std::nullopt;
            const std::string action = arguments.value("action", "");
            // Recorded before onAction may throw, so failed requests are counted too.
            actions.push_back(action);
            if (onAction)
                if (std::optional<Json> answer = onAction(arguments))
                    return answer;
            if (action == "list")
                return groups;
            if (action == "invitations")
                return invitations;
            return Json::object();
        };
        JourneyGroupsArgs args;
        args.store = &store;
        args.openGroupId = openGroupId;
        args.onChanged = [this] { ++changed; };
        args.title = QStringLiteral("Expenses");
        page = new JourneyGroupsPage(args, navigator, &clock, &lifecycle);
        page->setTopRouteCheck([this] { return top; });
        navigator->pushRoute(new Route(page, Route::Kind::page, QStringLiteral("journey-groups")));
        root.resize(480, 800);
        root.show();
        // Lets the first load finish with the empty lists, so that each test starts from a page
        // that is loaded.
        settle();
    }

    // A load sends one "list" request, so the difference of two calls gives the loads in between.
    int loads() const { return int(std::count(actions.begin(), actions.end(), "list")); }

    // Leaves out labels hidden within the page, so a text such as "No groups yet" that exists but
    // is not shown does not count.
    QStringList labels() const
    {
        QStringList texts;
        for (QLabel* label : page->findChildren<QLabel*>())
            if (label->isVisibleTo(page))
                texts << label->text();
        return texts;
    }

    // Searches the whole window, dialogs under root included. The default type finds buttons;
    // other widgets need T = QWidget.
    template <typename T = QAbstractButton> T* find(const QString& name) const
    {
        return root.findChild<T*>(name);
    }
};

} // namespace

TEST(JourneyGroupsPage, ListsInvitationsAndGroupsAsTheBackendAnswers)
{
    Host host;
    // The three forms of tour_access: false for i1, absent for i2 and true for i3. One "Expenses
    // only" label in total shows that absent is not read as false.
    host.invitations = J(R"([{"id":"i1","name":"Limited","inviter":"Bea","tour_access":false},
        {"id":"i2","name":"Full"},{"id":"i3","name":"Both","inviter":null,"tour_access":true}])");
    host.groups = J(R"([{"id":"g1","name":"Alps","currency":"EUR","role":"editor","balances":{"total":12345}},
        {"id":"g2","name":"Rome","currency":"JPY","role":"owner","closed":true},
        {"id":"g3","name":"Oslo","currency":"NOK","role":"viewer","balances":{"total":"lots"},"tour":{}}])");
    EXPECT_TRUE(host.page->loaded()) << "the empty lists of the first load";
    EXPECT_TRUE(host.labels().contains(QStringLiteral("No groups yet")));
    // Reaching the refresh interval makes the page reload by itself, which brings in the rows set
    // after the first load.
    host.clock.advance(JourneyGroupsPage::kRefreshMs);
    settle();

    const QStringList labels = host.labels();
    EXPECT_EQ(labels.count(QStringLiteral("Expenses only")), 1)
        << "only an explicit false limits the invitation";
    EXPECT_TRUE(labels.contains(QStringLiteral("Bea")));
    EXPECT_FALSE(labels.contains(QStringLiteral("No groups yet")));
    ASSERT_NE(host.find<QWidget>(QStringLiteral("journey-accept-i2")), nullptr);
    // Totals are in the currency's smallest unit: 12345 in EUR reads 123.45, while JPY has no
    // decimals, so its missing balance reads 0 and not 0.00. A closed group shows its state in
    // place of the role, even to its owner.
    const struct {
        const char* id;
        QString subtitle;
    } rows[] = {
        { "g1", QString::fromUtf8("123.45 EUR · Collaborator") },
        { "g2", QString::fromUtf8("0 JPY · Group closed") },
        { "g3", QString::fromUtf8("0.00 NOK · View only") }, // a total that is no number reads as 0
    };
    for (const auto& row : rows) {
        QWidget* entry = host.find<QWidget>(QStringLiteral("journey-open-") + row.id);
        ASSERT_NE(entry, nullptr) << row.id;
        QStringList texts;
        for (QLabel* label : entry->findChildren<QLabel*>())
            texts << label->text();
        EXPECT_TRUE(texts.contains(row.subtitle)) << row.id << ": " << texts.join('|').toStdString();
    }
}

TEST(JourneyGroupsPage, RowActionsFollowRoleAndClosedState)
{
    Host host;
    host.groups = J(R"([{"id":"e","name":"E","currency":"EUR","role":"editor"},
        {"id":"oc","name":"OC","currency":"EUR","role":"owner","closed":true},
        {"id":"o","name":"O","currency":"EUR","role":"owner","closed":false}])");
    host.clock.advance(JourneyGroupsPage::kRefreshMs);
    settle();
    // An editor may neither share nor delete, and closing a group takes Share from its owner but
    // leaves the deletion. Print is absent from all three because this Host sets no export page.
    const struct {
        const char* id;
        QStringList actions;
    } cases[] = {
        { "e", {} },
        { "oc", { "Delete group" } },
        { "o", { "Share", "Delete group" } },
    };
    for (const auto& row : cases) {
        JourneyGroupListEntry* entry = host.page->entry(QString::fromLatin1(row.id));
        ASSERT_NE(entry, nullptr) << row.id;
        EXPECT_EQ(entry->actionLabels(), row.actions) << row.id;
        EXPECT_EQ(entry->swipe()->objectName(), QStringLiteral("expense-group-swipe-") + row.id);
    }
}

TEST(JourneyGroupsPage, OpenGroupIdShowsOnlyThatInvitation)
{
    Host host(QStringLiteral("i1"));
    host.invitations = J(R"([{"id":"i1","name":"Wanted"},{"id":"i2","name":"Other"}])");
    host.groups = J(R"([{"id":"g1","name":"Alps","currency":"EUR","role":"owner"}])");
    host.clock.advance(JourneyGroupsPage::kRefreshMs);
    settle();
    EXPECT_NE(host.find<QWidget>(QStringLiteral("journey-accept-i1")), nullptr);
    EXPECT_EQ(host.find<QWidget>(QStringLiteral("journey-accept-i2")), nullptr);
    EXPECT_EQ(host.page->entry(QStringLiteral("g1")), nullptr);
    // The page shows no group here, yet the text for an empty list must stay away because groups
    // are left out on purpose.
    EXPECT_FALSE(host.labels().contains(QStringLiteral("No groups yet")));
}

TEST(JourneyGroupsPage, PeriodicRefreshOnlyWhenOnScreenOnTopAndIdle)
{
    Host host;
    // A tick needs both a visible window and the top route. An inactive window may still be in
    // view behind another, so it goes on refreshing, while a hidden one does not.
    const struct {
        const char* name;
        LifecycleState state;
        bool top;
        bool refreshes;
    } cases[] = {
        { "resumed and on top", LifecycleState::resumed, true, true },
        { "covered by the group page", LifecycleState::resumed, false, false },
        { "behind another window", LifecycleState::inactive, true, true },
        { "minimised", LifecycleState::hidden, true, false },
    };
    for (const auto& tick : cases) {
        host.lifecycle.report(tick.state);
        // Lets the effects of the state change run first, so a load they might start is not
        // counted as the tick's.
        settle();
        host.top = tick.top;
        const int before = host.loads();
        host.clock.advance(JourneyGroupsPage::kRefreshMs);
        settle();
        EXPECT_EQ(host.loads() - before, tick.refreshes ? 1 : 0) << tick.name;
    }

    // A busy action (the group page held open) keeps the tick quiet.
    host.lifecycle.report(LifecycleState::resumed);
    host.top = true;
    settle();
    Completion<void> closed;
    host.links.journeyGroupPage = [&closed](QWidget*, const JourneyGroupPageArgs&) -> QCoro::Task<void> {
        // The coroutine waits on its own copy, which shares its state with closed, so setting
        // closed below ends the wait and with it the page's busy time.
        co_await Completion<void>(closed);
    };
    runDetached(host.page->openGroup(QStringLiteral("g1")));
    settle();
    ASSERT_TRUE(host.page->busy());
    const int before = host.loads();
    host.clock.advance(JourneyGroupsPage::kRefreshMs);
    settle();
    // The interval has passed in full, so the missing request is due to the busy state alone.
    EXPECT_EQ(host.loads(), before);
    closed.setValue();
    settle();
    EXPECT_FALSE(host.page->busy());
    EXPECT_EQ(host.loads(), before + 1) << "closing the group page reloads";
}

// A reload keeps the cards whose rows did not change, so a click aimed at one while the reload
// lands reaches it; a changed row, a new one and a gone one are drawn anew, in the answer's order.
TEST(JourneyGroupsPage, AReloadKeepsTheCardsOfUnchangedRows)
{
    Host host;
    host.invitations = J(R"([{"id":"i1","name":"Limited","inviter":"Bea"}])");
    host.groups = J(R"([{"id":"g1","name":"Alps","currency":"EUR","role":"owner"},
        {"id":"g2","name":"Rome","currency":"EUR","role":"owner"}])");
    host.clock.advance(JourneyGroupsPage::kRefreshMs);
    settle();
    // A group's card is its entry (which lays its own content out anew when its width changes); an
    // invitation's card holds its answers.
    const auto card = [&](const char* id) -> QPointer<QWidget> {
        // Looks for a group's entry first and falls back to the invitation's accept button. The
        // QPointer result turns null once the widget is deleted, which is how the checks below see
        // that a card was replaced.
        for (JourneyGroupListEntry* entry : host.page->findChildren<JourneyGroupListEntry*>())
            if (entry->swipe()->identity()
                == QStringLiteral("expense-group-swipe-") + QString::fromLatin1(id))
                return entry;
        return host.find<QWidget>(QStringLiteral("journey-accept-") + QString::fromLatin1(id));
    };
    const QPointer<QWidget> alps = card("g1");
    const QPointer<QWidget> rome = card("g2");
    const QPointer<QWidget> accept = card("i1");
    ASSERT_TRUE(alps && rome && accept);

    // The same answer: nothing is drawn again.
    host.clock.advance(JourneyGroupsPage::kRefreshMs);
    settle();
    // processEvents() does not carry out deleteLater() requests made at this loop level, so they
    // are sent by hand. Without this a replaced card could still be found and its QPointer would
    // not be null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(card("g1"), alps);
    EXPECT_EQ(card("g2"), rome);
    EXPECT_EQ(card("i1"), accept);
    EXPECT_TRUE(alps->isEnabled() && accept->isEnabled()) << "enabled again once the reload is done";

    // Rome renamed, Oslo new, the invitation answered elsewhere.
    host.invitations = Json::array();
    // One answer covers three cases: g3 is new and comes first, g1 is unchanged but moves down,
    // and g2 has another name.
    host.groups = J(R"([{"id":"g3","name":"Oslo","currency":"EUR","role":"owner"},
        {"id":"g1","name":"Alps","currency":"EUR","role":"owner"},
        {"id":"g2","name":"Roma","currency":"EUR","role":"owner"}])");
    host.clock.advance(JourneyGroupsPage::kRefreshMs);
    settle();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(card("g1"), alps) << "an unchanged row keeps its card";
    EXPECT_FALSE(rome) << "a changed row is drawn anew";
    EXPECT_FALSE(accept);
    EXPECT_TRUE(host.labels().contains(QStringLiteral("Roma")));
    QStringList order;
    // Writes each shown entry as its y position and its name, such as "120
    // expense-group-swipe-g1". The positions are relative to the parent widget, so they compare
    // because the entries share one.
    for (JourneyGroupListEntry* entry : host.page->findChildren<JourneyGroupListEntry*>())
        if (entry->isVisibleTo(host.page))
            order << QString::number(entry->y()) + u' ' + entry->swipe()->identity();
    // Compares the positions as numbers; as text, "120" would come before "40".
    std::sort(order.begin(), order.end(), [](const QString& a, const QString& b) {
        return a.section(u' ', 0, 0).toInt() < b.section(u' ', 0, 0).toInt();
    });
    // Drops the position again, so that just the order of the names is compared and not the
    // layout's pixels.
    for (QString& line : order)
        line = line.section(u' ', 1);
    EXPECT_EQ(order,
        (QStringList { "expense-group-swipe-g3", "expense-group-swipe-g1", "expense-group-swipe-g2" }));
}

TEST(JourneyGroupsPage, FirstFailureOffersRetryLaterOnesKeepTheList)
{
    Host host;
    // Only the invitations request fails while the list request would succeed: one failing half is
    // enough to make the whole first load fail.
    host.onAction = [](const Json& arguments) -> std::optional<Json> {
        if (arguments["action"] == "invitations")
            throw Error(QStringLiteral("offline"));
        return std::nullopt;
    };
    host.store.setUser(QStringLiteral("user-2")); // a session change drops the data and loads anew
    settle();
    EXPECT_FALSE(host.page->loaded());
    QWidget* retry = host.find<QWidget>(QStringLiteral("journey-groups-retry"));
    ASSERT_NE(retry, nullptr);
    EXPECT_TRUE(retry->isVisibleTo(&host.root));

    // Removing the hook brings the default answers back, so the retry below succeeds.
    host.onAction = nullptr;
    host.groups = J(R"([{"id":"g1","name":"Alps","currency":"EUR","role":"owner"}])");
    static_cast<QAbstractButton*>(retry)->click();
    settle();
    EXPECT_TRUE(host.page->loaded());
    EXPECT_FALSE(host.find<QWidget>(QStringLiteral("journey-groups-failed"))->isVisibleTo(&host.root));

    // Now the other request fails, and with rows already loaded, so the failure must be shown next
    // to the list and not in its place.
    host.onAction = [](const Json& arguments) -> std::optional<Json> {
        if (arguments["action"] == "list")
            throw Error(QStringLiteral("offline"));
        return std::nullopt;
    };
    runDetached(host.page->refresh());
    settle();
    EXPECT_TRUE(host.page->failed());
    EXPECT_NE(host.page->entry(QStringLiteral("g1")), nullptr) << "the old rows stay";
    EXPECT_TRUE(host.find<QWidget>(QStringLiteral("journey-groups-failed"))->isVisibleTo(&host.root));
}

TEST(JourneyGroupsPage, DeletionCountsOnlyWhenTheReplyNamesTheGroup)
{
    // The reply has to carry the id that was asked for. With another id or none the deletion
    // counts as failed and onChanged is not called. If the session changed, even the right id
    // yields neither a message nor a change, since the answer belongs to the former user.
    const struct {
        const char* name;
        Json reply;
        bool sessionChanges;
        QString snack;
        int changed;
    } cases[] = {
        { "confirmed", J(R"({"id":"g1"})"), false, QStringLiteral("Group deleted."), 1 },
        { "another id", J(R"({"id":"g2"})"), false, QStringLiteral("Operation failed. Try again."), 0 },
        { "no answer", Json(nullptr), false, QStringLiteral("Operation failed. Try again."), 0 },
        { "session changed meanwhile", J(R"({"id":"g1"})"), true, QString(), 0 },
    };
    for (const auto& deletion : cases) {
        // A new Host for each case, so the change count and the message start empty.
        Host host;
        host.groups = J(R"([{"id":"g1","name":"Alps","currency":"EUR","role":"owner","revision":7}])");
        runDetached(host.page->refresh());
        settle();
        Json sent;
        host.onDelete = [&](const Json& arguments) {
            sent = arguments;
            // Changes the user while the deletion is still being answered, so the page gets the
            // reply in another session than the one that asked.
            if (deletion.sessionChanges)
                host.store.setUser(QStringLiteral("user-2"));
            return deletion.reply;
        };
        runDetached(host.page->deleteGroup(host.groups[0]));
        settle();
        // The deletion counts as running while the confirmation is still open, before anything has
        // been sent.
        ASSERT_TRUE(host.page->deleting()) << deletion.name;
        auto* confirm = host.find(QStringLiteral("journey-confirm-delete"));
        ASSERT_NE(confirm, nullptr) << deletion.name;
        confirm->click();
        // Waits on real time, up to 2000 ms, where settle() alone might return before the deletion
        // has ended.
        ASSERT_TRUE(orvanta::test::spinUntil([&] { return !host.page->deleting(); }, 2000)) << deletion.name;
        settle();
        // The expected value 7 is the revision of the row handed to deleteGroup(), so the request
        // says which state of the group it means.
        EXPECT_EQ(sent, J(R"({"group":"g1","expected":7})")) << deletion.name;
        EXPECT_EQ(host.changed, deletion.changed) << deletion.name;
        // With no message showing, an empty string is compared, which is what the changed session
        // expects.
        EXPECT_EQ(host.messenger->isShowing() ? host.messenger->currentText() : QString(), deletion.snack)
            << deletion.name;
    }
}

TEST(JourneyGroupsPage, CreateDialogReusesTheRequestIdOnlyForTheSameValues)
{
    InMemoryPlacesStore store;
    FakeClock clock;
    QWidget root;
    installLocalizations(&root);
    std::vector<Json> sent;
    bool fail = true;
    store.onTravel = [&](TravelOperation, const Json& arguments) -> std::optional<Json> {
        // Kept before the failure is thrown, so sent holds the attempts that failed as well.
        sent.push_back(arguments);
        if (fail)
            throw Error(QStringLiteral("offline"));
        return groupObject("g9", "Trip");
    };
    auto* dialog = new NewJourneyGroupDialog(JourneyGroups(&store, &clock), &root);

    dialog->nameField()->setText(QStringLiteral("   "));
    runDetached(dialog->save());
    settle();
    EXPECT_TRUE(sent.empty()) << "a blank name sends nothing";
    // One long run of 121 letters is cut by the field itself, so the limit holds before save() is
    // reached.
    dialog->nameField()->setText(QString(121, QLatin1Char('a')));
    EXPECT_EQ(dialog->nameField()->text().size(), NewJourneyGroupDialog::kNameLength);

    // The values are compared after trimming, so " Trip " is a retry of "Trip" and keeps its id.
    // With ids A, B and C the rows send A, A, B, C, C: a new currency or a new name each starts
    // another request, and repeating the last values keeps the last id.
    const struct {
        const char* name;
        QString text;
        QString currency;
        bool sameAsBefore;
    } attempts[] = {
        { "first", QStringLiteral("Trip"), QStringLiteral("EUR"), false },
        { "retry, same values", QStringLiteral(" Trip "), QStringLiteral("EUR"), true },
        { "other currency", QStringLiteral("Trip"), QStringLiteral("USD"), false },
        { "other name", QStringLiteral("Trip 2"), QStringLiteral("USD"), false },
        { "same again", QStringLiteral("Trip 2"), QStringLiteral("USD"), true },
    };
    // Empty at first, so the first attempt's id differs from it, as its row expects.
    QString previous;
    for (const auto& attempt : attempts) {
        dialog->nameField()->setText(attempt.text);
        dialog->setCurrency(attempt.currency);
        runDetached(dialog->save());
        settle();
        ASSERT_FALSE(sent.empty()) << attempt.name;
        // Refers into sent, so it is valid only until the next request is appended; the id is
        // copied out before that.
        const Json& envelope = sent.back();
        EXPECT_EQ(envelope["data"]["name"], attempt.text.trimmed().toStdString()) << attempt.name;
        const QString request = QString::fromStdString(envelope["request"].get<std::string>());
        EXPECT_EQ(request == previous, attempt.sameAsBefore) << attempt.name;
        EXPECT_TRUE(dialog->failed()) << attempt.name;
        previous = request;
    }

    // The same values now succeed and still carry the id of the failed attempts, so the retry is
    // sent as the same request.
    fail = false;
    runDetached(dialog->save());
    settle();
    EXPECT_FALSE(dialog->failed());
    EXPECT_EQ(QString::fromStdString(sent.back()["request"].get<std::string>()), previous);
}

TEST(JourneyGroupsPage, PrintOpensTheExportPageWithTheWholeGroupOnceItsEntryIsFilled)
{
    const Json rows = J(R"([{"id":"e","name":"E","currency":"EUR","role":"editor"}])");
    {
        // This Host has no journeyExportPage link, and an editor has no other action, so the row's
        // list of actions is empty.
        Host bare;
        bare.groups = rows;
        bare.clock.advance(JourneyGroupsPage::kRefreshMs);
        settle();
        ASSERT_NE(bare.page->entry(QStringLiteral("e")), nullptr);
        EXPECT_TRUE(bare.page->entry(QStringLiteral("e"))->actionLabels().isEmpty())
            << "no export page, no Print";
    }

    Host host;
    std::optional<Json> exported;
    // Set before the reload that draws the rows, because the offered actions depend on whether
    // this link is filled.
    host.links.journeyExportPage = [&exported](QWidget*, const JourneyExportArgs& args) -> QCoro::Task<void> {
        exported = args.group;
        co_return;
    };
    // Answers just "get" with a whole group. For "list" it returns nullopt, so the default still
    // serves the short rows.
    host.onAction = [](const Json& arguments) -> std::optional<Json> {
        if (arguments.value("action", "") == "get")
            return groupObject("e", "E");
        return std::nullopt;
    };
    host.groups = rows;
    host.clock.advance(JourneyGroupsPage::kRefreshMs);
    settle();
    JourneyGroupListEntry* entry = host.page->entry(QStringLiteral("e"));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->actionLabels(), QStringList { QStringLiteral("Print") }) << "for every role";
    // Through the row's own menu, as a right click or the menu key reaches it.
    ASSERT_NE(RowMenu::of(entry->swipe()), nullptr);
    const auto lists = [&] { return std::count(host.actions.begin(), host.actions.end(), "list"); };
    // Counted before Print runs, so the reload expected at the end is told apart from the loads so
    // far.
    const auto listed = lists();
    // Runs the action from the menu's own entries, so the test covers the menu's wiring as well as
    // the label checked above.
    for (const RowMenuEntry& action : RowMenu::of(entry->swipe())->entries())
        if (action.text == QStringLiteral("Print"))
            action.run();
    ASSERT_TRUE(orvanta::test::spinUntil([&] { return exported.has_value(); }, 10000));
    // The list row has no body, so finding one here shows that the page fetched the group before
    // opening the export.
    EXPECT_EQ((*exported)["body"], Json({ { "entries", Json::array() } }))
        << "the whole group, entries included";
    // One fetch is enough for one export; the listing itself must not ask for whole groups.
    EXPECT_EQ(std::count(host.actions.begin(), host.actions.end(), "get"), 1);
    EXPECT_TRUE(orvanta::test::spinUntil([&] { return lists() > listed; }, 10000))
        << "the list reloads once the export closes";
}
