#pragma once

#include "core/async.h"
#include "core/json.h"
#include "models/map_camera.h"
#include "models/place.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <array>
#include <functional>
#include <optional>

namespace orvanta {

// A country code as the rest of the program compares it: trimmed and upper-cased, with the two codes
// the EU uses that ISO does not ("UK", "EL") read as "GB" and "GR". Everything else passes unchanged.
QString countryCode(const QString& text);

// A camera that frames the box [west, south, east, north] in degrees; west may exceed east for a box
// across the 180th meridian. Never closer than 5 km nor farther than the earth's circumference.
MapCameraSnapshot cameraForCountryBounds(double west, double south, double east, double north);
// The same from a bounds value of the country index: four numbers, or TypeError.
MapCameraSnapshot cameraForCountryBounds(const Json& bounds);

// The country boxes of the application's country index, read once per process. The read is shared
// by every caller while it runs, and its outcome is kept for good: a failed read is not retried, so
// a broken asset costs one attempt, not one per tap.
class CountryReference {
public:
    using Reader = std::function<QCoro::Task<QByteArray>()>;
    static constexpr const char* kAssetPath = ":/assets/countries/index.json";

    // `reader` supplies the index text; by default the asset compiled into the program.
    explicit CountryReference(Reader reader = {});

    static CountryReference& shared();

    // The decoded index object. Fails with the read's error, or FormatError when it is not a JSON
    // object.
    QCoro::Task<Json> load();

    // The camera that frames `country`: its box in the index, else the box of `places` in that
    // country (leaving out the largest empty arc of longitudes, so a cluster across the 180th
    // meridian stays small). None when neither knows the country. Fails when the index cannot be
    // read or its box is not a list of numbers.
    QCoro::Task<std::optional<MapCameraSnapshot>> cameraFor(QString country, QList<SavedPlace> places);

private:
    Reader m_reader;
    std::optional<Completion<Json>> m_index;
};

// The process's country index (CountryReference::shared()).
QCoro::Task<Json> loadCountryReference();
QCoro::Task<std::optional<MapCameraSnapshot>> countryMapCamera(QString country, QList<SavedPlace> places);

// The box of the valid points among `places` whose country is `country` (already normalised),
// computed as the index's boxes are: [west, south, east, north], west > east across the meridian.
std::optional<std::array<double, 4>> countryBoundsOfPlaces(
    const QString& country, const QList<SavedPlace>& places);

} // namespace orvanta
