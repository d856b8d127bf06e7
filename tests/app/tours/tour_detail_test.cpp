// A tour's own page on an in-memory store: the timeline by day, the single-stop operations (transfer,
// notes, adding a stop to the user's places), the action area and the delete, revoke and edit flows.
#include "app_localizations.h"
#include "core/errors.h"
#include "core/ids.h"
#include "l10n/localization_scope.h"
#include "links/journeys.h"
#include "links/neighbour_links.h"
#include "links/routes.h"
#include "links/sharing.h"
#include "links/tours.h"
#include "localization_lookup.h"
#include "routes/tour_route_cache.h"
#include "services/places_store_fake.h"
#include "support/page_dump.h"
#include "support/spin_until.h"
#include "support/task_capture.h"
#include "support/task_wait.h"
#include "toolkit/app_bar.h"
#include "toolkit/dialogs.h"
#include "toolkit/navigator.h"
#include "toolkit/readable_column.h"
#include "toolkit/snackbar.h"
#include "toolkit/theme.h"
#include "tour_support.h"
#include "tours/ui/tour_detail.h"
#include "tours/ui/tour_detail_actions.h"
#include "tours/ui/tour_stop_list.h"
#include "tours/ui/tour_stop_tile.h"
#include "ui/shared/texts_of.h"
#include "ui/theme/orvanta_theme.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace orvanta;
using orvanta::test::spinUntil;
using orvanta::test::waitForTask;

namespace {

// Fixed ids, because an inline note's widget is named after its id and the tests look it up as
// "inline-note-" followed by one of these.
const QString kNoteBefore = QStringLiteral("0b0a5f6e-1c2d-4e3f-8a9b-000000000001");
const QString kNoteAfter = QStringLiteral("0b0a5f6e-1c2d-4e3f-8a9b-000000000002");

// Each call draws a new id, so two places built with the same name and point are still different
// records. A test that expects them to count as the same place therefore relies on name and
// position, not on the id.
SavedPlace place(const QString& name, double latitude = 45.0, double longitude = 7.0)
{
    SavedPlace place;
    place.id = uuidV4();
    place.name = name;
    place.point = { latitude, longitude };
    return place;
}

// The latitude defaults to 45.0 and the longitude is fixed at 7.0, so stops built with the
// defaults all lie on one point and differ by name. Pass a latitude where a test needs separate
// points, as for the target of a transfer.
TourStop stop(const QString& key, int day, double latitude = 45.0)
{
    return TourStop(place(QStringLiteral("Place ") + key, latitude, 7.0), key, std::nullopt, day);
}

// A tour over days 1 and 3: A and B on day 1, C and D on day 3, a note before every stop and one
// between C and D; its first stop is on 1 May 2026.
Json twoDayTour(const QList<TourStop>& stops = { stop("A", 1), stop("B", 1), stop("C", 3), stop("D", 3) })
{
    // The first stop's date is that of day 1, so day 3 falls on 1 May plus two days and shows as
    // May 3. The notes' positions 0 and 4 match the row order note, A, B, C, note, D when notes
    // and stops are counted together from 0.
    TourPlanning planning;
    planning.firstStopOn = QDate(2026, 5, 1);
    planning.inlineNotes = { TourInlineNote(0, kNoteBefore, QStringLiteral("Bring water")),
        TourInlineNote(4, kNoteAfter, QStringLiteral("Ferry at noon")) };
    // The position written into each row is the stop's index in the list, from 0. A tour with a
    // row lacking it cannot be read, which a test below brings about by erasing one.
    Json rows = Json::array();
    for (int i = 0; i < stops.size(); ++i)
        rows.push_back(stops[i].toJson(i));
    return Json { { "id", "7f2f3c1e-5a6b-4c7d-8e9f-0a1b2c3d4e5f" }, { "name", "Lakes" },
        { "duration_days", 3 }, { "mode", "driving" }, { "tour_stops", rows },
        { "planning", planning.toJson() } };
}

// A store that remembers the language of every save.
class RecordingStore : public InMemoryPlacesStore {
public:
    QStringList languages;
    std::vector<SavedPlace> saved;

    QCoro::Task<SavedPlace> save(SavedPlace place, QString language) override
    {
        // Recorded before the base store runs, so an attempt is counted even when the base save
        // throws, and the place is kept as the page sent it, before the store can give it an id. A
        // filled list therefore does not mean that the save has finished.
        languages.append(language);
        saved.push_back(place);
        co_return co_await InMemoryPlacesStore::save(place, language);
    }
};

// A window with the page's texts, density and navigator, and links a test may fill.
struct DetailHost {
    tour_test::Host host;
    Navigator* navigator = nullptr;
    SnackbarMessenger* messenger = nullptr;
    // Installed by address, so a test fills the entries it needs after building the host and
    // before opening the page. Entries that are looked at while the page opens, such as the cover
    // or the route cache, would be missed if set later.
    NeighbourLinks links;

    explicit DetailHost(bool compact = false)
        : host(compact)
    {
        // The window gets its size first because the navigator copies it once below. A test that
        // resizes the window afterwards has to resize the navigator as well.
        host.window.resize(700, 900);
        NeighbourLinks::install(&host.window, &links);
        navigator = new Navigator(&host.window);
        navigator->resize(host.window.size());
        // A plain page beneath the tour. It keeps a current route in place once the detail page
        // closes, and its content is the widget from which openTourDetail is called.
        auto* first = new QWidget;
        new QVBoxLayout(first);
        navigator->pushRoute(new Route(first, Route::Kind::page, QStringLiteral("first")));
        messenger = new SnackbarMessenger(&host.window);
        host.window.show();
    }

    TourDetail* open(TourDetailArgs args)
    {
        // Settling after the push lets the work started by opening run, so tests can count the
        // page's first share request directly after this call.
        auto* page = new TourDetail(std::move(args), navigator);
        navigator->pushRoute(new Route(page, Route::Kind::page, QStringLiteral("tour-detail")));
        tour_test::settle();
        return page;
    }

    // Compares the route's name, so it tells that some detail page is on top but not which one: a
    // tour reopened after an edit answers true as well.
    bool detailShown() const { return navigator->currentRoute()->name() == QStringLiteral("tour-detail"); }
};

// The stop list paints its rows and gives only the row in use its widgets: a name is looked for as
// the user would reach it, by opening the row it belongs to (the row itself, a stop's notes, or a
// part of a stop named with the stop's number).
template <typename T> T* current(QWidget* page, const QString& name)
{
    // Widgets released with deleteLater stay children of the page until this event is delivered.
    // Without it the search could return an entry of a row that has already been closed.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (T* found = page->findChild<T*>(name))
        return found;
    // A page of another type, or one without a stop list, has no rows to open, so the plain search
    // above was its whole chance.
    auto* detail = qobject_cast<TourDetail*>(page);
    TourStopList* list = detail ? detail->stopList() : nullptr;
    if (!list)
        return nullptr;
    const TourStopListModel* rows = list->stops();
    QModelIndex row = rows->indexOfName(name);
    // Used when no row answers to the name itself. "stop-notes-A" captures the key A in the first
    // group; "tour-stop-on-map-2" captures the number 2 in the second. Other names ending in a
    // number, such as a day heading's, can match too and open an unrelated stop, but the last
    // search goes by the full name and still returns null.
    static const QRegularExpression part(QStringLiteral("^(?:stop-notes-(.+)|.*-(\\d+))$"));
    if (const QRegularExpressionMatch match = part.match(name); !row.isValid() && match.hasMatch()) {
        if (!match.captured(1).isEmpty())
            row = rows->indexOf(TourStopEntry::Kind::stop, match.captured(1));
        // The model's position counts stops from 1, as the widget names do, so the captured number
        // is compared as it stands. The test for an empty first group keeps a name found by key
        // from being matched a second time by number.
        for (const QModelIndex& index : rows->entryIndexes())
            if (match.captured(1).isEmpty()
                && index.data(TourStopListModel::KindRole).toInt() == int(TourStopEntry::Kind::stop)
                && index.data(TourStopListModel::PositionRole).toInt() == match.captured(2).toInt())
                row = index;
    }
    if (!row.isValid())
        return nullptr;
    // Opening a row takes the widgets from the one used before. A pointer returned by an earlier
    // call may therefore be gone after a call for another row, which is why the tests look names
    // up again instead of keeping them.
    list->openRow(row);
    tour_test::settle(2);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return page->findChild<T*>(name);
}

// Rows as a short text: "#3" a heading, "n" a note, "s2" a stop, "2>3" a transfer.
QString describe(const QList<TourDetailRow>& rows)
{
    // The numbers are indexes in the stop list from 0, unlike those in widget names, which start
    // at 1: the first stop is "s0" here and "tour-stop-on-map-1" on the page. A heading carries
    // its day instead, so "#3" is day 3.
    QStringList parts;
    for (const TourDetailRow& row : rows) {
        switch (row.kind) {
        case TourDetailRow::Kind::heading:
            parts << QStringLiteral("#%1").arg(row.day);
            break;
        case TourDetailRow::Kind::note:
            parts << QStringLiteral("n");
            break;
        case TourDetailRow::Kind::stop:
            parts << QStringLiteral("s%1").arg(row.stop);
            break;
        case TourDetailRow::Kind::transfer:
            parts << QStringLiteral("%1>%2").arg(row.stop).arg(row.next);
            break;
        }
    }
    return parts.join(QLatin1Char(' '));
}

// Answers the dialog on top of the navigator with the button `key` once it shows.
void answerDialog(Navigator* navigator, const QString& key)
{
    // The button is looked for repeatedly because the dialog appears only once the page's task has
    // reached its question. If it doesn't come, the ASSERT ends this helper while the calling test
    // continues.
    ASSERT_TRUE(spinUntil([&] { return navigator->findChild<QAbstractButton*>(key) != nullptr; }));
    navigator->findChild<QAbstractButton*>(key)->click();
}

// GoogleTest builds a fixture for each test, so the store and the counter start fresh there, but
// the cases of a loop within one test share them and clear what they count. The store outlives the
// windows, which are locals of the test body.
struct TourDetailTest : ::testing::Test {
    RecordingStore store;
    int changed = 0;

