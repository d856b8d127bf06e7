#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace orvanta::backend {

// One GeoNames city of at least 15,000 people, as libgeonames ships it.
struct GazetteerCity {
    QString name;
    QString state; // first-level division; may be empty
    QString countryCode; // ISO 3166-1 alpha-2, upper case
    QString countryName; // English; empty where the list has none
    double latitude = 0;
    double longitude = 0;
    quint32 population = 0;
};

// The cities with a grid of one-degree cells over them, so a nearest-city question reads only the
// cells its radius reaches instead of all 24,000 cities. Immutable once built: safe to share between
// the gateway's worker threads.
class Gazetteer {
public:
    explicit Gazetteer(std::vector<GazetteerCity> cities);

    // The cities of libgeonames, read on first use and kept for the life of the process.
    static const Gazetteer& geonames();

    const std::vector<GazetteerCity>& cities() const { return m_cities; }

    // The city closest to the point within `radiusMetres` (great-circle distance), or none; none too
    // for a point that is not a finite latitude/longitude or a radius that is not positive.
    std::optional<GazetteerCity> nearest(double latitude, double longitude, double radiusMetres) const;
    // The same, as an index into cities(); -1 for none.
    int nearestIndex(double latitude, double longitude, double radiusMetres) const;

    // Haversine distance on a sphere of the Earth's mean radius.
    static double distanceMetres(double latitude1, double longitude1, double latitude2, double longitude2);

private:
    static int cellOf(int latitudeRow, int longitudeColumn);

    std::vector<GazetteerCity> m_cities;
    // Cities sorted by cell; the cell c holds m_cellCities[m_cellStart[c] .. m_cellStart[c + 1]).
    std::vector<std::uint32_t> m_cellStart;
    std::vector<std::uint32_t> m_cellCities;
};

} // namespace orvanta::backend
