// The editing operations behind the tour editor's controls: adding, changing, moving and removing
// stops and notes, dates and the starting point, aligning with saved places, drawing, the group
// switch and the AI composition.
#include "app_localizations.h"
#include "core/errors.h"
#include "links/account.h"
#include "links/neighbour_links.h"
#include "links/places.h"
#include "links/routes.h"
#include "services/places_store.h"
#include "toolkit/buttons.h"
#include "toolkit/date_picker.h"
#include "toolkit/dialogs.h"
#include "toolkit/motion.h"
#include "toolkit/navigator.h"
#include "toolkit/snackbar.h"
#include "tours/ui/tour_editor.h"
#include "tours/ui/tour_position_dialog.h"
#include "ui/shared/texts_of.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>

namespace orvanta {

namespace {

// The proposal page keeps the accept callback only as long as it likes: the store runs in a frame of
// its own, not in the callback's captures.
QCoro::Task<void> storeAccepted(QPointer<TourEditor> editor, QList<TourStop> stops, TourPlanning planning)
{
    // The editor may be gone by the time the proposal page accepts. The throw then reaches whoever
    // awaits the task, so the stops are not taken for stored.
    if (!editor)
        throw StateError(QStringLiteral("Tour editor closed"));
    co_await editor->storeTour(std::move(stops), std::move(planning));
}

// Works on whichever widget of the program has the keyboard focus, not just on the editor's own
// fields, and does nothing when none has it.
void releaseFocus()
{
    if (QWidget* focused = QApplication::focusWidget())
        focused->clearFocus();
}

} // namespace

// Gives exactly one label per entry, in timeline order, so a position in the list is also a
// timeline index. moveEntry relies on this twice: for the entry it marks as current and for the
// length it hands back to the controller.
QStringList tourTimelineLabels(const TourTimeline& timeline, const AppLocalizations& texts)
{
    QStringList labels;
    labels.reserve(timeline.size());
    for (const TourTimelineEntry& entry : timeline) {
        if (entry.isStop()) {
            labels.append(entry.stop->place.name);
            continue;
        }
        const QString& text = entry.note->text;
        // A note reading "Buy tickets\nat the gate" is labelled "Buy tickets"; one holding only
        // spaces or line breaks gets the general word for notes, so its row in the dialog is not
        // blank.
        labels.append(text.trimmed().isEmpty() ? texts.notes() : text.section(QLatin1Char('\n'), 0, 0));
    }
    return labels;
}

// With today in 2025, a base in 2030 gives 1 January 2015 to 31 December 2035, while a base in
// 2040 moves the end to 31 December 2040. The base therefore lies inside the range in both cases,
// and a picker can open at it.
TourDateRange tourDatePickerRange(QDate base, QDate today)
{
    const int firstYear = std::min(today.year() - 10, base.year());
    const int lastYear = std::max(today.year() + 10, base.year());
    return { QDate(firstYear, 1, 1), QDate(lastYear, 12, 31) };
}

// Each lambda holds its own copy of the entry it calls, so the result does not depend on `links`
// staying alive. A page left unset here is an empty function, which the operations test before
// they open anything.
TourEditorPages tourEditorPages(const NeighbourLinks& links)
{
    TourEditorPages pages;
    pages.preferences = [](QWidget* context, TourPreferencesArgs args) {
        return openTourPreferences(context, std::move(args));
    };
    // The AI proposal, the saved-places map and the map editor are the tour routes feature's
    // (`tourAiProposal`, `savedTourPlacesMap`, `tourMapEditor`); each is set here from its entry once
    // the program has it, and its button stays out until then.
    if (const auto openEditor = links.tourMapEditor) {
        pages.mapEditor = [openEditor](QWidget* context,
                              TourDrawRequest request) -> QCoro::Task<std::optional<QList<TourStop>>> {
            // Filled by `onConfirmed` while the page is open and read once it has closed. If the
            // user leaves without confirming it stays empty, and drawTour sees that as no result.
            // It is shared because the callback may be kept longer than this frame lasts.
            auto drawn = std::make_shared<std::optional<QList<TourStop>>>();
            TourMapEditorArgs args;
            args.stops = std::move(request.stops);
            args.days = request.days;
            args.mode = request.mode;
            args.mapBuilder = std::move(request.mapBuilder);
            args.onModeChanged = std::move(request.onMode);
            args.store = request.store;
            args.savedPlaces = std::move(request.savedPlaces);
            args.startPoint = request.start;
            args.source = request.source;
            args.onSourceChanged = std::move(request.onSource);
            args.planning = std::move(request.planning);
            args.onConfirmed = [drawn](const QList<TourStop>& stops) { *drawn = stops; };
            co_await openEditor(context, args);
            co_return std::optional<QList<TourStop>>(*drawn);
        };
    }
    if (const auto openProposal = links.tourAiProposal) {
        pages.aiProposal = [openProposal](QWidget* context,
                               TourAiProposalRequest request) -> QCoro::Task<std::optional<QList<TourStop>>> {
            auto saved = std::make_shared<std::optional<QList<TourStop>>>();
            TourAiProposalArgs args;
            args.store = request.store;
            args.destination = request.destination;
            args.preferences = request.preferences;
            args.mode = request.mode;
            args.days = request.days;
            args.savedPlaces = request.savedPlaces;
            args.stops = request.stops;
            args.mapBuilder = request.mapBuilder;
            args.planning = request.planning;
            args.onSave = request.accept;
            // `onSave` does the storing and `onSaved` notes the stops for the return value. Both
            // are needed: without the note the coroutine returns none, and propose would neither
            // report the tour as saved nor close the editor.
            args.onSaved = [saved](QList<TourStop> stops) { *saved = std::move(stops); };
            co_await openProposal(context, args);
            co_return *saved;
        };
    }
    if (const auto openMap = links.savedTourPlacesMap) {
        pages.savedPlacesMap
            = [openMap](QWidget* context,
                  SavedTourPlacesRequest request) -> QCoro::Task<std::optional<QSet<QString>>> {
            // An empty set and no set mean different things: confirming with nothing selected
            // returns an empty set, which savedMap applies, while leaving the page returns none
            // and changes nothing.
            auto chosen = std::make_shared<std::optional<QSet<QString>>>();
            SavedTourPlacesMapArgs args;
            args.savedPlaces = request.savedPlaces;
            args.startPoint = request.centre;
            args.selectedIds = request.selected;
            args.mapBuilder = request.mapBuilder;
            args.onConfirmed = [chosen](QSet<QString> selected) { *chosen = std::move(selected); };
            co_await openMap(context, args);
            co_return *chosen;
        };
    }
    return pages;
}

// --- TourEditor ---

bool TourEditor::shown() const
{
    // Looked up anew on each call, since the route can end while an operation waits. The
    // operations test their guarded pointer first and call this only when the editor still exists.
    const Route* route = Navigator::routeOf(this);
    return route && route->isActive();
}

void TourEditor::setPages(TourEditorPages pages)
{
    m_pages = std::move(pages);
    refresh();
}

// The result is none both when there is no search to open and when the user closes it without
// choosing, so callers treat the two alike. Only newStop passes a point to start from; chooseStart
// passes none.
QCoro::Task<std::optional<SavedPlace>> TourEditor::searchPlace(std::optional<PlacePoint> initialPoint)
{
    const auto open = NeighbourLinks::of(this).placeSearch;
    if (!open)
        co_return std::nullopt;
    auto chosen = std::make_shared<std::optional<SavedPlace>>();
    PlaceSearchArgs args;
    args.initialQuery = QString();
    args.savedPlaces = m_args.savedPlaces;
    args.mapBuilder = m_args.mapBuilder;
    args.initialPoint = initialPoint;
    args.onClosed = [chosen](const std::optional<SavedPlace>& place) { *chosen = place; };
    co_await open(this, args);
    co_return std::optional<SavedPlace>(*chosen);
}

// Adding a stop takes one or two pages. The controller may accept the found place at once; when it
// declines, the same place goes on to the place editor, and editStop adds what comes back.
QCoro::Task<void> TourEditor::newStop()
{
    if (m_controller->busy())
        co_return;
    // The page opened next can outlast the editor, and `this` would then dangle when the coroutine
    // resumes. The guarded pointer is tested before any member is used; the other operations that
    // wait follow the same pattern.
    QPointer<TourEditor> self(this);
    const std::optional<SavedPlace> place = co_await searchPlace(m_controller->nextStopOrigin());
    if (!self || !place || !shown())
        co_return;
    if (m_controller->addFoundPlace(*place)) {
        refreshAll();
        co_return;
    }
    co_await editStop(*place);
}

// The index is only handed through to the controller. newStop gives none, because its place is not
// yet a stop of the tour.
QCoro::Task<void> TourEditor::editStop(SavedPlace place, std::optional<int> index)
{
    const auto open = NeighbourLinks::of(this).placeEditor;
    if (m_controller->busy() || !open)
        co_return;
    QPointer<TourEditor> self(this);
    auto edited = std::make_shared<std::optional<SavedPlace>>();
    PlaceEditorArgs args;
    args.mapBuilder = m_args.mapBuilder;
    args.place = place;
    args.tourStopMode = true;
    args.expandGeography = false;
    args.store = m_args.store;
    // A stop's place is the tour's own copy: the editor hands it back and nothing is stored.
    args.onSave = [](SavedPlace changed) -> QCoro::Task<std::optional<SavedPlace>> {
        co_return std::optional<SavedPlace>(std::move(changed));
    };
    // Answers that no collection was made, so none can be created from the editor while it works
    // on a stop.
    args.onNewCollection = []() -> QCoro::Task<std::optional<PlaceCollection>> { co_return std::nullopt; };
    args.onClosed = [edited](std::optional<SavedPlace> stored) { *edited = std::move(stored); };
    co_await open(this, args);
    // `edited` is still empty when the place editor was closed without a result, so cancelling
    // ends here and leaves the stops as they were.
    if (!self || !*edited || !shown())
        co_return;
    if (m_controller->addEditedPlace(**edited, index))
        refreshAll();
}

// Stops are counted without the notes between them, while the dialog works on the whole timeline.
// In a timeline of stop, note, stop, the stop with index 1 is entry 2. An index without an entry
// opens nothing.
QCoro::Task<void> TourEditor::moveStop(int index)
{
    if (const std::optional<int> entry = m_controller->timelineIndexOfStop(index))
        co_await moveEntry(*entry);
}

// Notes are found by id rather than by position, so an id that is no longer in the timeline simply
// opens no dialog.
QCoro::Task<void> TourEditor::moveNote(QString id)
{
    if (const std::optional<int> entry = m_controller->timelineIndexOfNote(id))
        co_await moveEntry(*entry);
}

QCoro::Task<void> TourEditor::moveEntry(int timelineIndex)
{
    if (m_controller->busy())
        co_return;
    QPointer<TourEditor> self(this);
    // Taken before the dialog opens. The number of labels doubles as the expected length that the
    // controller gets along with the chosen position, so this list must not be read again after
    // the wait.
    const QStringList labels = tourTimelineLabels(m_controller->timeline(), textsOf(this));
    const std::optional<int> position = co_await showTourPositionDialog(this, labels, timelineIndex);
    if (!self || !position || !shown())
        co_return;
    // The lists cannot change under a modal dialog; a different length means another edit won.
    if (m_controller->moveEntry(timelineIndex, *position, labels.size()))
        refreshAll();
}

void TourEditor::addNote()
{
    if (!m_controller->canAddNote())
        return;
    // The focus goes first because refreshAll makes the timeline's rows again, and the field being
    // typed in may be one of them.
    releaseFocus();
    m_controller->addNote();
    refreshAll();
}

QCoro::Task<void> TourEditor::removeNote(QString id)
{
    if (m_controller->busy())
        co_return;
    QPointer<TourEditor> self(this);
    const AppLocalizations& texts = textsOf(this);
    auto* dialog = new AppDialog(QString());
    dialog->setObjectName(QStringLiteral("delete-tour-note"));
    dialog->setText(texts.deleteTourNoteConfirm());
    dialog->addAction(texts.cancel(), false, int(ButtonVariant::text))
        ->setObjectName(QStringLiteral("delete-tour-note-cancel"));
    dialog->addAction(texts.remove(), true, int(ButtonVariant::filled))
        ->setObjectName(QStringLiteral("delete-tour-note-confirm"));
    const QVariant answer = co_await showAppDialog(this, dialog);
    // The type is checked before the value because a QVariant converts freely: a non-empty text
    // would also count as true. Only a real `true` removes the note; any other way of closing the
    // dialog keeps it.
    if (!self || !shown() || answer.metaType() != QMetaType::fromType<bool>() || !answer.toBool())
        co_return;
    m_controller->removeNote(id);
    refreshAll();
}

QCoro::Task<void> TourEditor::chooseDate()
{
    if (m_controller->busy())
        co_return;
    QPointer<TourEditor> self(this);
    const QDate today = QDate::currentDate();
    // The picker opens at the stored start date, or today if there is none. The range is built
    // around the same date, so a tour dated far outside the usual ten years can still be shown and
    // changed.
    const QDate base = m_controller->startsOn().value_or(today);
    const TourDateRange range = tourDatePickerRange(base, today);
    const AppLocalizations& texts = textsOf(this);
    DatePickerOptions options { range.first, range.last, base, texts.confirm(), texts.cancel(),
        texts.tourStartDate() };
    options.locale = displayLocale(texts);
    const std::optional<QDate> picked = co_await showDatePicker(this, options);
    if (!self || !picked || !shown())
        co_return;
    m_controller->setStartsOn(*picked);
    // The field takes the date back from the controller, so it shows what is held there. The
    // timeline is rebuilt afterwards because the tiles of its stops show dates.
    m_fields->setStartsOn(m_controller->startsOn());
    rebuildTimeline();
}

QCoro::Task<void> TourEditor::chooseFirstStopDate()
{
    if (m_controller->busy())
        co_return;
    QPointer<TourEditor> self(this);
    const QDate today = QDate::currentDate();
    // Falls back in steps: the first stop's own date, then the tour's start date, then today. With
    // no first stop date and a start on 3 May, the picker opens on 3 May.
    const QDate base = m_controller->firstStopOn().value_or(m_controller->startsOn().value_or(today));
    const TourDateRange range = tourDatePickerRange(base, today);
    const AppLocalizations& texts = textsOf(this);
    DatePickerOptions options { range.first, range.last, base, texts.confirm(), texts.cancel(),
        texts.firstTourStopDate() };
    options.locale = displayLocale(texts);
    const std::optional<QDate> picked = co_await showDatePicker(this, options);
    if (!self || !picked || !shown())
        co_return;
    m_controller->setFirstStopOn(*picked);
    rebuildTimeline();
}

QCoro::Task<void> TourEditor::chooseStart()
{
    if (m_controller->busy())
        co_return;
    QPointer<TourEditor> self(this);
    const std::optional<SavedPlace> place = co_await searchPlace(std::nullopt);
    if (!self || !place || !shown())
        co_return;
    m_controller->setStart(*place);
    // Reads the start back only after setStart has filled it; before that the optional may be
    // empty, and taking its name would be undefined.
    m_fields->setStartName(m_controller->start()->name);
}

QCoro::Task<void> TourEditor::savedMap()
{
    const auto open = m_pages.savedPlacesMap;
    if (m_controller->busy() || !open)
        co_return;
    QPointer<TourEditor> self(this);
    SavedTourPlacesRequest request;
    request.savedPlaces = m_args.savedPlaces;
    request.mapBuilder = m_args.mapBuilder;
    request.selected = m_controller->selectedSavedPlaces();
    request.centre = m_controller->savedMapCentre();
    const std::optional<QSet<QString>> selected = co_await open(this, request);
    if (!self || !selected || !shown())
        co_return;
    // The set is the complete new selection, not a list of changes: the page was opened with the
    // current one and returns what is selected at the end.
    m_controller->alignWithSavedPlaces(*selected);
    refreshAll();
}

QCoro::Task<void> TourEditor::drawTour()
{
    const auto open = m_pages.mapEditor;
    if (m_controller->busy() || !open)
        co_return;
    QPointer<TourEditor> self(this);
    TourDrawRequest request;
    request.stops = m_controller->stops();
    request.days = dayCount();
    request.mode = m_controller->mode();
    request.mapBuilder = m_args.mapBuilder;
    request.store = m_args.store;
    request.savedPlaces = m_args.savedPlaces;
    if (m_controller->start())
        request.start = m_controller->start()->point;
    request.source = m_controller->source();
    request.planning = planning();
    // These two callbacks run while the map editor is open and write straight to the controller,
    // without touching the controls. Each tests the guarded pointer, since the page may call them
    // after the editor has ended.
    request.onMode = [self](const QString& mode) {
        if (self)
            self->m_controller->setMode(mode);
    };
    request.onSource = [self](TourPlaceSource source) {
        if (self)
            self->m_controller->setSource(source);
    };
    const std::optional<QList<TourStop>> drawn = co_await open(this, request);
    if (!self || !shown())
        co_return;
    // Leaving without drawn stops still needs a refresh, because the mode or the source may have
    // been changed through the callbacks above.
    if (!drawn) {
        refresh();
        co_return;
    }
    m_controller->useDrawnStops(*drawn);
    refreshAll();
}

QCoro::Task<void> TourEditor::setGroupTour(bool on)
{
    if (m_controller->busy())
        co_return;
    QPointer<TourEditor> self(this);
    if (on) {
        // Only turning the switch on asks for a sharing profile; turning it off goes straight
        // through. If there is no such check to call, `ready` is false and the tour does not
        // become a group tour.
        const auto ensureProfile = NeighbourLinks::of(this).ensureSharingProfile;
        const bool ready
            = ensureProfile && co_await ensureProfile(SharingProfileCheckArgs { this, m_args.store });
        if (!self || !ready || !shown())
            co_return;
    }
    // Turning it off keeps the invitees and their role for when it is turned on again.
    m_controller->setGroupTour(on);
    refreshGroupTour();
}

void TourEditor::showAiFeedback(const QString& message)
{
    releaseFocus();
    // The text is kept in the controller as well as in the label, so `aiFeedback()` and the screen
    // agree; propose clears both together.
    m_controller->setAiFeedback(message);
    m_feedback->setText(message);
    m_feedback->show();
    // Once laid out, the message is brought to the middle of the view.
    QPointer<TourEditor> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self || !self->shown() || !self->m_feedback->isVisible())
            return;
        QScrollArea* scroll = self->m_body->scrollArea();
        QScrollBar* bar = scroll->verticalScrollBar();
        const QPoint top = self->m_feedback->mapTo(scroll->widget(), QPoint(0, 0));
        // Centres the label: at y 900 with height 40 in a view 600 high, the target is 900 + 20 -
        // 300 = 620. The clamp keeps it within the scroll bar's range, so with a maximum of 500
        // the view stops at 500.
        const int middle = top.y() + self->m_feedback->height() / 2 - scroll->viewport()->height() / 2;
        const int target = std::clamp(middle, bar->minimum(), bar->maximum());
        Motion::animate(
            bar, "scroll", bar->value(), target, 200, [bar](const QVariant& v) { bar->setValue(v.toInt()); },
            {}, QEasingCurve::InOutCubic);
    });
}

