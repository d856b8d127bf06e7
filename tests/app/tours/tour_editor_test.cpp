// The tour editor on an in-memory store: how it opens from a stored tour or the caller's start values,
// the checks before saving, what it writes, a failed or late save, and the group request's rules.
#include "app_localizations.h"
#include "core/async.h"
#include "core/errors.h"
#include "core/ids.h"
#include "links/journeys.h"
#include "links/neighbour_links.h"
#include "localization_scope.h"
#include "models/photo_draft.h"
#include "root/fill_neighbour_links.h"
#include "services/places_store_fake.h"
#include "support/spin_until.h"
#include "support/task_capture.h"
#include "support/task_wait.h"
#include "toolkit/app_bar.h"
#include "toolkit/dialogs.h"
#include "toolkit/navigator.h"
#include "toolkit/progress.h"
#include "toolkit/snackbar.h"
#include "tour_page_host.h"
#include "tour_support.h"
#include "tours/ui/tour_editor.h"
#include "tours/ui/tour_stop_tile.h"
#include "ui/shared/texts_of.h"

#include <QAbstractButton>
#include <QScrollArea>
#include <QScrollBar>
#include <gtest/gtest.h>

using namespace orvanta;
using orvanta::test::spinUntil;
using orvanta::test::waitForTask;

namespace {

// Each call draws a fresh id, so two places made with the same name still differ. The coordinates
// matter to a test only where it passes its own.
SavedPlace place(const QString& name, double latitude = 45.0, double longitude = 7.0)
{
    SavedPlace place;
    place.id = uuidV4();
    place.name = name;
    place.point = { latitude, longitude };
    return place;
}

// The tile of a stop as the editor shows it now: tiles it replaced wait for deferred deletion.
TourStopTile* tileOf(TourEditor* editor, const QString& key)
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The object name is a fixed prefix plus the stop's key. The result is null when no row has
    // been built for that key, which the long-tour test uses to tell built rows from unbuilt ones.
    return editor->findChild<TourStopTile*>(QStringLiteral("tour-stop-") + key);
}

// The name doubles as the stop key, so a test can look up the tile or the stored "stop_key" by the
// name it gave.
TourStop stop(const QString& name, int day)
{
    return TourStop(place(name), name, std::nullopt, day);
}

// A store whose tour writes wait for the test to let them through.
class HeldStore : public InMemoryPlacesStore {
public:
    // Empty lets a write run straight through. A test sets it before saving and later calls
    // setValue() on it to release the write.
    std::optional<Completion<void>> gate;

    // The parameters are taken by value, so the suspended coroutine keeps its own copies even if
    // the caller's objects are gone by the time the gate opens.
    QCoro::Task<void> saveTour(QString name, int days, QString mode, QString icon, QList<Json> stops,
        std::optional<QString> id, Json planning) override
    {
        if (gate) {
            // The coroutine waits on a local copy, while the test completes the one held in the
            // gate field. Both stand for the same completion, so the waiting write resumes.
            Completion<void> waiting = *gate;
            co_await waiting;
        }
        co_await InMemoryPlacesStore::saveTour(name, days, mode, icon, stops, id, planning);
    }
};

// Member order matters here: host, navigator and messenger are initialised from page, so page has
// to be declared before them.
struct TourEditorTest : ::testing::Test {
    tour_test::PageHost page;
    QWidget& host = page.window;
    Navigator* navigator = page.navigator;
    SnackbarMessenger* messenger = page.messenger;
    HeldStore store;
    // Counts onSaved calls, so a test can tell no report, one report and a repeated one apart.
    int saved = 0;

    TourEditorArgs args()
    {
        TourEditorArgs args;
        args.store = &store;
        args.onSaved = [this] { ++saved; };
        return args;
    }

    // The content is worked out from the arguments before the editor is built, so arguments that
    // cannot be read would throw here and no route would be pushed. The route name has to match
    // the one editorShown() compares.
    TourEditor* open(const TourEditorArgs& args)
    {
        auto* editor = new TourEditor(args, tourEditorContent(args), navigator);
        navigator->pushRoute(new Route(editor, Route::Kind::page, QStringLiteral("tour-editor")));
        tour_test::settle();
        return editor;
    }

    // Leaves the stored tour unset, so the editor starts from the caller's name and stops.
    TourEditor* openNew(const QString& name, QList<TourStop> stops)
    {
        TourEditorArgs a = args();
        a.initialName = name;
        a.initialStops = std::move(stops);
        return open(a);
    }

    // Returns once the save task has ended. It cannot be used while the store's gate is closed or
    // a dialog waits for an answer, because the task would not end; those tests start the save
    // without waiting.
    void save(TourEditor* editor) { waitForTask(editor->save()); }
    bool editorShown() const { return navigator->currentRoute()->name() == QStringLiteral("tour-editor"); }
    // Reads the first stored tour, so it shows the latest write only while the store holds a
    // single tour. An empty store gives a null value.
    Json lastTour() const { return store.tours.isEmpty() ? Json() : store.tours.first(); }
    Json lastPlanning() const { return lastTour()["tour_planning"][0]["options"]; }
};

