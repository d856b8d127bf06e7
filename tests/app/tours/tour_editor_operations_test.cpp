// The tour editor's operations with scripted pages: adding stops from the place search (saved places
// recognised), changing a stop's place, moving entries, notes, dates, the saved-places map, the group
// switch and the AI composition with its checks and the preferences of another account.
#include "app_localizations.h"
#include "core/errors.h"
#include "core/ids.h"
#include "links/journeys.h"
#include "links/neighbour_links.h"
#include "links/places.h"
#include "places/ui/place_search_page.h"
#include "root/fill_neighbour_links.h"
#include "services/places_store_fake.h"
#include "support/page_dump.h"
#include "support/spin_until.h"
#include "support/task_capture.h"
#include "support/task_wait.h"
#include "toolkit/date_picker.h"
#include "toolkit/dialogs.h"
#include "toolkit/navigator.h"
#include "toolkit/snackbar.h"
#include "tour_page_host.h"
#include "tour_support.h"
#include "tours/ui/tour_actions_viewport.h"
#include "tours/ui/tour_editor.h"
#include "tours/ui/tour_position_dialog.h"
#include "ui/shared/texts_of.h"

#include <QAbstractButton>
#include <QCalendarWidget>
#include <QLabel>
#include <gtest/gtest.h>

using namespace orvanta;
using orvanta::test::spinUntil;
using orvanta::test::waitForTask;

namespace {

// With `saved` the place gets a fresh random id, as a stored place has one; without it the id
// stays empty, which is how a search result or a typed place looks.
SavedPlace place(const QString& name, double latitude, double longitude, bool saved = false)
{
    SavedPlace place;
    if (saved)
        place.id = uuidV4();
    place.name = name;
    place.point = { latitude, longitude };
    return place;
}

// The dialog open now; one closed before waits for its deferred deletion and is flushed first.
template <typename T> T* openDialog(QWidget& window)
{
    // The condition writes the dialog it finds into this pointer, so the result of the wait itself
    // is not needed.
    T* found = nullptr;
    spinUntil(
        [&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return (found = window.findChild<T*>()) != nullptr;
        },
        3000);
    // Null when no such dialog appeared within three seconds, so callers check the pointer before
    // they use it.
    return found;
}

// Opens real editors on an in-memory store, while the search and place editor pages are replaced
// by functions that record their arguments and answer from the fields below. A test sets the
// answers first, runs an operation and then reads the records.
struct OperationsTest : ::testing::Test {
    tour_test::PageHost page;
    QWidget& host = page.window;
    Navigator* navigator = page.navigator;
    InMemoryPlacesStore store;
    NeighbourLinks links;

    // The scripted place search and place editor: what they were opened with and what they answer.
    std::optional<SavedPlace> searchAnswer;
    QList<PlaceSearchArgs> searches;
    // Gets the place the editor page was opened with and returns what the user typed. Both an
    // unset function and an empty result mean that the page was left without saving.
    std::function<std::optional<SavedPlace>(const SavedPlace&)> editorAnswer;
    QList<PlaceEditorArgs> edits;

    OperationsTest()
    {
        links.placeSearch = [this](QWidget*, const PlaceSearchArgs& args) -> QCoro::Task<void> {
            searches.append(args);
            // The answer is handed over before the task ends, and also when it is empty, so
            // leaving the search takes the same path as choosing a place.
            if (args.onClosed)
                args.onClosed(searchAnswer);
            co_return;
        };
        links.placeEditor = [this](QWidget*, const PlaceEditorArgs& args) -> QCoro::Task<void> {
            edits.append(args);
            std::optional<SavedPlace> closed;
            if (editorAnswer && args.place) {
                // What the user typed passes through the caller's onSave first, and the page
                // closes with the result of that call rather than with the typed place.
                if (const std::optional<SavedPlace> typed = editorAnswer(*args.place))
                    closed = co_await args.onSave(*typed);
            }
            if (args.onClosed)
                args.onClosed(closed);
        };
        // The group switch awaits the account's sharing profile check, as in the program.
        NeighbourLinks filled;
        // The real links are filled into a separate object and a single one is copied over;
        // filling `links` itself could replace the scripted pages set above.
        fillNeighbourLinks(filled);
        links.ensureSharingProfile = filled.ensureSharingProfile;
        // The address is installed, not a copy, so links that a derived fixture assigns after this
        // constructor also reach the editor.
        NeighbourLinks::install(&host, &links);
    }

    // Opens a tour that has never been stored: the name and stops are passed as initial values and
    // there is no tour record.
    TourEditor* open(QList<TourStop> stops = {}, const QString& name = QStringLiteral("Paris"),
        QList<SavedPlace> saved = {})
    {
        TourEditorArgs args;
        args.store = &store;
        args.savedPlaces = std::move(saved);
        args.initialName = name;
        args.initialStops = std::move(stops);
        return push(args);
    }

    // A stored tour of `source` (a stored tour keeps its planning's place source).
    TourEditor* openStored(
        QList<TourStop> stops, const QString& name, TourPlaceSource source, QList<TourInlineNote> notes = {})
    {
        // The source and the notes travel inside the planning, since the editor reads them from
        // there for a stored tour.
        TourPlanning planning;
        planning.source = source;
        planning.inlineNotes = std::move(notes);
        Json rows = Json::array();
        for (int i = 0; i < stops.size(); ++i)
            rows.push_back(stops[i].toJson(i));
        TourEditorArgs args;
        args.store = &store;
        // The two days are fixed here; the AI test that opens a stored tour expects this number in
        // the preferences page.
        args.tour = Json { { "id", uuidV4().toStdString() }, { "name", name.toStdString() },
            { "duration_days", 2 }, { "tour_stops", rows }, { "planning", planning.toJson() } };
        // The record is also put into the store, so a later save finds an existing tour with this
        // id.
        store.tours.append(*args.tour);
        return push(args);
    }