// Runs in a fixed order: the group and the required details are checked, the preferences page is
// opened, its result is applied, and propose goes on from there. A failed check shows its message
// and opens nothing.
QCoro::Task<void> TourEditor::configureAi()
{
    const auto openPreferences = m_pages.preferences;
    if (m_controller->busy() || m_controller->configuringAi() || !openPreferences)
        co_return;
    const AppLocalizations& texts = textsOf(this);
    if (!m_controller->groupValid()) {
        showSnackBar(this, texts.groupInviteRequired());
        co_return;
    }
    const TourPlanning current = planning();
    if (const std::optional<QString> missing = m_controller->aiMissing(true, texts)) {
        showAiFeedback(*missing);
        co_return;
    }
    releaseFocus();
    // Set before the wait, so that a second call returns at the check above instead of opening
    // another page.
    m_controller->setConfiguringAi(true);
    QPointer<TourEditor> self(this);
    // Noted before the page opens and compared both by the page, through `sameSession`, and here
    // once it has closed, so a change of account in between is noticed.
    const std::optional<QString> notedUser = m_controller->signedInUser();
    TourPreferencesArgs args;
    args.tourName = m_controller->nameText()->value().trimmed();
    args.mode = m_controller->mode();
    args.days = dayCount();
    args.planning = current;
    args.store = m_args.store;
    args.sameSession = [self, notedUser] { return self && self->m_controller->sameAccount(notedUser); };
    std::optional<TourPreferencesResult> result;
    try {
        result = co_await openPreferences(this, args);
    } catch (...) {
        // The flag must also be cleared when the page fails, or every later call would be turned
        // away. The error itself goes on to the caller.
        if (self)
            self->m_controller->setConfiguringAi(false);
        throw;
    }
    if (!self)
        co_return;
    m_controller->setConfiguringAi(false);
    // A result for an account that is no longer signed in is not this user's to apply.
    if (!result || !shown() || !m_controller->sameAccount(notedUser))
        co_return;
    // Must come before propose, which takes its planning and mode from the controller and would
    // otherwise work with the old preferences.
    m_controller->applyPreferences(result->pace, result->interests, result->mode, result->preferences);
    co_await propose();
}

