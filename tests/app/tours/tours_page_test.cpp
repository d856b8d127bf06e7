#include "app_localizations.h"
#include "core/errors.h"
#include "l10n/localization_scope.h"
#include "links/journeys.h"
#include "links/neighbour_links.h"
#include "links/routes.h"
#include "links/sharing.h"
#include "links/tours.h"
#include "services/places_store_fake.h"
#include "services/travel_operation.h"
#include "support/page_dump.h"
#include "support/program_look.h"
#include "support/spin_until.h"
#include "support/store_support.h"
#include "support/task_wait.h"
#include "toolkit/buttons.h"
#include "toolkit/refreshable_list.h"
#include "toolkit/row_menu.h"
#include "tour_support.h"
#include "tours/tours_list_model.h"
#include "tours/ui/tour_list.h"
#include "tours/ui/tours_list_view.h"
#include "tours/ui/tours_page.h"
#include "ui/shared/main_add_button.h"
#include "ui/shared/texts_of.h"
#include "ui/theme/orvanta_theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace orvanta;
using namespace orvanta::test;
using orvanta::tour_test::Host;
using orvanta::tour_test::settle;

namespace {

// Keeps the answer exactly as parsed, so null or a single map can be passed where an array of
// received tours is expected.
Json rows(const char* text)
{
    return Json::parse(text);
}

// Splits a JSON array into separate rows without filtering. Elements that are not maps, such as
// "g" or 5, stay in the list, so that dropping them is left to the code under test.
QList<Json> listOf(const char* text)
{
    QList<Json> list;
    for (const Json& row : Json::parse(text))
        list.append(row);
    return list;
}

// A row without a text id becomes "?" instead of being skipped, so the result still shows how many
// rows there are and in which order. For example, {"id": 7} gives "?".
QStringList idsOf(const QList<Json>& list)
{
    QStringList ids;
    for (const Json& row : list)
        ids.append(row.contains("id") && row["id"].is_string() ? toQString(row["id"]) : QStringLiteral("?"));
    return ids;
}

// Own tours can be held back, so that a test sees the tab while its loads run.
class HeldStore : public InMemoryPlacesStore {
public:
    // Read when a load starts. Setting it back to false lets later loads through but does not
    // release one already waiting at its gate.
    bool hold = false;
    // One gate per held load, in the order the loads started. The store does not remove completed
    // gates, so a test can address a load by its index.
    QList<Completion<void>> gates;

    // The base store is asked after the gate opens. A held load therefore returns the tours the
    // store has at its release, not those it had when the page asked.
    QCoro::Task<QList<Json>> loadTours() override
    {
        if (hold) {
            // The list and this coroutine hold copies of one gate: completing the list's copy
            // resumes the load here. The local copy also keeps the wait valid when the list grows
            // or is cleared.
            Completion<void> gate;
            gates.append(gate);
            co_await gate;
        }
        co_return co_await InMemoryPlacesStore::loadTours();
    }
};

// The tab on a window with texts, the density and fake links to the tour's page and the editor.
struct Tab {
    Host host;
    HeldStore store;
    NeighbourLinks links;
    // Null until open(). After that the window owns the page, because adding it to the window's
    // layout makes it a child.
    ToursPage* page = nullptr;
    // Read again at every request for received tours, so a changed value arrives with the next
    // load.
    Json received = Json::array();
    // Counts the page's onChanged calls, which tell the owner of the places that its data may be
    // out of date.
    int changed = 0;
    // Filled only once captureOpened() has installed its link. Tests that need the tour's page to
    // stay open use a list and a link of their own.
    std::vector<TourDetailArgs> opened;

    Tab()
    {
        store.onTravel = [this](TravelOperation operation, const Json&) -> std::optional<Json> {
            if (operation == TravelOperation::receivedTours)
                return received;
            return std::nullopt;
        };
        // The window is given a pointer to the links, so a test can still set single links on the
        // Tab after it is constructed and before open().
        NeighbourLinks::install(&host.window, &links);
        orvanta::test::applyProgramLook(host.window);
        // With a fixed window size and no layout margins, the page fills 420 by 720, which keeps
        // row positions and page dumps independent of the default window size.
        host.window.resize(420, 720);
        (void)new QVBoxLayout(&host.window);
        host.window.layout()->setContentsMargins(0, 0, 0, 0);
    }

    // Meant to be called once per Tab, since each call adds another page to the same layout.
    // Without an argument the page has no source of group lists and leaves that feature out.
    void open(TourGroupLists groups = {})
    {
        ToursPageArgs args;
        args.store = &store;
        args.places = { manualPlace(QStringLiteral("Home"), 1, 2) };
        args.onChanged = [this] {
            ++changed;
            // Written into the store's own call list so that a test can check whether the change
            // was reported before or after the reload's requests.
            store.calls.append(QStringLiteral("onChanged"));
        };
        page = new ToursPage(args, std::move(groups));
        host.window.layout()->addWidget(page);
        host.window.show();
        // The first load ends here, unless the test has set hold: then open() returns with the
        // load waiting at its gate.
        settle();
    }

    // Makes the tour's page end at once and keeps what each opening was handed, in order.
    std::vector<TourDetailArgs>& captureOpened()
    {
        // Returning at once looks to the page like the user closing the tour, so each opening is
        // followed by a reload. The returned reference is to the Tab's own list, which tests clear
        // between steps.
        links.tourDetail = [this](QWidget*, const TourDetailArgs& args) -> QCoro::Task<void> {
            opened.push_back(args);
            co_return;
        };
        return opened;
    }