// The same text is read in two ways. For saving, it is parsed strictly and the number is kept even
// when out of range, so that validation can refuse it. For display, the count is held between 1
// and 3650, and unreadable text counts as 1. So "0" is 0 for saving but shows one day, and "3651"
// shows 3650.
TEST(TourEditorRules, DayTexts)
{
    struct Case {
        const char* text;
        std::optional<int> saved;
        int shown;
    };
    // The last row is too large for an int, so it counts as unreadable and shows 1, not the upper
    // bound of 3650 that "3651" is brought down to.
    const Case cases[] = {
        { "3", 3, 3 },
        { " 12 ", 12, 12 },
        { "", std::nullopt, 1 },
        { "2.5", std::nullopt, 1 },
        { "two", std::nullopt, 1 },
        { "0", 0, 1 },
        { "3651", 3651, 3650 },
        { "99999999999", std::nullopt, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(tourSaveDays(QString::fromUtf8(c.text)), c.saved);
        EXPECT_EQ(tourEditorDayCount(QString::fromUtf8(c.text)), c.shown);
    }
}

TEST(TourEditorRules, ValidationTable)
{
    // An empty planning object stays far below the size limit, so a refused row fails for its
    // name, days or stops.
    const Json small = Json::object();
    struct Case {
        const char* label;
        const char* name;
        const char* days;
        QList<int> stopDays;
        bool valid;
    };
    // The range ends are tested on both sides: 1 and 3650 pass, 0 and 3651 do not. In the last row
    // the stop on day 3 lies beyond a two-day tour, which is enough to refuse it although the
    // other stop fits.
    const Case cases[] = {
        { "one day", "Alps", "1", { 1 }, true },
        { "longest tour", "Alps", "3650", { 3650 }, true },
        { "no day", "Alps", "0", { 1 }, false },
        { "past the longest", "Alps", "3651", { 1 }, false },
        { "not whole", "Alps", "2.5", { 1 }, false },
        { "empty days", "Alps", "", { 1 }, false },
        { "blank name", "  \t ", "2", { 1 }, false },
        { "no stop", "Alps", "2", {}, false },
        { "stop after the last day", "Alps", "2", { 1, 3 }, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        QList<TourStop> stops;
        for (int day : c.stopDays)
            stops.append(stop(QStringLiteral("Stop"), day));
        EXPECT_EQ(
            tourEditorValid(small, QString::fromUtf8(c.name), QString::fromUtf8(c.days), stops), c.valid);
    }
}

TEST(TourEditorRules, FillingFromStoredValues)
{
    // The base has no icon, so the rows that leave it alone show which default is filled in.
    const Json base = { { "id", uuidV4().toStdString() }, { "name", "Lakes" }, { "duration_days", 3 },
        { "mode", "driving" } };
    struct Case {
        const char* label;
        Json change;
        const char* days;
        const char* icon;
    };
    const Case cases[] = {
        { "whole number", Json::object(), "3", "tour:default" },
        { "real days shown as they are", { { "duration_days", 2.5 } }, "2.5", "tour:default" },
        { "days as text", { { "duration_days", "4" } }, "4", "tour:default" },
        { "no days", { { "duration_days", nullptr } }, "", "tour:default" },
        { "stored icon", { { "icon", "🏔️" } }, "3", "🏔️" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Each row changes its own copy; update() replaces the named top-level keys and keeps the
        // others, so one row's change cannot reach the next.
        Json tour = base;
        tour.update(c.change);
        TourEditorArgs args;
        args.tour = tour;
        const TourEditorContent content = tourEditorContent(args);
        EXPECT_EQ(content.days, QString::fromUtf8(c.days));
        EXPECT_EQ(content.icon, QString::fromUtf8(c.icon));
        // A stored tour counts as having its icon chosen even when none was stored. That is what
        // stops an emoji in its name from replacing the default icon.
        EXPECT_TRUE(content.iconChosen);
        EXPECT_EQ(content.mode, QStringLiteral("driving"));
    }
    // A value of the wrong type is refused with a TypeError and not replaced by a default, also
    // when it is nested in the planning or in a stop. Days given as text are accepted above, but a
    // boolean is not.
    const Json wrong[] = {
        { { "name", 7 } },
        { { "duration_days", true } },
        { { "icon", Json::array() } },
        { { "planning", { { "destination", 3 } } } },
        { { "tour_stops", { { { "position", "first" } } } } },
    };
    for (const Json& change : wrong) {
        SCOPED_TRACE(change.dump());
        Json tour = base;
        tour.update(change);
        TourEditorArgs args;
        args.tour = tour;
        EXPECT_THROW(tourEditorContent(args), TypeError);
    }
}

TEST(TourEditorRules, GroupCheckAndRequestIds)
{
    // The mountain lies outside the basic plane and takes two UTF-16 units, so 2 + 118 makes 120.
    // Counted as characters it would be 119, and the one-longer name below would wrongly pass.
    const QString name120 = QStringLiteral("🏔") + QStringLiteral("a").repeated(118); // 120 UTF-16 units
    // With the group switched off, neither the zero count nor the missing name matters.
    EXPECT_TRUE(tourGroupValid(false, 0, QString()));
    // The spaces around the name are not counted: with them the text has 123 units, without them
    // exactly the permitted 120.
    EXPECT_TRUE(tourGroupValid(true, 1, QStringLiteral("  ") + name120 + QStringLiteral(" ")));
    EXPECT_FALSE(tourGroupValid(true, 0, QStringLiteral("Alps")));
    EXPECT_FALSE(tourGroupValid(true, 2, name120 + QStringLiteral("b")));

    // The photo has neither a capture time nor a position, to show that the request writes them as
    // explicit nulls and does not drop the keys.
    SavedPlace pictured = place(QStringLiteral("Lake"), 46.5, 8.25);
    pictured.pendingPhoto = PhotoDraft { "abc", QStringLiteral("jpg"), QStringLiteral("image/jpeg"),
        std::nullopt, std::nullopt };
    Json tour = { { "name", "Lakes" },
        { "tour_stops", Json::array({ TourStop(pictured, QStringLiteral("k")).toJson(0) }) } };
    const QString text = groupTourRequestText(tour, { QStringLiteral("u1") }, QStringLiteral("editor"));
    const Json request = parseJson(text.toUtf8());
    // The photo's bytes are replaced by their SHA-256 in hex, so the request text depends on the
    // picture's content without carrying it.
    EXPECT_EQ(request["tour"]["tour_stops"][0]["pending_photo"],
        Json({ { "photo", sha256Hex(QByteArrayLiteral("abc")).toStdString() }, { "extension", "jpg" },
            { "captured_at", nullptr }, { "latitude", nullptr }, { "longitude", nullptr } }));
    EXPECT_EQ(request["recipients"], Json::array({ "u1" }));
    EXPECT_EQ(request["participant_role"], "editor");

    Json located = tour;
    // The first tour was already turned into JSON, so changing the place now affects just the copy
    // built below.
    pictured.pendingPhoto->point = PlacePoint { 46.5, 8.25 };
    pictured.pendingPhoto->capturedAt = QStringLiteral("2024:05:01 10:20:30");
    located["tour_stops"][0] = TourStop(pictured, QStringLiteral("k")).toJson(0);
    const Json print = parseJson(groupTourRequestText(located, {}, QStringLiteral("editor"))
                                     .toUtf8())["tour"]["tour_stops"][0]["pending_photo"];
    EXPECT_EQ(print["captured_at"], "2024:05:01 10:20:30");
    EXPECT_EQ(print["latitude"], 46.5);
    EXPECT_EQ(print["longitude"], 8.25);

    Json binary = tour;
    // A binary value has no counterpart in JSON text, so building the request has to fail.
    binary["extra"] = Json::binary({ 1, 2 });
    EXPECT_THROW(
        {
            try {
                // The inner try checks the message and then rethrows, so that the surrounding
                // EXPECT_THROW can still check the exception's type.
                groupTourRequestText(binary, {}, QStringLiteral("editor"));
            } catch (const FormatError& error) {
                EXPECT_STREQ(error.what(), "Invalid draft");
                throw;
            }
        },
        FormatError);

    // The id is tied to the request text: repeating the same text gives the same id, so a retry
    // can be recognised as the same request, while a changed text gets a new one.
    GroupTourRequestId ids;
    const QString first = ids.forRequest(text);
    EXPECT_EQ(ids.forRequest(text), first);
    // Each text differs from the first in one part: the recipient, the role or the tour. A
    // difference in one of them alone must be enough for a new id.
    for (const QString& changed :
        { groupTourRequestText(tour, { QStringLiteral("u2") }, QStringLiteral("editor")),
            groupTourRequestText(tour, { QStringLiteral("u1") }, QStringLiteral("viewer")),
            groupTourRequestText(
                Json { { "name", "Seas" } }, { QStringLiteral("u1") }, QStringLiteral("editor")) }) {
        const QString id = ids.forRequest(changed);
        EXPECT_NE(id, first);
        EXPECT_EQ(ids.forRequest(changed), id);
    }
}

TEST_F(TourEditorTest, PlanningOfExactly90000BytesSavesAndOneByteMoreDoesNot)
{
    TourEditor* editor = openNew(QStringLiteral("Alps"), { stop(QStringLiteral("Zermatt"), 1) });
    // With a one-letter note in place, the measured base already holds the notes key, its quotes
    // and one byte of text. The real note also has one plain "a" after its line breaks, so that
    // byte is not counted again.
    editor->notesText()->setValue(QStringLiteral("a"));
    QList<TourStop> stops = editor->stops();
    QList<TourInlineNote> notes = editor->inlineNotes();
    const int base = int(tourPlanningPayload(editor->planning(), stops, notes).dump().size());
    // The bytes still to fill: four go to the two escaped line breaks, the rest to the filler. If
    // 15 were missing, 11 would remain, giving five two-byte letters and one "a" for the odd byte.
    const int missing = kTourPlanningMaxBytes - base;
    // Two-byte characters, so that counting characters instead of bytes would pass the larger text.
    // The escaped line breaks take two bytes each in the JSON text: 4 + 1 + the rest.
    const QString exact = QStringLiteral("\n\na") + QStringLiteral("é").repeated((missing - 4) / 2)
        + QStringLiteral("a").repeated((missing - 4) % 2);
    // The text that is one byte too long goes first. It must be stopped before the store is called
    // and leave the editor open, so the same editor can then save the exact one.
    editor->notesText()->setValue(exact + QStringLiteral("a"));
    save(editor);
    EXPECT_FALSE(store.calls.contains(QStringLiteral("saveTour")));
    EXPECT_EQ(messenger->currentText(), textsOf(&host).tourValidation());
    EXPECT_TRUE(editorShown());

    editor->notesText()->setValue(exact);
    save(editor);
    ASSERT_EQ(store.tours.size(), 1);
    // Measures what was really written, which also proves that the size worked out above matches
    // the saved planning.
    EXPECT_EQ(lastPlanning().dump().size(), std::size_t(kTourPlanningMaxBytes));
    EXPECT_EQ(lastPlanning()["notes"], exact.toStdString());
    EXPECT_EQ(saved, 1);
}

TEST_F(TourEditorTest, InitialStopsSetTheDaysAndAStopBeyondThemBlocksSavingUntilRaised)
{
    // The latest day sits in the middle, so the day count must come from the largest day and not
    // from the last stop.
    QList<TourStop> given
        = { stop(QStringLiteral("A"), 1), stop(QStringLiteral("C"), 3), stop(QStringLiteral("B"), 2) };
    TourEditor* editor = openNew(QStringLiteral("  Lakes  "), given);
    EXPECT_EQ(editor->daysText()->value(), QStringLiteral("3"));
    ASSERT_EQ(editor->stops().size(), 3);
    // The stops keep the order they were given in, A, C, B, and are not sorted by day.
    EXPECT_EQ(editor->stops()[1].key, QStringLiteral("C"));

    editor->daysText()->setValue(QStringLiteral("2"));
    tour_test::settle();
    auto* tile = tileOf(editor, QStringLiteral("C"));
    ASSERT_TRUE(tile);
    // Lowering the day count leaves the stop on day 3 and does not pull it back to day 2. The
    // button therefore shows a day beyond the tour's length, and raising the count again restores
    // a valid tour without loss.
    EXPECT_EQ(tile->dayButton()->options().day, 3);
    EXPECT_EQ(tile->dayButton()->options().days, 2);
    save(editor);
    EXPECT_TRUE(store.tours.isEmpty());
    EXPECT_EQ(messenger->currentText(), textsOf(&host).tourValidation());
    // Emptied so that the message read after the second save cannot be left over from the refused
    // one.
    messenger->clear();

    editor->daysText()->setValue(QStringLiteral("3"));
    save(editor);
    ASSERT_EQ(store.tours.size(), 1);
    const Json tour = lastTour();
    EXPECT_EQ(tour["name"], "Lakes");
    EXPECT_EQ(tour["duration_days"], 3);
    EXPECT_EQ(tour["mode"], "walking");
    EXPECT_EQ(lastPlanning()["destination"], "Lakes"); // no destination typed: the trimmed name
    const Json rows = tour["tour_stops"];
    ASSERT_EQ(rows.size(), 3u);
    // Positions are numbered from 0 in the given order, whatever the stops' days are.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(rows[i]["position"], i);
        EXPECT_EQ(rows[i]["stop_key"], given[i].key.toStdString());
    }
    EXPECT_EQ(given[1].day, 3); // the caller's stops are copies
    spinUntil([this] { return !editorShown(); }, 2000);
    EXPECT_FALSE(editorShown());
    EXPECT_EQ(messenger->currentText(), textsOf(&host).tourSaved());
}

TEST_F(TourEditorTest, ALongTourMakesItsRowsAsTheyComeIntoViewAndSavesThemAll)
{
    QList<TourStop> given;
    // Twenty stops a day: the integer division puts S0 to S19 on day 1 and S199 on day 10.
    for (int i = 0; i < 200; ++i)
        given.append(stop(QStringLiteral("S%1").arg(i), 1 + i / 20));
    TourEditor* editor = openNew(QStringLiteral("Long road"), given);
    const qsizetype opened = editor->findChildren<TourStopTile*>().size();
    EXPECT_GT(opened, 0);
    // Far fewer tiles than the 200 stops shows that opening the editor builds the rows near the
    // view and not the whole list.
    EXPECT_LT(opened, 40);
    EXPECT_TRUE(tileOf(editor, QStringLiteral("S0")));
    EXPECT_FALSE(tileOf(editor, QStringLiteral("S199")));

    // Scrolled to the end (the range grows as rows are measured), the last stop is there.
    QScrollBar* bar = editor->body()->scrollArea()->verticalScrollBar();
    EXPECT_TRUE(spinUntil(
        [&] {
            // The maximum is read anew on each pass, since one jump to the old end may fall short
            // once newly built rows have changed the range.
            bar->setValue(bar->maximum());
            return tileOf(editor, QStringLiteral("S199")) != nullptr && bar->value() == bar->maximum();
        },
        5000));
    // A row that was built stays when scrolled out of view. The count below 100 shows that the
    // rows jumped over on the way to the end were not all built.
    EXPECT_TRUE(tileOf(editor, QStringLiteral("S0")));
    EXPECT_LT(editor->findChildren<TourStopTile*>().size(), 100);

    // The save takes its stops from the editor's list and not from the tiles, so stops without a
    // row are written too.
    save(editor);
    ASSERT_EQ(store.tours.size(), 1);
    EXPECT_EQ(lastTour()["tour_stops"].size(), 200u);
}

TEST_F(TourEditorTest, IconFollowsALeadingEmojiUntilOneIsStored)
{
    TourEditor* fresh = openNew(QStringLiteral("⛰️ Alps"), { stop(QStringLiteral("Zermatt"), 1) });
    EXPECT_EQ(fresh->currentIcon(), QStringLiteral("⛰️"));
    // Removing the emoji brings the default icon back, so the icon is derived from the current
    // name and not kept from an earlier one.
    fresh->nameText()->setValue(QStringLiteral("Alps"));
    EXPECT_EQ(fresh->currentIcon(), QStringLiteral("tour:default"));
    fresh->nameText()->setValue(QStringLiteral("⛰️ Alps"));
    save(fresh);
    EXPECT_EQ(lastTour()["icon"], "⛰️");

    // The stored tour has an emoji in its name but no icon of its own. The default must stay, or
    // merely opening and saving the tour would change its icon.
    TourEditorArgs a = args();
    a.tour = Json { { "id", uuidV4().toStdString() }, { "name", "⛰️ Alps" }, { "duration_days", 1 },
        { "mode", "walking" },
        { "tour_stops", Json::array({ stop(QStringLiteral("Zermatt"), 1).toJson(0) }) } };
    TourEditor* stored = open(a);
    EXPECT_EQ(stored->currentIcon(), QStringLiteral("tour:default"));
}

TEST_F(TourEditorTest, AStoredTourKeepsItsNotesAsTypedAndItsPlaceSource)
{
    const QString id = uuidV4();
    // Blank lines at both ends and leading spaces would reveal trimming on load or on save.
    const QString notes = QStringLiteral("\n\n  Bring boots\n\n");
    TourPlanning planning;
    planning.destination = QStringLiteral("Valais");
    planning.notes = notes;
    planning.source = TourPlaceSource::saved;
    planning.pace = QStringLiteral("active");
    planning.firstStopOn = QDate(2024, 1, 30);
    TourEditorArgs a = args();
    a.tour = Json { { "id", id.toStdString() }, { "name", "Alps" }, { "duration_days", 5 },
        { "mode", "driving" }, { "icon", "tour:pin" },
        { "tour_stops",
            Json::array({ stop(QStringLiteral("A"), 2).toJson(0), stop(QStringLiteral("B"), 4).toJson(1) }) },
        { "planning", planning.toJson() } };
    // The tour is put in the store under the same id, so the single entry after the save shows
    // that it was replaced and not added a second time.
    store.tours.append(*a.tour);
    TourEditor* editor = open(a);
    EXPECT_EQ(editor->appBar()->title(), textsOf(&host).edit());
    // The date belongs to the first stop, which is on day 2, so the stop on day 4 comes two days
    // after 30 January: 1 February. Counting from day 1 would give 2 February.
    EXPECT_EQ(editor->stopDate(editor->stops()[1]), QDate(2024, 2, 1)); // two days after the first stop
    save(editor);
    ASSERT_EQ(store.tours.size(), 1);
    const Json written = lastTour();
    EXPECT_EQ(written["id"], id.toStdString());
    EXPECT_EQ(written["icon"], "tour:pin");
    const Json options = lastPlanning();
    EXPECT_EQ(options["notes"], notes.toStdString());
    EXPECT_EQ(options["source"], "saved");
    EXPECT_EQ(options["pace"], "active");
    EXPECT_EQ(options["destination"], "Valais");
    EXPECT_EQ(options["first_stop_on"], "2024-01-30");
}

TEST_F(TourEditorTest, AFailedSaveJournalsAndKeepsTheContent)
{
    TourEditor* editor = openNew(QStringLiteral("Alps"), { stop(QStringLiteral("Zermatt"), 1) });
    editor->destinationText()->setValue(QStringLiteral("Valais"));
    // The failure applies to the next call alone, so the second save below goes through with the
    // content the editor kept.
    store.failNext("saveTour", StateError(QStringLiteral("Account changed")));
    save(editor);
    EXPECT_EQ(messenger->currentText(), textsOf(&host).operationFailed());
    EXPECT_TRUE(editorShown());
    EXPECT_FALSE(editor->isBusy());
    EXPECT_EQ(editor->destinationText()->value(), QStringLiteral("Valais"));
    EXPECT_EQ(saved, 0);
    // The journal entry may arrive after the save task has ended, so the test waits for it before
    // reading it.
    ASSERT_TRUE(spinUntil([this] { return !store.travels.empty(); }, 2000));
    EXPECT_EQ(store.travels.back().first, TravelOperation::recordActivity);
    EXPECT_EQ(store.travels.back().second["kind"], "tour");
    EXPECT_EQ(store.travels.back().second["verb"], "failed");
    EXPECT_EQ(store.travels.back().second["succeeded"], false);

    save(editor);
    EXPECT_EQ(store.tours.size(), 1);
    EXPECT_EQ(saved, 1);
}

TEST_F(TourEditorTest, BusyWhileSavingAndASaveEndingAfterLeavingStillReports)
{
    TourEditor* editor = openNew(QStringLiteral("Alps"), { stop(QStringLiteral("Zermatt"), 1) });
    store.gate = Completion<void>();
    // A guarded pointer turns null when the editor is deleted, which lets the test check this
    // without touching a dead object.
    QPointer<TourEditor> watched(editor);
    // The save stays suspended at the store's gate, so it is started without waiting for its end.
    runDetached(editor->save(), QStringLiteral("test save"));
    tour_test::settle();
    EXPECT_TRUE(editor->isBusy());
    EXPECT_FALSE(editor->findChild<QAbstractButton*>(QStringLiteral("save-tour"))->isEnabled());
    EXPECT_FALSE(editor->findChild<QAbstractButton*>(QStringLiteral("choose-tour-icon"))->isEnabled());
    EXPECT_TRUE(
        editor->findChild<LinearProgress*>(QStringLiteral("tour-editor-progress"))->isVisibleTo(editor));
    auto* tile = tileOf(editor, QStringLiteral("Zermatt"));
    ASSERT_TRUE(tile);
    EXPECT_FALSE(tile->dayButton()->isChangeable());

    navigator->pop();
    // Leaving the page only schedules the editor's deletion. Running it here makes sure the editor
    // is gone before the write is released.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    tour_test::settle();
    EXPECT_FALSE(watched);
    // The save now resumes without its editor. Whatever runs after the store's write must do
    // without the deleted widget and still call onSaved once.
    store.gate->setValue();
    tour_test::settle();
    EXPECT_EQ(store.tours.size(), 1);
    EXPECT_EQ(saved, 1);
}

TEST_F(TourEditorTest, TheLinkOpensTheEditorAndRefusesAnUnreadableTour)
{
    NeighbourLinks links;
    fillNeighbourLinks(links);
    ASSERT_TRUE(links.tourEditor);
    TourEditorArgs a = args();
    // The notes are a number, which makes the planning unreadable. The link must turn that error
    // into a message and open no page.
    a.tour = Json { { "name", "Alps" }, { "planning", { { "notes", 12 } } } };
    waitForTask(links.tourEditor(navigator, a));
    EXPECT_FALSE(editorShown());
    EXPECT_EQ(messenger->currentText(), textsOf(&host).operationFailed());

    // Without a stored tour or start values the same link opens a new tour, with two days and
    // mixed places as its defaults.
    a.tour.reset();
    runDetached(links.tourEditor(navigator, a), QStringLiteral("open editor"));
    ASSERT_TRUE(spinUntil([this] { return editorShown(); }, 2000));
    auto* editor = qobject_cast<TourEditor*>(navigator->currentRoute()->content());
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->appBar()->title(), textsOf(&host).newTour());
    EXPECT_EQ(editor->daysText()->value(), QStringLiteral("2"));
    EXPECT_EQ(editor->source(), TourPlaceSource::mixed);
    navigator->pop();
}

TEST_F(TourEditorTest, BackAsksBeforeUnsavedEditsGoAndLeavesAtOnceWithoutThem)
{
    NeighbourLinks links;
    fillNeighbourLinks(links);
    const struct {
        const char* what;
        bool edit;
        const char* answer; // the dialog's button pressed, or none
        bool stays;
    } cases[] = {
        { "untouched: leaves without a question", false, nullptr, false },
        { "edited, kept editing: stays", true, "discard-changes-keep", true },
        { "edited, discarded: leaves", true, "discard-changes-discard", false },
    };
    for (const auto& c : cases) {
        TourEditorArgs a = args();
        a.initialName = QStringLiteral("Alps");
        runDetached(links.tourEditor(navigator, a), QStringLiteral("open editor"));
        ASSERT_TRUE(spinUntil([this] { return editorShown(); }, 2000)) << c.what;
        auto* editor = qobject_cast<TourEditor*>(navigator->currentRoute()->content());
        // The new name differs from the one the editor opened with, which is what makes the edit
        // count as unsaved.
        if (c.edit)
            editor->nameText()->setValue(QStringLiteral("Alps in July"));
        // The back request stays pending while the dialog waits for its answer, so it is captured
        // and checked for its end after the button is pressed.
        auto back = capture(navigator->maybePop());
        tour_test::settle();
        // The previous case's dialog may still wait for its deferred deletion.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // A search without a name would match any button, so the case without an answer looks for
        // a name that no button is expected to have.
        auto* button = host.findChild<QAbstractButton*>(QString::fromLatin1(c.answer ? c.answer : "-"));
        EXPECT_EQ(button != nullptr, c.answer != nullptr) << c.what;
        if (button) {
            button->click();
            tour_test::settle();
        }
        ASSERT_TRUE(spinUntil([&] { return back->done; })) << c.what;
        EXPECT_EQ(editorShown(), c.stays) << c.what;
        // Closes the editor that was kept open, or the next case's wait could be satisfied by this
        // one instead of its own.
        if (editorShown())
            navigator->pop();
        tour_test::settle();
    }

    // A saved edit closes without a question.
    TourEditorArgs a = args();
    a.initialName = QStringLiteral("Alps");
    a.initialStops = { stop(QStringLiteral("Zermatt"), 1) };
    runDetached(links.tourEditor(navigator, a), QStringLiteral("open editor"));
    ASSERT_TRUE(spinUntil([this] { return editorShown(); }, 2000));
    auto* editor = qobject_cast<TourEditor*>(navigator->currentRoute()->content());
    editor->nameText()->setValue(QStringLiteral("Alps in July"));
    save(editor);
    tour_test::settle();
    // The dialog discarded in the last case may still await deletion, and the search below would
    // take it for a new question.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(editorShown());
    EXPECT_FALSE(host.findChild<QWidget*>(QStringLiteral("discard-changes-dialog")));
    EXPECT_EQ(saved, 1);
}

// The images are written for viewing and not compared with anything; the test itself checks the
// height of the action row and the presence of the inline note.
TEST_F(TourEditorTest, Renders)
{
    TourEditor* fresh = open(args());
    tour_test::settle(20);
    fresh->grab().save(tour_test::renderFolder() + QStringLiteral("/tour_editor_new.png"));
    // The draw and AI buttons take their row's height under the fields.
    auto* creation = fresh->findChild<TourCreationActions*>();
    ASSERT_TRUE(creation);
    // The row's height depends on its width, so the layout has to ask for the height at the width
    // it really gives, or the buttons would be cut off.
    EXPECT_EQ(creation->height(), creation->heightForWidth(creation->width()));
    EXPECT_GE(creation->height(), 48);
    navigator->pop();

    TourInlineNote note(1, std::nullopt, QStringLiteral("• Lunch by the lake\n• Cable car"));
    TourPlanning planning;
    planning.inlineNotes = { note };
    planning.startsOn = QDate(2024, 7, 1);
    TourEditorArgs a = args();
    SavedPlace zermatt = place(QStringLiteral("Zermatt"));
    zermatt.city = QStringLiteral("Zermatt");
    zermatt.country = QStringLiteral("CH");
    TourStop first(
        zermatt, QStringLiteral("z"), std::nullopt, 1, std::nullopt, QStringLiteral("Early train"));
    a.tour = Json { { "id", uuidV4().toStdString() }, { "name", "🏔️ Alps" }, { "duration_days", 3 },
        { "mode", "walking" }, { "icon", "🏔️" },
        { "tour_stops",
            Json::array({ first.toJson(0), stop(QStringLiteral("Saas-Fee"), 2).toJson(1),
                stop(QStringLiteral("Grindelwald"), 3).toJson(2) }) },
        { "planning", planning.toJson() } };
    TourEditor* stored = open(a);
    // The note is found by the id it was created with, so the id has to survive the way through
    // JSON and back.
    ASSERT_TRUE(stored->findChild<QWidget*>(QStringLiteral("inline-note-") + note.id));
    tour_test::settle(20);
    stored->grab().save(tour_test::renderFolder() + QStringLiteral("/tour_editor_stored.png"));
}

} // namespace

