/*
 * Finds the city nearest to a point without measuring the distance to all of them. The constructor
 * sorts city indexes into a grid of one-degree cells, and nearestIndex measures only the cities in
 * cells its search circle may touch. The cities of a cell are the stretch of m_cellCities from
 * m_cellStart[cell] up to, but not including, m_cellStart[cell + 1]. Building and searching must
 * number cells the same way, or cities would be missed.
 */
#include "backend/gateway/gazetteer.h"

// glib's headers name struct members `signals`, which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <geonames/geonames.h>
#pragma pop_macro("signals")

#include <algorithm>
#include <cmath>
#include <numbers>

namespace orvanta::backend {

namespace {

constexpr int rows = 180;
constexpr int columns = 360;
constexpr double earthRadiusMetres = 6371008.8;
constexpr double metresPerDegree = earthRadiusMetres * std::numbers::pi / 180.0;

double radians(double degrees)
{
    return degrees * std::numbers::pi / 180.0;
}

int rowOf(double latitude)
{
    // Latitude 52.5 falls in row 142. The pole at 90 would give 180 and is clamped to 179, as is a
    // search span reaching past it.
    return std::clamp(int(std::floor(latitude + 90.0)), 0, rows - 1);
}

int columnOf(double longitude)
{
    // Longitude 180 gives 360 and wraps to column 0, the same meridian as -180. The remainder of a
    // negative number is negative in C++, hence the correction below.
    const int column = int(std::floor(longitude + 180.0)) % columns;
    return column < 0 ? column + columns : column;
}

QString text(const char* utf8)
{
    return utf8 ? QString::fromUtf8(utf8) : QString();
}

std::vector<GazetteerCity> readGeonames()
{
    const int count = geonames_get_n_cities();
    std::vector<GazetteerCity> cities;
    cities.reserve(std::max(count, 0));
    for (int i = 0; i < count; ++i) {
        GeonamesCity* city = geonames_get_city(i);
        // A skipped entry moves the later ones up, so indexes into this list need not match the
        // library's own.
        if (!city)
            continue;
        cities.push_back(GazetteerCity { text(geonames_city_get_name(city)),
            text(geonames_city_get_state(city)), text(geonames_city_get_country_code(city)).toUpper(),
            text(geonames_city_get_country(city)), geonames_city_get_latitude(city),
            geonames_city_get_longitude(city), geonames_city_get_population(city) });
        geonames_city_free(city);
    }
    return cities;
}

} // namespace

Gazetteer::Gazetteer(std::vector<GazetteerCity> cities)
    : m_cities(std::move(cities))
{
    // Counting sort into cells: two passes, no per-cell allocations.
    m_cellStart.assign(rows * columns + 1, 0);
    std::vector<int> cellOfCity(m_cities.size(), -1);
    for (std::size_t i = 0; i < m_cities.size(); ++i) {
        const GazetteerCity& city = m_cities[i];
        // Such a city keeps its -1 and stays in m_cities but in no cell, so nearestIndex does not
        // find it. Converting a NaN to int would be undefined.
        if (!std::isfinite(city.latitude) || !std::isfinite(city.longitude))
            continue;
        cellOfCity[i] = cellOf(rowOf(city.latitude), columnOf(city.longitude));
        // Counted one place to the right, so the running sum below leaves in each entry the number
        // of cities in earlier cells: counts of 2, 0 and 3 become starts 0, 2, 2 and 5.
        ++m_cellStart[cellOfCity[i] + 1];
    }
    for (std::size_t c = 1; c < m_cellStart.size(); ++c)
        m_cellStart[c] += m_cellStart[c - 1];
    m_cellCities.resize(m_cellStart.back());
    // A copy to advance while filling, since m_cellStart itself must keep the starts.
    std::vector<std::uint32_t> next(m_cellStart.begin(), m_cellStart.end() - 1);
    for (std::size_t i = 0; i < m_cities.size(); ++i) {
        if (cellOfCity[i] >= 0)
            m_cellCities[next[cellOfCity[i]]++] = std::uint32_t(i);
    }
}

const Gazetteer& Gazetteer::geonames()
{
    static const Gazetteer instance(readGeonames());
    return instance;
}

int Gazetteer::cellOf(int latitudeRow, int longitudeColumn)
{
    return latitudeRow * columns + longitudeColumn;
}

double Gazetteer::distanceMetres(double latitude1, double longitude1, double latitude2, double longitude2)
{
    const double dLat = radians(latitude2 - latitude1);
    const double dLon = radians(longitude2 - longitude1);
    const double a = std::sin(dLat / 2) * std::sin(dLat / 2)
        + std::cos(radians(latitude1)) * std::cos(radians(latitude2)) * std::sin(dLon / 2)
            * std::sin(dLon / 2);
    // Rounding can push the root just above 1 for points on opposite sides of the globe, where
    // asin would return NaN.
    return 2 * earthRadiusMetres * std::asin(std::min(1.0, std::sqrt(a)));
}

std::optional<GazetteerCity> Gazetteer::nearest(double latitude, double longitude, double radiusMetres) const
{
    const int index = nearestIndex(latitude, longitude, radiusMetres);
    if (index < 0)
        return std::nullopt;
    return m_cities[std::size_t(index)];
}

int Gazetteer::nearestIndex(double latitude, double longitude, double radiusMetres) const
{
    // Written as !(radiusMetres > 0) so that a NaN radius is turned away too.
    if (!std::isfinite(latitude) || !std::isfinite(longitude) || std::abs(latitude) > 90
        || std::abs(longitude) > 180 || !(radiusMetres > 0) || !std::isfinite(radiusMetres))
        return -1;

    // A degree of latitude is about 111195 m, so a radius of 50 km spans about 0.45 degrees each
    // way.
    const double latitudeSpan = radiusMetres / metresPerDegree;
    const int firstRow = rowOf(latitude - latitudeSpan);
    const int lastRow = rowOf(latitude + latitudeSpan);
    // The circle's widest longitude span lies at its latitude farthest from the equator; a circle
    // that reaches a pole spans every longitude.
    const double farthestLatitude = std::abs(latitude) + latitudeSpan;
    bool everyColumn = farthestLatitude >= 89.999;
    double longitudeSpan = 180;
    if (!everyColumn) {
        // Degrees of longitude shrink towards the poles: half a degree of latitude around 60 north
        // is divided by cos(60.5), about 0.49, and becomes roughly 1.02 degrees.
        longitudeSpan = latitudeSpan / std::cos(radians(farthestLatitude));
        // Below 179.5 the range holds at most 360 columns, so wrapping never visits a cell twice.
        everyColumn = longitudeSpan >= 179.5;
    }
    const int firstColumn = everyColumn ? 0 : int(std::floor(longitude - longitudeSpan + 180.0));
    const int lastColumn = everyColumn ? columns - 1 : int(std::floor(longitude + longitudeSpan + 180.0));

    int best = -1;
    // Starting at the radius makes it the limit; a city exactly that far away still counts,
    // through the tie rule while `best` is negative.
    double bestDistance = radiusMetres;
    for (int row = firstRow; row <= lastRow; ++row) {
        for (int column = firstColumn; column <= lastColumn; ++column) {
            // Columns past either end wrap across the antimeridian.
            const int cell = cellOf(row, ((column % columns) + columns) % columns);
            for (std::uint32_t k = m_cellStart[cell]; k < m_cellStart[cell + 1]; ++k) {
                const std::uint32_t i = m_cellCities[k];
                const GazetteerCity& city = m_cities[i];
                const double distance = distanceMetres(latitude, longitude, city.latitude, city.longitude);
                // Ties go to the earlier city, so answers never depend on the cell order.
                if (distance < bestDistance || (distance == bestDistance && (best < 0 || int(i) < best))) {
                    best = int(i);
                    bestDistance = distance;
                }
            }
        }
    }
    return best;
}

} // namespace orvanta::backend
