#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

namespace orvanta {

class MapSceneWidget;
class PlacesStore;
struct MapScene;

// The file import page; without contents it lets the user choose a file.
struct PlacesImportArgs {
    PlacesStore* store = nullptr;
    // Builds the map of a scene (the home's map builder).
    std::function<MapSceneWidget*(const MapScene& scene)> mapBuilder;
    std::optional<QByteArray> contents;
    // The name of the handed-in file the contents came from ("places.zip" when none).
    std::optional<QString> path;
    // Hears whether places were imported when the page closes.
    std::function<void(bool imported)> onFinished;
};

} // namespace orvanta
