#pragma once

#include "core/async.h"
#include "core/json.h"
#include "links/tours.h"
#include "models/tour.h"
#include "models/tour_timeline.h"
#include "tours/tour_fields.h"

#include <QCoroTask>
#include <QDate>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace orvanta {

class AppLocalizations;
class GroupTourStore;
class PlacesStore;
struct JourneyGroupCreateTourArgs;

// What the editor holds when it opens: the stored tour's fields, or a new tour's defaults with the
// caller's initial name, mode and stops (copied).
struct TourEditorContent {
    QString name;
    QString days = QStringLiteral("2");
    QString destination;
    QString notes;
    QString preferences;
    QList<TourStop> stops;
    QList<TourInlineNote> inlineNotes;
    QString mode = QStringLiteral("walking");
    QString icon = QStringLiteral("tour:default");
    bool iconChosen = false;
    TourPlaceSource source = TourPlaceSource::mixed;
    QString pace = QStringLiteral("normal");
    QStringList interests; // without repeats, in the order first met
    std::optional<QDate> startsOn;
    std::optional<QDate> firstStopOn;
    std::optional<SavedPlace> start;
};

// The content for `args`. A stored tour takes over its planning's place source, so that an edit does
// not replace what was recorded with "mixed". TypeError for a stored tour whose fields, stop rows or
// planning values have the wrong types: the editor is never opened on half-read data.
TourEditorContent tourEditorContent(const TourEditorArgs& args);

// The day count the tiles work with while the user types: the text as a whole number, 1 when it is
// none, kept within 1..3650.
int tourEditorDayCount(const QString& daysText);
// The day count as saving reads it: a whole number or nothing (no default, no limits).
std::optional<int> tourSaveDays(const QString& daysText);

inline constexpr int kTourPlanningMaxBytes = 90000;
inline constexpr int kGroupTourNameMaxLength = 120;

// The planning object as stored: `planning` with its inline notes replaced by `notes` in list order,
// after their positions were renumbered against the timeline of `stops` (in place).
Json tourPlanningPayload(const TourPlanning& planning, QList<TourStop>& stops, QList<TourInlineNote>& notes);

// Whether the editor may save, tested in this order: the planning payload's compact JSON text is at
// most 90,000 bytes of UTF-8; the trimmed name is not empty; the days text is a whole number within
// 1..3650; there is a stop; no stop lies on a day after the last.
bool tourEditorValid(
    const Json& planningPayload, const QString& name, const QString& daysText, const QList<TourStop>& stops);

// A new group tour needs an invitee and a trimmed name of at most 120 UTF-16 units (what the name
// field lets through for a group tour); every other tour passes.
bool tourGroupValid(bool groupTour, int recipientCount, const QString& name);

// The text a group creation request is recognised by: {"tour", "recipients", "participant_role"},
// with each photo waiting for upload written as its fingerprint {"photo" (SHA-256 of its bytes, lower
// hex), "extension", "captured_at", "latitude", "longitude"}. FormatError "Invalid draft" for any
// other value without a JSON form.
QString groupTourRequestText(
    const Json& tour, const QStringList& recipientIds, const QString& participantRole);

// The client request id of a group creation: the same request text keeps its id, so a repeated
// request after a failure is recognised by the backend; any change takes a new one.
class GroupTourRequestId {
public:
    QString forRequest(const QString& requestText);

private:
    std::optional<QString> m_id;
    std::optional<QString> m_fingerprint;
};

// The stop at an edited place: key, day and notes stay; the saved place and the transfer stay only
// while the place has not moved (latitude and longitude exactly equal).
TourStop editedTourStop(const TourStop& old, const SavedPlace& edited);

// The stops aligned with the saved places chosen on the map (`selected` ids): stops of saved places
// no longer chosen go, whatever they carry; stops of places that are not saved stay; chosen saved
// places without a stop are appended in `savedPlaces` order, on day 1.
struct TourStopAlignment {
    QList<TourStop> stops;
    TourPlaceSource source;
    int appended = 0;
};
TourStopAlignment alignTourStops(const QList<TourStop>& stops, const QList<SavedPlace>& savedPlaces,
    const QSet<QString>& selected, TourPlaceSource source);

// What an AI composition still misses, tested in this order (the name only before the preferences
// are asked for): a name, a destination of two characters or more, days within 1..3650, and, for a
// tour of saved places, a stop. Answers the message to show, or none.
std::optional<QString> tourAiMissing(bool checkName, const QString& name, const TourPlanning& planning,
    const QString& daysText, TourPlaceSource source, int stopCount, const AppLocalizations& texts);

