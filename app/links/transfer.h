#pragma once

#include "models/place.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

class QWidget;

namespace orvanta {

class MapSceneWidget;
class PlacesStore;
struct MapScene;

// What other features hand the import and export screens: the arguments of the link table's entries.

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

// How the route import page ended: a tour was saved, places were saved, or (when asked for) the
// text held no route after all.
enum class AppleRouteImportResult { saved, placesSaved, notRoute };

// The Apple Maps route and guide import: the link text (empty: the user pastes one).
struct AppleMapsRouteImportArgs {
    PlacesStore* store = nullptr;
    QList<SavedPlace> places;
    // Builds the map of a scene (the home's map builder).
    std::function<MapSceneWidget*(const MapScene& scene)> mapBuilder;
    QString text;
    bool truncated = false;
    bool sharedContent = false;
    // Answer `notRoute` instead of showing that error (a shared text then goes elsewhere).
    bool answerNotRoute = false;
    // Hears the page's result; leaving the page calls nothing.
    std::function<void(AppleRouteImportResult result)> onFinished;
};

// What the notice of a shared text says of its first Apple Maps link, read without the network.
struct AppleLinkSummary {
    bool isGuide = false;
    QString guideName; // empty when the guide has none
};

// Places a screen shows (tour stops, a guide's places) to save into the archive, those the user
// lacks, after a confirmation shown above `context`. The link answers whether they were sent.
struct AddPlacesToMapArgs {
    QWidget* context = nullptr;
    PlacesStore* store = nullptr;
    QList<SavedPlace> places;
};

// The archive export page.
struct ArchiveExportArgs {
    PlacesStore* store = nullptr;
};

} // namespace orvanta
