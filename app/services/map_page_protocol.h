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

// The same splices for lists held in any form: `same(i, j)` tells whether place i of the held list
// equals place j of the next, `item(j)` writes place j of the next list as the page reads it. Only
// the places that go over are written.
template <typename Same, typename Item>
std::optional<Json> placeListSplices(size_t before, size_t after, Same same, Item item)
{
    size_t start = 0;
    while (start < before && start < after && same(start, start))
        ++start;
    size_t end = 0;
    while (end < before - start && end < after - start && same(before - 1 - end, after - 1 - end))
        ++end;
    Json changes = Json::array();
    auto splice = [&changes, &item](size_t at, size_t remove, size_t first, size_t count) {
        Json insert = Json::array();
        for (size_t i = first; i < first + count; ++i)
            insert.push_back(item(i));
        changes.push_back(Json { { "at", at }, { "remove", remove }, { "insert", std::move(insert) } });
    };
    if (before != after) {
        const size_t count = after - start - end;
        if (count > kMaxPlaceChanges || before - start - end > kMaxPlaceChanges)
            return std::nullopt;
        if (count > 0 || before - start - end > 0)
            splice(start, before - start - end, start, count);
        return changes;
    }
    size_t sent = 0;
    for (size_t i = start; i < before - end;) {
        if (same(i, i)) {
            ++i;
            continue;
        }
        size_t stop = i + 1;
        while (stop < before - end && !same(stop, stop))
            ++stop;
        sent += stop - i;
        if (sent > kMaxPlaceChanges)
            return std::nullopt;
        splice(i, stop - i, i, stop - i);
        i = stop;
    }
    return changes;
}

} // namespace orvanta