namespace {

// A group tour's store whose save meets a group changed by someone else.
class ChangedGroupStore : public InMemoryPlacesStore, public GroupTourStore {
public:
    // Starts at revision 4 and changes only through replaceGroup(), so the revision tells whether
    // the editor took over the reloaded group.
    Json held = Json { { "id", "g1" }, { "name", "Alps group" }, { "revision", 4 } };
    // Empty makes the reload fail.
    std::optional<Json> reloaded;
    int reloads = 0;

    QCoro::Task<void> saveTour(
        QString, int, QString, QString, QList<Json>, std::optional<QString>, Json) override
    {
        throw JourneyConflict();
        // Never reached, but it makes the function a coroutine. Without it the exception would
        // leave the call itself instead of coming out of the awaited task.
        co_return;
    }
    Json groupJson() const override { return held; }
    QCoro::Task<Json> reloadGroup() override
    {
        // Counted before the possible failure, so a failed reload counts as well. The held group
        // is left alone: fetching the new group and accepting it are separate steps.
        ++reloads;
        if (!reloaded)
            throw StateError(QStringLiteral("offline"));
        co_return *reloaded;
    }
    void replaceGroup(Json group) override { held = std::move(group); }
};

// A plain store that answers a conflict all the same.
class ConflictingStore : public InMemoryPlacesStore {
public:
    // The class does not implement GroupTourStore, so the editor meets the same conflict without a
    // group it could reload.
    QCoro::Task<void> saveTour(
        QString, int, QString, QString, QList<Json>, std::optional<QString>, Json) override
    {
        throw JourneyConflict();
        co_return;
    }
};

} // namespace

