// The Tours tab's group tours block: what its rows say, the answers to invitations with and without
// the sharing profile, where a row's sheet leads, and who its sharing page lists. Also draws the
// block and the sheet to renders/journeys-group-tours-*.png in the build folder.
#include "core/clock.h"
#include "core/errors.h"
#include "journeys/ui/group_tours_section.h"
#include "journeys/ui/journey_invite_page.h"
#include "links/account.h"
#include "links/journeys.h"
#include "links/neighbour_links.h"
#include "links/tours.h"
#include "localization_scope.h"
#include "root/fill_neighbour_links.h"
#include "services/places_store_fake.h"
#include "support/spin_until.h"
#include "toolkit/navigator.h"
#include "toolkit/snackbar.h"
#include "toolkit/theme.h"
#include "ui/shared/texts_of.h"
#include "ui/theme/orvanta_theme.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace orvanta;
using namespace orvanta::test;

namespace {

// Malformed text throws, so a slip in a test's JSON ends that test instead of passing on as an
// empty value.
Json J(const char* text)
{
    return Json::parse(text);
}

// Several passes, because a resumed task can post further events, such as those of a redraw.
void settle()
{
    for (int i = 0; i < 8; ++i)
        QCoreApplication::processEvents();
}

// A loaded group as the groups service answers "get".
Json loadedGroup(const char* role, bool closed, bool withTour)
{
    // Id, name and members are fixed, so the groups built here differ just in role, closed state
    // and whether there is a tour.
    Json group = J(R"({"id":"g1","name":"Douro","currency":"EUR","my_id":"m1","revision":3,
        "members":[{"id":"m1","name":"Ada","role":"owner","status":"accepted"}],"body":{"entries":[]}})");
    group["role"] = role;
    group["closed"] = closed;
    // Without this key the group stands for one whose tour was removed. The tour has no id, so an
    // id seen later on a tour page must come from the group.
    if (withTour)
        group["body"]["tour"] = J(R"({"name":"Douro","duration_days":2,"tour_stops":[]})");
    return group;
}

// The section on a page of a themed window, with the root's links and recording stand-ins for the
// sharing profile gate, the group page and the tour detail.
struct Host {
    QWidget root;
    Navigator* navigator = nullptr;
    SnackbarMessenger* messenger = nullptr;
    QWidget* page = nullptr;
    InMemoryPlacesStore store;
    NeighbourLinks links;
    // What the profile gate answers. It must hold a value whenever the gate is asked, because the
    // gate reads it without a check.
    std::optional<bool> gateAnswer = true;
    int gateCalls = 0;
    int refreshes = 0;
    // The arguments of the journey calls in order, those that fail included.
    QList<Json> sent;
    // Lets a test answer a journey call. Without a function, or when it returns nullopt, the call
    // gets an empty object; a throw makes the call fail.
    std::function<std::optional<Json>(const Json&)> onAction;
    QList<JourneyGroupPageArgs> groupPages;
    QList<TourDetailArgs> details;
    GroupToursSection* section = nullptr;

    Host()
    {
        Theme::installStyle();
        installLocalizations(&root);
        Theme::apply(&root, orvantaTheme(Appearance {}));
        root.setAutoFillBackground(true);
        // This link and the next two are set before fillNeighbourLinks() runs. The tests rely on
        // it keeping what is already set and filling in the others, among them groupToursSection,
        // which build() uses.
        links.ensureSharingProfile = [this](const SharingProfileCheckArgs&) -> QCoro::Task<bool> {
            ++gateCalls;
            co_return *gateAnswer;
        };
        links.journeyGroupPage = [this](QWidget*, const JourneyGroupPageArgs& args) -> QCoro::Task<void> {
            groupPages.append(args);
            co_return;
        };
        links.tourDetail = [this](QWidget*, const TourDetailArgs& args) -> QCoro::Task<void> {
            details.append(args);
            co_return;
        };
        fillNeighbourLinks(links);
        NeighbourLinks::install(&root, &links);
        auto* layout = new QVBoxLayout(&root);
        layout->setContentsMargins(0, 0, 0, 0);
        navigator = new Navigator(&root);
        layout->addWidget(navigator);
        messenger = new SnackbarMessenger(&root);
        page = new QWidget;
        (void)new QVBoxLayout(page);
        navigator->pushRoute(new Route(page, Route::Kind::page, QStringLiteral("tours")));
        // Returns nullopt for operations other than journey and doesn't record them, so checks
        // that `sent` is empty speak of journey calls alone.
        store.onTravel = [this](TravelOperation operation, const Json& arguments) -> std::optional<Json> {
            if (operation != TravelOperation::journey)
                return std::nullopt;
            // Recorded before onAction runs, so that a call made to fail is still counted as sent.
            sent.append(arguments);
            if (onAction)
                if (std::optional<Json> answer = onAction(arguments))
                    return answer;
            return Json::object();
        };
        root.resize(480, 800);
        root.show();
    }

