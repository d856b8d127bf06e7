#pragma once

#include "core/async.h"
#include "models/tour.h"
#include "tours/tour_editor_args.h"
#include "tours/ui/tour_creation.h"

#include <QCoroTask>
#include <QDate>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

class QAbstractButton;
class QHBoxLayout;

namespace orvanta {

class AppBar;
class LinearProgress;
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
    QList<QWidget*> timelineWidgets();
    void refreshIconButton();
    void setBusy(bool busy);
    void removeStop(const QString& key);
    TourStop* stopByKey(const QString& key);
    QCoro::Task<void> chooseIcon();
    QString language() const;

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
    // Transfer rows between stops come with the routes feature's rows and toggle.
    [[maybe_unused]] bool m_showConnections = true;
    bool m_aiWorking = false;
    // A new group tour is created through the travel groups feature; until that exists the switch is
    // left out and the group fields keep their start values.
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

    AppBar* m_bar = nullptr;
    QAbstractButton* m_saveButton = nullptr;
    QAbstractButton* m_iconButton = nullptr;
    QHBoxLayout* m_iconBox = nullptr;
    QString m_shownIcon;
    TourCreationFields* m_fields = nullptr;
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
