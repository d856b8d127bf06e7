#pragma once

#include "core/async.h"
#include "models/tour.h"
#include "links/routes.h"
#include "links/tours.h"
#include "models/tour_timeline.h"
#include "toolkit/lazy_column.h"
#include "tours/ui/tour_creation.h"
#include "tours/ui/tour_preferences_page.h"

#include <QCoroTask>
#include <QDate>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

class QAbstractButton;
class QHBoxLayout;
class QLabel;

namespace orvanta {

class AppBar;
class AppLocalizations;
class LinearProgress;
struct NeighbourLinks;
class Switch;
class TourCreationActions;
class TourInlineNoteTile;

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

// --- Operations ---

// The label of each timeline entry in the position dialog: a stop's place name; a note's text up to
// its first line break, or `notes` for a blank note.
QStringList tourTimelineLabels(const TourTimeline& timeline, const AppLocalizations& texts);

// The range of a tour date picker opened at `base`: at least ten years either side of `today`,
// widened to the whole year of `base`.
struct TourDateRange {
    QDate first;
    QDate last;
};
TourDateRange tourDatePickerRange(QDate base, QDate today);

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

// What the AI proposal page is opened with; `accept` stores the composed stops, and the page closes
// with them only after it has.
struct TourAiProposalRequest {
    PlacesStore* store = nullptr;
    QString destination;
    int days = 1;
    QString preferences;
    QList<SavedPlace> savedPlaces;
    std::function<MapSceneWidget*(const MapScene& scene)> mapBuilder;
    TourPlanning planning;
    QList<TourStop> stops;
    QString mode;
    std::function<QCoro::Task<void>(QList<TourStop> stops)> accept;
};

// What the saved-places map is opened with: the ids of the saved places the stops stand for, and
// where to look first.
struct SavedTourPlacesRequest {
    QList<SavedPlace> savedPlaces;
    std::function<MapSceneWidget*(const MapScene& scene)> mapBuilder;
    QSet<QString> selected;
    std::optional<PlacePoint> centre;
};

// What the map editor is opened with; a change of mode or source there holds at once, also when the
// user leaves it without a result.
struct TourDrawRequest {
    QList<TourStop> stops;
    int days = 1;
    QString mode;
    std::function<MapSceneWidget*(const MapScene& scene)> mapBuilder;
    PlacesStore* store = nullptr;
    QList<SavedPlace> savedPlaces;
    std::optional<PlacePoint> start;
    TourPlaceSource source = TourPlaceSource::mixed;
    TourPlanning planning;
    std::function<void(const QString& mode)> onMode;
    std::function<void(TourPlaceSource source)> onSource;
};

// The pages the editor's operations open that belong to other features. An empty one leaves out the
// control that opens it.
struct TourEditorPages {
    std::function<QCoro::Task<std::optional<TourPreferencesResult>>(QWidget*, TourPreferencesArgs)>
        preferences;
    std::function<QCoro::Task<std::optional<QList<TourStop>>>(QWidget*, TourAiProposalRequest)> aiProposal;
    std::function<QCoro::Task<std::optional<QSet<QString>>>(QWidget*, SavedTourPlacesRequest)> savedPlacesMap;
    std::function<QCoro::Task<std::optional<QList<TourStop>>>(QWidget*, TourDrawRequest)> mapEditor;
};

// The pages this build has: the preferences page and, from the tour routes feature's entry, the map
// editor; the AI proposal and the saved-places map come with that feature's further entries.
TourEditorPages tourEditorPages(const NeighbourLinks& links);

// The full-screen form in which the user creates a tour or changes a stored one. Nothing is written
// before Save, which checks the tour, stores it, calls `onSaved` and closes the page; leaving by the
// back action discards the edit.
class TourEditor : public QWidget {
    Q_OBJECT
public:
    TourEditor(TourEditorArgs args, TourEditorContent content, QWidget* parent = nullptr);
    ~TourEditor() override;

    // Checks, stores, reports and closes; failures keep the editor open with all its content.
    QCoro::Task<void> save();
    // Writes `stops` with `planning` (the editor's own planning when none) through the store; throws
    // what the store throws.
    QCoro::Task<void> storeTour(QList<TourStop> stops, std::optional<TourPlanning> planning = std::nullopt);

    // What is shown and saved.
    TourPlanning planning() const;
    QString currentIcon() const;
    int dayCount() const;
    bool isBusy() const { return m_busy; }
    const QList<TourStop>& stops() const { return m_stops; }
    const QList<TourInlineNote>& inlineNotes() const { return m_inlineNotes; }
    TourPlaceSource source() const { return m_source; }
    TourTextController* nameText() const { return m_nameText.get(); }
    TourTextController* daysText() const { return m_daysText.get(); }
    TourTextController* destinationText() const { return m_destinationText.get(); }
    TourTextController* notesText() const { return m_notesText.get(); }

    // True while what Save would store differs from what the editor opened with.
    bool hasUnsavedChanges() const;

    // The operations behind the editor's controls. Each one that waits for a page or a dialog
    // changes nothing when the editor is no longer shown afterwards.
    QCoro::Task<void> newStop();
    QCoro::Task<void> editStop(SavedPlace place, std::optional<int> index = std::nullopt);
    QCoro::Task<void> moveStop(int index);
    QCoro::Task<void> moveNote(QString id);
    void addNote();
    QCoro::Task<void> removeNote(QString id);
    QCoro::Task<void> chooseDate();
    QCoro::Task<void> chooseFirstStopDate();
    QCoro::Task<void> chooseStart();
    QCoro::Task<void> savedMap();
    QCoro::Task<void> drawTour();
    QCoro::Task<void> setGroupTour(bool on);
    QCoro::Task<void> configureAi();
    QCoro::Task<void> propose();
    void showAiFeedback(const QString& message);