// The group creation entry; an empty one means group tours are unavailable.
using GroupTourCreation = std::function<QCoro::Task<void>(const JourneyGroupCreateTourArgs& args)>;

// What the tour editor's controller works with; the editor fills it from its own arguments.
struct TourEditorControllerOptions {
    PlacesStore* store = nullptr;
    // The stored tour's id; none for a new tour.
    std::optional<QString> tourId;
    QList<SavedPlace> savedPlaces;
    // Called once after a successful save, also when the save ends after the editor has gone.
    std::function<void()> onSaved;
    // The group creation entry as it stands when a save runs.
    std::function<GroupTourCreation()> groupTourCreation;
    // The language stores are asked in ("en-GB").
    std::function<QString()> language;
};

// The tour editor's content and decisions, without a widget: the fields, stops and inline notes, the
// planning choices, the group invitees, the busy and AI flags, what Save would store and whether it
// may, and the store protocol. The editor shows this state, asks the user (pages, dialogs, pickers),
// hands the answers here and refreshes; `busyChanged` tells it when an action started or ended.
class TourEditorController : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxInlineNotes = 100;

    TourEditorController(
        TourEditorContent content, TourEditorControllerOptions options, QObject* parent = nullptr);
    ~TourEditorController() override;

    TourTextController* nameText() const { return m_nameText.get(); }
    TourTextController* daysText() const { return m_daysText.get(); }
    TourTextController* destinationText() const { return m_destinationText.get(); }
    TourTextController* notesText() const { return m_notesText.get(); }

    // The stop and note lists. Rows hold pointers into them (`stopByKey`, `noteById`): only the
    // controller's own operations replace them, and the editor rebuilds its rows afterwards.
    const QList<TourStop>& stops() const { return m_stops; }
    const QList<TourInlineNote>& inlineNotes() const { return m_inlineNotes; }
    TourStop* stopByKey(const QString& key);
    TourInlineNote* noteById(const QString& id);
    // The stops with the notes among them, referring to the lists' own elements.
    TourTimeline timeline() { return tourTimeline(m_stops, m_inlineNotes); }

    TourPlanning planning() const;
    QString currentIcon() const;
    int dayCount() const;
    // The date a stop's tile shows: the first stop's date (else the departure date) moved by the
    // stop's distance in days from the first stop; none without either date.
    std::optional<QDate> stopDate(const TourStop& stop) const;
    // What Save would store, in one comparable value.
    Json savedForm() const;
    // True while what Save would store differs from what the editor held at `markOpened`.
    bool hasUnsavedChanges() const;
    // The content as it stands now, once the editor's fields show it, is what it opened with.
    void markOpened();

    bool busy() const { return m_busy; }
    bool aiWorking() const { return m_aiWorking; }
    bool configuringAi() const { return m_configuringAi; }
    const std::optional<QString>& aiFeedback() const { return m_aiFeedback; }
    int revealCount() const { return m_revealCount; }
    const std::optional<QString>& focusNoteId() const { return m_focusNoteId; }
    QString mode() const { return m_mode; }
    TourPlaceSource source() const { return m_source; }
    QString pace() const { return m_pace; }
    QStringList interests() const { return m_interests; }
    QString preferencesText() const { return m_preferencesText; }
    const std::optional<QDate>& startsOn() const { return m_startsOn; }
    const std::optional<QDate>& firstStopOn() const { return m_firstStopOn; }
    const std::optional<SavedPlace>& start() const { return m_start; }
    bool groupTour() const { return m_groupTour; }
    const QList<Json>& recipients() const { return m_recipients; }
    QString participantRole() const { return m_participantRole; }
    // The store writes one group's tour: its name keeps the group limit and no switch is offered.
    bool editsGroupStore() const;

    // What the editor's controls may do now.
    bool canAddNote() const { return !m_busy && m_inlineNotes.size() < kMaxInlineNotes; }
    bool groupValid() const;
    // What an AI composition still misses now (tourAiMissing), or none.
    std::optional<QString> aiMissing(bool checkName, const AppLocalizations& texts) const;
    // The point the place search starts from for a new stop: the last stop, else the start.
    std::optional<PlacePoint> nextStopOrigin() const;
    // The saved places the stops stand for, and the point the saved-places map looks at first.
    QSet<QString> selectedSavedPlaces() const;
    std::optional<PlacePoint> savedMapCentre() const;

    void setBusy(bool busy, bool aiWorking = false);
    void setConfiguringAi(bool on) { m_configuringAi = on; }
    void setAiFeedback(std::optional<QString> message) { m_aiFeedback = std::move(message); }
    void setMode(const QString& mode) { m_mode = mode; }
    void setSource(TourPlaceSource source) { m_source = source; }
    void setStartsOn(std::optional<QDate> date) { m_startsOn = date; }
    void setFirstStopOn(std::optional<QDate> date) { m_firstStopOn = date; }
    void setStart(std::optional<SavedPlace> place) { m_start = std::move(place); }
    void chooseIcon(const QString& icon);
    void setGroupTour(bool on) { m_groupTour = on; }
    void setRecipients(QList<Json> people) { m_recipients = std::move(people); }
    void setParticipantRole(QString role) { m_participantRole = std::move(role); }
    // Takes what the preferences page answered.
    void applyPreferences(QString pace, QStringList interests, QString mode, QString preferences);

    // The stop and note operations; each answers whether the lists changed.
    void appendStop(TourStop stop);
    // A place the search found: a saved place becomes a stop at once (true); another place needs
    // the place editor first (false, nothing changed).
    bool addFoundPlace(const SavedPlace& place);
    // A place the place editor handed back: the stop at `index` changes, or a new stop is appended.
    bool addEditedPlace(const SavedPlace& place, std::optional<int> index);
    bool removeStop(const QString& key);
    void setStopDay(const QString& key, int day);
    bool addNote();
    void removeNote(const QString& id);
    // Moves the timeline entry at `from` to the one-based `position`, unless the timeline no longer
    // has `expectedSize` entries (another edit won meanwhile).
    bool moveEntry(int from, int position, qsizetype expectedSize);
    void alignWithSavedPlaces(const QSet<QString>& selected);
    // The stops the map editor drew; none when the user left it.
    void useDrawnStops(const QList<TourStop>& drawn);
    // Where the stop at `key` and the note at `id` stand in the timeline; none when gone.
    std::optional<int> timelineIndexOfStop(int stopIndex);
    std::optional<int> timelineIndexOfNote(const QString& id);

    // Why Save would refuse now, tested in order; the planning payload renumbers the notes in place.
    enum class SaveCheck { ready, invalid, groupInviteRequired };
    SaveCheck checkSave();
    enum class SaveOutcome { saved, conflict, failed };
    // Stores the editor's content (busy meanwhile). A changed group is offered through `onConflict`
    // while still busy; another failure is recorded in the activity journal.
    QCoro::Task<SaveOutcome> save(std::function<QCoro::Task<void>(GroupTourStore* store)> onConflict);
    // Writes `stops` with `planning` (the editor's own planning when none) through the store; throws
    // what the store throws.
    QCoro::Task<void> storeTour(QList<TourStop> stops, std::optional<TourPlanning> planning = std::nullopt);

    // The signed-in user as the backend knows it, and whether the account noted earlier still is.
    std::optional<QString> signedInUser() const;
    bool sameAccount(const std::optional<QString>& notedUser) const;