    // Pushes the editor as a page and lets pending events run, so that tests can look for its
    // widgets as soon as it is returned.
    TourEditor* push(const TourEditorArgs& args)
    {
        auto* editor = new TourEditor(args, tourEditorContent(args), navigator);
        navigator->pushRoute(new Route(editor, Route::Kind::page, QStringLiteral("tour-editor")));
        tour_test::settle();
        return editor;
    }
};

// Reads the state of the button in the top bar, not the editor's own rule. After a change to the
// notes, events have to settle before the answer is current.
bool addNoteEnabled(TourEditor* editor)
{
    return editor->body()
        ->topBar()
        ->findChild<QAbstractButton*>(QStringLiteral("tour-quick-note"))
        ->isEnabled();
}

TEST(TourEditorOperationRules, TimelineLabels)
{
    tour_test::Host host;
    const AppLocalizations& texts = textsOf(&host.window);
    QList<TourStop> stops { TourStop(place(QStringLiteral("Louvre"), 48.86, 2.33)) };
    // With one stop the notes at 0 and 2 stand on either side of it. The first is labelled by its
    // first line alone; the second is nothing but white space and falls back to the general word
    // for notes.
    QList<TourInlineNote> notes { TourInlineNote(0, std::nullopt, QStringLiteral("Lunch\nat noon")),
        TourInlineNote(2, std::nullopt, QStringLiteral("  \n ")) };
    EXPECT_EQ(tourTimelineLabels(tourTimeline(stops, notes), texts),
        QStringList({ QStringLiteral("Lunch"), QStringLiteral("Louvre"), texts.notes() }));
}

TEST(TourEditorOperationRules, DatePickerRanges)
{
    const QDate today(2026, 6, 15);
    struct Case {
        QDate base;
        QDate first, last;
    };
    // The range runs from the start of the year ten years before today to the end of the year ten
    // years after: 2016 to 2036 for a day in 2026. A base date outside it moves just the end it
    // crosses, so 1990 changes the first day and 2050 the last.
    const Case cases[] = {
        { today, QDate(2016, 1, 1), QDate(2036, 12, 31) },
        { QDate(1990, 3, 2), QDate(1990, 1, 1), QDate(2036, 12, 31) },
        { QDate(2050, 8, 9), QDate(2016, 1, 1), QDate(2050, 12, 31) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.base.toString(Qt::ISODate).toStdString());
        const TourDateRange range = tourDatePickerRange(c.base, today);
        EXPECT_EQ(range.first, c.first);
        EXPECT_EQ(range.last, c.last);
    }
}

TEST(TourEditorOperationRules, AlignmentWithTheSavedPlacesMap)
{
    const SavedPlace a = place(QStringLiteral("A"), 1, 1, true);
    const SavedPlace b = place(QStringLiteral("B"), 2, 2, true);
    const SavedPlace c = place(QStringLiteral("C"), 3, 3, true);
    // This stop has a day and notes of its own, to show that neither protects it once its saved
    // place is deselected.
    TourStop noted(a, QStringLiteral("a"), a.id, 2);
    noted.tourNotes = QStringLiteral("Bring tickets");
    const TourStop unsaved(place(QStringLiteral("Kiosk"), 4, 4), QStringLiteral("k"));
    const TourStop ofB(b, QStringLiteral("b"), b.id, 1);
    const QList<TourStop> stops { noted, unsaved, ofB };

    // A deselected: its stop goes despite its notes; the kiosk is not saved and stays; C is appended.
    TourStopAlignment aligned
        = alignTourStops(stops, { a, b, c }, { *b.id, *c.id }, TourPlaceSource::newPlaces);
    // B was chosen and already has a stop, so that stop is kept with its key and not added again.
    // C has none and gets one at the end.
    ASSERT_EQ(aligned.stops.size(), 3);
    EXPECT_EQ(aligned.stops[0].key, QStringLiteral("k"));
    EXPECT_EQ(aligned.stops[1].key, QStringLiteral("b"));
    EXPECT_EQ(aligned.stops[2].placeId, c.id);
    EXPECT_EQ(aligned.stops[2].day, 1);
    EXPECT_EQ(aligned.appended, 1);
    // Saved places were chosen while the tour was set to new places, so the source widens to
    // mixed.
    EXPECT_EQ(aligned.source, TourPlaceSource::mixed);

    // Nothing chosen: the source stays, only the kiosk is left.
    aligned = alignTourStops(stops, { a, b, c }, {}, TourPlaceSource::newPlaces);
    EXPECT_EQ(aligned.source, TourPlaceSource::newPlaces);
    ASSERT_EQ(aligned.stops.size(), 1);
    EXPECT_EQ(aligned.stops[0].key, QStringLiteral("k"));
    // The count covers stops added by the call, not the ones that stayed.
    EXPECT_EQ(aligned.appended, 0);
}

TEST(TourEditorOperationRules, AiPrerequisitesInOrder)
{
    tour_test::Host host;
    const AppLocalizations& texts = textsOf(&host.window);
    struct Case {
        const char* label;
        const char* name;
        const char* destination; // the planning's: the destination, else the name
        const char* days;
        TourPlaceSource source;
        int stops;
        QString expected;
    };
    // The cases follow the order of the checks: name, destination, days, then stops for a tour of
    // saved places. The first one that fails gives the message. The last rows mark the limits:
    // 3651 days is refused and 3650 accepted, and new places need no stop.
    const Case cases[] = {
        { "blank name", "  ", "Rome", "3", TourPlaceSource::mixed, 0, texts.nameRequired() },
        { "one-character destination", "Rome trip", "R", "3", TourPlaceSource::mixed, 0,
            texts.tourAiDestinationRequired() },
        { "one-character name, no destination", "R", "R", "3", TourPlaceSource::mixed, 0,
            texts.tourAiDestinationRequired() },
        { "no days", "Rome", "Rome", "", TourPlaceSource::mixed, 0, texts.tourAiDaysRequired() },
        { "too many days", "Rome", "Rome", "3651", TourPlaceSource::mixed, 0, texts.tourAiDaysRequired() },
        { "saved places without stops", "Rome", "Rome", "3", TourPlaceSource::saved, 0,
            texts.tourAiSavedRequired() },
        { "saved places with a stop", "Rome", "Rome", "3", TourPlaceSource::saved, 1, QString() },
        { "new places without stops", "Rome", "Rome", "3650", TourPlaceSource::newPlaces, 0, QString() },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TourPlanning planning;
        planning.destination = QString::fromUtf8(c.destination);
        const std::optional<QString> missing = tourAiMissing(
            true, QString::fromUtf8(c.name), planning, QString::fromUtf8(c.days), c.source, c.stops, texts);
        // An empty result means nothing is missing, and it is compared as an empty string so that
        // the passing cases fit into the same table.
        EXPECT_EQ(missing.value_or(QString()), c.expected);
    }
}

TEST_F(OperationsTest, ATiedSavedPlaceIsAddedLinkedWithoutThePlaceEditor)
{
    const SavedPlace louvre = place(QStringLiteral("Louvre"), 48.8606, 2.3376, true);
    // The one stop already in the tour gives the search its starting point, and its day is the one
    // expected for the added stop.
    const TourStop first(place(QStringLiteral("Hotel"), 48.85, 2.35));
    TourEditor* editor
        = open({ first }, QStringLiteral("Paris"), { place(QStringLiteral("Other"), 1, 1, true), louvre });
    // Opening the editor may already have counted reveals, so the test compares with the number
    // before the operation rather than with a fixed one.
    const int revealed = editor->revealCount();
    // The map's own record of the same museum, a few metres away.
    searchAnswer = place(QStringLiteral("louvre"), 48.8607, 2.3377);
    waitForTask(editor->newStop());

    ASSERT_EQ(searches.size(), 1);
    EXPECT_EQ(searches[0].initialPoint, first.place.point); // where the last stop is
    EXPECT_TRUE(edits.isEmpty());
    ASSERT_EQ(editor->stops().size(), 2);
    // The stop takes over the saved record: its id, and its name with the capital letter, not the
    // spelling the search returned. The other saved place comes first in the list, so the match
    // cannot come from taking the first entry.
    EXPECT_EQ(editor->stops()[1].placeId, louvre.id);
    EXPECT_EQ(editor->stops()[1].place.name, QStringLiteral("Louvre"));
    EXPECT_EQ(editor->stops()[1].day, 1);
    EXPECT_EQ(editor->revealCount(), revealed + 1);
}

TEST_F(OperationsTest, AnUnknownPlaceIsCompletedInThePlaceEditorAndChangesTheSource)
{
    // A stored tour is opened because its source has to start as saved; the change to mixed at the
    // end would not show otherwise.
    TourEditor* editor = openStored({}, QStringLiteral("Paris"), TourPlaceSource::saved);
    searchAnswer = place(QStringLiteral("Kiosk"), 48.1, 2.1);
    editorAnswer = [](const SavedPlace& given) {
        SavedPlace typed = given;
        typed.notes = QStringLiteral("Crêpes");
        return std::optional<SavedPlace>(typed);
    };
    waitForTask(editor->newStop());

    ASSERT_EQ(searches.size(), 1);
    EXPECT_FALSE(searches[0].initialPoint); // no stop and no start
    ASSERT_EQ(edits.size(), 1);
    // The place editor is told that it edits a stop of a tour, and it gets no collections to
    // choose from.
    EXPECT_TRUE(edits[0].tourStopMode);
    EXPECT_FALSE(edits[0].expandGeography);
    EXPECT_TRUE(edits[0].collections.isEmpty());
    EXPECT_TRUE(store.calls.isEmpty()); // the stop's place is not stored
    ASSERT_EQ(editor->stops().size(), 1);
    EXPECT_EQ(editor->stops()[0].place.notes, QStringLiteral("Crêpes"));
    // The stop has no link to a saved place, and that is what makes a tour of saved places a mixed
    // one.
    EXPECT_FALSE(editor->stops()[0].placeId);
    EXPECT_EQ(editor->source(), TourPlaceSource::mixed);

    // Left without a result: nothing changes.
    editorAnswer = nullptr;
    // The search still answers with the kiosk here; it is the place editor that closes empty, and
    // so no second stop appears.
    waitForTask(editor->newStop());
    EXPECT_EQ(editor->stops().size(), 1);
}

TEST_F(OperationsTest, ChangingAStopsPlaceKeepsItsLinkOnlyWhileItHasNotMoved)
{
    const SavedPlace saved = place(QStringLiteral("Louvre"), 48.8606, 2.3376, true);
    // The stop starts with everything an edit could lose: key, saved place, day, connection and
    // notes.
    TourStop linked(saved, QStringLiteral("k"), saved.id, 2, TourConnection {}, QStringLiteral("Tickets"));
    TourEditor* editor = open({ linked, TourStop(place(QStringLiteral("Orsay"), 48.86, 2.32)) });
    ASSERT_TRUE(editor->stops()[0].connection);

    editorAnswer = [](const SavedPlace& given) {
        SavedPlace renamed = given;
        renamed.name = QStringLiteral("Musée du Louvre");
        return std::optional<SavedPlace>(renamed);
    };
    // The first edit changes the name and leaves the point alone, so the link to the saved place
    // and the connection both stay.
    waitForTask(editor->editStop(editor->stops()[0].place, 0));
    TourStop stop = editor->stops()[0];
    EXPECT_EQ(stop.place.name, QStringLiteral("Musée du Louvre"));
    EXPECT_EQ(stop.placeId, saved.id);
    EXPECT_TRUE(stop.connection);
    EXPECT_EQ(stop.key, QStringLiteral("k"));
    EXPECT_EQ(stop.day, 2);
    EXPECT_EQ(stop.tourNotes, QStringLiteral("Tickets"));

    editorAnswer = [](const SavedPlace& given) {
        SavedPlace moved = given;
        // A billionth of a degree is about a tenth of a millimetre on the ground. It still counts
        // as a move, so the points are compared exactly and not within a tolerance.
        moved.point.longitude += 1e-9;
        return std::optional<SavedPlace>(moved);
    };
    const int revealed = editor->revealCount();
    waitForTask(editor->editStop(editor->stops()[0].place, 0));
    stop = editor->stops()[0];
    // Once the point differs, the link and the connection are dropped, since both belong to the
    // old place. The key and the notes belong to the stop and stay.
    EXPECT_FALSE(stop.placeId);
    EXPECT_FALSE(stop.connection);
    EXPECT_EQ(stop.key, QStringLiteral("k"));
    EXPECT_EQ(stop.tourNotes, QStringLiteral("Tickets"));
    EXPECT_EQ(editor->stops().size(), 2);
    // Editing a stop in place does not reveal it; the count rises for added stops.
    EXPECT_EQ(editor->revealCount(), revealed);
}

TEST_F(OperationsTest, MovingTheLastNoteFirstRewritesEveryNotePositionAndBadAnswersChangeNothing)
{
    TourEditor* editor = open({ TourStop(place(QStringLiteral("A"), 1, 1), QStringLiteral("a")),
        TourStop(place(QStringLiteral("B"), 2, 2), QStringLiteral("b")),
        TourStop(place(QStringLiteral("C"), 3, 3), QStringLiteral("c")) });
    editor->addNote();
    editor->addNote();
    tour_test::settle();
    // Timeline: a, b, c, note 1 (3), note 2 (4).
    const QString last = editor->inlineNotes()[1].id;
    // Notes are followed by id, because the move below also changes their order in the list.
    const QString other = editor->inlineNotes()[0].id;

    // Five entries allow the answers 1 to 5, so 0 and 6 lie just outside at either end.
    for (int answer : { 0, 6 }) {
        SCOPED_TRACE(answer);
        // The move is started and held, not awaited, because it cannot finish before the dialog is
        // answered a few lines below.
        auto running = capture(editor->moveNote(last));
        auto* dialog = openDialog<TourPositionDialog>(host);
        ASSERT_TRUE(dialog);
        // The route is closed with the number directly, past the dialog's own field and button, so
        // it is the editor's check of the answer that is tested.
        closeRoute(dialog, answer);
        ASSERT_TRUE(spinUntil([&] { return running->done; }, 3000));
        EXPECT_EQ(editor->inlineNotes()[1].position, 4);
        EXPECT_EQ(editor->inlineNotes()[0].position, 3);
        // Lets the closed dialog leave before the next round looks for a new one.
        tour_test::settle();
    }

    auto running = capture(editor->moveNote(last));
    auto* dialog = openDialog<TourPositionDialog>(host);
    ASSERT_TRUE(dialog);
    closeRoute(dialog, 1);
    ASSERT_TRUE(spinUntil([&] { return running->done; }, 3000));
    ASSERT_EQ(editor->inlineNotes().size(), 2);
    // The timeline is now note 2, a, b, c, note 1. The moved note is at 0 and leads the list; the
    // other was not touched by the user but goes from 3 to 4.
    EXPECT_EQ(editor->inlineNotes()[0].id, last);
    EXPECT_EQ(editor->inlineNotes()[0].position, 0);
    EXPECT_EQ(editor->inlineNotes()[1].id, other);
    EXPECT_EQ(editor->inlineNotes()[1].position, 4);
    QStringList keys;
    for (const TourStop& stop : editor->stops())
        keys << stop.key;
    EXPECT_EQ(keys, QStringList({ "a", "b", "c" }));
}

TEST_F(OperationsTest, NotesUpToAHundredAndRemovalAfterConfirmation)
{
    QList<TourInlineNote> stored;
    // The single stop takes position 0, so the notes fill 1 to 99 and one more is still allowed.
    for (int i = 0; i < 99; ++i)
        stored.append(TourInlineNote(i + 1));
    TourEditor* editor = openStored({ TourStop(place(QStringLiteral("A"), 1, 1)) }, QStringLiteral("Notes"),
        TourPlaceSource::mixed, stored);
    ASSERT_EQ(editor->inlineNotes().size(), 99);
    EXPECT_TRUE(addNoteEnabled(editor));
    editor->addNote();
    ASSERT_EQ(editor->inlineNotes().size(), 100);
    EXPECT_EQ(editor->inlineNotes().last().position, 100); // after the stop and the 99 notes
    EXPECT_EQ(editor->focusNoteId(), editor->inlineNotes().last().id);
    // The button is redrawn after the change, so its state is read once events have settled.
    tour_test::settle();
    EXPECT_FALSE(addNoteEnabled(editor));
    const int revealed = editor->revealCount();
    // At the limit the call itself does nothing, whatever the button shows: no note is added and
    // nothing is revealed.
    editor->addNote();
    EXPECT_EQ(editor->inlineNotes().size(), 100);
    EXPECT_EQ(editor->revealCount(), revealed);

    const QString first = editor->inlineNotes()[0].id;
    // Cancelling comes first, with the same note, so the second round starts from the unchanged
    // hundred.
    for (bool confirm : { false, true }) {
        SCOPED_TRACE(confirm);
        auto running = capture(editor->removeNote(first));
        auto* dialog = openDialog<AppDialog>(host);
        ASSERT_TRUE(dialog);
        EXPECT_EQ(dialog->objectName(), QStringLiteral("delete-tour-note"));
        dialog
            ->findChild<QAbstractButton*>(confirm ? QStringLiteral("delete-tour-note-confirm")
                                                  : QStringLiteral("delete-tour-note-cancel"))
            ->click();
        ASSERT_TRUE(spinUntil([&] { return running->done; }, 3000));
        EXPECT_EQ(editor->inlineNotes().size(), confirm ? 99 : 100);
        tour_test::settle();
    }
    // The note that was second stood at position 2. It moves up to 1, so removing an entry closes
    // the gap in the positions.
    EXPECT_EQ(editor->inlineNotes()[0].position, 1);
    EXPECT_TRUE(addNoteEnabled(editor));
}

TEST_F(OperationsTest, ADepartureIn1990WidensThePickerAndTheChosenDateIsKept)
{
    TourEditorArgs args;
    args.store = &store;
    TourPlanning planning;
    planning.startsOn = QDate(1990, 5, 4);
    // The record is written out here because openStored takes no departure date.
    args.tour = Json { { "id", uuidV4().toStdString() }, { "name", "Old" }, { "duration_days", 2 },
        { "planning", planning.toJson() } };
    auto* editor = new TourEditor(args, tourEditorContent(args), navigator);
    navigator->pushRoute(new Route(editor, Route::Kind::page, QStringLiteral("tour-editor")));
    tour_test::settle();

    auto running = capture(editor->chooseDate());
    QCalendarWidget* calendar = openDialog<QCalendarWidget>(host);
    ASSERT_TRUE(calendar);
    EXPECT_EQ(calendar->minimumDate(), QDate(1990, 1, 1));
    // The editor uses the real current day, so the upper end is worked out from it. The lower end
    // is fixed, because the departure in 1990 pulls it down to the start of that year.
    EXPECT_EQ(calendar->maximumDate(), QDate(QDate::currentDate().year() + 10, 12, 31));
    EXPECT_EQ(calendar->selectedDate(), QDate(1990, 5, 4));
    // The new date lies outside ten years around today and can be chosen because the picker was
    // widened.
    calendar->setSelectedDate(QDate(1991, 2, 3));
    host.findChild<QAbstractButton*>(QStringLiteral("date-picker-confirm"))->click();
    ASSERT_TRUE(spinUntil([&] { return running->done; }, 3000));
    EXPECT_EQ(editor->startsOn(), QDate(1991, 2, 3));
}

TEST_F(OperationsTest, TheStartingPointIsSearchedWithoutAPoint)
{
    TourEditor* editor = open({ TourStop(place(QStringLiteral("A"), 1, 1)) });
    searchAnswer = place(QStringLiteral("Gare de Lyon"), 48.84, 2.37);
    waitForTask(editor->chooseStart());
    ASSERT_EQ(searches.size(), 1);
    // There is a stop whose point could have been passed, as newStop does with the last one, but
    // the search for the start gets none.
    EXPECT_FALSE(searches[0].initialPoint);
    ASSERT_TRUE(editor->start());
    EXPECT_EQ(editor->start()->name, QStringLiteral("Gare de Lyon"));

    // With the answer cleared the scripted search closes empty, as if the user had gone back.
    searchAnswer.reset();
    waitForTask(editor->chooseStart());
    EXPECT_TRUE(editor->start()); // left without a place: kept
}

TEST_F(OperationsTest, SavedPlacesMapThroughTheEditor)
{
    const SavedPlace a = place(QStringLiteral("A"), 1, 1, true);
    const SavedPlace b = place(QStringLiteral("B"), 2, 2, true);
    TourEditor* editor = open({ TourStop(a, QStringLiteral("a"), a.id) }, QStringLiteral("Paris"), { a, b });
    // The button stays hidden until the editor has a page to open with it; setPages below makes it
    // appear.
    EXPECT_FALSE(editor->findChild<QAbstractButton*>(QStringLiteral("saved-tour-places-map"))->isVisible());

    std::optional<SavedTourPlacesRequest> asked;
    // The pages are first built from the links and then one is replaced, so the others go on
    // working as usual.
    TourEditorPages pages = tourEditorPages(links);
    pages.savedPlacesMap
        = [&asked, b](QWidget*, SavedTourPlacesRequest request) -> QCoro::Task<std::optional<QSet<QString>>> {
        asked = request;
        co_return QSet<QString> { *b.id };
    };
    editor->setPages(pages);
    EXPECT_TRUE(editor->findChild<QAbstractButton*>(QStringLiteral("saved-tour-places-map"))->isVisible());
    const int revealed = editor->revealCount();
    waitForTask(editor->savedMap());
    ASSERT_TRUE(asked);
    // The map is opened with the saved places that already have a stop marked as selected, and
    // centred on the stop's point.
    EXPECT_EQ(asked->selected, QSet<QString>({ *a.id }));
    EXPECT_EQ(asked->centre, a.point);
    ASSERT_EQ(editor->stops().size(), 1);
    // The answer names B alone. The stop of A goes, B gets one, and the tour still has a single
    // stop.
    EXPECT_EQ(editor->stops()[0].placeId, b.id);
    EXPECT_EQ(editor->revealCount(), revealed + 1);
}

TEST_F(OperationsTest, DrawnStopsReplaceTheStopsWithoutUnusablePoints)
{
    TourEditor* editor = open({ TourStop(place(QStringLiteral("A"), 1, 1), QStringLiteral("a")) });
    EXPECT_FALSE(editor->findChild<QAbstractButton*>(QStringLiteral("draw-tour"))->isVisible());
    // Empty at first, which stands for leaving the map editor; the second round fills it. The page
    // function holds a reference and so sees the change.
    std::optional<QList<TourStop>> drawn;
    TourEditorPages pages = tourEditorPages(links);
    pages.mapEditor
        = [&drawn](QWidget*, TourDrawRequest request) -> QCoro::Task<std::optional<QList<TourStop>>> {
        // A change of mode holds even when the map editor is left without a result.
        request.onMode(QStringLiteral("driving"));
        co_return drawn;
    };
    editor->setPages(pages);
    EXPECT_TRUE(editor->findChild<QAbstractButton*>(QStringLiteral("draw-tour"))->isVisible());

    const int revealed = editor->revealCount();
    waitForTask(editor->drawTour());
    // The mode was reported through its own callback while the map was open, so it holds although
    // no stops came back.
    EXPECT_EQ(editor->mode(), QStringLiteral("driving"));
    EXPECT_EQ(editor->stops().size(), 1);
    EXPECT_EQ(editor->revealCount(), revealed);

    // The middle stop has latitude 91, beyond the limit of 90, and has to be left out while its
    // neighbours keep their order.
    drawn = QList<TourStop> { TourStop(place(QStringLiteral("A"), 1, 1), QStringLiteral("a")),
        TourStop(place(QStringLiteral("Nowhere"), 91, 0), QStringLiteral("x")),
        TourStop(place(QStringLiteral("B"), 2, 2), QStringLiteral("b")) };
    waitForTask(editor->drawTour());
    QStringList keys;
    for (const TourStop& stop : editor->stops())
        keys << stop.key;
    EXPECT_EQ(keys, QStringList({ "a", "b" }));
    // The stop "a" was there before and "b" is new, so there is something to reveal this time.
    EXPECT_EQ(editor->revealCount(), revealed + 1);
}

TEST_F(OperationsTest, TheGroupSwitchStaysOffWithoutACompleteSharingProfile)
{
    TourEditor* editor = open();
    // The handler holds a reference to this value, so the test can complete the profile later
    // without installing another one. The JSON null stands for an account without a profile.
    Json profile = nullptr;
    store.onTravel = [&profile](TravelOperation operation, const Json&) -> std::optional<Json> {
        if (operation == TravelOperation::profile)
            return profile;
        return std::nullopt;
    };
    auto running = capture(editor->setGroupTour(true));
    auto* offer = openDialog<AppDialog>(host);
    ASSERT_TRUE(offer);
    // Declining the offer to complete the profile ends the operation, and the switch stays off.
    closeRoute(offer, false);
    ASSERT_TRUE(spinUntil([&] { return running->done; }, 3000));
    EXPECT_FALSE(editor->groupTour());

    profile = { { "first_name", "Ada" }, { "last_name", "Lovelace" }, { "username", "ada_l" } };
    // With names and a username present no dialog comes up, so the task can simply be awaited.
    waitForTask(editor->setGroupTour(true));
    EXPECT_TRUE(editor->groupTour());
    waitForTask(editor->setGroupTour(false));
    EXPECT_FALSE(editor->groupTour());
}

// The AI path with a scripted preferences page and proposal page.
struct AiTest : OperationsTest {
    // Stays empty until the page is opened, which lets a test prove that the editor stopped before
    // it.
    std::optional<TourPreferencesArgs> preferencesAsked;
    std::function<std::optional<TourPreferencesResult>()> preferencesAnswer;
    std::optional<TourAiProposalRequest> proposalAsked;
    // The composed stops the user accepts, or none to leave the proposal.
    std::optional<QList<TourStop>> composed;
    int saved = 0;

