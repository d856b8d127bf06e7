#pragma once

#include "core/async.h"
#include "links/routes.h"
#include "routes/tour_edit_history.h"

#include <QCoroTask>
#include <QHash>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace orvanta {

class CurrentPositionMap;
class IconButton;
class ButtonHelp;
class PopupMenuButton;
class TourConnectionRow;
class TourRouteCache;

// Pushes the editor above `context` and completes when it closes; the result goes to `onConfirmed`.
QCoro::Task<void> openTourMapEditor(QWidget* context, TourMapEditorArgs args);

// Where the stop panel goes for a body of `width` × `height`: below the map across the full width
// (`extent` its height), beside the map (`extent` its width), or floating over the map on the
// chosen side, `kTourPanelFloatTop` below the top and `kTourPanelFloatBottom` above the bottom.
struct TourPanelGeometry {
    enum class Kind { bottom, side, floating };
    Kind kind = Kind::bottom;
    int extent = 0;
    bool operator==(const TourPanelGeometry&) const = default;
};
TourPanelGeometry tourPanelGeometry(const QString& panel, int width, int height, bool compact);
inline constexpr int kTourPanelFloatTop = 72;
inline constexpr int kTourPanelFloatBottom = 40;
// Windows at least this wide show the point picker as a dialog, narrower ones as a page.
inline constexpr int kTourPickerDialogFromWidth = 600;
inline constexpr int kTourPickerDialogWidth = 560;

// The marker of the stop at `number` (from 1): made for the map only, its id names the stop.
SavedPlace tourStopMarker(const TourStop& stop, int number);
inline const QString kTourStopMarkerPrefix = QStringLiteral("tour-stop:");

// "Draw tour": the user adds stops by tapping the map (a point, a point of interest or a saved
// place), by searching or by repeating a stop, removes them, moves the selected stop to another day
// and edits the transfers, with undo and redo; confirming hands the stops back.
class TourMapEditor : public QWidget {
    Q_OBJECT
public:
    static constexpr double kFocusDistanceMeters = 1800;
    static constexpr double kStartDistanceMeters = 600;

    explicit TourMapEditor(TourMapEditorArgs args, QWidget* parent = nullptr);
    ~TourMapEditor() override;

    const QList<TourStop>& stops() const { return m_stops; }
    TourPlaceSource source() const { return m_source; }
    int day() const { return m_day; }
    std::optional<int> selectedIndex() const { return m_selectedIndex; }
    bool touched() const;
    bool picking() const { return m_picking; }
    QString panel() const { return m_panel; }
    bool showSavedPlaces() const { return m_showSavedPlaces; }
    bool showConnections() const { return m_showConnections; }
    const TourEditHistory& history() const { return m_history; }
    CurrentPositionMap* map() const { return m_map; }
    // The saved places with an id and a valid point, in archive order.
    QList<SavedPlace> savedPlaces() const;
    // The scene the map shows for the current state.
    MapScene mapScene() const;
    // "Day n", and " · " and the date when the planning dates the day.
    QString dayLabel(int day) const;

    // What the map, the cards and the controls do.
    void add(const SavedPlace& place, std::optional<QString> placeId = std::nullopt);
    QCoro::Task<void> pick(PlacePoint point);
    QCoro::Task<void> search();
    void markerTapped(const SavedPlace& place);
    void focusStop(int index);
    void removeStop(int index);
    void chooseDay(int day);
    void setPanel(const QString& panel);
    void undo();
    void redo();
    void toggleSavedPlaces();
    void toggleConnections();
    void changeConnection(const QString& key, const TourConnection& connection);
    void confirm();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool open() const;
    template <typename Change> void edit(Change change);
    void restore(std::optional<TourEditSnapshot> snapshot);
    void revealStop(const QString& key);
    void revealAttempt(const QString& key, int generation, int attempt);
    void scrollListTo(int value, int ms);
    QCoro::Task<void> loadPlaces();
    QCoro::Task<void> locate();
    QCoro::Task<std::optional<SavedPlace>> openPicker(PlacePoint point);
    void focusAt(PlacePoint point);
    int clampDay(int day) const;
    void refresh();
    void rebuildList();
    void refreshDayMenu();
    void placeBody();
    QWidget* stopCard(int index);

    TourMapEditorArgs m_args;
    QList<TourStop> m_stops;
    QString m_mode;
    TourPlaceSource m_source;
    QList<SavedPlace> m_archive;
    bool m_showSavedPlaces = true;
    bool m_showConnections = true;
    PlacePoint m_center = kDefaultMapCenter;
    std::optional<MapCameraSnapshot> m_camera;
    qint64 m_revision = 0;
    int m_day = 1;
    std::optional<int> m_selectedIndex;
    bool m_touched = false;
    bool m_picking = false;
    QString m_panel = QStringLiteral("bottom");
    bool m_panelChosen = false;
    QHash<QString, QPointer<QWidget>> m_tileKeys;
    int m_revealGeneration = 0;
    TourEditHistory m_history;
    std::shared_ptr<TourRouteCache> m_routes;
    bool m_locating = false;
    bool m_closed = false;

    QWidget* m_body = nullptr;
    CurrentPositionMap* m_map = nullptr;
    QWidget* m_overlay = nullptr; // search, undo and redo over the map
    QWidget* m_caption = nullptr;
    QWidget* m_panelShield = nullptr;
    QWidget* m_toggleHolder = nullptr;
    IconButton* m_savedToggle = nullptr;
    ButtonHelp* m_savedToggleHelp = nullptr;
    IconButton* m_confirm = nullptr;
    IconButton* m_undo = nullptr;
    IconButton* m_redo = nullptr;
    PopupMenuButton* m_dayMenu = nullptr;
    PopupMenuButton* m_panelMenu = nullptr;
    QScrollArea* m_list = nullptr;
    QVBoxLayout* m_listLayout = nullptr;
    QHash<QString, QPointer<TourConnectionRow>> m_connectionRows;
    AliveGuard m_alive;
};

} // namespace orvanta