QCoro::Task<void> TourEditor::propose()
{
    const auto openProposal = m_pages.aiProposal;
    if (m_controller->busy() || !openProposal)
        co_return;
    const AppLocalizations& texts = textsOf(this);
    if (!m_controller->groupValid()) {
        showSnackBar(this, texts.groupInviteRequired());
        co_return;
    }
    // One snapshot serves both the request and the later store call, so the tour is stored with
    // the planning the proposal was made for, whatever the editor holds by then.
    const TourPlanning captured = planning();
    if (const std::optional<QString> missing = m_controller->aiMissing(false, texts)) {
        showAiFeedback(*missing);
        co_return;
    }
    TourAiProposalRequest request;
    request.store = m_args.store;
    request.destination = captured.destination;
    request.days = dayCount();
    request.preferences = captured.preferences;
    request.savedPlaces = m_args.savedPlaces;
    request.mapBuilder = m_args.mapBuilder;
    request.planning = captured;
    // When only new places are wanted the request carries no stops; for any other source the
    // current ones go along.
    if (m_controller->source() != TourPlaceSource::newPlaces)
        request.stops = m_controller->stops();
    request.mode = m_controller->mode();
    QPointer<TourEditor> self(this);
    request.accept
        = [self, captured](QList<TourStop> stops) { return storeAccepted(self, std::move(stops), captured); };

    releaseFocus();
    m_controller->setAiFeedback(std::nullopt);
    m_feedback->hide();
    m_controller->setBusy(true, true);
    // Copied out of the editor before the wait, because a tour that was stored must be reported
    // even if the editor has been deleted meanwhile.
    const std::function<void()> onSaved = m_args.onSaved;
    std::optional<QList<TourStop>> accepted;
    std::exception_ptr failure;
    try {
        accepted = co_await openProposal(this, request);
    } catch (...) {
        // The error is kept rather than thrown on at once, so that the busy state below is cleared
        // on this path too.
        failure = std::current_exception();
    }
    if (accepted && !failure) {
        // The tour is stored: the editor's own content has nothing left to save.
        if (onSaved)
            onSaved();
        // Only the message and the closing depend on the editor still being shown; `onSaved` has
        // already run by then.
        if (self && self->shown()) {
            showSnackBar(self, textsOf(self).tourSaved());
            closeRoute(self);
        }
    }
    // Tested again because `onSaved` or closing the route may have ended the editor. Without this
    // reset a surviving editor would stay busy, and its operations would all return at their first
    // check.
    if (self) {
        self->m_controller->setBusy(false);
    }
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace orvanta