    // A tour of the user's own: nothing marks it as read-only, and every report of a change is
    // counted in `changed`. The callback captures the fixture, so the page must not outlive the
    // test.
    TourDetailArgs args(Json tour = twoDayTour())
    {
        TourDetailArgs args;
        args.store = &store;
        args.tour = std::move(tour);
        args.onChanged = [this] { ++changed; };
        return args;
    }

    // The base for both received and group tours: read-only, with no right to remove it. Tests add
    // `removable` for a share the user may end, or `onDelete` for a group tour that may be
    // deleted.
    TourDetailArgs received(Json tour = twoDayTour())
    {
        TourDetailArgs a = args(std::move(tour));
        a.readOnly = true;
        return a;
    }

    // Counts by operation, since one action can be followed by other requests, such as a reload of
    // the shares, and the last entry is then not the one of interest.
    int travelsOf(TravelOperation operation) const
    {
        return int(std::count_if(store.travels.begin(), store.travels.end(),
            [operation](const auto& travel) { return travel.first == operation; }));
    }
};

} // namespace

TEST(TourDetailRules, TimelineRowsByDayAndTransfers)
{
    struct Case {
        const char* name;
        bool compact;
        std::optional<int> day;
        bool transfers;
        const char* rows;
    };
    // The transfer 1>2 joins B on day 1 to C on day 3. It therefore shows with all days listed,
    // ahead of the heading for day 3, and is missing from both single-day cases. The transfer 2>3
    // comes before the note that stands between C and D.
    const Case cases[] = {
        { "compact, all days: headings at each day, the note before the stops under day 1", true,
            std::nullopt, true, "#1 n s0 0>1 s1 1>2 #3 s2 2>3 n s3" },
        { "compact, day 3: its stops and note, transfers only towards day 3", true, 3, true,
            "#3 s2 2>3 n s3" },
        { "compact, day 1: no transfer towards day 3", true, 1, true, "#1 n s0 0>1 s1" },
        { "regular: no headings, the selected day ignored", false, 3, true, "n s0 0>1 s1 1>2 s2 2>3 n s3" },
        { "transfers off", true, std::nullopt, false, "#1 n s0 s1 #3 s2 n s3" },
    };
    QList<TourStop> stops = { stop("A", 1), stop("B", 1), stop("C", 3), stop("D", 3) };
    QList<TourInlineNote> notes = { TourInlineNote(0, kNoteBefore), TourInlineNote(4, kNoteAfter) };
    // One timeline serves all the cases: the day, the compact layout and the transfers are applied
    // when the rows are made from it, and the rows refer back to `stops` by index.
    const TourTimeline timeline = tourTimeline(stops, notes);
    for (const Case& c : cases)
        EXPECT_EQ(describe(tourDetailRows(timeline, stops, c.day, c.compact, c.transfers)),
            QString::fromLatin1(c.rows))
            << c.name;

    // Without stops there is not even a heading, although the compact layout and the transfers are
    // both asked for.
    QList<TourInlineNote> none;
    QList<TourStop> empty;
    EXPECT_TRUE(tourDetailRows(tourTimeline(empty, none), empty, std::nullopt, true, true).isEmpty());
}

TEST(TourDetailRules, BlocksAboveTheTimeline)
{
    enum class Kind { own, received, group };
    struct Case {
        const char* name;
        Kind kind;
        bool notes;
        QList<int> days;
        bool compact;
        TourDetailBlocks blocks;
    };
    // In the expected blocks the first flag is the read-only notice, the second the notes and the
    // last the day selector. The selector needs two different days: { 1, 3 } gives one, while { 2,
    // 2 } is two stops on a single day and gives none.
    const Case cases[] = {
        { "own, regular, with notes", Kind::own, true, { 1, 2 }, false, { 20, false, true, 24, false } },
        { "own, compact, two days: the day selector", Kind::own, false, { 1, 3 }, true,
            { 12, false, false, 12, true } },
        { "compact, one day: no selector", Kind::own, false, { 2, 2 }, true,
            { 12, false, false, 12, false } },
        { "received: the notice, never the notes", Kind::received, true, { 1 }, false,
            { 20, true, false, 24, false } },
        { "a group tour that can be edited: no notice", Kind::group, true, { 1 }, false,
            { 20, false, false, 24, false } },
    };
    for (const Case& c : cases) {
        TourDetailArgs args;
        // A group tour is read-only like a received one; the edit handler is what sets it apart
        // and drops the notice. The handler does nothing here, as being set is enough. Both kinds
        // leave the notes out even though the planning has some.
        args.readOnly = c.kind != Kind::own;
        if (c.kind == Kind::group)
            args.onEdit = []() -> QCoro::Task<void> { co_return; };
        TourPlanning planning;
        if (c.notes)
            planning.notes = QStringLiteral("Bring a raincoat");
        QList<TourStop> stops;
        for (int day : c.days)
            stops.append(stop("P", day));
        EXPECT_EQ(tourDetailBlocks(args, planning, stops, c.compact), c.blocks) << c.name;
    }
}

TEST(TourDetailRules, KeptSharesAndSameSpot)
{
    // A row is kept for the status accepted, link, copied or pending, which leaves the ids 1, 4, 5
    // and 6. The declined row, the row without a status and the plain text are dropped without an
    // error.
    const Json answer = Json::array(
        { Json { { "id", 1 }, { "status", "accepted" } }, Json { { "id", 2 }, { "status", "declined" } },
            Json { { "id", 3 } }, Json("text"), Json { { "id", 4 }, { "status", "link" } },
            Json { { "id", 5 }, { "status", "copied" } }, Json { { "id", 6 }, { "status", "pending" } } });
    QList<int> kept;
    for (const Json& row : keptTourShares(answer))
        kept << row["id"].get<int>();
    EXPECT_EQ(kept, (QList<int> { 1, 4, 5, 6 }));
    // An answer that is a single object and not an array gives an empty list, even though its
    // status would be kept.
    EXPECT_TRUE(keptTourShares(Json { { "status", "accepted" } }).isEmpty());

    struct Case {
        const char* name;
        QString savedName;
        double delta;
        bool samePlaceId;
        bool already;
    };
    // Without a matching id, the name, in upper or lower case, and the spot must both agree. An
    // offset of 0.000005 degrees still counts as the same spot and 0.00001 no longer does. A stop
    // that refers to the saved place by id matches whatever the name and distance.
    const Case cases[] = {
        { "case only, 0.000005° away", QStringLiteral("place a"), 0.000005, false, true },
        { "0.00001° away", QStringLiteral("Place A"), 0.00001, false, false },
        { "another name on the spot", QStringLiteral("Place B"), 0, false, false },
        { "its own saved place, moved", QStringLiteral("Elsewhere"), 1, true, true },
    };
    for (const Case& c : cases) {
        TourStop tourStop = stop("A", 1);
        // The offset is added to the latitude and taken from the longitude, so both coordinates
        // are off by the same amount, in opposite directions.
        SavedPlace saved = place(c.savedName, 45.0 + c.delta, 7.0 - c.delta);
        if (c.samePlaceId)
            tourStop.placeId = saved.id;
        EXPECT_EQ(tourStopAlreadySaved(saved, tourStop), c.already) << c.name;
    }
}

TEST(TourDetailRules, OnlyPhotosInTheUsersFolder)
{
    // One record passes. The others fail for different reasons: another folder, a path that starts
    // in the user's folder but climbs out through "..", the bare folder without a file, no path at
    // all, and "meme", which begins with the same letters but is a different folder.
    const PlacePhotoRecords photos = { Json { { "path", "me/a.jpg" } }, Json { { "path", "sender/b.jpg" } },
        Json { { "path", "me/../sender/c.jpg" } }, Json { { "path", "me/" } },
        Json { { "captured_at", "x" } }, Json { { "path", "meme/d.jpg" } } };
    const PlacePhotoRecords kept = photosInOwnFolder(photos, QStringLiteral("me"));
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(kept[0]["path"], "me/a.jpg");
    // Without a known user no folder counts as one's own, so nothing is kept.
    EXPECT_TRUE(photosInOwnFolder(photos, std::nullopt).isEmpty());
}