    // A load held at its gate has not reached the base store yet, so it is not counted until it is
    // released.
    int loads() const { return int(store.calls.count(QStringLiteral("loadTours"))); }
    // Null means either missing or hidden. Visibility is judged relative to the page, so a widget
    // inside a hidden container counts as not shown even if it was not hidden itself.
    QWidget* visible(const char* key) const
    {
        QWidget* widget = page->findChild<QWidget*>(QLatin1String(key));
        return widget && widget->isVisibleTo(page) ? widget : nullptr;
    }
    // Follows the same rule as visible(), but the widget must also be a TourListSection, so a
    // different widget under that name is not found.
    TourListSection* section(const char* key) const
    {
        auto* found = page->findChild<TourListSection*>(QLatin1String(key));
        return found && found->isVisibleTo(page) ? found : nullptr;
    }
    // A tour's row as the tab shows it: in one of its lists, while that list is on screen.
    struct ShownTour {
        // Null when the tour is not on screen. index(), readOnly() and tap() dereference it, so
        // they may be used only on a result that converts to true.
        ToursListView* view = nullptr;
        int row = -1;
        explicit operator bool() const { return view != nullptr; }
        QModelIndex index() const { return view->model()->index(row, 0); }
        bool readOnly() const { return index().data(ToursListModel::ReadOnlyRole).toBool(); }
        // A click in the middle of the row, as a pointer's.
        void tap() const
        {
            // Item views take mouse input on their viewport, and visualRect() is in viewport
            // coordinates, so the click has to go there and not to the view itself.
            QTest::mouseClick(
                view->viewport(), Qt::LeftButton, Qt::NoModifier, view->visualRect(index()).center());
        }
    };
    // Looks in the own tours first, then in the received ones, so an id in both lists gives the
    // own row. A model may still hold rows while its view is hidden, hence the separate visibility
    // check.
    ShownTour card(const QString& id) const
    {
        for (const bool received : { false, true }) {
            ToursListView* view = page->toursView(received);
            const int row = page->toursModel(received)->rowOfId(id);
            if (row >= 0 && view->isVisibleTo(page))
                return { view, row };
        }
        return {};
    }
};

// A two-day tour with the default icon and no stops. Tests that need richer rows overwrite or add
// single fields afterwards.
Json tourRow(const char* id, const char* name)
{
    return Json { { "id", id }, { "name", name }, { "duration_days", 2 }, { "icon", "tour:default" },
        { "tour_stops", Json::array() } };
}

// Calls the sorting function directly with the raw answers, without a page or store, so the odd
// shapes of rows can be covered one by one.
TEST(ToursTabContent, SortsTheFourAnswersIntoTheTabsLists)
{
    struct Case {
        const char* what;
        const char* own;
        const char* received;
        const char* groups;
        const char* invitations;
        QStringList ownIds;
        QStringList receivedIds;
        // Groups are compared by count alone, since several of the group rows below carry no id.
        int groupCount;
        QStringList invitationIds;
    };
    // Two cases traced. With a source that is missing or not text, all three groups have a tour
    // map, so three remain, yet none hides tour a: the first has no source, the second has the
    // number 7, and the third has the text "true" instead of a boolean. Among the invitations only
    // the boolean false rejects a row, so the text "false" and the number 0 pass, while 5 is
    // dropped because it is not a map.
    const Case cases[] = {
        { "nothing at all", "[]", "[]", "[]", "[]", {}, {}, 0, {} },
        { "a null received answer is no received tour", "[]", "null", "[]", "[]", {}, {}, 0, {} },
        { "a tour bound to its group shows only there", R"([{"id": "a"}, {"id": "b"}])", "[]",
            R"([{"id": "g", "tour": {}, "tour_bound": true, "source_tour_id": "a"}])", "[]", { "b" }, {}, 1,
            {} },
        { "a converted tour not bound shows in both", R"([{"id": "a"}])", "[]",
            R"([{"id": "g", "tour": {}, "tour_bound": false, "source_tour_id": "a"}])", "[]", { "a" }, {}, 1,
            {} },
        { "groups without a tour map are left out and link nothing", R"([{"id": "a"}, {"id": "b"}])", "[]",
            R"([{"tour": null, "tour_bound": true, "source_tour_id": "a"},
                {"tour": "t", "tour_bound": true, "source_tour_id": "b"}, "g"])",
            "[]", { "a", "b" }, {}, 0, {} },
        { "a source that is missing or not text links nothing", R"([{"id": "a"}, {"id": 7}])", "[]",
            R"([{"tour": {}, "tour_bound": true}, {"tour": {}, "tour_bound": true, "source_tour_id": 7},
                {"tour": {}, "tour_bound": "true", "source_tour_id": "a"}])",
            "[]", { "a", "?" }, {}, 3, {} },
        { "invitations pass unless their tour access is false", "[]", "[]", "[]",
            R"([{"id": "no", "tour_access": false}, {"id": "absent"}, {"id": "yes", "tour_access": true},
                {"id": "text", "tour_access": "false"}, {"id": "zero", "tour_access": 0}, 5])",
            {}, {}, 0, { "absent", "yes", "text", "zero" } },
        { "received rows all pass, even without an id; rows that are not maps do not",
            R"([{"id": "a", "name": 3}, "b"])", R"([{"id": "r"}, {"name": "No id"}, null])", "[]", "[]",
            { "a" }, { "r", "?" }, 0, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The received answer goes in unsplit because it may be null; the other three are already
        // lists of rows.
        const ToursTabContent content
            = toursTabContent(listOf(c.own), rows(c.received), listOf(c.groups), listOf(c.invitations));
        EXPECT_EQ(idsOf(content.ownTours), c.ownIds);
        EXPECT_EQ(idsOf(content.receivedTours), c.receivedIds);
        EXPECT_EQ(content.groups.size(), c.groupCount);
        EXPECT_EQ(idsOf(content.invitations), c.invitationIds);
    }
    // Null stands for no received tours, but a map in place of the array is an error and is not
    // treated as an empty list.
    EXPECT_THROW(toursTabContent({}, rows(R"({"id": "r"})"), {}, {}), TypeError);
}