    // With a source the tour is opened as a stored one, since the source is read from its
    // planning; without one it is a new tour.
    TourEditor* openAi(
        QList<TourStop> stops, const QString& name, std::optional<TourPlaceSource> source = std::nullopt)
    {
        TourEditor* editor
            = source ? openStored(std::move(stops), name, *source) : open(std::move(stops), name);
        TourEditorPages pages = tourEditorPages(links);
        pages.preferences =
            [this](QWidget*, TourPreferencesArgs args) -> QCoro::Task<std::optional<TourPreferencesResult>> {
            preferencesAsked = args;
            co_return preferencesAnswer ? preferencesAnswer() : std::nullopt;
        };
        pages.aiProposal
            = [this](QWidget*, TourAiProposalRequest request) -> QCoro::Task<std::optional<QList<TourStop>>> {
            proposalAsked = request;
            if (!composed)
                co_return std::nullopt;
            // The editor's accept runs to its end while the proposal is still open, and just then
            // does the page answer. The tour is stored inside this call.
            co_await request.accept(*composed);
            co_return composed;
        };
        editor->setPages(pages);
        return editor;
    }
};

TEST_F(AiTest, PrerequisiteMessagesShowInTheEditorAndOpenNothing)
{
    // One letter is enough for a name but not for a destination, and with no destination of its
    // own the tour uses the name.
    TourEditor* editor = openAi({}, QStringLiteral("R"));
    EXPECT_TRUE(editor->findChild<QAbstractButton*>(QStringLiteral("propose-tour-ai"))->isVisible());
    waitForTask(editor->configureAi());
    EXPECT_EQ(editor->aiFeedback(), textsOf(&host).tourAiDestinationRequired());
    EXPECT_EQ(editor->aiFeedbackLabel()->text(), textsOf(&host).tourAiDestinationRequired());
    EXPECT_FALSE(preferencesAsked);
    // The message belongs to the editor's own label; nothing may appear in the snackbar as well.
    EXPECT_TRUE(page.messenger->currentText().isEmpty());

    TourEditor* saved = openAi({}, QStringLiteral("Rome"), TourPlaceSource::saved);
    waitForTask(saved->configureAi());
    EXPECT_EQ(saved->aiFeedback(), textsOf(&host).tourAiSavedRequired());
    EXPECT_FALSE(preferencesAsked);
}

TEST_F(AiTest, NewPlacesAreComposedFromNoStopsAndTheAcceptedTourIsStored)
{
    TourEditor* editor = openAi({ TourStop(place(QStringLiteral("Colosseum"), 41.89, 12.49)) },
        QStringLiteral("Rome"), TourPlaceSource::newPlaces);
    editor->showAiFeedback(QStringLiteral("old message"));
    preferencesAnswer = [] {
        // The values are pace, mode, free text and interests, in this order; the proposal below
        // receives each of them.
        return std::optional<TourPreferencesResult>({ QStringLiteral("active"), QStringLiteral("transit"),
            QStringLiteral("Gelato"), { QStringLiteral("food") } });
    };
    composed
        = QList<TourStop> { TourStop(place(QStringLiteral("Trevi"), 41.9009, 12.4833), QStringLiteral("t")) };
    waitForTask(editor->configureAi());

    ASSERT_TRUE(preferencesAsked);
    EXPECT_EQ(preferencesAsked->tourName, QStringLiteral("Rome"));
    EXPECT_EQ(preferencesAsked->days, 2);
    EXPECT_TRUE(preferencesAsked->sameSession());
    ASSERT_TRUE(proposalAsked);
    // The editor has a stop, but a tour of new places is composed from nothing, so none are sent
    // along. The next test shows the mixed case, where the current stop is sent.
    EXPECT_TRUE(proposalAsked->stops.isEmpty());
    EXPECT_EQ(proposalAsked->mode, QStringLiteral("transit"));
    EXPECT_EQ(proposalAsked->preferences, QStringLiteral("Gelato"));
    EXPECT_EQ(proposalAsked->planning.pace, QStringLiteral("active"));
    EXPECT_EQ(proposalAsked->planning.interests, QStringList({ QStringLiteral("food") }));
    // openStored had already put this tour into the store, so one tour means that the accepted one
    // replaced it.
    ASSERT_EQ(store.tours.size(), 1);
    EXPECT_EQ(store.tours[0]["tour_stops"][0]["stop_key"], "t");
    EXPECT_EQ(store.tours[0]["tour_planning"][0]["options"]["preferences"], "Gelato");
    // The editor closes by itself after the save, and the message is shown on the page below.
    ASSERT_TRUE(spinUntil([&] { return navigator->depth() == 1; }, 3000));
    EXPECT_EQ(page.messenger->currentText(), textsOf(&host).tourSaved());
}

TEST_F(AiTest, LeavingTheProposalKeepsTheEditorAndItsStops)
{
    TourEditor* editor
        = openAi({ TourStop(place(QStringLiteral("Colosseum"), 41.89, 12.49)) }, QStringLiteral("Rome"));
    preferencesAnswer = [] {
        return std::optional<TourPreferencesResult>(
            TourPreferencesResult { QStringLiteral("relaxed"), QStringLiteral("walking"), {}, {} });
    };
    waitForTask(editor->configureAi());
    ASSERT_TRUE(proposalAsked);
    EXPECT_EQ(proposalAsked->stops.size(), 1); // mixed: from the current stops
    // Each of these flags is set for part of the path; leaving the proposal has to clear them, or
    // the editor would stay locked.
    EXPECT_FALSE(editor->isBusy());
    EXPECT_FALSE(editor->aiWorking());
    EXPECT_FALSE(editor->configuringAi());
    // The preferences are kept although the proposal was left: they were confirmed on their own
    // page before.
    EXPECT_EQ(editor->pace(), QStringLiteral("relaxed"));
    EXPECT_TRUE(store.tours.isEmpty());
    EXPECT_EQ(navigator->currentRoute()->name(), QStringLiteral("tour-editor"));
}

TEST_F(AiTest, PreferencesReturnedAfterTheUserSignedOutAreDropped)
{
    TourEditor* editor = openAi({}, QStringLiteral("Rome"));
    preferencesAnswer = [this] {
        // The user is gone before the answer is returned, so the editor gets preferences that
        // belong to a session that has ended.
        store.setUser(std::nullopt);
        return std::optional<TourPreferencesResult>({ QStringLiteral("active"), QStringLiteral("driving"),
            QStringLiteral("Late"), { QStringLiteral("parks") } });
    };
    waitForTask(editor->configureAi());
    ASSERT_TRUE(preferencesAsked);
    EXPECT_FALSE(proposalAsked);
    // The pace and mode are still the ones the editor started with; nothing of the late answer was
    // taken over, and no proposal was opened.
    EXPECT_EQ(editor->pace(), QStringLiteral("normal"));
    EXPECT_EQ(editor->mode(), QStringLiteral("walking"));
    EXPECT_FALSE(editor->configuringAi());
    EXPECT_TRUE(page.messenger->currentText().isEmpty());
}

TEST_F(AiTest, PictureOfAnAiMessage)
{
    TourEditor* editor = openAi({}, QStringLiteral("R"));
    // The recorded dump depends on the layout, so the window gets a fixed size before the message
    // appears.
    page.window.resize(700, 900);
    waitForTask(editor->configureAi());
    tour_test::settle(20);
    EXPECT_TRUE(editor->aiFeedbackLabel()->isVisible());
    EXPECT_TRUE(orvanta::test::matchesPageDump(page.window, QStringLiteral("tour-editor-ai-message")));
}

} // namespace