TEST_F(TourDetailTest, CompactDaySelectorFiltersTheTimeline)
{
    DetailHost window(true);
    TourDetail* page = window.open(args());
    auto* selector = current<QAbstractButton>(page, QStringLiteral("compact-tour-days"));
    ASSERT_NE(selector, nullptr);
    QStringList items;
    // The selector may hold other actions, so these are picked by the prefix of their names. Day 2
    // has no stops and gets no entry.
    for (QAction* action : selector->findChildren<QAction*>())
        if (action->objectName().startsWith(QStringLiteral("compact-tour-")))
            items << action->objectName() + QLatin1Char('=') + action->text();
    EXPECT_EQ(items,
        (QStringList {
            "compact-tour-all-days=All days", "compact-tour-day-1=May 1", "compact-tour-day-3=May 3" }));
    auto* heading = current<QLabel>(page, QStringLiteral("tour-day-heading-3"));
    ASSERT_NE(heading, nullptr);
    EXPECT_EQ(heading->text(), QStringLiteral("Day 3 · May 3"));

    // The choice goes through the menu's action, as a user's would, and not through selectDay.
    current<QAction>(page, QStringLiteral("compact-tour-day-3"))->trigger();
    tour_test::settle();
    EXPECT_EQ(page->selectedDay(), 3);
    EXPECT_EQ(current<TourStopTile>(page, QStringLiteral("tour-stop-A")), nullptr);
    EXPECT_NE(current<TourStopTile>(page, QStringLiteral("tour-stop-C")), nullptr);
    EXPECT_NE(current<QWidget>(page, QStringLiteral("inline-note-") + kNoteAfter), nullptr);
    // The first note stands under day 1, so it leaves with that day, while the note between C and
    // D stays.
    EXPECT_EQ(current<QWidget>(page, QStringLiteral("inline-note-") + kNoteBefore), nullptr);
    EXPECT_NE(current<QWidget>(page, QStringLiteral("stop-notes-D")), nullptr);

    // The lookups above open rows as they go, so the dump is taken with the entry they opened
    // last. Reordering or adding lookups before it can change what it shows.
    EXPECT_TRUE(
        orvanta::test::matchesPageDump(window.host.window, QStringLiteral("tour_detail_compact_day")));

    current<QAction>(page, QStringLiteral("compact-tour-all-days"))->trigger();
    tour_test::settle();
    EXPECT_EQ(page->selectedDay(), std::nullopt);
    EXPECT_NE(current<TourStopTile>(page, QStringLiteral("tour-stop-A")), nullptr);
}

TEST_F(TourDetailTest, SelectorOnlyFromTwoDaysAndHeadingsOnlyWhenCompact)
{
    {
        // Both stops are on day 2: a single day needs no selector, yet its heading is still shown
        // in the compact layout.
        DetailHost window(true);
        TourDetail* page = window.open(args(twoDayTour({ stop("A", 2), stop("B", 2) })));
        EXPECT_EQ(current<QWidget>(page, QStringLiteral("compact-tour-days")), nullptr);
        EXPECT_NE(current<QLabel>(page, QStringLiteral("tour-day-heading-2")), nullptr);
    }
    DetailHost window(false);
    TourDetail* page = window.open(args());
    EXPECT_EQ(current<QWidget>(page, QStringLiteral("compact-tour-days")), nullptr);
    EXPECT_EQ(current<QLabel>(page, QStringLiteral("tour-day-heading-1")), nullptr);
    EXPECT_EQ(page->findChild<AppBar*>()->title(), QStringLiteral("Lakes"));
    // The regular page is titled with the tour, and a stop's own tile shows its day.
    EXPECT_FALSE(current<TourStopTile>(page, QStringLiteral("tour-stop-C"))->dayButton()->isChangeable());
    EXPECT_TRUE(orvanta::test::matchesPageDump(window.host.window, QStringLiteral("tour_detail_regular")));
}

TEST_F(TourDetailTest, TransfersToggleWithoutReloading)
{
    DetailHost window(true);
    TourDetail* page = window.open(args());
    // The calls are copied before the toggling and compared whole afterwards, so any request to
    // the store, of whatever kind, would show up as a difference.
    const auto callsBefore = store.calls;
    const QString all = describe(page->rows());
    page->setShowTransfers(false);
    EXPECT_FALSE(describe(page->rows()).contains(QLatin1Char('>')));
    page->setShowTransfers(true);
    EXPECT_EQ(describe(page->rows()), all);
    EXPECT_EQ(store.calls, callsBefore);
}

TEST_F(TourDetailTest, OwnTourStoresTransferAndNotesWithTheOldValues)
{
    DetailHost window;
    QList<TourStop> stops = { stop("A", 1), stop("B", 1, 46.0) };
    // A transfer holds the point it leads to, which is that of the next stop. B lies at latitude
    // 46.0 so that this target differs from A's own point.
    TourConnection old { QStringLiteral("walking"), stops[1].place.point };
    stops[0].connection = old;
    stops[0].tourNotes = QStringLiteral("old");
    TourDetail* page = window.open(args(twoDayTour(stops)));
    // Opening an own tour asks for its shares once. That request stays in the list, so the checks
    // below look at the last entry or count by operation.
    ASSERT_EQ(travelsOf(TravelOperation::shares), 1);

    const TourConnection next { QStringLiteral("driving"), stops[1].place.point };
    waitForTask(page->changeTransfer(QStringLiteral("A"), next));
    ASSERT_EQ(travelsOf(TravelOperation::saveTourConnection), 1);
    const Json sent = store.travels.back().second;
    EXPECT_EQ(sent["stop_id"], "A");
    // The request carries the old transfer beside the new one, so that the store can refuse a
    // change made from an outdated page. The page takes over the new value once the save has gone
    // through.
    EXPECT_EQ(sent["connection"], next.toJson());
    EXPECT_EQ(sent["expected"], old.toJson());
    EXPECT_EQ(page->stops()[0].connection, next);
    EXPECT_FALSE(page->busy());

    // Without a previous transfer the expected value is null; a refused save keeps the old state.
    waitForTask(page->changeTransfer(QStringLiteral("B"), next));
    EXPECT_EQ(store.travels.back().second["expected"], Json(nullptr));
    // The failure applies to the next travel call alone: the notes saved further down go through.
    // Because the refused save throws before the page takes over the value, A keeps the driving
    // transfer from before, and the busy state is cleared on this path as well.
    store.failNext("travel", StateError(QStringLiteral("Connection changed")));
    EXPECT_THROW(waitForTask(page->changeTransfer(QStringLiteral("A"), old)), StateError);
    EXPECT_EQ(page->stops()[0].connection, next);
    EXPECT_FALSE(page->busy());

    waitForTask(page->saveStopNotes(QStringLiteral("A"), QStringLiteral("new")));
    const Json notes = store.travels.back().second;
    EXPECT_EQ(store.travels.back().first, TravelOperation::saveTourStopNotes);
    EXPECT_EQ(notes["notes"], "new");
    EXPECT_EQ(notes["expected"], "old");
    EXPECT_EQ(page->stops()[0].tourNotes, QStringLiteral("new"));
}

TEST_F(TourDetailTest, ReceivedTourChangesTransfersOnlyOnThePage)
{
    DetailHost window;
    TourDetail* page = window.open(received());
    const TourConnection next { QStringLiteral("boat"), page->stops()[1].place.point };
    waitForTask(page->changeTransfer(QStringLiteral("A"), next));
    // An empty list covers two things: the transfer was not sent, and opening a received tour did
    // not ask for its shares.
    EXPECT_TRUE(store.travels.empty());
    EXPECT_EQ(page->stops()[0].connection, next);
    EXPECT_NE(current<QWidget>(page, QStringLiteral("tour-read-only")), nullptr);
    // Another's stop notes are shown only where there are some.
    EXPECT_EQ(current<QWidget>(page, QStringLiteral("stop-notes-A")), nullptr);
}