TEST(ToursPage, WithoutTheGroupsFeatureOnlyTheTwoTourRequestsAreSent)
{
    Tab tab;
    tab.store.tours = { tourRow("a", "Rome") };
    tab.received = Json::array({ tourRow("r", "Lakes") });
    tab.open();

    // Compared as a whole, so an additional request or a changed order fails the test. The call
    // list says just "travel"; which operation it was is checked below.
    EXPECT_EQ(tab.store.calls, (QStringList { QStringLiteral("loadTours"), QStringLiteral("travel") }));
    ASSERT_EQ(tab.store.travels.size(), 1u);
    EXPECT_EQ(tab.store.travels[0].first, TravelOperation::receivedTours);
    ASSERT_EQ(tab.page->phase(), ToursPage::Phase::loaded);
    const AppLocalizations& texts = textsOf(tab.page);
    TourListSection* own = tab.section("personal-tours-section");
    TourListSection* received = tab.section("received-tours-section");
    ASSERT_TRUE(own && received);
    EXPECT_EQ(own->titleView()->text(), texts.myTours());
    EXPECT_EQ(received->titleView()->text(), texts.receivedTours());
    // A section with rows has no empty view at all, rather than a hidden one.
    EXPECT_EQ(own->emptyView(), nullptr);
    ASSERT_TRUE(tab.card(QStringLiteral("a")) && tab.card(QStringLiteral("r")));
    EXPECT_TRUE(own->isAncestorOf(tab.card(QStringLiteral("a")).view));
    EXPECT_TRUE(received->isAncestorOf(tab.card(QStringLiteral("r")).view));
    EXPECT_FALSE(tab.card(QStringLiteral("a")).readOnly());
    EXPECT_TRUE(tab.card(QStringLiteral("r")).readOnly()) << "received tours are read-only";
    EXPECT_EQ(tab.visible("new-tour"), nullptr) << "no editor, nothing to start";
}

TEST(ToursPage, TheGroupSectionStandsBetweenOwnAndReceivedOnlyWithItsEntry)
{
    // One function serves both lists: an empty list name asks for the groups, any other name for
    // the invitations. Group g2 has no tour, so it must not reach the section.
    const auto groupLists = [](const QString& list) -> QCoro::Task<QList<Json>> {
        co_return list.isEmpty()
            ? listOf(R"([{"id":"g1","name":"Douro","tour":{}},{"id":"g2","name":"Plain"}])")
            : listOf(R"([{"id":"i1","name":"Azores"}])");
    };
    {
        // The group lists load here, but no link supplies a section for them. The tab must still
        // load fully and simply leave the section out.
        Tab tab;
        tab.open(groupLists);
        ASSERT_EQ(tab.page->phase(), ToursPage::Phase::loaded);
        EXPECT_EQ(tab.page->findChild<QWidget*>(QStringLiteral("group-tours-section")), nullptr);
    }

    Tab tab;
    QList<GroupToursSectionArgs> built;
    // Keeps the arguments of every build, so that the callbacks handed to the section can be run
    // later. The object name lets the position check below find the widget.
    tab.links.groupToursSection = [&built](const GroupToursSectionArgs& args) -> QWidget* {
        built.append(args);
        auto* section = new QLabel(QStringLiteral("groups"), args.parent);
        section->setObjectName(QStringLiteral("group-tours-section"));
        return section;
    };
    tab.open(groupLists);
    ASSERT_EQ(tab.page->phase(), ToursPage::Phase::loaded);
    ASSERT_EQ(built.size(), 1);
    EXPECT_EQ(idsOf(built[0].groups), QStringList { QStringLiteral("g1") }) << "only groups with a tour";
    EXPECT_EQ(idsOf(built[0].invitations), QStringList { QStringLiteral("i1") });
    EXPECT_EQ(built[0].store, &tab.store);
    settle();
    QList<int> tops;
    for (const char* key : { "personal-tours-section", "group-tours-section", "received-tours-section" }) {
        QWidget* section = tab.page->findChild<QWidget*>(QLatin1String(key));
        ASSERT_NE(section, nullptr) << key;
        // Mapped to the page, because positions relative to different parents could not be
        // compared.
        tops << section->mapTo(tab.page, QPoint()).y();
    }
    EXPECT_TRUE(tops[0] < tops[1] && tops[1] < tops[2]) << "own, group, received from top to bottom";

    // The section's reload is the tab's, and its invalidate the places cache's.
    const int loads = tab.loads();
    // The reload builds the section again, so a second set of arguments shows that it has come
    // through to the screen.
    built[0].refresh();
    ASSERT_TRUE(spinUntil([&] { return built.size() == 2; }));
    EXPECT_EQ(tab.loads(), loads + 1);
    // Taken from the newest section. A total of one also proves that the refresh before it did not
    // report a change.
    built[1].invalidate();
    EXPECT_EQ(tab.changed, 1);
}