// The group switch with a scripted invite picker (it keeps the values the editor hands it) and a
// scripted group creation.
struct GroupEditorTest : OperationsTest {
    // What the picker was last drawn with, and how often the editor made one.
    std::optional<GroupTourInvitePickerArgs> picker;
    int pickersMade = 0;
    QList<JourneyGroupCreateTourArgs> created;
    bool failCreation = false;

    // Stands in for the picker widget and copies what the editor hands it into the fixture. Its
    // destructor empties that copy, so a test can tell from `picker` whether the widget still
    // exists.
    struct ScriptedPicker : QWidget, GroupTourInvitePickerView {
        GroupEditorTest* test;
        explicit ScriptedPicker(GroupEditorTest* t)
            : test(t)
        {
            setObjectName(QStringLiteral("scripted-invite-picker"));
        }
        ~ScriptedPicker() override { test->picker.reset(); }
        // The arguments include the editor's callbacks, so a test acts as the user by calling them
        // on the stored copy.
        void redraw(const GroupTourInvitePickerArgs& args) override { test->picker = args; }
    };

    GroupEditorTest()
    {
        links.groupTourInvitePicker = [this](const GroupTourInvitePickerArgs& args) -> QWidget* {
            ++pickersMade;
            picker = args;
            return new ScriptedPicker(this);
        };
        links.createGroupTour = [this](const JourneyGroupCreateTourArgs& args) -> QCoro::Task<void> {
            // The request is recorded before the failure is thrown, so the id of a failed attempt
            // can be compared with that of the retry.
            created.append(args);
            if (failCreation)
                throw StateError(QStringLiteral("Timed out"));
            co_return;
        };
        // The profile is complete, so turning the switch on does not stop at the dialog that
        // offers to fill it in.
        store.onTravel = [](TravelOperation operation, const Json&) -> std::optional<Json> {
            if (operation == TravelOperation::profile)
                return Json { { "first_name", "Ada" }, { "last_name", "Lovelace" }, { "username", "ada_l" } };
            return std::nullopt;
        };
    }
};