TEST_F(TourDetailTest, AddingOneStopToThePlaces)
{
    DetailHost window;
    QList<TourStop> stops = { stop("A", 1), stop("B", 1, 46.0), stop("C", 1, 47.0) };
    // B carries one photo from the user's folder in this store, "user-1", and one from the
    // sender's, along with one of the sender's collections. The saved copy is to keep the first
    // and lose the other two.
    stops[1].place.photos
        = { Json { { "path", "user-1/own.jpg" } }, Json { { "path", "sender/theirs.jpg" } } };
    stops[1].place.collectionIds = { QStringLiteral("c1") };
    TourDetailArgs opened = received(twoDayTour(stops));
    // A saved under its name in other letters, a hair away: already the user's.
    opened.savedPlaces = { place(QStringLiteral("place a"), 45.000005, 7.0) };
    TourDetail* page = window.open(opened);

    // Both helpers search afresh on each call, since looking at one stop can take away the widgets
    // of another.
    const auto onMapNote = [&](int position) {
        return current<QWidget>(page, QStringLiteral("tour-stop-on-map-%1").arg(position));
    };
    const auto addButton = [&](int position) {
        return current<QPushButton>(page, QStringLiteral("add-tour-stop-place-%1").arg(position));
    };
    ASSERT_NE(onMapNote(1), nullptr);
    EXPECT_EQ(current<QLabel>(page, QStringLiteral("tour-stop-on-map-text-1"))->text(),
        QStringLiteral("Already on your map"));
    EXPECT_EQ(addButton(1), nullptr) << "nothing to add for a place the user has";
    EXPECT_EQ(onMapNote(2), nullptr);
    ASSERT_NE(addButton(2), nullptr);

    addButton(2)->click();
    // Both conditions are needed. The store records the place when the save begins, so a filled
    // list alone could be seen before the page has finished, and an idle page alone could be seen
    // before it has started.
    ASSERT_TRUE(spinUntil([&] { return !store.saved.empty() && !page->busy(); }));
    EXPECT_EQ(window.messenger->currentText(), QStringLiteral("Place added to your map"));
    ASSERT_EQ(store.saved.size(), 1u);
    // The place goes out without an id, so it is stored as a new one of the user's and not under
    // the id it had in the tour.
    EXPECT_EQ(store.saved[0].id, std::nullopt);
    EXPECT_TRUE(store.saved[0].collectionIds.isEmpty());
    ASSERT_EQ(store.saved[0].photos.size(), 1);
    EXPECT_EQ(store.saved[0].photos[0]["path"], "user-1/own.jpg");
    EXPECT_EQ(store.languages, (QStringList { "en" }));
    EXPECT_EQ(changed, 1);
    EXPECT_NE(onMapNote(2), nullptr) << "the place just added counts as the user's";
    EXPECT_EQ(addButton(2), nullptr);

    // Asked again all the same (a second click on its way): no second copy.
    window.messenger->clear();
    waitForTask(page->addStopToPlaces(QStringLiteral("B")));
    EXPECT_EQ(window.messenger->currentText(), QStringLiteral("Already on your map"));
    EXPECT_EQ(store.saved.size(), 1u);

    window.messenger->clear();
    // The save for C fails after the page has already added B. The failure ends in a message and
    // not in an exception to the caller, the page becomes idle again, and C keeps its add button
    // since nothing was saved.
    store.failNext("save", BackendError(500, QStringLiteral("XX000"), QStringLiteral("down")));
    waitForTask(page->addStopToPlaces(QStringLiteral("C")));
    EXPECT_EQ(window.messenger->currentText(), QStringLiteral("Operation failed. Try again."));
    EXPECT_FALSE(page->busy());
    EXPECT_EQ(onMapNote(3), nullptr);
    EXPECT_NE(addButton(3), nullptr);
    EXPECT_FALSE(store.calls.contains(QStringLiteral("loadPlaces"))) << "the places in memory answer";
}

TEST_F(TourDetailTest, ALongTourPaintsItsRowsAndGivesOnlyTheOneInUseAWidget)
{
    DetailHost window;
    QList<TourStop> stops;
    // Twenty stops a day put S0 on day 1 and S199 on day 1 + 199 / 20 = 10. The latitudes rise by
    // 0.01, far more than the tolerance for the same spot, and the names differ too, so the place
    // saved below matches the last stop alone.
    for (int i = 0; i < 200; ++i)
        stops.append(stop(QStringLiteral("S%1").arg(i), 1 + i / 20, 40.0 + i * 0.01));
    TourDetailArgs opened = received(twoDayTour(stops));
    opened.savedPlaces = { stops.last().place };
    TourDetail* page = window.open(opened);
    TourStopList* list = page->stopList();
    ASSERT_NE(list, nullptr);
    int stopRows = 0;
    // Adds 1 for each entry that is a stop and 0 for the others, such as the inline notes that
    // this tour also has.
    for (const QModelIndex& index : list->stops()->entryIndexes())
        stopRows += index.data(TourStopListModel::KindRole).toInt() == int(TourStopEntry::Kind::stop);
    EXPECT_EQ(stopRows, 200);
    EXPECT_LE(page->findChildren<TourStopTile*>().size(), 1);

    // The last stop's row knows that its place is saved and paints so; reached by the keyboard's
    // End, the page scrolls to it, and its entry, once in use, says so too.
    const QModelIndex last = list->stops()->indexOf(TourStopEntry::Kind::stop, QStringLiteral("S199"));
    // The painted texts come from the model, so this looks at the row as it is drawn, without
    // giving it an entry.
    EXPECT_TRUE(last.data(TourStopListModel::PaintedTextsRole)
                    .toStringList()
                    .contains(QStringLiteral("Already on your map")));
    list->setFocus();
    // Starting from the first stop makes the End key a real move across the whole list.
    list->setCurrentIndex(list->stops()->indexOf(TourStopEntry::Kind::stop, QStringLiteral("S0")));
    QTest::keyClick(list, Qt::Key_End);
    EXPECT_EQ(list->currentIndex(), last);
    // The page's scroll area is what has to move here, so the row's rectangle is converted from
    // the list's viewport to that of the page. The check asks for the whole row to be in view, not
    // just a part of it.
    QWidget* view = page->findChild<QScrollArea*>(QStringLiteral("tour-detail-scroll"))->viewport();
    const QRect shown(
        list->viewport()->mapTo(view, list->visualRect(last).topLeft()), list->visualRect(last).size());
    EXPECT_TRUE(view->rect().contains(shown)) << "the last stop is in the page's view";
    EXPECT_NE(current<QWidget>(page, QStringLiteral("tour-stop-on-map-200")), nullptr);
    EXPECT_EQ(page->findChildren<TourStopTile*>().size(), 1);
}

TEST_F(TourDetailTest, CompactStopOfASavedPlaceSaysSoInsteadOfTheAddAction)
{
    DetailHost window(true);
    TourDetailArgs opened = args(twoDayTour({ stop("A", 1), stop("B", 1, 46.0) }));
    // This place has A's name and the default point but an id of its own, so it is matched by name
    // and spot. B lies a degree further north and keeps its add action, which is named
    // "add-tour-stop-2" here and "add-tour-stop-place-2" on the regular page.
    opened.savedPlaces = { place(QStringLiteral("Place A")) };
    TourDetail* page = window.open(opened);
    EXPECT_NE(current<QWidget>(page, QStringLiteral("tour-stop-on-map-1")), nullptr);
    EXPECT_EQ(current<QWidget>(page, QStringLiteral("add-tour-stop-1")), nullptr);
    EXPECT_EQ(current<QWidget>(page, QStringLiteral("tour-stop-on-map-2")), nullptr);
    auto* add = current<QAbstractButton>(page, QStringLiteral("add-tour-stop-2"));
    ASSERT_NE(add, nullptr);
    EXPECT_TRUE(add->isEnabled());
}

TEST_F(TourDetailTest, StopSheetShowsThePlace)
{
    DetailHost window;
    QList<TourStop> stops = { stop("A", 1) };
    stops[0].place.description = QStringLiteral("A quiet lake");
    stops[0].place.photos = { Json { { "path", "user-1/own.jpg" } } };
    TourDetail* page = window.open(args(twoDayTour(stops)));
    // Not awaited, because the sheet is examined while it is still open.
    runDetached(page->openStopSheet(QStringLiteral("A")));
    ASSERT_TRUE(
        spinUntil([&] { return window.navigator->findChild<QWidget*>(QStringLiteral("tour-stop-sheet")); }));
    auto* sheet = window.navigator->findChild<QWidget*>(QStringLiteral("tour-stop-sheet"));
    EXPECT_EQ(
        sheet->findChild<QLabel*>(QStringLiteral("tour-stop-sheet-name"))->text(), QStringLiteral("Place A"));
    EXPECT_NE(sheet->findChild<QWidget*>(QStringLiteral("tour-stop-sheet-photos")), nullptr);
    EXPECT_NE(sheet->findChild<QLabel*>(QStringLiteral("tour-stop-sheet-description")), nullptr);
    // The stop has a description and a photo but no notes, and the part without content has no
    // label at all.
    EXPECT_EQ(sheet->findChild<QLabel*>(QStringLiteral("tour-stop-sheet-notes")), nullptr);
    tour_test::settle(20);
    EXPECT_TRUE(orvanta::test::matchesPageDump(window.host.window, QStringLiteral("tour_detail_stop_sheet")));
}

TEST_F(TourDetailTest, StopsWithoutPositionsNameTheTour)
{
    DetailHost window(true);
    Json tour = twoDayTour();
    // One row without its position is enough to make the whole tour unreadable. The title still
    // comes from the tour's name, but editing is not offered, as there are no stops to hand over.
    tour["tour_stops"][1].erase("position");
    TourDetail* page = window.open(args(tour));
    EXPECT_TRUE(page->unreadable());
    EXPECT_EQ(page->findChild<AppBar*>()->title(), QStringLiteral("Lakes"));
    EXPECT_NE(current<QWidget>(page, QStringLiteral("tour-detail-unreadable")), nullptr);
    EXPECT_EQ(current<QWidget>(page, QStringLiteral("tour-edit")), nullptr);
}

// --- Actions ---