TEST(TourEditorConflict, AChangedGroupIsShownAndTakenOnlyWhenConfirmed)
{
    const Json withTour = Json { { "id", "g1" }, { "name", "Alps group" }, { "revision", 7 },
        { "body", { { "tour", { { "name", "Alps in June" } } } } } };
    // The newer group has no tour in its body, so the dialog has to fall back to the group's own
    // name.
    const Json withoutName
        = Json { { "id", "g1" }, { "name", "Alps group" }, { "revision", 7 }, { "body", Json::object() } };
    const struct {
        const char* name;
        std::optional<Json> reloaded;
        const char* answer; // the dialog's button, or none when no dialog may show
        QString dialogText;
        int revision; // of the group the store holds afterwards
        QString snack;
    } cases[] = {
        { "confirmed", withTour, "tour-group-conflict-confirm", QStringLiteral("Alps in June"), 7, {} },
        { "cancelled", withTour, "tour-group-conflict-cancel", QStringLiteral("Alps in June"), 4, {} },
        { "a tour without a name shows the group's", withoutName, "tour-group-conflict-confirm",
            QStringLiteral("Alps group"), 7, {} },
        { "the reload fails", std::nullopt, nullptr, {}, 4, QStringLiteral("Operation failed. Try again.") },
    };
    for (const auto& row : cases) {
        // Each row gets its own store and page, so no message or dialog carries over. The store is
        // declared first and so is destroyed after the page that uses it.
        ChangedGroupStore store;
        tour_test::PageHost page;
        store.reloaded = row.reloaded;
        TourEditorArgs args;
        args.store = &store;
        args.initialName = QStringLiteral("Alps");
        args.initialStops = { stop(QStringLiteral("Zermatt"), 1) };
        auto* editor = new TourEditor(args, tourEditorContent(args), page.navigator);
        page.navigator->pushRoute(new Route(editor, Route::Kind::page, QStringLiteral("tour-editor")));
        tour_test::settle();
        // The save does not end until the dialog is answered, so its end is tracked while the test
        // goes on to press the button.
        const auto ended = trackEnd(editor->save());
        if (row.answer) {
            ASSERT_TRUE(spinUntil([&] { return page.navigator->findChild<AppDialog*>() != nullptr; }))
                << row.name;
            auto* dialog = page.navigator->findChild<AppDialog*>();
            EXPECT_EQ(
                dialog->titleLabel()->text(), QStringLiteral("The group changed. Refresh before saving."));
            // Collects the text of all the dialog's labels, so the check does not depend on which
            // one carries the name.
            QStringList texts;
            for (QLabel* label : dialog->findChildren<QLabel*>())
                texts << label->text();
            EXPECT_TRUE(texts.contains(row.dialogText)) << row.name << ": " << texts.join('|').toStdString();
            page.navigator->findChild<QAbstractButton*>(QLatin1String(row.answer))->click();
        }
        ASSERT_TRUE(spinUntil([&] { return *ended; })) << row.name;
        EXPECT_EQ(store.reloads, 1) << row.name;
        // Revision 7 is held only after confirming. Cancelling or a failed reload leaves 4, so a
        // later save still runs against the old group.
        EXPECT_EQ(store.held["revision"], row.revision) << row.name;
        EXPECT_EQ(page.messenger->currentText(), row.snack) << row.name;
        EXPECT_FALSE(editor->isBusy()) << row.name;
        EXPECT_EQ(page.navigator->currentRoute()->name(), QStringLiteral("tour-editor")) << "the edit stays";
        EXPECT_EQ(editor->nameText()->value(), QStringLiteral("Alps")) << row.name;
        // A journal entry could come after the save's end, so pending work runs first; otherwise
        // the emptiness check would prove little.
        tour_test::settle();
        EXPECT_TRUE(store.travels.empty()) << row.name << ": a conflict is no failure to journal";
    }

    // Another store has no group to reload: the editor shows nothing.
    ConflictingStore store;
    tour_test::PageHost page;
    TourEditorArgs args;
    args.store = &store;
    args.initialName = QStringLiteral("Alps");
    args.initialStops = { stop(QStringLiteral("Zermatt"), 1) };
    auto* editor = new TourEditor(args, tourEditorContent(args), page.navigator);
    page.navigator->pushRoute(new Route(editor, Route::Kind::page, QStringLiteral("tour-editor")));
    tour_test::settle();
    // Waiting directly works here because no dialog opens that could hold up the save.
    waitForTask(editor->save());
    tour_test::settle();
    EXPECT_EQ(page.navigator->findChild<AppDialog*>(), nullptr);
    EXPECT_TRUE(page.messenger->currentText().isEmpty());
    EXPECT_FALSE(editor->isBusy());
}