    // Makes the section through its link, as the Tours tab gets it. Its refresh only counts, so
    // the rows stay as built whatever the test does, until build() is called again.
    void build(const char* groups, const char* invitations = "[]")
    {
        // Removes the section of an earlier call; on the first call the pointer is null and this
        // does nothing.
        delete section;
        GroupToursSectionArgs args;
        args.store = &store;
        for (const Json& row : J(groups))
            args.groups.append(row);
        for (const Json& row : J(invitations))
            args.invitations.append(row);
        args.refresh = [this] { ++refreshes; };
        args.parent = page;
        section = qobject_cast<GroupToursSection*>(links.groupToursSection(args));
        ASSERT_NE(section, nullptr);
        page->layout()->addWidget(section);
        // Takes up the space below, so the section stays at the top at its own height. The cast
        // holds because the constructor gave the page a QVBoxLayout.
        static_cast<QVBoxLayout*>(page->layout())->addStretch(1);
        settle();
    }

    // Leaves out empty labels and those hidden inside `within`. Visibility is judged relative to
    // that widget, so hidden ancestors further out make no difference.
    QStringList shownLabels(QWidget* within) const
    {
        QStringList texts;
        for (QLabel* label : within->findChildren<QLabel*>())
            if (label->isVisibleTo(within) && !label->text().isEmpty())
                texts << label->text();
        return texts;
    }

    template <typename T = QAbstractButton> T* find(const QString& name) const
    {
        return root.findChild<T*>(name);
    }

    // Empty when no message is showing, so a text left over from before is not taken for a current
    // one.
    QString snack() const { return messenger->isShowing() ? messenger->currentText() : QString(); }

    QStringList actions() const
    {
        QStringList names;
        for (const Json& call : sent)
            names << QString::fromStdString(call.value("action", std::string()));
        return names;
    }

    // Taps a group row and waits for its sheet.
    QWidget* openSheet(const QString& id)
    {
        // The row's card must be listed even though the sheet is then opened through open() and
        // not by a click on it.
        QWidget* card = find<QWidget>(QStringLiteral("group-tour-") + id);
        EXPECT_NE(card, nullptr) << id.toStdString();
        // ASSERT_NE can't be used in a function that returns a value, so the null case needs its
        // own way out after the EXPECT.
        if (!card)
            return nullptr;
        // Left running, since the test goes on to work the sheet that this call shows. The row
        // comes from buildRows(), so a test that used build() alone would pass a null row here.
        runDetached(section->open(rowOf(id)));
        spinUntil([&] { return find<QWidget>(QStringLiteral("group-entry-sheet")) != nullptr; });
        return find<QWidget>(QStringLiteral("group-entry-sheet"));
    }

    Json rowOf(const QString& id) const { return rows.value(id); }
    QHash<QString, Json> rows;

    // Does the work of build() and also keeps the group rows by id, so that openSheet() and
    // openSharing() can be given the same row that the list shows.
    void buildRows(const char* groups, const char* invitations = "[]")
    {
        rows.clear();
        for (const Json& row : J(groups))
            rows.insert(QString::fromStdString(row.value("id", std::string())), row);
        build(groups, invitations);
    }

    // Waits until the sheet's widget is gone, then settles so that what follows the closing can
    // run before the test looks at the results.
    void waitUntilClosed()
    {
        spinUntil([&] { return find<QWidget>(QStringLiteral("group-entry-sheet")) == nullptr; });
        settle();
    }