TEST(ToursPage, AnEmptyTabShowsBothSectionsWithTheirEmptyText)
{
    Tab tab;
    // With an editor link the tab offers to start a tour, so the dump shows the empty state
    // together with that offer.
    tab.links.tourEditor = [](QWidget*, const TourEditorArgs&) -> QCoro::Task<void> { co_return; };
    tab.open();
    const QString none = textsOf(tab.page).noTours();
    for (const char* key : { "personal-tours-section", "received-tours-section" }) {
        SCOPED_TRACE(key);
        TourListSection* section = tab.section(key);
        ASSERT_NE(section, nullptr);
        ASSERT_NE(section->emptyView(), nullptr);
        EXPECT_EQ(section->emptyView()->text(), none);
    }
    EXPECT_TRUE(orvanta::test::matchesPageDump(tab.host.window, QStringLiteral("tours-tab-empty")));
}

TEST(ToursPage, AnEmptyArchiveOffersANewTourInTheList)
{
    Tab tab;
    std::vector<TourEditorArgs> edited;
    // The editor closes as soon as it opens. Whatever the store holds at the click is then what
    // the reload after it finds.
    tab.links.tourEditor = [&](QWidget*, const TourEditorArgs& args) -> QCoro::Task<void> {
        edited.push_back(args);
        co_return;
    };
    tab.open();
    TourListSection* own = tab.section("personal-tours-section");
    TourListSection* received = tab.section("received-tours-section");
    ASSERT_TRUE(own && received);
    QAbstractButton* start = own->emptyActionButton();
    ASSERT_NE(start, nullptr);
    EXPECT_TRUE(start->isVisibleTo(tab.page));
    EXPECT_EQ(start->text(), textsOf(tab.page).newTour());
    EXPECT_EQ(received->emptyActionButton(), nullptr) << "others' tours are not started here";

    // The editor saves a tour; the list that comes back has it and no empty state.
    tab.store.tours = { tourRow("a", "Rome") };
    QTest::mouseClick(start, Qt::LeftButton);
    settle();
    ASSERT_EQ(edited.size(), 1u);
    // No tour and no name means that the editor starts from nothing instead of changing an
    // existing tour.
    EXPECT_FALSE(edited[0].tour.has_value());
    EXPECT_TRUE(edited[0].initialName.isEmpty());
    EXPECT_EQ(tab.changed, 1);
    // Looked up again because the reload may have replaced the section; the earlier pointers are
    // not used after the click.
    own = tab.section("personal-tours-section");
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->emptyView(), nullptr);
    EXPECT_EQ(own->emptyActionButton(), nullptr);
    EXPECT_TRUE(tab.card(QStringLiteral("a")));

    Tab withoutEditor;
    withoutEditor.open();
    ASSERT_NE(withoutEditor.section("personal-tours-section"), nullptr);
    EXPECT_EQ(withoutEditor.section("personal-tours-section")->emptyActionButton(), nullptr)
        << "no editor, nothing to start";
}

TEST(ToursPage, AnyOfTheFourRequestsFailingLeavesOnlyRetry)
{
    for (const QString& failing : { QStringLiteral("loadTours"), QStringLiteral("travel"),
             QStringLiteral("groups"), QStringLiteral("invitations") }) {
        SCOPED_TRACE(failing.toStdString());
        Tab tab;
        tab.store.tours = { tourRow("a", "Rome") };
        // Stays true for the first load and is cleared before the retry, so the same group lists
        // fail first and answer later.
        bool fail = true;
        QStringList asked;
        const auto lists = [&](const QString& list) -> QCoro::Task<QList<Json>> {
            const QString name = list.isEmpty() ? QStringLiteral("groups") : list;
            asked.append(name);
            // Thrown inside a coroutine, the error is kept in its task and appears where the page
            // awaits it. A failing groups request therefore does not stop the invitations from
            // being asked for.
            if (fail && name == failing)
                throw BackendError(503, QString(), QStringLiteral("Service unavailable"));
            co_return QList<Json> {};
        };
        // The two store requests fail through the store itself; the two group lists fail through
        // the function above. Each round thus has exactly one failing request.
        if (failing == QLatin1String("loadTours") || failing == QLatin1String("travel"))
            tab.store.failNext(failing, BackendError(0, QString(), QStringLiteral("Network unreachable")));
        tab.open(lists);

        EXPECT_EQ(asked, (QStringList { QStringLiteral("groups"), QStringLiteral("invitations") }))
            << "both group lists are asked for before any answer is awaited";
        EXPECT_EQ(tab.page->phase(), ToursPage::Phase::failed);
        QWidget* retry = tab.visible("tours-retry");
        ASSERT_NE(retry, nullptr);
        EXPECT_EQ(tab.visible("tours-list"), nullptr);
        EXPECT_FALSE(tab.card(QStringLiteral("a"))) << "nothing of a partial load";

        // Everything answers now. The tour that was in the store all along must appear, which
        // shows that the retry repeats the whole load.
        fail = false;
        QTest::mouseClick(static_cast<AppButton*>(retry), Qt::LeftButton);
        settle();
        EXPECT_EQ(tab.page->phase(), ToursPage::Phase::loaded);
        EXPECT_TRUE(tab.card(QStringLiteral("a")));
    }
}

