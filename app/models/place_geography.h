#pragma once

#include <QString>

namespace orvanta {

// The city and country of a point: the city trimmed, at most 200 UTF-16 units, the country two
// capital letters; either may be empty when nothing was found.
struct PlaceGeography {
    QString city;
    QString country;

    bool hasData() const { return !city.isEmpty() || !country.isEmpty(); }
    bool operator==(const PlaceGeography&) const = default;
};

} // namespace orvanta