    // Saves the window to journeys-`name`.png under the render folder.
    void render(const QString& name)
    {
        // Lets pending layout and redraws finish, so that the picture shows the final state.
        settle();
        const QString folder = QStringLiteral(ORVANTA_RENDER_DIR);
        // Creates missing parent folders and succeeds when the folder is already there. A picture
        // from an earlier run is replaced.
        QDir().mkpath(folder);
        const QImage image = root.grab().toImage();
        EXPECT_TRUE(image.save(folder + QStringLiteral("/journeys-") + name + QStringLiteral(".png")));
    }
};

} // namespace

TEST(GroupToursSection, EmptyListsShowOnlyTheTitleAndNoGroupsYet)
{
    Host host;
    host.build("[]");
    EXPECT_EQ(host.shownLabels(host.section),
        (QStringList { QStringLiteral("Group tours"), QStringLiteral("No groups yet") }));
    EXPECT_TRUE(host.section->findChildren<QAbstractButton*>().isEmpty());
}

TEST(GroupToursSection, RowsShowRoleAndDaysAndTheSheetOffersEditingOnlyWhereAllowed)
{
    Host host;
    // Some rows leave fields out on purpose: "e" has no closed and no duration_days, "v" has an
    // empty tour, and "n" has no role.
    host.buildRows(R"([
        {"id":"o","name":"Owned","role":"owner","closed":false,"tour":{"icon":"tour:default","duration_days":3}},
        {"id":"e","name":"Shared","role":"editor","tour":{"icon":"tour:pin"}},
        {"id":"v","name":"Watched","role":"viewer","tour":{}},
        {"id":"c","name":"Closed","role":"owner","closed":true,"tour":{}},
        {"id":"n","name":"Unknown","tour":{}}])");
    // Editing needs the role owner or editor and a group that is not closed. So "c" is still
    // "Organizer" but gets "View tour", "e" counts as open without the field, and "n" without a
    // role is treated as a viewer. Days show only where the tour has a duration, here "o" with 3.
    const struct {
        const char* id;
        QString label;
        QString sheetRole;
        QString openTour;
        bool days;
    } cases[] = {
        { "o", "Organizer", "Organizer", "View and edit tour", true },
        { "e", "Collaborator", "Collaborator", "View and edit tour", false },
        { "v", "View only", "View only", "View tour", false },
        { "c", "Organizer", "Organizer", "View tour", false },
        { "n", "View only", "View only", "View tour", false },
    };
    // The cases share one host, so each sheet has to leave the section ready for the next, and one
    // stray call or refresh would fail all the checks after it.
    for (const auto& row : cases) {
        SCOPED_TRACE(row.id);
        const QString id = QString::fromLatin1(row.id);
        QWidget* card = host.find<QWidget>(QStringLiteral("group-tour-") + id);
        ASSERT_NE(card, nullptr);
        EXPECT_TRUE(host.shownLabels(card).contains(row.label))
            << host.shownLabels(card).join('|').toStdString();
        EXPECT_EQ(host.find<QWidget>(QStringLiteral("tour-list-days-group-") + id) != nullptr, row.days);

        QWidget* sheet = host.openSheet(id);
        ASSERT_NE(sheet, nullptr);
        EXPECT_TRUE(host.shownLabels(sheet).contains(row.sheetRole));
        EXPECT_EQ(host.find(QStringLiteral("group-open-tour"))->text(), row.openTour);
        // Closing the sheet opens nothing and never touches busy.
        host.find(QStringLiteral("close-group-entry"))->click();
        host.waitUntilClosed();
        EXPECT_FALSE(host.section->busy());
        EXPECT_TRUE(host.sent.isEmpty());
        EXPECT_EQ(host.refreshes, 0);
    }

    // Dismissed from outside (the back action) ends the same way.
    ASSERT_NE(host.openSheet(QStringLiteral("o")), nullptr);
    // Takes the sheet's route off without any choice being made.
    host.navigator->pop();
    host.waitUntilClosed();
    EXPECT_FALSE(host.section->busy());
    EXPECT_TRUE(host.sent.isEmpty());
    EXPECT_TRUE(host.details.isEmpty());
    EXPECT_TRUE(host.groupPages.isEmpty());
}