signals:
    void busyChanged();

private:
    // The merged stops and notes become the lists, every note at its index.
    void useTimeline(const TourTimeline& timeline);

    TourEditorControllerOptions m_options;
    std::unique_ptr<TourTextController> m_nameText;
    std::unique_ptr<TourTextController> m_daysText;
    std::unique_ptr<TourTextController> m_destinationText;
    std::unique_ptr<TourTextController> m_notesText;
    QString m_preferencesText;
    QList<TourStop> m_stops;
    QList<TourInlineNote> m_inlineNotes;
    std::optional<QString> m_focusNoteId;
    int m_revealCount = 0;
    QString m_mode;
    QString m_icon;
    bool m_iconChosen = false;
    bool m_busy = false;
    bool m_aiWorking = false;
    bool m_configuringAi = false;
    std::optional<QString> m_aiFeedback;
    bool m_groupTour = false;
    QString m_participantRole = QStringLiteral("editor");
    QList<Json> m_recipients;
    GroupTourRequestId m_groupRequest;
    TourPlaceSource m_source = TourPlaceSource::mixed;
    QString m_pace;
    QStringList m_interests;
    std::optional<QDate> m_startsOn;
    std::optional<QDate> m_firstStopOn;
    std::optional<SavedPlace> m_start;
    Json m_opened;
    bool m_saved = false;
};

} // namespace orvanta
