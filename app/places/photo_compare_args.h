#pragma once

#include "models/photo_draft.h"
#include "models/place.h"

#include <functional>
#include <memory>
#include <optional>

namespace orvanta {

class Clock;
class ImagePicker;
class MapSceneWidget;
class PlaceSearchService;
class PlacesStore;
class UrlLauncher;
struct MapScene;

// What the photo identification page is opened with (the entry `NeighbourLinks::photoCompare`). It
// closes with a place that carries the photo as its pending photo, or with nothing.
struct PhotoCompareArgs {
    PlacesStore* store = nullptr; // else the store of the nearest activity scope
    // The user's saved places, shown by the point picker (the home passes its cached places).
    QList<SavedPlace> places;
    std::function<MapSceneWidget*(const MapScene& scene)> mapBuilder;
    // The photo to identify; none lets the user pick one.
    std::optional<PhotoDraft> photo;
    // Starts the identification once the page is first shown (a photo handed to the program).
    bool autoIdentify = false;
    // Hears the place the page closed with; cancelling or leaving by the back action calls nothing.
    std::function<void(const SavedPlace& place)> onFinished;

    // Seams: the map page's search (else its own), the picker of photo files (else the file dialog),
    // the clock that bounds the waits, the launcher of outside pages (else the platform's).
    std::shared_ptr<PlaceSearchService> search;
    std::shared_ptr<ImagePicker> imagePicker;
    Clock* clock = nullptr;
    UrlLauncher* launcher = nullptr;
};

} // namespace orvanta