TEST(GroupToursSection, AnswersAskTheProfileGateOnlyBeforeAccepting)
{
    // The plain decline has a gate that would refuse, yet the answer is sent, which shows that
    // declining doesn't ask it. A refused profile sends nothing, reloads nothing and shows no
    // message; a failed call shows one and also skips the reload.
    const struct {
        const char* what;
        bool accept;
        bool gate;
        bool fails;
        int gateCalls;
        QStringList sent;
        int refreshes;
        QString snack;
    } cases[] = {
        { "decline", false, false, false, 0, { "decline" }, 1, {} },
        { "accept", true, true, false, 1, { "accept" }, 1, {} },
        { "accept, profile refused", true, false, false, 1, {}, 0, {} },
        { "decline fails", false, true, true, 0, { "decline" }, 0, "Operation failed. Try again." },
    };
    for (const auto& answer : cases) {
        SCOPED_TRACE(answer.what);
        Host host;
        host.gateAnswer = answer.gate;
        // The throw comes after the call was recorded, so "decline" is still expected in the list
        // while refreshes stays at 0.
        if (answer.fails)
            host.onAction
                = [](const Json&) -> std::optional<Json> { throw Error(QStringLiteral("offline")); };
        host.build("[]", R"([{"id":"i1","name":"Azores","inviter":"Bea"}])");
        EXPECT_TRUE(host.shownLabels(host.section).contains(QStringLiteral("Bea")));
        const QString key = answer.accept ? QStringLiteral("accept-group-tour-i1")
                                          : QStringLiteral("decline-group-tour-i1");
        ASSERT_NE(host.find(key), nullptr);
        host.find(key)->click();
        spinUntil([&] { return !host.section->busy(); });
        settle();
        EXPECT_EQ(host.gateCalls, answer.gateCalls);
        EXPECT_EQ(host.actions(), answer.sent);
        // An answer names the invitation as its group and has empty data. The keys request and
        // expected must be there with null values, since reading a const Json doesn't add missing
        // ones. When the profile was refused there are no calls and the loop does nothing.
        for (const Json& call : host.sent) {
            EXPECT_EQ(call["group"], "i1");
            EXPECT_EQ(call["data"], Json::object());
            EXPECT_TRUE(call["request"].is_null());
            EXPECT_TRUE(call["expected"].is_null());
        }
        EXPECT_EQ(host.refreshes, answer.refreshes);
        EXPECT_EQ(host.snack(), answer.snack);
        EXPECT_FALSE(host.section->busy());
        // The row is still there even after a successful answer, because this host's refresh
        // doesn't rebuild the list. Its buttons must work again whatever the outcome.
        EXPECT_TRUE(host.find(key)->isEnabled());
    }
}

TEST(GroupToursSection, BusyWhileAnAnswerIsUnderWay)
{
    Host host;
    Completion<bool> gate;
    // Replaces the link after the host was built but before the section is. The answer to the gate
    // waits for setValue(), which holds the accept half way, before anything is sent.
    host.links.ensureSharingProfile = [&gate](const SharingProfileCheckArgs&) -> QCoro::Task<bool> {
        co_return co_await Completion<bool>(gate);
    };
    host.buildRows(
        R"([{"id":"g1","name":"Douro","role":"owner","tour":{}}])", R"([{"id":"i1","name":"Azores"}])");
    host.find(QStringLiteral("accept-group-tour-i1"))->click();
    settle();
    EXPECT_TRUE(host.section->busy());
    // Progress is shown and hidden within the section; the same widget is looked up again at the
    // end and must still exist.
    EXPECT_TRUE(host.find<QWidget>(QStringLiteral("group-tours-progress"))->isVisibleTo(host.section));
    for (const char* key : { "accept-group-tour-i1", "decline-group-tour-i1", "group-tour-g1" })
        EXPECT_FALSE(host.find<QWidget>(QLatin1String(key))->isEnabled()) << key;
    // A second answer while the first runs is ignored.
    runDetached(host.section->respond(J(R"({"id":"i1"})"), false));
    settle();
    EXPECT_TRUE(host.sent.isEmpty());
    // Lets the held accept go on. It is then the one call sent, so the second answer was dropped
    // and not merely put off.
    gate.setValue(true);
    spinUntil([&] { return !host.section->busy(); });
    EXPECT_EQ(host.actions(), QStringList { QStringLiteral("accept") });
    EXPECT_FALSE(host.find<QWidget>(QStringLiteral("group-tours-progress"))->isVisibleTo(host.section));
    EXPECT_TRUE(host.find<QWidget>(QStringLiteral("group-tour-g1"))->isEnabled());
}