TEST(ToursPage, ANewerLoadReplacesARunningOneAndTheRefreshEndsWithIt)
{
    Tab tab;
    tab.store.hold = true;
    // Returns with the first load waiting at gate 0, so the progress display can be checked.
    tab.open();
    ASSERT_EQ(tab.store.gates.size(), 1);
    EXPECT_NE(tab.visible("tours-loading"), nullptr);

    // F5 over the progress starts another load; the first answering changes nothing.
    QTest::keyClick(tab.page, Qt::Key_F5);
    ASSERT_EQ(tab.store.gates.size(), 2);
    // This load has been replaced by the one at gate 1, so its answer must neither fill the list
    // nor end the loading phase.
    tab.store.gates[0].setValue();
    settle();
    EXPECT_EQ(tab.page->phase(), ToursPage::Phase::loading);
    EXPECT_NE(tab.visible("tours-loading"), nullptr);
    tab.store.gates[1].setValue();
    settle();
    EXPECT_EQ(tab.page->phase(), ToursPage::Phase::loaded);

    // A refresh from the list waits for the newest load, not the one it started.
    auto* list = tab.page->findChild<RefreshableList*>(QStringLiteral("tours-list"));
    ASSERT_NE(list, nullptr);
    tab.store.tours = { tourRow("n", "New") };
    ASSERT_TRUE(list->refresh());
    QTest::keyClick(tab.page, Qt::Key_F5);
    // Hold is still on, so the gates keep counting: 0 and 1 belong to the first two loads, 2 to
    // the list's refresh and 3 to the F5 after it.
    ASSERT_EQ(tab.store.gates.size(), 4);
    tab.store.gates[2].setValue();
    settle();
    // The load that the refresh started has answered, but the newer one has not, so the refresh
    // indicator must stay.
    EXPECT_TRUE(list->isRefreshing());
    tab.store.gates[3].setValue();
    settle();
    EXPECT_FALSE(list->isRefreshing());
    EXPECT_TRUE(tab.card(QStringLiteral("n")));
}

TEST(ToursPage, ClosingATourReloadsAndClosingTheEditorTellsTheCacheFirst)
{
    Tab tab;
    std::vector<TourDetailArgs> opened;
    Completion<void> detailClosed;
    tab.links.tourDetail = [&](QWidget*, const TourDetailArgs& args) -> QCoro::Task<void> {
        opened.push_back(args);
        // Copied because the test puts a new completion into the variable for the next case; this
        // wait must stay with the one that was current when the page opened.
        Completion<void> closed = detailClosed;
        co_await closed;
    };
    std::vector<TourEditorArgs> edited;
    tab.links.tourEditor = [&](QWidget*, const TourEditorArgs& args) -> QCoro::Task<void> {
        edited.push_back(args);
        co_return;
    };
    tab.store.tours = { tourRow("a", "Rome") };
    tab.received = Json::array({ tourRow("r", "Lakes") });
    tab.open();

    struct Case {
        const char* id;
        bool received;
    };
    for (const Case c : { Case { "a", false }, Case { "r", true } }) {
        SCOPED_TRACE(c.id);
        // A new one per case. The completed one from the case before would let the next tour's
        // page close at once.
        detailClosed = Completion<void>();
        opened.clear();
        const int before = tab.loads();
        tab.card(QString::fromLatin1(c.id)).tap();
        settle();
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_EQ(opened[0].store, &tab.store);
        EXPECT_EQ(opened[0].tour["id"], c.id);
        // For the own tour both flags are false, for the received one both are true: it cannot be
        // edited but can be taken off the list.
        EXPECT_EQ(opened[0].readOnly, c.received);
        EXPECT_EQ(opened[0].removable, c.received);
        EXPECT_EQ(opened[0].savedPlaces.size(), 1);
        // The callback is handed over but this link does not call it, which is why the change
        // count is still zero after both tours.
        ASSERT_TRUE(opened[0].onChanged);
        EXPECT_EQ(tab.loads(), before) << "nothing reloads while the tour is open";
        detailClosed.setValue();
        settle();
        EXPECT_EQ(tab.loads(), before + 1);
        EXPECT_EQ(tab.page->phase(), ToursPage::Phase::loaded);
    }
    EXPECT_EQ(tab.changed, 0) << "the tour's page reports its own changes";

    QWidget* add = tab.visible("new-tour");
    ASSERT_NE(add, nullptr);
    // Drops the calls of the earlier loads, so the comparison below covers just what follows from
    // closing the editor.
    tab.store.calls.clear();
    QTest::mouseClick(static_cast<MainAddButton*>(add), Qt::LeftButton);
    settle();
    ASSERT_EQ(edited.size(), 1u);
    EXPECT_EQ(edited[0].store, &tab.store);
    EXPECT_FALSE(edited[0].tour.has_value());
    EXPECT_TRUE(edited[0].initialStops.isEmpty());
    EXPECT_TRUE(edited[0].initialName.isEmpty());
    // The change has to be reported before the reload asks for tours; the opposite order would
    // fail here.
    EXPECT_EQ(tab.store.calls,
        (QStringList { QStringLiteral("onChanged"), QStringLiteral("loadTours"), QStringLiteral("travel") }));
}