TEST(TourDetailActionRules, WhatEachTourOffers)
{
    struct Case {
        const char* name;
        TourDetailActionInputs inputs;
        TourDetailActionPlan plan;
    };
    // Takes the seven flags in the order edit, remove, share, addAllEnabled, group, groupEnabled,
    // costs, so each case below can give them in one line. A new field of the plan has to be added
    // here as well.
    const auto plan = [](bool edit, bool remove, bool share, bool addAllEnabled, bool group,
                          bool groupEnabled, bool costs) {
        TourDetailActionPlan p;
        p.edit = edit;
        p.remove = remove;
        p.share = share;
        p.addAllEnabled = addAllEnabled;
        p.group = group;
        p.groupEnabled = groupEnabled;
        p.costs = costs;
        return p;
    };
    // An own tour without stops loses the add-all action but can still become a group tour; while
    // busy, both are disabled yet still shown. Sharing and the group action belong to own tours,
    // and a received tour has no costs unless it is a group's.
    const Case cases[] = {
        { "own tour without stops", { true, false, false, true },
            plan(true, true, true, false, true, true, true) },
        { "own tour while busy", { true, true, true, true },
            plan(true, true, true, false, true, false, true) },
        { "received, not removable", { false, false, true, true },
            plan(false, false, false, true, false, false, false) },
        { "received, removable", { false, false, true, true, true },
            plan(false, true, false, true, false, false, false) },
        { "group member without edit rights", { false, false, true, true, false, false, false, true },
            plan(false, false, false, true, false, false, true) },
        { "group owner", { false, false, true, true, false, true, true, true },
            plan(true, true, false, true, false, false, true) },
    };
    for (const Case& c : cases)
        EXPECT_EQ(tourDetailActionPlan(c.inputs), c.plan) << c.name;

    const std::unique_ptr<AppLocalizations> english
        = lookupAppLocalizations(LocaleTag { QStringLiteral("en") });
    const AppLocalizations& texts = *english;
    struct Question {
        bool removable;
        bool onDelete;
        QString text;
    };
    // The wording says what stays behind. A removable share mentions the owner's places, an own
    // tour the user's map places, and a tour with its own delete handler the group and its
    // expenses too.
    const Question questions[] = {
        { true, false,
            QStringLiteral("End this share? Original places will stay saved in the owner’s account.") },
        { false, false, QStringLiteral("Delete this tour? Your personal map places are kept.") },
        { false, true,
            QStringLiteral(
                "Delete this tour? The group, its expenses, and the places on your personal map are kept.") },
    };
    for (const Question& q : questions)
        EXPECT_EQ(tourDeleteQuestionText(tourDeleteQuestion(q.removable, q.onDelete), texts), q.text);
}

TEST(TourDetailActionRules, ColumnsAndEvenHeights)
{
    struct Case {
        int actions;
        double width;
        double scale;
        int columns;
    };
    // The cases fit a column of at least 135 times the text scale. Three actions need 3 x 135 =
    // 405 and drop straight to one column below that; four go two by two from 270. At scale 1.3 a
    // column needs 175.5, so two actions just fit in 351, while three no longer fit in 405.
    const Case cases[] = { { 3, 405, 1, 3 }, { 3, 404.9, 1, 1 }, { 4, 270, 1, 2 }, { 4, 269, 1, 1 },
        { 3, 405, 1.3, 1 }, { 2, 351, 1.3, 2 } };
    for (const Case& c : cases)
        EXPECT_EQ(tourDetailActionColumns(c.actions, c.width, c.scale), c.columns)
            << c.actions << " at " << c.width;

    tour_test::Host host;
    host.window.resize(405, 300);
    const auto action = [](const char* key, const char* label) {
        return TourDetailAction { QLatin1String(key), QLatin1String(label), 0xe55b, [] {} };
    };
    auto* grid = new TourDetailActions({ action("print", "Print tour"), action("map", "Preview on map"),
                                           action("all", "Add stops to your map") },
        std::nullopt, false, &host.window);
    // The grid is in no layout here, so its height for the width is worked out and set by hand. At
    // 405 its three buttons share a line and a height, although their labels differ in length.
    grid->setGeometry(0, 0, 405, grid->heightForWidth(405));
    host.window.show();
    tour_test::settle();
    const QList<QPushButton*> buttons = grid->buttons();
    EXPECT_EQ(buttons[0]->y(), buttons[2]->y());
    EXPECT_EQ(buttons[0]->height(), buttons[1]->height());
    EXPECT_GE(buttons[0]->height(), 50);
    // One pixel less than three columns need puts the actions below one another, so the third
    // button starts lower than the second.
    grid->setGeometry(0, 0, 404, grid->heightForWidth(404));
    tour_test::settle();
    EXPECT_GT(buttons[2]->y(), buttons[1]->y());

    // An own tour's grid: two columns and the group action below at full width.
    auto* own
        = new TourDetailActions({ action("share", "Share tour"), action("print", "Print tour"),
                                    action("map", "Preview on map"), action("all", "Add stops to your map") },
            action("group", "Group tour"), false, &host.window);
    own->setGeometry(0, 0, 405, own->heightForWidth(405));
    own->show();
    // Both grids are children of the same window and start at its corner, so the first is hidden
    // before the second is measured and dumped.
    grid->hide();
    tour_test::settle();
    // The group action comes last in the list of buttons, after the four in columns, hence index
    // 4.
    EXPECT_EQ(own->buttons()[4]->width(), 405);
    EXPECT_TRUE(orvanta::test::matchesPageDump(*own, QStringLiteral("tour_detail_actions")));
}

TEST(TourDetailActionRules, ConversionRequestIdFollowsTheRequest)
{
    // The object remembers the last request it gave an id to. Repeating the same request returns
    // the same id, so a retry can be recognised, while a change in the name or in the number
    // passed before it gives a new one.
    TourConversionRequest request;
    const QString tour = QStringLiteral("t1");
    const QString first = request.requestId(tour, QStringLiteral("g1"), Json(4), QStringLiteral("Copy"));
    EXPECT_EQ(request.requestId(tour, QStringLiteral("g1"), Json(4), QStringLiteral("Copy")), first);
    const QString renamed
        = request.requestId(tour, QStringLiteral("g1"), Json(4), QStringLiteral("Other copy"));
    EXPECT_NE(renamed, first);
    EXPECT_NE(request.requestId(tour, QStringLiteral("g1"), Json(5), QStringLiteral("Other copy")), renamed);
    const QString fresh = request.requestId(tour, std::nullopt, Json(nullptr), std::nullopt);
    // After clearing, even an identical request gets a new id. The group, the number and the name
    // may all be absent.
    request.clear();
    EXPECT_NE(request.requestId(tour, std::nullopt, Json(nullptr), std::nullopt), fresh);
}

TEST_F(TourDetailTest, DeleteAsksFirstAndCancellingLeavesThePageIdle)
{
    DetailHost window;
    store.tours = { twoDayTour() };
    TourDetail* page = window.open(args());
    auto* remove = current<QAbstractButton>(page, QStringLiteral("tour-remove"));
    ASSERT_NE(remove, nullptr);
    remove->click();
    // The page is already busy while its question is open, before anything has been sent;
    // cancelling has to undo that.
    ASSERT_TRUE(spinUntil([&] { return page->busy(); }));
    answerDialog(window.navigator, QStringLiteral("tour-confirm-cancel"));
    ASSERT_TRUE(spinUntil([&] { return !page->busy(); }));
    EXPECT_TRUE(window.detailShown());
    EXPECT_FALSE(store.calls.contains(QStringLiteral("deleteTour")));

    // Looked up again and not kept from above, because the page may have rebuilt its body in the
    // meantime.
    current<QAbstractButton>(page, QStringLiteral("tour-remove"))->click();
    answerDialog(window.navigator, QStringLiteral("tour-confirm-yes"));
    ASSERT_TRUE(spinUntil([&] { return !window.detailShown(); }));
    EXPECT_TRUE(store.tours.isEmpty());
    // One report for the two attempts: the cancelled one told nobody of a change.
    EXPECT_EQ(changed, 1);
}