TEST(GroupToursSection, TheSheetOpensTheFreshTourOrTheGroupsExpenses)
{
    // The list's row has a tour in each case, but opening the tour reads the group again, and the
    // second case answers with a group that has none: an error message, no page and no reload. The
    // expenses case has no answer to give because it makes no call. Where a page did open, the tab
    // reloads once afterwards.
    const struct {
        const char* what;
        const char* choice;
        Json answer;
        int details;
        int groupPages;
        int refreshes;
        QString snack;
    } cases[] = {
        { "tour", "group-open-tour", loadedGroup("editor", false, true), 1, 0, 1, {} },
        { "tour gone since the list", "group-open-tour", loadedGroup("editor", false, false), 0, 0, 0,
            "Operation failed. Try again." },
        { "expenses", "group-open-expenses", Json(), 0, 1, 1, {} },
    };
    for (const auto& open : cases) {
        SCOPED_TRACE(open.what);
        Host host;
        const Json answer = open.answer;
        host.onAction = [answer](const Json& call) -> std::optional<Json> {
            if (call["action"] == "get")
                return answer;
            return std::nullopt;
        };
        host.buildRows(R"([{"id":"g1","name":"Douro","role":"editor","tour":{"duration_days":2}}])");
        ASSERT_NE(host.openSheet(QStringLiteral("g1")), nullptr);
        host.find(QLatin1String(open.choice))->click();
        // Waits for the sheet to go and then for the work that its choice starts. Looking at busy
        // alone could pass before that work has begun.
        host.waitUntilClosed();
        spinUntil([&] { return !host.section->busy(); });
        EXPECT_EQ(host.details.size(), open.details);
        EXPECT_EQ(host.groupPages.size(), open.groupPages);
        EXPECT_EQ(host.refreshes, open.refreshes);
        EXPECT_EQ(host.snack(), open.snack);
        if (!host.details.isEmpty()) {
            EXPECT_EQ(host.actions(), QStringList { QStringLiteral("get") }) << "the tour is read afresh";
            // The tour in the answer has no id, so "g1" was added from the group on the way to the
            // page.
            EXPECT_EQ(host.details[0].tour.value("id", std::string()), "g1")
                << "the detail gets the group's tour";
        }
        if (!host.groupPages.isEmpty()) {
            // The expenses page needs just the id and the name, and both come from the list's row,
            // so nothing is read from the store.
            EXPECT_TRUE(host.sent.isEmpty());
            EXPECT_EQ(host.groupPages[0].groupId, QStringLiteral("g1"));
            EXPECT_EQ(host.groupPages[0].name, QStringLiteral("Douro"));
        }
    }
}

TEST(GroupToursSection, SharingListsMembersWithTourAccessAsTheUserMaySeeThem)
{
    // Each member tests one rule. A missing tour_access counts as access, as for Ada and Gil;
    // false hides a member whether accepted (Dan) or pending (Eve). Fay declined and is left out.
    // Gil has no role and is shown as a viewer.
    const Json members = J(R"([
        {"id":"m1","name":"Ada","role":"owner","status":"accepted"},
        {"id":"m2","name":"Ben","role":"editor","status":"accepted","tour_access":true},
        {"id":"m3","name":"Cleo","role":"viewer","status":"pending"},
        {"id":"m4","name":"Dan","role":"editor","status":"accepted","tour_access":false},
        {"id":"m5","name":"Eve","role":"viewer","status":"pending","tour_access":false},
        {"id":"m6","name":"Fay","role":"viewer","status":"declined"},
        {"id":"m7","name":"Gil","status":"accepted"}])");
    using Entries = QList<std::pair<QString, QString>>;
    const Entries everyone = { { "Ada", "Organizer" }, { "Ben", "Collaborator" }, { "Gil", "View only" } };
    Entries forOwner = everyone;
    // Pending members are shown to the owner alone, with their state in place of the role. Index 2
    // puts Cleo between Ben and Gil, which is the members' own order.
    forOwner.insert(2, { "Cleo", "Awaiting confirmation" });
    // Adding people takes the owner's role and an open group. Closing the group removes just that:
    // the owner still sees the same entries.
    const struct {
        const char* role;
        bool closed;
        Entries entries;
        bool canAdd;
    } cases[] = {
        { "owner", false, forOwner, true },
        { "owner", true, forOwner, false },
        { "editor", false, everyone, false },
        { "viewer", false, everyone, false },
    };
    // One host serves all the cases, since only its root is needed, to look up the texts.
    Host host;
    for (const auto& view : cases) {
        SCOPED_TRACE(std::string(view.role) + (view.closed ? " closed" : ""));
        Json group = loadedGroup(view.role, view.closed, true);
        group["members"] = members;
        const TourSharingInfo info = groupTourSharingInfo(JourneyGroup(group), textsOf(&host.root));
        EXPECT_EQ(info.entries, view.entries);
        EXPECT_EQ(info.canAdd, view.canAdd);
    }
}

