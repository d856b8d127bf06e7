#pragma once

#include "core/async.h"
#include "links/routes.h"
#include "links/tours.h"
#include "models/tour.h"
#include "models/tour_timeline.h"
#include "toolkit/lazy_column.h"
#include "tours/tour_editor_controller.h"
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
    TourPlanning planning() const { return m_controller->planning(); }
    QString currentIcon() const { return m_controller->currentIcon(); }
    int dayCount() const { return m_controller->dayCount(); }
    bool isBusy() const { return m_controller->busy(); }
    const QList<TourStop>& stops() const { return m_controller->stops(); }
    const QList<TourInlineNote>& inlineNotes() const { return m_controller->inlineNotes(); }
    TourPlaceSource source() const { return m_controller->source(); }
    TourTextController* nameText() const { return m_controller->nameText(); }
    TourTextController* daysText() const { return m_controller->daysText(); }
    TourTextController* destinationText() const { return m_controller->destinationText(); }
    TourTextController* notesText() const { return m_controller->notesText(); }
    TourEditorController* controller() const { return m_controller.get(); }

    // True while what Save would store differs from what the editor opened with.
    bool hasUnsavedChanges() const { return m_controller->hasUnsavedChanges(); }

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

    int revealCount() const { return m_controller->revealCount(); }
    const std::optional<QString>& focusNoteId() const { return m_controller->focusNoteId(); }
    const std::optional<QString>& aiFeedback() const { return m_controller->aiFeedback(); }
    bool groupTour() const { return m_controller->groupTour(); }
    // The invitees of a new group tour and their role, as the invite picker last set them.
    const QList<Json>& recipients() const { return m_controller->recipients(); }
    QString participantRole() const { return m_controller->participantRole(); }
    bool aiWorking() const { return m_controller->aiWorking(); }
    bool configuringAi() const { return m_controller->configuringAi(); }
    QString mode() const { return m_controller->mode(); }
    QString pace() const { return m_controller->pace(); }
    QStringList interests() const { return m_controller->interests(); }
    QString preferencesText() const { return m_controller->preferencesText(); }
    const std::optional<QDate>& startsOn() const { return m_controller->startsOn(); }
    const std::optional<QDate>& firstStopOn() const { return m_controller->firstStopOn(); }
    const std::optional<SavedPlace>& start() const { return m_controller->start(); }
    QLabel* aiFeedbackLabel() const { return m_feedback; }

    AppBar* appBar() const { return m_bar; }
    TourCreationFields* fields() const { return m_fields; }
    TourActionsViewport* body() const { return m_body; }
    // The date a stop's tile shows (TourEditorController::stopDate).
    std::optional<QDate> stopDate(const TourStop& stop) const { return m_controller->stopDate(stop); }

    // The bar's height for a text scale: two lines of the title fit, within 56..140.
    static int barHeight(double textScale);
    static constexpr int kMaxInlineNotes = TourEditorController::kMaxInlineNotes;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build();
    void buildBar();
    void buildFields();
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
    // The stops or notes changed: every control follows and the timeline's rows are made again.
    void refreshAll();
    void removeStop(const QString& key);
    QCoro::Task<void> moveEntry(int timelineIndex);
    void refreshCreationActions();
    // The switch, the fields' group state and the invite picker follow the group switch state, the
    // invitees, their role and the busy state; `redrawPicker` hands the picker the current values.
    void refreshGroupTour(bool redrawPicker = false);
    // Still on screen: alive and in the navigator's stack.
    bool shown() const;
    QCoro::Task<std::optional<SavedPlace>> searchPlace(std::optional<PlacePoint> initialPoint);
    QWidget* transferRow(const TourStop& from, const TourStop& to);
    QCoro::Task<void> chooseIcon();
    QString language() const;

    TourEditorArgs m_args;
    std::unique_ptr<TourEditorController> m_controller;
    bool m_showConnections = true;
    // The editor's routed legs, shared by its transfer rows; closed when the editor ends.
    std::shared_ptr<TourRouteCache> m_routes;
    TourRouteCacheControl m_routeControl;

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
