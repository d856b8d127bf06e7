#pragma once

#include "models/place.h"

#include <functional>

namespace orvanta {

class MapSceneWidget;
class PlacesStore;
struct MapScene;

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

} // namespace orvanta
