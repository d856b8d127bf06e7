// The tour editor against the local stand-in backend: a new tour with a stop photo waiting for upload,
// a stored tour with free notes that survives being opened and saved again unchanged, and a tour put
// together from a saved place found on the search page with a note moved before it.
#include "core/async.h"
#include "links/neighbour_links.h"
#include "localization_scope.h"
#include "models/tour_timeline.h"
#include "places/ui/place_search_page.h"
#include "root/fill_neighbour_links.h"
#include "support/spin_until.h"
#include "support/stand_in_account.h"
#include "support/store_support.h"
#include "toolkit/text_field.h"
#include "tour_page_host.h"
#include "tours/ui/tour_editor.h"
#include "tours/ui/tour_position_dialog.h"

#include <algorithm>
#include <gtest/gtest.h>

using namespace orvanta;
using namespace orvanta::test;

namespace {

// Pairs a page stack with a count of reported saves. The navigator is read from the page, so the
// page has to be declared first. The hook set in saveThrough writes to this object, which
// therefore has to outlive the editor.
struct EditorHost {
    tour_test::PageHost page;
    Navigator* navigator = page.navigator;
    int saved = 0;

    // Opens the editor, saves it and waits until it has closed.
    void saveThrough(TourEditorArgs args)
    {
        // The arguments are taken by value, so this hook replaces the one in the copy and the
        // caller's arguments stay as they were.
        args.onSaved = [this] { ++saved; };
        auto* editor = new TourEditor(args, tourEditorContent(args), navigator);
        navigator->pushRoute(new Route(editor, Route::Kind::page, QStringLiteral("tour-editor")));
        // The end of the save and the closing of the page are awaited separately, because the
        // route may leave the stack later than the task ends. Depth 1 is the stack as it was
        // before the push.
        supabase::test::await(editor->save());
        ASSERT_TRUE(spinUntil([this] { return navigator->depth() == 1; }, 5000));
    }
};

// Builds a stop with neither a key nor a saved place's id, so it stands for a place typed in by
// hand; the day is the last argument.
TourStop stopAt(const QString& name, double latitude, double longitude, int day)
{
    return TourStop(manualPlace(name, latitude, longitude), std::nullopt, std::nullopt, day);
}

// Reduces a tour to one line per timeline entry, a stop by its key and a note by its text. Two
// tours compare equal here when the same entries stand in the same order, whatever ids the notes
// have.
QStringList timelineOf(TourRecord tour)
{
    QList<TourStop> stops = tourStops(tour);
    QList<TourInlineNote> notes = TourPlanning::fromTour(tour).inlineNotes;
    QStringList shown;
    for (const TourTimelineEntry& entry : tourTimeline(stops, notes))
        shown.append(entry.isStop() ? entry.stop->key : entry.note->text);
    return shown;
}

TEST(TourEditorE2E, ANewTourIsStoredWithItsStopPhotoUploaded)
{
    StandInAccount ada = signedInAccount("tour-editor");
    TourStop pictured = stopAt(QStringLiteral("Zermatt"), 46.0207, 7.7491, 1);
    // The draft is attached to the place before the editor opens. The checks below look for it as
    // a stored photo with a path, which shows that saving also uploaded it.
    pictured.place.pendingPhoto = jpegDraft();
    pictured.tourNotes = QStringLiteral("Early train");
    TourEditorArgs args;
    args.store = ada.store.get();
    args.initialName = QStringLiteral("  Alps  ");
    args.initialMode = QStringLiteral("transit");
    args.initialStops = { pictured, stopAt(QStringLiteral("Saas-Fee"), 46.1084, 7.9277, 2) };
    EditorHost host;
    host.saveThrough(args);
    EXPECT_EQ(host.saved, 1);

    const QList<Json> tours = supabase::test::await(ada.store->loadTours());
    ASSERT_EQ(tours.size(), 1);
    const Json& tour = tours[0];
    EXPECT_EQ(tour["name"], "Alps");
    // No number of days was given to the editor; the 2 agrees with the day of the later stop.
    EXPECT_EQ(tour["duration_days"], 2);
    EXPECT_EQ(tour["mode"], "transit");
    const QList<TourStop> stops = tourStops(tour);
    ASSERT_EQ(stops.size(), 2);
    EXPECT_EQ(stops[0].key, pictured.key);
    EXPECT_EQ(stops[0].tourNotes, QStringLiteral("Early train"));
    EXPECT_EQ(stops[1].day, 2);
    ASSERT_EQ(stops[0].place.photos.size(), 1);
    const QString path = QString::fromStdString(stops[0].place.photos[0]["path"].get<std::string>());
    // The stored path has to begin with the account's own id as its folder, and the file behind it
    // has to be there to download.
    EXPECT_TRUE(path.startsWith(ada.id + QLatin1Char('/')));
    EXPECT_TRUE(ada.canDownload(QStringLiteral("place-photos"), path));
    // No destination was entered either, so it reads back as the trimmed name.
    EXPECT_EQ(TourPlanning::fromTour(tour).destination, QStringLiteral("Alps"));
}

TEST(TourEditorE2E, AStoredTourWithFreeNotesSurvivesASecondSave)
{
    StandInAccount ada = signedInAccount("tour-editor-notes");
    TourPlanning planning;
    planning.destination = QStringLiteral("Valais");
    // The line breaks at both ends are deliberate: if opening and saving trimmed the text, the
    // comparison of the two plannings at the end could show it.
    planning.notes = QStringLiteral("\nBoots\n");
    planning.source = TourPlaceSource::saved;
    planning.startsOn = QDate(2025, 7, 1);
    // Positions count stops and notes together. With three stops, the notes at 0 and 2 give: note,
    // Zermatt, note, Saas-Fee, Sion.
    planning.inlineNotes = { TourInlineNote(0, std::nullopt, QStringLiteral("Before everything")),
        TourInlineNote(2, std::nullopt, QStringLiteral("• Lunch\n• Cable car"), true) };
    QList<Json> rows;
    const QList<TourStop> stops = { stopAt(QStringLiteral("Zermatt"), 46.0207, 7.7491, 1),
        stopAt(QStringLiteral("Saas-Fee"), 46.1084, 7.9277, 2),
        stopAt(QStringLiteral("Sion"), 46.2331, 7.3606, 3) };
    for (int i = 0; i < stops.size(); ++i)
        rows.append(stops[i].toJson(i));
    // The first save goes straight to the store, so the editor later opens a tour it did not write
    // itself.
    supabase::test::await(ada.store->saveTour(QStringLiteral("Valais"), 3, QStringLiteral("walking"),
        QStringLiteral("🏔️"), rows, std::nullopt, planning.toJson()));
    // On an empty list value(0) gives a null Json instead of failing, and the next check catches
    // that.
    const Json before = supabase::test::await(ada.store->loadTours()).value(0);
    ASSERT_TRUE(before.is_object());

    TourEditorArgs args;
    args.store = ada.store.get();
    args.tour = before;
    EditorHost host;
    host.saveThrough(args);

    const QList<Json> after = supabase::test::await(ada.store->loadTours());
    ASSERT_EQ(after.size(), 1);
    // The same id and a single tour show that the second save updated the stored tour and did not
    // add a copy.
    EXPECT_EQ(after[0]["id"], before["id"]);
    EXPECT_EQ(after[0]["icon"], "🏔️");
    EXPECT_EQ(timelineOf(after[0]), timelineOf(before));
    EXPECT_EQ(timelineOf(after[0]),
        (QStringList { QStringLiteral("Before everything"), stops[0].key,
            QStringLiteral("• Lunch\n• Cable car"), stops[1].key, stops[2].key }));
    EXPECT_EQ(TourPlanning::fromTour(after[0]), TourPlanning::fromTour(before));
    // The rows may come back in any order, so their positions are sorted first. They number the
    // stops alone: 0, 1, 2 without a gap for the two notes.
    QList<qint64> positions;
    for (const Json& row : after[0]["tour_stops"])
        positions.append(row["position"].get<qint64>());
    std::sort(positions.begin(), positions.end());
    EXPECT_EQ(positions, (QList<qint64> { 0, 1, 2 }));
}

TEST(TourEditingE2E, ASavedPlaceFromTheSearchPageAndANoteMovedFirst)
{
    StandInAccount ada = signedInAccount("tour-editing");
    const SavedPlace saved = supabase::test::await(
        ada.store->save(manualPlace(QStringLiteral("Jungfraujoch"), 46.5475, 7.9853), QStringLiteral("en")));
    ASSERT_TRUE(saved.id);

    EditorHost host;
    NeighbourLinks links;
    // The links are filled and installed before the click below, which opens the search page
    // through them.
    fillNeighbourLinks(links);
    NeighbourLinks::install(&host.page.window, &links);
    TourEditorArgs args;
    args.store = ada.store.get();
    args.savedPlaces = { saved };
    args.initialName = QStringLiteral("Bernese Oberland");
    args.onSaved = [&host] { ++host.saved; };
    // The editor is opened by hand here because saveThrough would save at once, while this test
    // has to act between opening and saving.
    auto* editor = new TourEditor(args, tourEditorContent(args), host.navigator);
    host.navigator->pushRoute(new Route(editor, Route::Kind::page, QStringLiteral("tour-editor")));

    // The add-stop action opens the real search page, which lists the saved place.
    QAbstractButton* addStop
        = editor->body()->topBar()->findChild<QAbstractButton*>(QStringLiteral("tour-quick-add"));
    ASSERT_TRUE(addStop && addStop->isEnabled());
    addStop->click();
    PlaceSearchPage* search = nullptr;
    // The condition also stores the page it finds, so the pointer is set as soon as the wait
    // succeeds.
    ASSERT_TRUE(spinUntil(
        [&] { return (search = host.page.window.findChild<PlaceSearchPage*>()) != nullptr; }, 5000));
    std::optional<SavedPlace> listed;
    for (const PlaceSearchPage::ListItem& item : search->items())
        if (item.kind == PlaceSearchPage::ListItem::Kind::savedPlace)
            listed = item.place;
    ASSERT_TRUE(listed);
    // Finishing with the listed entry stands in for a tap on it; the editor then adds the stop in
    // its own time, hence the wait.
    search->finish(listed);
    ASSERT_TRUE(spinUntil([&] { return editor->stops().size() == 1; }, 5000));

    editor->addNote();
    const QString noteId = editor->inlineNotes()[0].id;
    // The move does not end until its dialog is answered, so awaiting it here would block the test
    // before it could answer.
    runDetached(editor->moveNote(noteId), QStringLiteral("move note"));
    TourPositionDialog* dialog = nullptr;
    ASSERT_TRUE(spinUntil(
        [&] { return (dialog = host.page.window.findChild<TourPositionDialog*>()) != nullptr; }, 5000));
    // The dialog counts from 1 and the stored positions from 0. The timeline is stop, note;
    // answering 1 puts the note at position 0 and the stop after it.
    dialog->field()->setText(QStringLiteral("1"));
    ASSERT_TRUE(dialog->confirmButton()->isEnabled());
    dialog->confirmButton()->click();
    // The fallback note has position 9, so an empty list cannot pass for a note that was moved to
    // 0.
    ASSERT_TRUE(
        spinUntil([&] { return editor->inlineNotes().value(0, TourInlineNote(9)).position == 0; }, 5000));

    supabase::test::await(editor->save());
    ASSERT_TRUE(spinUntil([&host] { return host.navigator->depth() == 1; }, 5000));
    EXPECT_EQ(host.saved, 1);

    const QList<Json> tours = supabase::test::await(ada.store->loadTours());
    ASSERT_EQ(tours.size(), 1);
    const QList<TourStop> stops = tourStops(tours[0]);
    ASSERT_EQ(stops.size(), 1);
    EXPECT_EQ(stops[0].placeId, saved.id);
    const QList<TourInlineNote> notes = TourPlanning::fromTour(tours[0]).inlineNotes;
    ASSERT_EQ(notes.size(), 1);
    // The note was never given a text, yet it is stored and keeps the id it had in the editor.
    EXPECT_EQ(notes[0].id, noteId);
    EXPECT_EQ(notes[0].position, 0);
}

} // namespace
