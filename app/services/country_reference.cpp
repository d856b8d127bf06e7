/*
 * Works out the map camera that frames a country. A lookup normalises the country code, waits for
 * the decoded index and turns the country's box into a camera; without a usable box there, it
 * builds one from the given places. The index sits behind one shared completion, so callers during
 * and after the read get the same outcome. Both kinds of box end in the same camera function and
 * so share its distance limits and its handling of the 180th meridian.
 */
#include "services/country_reference.h"

#include "core/errors.h"
#include "core/text.h"

#include <QFile>
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace orvanta {

namespace {

constexpr double kMetresPerDegree = 111320;
constexpr double kMinimumDistance = 5000;
constexpr double kMaximumDistance = 40075016;

// Always within [0, 360), also for negative values.
double wrap360(double value)
{
    const double result = std::fmod(value, 360.0);
    return result < 0 ? result + 360.0 : result;
}

// The result lies in [-180, 180), so 180 itself comes out as -180; 190 becomes -170.
double normalisedLongitude(double value)
{
    return wrap360(value + 180) - 180;
}

QCoro::Task<QByteArray> readAsset()
{
    QFile file(QString::fromLatin1(CountryReference::kAssetPath));
    if (!file.open(QIODevice::ReadOnly))
        throw StateError(QStringLiteral("Country index unavailable"));
    co_return file.readAll();
}

} // namespace

QString countryCode(const QString& text)
{
    const QString code = upperCase(trimText(text));
    if (code == QLatin1String("UK"))
        return QStringLiteral("GB");
    if (code == QLatin1String("EL"))
        return QStringLiteral("GR");
    return code;
}

MapCameraSnapshot cameraForCountryBounds(double west, double south, double east, double north)
{
    // West beyond east means the box crosses the 180th meridian: 170 to -170 gives -170 + 360 -
    // 170 = 20 degrees, centred on 180, which normalises to -180. Equal edges give a span of 0,
    // not a full circle.
    const double longitudeSpan = west <= east ? east - west : east + 360 - west;
    const double centreLongitude = normalisedLongitude(west + longitudeSpan / 2);
    const double latitudeSpan = std::abs(north - south);
    const double centreLatitude = (south + north) / 2;
    // A degree of longitude shrinks with the cosine of the latitude, so the width is scaled at the
    // centre before the larger side is taken. A box of one point has extent 0 and ends at the
    // minimum distance.
    const double extent = std::max(latitudeSpan * kMetresPerDegree,
        longitudeSpan * kMetresPerDegree * std::abs(std::cos(centreLatitude * M_PI / 180)));
    const double distance = std::clamp(1.8 * extent, kMinimumDistance, kMaximumDistance);
    return MapCameraSnapshot { PlacePoint { centreLatitude, centreLongitude }, distance, 0, 0 };
}

MapCameraSnapshot cameraForCountryBounds(const Json& bounds)
{
    if (!bounds.is_array() || bounds.size() != 4)
        throw TypeError(QStringLiteral("Invalid country bounds"));
    for (const Json& value : bounds)
        if (!value.is_number())
            throw TypeError(QStringLiteral("Invalid country bounds"));
    return cameraForCountryBounds(
        bounds[0].get<double>(), bounds[1].get<double>(), bounds[2].get<double>(), bounds[3].get<double>());
}

std::optional<std::array<double, 4>> countryBoundsOfPlaces(
    const QString& country, const QList<SavedPlace>& places)
{
    std::vector<double> longitudes;
    double south = std::numeric_limits<double>::infinity();
    double north = -std::numeric_limits<double>::infinity();
    for (const SavedPlace& place : places) {
        if (countryCode(place.country) != country || !place.point.isValid())
            continue;
        // Moves longitudes to [0, 360) so that neighbours across the 180th meridian sort side by
        // side: 175 stays, -170 becomes 190.
        longitudes.push_back(wrap360(place.point.longitude + 360));
        south = std::min(south, place.point.latitude);
        north = std::max(north, place.point.latitude);
    }
    if (longitudes.empty())
        return std::nullopt;
    std::sort(longitudes.begin(), longitudes.end());
    // The box is the circle minus its largest empty arc; the first of equal arcs wins.
    const size_t count = longitudes.size();
    size_t widest = 0;
    double widestGap = -1;
    for (size_t i = 0; i < count; ++i) {
        // The last point's gap runs round the circle to the first. For 170, 175 and 190 the gaps
        // are 5, 15 and 340, so the box runs from 170 to 190, that is west 170 and east -170. A
        // single point has a gap of 360 to itself, giving west equal to east.
        const double gap = longitudes[(i + 1) % count] - longitudes[i] + (i == count - 1 ? 360 : 0);
        if (gap > widestGap) {
            widestGap = gap;
            widest = i;
        }
    }
    const double west = normalisedLongitude(longitudes[(widest + 1) % count]);
    const double east = normalisedLongitude(longitudes[widest]);
    return std::array<double, 4> { west, south, east, north };
}

CountryReference::CountryReference(Reader reader)
    : m_reader(reader ? std::move(reader) : Reader(readAsset))
{ }

CountryReference& CountryReference::shared()
{
    static CountryReference instance;
    return instance;
}

QCoro::Task<Json> CountryReference::load()
{
    if (!m_index) {
        // Set before the read starts, so a caller arriving meanwhile finds it and waits instead of
        // reading again.
        m_index = Completion<Json>();
        // The reader is a parameter, not a capture: a coroutine's parameters live in its frame,
        // while captures would go with the lambda object.
        auto decode = [](Reader reader) -> QCoro::Task<Json> {
            const QByteArray text = co_await reader();
            Json index = parseJson(text);
            if (!index.is_object())
                throw FormatError(QStringLiteral("Invalid country index"));
            co_return index;
        };
        settleInto<Json>(decode(m_reader), *m_index);
    }
    // A copy: the reference may go while its callers wait.
    Completion<Json> index = *m_index;
    co_return co_await index;
}

QCoro::Task<std::optional<MapCameraSnapshot>> CountryReference::cameraFor(
    QString country, QList<SavedPlace> places)
{
    const QString code = countryCode(country);
    const Json index = co_await load();
    const auto entry = index.find(code.toStdString());
    if (entry != index.end() && entry->is_object()) {
        const auto bounds = entry->find("bounds");
        if (bounds != entry->end() && !bounds->is_null()) {
            if (!bounds->is_array())
                throw TypeError(QStringLiteral("Invalid country bounds"));
            // A list of another length falls through to the places, as a missing or null box does;
            // four values that are not all numbers throw.
            if (bounds->size() == 4)
                co_return cameraForCountryBounds(*bounds);
        }
    }
    const auto box = countryBoundsOfPlaces(code, places);
    if (!box)
        co_return std::nullopt;
    co_return cameraForCountryBounds((*box)[0], (*box)[1], (*box)[2], (*box)[3]);
}

QCoro::Task<Json> loadCountryReference()
{
    return CountryReference::shared().load();
}

QCoro::Task<std::optional<MapCameraSnapshot>> countryMapCamera(QString country, QList<SavedPlace> places)
{
    return CountryReference::shared().cameraFor(std::move(country), std::move(places));
}

} // namespace orvanta
