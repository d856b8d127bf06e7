#pragma once

#include "core/async.h"
#include "models/place.h"

#include <QAbstractButton>
#include <QDate>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace orvanta {

class ClampedText;
class IconButton;
class PlaceLocationText;
class TourStopNotes;

// The three arrangements of a stop: the detail page's compact list, the editor's compact list, and
// the roomy one both use otherwise.
enum class TourStopLayout { compactViewer, compactEditor, regular };

TourStopLayout tourStopLayout(bool compact, bool editable, bool hasFirstStopDate);

// Which icon actions a stop offers, in their fixed order: move, details, notes, remove, add to map.
struct TourStopActionSet {
    bool move = false;
    bool details = true;
    bool notes = false;
    bool remove = false;
    bool addToMap = false;

    int count() const { return int(move) + int(details) + int(notes) + int(remove) + int(addToMap); }
    bool operator==(const TourStopActionSet&) const = default;
};

TourStopActionSet tourStopActionSet(
    TourStopLayout layout, bool editable, bool hasNotesPart, bool showAddToMap);

// Compact viewer: identity and actions share a row while the width leaves 104 (scaled with the
// text) beside 44 per action.
bool tourStopActionsBeside(double width, int actionCount, double textScale);
// Regular: identity and controls share a row from 600 wide.
bool tourStopRegularInOneRow(double width);
// Regular: the box the icon actions wrap in.
int tourStopActionsBoxWidth(int actionCount, bool oneRow);

// The stop's day: a label on the detail page, a button opening the day list in the editor.
class TourStopDay : public QAbstractButton {
    Q_OBJECT
public:
    struct Options {
        int position = 1;
        int day = 1;
        int days = 1;
        std::function<void(int)> onChanged; // none: a plain label
        bool compact = false;
    };

    explicit TourStopDay(Options options, QWidget* parent = nullptr);

    bool isChangeable() const { return bool(m_options.onChanged); }
    const Options& options() const { return m_options; }
    // The expand mark beside the day, shown only when the day can change.
    bool showsExpandIcon() const { return isChangeable(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // Opens the day list; the chosen day reaches onChanged while the button still exists.
    QCoro::Task<void> choose();

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    Options m_options;
    AliveGuard m_alive;
};

// The day list of a stop as a bottom sheet over `context`: the chosen day (the current one too), or
// none when dismissed.
QCoro::Task<std::optional<int>> chooseTourDay(QWidget* context, int day, int days);

// The list entry of one tour stop: number, name and location, day and date, icon actions, the notes
// part that opens in place and, on the detail page, the button that adds the place to the user's own.
// It only reports: every action is a callback of its page, and a missing one disables its control.
class TourStopTile : public QWidget {
    Q_OBJECT
public:
    struct Options {
        SavedPlace place;
        // Owned by the tile from here on; none hides the notes action.
        TourStopNotes* notes = nullptr;
        int day = 1;
        int days = 1;
        int position = 1;
        bool editable = false;
        bool showAddToMap = false;
        // The place is one of the user's own already: a note says so where the add action would be.
        bool onMap = false;
        bool hasNotes = false;
        bool compact = false;
        std::function<void()> onDetails;
        std::function<void()> onMove;
        std::function<void()> onRemove;
        std::function<void()> onAddToMap;
        std::function<void(int)> onDayChanged;
        std::optional<QDate> date;
        std::function<void()> onFirstStopDate;
    };

    explicit TourStopTile(Options options, QWidget* parent = nullptr);

    // New inputs from the page. A notes component other than the current one replaces it; a
    // different `hasNotes` forgets what the notes component last reported.
    void setOptions(Options options);

    TourStopLayout layoutKind() const;
    TourStopActionSet actionSet() const;
    bool notesOpen() const { return m_notesOpen; }
    void setNotesOpen(bool open);
    // What the notes mark shows: the notes component's last report, else `hasNotes`.
    bool notesPresent() const { return m_notesPresent.value_or(m_options.hasNotes); }
    // Whether the arrangement at the current width puts identity and actions in one row.
    bool actionsBeside() const { return m_beside; }

    TourStopNotes* notes() const { return m_options.notes; }
    TourStopDay* dayButton() const { return m_day; }
    QWidget* actionsBox() const { return m_actions; }
    IconButton* notesButton() const { return m_notesButton; }
    QWidget* onMapNote() const { return m_onMapNote; }

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void build();
    void buildHeader();
    void buildIdentity();
    void buildActions();
    void buildDayAndDate();
    void buildAddToMap(QVBoxLayout* column);
    void arrange();
    void refreshNotesButton();
    IconButton* addAction(
        char32_t icon, const QString& label, const QString& key, std::function<void()> action);

    Options m_options;
    std::optional<bool> m_notesPresent;
    bool m_notesOpen = false;
    bool m_beside = false;
    bool m_arranging = false;
    int m_arrangedWidth = -1;

    QWidget* m_content = nullptr;
    QWidget* m_header = nullptr;
    QWidget* m_notesHolder = nullptr;
    QWidget* m_identity = nullptr;
    QWidget* m_actions = nullptr;
    QWidget* m_dateBox = nullptr;
    QWidget* m_editorRow = nullptr;
    TourStopDay* m_day = nullptr;
    IconButton* m_notesButton = nullptr;
    QPushButton* m_addToMap = nullptr;
    QWidget* m_onMapNote = nullptr;
};

} // namespace orvanta
