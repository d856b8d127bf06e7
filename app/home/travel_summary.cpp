/*
 * Counts distinct visited places, cities and countries, and prepares the texts and the country
 * list shown for them. Visits come from JSON records or from saved places; both ways end in
 * count(), which fills the sets behind the getters. travelCountText() and visitedCountries() then
 * turn the results into what is displayed.
 */
#include "home/travel_summary.h"

#include "core/text.h"
#include "models/folded_name.h"
#include "services/country_reference.h"

#include <QLocale>
#include <algorithm>

namespace orvanta {

namespace {

QString visitText(const Json& record, const char* key)
{
    const auto found = record.find(key);
    return found != record.end() && found->is_string() ? toQString(*found) : QString();
}

// Numbers written as text are not converted: "41.9" reads as 0.0.
double visitNumber(const Json& record, const char* key)
{
    const auto found = record.find(key);
    return found != record.end() && found->is_number() ? found->get<double>() : 0.0;
}

} // namespace

TravelSummary::TravelSummary(const Json& input)
{
    // find() is called only on an object; other input takes the end iterator and leaves the
    // summary empty.
    const auto list = input.is_object() ? input.find("visits") : input.end();
    if (input.is_object() && list != input.end() && list->is_array()) {
        m_visits.reserve(qsizetype(list->size()));
        for (const Json& record : *list) {
            if (!record.is_object())
                continue;
            TravelVisit visit;
            // The id stays unset, not empty, when it is missing or not text: keyOf() then falls
            // back to name and coordinates, whereas empty ids would make all such visits one
            // place.
            const auto placeId = record.find("place_id");
            if (placeId != record.end() && placeId->is_string())
                visit.placeId = toQString(*placeId);
            visit.name = visitText(record, "name");
            visit.latitude = visitNumber(record, "latitude");
            visit.longitude = visitNumber(record, "longitude");
            visit.city = visitText(record, "city");
            visit.country = visitText(record, "country");
            const auto unavailable = record.find("city_unavailable");
            visit.cityUnavailable
                = unavailable != record.end() && unavailable->is_boolean() && unavailable->get<bool>();
            m_visits.append(std::move(visit));
        }
    }
    count();
}

TravelSummary::TravelSummary(QList<TravelVisit> visits)
    : m_visits(std::move(visits))
{
    count();
}

TravelSummary TravelSummary::fromPlaces(const QList<SavedPlace>& places)
{
    return TravelSummary(visitsOf(places));
}

QList<TravelVisit> TravelSummary::visitsOf(const QList<SavedPlace>& places)
{
    static const QString visited = QStringLiteral("visited");
    QList<TravelVisit> visits;
    for (const SavedPlace& place : places) {
        // An exact comparison: a different case or surrounding blanks would leave the place out.
        if (place.visitStatus != visited)
            continue;
        TravelVisit visit;
        visit.placeId = place.id;
        visit.name = place.name;
        visit.latitude = place.point.latitude;
        visit.longitude = place.point.longitude;
        visit.city = place.city;
        visit.country = place.country;
        // As the record form carries it: the mark only counts while the city is blank.
        visit.cityUnavailable = place.cityUnavailable && trimText(place.city).isEmpty();
        visits.append(std::move(visit));
    }
    return visits;
}

QString TravelSummary::keyOf(const TravelVisit& visit)
{
    if (visit.placeId)
        return *visit.placeId;
    // " Rome " at 41.9, 12.5 becomes "rome:41.90000:12.50000", so visits without an id are the
    // same place only if their coordinates agree after rounding.
    return lowerCase(trimText(visit.name)) + QLatin1Char(':') + QString::number(visit.latitude, 'f', 5)
        + QLatin1Char(':') + QString::number(visit.longitude, 'f', 5);
}

void TravelSummary::count()
{
    // Sets let repeated visits to one place count once, and what they know adds up: one visit with
    // only a city and another with only a country make the place complete.
    for (const TravelVisit& visit : std::as_const(m_visits)) {
        const QString key = keyOf(visit);
        m_placeKeys.insert(key);
        const QString city = trimText(visit.city);
        const QString country = trimText(visit.country);
        if (!city.isEmpty()) {
            m_placesWithCity.insert(key);
            // The country keeps namesakes apart: "paris:fr" and "paris:us" are two cities. With a
            // blank country the key is "paris:", a city of its own.
            m_cities.insert(lowerCase(city) + QLatin1Char(':') + lowerCase(country));
        } else if (visit.cityUnavailable) {
            // Known to have no city: complete, but no city to count.
            m_placesWithCity.insert(key);
        }
        if (!country.isEmpty()) {
            m_placesWithCountry.insert(key);
            m_countries.insert(lowerCase(country));
        }
    }
    int complete = 0;
    // Complete means present in both sets. With 3 places, 2 of them with a city and 1 of those 2
    // with a country, 1 is complete and 2 are missing.
    for (const QString& key : std::as_const(m_placesWithCity))
        complete += m_placesWithCountry.contains(key) ? 1 : 0;
    m_missingGeography = uniquePlaces() - complete;
}

QString travelCountText(qsizetype known, int missing, const QLocale& locale)
{
    // Tested first so that an empty summary shows 0 and not a dash. For known and missing, 5 and 0
    // give "5", 0 and 2 give the dash, 5 and 2 give "5+".
    if (missing == 0)
        return locale.toString(qlonglong(known));
    if (known == 0)
        return QStringLiteral("\u2014");
    return locale.toString(qlonglong(known)) + QLatin1Char('+');
}

QList<VisitedCountry> visitedCountries(const TravelSummary& summary, const QHash<QString, QString>& labels)
{
    QList<std::pair<QString, VisitedCountry>> keyed;
    keyed.reserve(summary.countries().size());
    for (const QString& country : summary.countries()) {
        // count() stored the countries in lower case, but the keys of the labels are upper case.
        const QString stored = upperCase(trimText(country));
        // The name is looked up under the code as stored ("UK"), the flag and the map take ISO's.
        const QString name = labels.value(stored, stored);
        // The folded name is computed once per country and kept beside the entry, so the sort does
        // not fold names again at each comparison.
        keyed.append({ foldedName(name), VisitedCountry { countryCode(country), name } });
    }
    // The set has no order of its own: equal folded names fall back to the code, so the sheet is
    // the same at every opening.
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first < b.first : a.second.code < b.second.code;
    });
    QList<VisitedCountry> result;
    result.reserve(keyed.size());
    for (auto& entry : keyed)
        result.append(std::move(entry.second));
    return result;
}

} // namespace orvanta