// Opened from a row's menu for one action, the page does it as its own button does, asking what the
// button asks, and closes once it is done, whether the user went through with it or not.
TEST_F(TourDetailTest, OpenedForOneActionDoesItAndCloses)
{
    const struct {
        const char* name;
        TourPageAction action;
        const char* answer; // the confirmation's button; none when nothing is asked
        bool printed;
        bool deleted;
    } cases[] = {
        { "print", TourPageAction::print, nullptr, true, false },
        { "delete, cancelled", TourPageAction::remove, "tour-confirm-cancel", false, false },
        { "delete", TourPageAction::remove, "tour-confirm-yes", false, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DetailHost window;
        // The store belongs to the fixture and is shared by the cases, so the tour and the
        // recorded calls are set anew: a deletion in one case must not decide the next.
        store.tours = { twoDayTour() };
        store.calls.clear();
        bool printed = false;
        window.links.tourPrint = [&printed](QWidget*, const TourPrintArgs&) -> QCoro::Task<void> {
            printed = true;
            co_return;
        };
        TourDetailArgs opened = args();
        opened.action = c.action;
        // The flag turns true when the task ends, which is once the page has closed. The task
        // isn't awaited because two of the cases still have to answer a question.
        const auto closed = trackEnd(openTourDetail(window.navigator->currentRoute()->content(), opened));
        if (c.answer)
            answerDialog(window.navigator, QString::fromLatin1(c.answer));
        ASSERT_TRUE(spinUntil([&] { return *closed; }));
        EXPECT_FALSE(window.detailShown());
        EXPECT_EQ(printed, c.printed);
        EXPECT_EQ(store.calls.contains(QStringLiteral("deleteTour")), c.deleted);
    }
}

TEST_F(TourDetailTest, AWideWindowKeepsTheTourInTheReadableColumn)
{
    DetailHost window;
    // Done before the page opens. The navigator took its size when the host was built, so it is
    // resized by hand along with the window.
    window.host.window.resize(2560, 1200);
    window.navigator->resize(window.host.window.size());
    TourDetail* page = window.open(args(twoDayTour({ stop("A", 1), stop("B", 2) })));
    QApplication::processEvents();
    // The column is centred, so the space left over is split evenly between its two sides.
    const int left = (page->width() - kReadableColumnWidth) / 2;
    // The stops are painted; the one in use carries its buttons.
    ASSERT_NE(current<QWidget>(page, QStringLiteral("tour-stop-A")), nullptr);
    // Searched in the body, which leaves out the buttons of the app bar. The lookup just before
    // opened a stop, so its buttons are among them. Hidden ones are skipped below, as their
    // geometry may mean nothing.
    const QList<QAbstractButton*> buttons
        = page->findChild<QWidget*>(QStringLiteral("tour-detail-body"))->findChildren<QAbstractButton*>();
    ASSERT_FALSE(buttons.isEmpty());
    for (const QAbstractButton* button : buttons) {
        if (!button->isVisibleTo(page))
            continue;
        SCOPED_TRACE(button->objectName().toStdString());
        const QRect rect(button->mapTo(page, QPoint(0, 0)), button->size());
        EXPECT_GE(rect.left(), left);
        // QRect::right() is the last pixel inside the rectangle, so a button that ends exactly at
        // the column's edge has a value one below the limit, hence the strict comparison.
        EXPECT_LT(rect.right(), left + kReadableColumnWidth);
    }
}

TEST_F(TourDetailTest, RemovingAReceivedTourEndsTheShare)
{
    {
        DetailHost window;
        TourDetail* page = window.open(received());
        EXPECT_EQ(current<QWidget>(page, QStringLiteral("tour-remove")), nullptr);
        EXPECT_EQ(current<QWidget>(page, QStringLiteral("tour-edit")), nullptr);
    }
    DetailHost window;
    TourDetailArgs removable = received();
    removable.removable = true;
    TourDetail* page = window.open(removable);
    // The right to end the share does not make the tour the user's own: its shares are still not
    // asked for.
    EXPECT_EQ(travelsOf(TravelOperation::shares), 0);
    current<QAbstractButton>(page, QStringLiteral("tour-remove"))->click();
    ASSERT_TRUE(spinUntil([&] { return window.navigator->findChild<AppDialog*>() != nullptr; }));
    QStringList shown;
    for (QLabel* label : window.navigator->findChild<AppDialog*>()->findChildren<QLabel*>())
        shown << label->text();
    EXPECT_TRUE(shown.contains(
        QStringLiteral("End this share? Original places will stay saved in the owner’s account.")));
    answerDialog(window.navigator, QStringLiteral("tour-confirm-yes"));
    ASSERT_TRUE(spinUntil([&] { return !window.detailShown(); }));
    // Ending a share is a travel request that names the tour by kind and id; it is not a deletion
    // of the tour.
    ASSERT_EQ(travelsOf(TravelOperation::cancelShare), 1);
    EXPECT_EQ(store.travels.back().second,
        (Json { { "kind", "tour" }, { "id", "7f2f3c1e-5a6b-4c7d-8e9f-0a1b2c3d4e5f" } }));
}

TEST_F(TourDetailTest, RevokeSendsWhatTheRowNeedsAndReloads)
{
    struct Case {
        const char* status;
        TravelOperation operation;
        Json sent;
    };
    const Json tourId = twoDayTour()["id"];
    // The status of the row decides the request: an open link is withdrawn by the row's id alone,
    // while an accepted share also needs the id of the tour.
    const Case cases[] = {
        { "link", TravelOperation::revokeInvite, Json { { "id", "row-1" } } },
        { "accepted", TravelOperation::revokeShare, Json { { "id", "row-1" }, { "tour_id", tourId } } },
    };
    for (const Case& c : cases) {
        // Cleared before the page opens, so that the count of two share requests at the end is one
        // from opening and one from the reload after revoking.
        store.travels.clear();
        DetailHost window;
        TourDetail* page = window.open(args());
        const Json row { { "id", "row-1" }, { "status", c.status }, { "recipient_label", "Ana" } };
        runDetached(page->revoke(row));
        answerDialog(window.navigator, QStringLiteral("tour-confirm-yes"));
        ASSERT_TRUE(spinUntil([&] { return !page->busy(); }));
        ASSERT_EQ(travelsOf(c.operation), 1) << c.status;
        // Searched by operation because the reload of the shares follows the revocation and is
        // then the last entry.
        for (const auto& [operation, sent] : store.travels)
            if (operation == c.operation)
                EXPECT_EQ(sent, c.sent) << c.status;
        EXPECT_EQ(window.messenger->currentText(), QStringLiteral("Sharing ended.")) << c.status;
        EXPECT_EQ(travelsOf(TravelOperation::shares), 2) << c.status;
    }
}

TEST_F(TourDetailTest, EditHandsTheCurrentStopsAndReturnsToTheTourAsStored)
{
    DetailHost window;
    std::optional<TourEditorArgs> opened;
    bool saveInEditor = false;
    // Stands in for the editor. The flag is captured by reference and read at each opening, so the
    // same entry first leaves without saving and later saves.
    window.links.tourEditor = [&](QWidget*, const TourEditorArgs& editor) -> QCoro::Task<void> {
        opened = editor;
        if (saveInEditor) {
            Json edited = *editor.tour;
            edited["name"] = "Lakes and hills";
            // The store gets the edited tour before onSaved is called, because the page reads the
            // tour anew from there; the other way round it could still find the old one.
            store.tours = { edited };
            editor.onSaved();
        }
        co_return;
    };
    QList<TourStop> stops = { stop("A", 1), stop("B", 2) };
    // A QPointer turns null when the page is destroyed, which is how the test below notices that
    // the page has given way.
    QPointer<TourDetail> page = window.open(args(twoDayTour(stops)));
    // Makes the page differ from the tour it was opened with, so the check on the notes shows that
    // the editor gets the current stops and not the original Json.
    waitForTask(page->saveStopNotes(QStringLiteral("B"), QStringLiteral("saved here")));
    current<QAbstractButton>(page, QStringLiteral("tour-edit"))->click();
    tour_test::settle();
    ASSERT_TRUE(opened && opened->tour);
    const Json rows = (*opened->tour)["tour_stops"];
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1]["id"], "B");
    EXPECT_EQ(rows[1]["position"], 1);
    EXPECT_EQ(rows[1]["tour_notes"], "saved here");
    EXPECT_EQ(opened->store, &store);
    EXPECT_TRUE(page && window.detailShown()) << "left without saving: the tour stays open as it was";

    // Saved: the page gives way to the same tour read anew, one page deep, not to the list below.
    saveInEditor = true;
    const int depth = window.navigator->depth();
    current<QAbstractButton>(page, QStringLiteral("tour-edit"))->click();
    ASSERT_TRUE(spinUntil([&] { return !page; }));
    tour_test::settle();
    ASSERT_TRUE(window.detailShown());
    EXPECT_EQ(window.navigator->depth(), depth);
    // The old pointer is null by now, so the new page is fetched from the current route.
    auto* reopened = qobject_cast<TourDetail*>(window.navigator->currentRoute()->content());
    ASSERT_TRUE(reopened);
    EXPECT_EQ(reopened->findChild<AppBar*>(QStringLiteral("tour-detail-bar"))->title(),
        QStringLiteral("Lakes and hills"));
}

TEST_F(TourDetailTest, ShareOpensTheSharingPageAndReloadsTheList)
{
    DetailHost window;
    std::optional<TourSharingArgs> opened;
    window.links.tourSharingPage = [&opened](QWidget*, const TourSharingArgs& sharing) -> QCoro::Task<void> {
        opened = sharing;
        co_return;
    };
    // Answers the share request with two rows, of which the one without a status is dropped,
    // leaving one share on the page. Returning nullopt leaves the other operations to the store's
    // own handling.
    store.onTravel = [](TravelOperation operation, const Json&) -> std::optional<Json> {
        if (operation == TravelOperation::shares)
            return Json::array({ Json { { "id", "s1" }, { "status", "pending" } }, Json { { "id", "s2" } } });
        return std::nullopt;
    };
    TourDetail* page = window.open(args());
    EXPECT_EQ(page->shareList(), TourDetail::ShareList::loaded);
    EXPECT_EQ(page->shares().size(), 1);
    current<QAbstractButton>(page, QStringLiteral("tour-detail-share"))->click();
    ASSERT_TRUE(spinUntil([&] { return travelsOf(TravelOperation::shares) == 2; }));
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->contentKind, QStringLiteral("tour"));
    EXPECT_EQ(opened->contentId.toStdString(), twoDayTour()["id"].get<std::string>());
}