TEST(GroupToursSection, TheSwipeOpensTheSharingPageWhichInvitesToTheTour)
{
    Host host;
    // Captured by reference below, so changing it later changes what the next "get" answers.
    bool withTour = false;
    host.onAction = [&withTour](const Json& call) -> std::optional<Json> {
        if (call["action"] == "get")
            return loadedGroup("owner", false, withTour);
        return std::nullopt;
    };
    host.buildRows(R"([{"id":"g1","name":"Douro","role":"owner","tour":{}}])");
    ASSERT_NE(host.find<QWidget>(QStringLiteral("group-tour-swipe-g1")), nullptr);
    // The swipe itself is checked only for being there; the page is opened by calling the section
    // directly, and the call is left running while the page is used.
    runDetached(host.section->openSharing(host.rowOf(QStringLiteral("g1"))));

    // A group that lost its tour offers the page's Retry, which then reads it again.
    ASSERT_TRUE(spinUntil([&] { return host.find(QStringLiteral("tour-sharing-info-retry")) != nullptr; }));
    // The name is shown although the group could not be used, so it must come from the list's row.
    EXPECT_EQ(host.find<QLabel>(QStringLiteral("tour-sharing-info-name"))->text(), QStringLiteral("Douro"));
    withTour = true;
    // Now that the answer has a tour, the same page must load in place and offer the owner the add
    // button.
    host.find(QStringLiteral("tour-sharing-info-retry"))->click();
    ASSERT_TRUE(spinUntil([&] { return host.find(QStringLiteral("tour-sharing-info-add")) != nullptr; }));

    host.find(QStringLiteral("tour-sharing-info-add"))->click();
    ASSERT_TRUE(spinUntil([&] { return host.root.findChild<JourneyInvitePage*>() != nullptr; }));
    EXPECT_EQ(host.root.findChild<JourneyInvitePage*>()->findChild<QWidget*>(
                  QStringLiteral("journey-invite-expenses-only")),
        nullptr)
        << "the invitation covers the tour";
    // With the sharing page and the invite page still open, the tab has not reloaded.
    EXPECT_EQ(host.refreshes, 0);
    // Takes off the invite page and the sharing page; only after the latter has closed does
    // openSharing() go on to the reload.
    while (host.navigator->depth() > 1)
        host.navigator->pop();
    spinUntil([&] { return host.refreshes == 1; });
    EXPECT_EQ(host.refreshes, 1) << "the tab reloads once the page is closed";
}

TEST(GroupToursSection, RenderAnInvitationTwoGroupToursAndTheSheet)
{
    Host host;
    // The two icons are of different kinds, a named one and an emoji, so the picture shows both
    // beside each other.
    host.buildRows(
        R"([{"id":"g1","name":"Douro valley by train","role":"owner","tour":{"icon":"tour:default","duration_days":4}},
        {"id":"g2","name":"Azores hiking","role":"viewer","tour":{"icon":"🌋","duration_days":7}}])",
        R"([{"id":"i1","name":"Lisbon weekend","inviter":"Bea Santos"}])");
    host.render(QStringLiteral("group-tours-section"));
    ASSERT_NE(host.openSheet(QStringLiteral("g1")), nullptr);
    host.render(QStringLiteral("group-tours-sheet"));
    // Unlike isVisibleTo(), this also needs the window to be shown, which the host's constructor
    // has seen to.
    EXPECT_TRUE(host.find(QStringLiteral("group-open-expenses"))->isVisible());
}
