#pragma once

#include "core/json.h"
#include "models/place.h"

#include <QList>
#include <QSet>
#include <QString>
#include <optional>

class QLocale;

namespace orvanta {

// One visit as the summary reads it: the keys of a visit record, nothing else.
struct TravelVisit {
    std::optional<QString> placeId;
    QString name;
    double latitude = 0;
    double longitude = 0;
    QString city;
    QString country;
    bool cityUnavailable = false;
};

// How much of the world the visited places cover: distinct places, cities ("city:country") and
// countries, and how many visits still lack a city or a country. Built once, never changed.
class TravelSummary {
public:
    TravelSummary() = default;
    // From a map whose `visits` holds visit records; a missing or non-list `visits` is no visit.
    // Records that are not objects are skipped; absent or non-text values read as empty.
    explicit TravelSummary(const Json& input);
    explicit TravelSummary(QList<TravelVisit> visits);

    // The places whose visit status is exactly "visited", keyed by their ids. Reads the fields the
    // record form would carry (trimmed name and city, upper-case country) without building it.
    static TravelSummary fromPlaces(const QList<SavedPlace>& places);
    // The visits fromPlaces counts, taken out of the places first: a caller counting on a worker
    // can let the places go before the count.
    static QList<TravelVisit> visitsOf(const QList<SavedPlace>& places);

    // A visit's identity: its place id, else "name:latitude:longitude" with the name trimmed and
    // lower-cased and both coordinates written with 5 decimals.
    static QString keyOf(const TravelVisit& visit);

    const QList<TravelVisit>& visits() const { return m_visits; }
    const QSet<QString>& placeKeys() const { return m_placeKeys; }
    const QSet<QString>& placesWithCity() const { return m_placesWithCity; }
    const QSet<QString>& placesWithCountry() const { return m_placesWithCountry; }
    const QSet<QString>& cities() const { return m_cities; }
    const QSet<QString>& countries() const { return m_countries; }

    int uniquePlaces() const { return int(m_placeKeys.size()); }
    int missingCityPlaces() const { return uniquePlaces() - int(m_placesWithCity.size()); }
    int missingCountryPlaces() const { return uniquePlaces() - int(m_placesWithCountry.size()); }
    int missingGeographyPlaces() const { return m_missingGeography; }

private:
    void count();

    QList<TravelVisit> m_visits;
    QSet<QString> m_placeKeys;
    QSet<QString> m_placesWithCity;
    QSet<QString> m_placesWithCountry;
    QSet<QString> m_cities;
    QSet<QString> m_countries;
    int m_missingGeography = 0;
};

// A count of the card: the number in the language's grouping, "n+" while some visits lack the data
// (a dash when none has it).
QString travelCountText(qsizetype known, int missing, const QLocale& locale);

// One line of the visited-countries sheet.
struct VisitedCountry {
    QString code; // for the flag and the map: upper case, "UK" as "GB", "EL" as "GR"
    QString name;
};
// The summary's countries named from `labels` (upper-case code → name of the current language),
// looked up under the stored code in upper case; the code itself where the table has no name. In
// the order of their folded names.
QList<VisitedCountry> visitedCountries(const TravelSummary& summary, const QHash<QString, QString>& labels);

} // namespace orvanta