    // Replaces the pages the operations open (tests script them); the controls follow.
    void setPages(TourEditorPages pages);

    int revealCount() const { return m_revealCount; }
    const std::optional<QString>& focusNoteId() const { return m_focusNoteId; }
    const std::optional<QString>& aiFeedback() const { return m_aiFeedback; }
    bool groupTour() const { return m_groupTour; }
    // The invitees of a new group tour and their role, as the invite picker last set them.
    const QList<Json>& recipients() const { return m_recipients; }
    QString participantRole() const { return m_participantRole; }
    bool aiWorking() const { return m_aiWorking; }
    bool configuringAi() const { return m_configuringAi; }
    QString mode() const { return m_mode; }
    QString pace() const { return m_pace; }
    QStringList interests() const { return m_interests; }
    QString preferencesText() const { return m_preferencesText; }
    const std::optional<QDate>& startsOn() const { return m_startsOn; }
    const std::optional<QDate>& firstStopOn() const { return m_firstStopOn; }
    const std::optional<SavedPlace>& start() const { return m_start; }
    QLabel* aiFeedbackLabel() const { return m_feedback; }

    AppBar* appBar() const { return m_bar; }
    TourCreationFields* fields() const { return m_fields; }
    TourActionsViewport* body() const { return m_body; }
    // The date a stop's tile shows: the first stop's date (else the departure date) moved by the
    // stop's distance in days from the first stop; none without either date.
    std::optional<QDate> stopDate(const TourStop& stop) const;

    // The bar's height for a text scale: two lines of the title fit, within 56..140.
    static int barHeight(double textScale);
    static constexpr int kMaxInlineNotes = 100;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build();
    // The state changed: every control follows. The timeline's widgets are made again only when
    // its entries or what they may do changed, so a field keeps its focus while the user types.
    void refresh();
    void rebuildTimeline();
    // The timeline's rows, each made when it comes into view.
    QList<LazyColumn::Entry> timelineEntries();
    QWidget* noteRow(const QString& id, bool busy, bool autofocus);
    QWidget* stopRow(const QString& key, int position, int days, bool compact, bool busy);
    // Kinds of rows, whose heights are guessed from one another.
    enum { kCaptionEntry, kNoteEntry, kStopEntry, kTransferEntry };
    void refreshIconButton();
    void setBusy(bool busy);
    void removeStop(const QString& key);
    // The merged stops and notes become the editor's lists, every note at its index.
    void useTimeline(const TourTimeline& timeline);
    QCoro::Task<void> moveEntry(int timelineIndex);
    void appendStop(TourStop stop);
    void refreshCreationActions();
    // The switch, the fields' group state and the invite picker follow `m_groupTour`, the
    // invitees, their role and the busy state; `redrawPicker` hands the picker the current values.
    void refreshGroupTour(bool redrawPicker = false);
    bool editsGroupStore() const;
    // Still on screen: alive and in the navigator's stack.
    bool shown() const;
    // The same-account test of the AI path for the user noted when it started.
    bool sameAccount(const std::optional<QString>& notedUser) const;
    std::optional<QString> signedInUser() const;
    QCoro::Task<std::optional<SavedPlace>> searchPlace(std::optional<PlacePoint> initialPoint);
    TourStop* stopByKey(const QString& key);
    QWidget* transferRow(const TourStop& from, const TourStop& to);
    QCoro::Task<void> chooseIcon();
    QString language() const;
    // What Save would store, in one comparable value.
    Json savedForm() const;

    TourEditorArgs m_args;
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
    bool m_showConnections = true;
    // The editor's routed legs, shared by its transfer rows; closed when the editor ends.
    std::shared_ptr<TourRouteCache> m_routes;
    TourRouteCacheControl m_routeControl;
    bool m_aiWorking = false;
    bool m_configuringAi = false;
    std::optional<QString> m_aiFeedback;
    // A new group tour is created through the travel groups feature: without its picker and its
    // creation the switch is left out and the group fields keep their start values.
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

    AppBar* m_bar = nullptr;
    QAbstractButton* m_saveButton = nullptr;
    QAbstractButton* m_iconButton = nullptr;
    QHBoxLayout* m_iconBox = nullptr;
    QAbstractButton* m_mapButton = nullptr;
    QLabel* m_feedback = nullptr;
    TourEditorPages m_pages;
    QString m_shownIcon;
    TourCreationFields* m_fields = nullptr;
    Switch* m_groupSwitch = nullptr;
    // Holds the invite picker while the switch is on; the picker is made anew each time, so that
    // turning the switch off ends its searches.
    QWidget* m_pickerBox = nullptr;
    QPointer<QWidget> m_picker;
    bool m_pickerEnabled = true;
    TourCreationActions* m_creationActions = nullptr;
    TourActionsViewport* m_body = nullptr;
    LinearProgress* m_progress = nullptr;
    std::vector<ListenerHandle> m_listeners;
    AliveGuard m_alive;
};

// Opens the editor for `args` over `context` and completes when it has closed. A stored tour that
// cannot be read opens nothing and shows `operationFailed`.
QCoro::Task<void> openTourEditor(QWidget* context, TourEditorArgs args);

} // namespace orvanta
