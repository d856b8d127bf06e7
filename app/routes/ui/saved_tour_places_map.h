#pragma once

#include "links/map.h"
#include "links/routes.h"

#include <QCoroTask>
#include <QPointer>
#include <QSet>
#include <QWidget>
#include <optional>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace orvanta {

class AppButton;
class IconButton;
class PlaceLocationText;

// What the map of saved places shows, from the page's state (callbacks left to the page): it looks
// through the last camera, else 5 km above the start point, else at the first saved place, else at
// the world; the places only while shown, the focused one selected only while they are.
MapScene savedTourPlacesScene(const QList<SavedPlace>& savedPlaces,
    const std::optional<PlacePoint>& startPoint, const std::optional<MapCameraSnapshot>& camera,
    bool showPlaces, const std::optional<SavedPlace>& focused);

// A full-screen map of the user's saved places on which the user picks which of them belong to a
// tour: a tapped marker opens a panel that adds the place to the set or takes it out; the check in
// the bar closes the page with the set. Stops are not changed here: the caller turns the set into
// stops.
class SavedTourPlacesMap : public QWidget {
    Q_OBJECT
public:
    explicit SavedTourPlacesMap(SavedTourPlacesMapArgs args, QWidget* parent = nullptr);

    // The set chosen so far; the caller's until first used.
    const QSet<QString>& selected();
    const std::optional<SavedPlace>& focused() const { return m_focused; }
    bool showPlaces() const { return m_showPlaces; }
    MapScene scene() const;
    MapSceneWidget* map() const { return m_map; }

    void focus(const SavedPlace& place);
    void togglePlaces();
    // Adds the focused place's id to the set, or takes it out when present.
    void toggleFocused();
    // Hands the set to the caller and closes the page.
    void confirm();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    void refreshPanel();

    SavedTourPlacesMapArgs m_args;
    std::optional<QSet<QString>> m_selected;
    std::optional<SavedPlace> m_focused;
    bool m_showPlaces = true;
    std::optional<MapCameraSnapshot> m_camera;
    QPointer<MapSceneWidget> m_map;
    QVBoxLayout* m_column = nullptr;
    IconButton* m_visibility = nullptr;
    QScrollArea* m_panel = nullptr;
    QLabel* m_panelName = nullptr;
    PlaceLocationText* m_panelLocation = nullptr;
    AppButton* m_panelToggle = nullptr;
};

// Pushes the map of saved places above `context` and completes when it closes.
QCoro::Task<void> openSavedTourPlacesMap(QWidget* context, SavedTourPlacesMapArgs args);

} // namespace orvanta