TEST_F(GroupEditorTest, TheSwitchShowsThePickerAndSavingCreatesTheGroupTourWithItsInvitees)
{
    TourEditor* editor
        = open({ TourStop(place(QStringLiteral("Louvre"), 48.86, 2.33), QStringLiteral("a")) });
    auto* toggle = editor->findChild<QAbstractButton*>(QStringLiteral("group-tour-switch"));
    ASSERT_NE(toggle, nullptr);
    EXPECT_FALSE(toggle->isChecked());
    EXPECT_FALSE(picker.has_value());
    toggle->click();
    // The click starts the profile check, and the switch and the picker follow when it is done;
    // hence the wait instead of a direct check.
    ASSERT_TRUE(spinUntil([&] { return editor->groupTour() && picker.has_value(); }, 3000));
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_TRUE(picker->people.isEmpty());
    EXPECT_EQ(picker->role, QStringLiteral("editor"));
    EXPECT_TRUE(picker->enabled);

    // Without an invitee nothing is sent.
    waitForTask(editor->save());
    EXPECT_EQ(page.messenger->currentText(), textsOf(&host).groupInviteRequired());
    EXPECT_TRUE(created.isEmpty());

    picker->onPeopleChanged({ Json { { "id", "b1" }, { "display_name", "Ben" } } });
    picker->onRoleChanged(QStringLiteral("viewer"));
    ASSERT_EQ(picker->people.size(), 1) << "the picker is redrawn with the editor's values";
    EXPECT_EQ(picker->role, QStringLiteral("viewer"));

    // A failed creation keeps the editor open; the retry of the same tour carries the same id.
    page.messenger->clear();
    failCreation = true;
    waitForTask(editor->save());
    ASSERT_EQ(created.size(), 1);
    EXPECT_EQ(page.messenger->currentText(), textsOf(&host).operationFailed());
    EXPECT_TRUE(picker->enabled) << "enabled again once the save ended";
    failCreation = false;
    waitForTask(editor->save());
    ASSERT_EQ(created.size(), 2);
    const JourneyGroupCreateTourArgs& sent = created[1];
    // Nothing was changed between the two attempts, so both carry one request id and can be
    // recognised as the same request.
    EXPECT_EQ(sent.request, created[0].request);
    EXPECT_EQ(sent.recipients, QStringList { "b1" });
    EXPECT_EQ(sent.participantRole, QStringLiteral("viewer"));
    EXPECT_EQ(sent.language, QStringLiteral("en"));
    // The tour was never stored as a personal one, so there is no source tour to name.
    EXPECT_EQ(sent.sourceTourId, std::nullopt);
    EXPECT_EQ(sent.tour.value("name", std::string()), "Paris");
    EXPECT_EQ(sent.tour["tour_stops"].size(), 1u);
    EXPECT_FALSE(store.calls.contains(QStringLiteral("saveTour"))) << "no personal tour";
}