TEST_F(TourDetailTest, TheCoverOpensTheBodyAndOutlivesItsRebuilds)
{
    DetailHost window;
    QList<TourDestinationCoverArgs> built;
    // Collects the arguments of each call, so the length of the list tells how often a cover was
    // built.
    window.links.compactTourDestinationCover = [&built](const TourDestinationCoverArgs& cover) -> QWidget* {
        built.append(cover);
        auto* card = new QWidget;
        card->setObjectName(QStringLiteral("cover-stand-in"));
        return card;
    };
    TourDetail* page = window.open(args());
    ASSERT_EQ(built.size(), 1);
    EXPECT_EQ(built.front().title, QStringLiteral("Lakes"));
    EXPECT_EQ(built.front().destination, TourPlanning::fromTour(twoDayTour()).destination);
    EXPECT_EQ(built.front().places.size(), 4);
    EXPECT_EQ(built.front().places.front().name, page->stops().front().place.name);
    EXPECT_EQ(built.front().store, &store);
    EXPECT_FALSE(built.front().place);
    QWidget* body = page->findChild<QWidget*>(QStringLiteral("tour-detail-body"));
    ASSERT_TRUE(body);
    auto* card = page->findChild<QWidget*>(QStringLiteral("cover-stand-in"));
    ASSERT_TRUE(card);
    // Index 0 puts the cover ahead of everything else in the body.
    EXPECT_EQ(body->layout()->indexOf(card), 0);

    page->setShowTransfers(false); // rebuilds the body
    tour_test::settle();
    EXPECT_EQ(built.size(), 1);
    // Having the same pointer as before shows that the rebuilt body took the card over instead of
    // asking for another.
    EXPECT_EQ(page->findChild<QWidget*>(QStringLiteral("cover-stand-in")), card);
}

TEST_F(TourDetailTest, PrintingReusesTheLegsTheDetailRouted)
{
    DetailHost window;
    std::shared_ptr<TourRouteCache> made;
    // The cache is handed over through onCreated while the page opens, so it has to exist before
    // anything is clicked. The test keeps a share in it to compare with the one that printing
    // receives.
    window.links.tourRouteCache = [&made, this](const TourRouteCacheArgs& cache) -> QCoro::Task<void> {
        made = std::make_shared<TourRouteCache>(TravelServices::forStore(store));
        cache.onCreated(made);
        co_return;
    };
    std::optional<TourPrintArgs> printed;
    window.links.tourPrint = [&printed](QWidget*, const TourPrintArgs& print) -> QCoro::Task<void> {
        printed = print;
        co_return;
    };
    TourDetail* page = window.open(args(twoDayTour({ stop("A", 1), stop("B", 2) })));
    ASSERT_TRUE(made);
    auto* print = current<QAbstractButton>(page, QStringLiteral("tour-print-preview"));
    ASSERT_TRUE(print);
    print->click();
    ASSERT_TRUE(spinUntil([&] { return printed.has_value(); }));
    // Compares the shared pointers, so an equal but separate cache would not pass.
    EXPECT_EQ(printed->routeCache, made);
}

namespace {

// The store of a group's tour, as the groups feature hands it to the tour screens.
struct GroupTourStoreFake : InMemoryPlacesStore, GroupTourStore {
    // The group's id is found nowhere else in the page's arguments, so the "g1" expected in the
    // costs case below can come from this store alone. Reloading gives the same group again and
    // replacing it is ignored, so it stays the same throughout.
    Json groupJson() const override { return Json { { "id", "g1" }, { "revision", 3 } }; }
    QCoro::Task<Json> reloadGroup() override { co_return groupJson(); }
    void replaceGroup(Json) override { }
};

} // namespace

TEST_F(TourDetailTest, TheExpensesButtonOpensTheCostsOfOwnAndGroupTours)
{
    const struct {
        const char* what;
        bool received;
        bool groupStore;
        bool entry;
        bool shown;
        std::optional<QString> groupId;
    } cases[] = {
        { "own tour", false, false, true, true, std::nullopt },
        { "a group's tour", true, true, true, true, QStringLiteral("g1") },
        { "received tour", true, false, true, false, std::nullopt },
        { "without the entry", false, false, false, false, std::nullopt },
    };
    for (const auto& c : cases) {
        DetailHost window;
        GroupTourStoreFake groupStore;
        std::optional<TourCostsArgs> opened;
        if (c.entry)
            window.links.tourCostsPage
                = [&opened](QWidget*, const TourCostsArgs& costs) -> QCoro::Task<void> {
                opened = costs;
                co_return;
            };
        TourDetailArgs detail = c.received ? received() : args();
        // The store is what separates the two read-only cases: a received tour on the plain store
        // has no costs button, and the same tour on a group's store has one.
        if (c.groupStore)
            detail.store = &groupStore;
        TourDetail* page = window.open(detail);
        auto* button = current<QAbstractButton>(page, QStringLiteral("tour-detail-costs"));
        // Where no button is expected, finding none is the whole check, and the case ends there.
        // That covers an own tour too when the entry for the costs page isn't set.
        ASSERT_EQ(button != nullptr, c.shown) << c.what;
        if (!button)
            continue;
        EXPECT_EQ(button->text(), "Tour expenses") << c.what;
        button->click();
        ASSERT_TRUE(spinUntil([&] { return opened.has_value(); })) << c.what;
        EXPECT_EQ(opened->store, detail.store) << c.what;
        EXPECT_EQ(opened->tour["id"], twoDayTour()["id"]) << c.what;
        EXPECT_EQ(opened->groupId, c.groupId) << c.what;
    }
}

TEST_F(TourDetailTest, AGroupTourDeleteTellsAChangedGroupApart)
{
    const struct {
        const char* name;
        std::function<void()> failure;
        QString shown;
    } cases[] = {
        { "changed group", [] { throw JourneyConflict(); },
            QStringLiteral("The group changed. Refresh before saving.") },
        { "anything else", [] { throw StateError(QStringLiteral("offline")); },
            QStringLiteral("Operation failed. Try again.") },
    };
    for (const auto& row : cases) {
        DetailHost window;
        TourDetailArgs group = received();
        const auto failure = row.failure;
        // The co_return makes this lambda a coroutine, so the exception travels in the task and
        // reaches the page where it awaits the deletion. The failure is held in the lambda itself,
        // which the page keeps in its arguments.
        group.onDelete = [failure]() -> QCoro::Task<void> {
            failure();
            co_return;
        };
        TourDetail* page = window.open(group);
        current<QAbstractButton>(page, QStringLiteral("tour-remove"))->click();
        answerDialog(window.navigator, QStringLiteral("tour-confirm-yes"));
        // Waits for an idle page and for a message, since the page is also idle before its
        // question is first shown.
        ASSERT_TRUE(spinUntil([&] { return !page->busy() && !window.messenger->currentText().isEmpty(); }))
            << row.name;
        EXPECT_EQ(window.messenger->currentText(), row.shown) << row.name;
        EXPECT_TRUE(window.detailShown()) << row.name;
        // A failed deletion leaves the page open and reports no change, whatever the reason.
        EXPECT_EQ(changed, 0) << row.name;
    }
}

// The stops as the page paints them, in the light and the dark theme and right to left in Arabic:
// each painted stop lays its parts out as its entry does once in use (the number at the line's
// start, the actions at its end), and its card is the page's card colour.
TEST_F(TourDetailTest, RenderTheStopsInEveryThemeAndDirection)
{
    const struct {
        const char* name;
        AppLayout layout;
        const char* language; // null: English
        bool compact;
    } variants[] = {
        { "tour_detail_stops", AppLayout::classic, nullptr, false },
        { "tour_detail_stops_ar", AppLayout::classic, "ar", false },
        { "tour_detail_stops_dark_compact", AppLayout::dark, nullptr, true },
    };
    // A theme applied to a window is also the application's: the tests after this one keep theirs.
    const QPalette palette = QApplication::palette();
    const QFont font = QApplication::font();
    for (const auto& variant : variants) {
        SCOPED_TRACE(variant.name);
        DetailHost window(variant.compact);
        if (variant.layout != AppLayout::classic)
            Theme::apply(&window.host.window, orvantaTheme({ variant.layout, AppTypeface::system }));
        if (variant.language) {
            // The language and the direction are set before the page opens, so its rows are built
            // with them from the start.
            LocalizationScope::nearest(&window.host.window)
                ->setLocalizations(
                    lookupAppLocalizations(LocaleTag::parse(QString::fromLatin1(variant.language))));
            window.host.window.setLayoutDirection(Qt::RightToLeft);
        }
        TourDetail* page = window.open(received());
        TourStopList* list = page->stopList();
        ASSERT_NE(list, nullptr);
        const QModelIndex first = list->stops()->indexOf(TourStopEntry::Kind::stop, QStringLiteral("A"));
        const TourStopRowParts parts = list->rowDelegate()->stopParts(first, list->viewport()->width());
        // Taken while the row is still painted. Opening the stop below may change the row's size,
        // so the height of its entry is later compared with a rectangle read anew.
        const QRect row = list->visualRect(first);
        // The delegate gives its parts relative to the row and as if read from left to right, so
        // they are moved to the row and then mirrored for Arabic. In a row 700 wide, a part at x
        // 10 that is 40 wide lands at x 650.
        const auto painted = [&](const QRect& part) {
            return QStyle::visualRect(list->layoutDirection(), row, part.translated(row.topLeft()));
        };
        auto* tile = current<TourStopTile>(page, QStringLiteral("tour-stop-A"));
        ASSERT_NE(tile, nullptr);
        tour_test::settle();
        // The number and the details action stand where the painted row has them.
        QWidget* badge = nullptr;
        // The number has no object name to search for, so it is recognised by its accessible name,
        // "1" for the first stop.
        for (QWidget* child : tile->findChildren<QWidget*>())
            if (child->accessibleName() == QStringLiteral("1"))
                badge = child;
        ASSERT_NE(badge, nullptr);
        // Brings a widget into the coordinates of the list's viewport, the ones visualRect uses,
        // so that the two can be compared.
        const auto inList = [&](QWidget* widget) {
            return QRect(widget->mapTo(list->viewport(), QPoint(0, 0)), widget->size());
        };
        EXPECT_LE(std::abs(inList(badge).center().x() - painted(parts.badge).center().x()), 4);
        auto* details = tile->findChild<QWidget*>(QStringLiteral("details-tour-stop-1"));
        ASSERT_NE(details, nullptr);
        EXPECT_LE(std::abs(inList(details).center().x() - painted(parts.actions.first()).center().x()), 8);
        // Arabic is the one variant with a language set, so the number must lie right of the row's
        // centre there and left of it in the others.
        EXPECT_EQ(inList(badge).center().x() > row.center().x(), variant.language != nullptr)
            << "the number starts the line";
        EXPECT_LE(std::abs(tile->height() - parts.height), 2) << "a painted row is as tall as its entry";
        EXPECT_EQ(tile->height(), list->visualRect(first).height()) << "the row in use fits its entry";
        EXPECT_TRUE(orvanta::test::matchesPageDump(window.host.window, QString::fromLatin1(variant.name)));
        QApplication::setPalette(palette);
        QApplication::setFont(font);
    }
}

