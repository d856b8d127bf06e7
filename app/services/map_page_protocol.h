#pragma once

#include "core/json.h"
#include "models/place.h"
#include "models/place_geography.h"
#include "models/place_point.h"

#include <QList>
#include <QString>
#include <optional>

namespace orvanta {

// What a map page is started with: the single argument `config` of window.orvanta.boot.
struct MapBootConfig {
    bool render = false; // false for the hidden service page
    QString language = QStringLiteral("en");
    std::optional<Json> scene; // the visible map's scene document; none for the hidden page

    // {render, language, scene} in this order; scene null when none.
    Json toJson() const;
};

// The answer of "search" or "nearby" as unsaved places (provider "apple", the pin icon). Null is no
// rows. Fails with FormatError "Invalid map answer" when the answer is neither a list nor null, or
// when any row is not an object, has a `name` that is not text, coordinates that are not numbers or
// an optional key of another type than text or null; rows with an invalid point or a blank name are
// dropped.
QList<SavedPlace> placesFromMapAnswer(const Json& answer);
// The answer of "resolve": none unless it is an object that makes a place (failing as above).
std::optional<SavedPlace> placeFromMapAnswer(const Json& answer);

// The answer of "geography": null or an object whose `city` and `country` are text, null or
// absent. The city is trimmed, the country trimmed and upper-cased. FormatError "Invalid geography"
// for another answer, another type, a city over 200 UTF-16 units or a country that is not empty or
// two letters A to Z.
PlaceGeography geographyFromMapAnswer(const Json& answer);

// One routed leg as the page measured it.
struct MapRoute {
    double meters = 0;
    QString mode;
    std::optional<double> seconds; // none when the page gave no usable time
    QList<PlacePoint> path; // empty or 2 to 20,000 valid points

    bool operator==(const MapRoute&) const = default;
};

inline constexpr int kMaxRoutePathPoints = 20000;

// The answer of "route" for `mode`: an object whose `meters` is a finite number ≥ 0 and whose `mode`
// equals the one asked for, otherwise FormatError "Route unavailable". An unusable `seconds` gives
// no time and an unusable path an empty one; neither rejects the leg.
MapRoute routeFromMapAnswer(const Json& answer, const QString& mode);
// A path as the page writes it: 2 to 20,000 objects with valid numeric `latitude` and `longitude`;
// anything else, even one bad point, gives the empty path.
QList<PlacePoint> routePathFromJson(const Json& value);

// A scene's place list as its differences from the list a page holds: splices {at, remove, insert},
// each on the list as the ones before it left it, replacing `remove` places from `at` with those of
// `insert` (the page's `changes`). A list of the same length gives one splice per stretch of changed
// places; another length gives the one stretch between the common start and end. None when either
// is not a list or more than `kMaxPlaceChanges` places would go over: the whole list is then
// cheaper for the page to read (in slices, between frames) than a long stretch taken at once.
std::optional<Json> mapPlacesChanges(const Json& held, const Json& next);

inline constexpr size_t kMaxPlaceChanges = 4096;

} // namespace orvanta