// A row's menu offers what the tour's page offers for it, in the page's words, and each entry opens
// the page for that one action; a received tour can be printed and taken off the list, not edited.
TEST(ToursPage, RowMenusOfferTheActionsOfTheTourPage)
{
    Tab tab;
    std::vector<TourDetailArgs>& opened = tab.captureOpened();
    tab.links.tourEditor = [](QWidget*, const TourEditorArgs&) -> QCoro::Task<void> { co_return; };
    tab.links.tourSharingPage = [](QWidget*, const TourSharingArgs&) -> QCoro::Task<void> { co_return; };
    tab.links.tourPrint = [](QWidget*, const TourPrintArgs&) -> QCoro::Task<void> { co_return; };
    tab.store.tours = { tourRow("a", "Rome") };
    tab.received = Json::array({ tourRow("r", "Lakes") });
    tab.open();
    const AppLocalizations& texts = textsOf(tab.page);
    using Action = std::optional<TourPageAction>;
    // The texts and actions run in parallel: entry i must show texts[i] and open the page with
    // actions[i]. No action stands for simply opening the tour.
    const struct {
        const char* id;
        QStringList texts;
        QList<Action> actions;
    } rows[] = {
        { "a",
            { texts.openReceivedContent(), texts.edit(), texts.shareTour(), texts.printTour(),
                texts.deleteTour() },
            { std::nullopt, TourPageAction::edit, TourPageAction::share, TourPageAction::print,
                TourPageAction::remove } },
        { "r", { texts.openReceivedContent(), texts.printTour(), texts.deleteTour() },
            { std::nullopt, TourPageAction::print, TourPageAction::remove } },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.id);
        const auto card = tab.card(QString::fromLatin1(row.id));
        ASSERT_TRUE(card);
        // Fetched once and run one after another, although the tab reloads after each run. The
        // entries must therefore keep working across a reload that leaves the row unchanged.
        const QList<RowMenuEntry> entries = card.view->rowMenuEntries(card.row);
        QStringList shown;
        for (const RowMenuEntry& entry : entries)
            shown.append(entry.text);
        EXPECT_EQ(shown, row.texts);
        // Bounded by both lengths, so that a wrong number of entries, already reported by the
        // comparison above, does not read past the end of either list.
        for (qsizetype i = 0; i < entries.size() && i < row.actions.size(); ++i) {
            opened.clear();
            entries[i].run();
            settle();
            ASSERT_EQ(opened.size(), 1u) << shown[i].toStdString();
            EXPECT_EQ(opened[0].tour["id"], row.id);
            EXPECT_EQ(opened[0].action, row.actions[i]) << shown[i].toStdString();
            // Just the delete entry may be marked as removing, for own and received tours alike.
            EXPECT_EQ(entries[i].removes, row.actions[i] == Action(TourPageAction::remove));
        }
    }
}

// The list is worked from the keyboard: the arrows move between the rows, Enter opens the row and
// Delete runs its menu's removing entry. The reload after the tour's page closes changes no row,
// so the keyboard's row stays where it was.
TEST(ToursPage, TheKeyboardOpensAndRemovesTheCurrentRow)
{
    Tab tab;
    std::vector<TourDetailArgs>& opened = tab.captureOpened();
    tab.store.tours = { tourRow("a", "Rome"), tourRow("b", "Alps") };
    tab.open();
    ToursListView* view = tab.page->toursView(false);
    ASSERT_TRUE(view->isVisibleTo(tab.page));
    view->setFocus();
    // Starts on row 0, Rome. One press of Down moves to row 1, so Enter must open tour b.
    view->setCurrentIndex(view->model()->index(0, 0));
    const int loads = tab.loads();
    QTest::keyClick(view, Qt::Key_Down);
    QTest::keyClick(view, Qt::Key_Return);
    settle();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].tour["id"], "b");
    EXPECT_FALSE(opened[0].action.has_value());
    EXPECT_EQ(tab.loads(), loads + 1);
    EXPECT_EQ(view->currentIndex().row(), 1) << "the reload kept the rows";

    opened.clear();
    QTest::keyClick(view, Qt::Key_Delete);
    settle();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].tour["id"], "b");
    // Delete does not remove the row by itself: it opens the tour's page with the remove action,
    // as the menu entry does.
    EXPECT_EQ(opened[0].action, std::optional<TourPageAction>(TourPageAction::remove));
}