TEST_F(GroupEditorTest, TurningTheSwitchOffClosesThePickerAndKeepsTheInvitees)
{
    TourEditor* editor = open();
    waitForTask(editor->setGroupTour(true));
    ASSERT_TRUE(picker.has_value());
    picker->onPeopleChanged({ Json { { "id", "b1" } } });
    waitForTask(editor->setGroupTour(false));
    // The widget is deleted after the call returns, so events have to run before its absence can
    // be seen.
    tour_test::settle();
    EXPECT_FALSE(picker.has_value()) << "the picker was deleted";
    EXPECT_FALSE(editor->findChild<QAbstractButton*>(QStringLiteral("group-tour-switch"))->isChecked());
    waitForTask(editor->setGroupTour(true));
    ASSERT_TRUE(picker.has_value());
    // Turning the switch on again makes a second picker. The invitee is shown in it at once,
    // because the editor holds the list and not the widget.
    EXPECT_EQ(pickersMade, 2);
    EXPECT_EQ(picker->people.size(), 1);
}

TEST_F(GroupEditorTest, AGroupsOwnTourHasNoSwitch)
{
    // A store that also implements GroupTourStore marks the tour as one of an existing group.
    struct GroupStore : InMemoryPlacesStore, GroupTourStore {
        Json groupJson() const override { return Json { { "id", "g1" } }; }
        QCoro::Task<Json> reloadGroup() override { co_return Json::object(); }
        void replaceGroup(Json) override { }
    } groupStore;
    TourEditorArgs args;
    args.store = &groupStore;
    args.initialName = QStringLiteral("Alps");
    TourEditor* editor = push(args);
    // The switch is not merely hidden here, as the map buttons are without their pages: it is not
    // created at all.
    EXPECT_EQ(editor->findChild<QAbstractButton*>(QStringLiteral("group-tour-switch")), nullptr);
}
