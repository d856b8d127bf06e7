#pragma once

#include "models/tour.h"

#include <QList>
#include <QString>
#include <functional>
#include <optional>

namespace orvanta {

class MapSceneWidget;
class PlacesStore;
struct MapScene;

// The tour editor: a new tour (no `tour`), optionally started with stops, a transport mode and a
// name, or a stored tour to change.
struct TourEditorArgs {
    PlacesStore* store = nullptr;
    QList<SavedPlace> savedPlaces;
    // Builds the map of a scene (the home's map builder).
    std::function<MapSceneWidget*(const MapScene& scene)> mapBuilder;
    std::optional<TourRecord> tour;
    // Copied when the editor opens; the caller's stops are never changed.
    QList<TourStop> initialStops;
    std::optional<QString> initialMode;
    QString initialName;
    // Called once after a successful save, before the editor closes; also when the save ends after
    // the user has left the editor.
    std::function<void()> onSaved;
};

} // namespace orvanta