// The bounds of the ink in `box`: the pixels that stand out from the colour most of the box has.
QRect inkIn(const QImage& image, const QRect& box)
{
    // The ground is the commonest colour in the box, so the function needs no knowledge of the
    // theme. The box has to lie within the image, as every pixel of it is read.
    QHash<QRgb, int> counts;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            ++counts[image.pixel(x, y)];
    // Starts from transparent black. If the box has no such pixel its count is 0, and the first
    // colour met takes its place.
    QRgb ground = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > counts.value(ground))
            ground = it.key();
    QRect ink;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x) {
            // The differences of the four channels are added up, so faint edges of letters are
            // left out. On white, a grey of 228 differs by 3 x 27 = 81 and counts as ink, while
            // 229 gives 78 and does not. A box without ink returns an empty rectangle.
            const QRgb p = image.pixel(x, y);
            if (std::abs(qRed(p) - qRed(ground)) + std::abs(qGreen(p) - qGreen(ground))
                    + std::abs(qBlue(p) - qBlue(ground)) + std::abs(qAlpha(p) - qAlpha(ground))
                > 80)
                ink |= QRect(x, y, 1, 1);
        }
    return ink;
}

TEST_F(TourDetailTest, APaintedStopStartsItsNameAtTheLeadingEdgeAndKeepsItsNoteWhole)
{
    // The name starts where its entry's clamped name does, at the row's leading edge whatever the
    // direction of its words (a Latin name on an Arabic page starts on the right); the note that
    // the place is the user's keeps the marks below its letters, which a box measured by the Latin
    // font cut off.
    for (const char* language : { "en", "ar" }) {
        SCOPED_TRACE(language);
        DetailHost window;
        const bool rightToLeft = QLatin1String(language) == QLatin1String("ar");
        if (rightToLeft) {
            LocalizationScope::nearest(&window.host.window)
                ->setLocalizations(lookupAppLocalizations(LocaleTag::parse(QString::fromLatin1(language))));
            window.host.window.setLayoutDirection(Qt::RightToLeft);
        }
        TourDetailArgs opened = received();
        // Three of the four stops are saved, so a stop carrying the note can still be found as a
        // painted row even if another is in use.
        opened.savedPlaces = { place(QStringLiteral("Place B")), place(QStringLiteral("Place C")),
            place(QStringLiteral("Place D")) };
        TourDetail* page = window.open(opened);
        TourStopList* list = page->stopList();
        ASSERT_NE(list, nullptr);
        QModelIndex painted;
        // Takes the first stop that has the note and no widget of its own. A row in use is left
        // out, because this test is about what the delegate draws.
        for (const QModelIndex& index : list->stops()->entryIndexes())
            if (index.data(TourStopListModel::KindRole).toInt() == int(TourStopEntry::Kind::stop)
                && !list->indexWidget(index) && index.data(TourStopListModel::OnMapRole).toBool()) {
                painted = index;
                break;
            }
        ASSERT_TRUE(painted.isValid());

        QStyleOptionViewItem option;
        // The rectangle starts at the origin, so the coordinates in the image are those within the
        // row. Direction and widget are filled in by hand because the delegate is called directly
        // and not by the view.
        option.rect = QRect(QPoint(0, 0), list->visualRect(painted).size());
        option.direction = list->layoutDirection();
        option.widget = list;
        QImage image(option.rect.size(), QImage::Format_ARGB32_Premultiplied);
        // A new QImage has undefined contents, so it is cleared first; leftover pixels could
        // otherwise pass for ink.
        image.fill(Qt::transparent);
        {
            // The block ends the painter before the image is read.
            QPainter painter(&image);
            list->rowDelegate()->paint(&painter, option, painted);
        }
        const TourStopRowParts parts = list->rowDelegate()->stopParts(painted, option.rect.width());
        const auto inRow
            = [&](const QRect& part) { return QStyle::visualRect(option.direction, option.rect, part); };

        const QRect name = inRow(parts.name);
        const QRect nameInk = inkIn(image, name);
        ASSERT_FALSE(nameInk.isEmpty());
        // The leading edge is the right one in Arabic and the left one in English. Up to three
        // pixels may lie between the box's edge and the first ink.
        if (rightToLeft)
            EXPECT_LE(name.right() - nameInk.right(), 3);
        else
            EXPECT_LE(nameInk.left() - name.left(), 3);

        const QRect below = inRow(parts.below);
        // Leaves out 24 pixels at the line's leading side, the right in Arabic, and measures the
        // ink in what remains.
        const QRect note = rightToLeft ? below.adjusted(0, 0, -24, 0) : below.adjusted(24, 0, 0, 0);
        const QRect noteInk = inkIn(image, note);
        ASSERT_FALSE(noteInk.isEmpty());
        // bottom() is the last pixel row inside the box, so ink that reaches it fails.
        EXPECT_LT(noteInk.bottom(), note.bottom()) << "ink down to the box's foot: cut off";
    }
}

// What the page changes reaches the stop list row by row: a busy page, a stop added to the places
// and a saved transfer change rows and keep the stop's entry in use; only another day starts over.
TEST_F(TourDetailTest, ChangesReachTheStopListRowByRow)
{
    DetailHost window(true);
    // The routes feature's leg between two stops: without it the list holds no transfers.
    window.links.tourConnectionRow = [](const TourConnectionRowArgs&) { return new QWidget; };
    TourDetail* page
        = window.open(received(twoDayTour({ stop("A", 1), stop("B", 1, 46.0), stop("C", 3, 47.0) })));
    TourStopListModel* rows = page->stopList()->stops();
    // The spies start after the page has opened, so the first filling of the list isn't counted.
    QSignalSpy resets(rows, &QAbstractItemModel::modelReset);
    QSignalSpy changes(rows, &QAbstractItemModel::dataChanged);
    auto* tile = current<TourStopTile>(page, QStringLiteral("tour-stop-B"));
    ASSERT_NE(tile, nullptr);

    waitForTask(page->addStopToPlaces(QStringLiteral("B")));
    tour_test::settle();
    const QModelIndex b = rows->indexOf(TourStopEntry::Kind::stop, QStringLiteral("B"));
    EXPECT_TRUE(b.data(TourStopListModel::OnMapRole).toBool());
    EXPECT_TRUE(b.data(TourStopListModel::PaintedTextsRole)
                    .toStringList()
                    .contains(QStringLiteral("Already on your map")));
    EXPECT_FALSE(rows->indexOf(TourStopEntry::Kind::stop, QStringLiteral("A"))
                     .data(TourStopListModel::OnMapRole)
                     .toBool());
    EXPECT_GT(changes.size(), 0);
    EXPECT_EQ(resets.size(), 0);
    // The same pointer means that the entry was updated in place. A rebuilt list would have given
    // B a new tile.
    EXPECT_EQ(current<TourStopTile>(page, QStringLiteral("tour-stop-B")), tile) << "the entry in use stays";
    EXPECT_NE(current<QWidget>(page, QStringLiteral("tour-stop-on-map-2")), nullptr)
        << "and shows the new value";

    changes.clear();
    // A transfer's row is keyed by its two stops, "A-B". The index is persistent so that it keeps
    // pointing at the leg if rows around it move while the transfer is saved.
    const QPersistentModelIndex leg = rows->indexOf(TourStopEntry::Kind::transfer, QStringLiteral("A-B"));
    ASSERT_TRUE(leg.isValid());
    waitForTask(page->changeTransfer(
        QStringLiteral("A"), TourConnection { QStringLiteral("boat"), page->stops()[1].place.point }));
    EXPECT_EQ(resets.size(), 0);
    ASSERT_NE(rows->entryAt(leg), nullptr);
    EXPECT_TRUE(rows->entryAt(leg)->connection.contains(QStringLiteral("boat")))
        << "the leg's row holds the saved connection";

    // Day 3 leaves C alone, so the list is filled anew with a single reset, and A, a stop of day
    // 1, no longer has a row.
    page->selectDay(3);
    EXPECT_EQ(resets.size(), 1);
    EXPECT_FALSE(rows->indexOf(TourStopEntry::Kind::stop, QStringLiteral("A")).isValid());
}