// Rows are painted; the row being worked with gets the live card, named after its tour, which is
// how the program's automation finds a painted row: it points at it (openRow) and clicks the name.
TEST(ToursPage, ThePointedRowGetsTheLiveCardNamedAfterItsTour)
{
    Tab tab;
    std::vector<TourDetailArgs>& opened = tab.captureOpened();
    tab.store.tours = { tourRow("a", "Rome"), tourRow("b", "Alps") };
    tab.open();
    ToursListView* view = tab.page->toursView(false);
    // The prefix followed by the tour's id is the object name of the live card's label, so tour b
    // is found as tour-list-name-b.
    EXPECT_EQ(view->property("rowNamePrefix").toString(), QStringLiteral("tour-list-name-"));
    EXPECT_EQ(tab.page->findChild<QLabel*>(QStringLiteral("tour-list-name-a")), nullptr)
        << "no widget per row";

    const QModelIndex alps = view->model()->index(1, 0);
    // Called by name through the meta-object system, as a caller outside the class would do. The
    // call returns false if the view has no such invokable method.
    ASSERT_TRUE(QMetaObject::invokeMethod(view, "openRow", Q_ARG(QModelIndex, alps)));
    settle();
    auto* name = tab.page->findChild<QLabel*>(QStringLiteral("tour-list-name-b"));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text(), QStringLiteral("Alps"));
    EXPECT_TRUE(name->isVisibleTo(tab.page));
    // The label's centre, mapped to the viewport, has to lie inside the painted row, otherwise a
    // click on the name would hit another row.
    EXPECT_TRUE(view->visualRect(alps).contains(name->mapTo(view->viewport(), name->rect().center())));
    QTest::mouseClick(name, Qt::LeftButton);
    settle();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].tour["id"], "b");

    // A reload that changed the tour makes its live card again: it shows and opens the tour as it
    // now is.
    opened.clear();
    tab.store.tours = { tourRow("a", "Rome"), tourRow("b", "Alps in winter") };
    // A different list of saved places makes the page load again, which brings in the renamed
    // tour.
    tab.page->setSavedPlaces({ manualPlace(QStringLiteral("Elsewhere"), 3, 4) });
    settle();
    // Widgets released with deleteLater() remain children until this event is handled. Sending it
    // now removes old cards before the search below.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The old label may be gone by now, so the pointer is cleared and the visible label of that
    // name is looked up afresh.
    name = nullptr;
    for (QLabel* label : tab.page->findChildren<QLabel*>(QStringLiteral("tour-list-name-b")))
        if (label->isVisibleTo(tab.page))
            name = label;
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text(), QStringLiteral("Alps in winter"));
    QTest::mouseClick(name, Qt::LeftButton);
    settle();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].tour["name"], "Alps in winter");

    // Another row pointed at takes the live card with it.
    view->openRow(view->model()->index(0, 0));
    // The check below finds hidden labels too, so the card of the previous row must really be
    // deleted and not just hidden.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    settle();
    EXPECT_EQ(tab.page->findChild<QLabel*>(QStringLiteral("tour-list-name-b")), nullptr);
    auto* rome = tab.page->findChild<QLabel*>(QStringLiteral("tour-list-name-a"));
    ASSERT_NE(rome, nullptr);
    EXPECT_TRUE(rome->isVisibleTo(tab.page));
}

TEST(ToursPage, AnotherSavedPlacesListStartsANewLoad)
{
    Tab tab;
    tab.open();
    ASSERT_EQ(tab.loads(), 1);
    // Has the same name and numbers as the place given in open(), yet it counts as another list
    // and starts a load. Other tests rely on this to trigger a reload; passing this very list a
    // second time does not.
    const QList<SavedPlace> places = { manualPlace(QStringLiteral("Home"), 1, 2) };
    tab.page->setSavedPlaces(places);
    settle();
    EXPECT_EQ(tab.loads(), 2);
    tab.page->setSavedPlaces(places);
    settle();
    EXPECT_EQ(tab.loads(), 2) << "the same list again changes nothing";
}

TEST(ToursPage, AReloadKeepsTheShownListUntilTheNewOneIsReady)
{
    Tab tab;
    tab.store.tours = { tourRow("a", "Alps") };
    tab.open();
    ASSERT_TRUE(tab.card(QStringLiteral("a")));
    // Set before the reload is triggered, otherwise the load would run through and the state in
    // between could not be seen.
    tab.store.hold = true;
    tab.store.tours = { tourRow("a", "Alps"), tourRow("n", "New") };
    tab.page->setSavedPlaces({ manualPlace(QStringLiteral("Home"), 1, 2) });
    settle();
    ASSERT_FALSE(tab.store.gates.isEmpty());
    // The phase says loading although the old rows are on screen, so it alone does not tell
    // whether a spinner is shown.
    EXPECT_EQ(tab.page->phase(), ToursPage::Phase::loading);
    EXPECT_EQ(tab.visible("tours-loading"), nullptr) << "no spinner over a list there is";
    EXPECT_NE(tab.visible("tours-list"), nullptr);
    EXPECT_TRUE(tab.card(QStringLiteral("a")));
    for (Completion<void>& gate : tab.store.gates)
        gate.setValue();
    settle();
    EXPECT_EQ(tab.page->phase(), ToursPage::Phase::loaded);
    EXPECT_TRUE(tab.card(QStringLiteral("n")));
}

// The list stays while it reloads; a language chosen meanwhile must reach it at once, not only
// once the reload answers.
TEST(ToursPage, ALanguageChosenDuringAReloadReachesTheShownList)
{
    Tab tab;
    tab.store.tours = { tourRow("a", "Alps") };
    tab.open();
    tab.store.hold = true;
    tab.page->setSavedPlaces({ manualPlace(QStringLiteral("Home"), 1, 2) });
    settle();
    ASSERT_EQ(tab.page->phase(), ToursPage::Phase::loading);
    // A second set of German texts for the comparison, because the scope takes ownership of the
    // one passed to it.
    const std::unique_ptr<AppLocalizations> german = lookupAppLocalizations(LocaleTag::parse(u"de"));
    LocalizationScope::nearest(&tab.host.window)
        ->setLocalizations(lookupAppLocalizations(LocaleTag::parse(u"de")));
    QEvent change(QEvent::LanguageChange); // as the root hands it down
    QCoreApplication::sendEvent(&tab.host.window, &change);
    settle();
    QStringList shown;
    // Collected while the reload is still held at its gate, so German headings here can come only
    // from the language change.
    for (const QLabel* label : tab.page->findChildren<QLabel*>())
        if (label->isVisibleTo(tab.page))
            shown << label->text();
    EXPECT_TRUE(shown.contains(german->myTours())) << shown.join(u" | ").toStdString();
    EXPECT_FALSE(shown.contains(QStringLiteral("My tours"))) << shown.join(u" | ").toStdString();
    // Lets the held load finish while the tab still exists.
    for (Completion<void>& gate : tab.store.gates)
        gate.setValue();
    settle();
}

