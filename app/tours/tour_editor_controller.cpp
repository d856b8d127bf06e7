/*
 * Turns a stored or new tour into editor content, holds and changes that content, and writes it
 * through the store. Free functions carry the rules for reading, day counts, validity and request
 * identity; the controller applies them to its own fields. Stops and notes are two lists that
 * tourTimeline merges into one order whose entries point into those lists, so a change is made on
 * the timeline, the notes are renumbered, and then the lists are rebuilt. Callers mark the content
 * as opened, edit it, call checkSave and then save, which does not validate by itself.
 */
#include "tours/tour_editor_controller.h"

#include "app_localizations.h"
#include "core/errors.h"
#include "core/ids.h"
#include "links/journeys.h"
#include "models/photo_draft.h"
#include "services/activity_journal.h"
#include "services/places_store.h"
#include "tours/tour_title_icon.h"

#include <QPointer>
#include <algorithm>

namespace orvanta {

namespace {

const QString kInvalidTour = QStringLiteral("Invalid tour");

// A text field of a stored tour: absent or null reads as `absent`, another type is refused.
QString tourText(const TourRecord& tour, const char* key, const QString& absent)
{
    const auto found = tour.find(key);
    if (found == tour.end() || found->is_null())
        return absent;
    if (!found->is_string())
        throw TypeError(kInvalidTour);
    return toQString(*found);
}

// The text form of the stored day count: whatever it holds is shown as it is, so that a wrong value
// is seen and fixed by the user rather than silently replaced (saving refuses it until then).
QString tourDaysText(const TourRecord& tour)
{
    const auto found = tour.find("duration_days");
    if (found == tour.end() || found->is_null())
        return {};
    // A stored number or string becomes plain text without a range check, so a stored 5000 opens
    // as "5000" and tourEditorValid then refuses it. Only a value that is neither number nor
    // string, such as a list, stops the editor from opening.
    if (found->is_number_integer())
        return QString::number(found->get<qint64>());
    if (found->is_number_float())
        return numberText(found->get<double>());
    if (found->is_string())
        return toQString(*found);
    throw TypeError(kInvalidTour);
}

QStringList withoutRepeats(const QStringList& values)
{
    // The first occurrence keeps its place: a, b, a becomes a, b.
    QStringList kept;
    for (const QString& value : values)
        if (!kept.contains(value))
            kept.append(value);
    return kept;
}

// A copy that shares no storage with `notes`: the note tiles hold pointers into the editor's own
// list, which must never be made to copy itself away from them by a shared copy elsewhere.
QList<TourInlineNote> separateCopy(const QList<TourInlineNote>& notes)
{
    QList<TourInlineNote> copy;
    copy.reserve(notes.size());
    for (const TourInlineNote& note : notes)
        copy.append(note);
    return copy;
}

// The request value with every pending photo replaced by its fingerprint.
Json fingerprinted(const Json& value)
{
    // The recursion reaches photos at any depth, because stops and notes are nested inside the
    // tour. Raw binary outside a pending photo has no agreed text form here, so it is refused.
    if (value.is_binary())
        throw FormatError(QStringLiteral("Invalid draft"));
    if (value.is_array()) {
        Json list = Json::array();
        for (const Json& element : value)
            list.push_back(fingerprinted(element));
        return list;
    }
    if (!value.is_object())
        return value;
    Json map = Json::object();
    for (auto it = value.begin(); it != value.end(); ++it) {
        // A null pending photo goes through the general path and stays null, so a row without a
        // photo still gives a different text from one with a photo.
        if (it.key() != "pending_photo" || it.value().is_null()) {
            map[it.key()] = fingerprinted(it.value());
            continue;
        }
        const std::optional<PhotoDraft> draft = PhotoDraft::fromPendingValue(it.value());
        if (!draft)
            throw FormatError(QStringLiteral("Invalid draft"));
        // The digest stands in for the image bytes, which keeps the request text small while
        // another image still changes it. Time and point are part of the print too, so a corrected
        // capture time counts as a different request. Absent values are written as null, which
        // keeps the set of keys the same for each photo.
        Json print = Json::object();
        print["photo"] = toJson(sha256Hex(draft->bytes));
        print["extension"] = toJson(draft->extension);
        print["captured_at"] = draft->capturedAt ? toJson(*draft->capturedAt) : Json(nullptr);
        print["latitude"] = draft->point ? Json(draft->point->latitude) : Json(nullptr);
        print["longitude"] = draft->point ? Json(draft->point->longitude) : Json(nullptr);
        map[it.key()] = print;
    }
    return map;
}

// Answers the saved record rather than the place asked about, so the caller gets the saved id and
// details. The first match in list order wins.
std::optional<SavedPlace> firstSameSavedPlace(const QList<SavedPlace>& savedPlaces, const SavedPlace& place)
{
    for (const SavedPlace& saved : savedPlaces)
        if (sameTourPlace(saved, place))
            return saved;
    return std::nullopt;
}

} // namespace

TourEditorContent tourEditorContent(const TourEditorArgs& args)
{
    TourEditorContent content;
    if (!args.tour) {
        content.name = args.initialName;
        content.mode = args.initialMode.value_or(QStringLiteral("walking"));
        if (!args.initialStops.isEmpty()) {
            // The day count grows to the latest day among the given stops, since a stop after the
            // last day could not be saved: stops on days 1, 3 and 2 give "3". Without stops the
            // default "2" stays.
            int days = args.initialStops.first().day;
            for (const TourStop& stop : args.initialStops) {
                days = std::max(days, stop.day);
                content.stops.append(
                    TourStop(stop.place, stop.key, stop.placeId, stop.day, stop.connection, stop.tourNotes));
            }
            content.days = QString::number(days);
        }
        return content;
    }
    const TourRecord& tour = *args.tour;
    if (!tour.is_object())
        throw TypeError(kInvalidTour);
    content.name = tourText(tour, "name", {});
    content.days = tourDaysText(tour);
    // The default already in `content` is handed over as the value for an absent field, so a
    // stored tour without a mode opens as "walking".
    content.mode = tourText(tour, "mode", content.mode);
    content.icon = tourText(tour, "icon", content.icon);
    // A stored tour keeps its icon even when it is renamed. Without this flag currentIcon would
    // work out a new one from the name, and merely opening and saving the tour could change it.
    content.iconChosen = true;
    content.stops = tourStops(tour);
    const TourPlanning planning = TourPlanning::fromTour(tour);
    content.inlineNotes = planning.inlineNotes;
    content.destination = planning.destination;
    content.preferences = planning.preferences;
    content.notes = planning.notes;
    content.source = planning.source;
    content.pace = planning.pace;
    content.interests = withoutRepeats(planning.interests);
    content.startsOn = planning.startsOn;
    content.firstStopOn = planning.firstStopOn;
    content.start = planning.start;
    return content;
}

int tourEditorDayCount(const QString& daysText)
{
    // Gives the tiles a usable count at every moment of typing: an empty field gives 1, "0" gives
    // 1 and "5000" gives 3650. Saving must not use this value, because it hides what the user
    // really typed.
    return std::clamp(tourSaveDays(daysText).value_or(1), kTourMinDays, kTourMaxDays);
}

std::optional<int> tourSaveDays(const QString& daysText)
{
    bool ok = false;
    // The whole trimmed text has to be a number that fits an int: " 7 " gives 7, while "2.5", "3
    // days" and an overflowing number give nothing. "-3" does parse, so callers check the range
    // themselves.
    const int days = daysText.trimmed().toInt(&ok, 10);
    if (!ok)
        return std::nullopt;
    return days;
}

Json tourPlanningPayload(const TourPlanning& planning, QList<TourStop>& stops, QList<TourInlineNote>& notes)
{
    // This has to run before the loop below writes the notes. The timeline points at the elements
    // of `notes`, so numbering it changes the positions that toJson then reads.
    indexTourNotes(tourTimeline(stops, notes));
    Json payload = planning.toJson();
    Json stored = Json::array();
    for (const TourInlineNote& note : notes)
        stored.push_back(note.toJson());
    // Replaces the notes that planning.toJson wrote, because those come from the planning's own
    // copy and may carry positions from before the renumbering.
    payload["inline_notes"] = stored;
    return payload;
}

bool tourEditorValid(
    const Json& planningPayload, const QString& name, const QString& daysText, const QList<TourStop>& stops)
{
    // The size is counted in bytes of the compact text, not in characters, so accented letters and
    // emoji use up the limit faster than plain ASCII.
    if (planningPayload.dump().size() > std::size_t(kTourPlanningMaxBytes))
        return false;
    if (name.trimmed().isEmpty())
        return false;
    const std::optional<int> days = tourSaveDays(daysText);
    if (!days || *days < kTourMinDays || *days > kTourMaxDays)
        return false;
    if (stops.isEmpty())
        return false;
    // Lowering the day count does not move any stop, so a stop can be left beyond the end: with
    // "3" in the field, a stop on day 4 blocks saving until its day or the count is changed.
    return std::none_of(
        stops.begin(), stops.end(), [&days](const TourStop& stop) { return stop.day > *days; });
}

bool tourGroupValid(bool groupTour, int recipientCount, const QString& name)
{
    if (!groupTour)
        return true;
    return recipientCount > 0 && name.trimmed().size() <= kGroupTourNameMaxLength;
}

QString groupTourRequestText(
    const Json& tour, const QStringList& recipientIds, const QString& participantRole)
{
    Json recipients = Json::array();
    for (const QString& id : recipientIds)
        recipients.push_back(toJson(id));
    Json request = Json::object();
    // The text holds the tour, the invitees in their given order and the role, so a difference in
    // any of them makes GroupTourRequestId take a new id.
    request["tour"] = fingerprinted(tour);
    request["recipients"] = recipients;
    request["participant_role"] = toJson(participantRole);
    return dumpJson(request);
}

QString GroupTourRequestId::forRequest(const QString& requestText)
{
    // Only the latest text is remembered. Requests A, A, B, A get the ids 1, 1, 2, 3: going back
    // to an earlier text does not bring its id back.
    if (!m_id || m_fingerprint != requestText) {
        m_id = uuidV4();
        m_fingerprint = requestText;
    }
    return *m_id;
}

TourStop editedTourStop(const TourStop& old, const SavedPlace& edited)
{
    // Exact equality on purpose: a transfer targets the point it was planned for, and a saved place
    // that moved is no longer the one the stop stood for.
    const bool unmoved = edited.point.latitude == old.place.point.latitude
        && edited.point.longitude == old.place.point.longitude;
    // A moved stop loses its saved place id and so counts as a place that is not saved:
    // selectedSavedPlaces no longer reports it, and alignTourStops keeps it whatever is selected.
    return TourStop(edited, old.key, unmoved ? old.placeId : std::nullopt, old.day,
        unmoved ? old.connection : std::nullopt, old.tourNotes);
}

TourStopAlignment alignTourStops(const QList<TourStop>& stops, const QList<SavedPlace>& savedPlaces,
    const QSet<QString>& selected, TourPlaceSource source)
{
    TourStopAlignment aligned { {}, source, 0 };
    // A tour of new places only cannot hold a chosen saved place, so its source widens to mixed.
    // An empty selection leaves the source as it is.
    if (!selected.isEmpty() && source == TourPlaceSource::newPlaces)
        aligned.source = TourPlaceSource::mixed;
    QSet<QString> linked;
    // With stops for saved places 1 and 2 and one unsaved stop, selecting 2 and 3 drops the first,
    // keeps the other two in order and appends 3, so `appended` is 1.
    for (const TourStop& stop : stops) {
        if (stop.placeId && !selected.contains(*stop.placeId))
            continue;
        if (stop.placeId)
            linked.insert(*stop.placeId);
        aligned.stops.append(stop);
    }
    for (const SavedPlace& saved : savedPlaces) {
        if (!saved.id || !selected.contains(*saved.id) || linked.contains(*saved.id))
            continue;
        // Recording the id here as well means that a place listed twice in `savedPlaces` is
        // appended only once.
        linked.insert(*saved.id);
        aligned.stops.append(TourStop(saved, std::nullopt, saved.id, 1));
        ++aligned.appended;
    }
    return aligned;
}

std::optional<QString> tourAiMissing(bool checkName, const QString& name, const TourPlanning& planning,
    const QString& daysText, TourPlaceSource source, int stopCount, const AppLocalizations& texts)
{
    if (checkName && name.trimmed().isEmpty())
        return texts.nameRequired();
    // Through the controller this also accepts a tour without a destination, as planning() puts
    // the trimmed name in its place. A one-letter name without a destination still fails here.
    if (planning.destination.size() < 2)
        return texts.tourAiDestinationRequired();
    const std::optional<int> days = tourSaveDays(daysText);
    if (!days || *days < kTourMinDays || *days > kTourMaxDays)
        return texts.tourAiDaysRequired();
    if (source == TourPlaceSource::saved && stopCount == 0)
        return texts.tourAiSavedRequired();
    return std::nullopt;
}

// --- The controller ---

TourEditorController::TourEditorController(
    TourEditorContent content, TourEditorControllerOptions options, QObject* parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_nameText(std::make_unique<TourTextController>(content.name))
    , m_daysText(std::make_unique<TourTextController>(content.days))
    , m_destinationText(std::make_unique<TourTextController>(content.destination))
    , m_notesText(std::make_unique<TourTextController>(content.notes))
    , m_preferencesText(content.preferences)
    , m_stops(std::move(content.stops))
    , m_inlineNotes(std::move(content.inlineNotes))
    , m_mode(content.mode)
    , m_icon(content.icon)
    , m_iconChosen(content.iconChosen)
    , m_source(content.source)
    , m_pace(content.pace)
    , m_interests(content.interests)
    , m_startsOn(content.startsOn)
    , m_firstStopOn(content.firstStopOn)
    , m_start(content.start)
{ }

TourEditorController::~TourEditorController() = default;

// The pointer leads into m_stops and is good only until the list is replaced or grows. Look the
// stop up again by key after such a change.
TourStop* TourEditorController::stopByKey(const QString& key)
{
    for (TourStop& stop : m_stops)
        if (stop.key == key)
            return &stop;
    return nullptr;
}

TourInlineNote* TourEditorController::noteById(const QString& id)
{
    // The loop runs to the end, so the last match is answered if an id occurs twice. The pointer
    // has the same short life as the one from stopByKey.
    TourInlineNote* found = nullptr;
    for (TourInlineNote& note : m_inlineNotes)
        if (note.id == id)
            found = &note;
    return found;
}

TourPlanning TourEditorController::planning() const
{
    TourPlanning planning;
    // An empty destination falls back to the tour's name. Preferences are trimmed but the notes
    // are taken as typed, so a trailing space in the notes alone counts as an unsaved change.
    const QString destination = m_destinationText->value().trimmed();
    planning.destination = destination.isEmpty() ? m_nameText->value().trimmed() : destination;
    planning.source = m_source;
    planning.pace = m_pace;
    planning.interests = m_interests;
    planning.preferences = m_preferencesText.trimmed();
    planning.notes = m_notesText->value();
    planning.inlineNotes = separateCopy(m_inlineNotes);
    planning.startsOn = m_startsOn;
    planning.firstStopOn = m_firstStopOn;
    planning.start = m_start;
    return planning;
}

QString TourEditorController::currentIcon() const
{
    // Until an icon is chosen, the icon follows the name and is worked out again at each call, so
    // the tile, the comparison and the stored value agree without any update step.
    if (m_iconChosen)
        return m_icon;
    return tourTitleIcon(m_nameText->value(), m_icon);
}

int TourEditorController::dayCount() const
{
    return tourEditorDayCount(m_daysText->value());
}

std::optional<QDate> TourEditorController::stopDate(const TourStop& stop) const
{
    // Guards the call to first() below, which must not be made on an empty list. For example, with
    // the first stop on day 2 dated 10 May, a stop on day 4 shows 12 May.
    if (m_stops.isEmpty())
        return std::nullopt;
    TourPlanning dates;
    dates.startsOn = m_startsOn;
    dates.firstStopOn = m_firstStopOn;
    return dates.dateForDay(stop.day, m_stops.first().day);
}

Json TourEditorController::savedForm() const
{
    Json form = Json::object();
    form["name"] = m_nameText->value().trimmed().toStdString();
    form["days"] = m_daysText->value().trimmed().toStdString();
    form["mode"] = m_mode.toStdString();
    form["icon"] = currentIcon().toStdString();
    form["group"] = m_groupTour;
    // Copies: the payload numbers the notes in place, which is Save's business, not a comparison's.
    QList<TourStop> stops = m_stops;
    QList<TourInlineNote> notes = m_inlineNotes;
    Json rows = Json::array();
    for (int i = 0; i < stops.size(); ++i)
        rows.push_back(stops[i].toJson(i));
    form["stops"] = std::move(rows);
    form["planning"] = tourPlanningPayload(planning(), stops, notes);
    return form;
}

bool TourEditorController::hasUnsavedChanges() const
{
    // Nothing counts as unsaved while an action runs or after a successful save. m_saved is never
    // reset, so the answer then stays false for the life of the controller.
    return !m_saved && !m_busy && savedForm() != m_opened;
}

void TourEditorController::markOpened()
{
    // Until this has run m_opened is null and differs from every form, so hasUnsavedChanges would
    // report a change on an untouched editor. Call it after the fields are filled, as a field may
    // alter its text when it is set up.
    m_opened = savedForm();
}

bool TourEditorController::editsGroupStore() const
{
    // A null store gives false here, so the check needs no guard of its own.
    return dynamic_cast<GroupTourStore*>(m_options.store) != nullptr;
}

bool TourEditorController::groupValid() const
{
    return tourGroupValid(m_groupTour, int(m_recipients.size()), m_nameText->value());
}

std::optional<QString> TourEditorController::aiMissing(bool checkName, const AppLocalizations& texts) const
{
    return tourAiMissing(checkName, m_nameText->value(), planning(), m_daysText->value(), m_source,
        int(m_stops.size()), texts);
}

std::optional<PlacePoint> TourEditorController::nextStopOrigin() const
{
    if (!m_stops.isEmpty())
        return m_stops.last().place.point;
    if (m_start)
        return m_start->point;
    return std::nullopt;
}

QSet<QString> TourEditorController::selectedSavedPlaces() const
{
    QSet<QString> selected;
    for (const TourStop& stop : m_stops)
        if (stop.placeId)
            selected.insert(*stop.placeId);
    return selected;
}

std::optional<PlacePoint> TourEditorController::savedMapCentre() const
{
    if (!m_stops.isEmpty())
        return m_stops.first().place.point;
    if (m_start)
        return m_start->point;
    return std::nullopt;
}

void TourEditorController::setBusy(bool busy, bool aiWorking)
{
    // Both flags are set before the signal, so a slot reads the new state. The AI flag defaults to
    // false, which means setBusy(false) ends the AI state too. The signal is sent even when
    // nothing changed.
    m_busy = busy;
    m_aiWorking = aiWorking;
    emit busyChanged();
}

void TourEditorController::chooseIcon(const QString& icon)
{
    m_icon = icon;
    m_iconChosen = true;
}

void TourEditorController::applyPreferences(
    QString pace, QStringList interests, QString mode, QString preferences)
{
    m_pace = std::move(pace);
    m_interests = std::move(interests);
    m_mode = std::move(mode);
    m_preferencesText = std::move(preferences);
}

void TourEditorController::appendStop(TourStop stop)
{
    m_stops.append(std::move(stop));
    // The counter only ever goes up, so a reader that remembers an earlier value can tell that
    // something was added since.
    ++m_revealCount;
}

bool TourEditorController::addFoundPlace(const SavedPlace& place)
{
    const std::optional<SavedPlace> saved = firstSameSavedPlace(m_options.savedPlaces, place);
    if (!saved)
        return false;
    // The found place turned out to be a saved one, which contradicts "new places only". A source
    // of saved or mixed already allows it and stays.
    if (m_source == TourPlaceSource::newPlaces)
        m_source = TourPlaceSource::mixed;
    appendStop(TourStop(*saved, std::nullopt, saved->id, 1));
    return true;
}

bool TourEditorController::addEditedPlace(const SavedPlace& place, std::optional<int> index)
{
    if (index) {
        // The list may have become shorter while the place was being edited. An index that no
        // longer fits is refused and nothing changes.
        if (*index < 0 || *index >= m_stops.size())
            return false;
        m_stops[*index] = editedTourStop(m_stops[*index], place);
        return true;
    }
    const std::optional<SavedPlace> saved = firstSameSavedPlace(m_options.savedPlaces, place);
    // The source widens to mixed in the two contradictory cases: an unsaved place in a tour of
    // saved places, and a saved place in a tour of new ones. Replacing a stop above leaves the
    // source alone.
    if ((!saved && m_source == TourPlaceSource::saved) || (saved && m_source == TourPlaceSource::newPlaces))
        m_source = TourPlaceSource::mixed;
    appendStop(saved ? TourStop(*saved, std::nullopt, saved->id, 1)
                     : TourStop(place, std::nullopt, std::nullopt, 1));
    return true;
}

bool TourEditorController::removeStop(const QString& key)
{
    if (m_busy)
        return false;
    // Notes are renumbered in place and m_inlineNotes is not replaced, so pointers to notes stay
    // good; pointers to stops do not. With stop A, a note and stop B, removing A moves the note
    // from position 1 to 0.
    TourTimeline timeline = tourTimeline(m_stops, m_inlineNotes);
    timeline.removeIf(
        [&key](const TourTimelineEntry& entry) { return entry.isStop() && entry.stop->key == key; });
    indexTourNotes(timeline);
    QList<TourStop> stops;
    for (const TourTimelineEntry& entry : timeline)
        if (entry.isStop())
            stops.append(*entry.stop);
    m_stops = std::move(stops);
    return true;
}

void TourEditorController::setStopDay(const QString& key, int day)
{
    if (TourStop* stop = stopByKey(key))
        stop->day = day;
}

bool TourEditorController::addNote()
{
    if (!canAddNote())
        return false;
    // The position is the zero-based index just past the end: with two stops and one note the new
    // note gets 3 and stands last.
    const int position = int(tourTimeline(m_stops, m_inlineNotes).size());
    TourInlineNote note(position);
    m_focusNoteId = note.id;
    m_inlineNotes.append(note);
    ++m_revealCount;
    return true;
}

void TourEditorController::removeNote(const QString& id)
{
    TourTimeline timeline = tourTimeline(m_stops, m_inlineNotes);
    timeline.removeIf(
        [&id](const TourTimelineEntry& entry) { return entry.isNote() && entry.note->id == id; });
    // The removed note must not remain the one to focus. `id` is read for the last time here,
    // before useTimeline replaces the list it may refer into.
    if (m_focusNoteId == id)
        m_focusNoteId.reset();
    useTimeline(timeline);
}

bool TourEditorController::moveEntry(int from, int position, qsizetype expectedSize)
{
    TourTimeline timeline = tourTimeline(m_stops, m_inlineNotes);
    // The size check catches a timeline that gained or lost entries since the move was asked for;
    // the range checks keep takeAt and insert within bounds.
    if (timeline.size() != expectedSize || position < 1 || position > timeline.size() || from < 0
        || from >= timeline.size())
        return false;
    // The target counts places in the finished order, after the entry was taken out. Moving entry
    // 0 of A, B, C, D to position 3 leaves B, C, D, then inserts at index 2 and gives B, C, A, D.
    const TourTimelineEntry moved = timeline.takeAt(from);
    timeline.insert(position - 1, moved);
    useTimeline(timeline);
    return true;
}

void TourEditorController::alignWithSavedPlaces(const QSet<QString>& selected)
{
    // Only the stops are replaced. The notes keep their old positions until the next renumbering,
    // at the latest in tourPlanningPayload.
    TourStopAlignment aligned = alignTourStops(m_stops, m_options.savedPlaces, selected, m_source);
    m_source = aligned.source;
    m_stops = std::move(aligned.stops);
    if (aligned.appended > 0)
        ++m_revealCount;
}

void TourEditorController::useDrawnStops(const QList<TourStop>& drawn)
{
    // The keys are collected before m_stops is replaced, since they tell a drawn stop from a moved
    // one. Reordering or removing stops therefore does not raise the reveal count.
    QSet<QString> known;
    for (const TourStop& stop : m_stops)
        known.insert(stop.key);
    // A stop without a usable point could be neither shown nor routed nor stored: it is left out.
    QList<TourStop> usable;
    for (const TourStop& stop : drawn)
        if (stop.place.point.isValid())
            usable.append(stop);
    const bool added = std::any_of(
        usable.begin(), usable.end(), [&known](const TourStop& stop) { return !known.contains(stop.key); });
    m_stops = std::move(usable);
    if (added)
        ++m_revealCount;
}

std::optional<int> TourEditorController::timelineIndexOfStop(int stopIndex)
{
    if (stopIndex < 0 || stopIndex >= m_stops.size())
        return std::nullopt;
    // The stop's key links its place in the stop list to its place among the notes: for stop A, a
    // note and stop B, stop index 1 gives timeline index 2.
    const QString key = m_stops.at(stopIndex).key;
    const TourTimeline timeline = tourTimeline(m_stops, m_inlineNotes);
    const auto found = std::find_if(timeline.begin(), timeline.end(),
        [&key](const TourTimelineEntry& entry) { return entry.isStop() && entry.stop->key == key; });
    if (found == timeline.end())
        return std::nullopt;
    return int(found - timeline.begin());
}

std::optional<int> TourEditorController::timelineIndexOfNote(const QString& id)
{
    const TourTimeline timeline = tourTimeline(m_stops, m_inlineNotes);
    const auto found = std::find_if(timeline.begin(), timeline.end(),
        [&id](const TourTimelineEntry& entry) { return entry.isNote() && entry.note->id == id; });
    if (found == timeline.end())
        return std::nullopt;
    return int(found - timeline.begin());
}

void TourEditorController::useTimeline(const TourTimeline& timeline)
{
    // The entries point into the current lists, so the order matters: number the notes, copy stops
    // and notes out, and only then replace the lists. Afterwards the given timeline and earlier
    // pointers from stopByKey or noteById must not be used.
    indexTourNotes(timeline);
    QList<TourStop> stops;
    QList<TourInlineNote> notes;
    for (const TourTimelineEntry& entry : timeline) {
        if (entry.isStop())
            stops.append(*entry.stop);
        else
            notes.append(*entry.note);
    }
    m_stops = std::move(stops);
    m_inlineNotes = std::move(notes);
}

TourEditorController::SaveCheck TourEditorController::checkSave()
{
    // Built from the live lists rather than from copies, which is why this method is not const,
    // unlike savedForm.
    const Json payload = tourPlanningPayload(planning(), m_stops, m_inlineNotes);
    if (!tourEditorValid(payload, m_nameText->value(), m_daysText->value(), m_stops))
        return SaveCheck::invalid;
    if (!groupValid())
        return SaveCheck::groupInviteRequired;
    return SaveCheck::ready;
}

QCoro::Task<TourEditorController::SaveOutcome> TourEditorController::save(
    std::function<QCoro::Task<void>(GroupTourStore* store)> onConflict)
{
    // What the end of the save needs even when the editor has gone meanwhile.
    QPointer<TourEditorController> self(this);
    // These are copied before the first suspension because the controller may be destroyed while
    // the store works. After each co_await, members are reached only through `self`.
    const std::function<void()> onSaved = m_options.onSaved;
    PlacesStore* store = m_options.store;
    const std::optional<QString> tourId = m_options.tourId;

    setBusy(true);
    // C++ does not allow co_await inside a catch handler, so the exception is kept here and sorted
    // out after the try block.
    std::exception_ptr failure;
    try {
        co_await storeTour(m_stops);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        // The callback runs even without an editor, as the tour is stored by now. `self` is tested
        // after it, because the callback itself may end the editor.
        if (onSaved)
            onSaved();
        if (self) {
            self->m_saved = true;
            self->setBusy(false);
        }
        co_return SaveOutcome::saved;
    }
    bool conflict = false;
    try {
        // Rethrowing is how the type of the kept exception is found. The handlers only set a flag,
        // leaving the awaiting to the code below.
        std::rethrow_exception(failure);
    } catch (const JourneyConflict&) {
        conflict = true;
    } catch (...) { }
    if (conflict) {
        // Only a group's tour can meet a changed group; any other store has nothing to offer.
        if (auto* groupStore = dynamic_cast<GroupTourStore*>(store); groupStore && self && onConflict)
            co_await onConflict(groupStore);
        // `self` is tested again because the editor may have gone while onConflict was waiting. A
        // conflict is not written to the journal, unlike other failures.
        if (self)
            self->setBusy(false);
        co_return SaveOutcome::conflict;
    }
    recordActivityDetached(store, QStringLiteral("tour"), QStringLiteral("failed"), {}, tourId, false);
    if (self)
        self->setBusy(false);
    co_return SaveOutcome::failed;
}

// `stops` is a copy that belongs to this call, so it can be stored while the editor's list
// changes. Keep all reading of members ahead of the co_await in either branch: the controller may
// be gone when the call resumes.
QCoro::Task<void> TourEditorController::storeTour(QList<TourStop> stops, std::optional<TourPlanning> planning)
{
    const TourPlanning used = planning ? *planning : this->planning();
    const Json planningJson = tourPlanningPayload(used, stops, m_inlineNotes);
    QList<Json> rows;
    rows.reserve(stops.size());
    for (int i = 0; i < stops.size(); ++i)
        rows.append(stops[i].toJson(i));
    PlacesStore* store = m_options.store;
    if (!store)
        throw StateError(QStringLiteral("Sign in required"));
    const std::optional<QString> id = m_options.tourId;
    // The fallback only covers text that is no number; a number out of range goes through
    // unchanged. checkSave is what refuses both beforehand.
    const int days = tourSaveDays(m_daysText->value()).value_or(kTourMinDays);
    // A store that already belongs to a group saves through saveTour like any other. Only a group
    // tour started from an ordinary store needs the creation entry.
    if (m_groupTour && !editsGroupStore()) {
        const GroupTourCreation create
            = m_options.groupTourCreation ? m_options.groupTourCreation() : GroupTourCreation();
        if (!create)
            throw StateError(QStringLiteral("Group tours unavailable"));
        Json tour = Json::object();
        tour["name"] = toJson(m_nameText->value().trimmed());
        tour["duration_days"] = days;
        tour["mode"] = toJson(m_mode);
        tour["icon"] = toJson(currentIcon());
        Json stopRows = Json::array();
        for (const Json& row : rows)
            stopRows.push_back(row);
        tour["tour_stops"] = std::move(stopRows);
        tour["planning"] = planningJson;
        QStringList recipients;
        // as_const keeps the loop from detaching the implicitly shared list, which would copy it.
        for (const Json& person : std::as_const(m_recipients))
            recipients.append(optionalString(person, "id").value_or(QString()));
        JourneyGroupCreateTourArgs request;
        request.store = store;
        request.recipients = recipients;
        request.participantRole = m_participantRole;
        // A retry of the same tour, invitees and role is recognised by its unchanged id.
        request.request
            = m_groupRequest.forRequest(groupTourRequestText(tour, recipients, m_participantRole));
        // `tour` is moved only after its text was taken for the request id; the other way round
        // the id would be derived from an emptied value.
        request.tour = std::move(tour);
        request.sourceTourId = id;
        request.language = m_options.language ? m_options.language() : QString();
        co_await create(request);
        co_return;
    }
    co_await store->saveTour(
        m_nameText->value().trimmed(), days, m_mode, currentIcon(), std::move(rows), id, planningJson);
}

std::optional<QString> TourEditorController::signedInUser() const
{
    // Only the Supabase store knows a user id. For any other store, or none, the answer is empty.
    if (const auto* backend = dynamic_cast<const SupabasePlacesStore*>(m_options.store))
        return backend->currentUserId();
    return std::nullopt;
}

bool TourEditorController::sameAccount(const std::optional<QString>& notedUser) const
{
    PlacesStore* store = m_options.store;
    if (!store || !store->isSignedIn())
        return false;
    // Meant to be given what signedInUser answered before a wait. A signed-in store of another
    // kind has no id to compare, so it passes whatever was noted.
    const auto* backend = dynamic_cast<const SupabasePlacesStore*>(store);
    if (!backend)
        return true;
    return backend->currentUserId() == notedUser;
}

} // namespace orvanta