// A row tapped while the list reloads may be older than the tour just saved: the tour opens as
// the reload gives it, and not at all when the reload no longer holds it.
TEST(ToursPage, ATourTappedDuringAReloadOpensAsTheReloadGivesIt)
{
    Tab tab;
    std::vector<TourDetailArgs>& opened = tab.captureOpened();
    tab.store.tours = { tourRow("a", "Alps"), tourRow("b", "Baltic") };
    tab.open();
    struct Case {
        const char* tapped;
        QList<Json> reloaded;
        const char* opensAs; // nullptr: nothing opens
    };
    const std::vector<Case> cases {
        { "a", { tourRow("a", "Alps, four stops"), tourRow("b", "Baltic") }, "Alps, four stops" },
        { "b", { tourRow("a", "Alps, four stops") }, nullptr },
    };
    // The cases share one tab and build on each other. The first reload leaves a and b in the
    // list, so b is there to be tapped in the second case, whose reload then drops it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tapped);
        opened.clear();
        // Hold must be on before the new places list starts the reload. The gates of the previous
        // case are cleared, so that only this reload's are completed below.
        tab.store.hold = true;
        tab.store.gates.clear();
        tab.store.tours = c.reloaded;
        tab.page->setSavedPlaces({ manualPlace(QStringLiteral("Home"), 1, 2) });
        settle();
        ASSERT_EQ(tab.page->phase(), ToursPage::Phase::loading);
        tab.card(QString::fromLatin1(c.tapped)).tap();
        settle();
        EXPECT_TRUE(opened.empty()) << "opened before the reload answered";
        // Turned off before the gates open: closing the opened tour starts another load, which
        // would otherwise stop at a new gate.
        tab.store.hold = false;
        for (Completion<void>& gate : tab.store.gates)
            gate.setValue();
        settle();
        if (c.opensAs) {
            ASSERT_EQ(opened.size(), 1u);
            EXPECT_EQ(opened[0].tour["name"], c.opensAs);
        } else {
            EXPECT_TRUE(opened.empty());
        }
    }
}

// The rows as the tab paints them, in the light and the dark layout and right to left in Arabic.
TEST(ToursPage, RenderOwnAndReceivedTours)
{
    // Loaded before any tab opens, as Rome's only stop consists of a country code. An empty result
    // would make the dumps meaningless, so the test ends there.
    ASSERT_FALSE(waitForTask(loadCountryLabels()).isEmpty());
    const struct {
        const char* name;
        AppLayout layout;
        const char* language; // null: English
    } variants[] = {
        { "tours-tab", AppLayout::classic, nullptr },
        { "tours-tab-ar", AppLayout::classic, "ar" },
        { "tours-tab-dark", AppLayout::dark, nullptr },
    };
    // A theme applied to a window is also the application's (menus follow it): the tests after
    // this one keep the application's own.
    const QPalette palette = QApplication::palette();
    const QFont font = QApplication::font();
    for (const auto& variant : variants) {
        SCOPED_TRACE(variant.name);
        Tab tab;
        tab.links.tourEditor = [](QWidget*, const TourEditorArgs&) -> QCoro::Task<void> { co_return; };
        // Theme and language are set before open(), so the page is built with them and need not
        // react to a change.
        if (variant.layout != AppLayout::classic)
            Theme::apply(&tab.host.window, orvantaTheme({ variant.layout, AppTypeface::system }));
        if (variant.language) {
            LocalizationScope::nearest(&tab.host.window)
                ->setLocalizations(
                    lookupAppLocalizations(LocaleTag::parse(QString::fromLatin1(variant.language))));
            // Set separately, since the texts and the layout direction of the window are
            // independent settings here.
            tab.host.window.setLayoutDirection(Qt::RightToLeft);
        }
        // The rows differ in what they give to paint: Rome has a stop with a country, the Alps a
        // name starting with an emoji and a planned destination, and the received Lakes another
        // icon and a sender.
        Json rome = tourRow("a", "Rome in spring");
        rome["tour_stops"] = Json::array({ Json { { "country", "IT" } } });
        Json alps = tourRow("b", "\U0001F3D4\uFE0F Alps");
        alps["planning"] = Json { { "destination", "Valais" } };
        tab.store.tours = { rome, alps };
        Json lakes = tourRow("r", "Lakes");
        lakes["icon"] = "tour:pin";
        lakes["sender_name"] = "Ada";
        tab.received = Json::array({ lakes });
        tab.open();
        EXPECT_TRUE(orvanta::test::matchesPageDump(tab.host.window, QString::fromLatin1(variant.name)));
        // Restored after every variant, so the dark one does not affect a variant added behind it
        // either.
        QApplication::setPalette(palette);
        QApplication::setFont(font);
    }
}

} // namespace
