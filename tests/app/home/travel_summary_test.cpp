/*
 * Checks how visits become counts of places, cities and countries, and how the counts and the
 * visited countries turn into text. The summary is filled from SavedPlace lists in some tests and
 * from raw JSON records in another, then asked for its keys and its missing counts. Geography that
 * is not known stays visible in the text, as a plus or a dash, and does not pass as a full count.
 */
#include "home/travel_summary.h"

#include <QLocale>
#include <gtest/gtest.h>

using namespace orvanta;

namespace {

// Every place has the same name, so in the cases that use this helper it is the id that tells
// places apart.
SavedPlace visit(QString id, QString city, QString country, bool cityUnavailable = false,
    std::optional<QString> status = QStringLiteral("visited"))
{
    SavedPlace place;
    place.id = std::move(id);
    place.name = QStringLiteral("Place");
    place.city = std::move(city);
    place.country = std::move(country);
    place.cityUnavailable = cityUnavailable;
    place.visitStatus = std::move(status);
    return place;
}

struct CardTexts {
    QString places, cities, countries;
    int note;
};

// The number of places is passed with 0 missing, since a place needs no geography to be counted,
// so it never carries a plus. The locale is fixed to keep the texts independent of the machine's
// settings.
CardTexts cardTexts(const TravelSummary& summary)
{
    const QLocale english(QLocale::English);
    return { travelCountText(summary.uniquePlaces(), 0, english),
        travelCountText(summary.cities().size(), summary.missingCityPlaces(), english),
        travelCountText(summary.countries().size(), summary.missingCountryPlaces(), english),
        summary.missingGeographyPlaces() };
}

} // namespace

TEST(TravelSummaryTest, CountsAndCardTextsFollowTheKnownGeography)
{
    struct Case {
        const char* name;
        QList<SavedPlace> places;
        CardTexts expected;
        int missingCountries;
    };
    // One known city and one missing give "1+"; none known and one missing give the dash; none
    // known and none missing give "0", as for the place marked as having no city. A place that
    // lacks both city and country adds 1 to the note, not 2.
    const Case cases[] = {
        { "no visits", {}, { "0", "0", "0", 0 }, 0 },
        { "wishes and places without status never count",
            { visit("a", "Paris", "FR", false, QStringLiteral("wish")),
                visit("b", "Rome", "IT", false, std::nullopt) },
            { "0", "0", "0", 0 }, 0 },
        { "one visit without city or country", { visit("a", "", "") }, { "1", "\u2014", "\u2014", 1 }, 1 },
        { "Paris plus a visit with only its country", { visit("a", "Paris", "FR"), visit("b", "", "FR") },
            { "2", "1+", "1", 1 }, 0 },
        { "a city known to be unavailable is complete", { visit("a", "", "IS", true) }, { "1", "0", "1", 0 },
            0 },
        { "the mark does not outlive a city", { visit("a", "Reykjavík", "IS", true) }, { "1", "1", "1", 0 },
            0 },
        { "case and blanks do not make another city",
            { visit("a", "Paris", "FR"), visit("b", "  paris ", "fr") }, { "2", "1", "1", 0 }, 0 },
        { "the same city name in two countries", { visit("a", "Paris", "FR"), visit("b", "Paris", "US") },
            { "2", "2", "2", 0 }, 0 },
        { "a place seen twice counts once", { visit("a", "Paris", "FR"), visit("a", "Paris", "FR") },
            { "1", "1", "1", 0 }, 0 },
    };
    for (const Case& c : cases) {
        // All cases fail on the same lines, so the trace is what names the one at fault.
        SCOPED_TRACE(c.name);
        const TravelSummary summary = TravelSummary::fromPlaces(c.places);
        const CardTexts texts = cardTexts(summary);
        EXPECT_EQ(texts.places, c.expected.places);
        EXPECT_EQ(texts.cities, c.expected.cities);
        EXPECT_EQ(texts.countries, c.expected.countries);
        EXPECT_EQ(texts.note, c.expected.note);
        EXPECT_EQ(summary.missingCountryPlaces(), c.missingCountries);
    }
}

TEST(TravelSummaryTest, RecordsWithoutPlaceIdAreKeyedByNameAndFiveDecimals)
{
    const Json input = Json::parse(R"({"visits": [
        {"name": " Cafe Central ", "latitude": 48.2104, "longitude": 16.3657, "city": "Wien", "country": "AT"},
        {"name": "cafe central", "latitude": 48.210401, "longitude": 16.365702, "city": null, "country": 7},
        {"place_id": "p1", "name": "Cafe Central", "latitude": 48.2104, "longitude": 16.3657,
         "city": "", "city_unavailable": "yes", "country": "AT"},
        "not a record"
    ]})");
    const TravelSummary summary(input);
    // The plain string in the list is skipped, which leaves three visits from four entries.
    EXPECT_EQ(summary.visits().size(), 3);
    // The first two records share a key: the name is trimmed and lower-cased, and 48.210401 and
    // 16.365702 round to 48.21040 and 16.36570. The third has a place_id, which is used as the key
    // although name and position are the same.
    EXPECT_EQ(summary.placeKeys(), (QSet<QString> { "cafe central:48.21040:16.36570", "p1" }));
    // Only exactly true marks a city as unavailable; wrong types read as absent.
    EXPECT_EQ(summary.missingCityPlaces(), 1);
    EXPECT_EQ(summary.countries(), QSet<QString> { "at" });

    // No "visits" key, an object in its place, and an array at the top level all read as no
    // visits.
    for (const Json& empty : { Json::object(), Json::parse(R"({"visits": {}})"), Json::array() })
        EXPECT_EQ(TravelSummary(empty).uniquePlaces(), 0);
}

TEST(TravelSummaryTest, CountsUseTheLanguagesGrouping)
{
    EXPECT_EQ(travelCountText(1234, 0, QLocale(QLocale::English)), "1,234");
    EXPECT_EQ(travelCountText(1234, 0, QLocale(QLocale::German)), "1.234");
    EXPECT_EQ(travelCountText(1234, 2, QLocale(QLocale::German)), "1.234+");
}

TEST(TravelSummaryTest, VisitedCountriesAreNamedUnderTheStoredCodeAndSortedByFoldedName)
{
    const TravelSummary summary
        = TravelSummary::fromPlaces({ visit("a", "London", "UK"), visit("b", "Wien", "AT"),
            visit("c", "", "el"), visit("d", "", "Ecuador"), visit("e", "Paris", "FR") });
    // Both UK and GB have labels, so the result shows which one is used: the name comes from the
    // code as stored, "United Kingdom", while the code given back is GB. In the same way "el"
    // finds its label under EL and comes back as GR.
    const QHash<QString, QString> labels { { "UK", "United Kingdom" }, { "GB", "Great Britain" },
        { "AT", "Österreich" }, { "FR", "France" }, { "EL", "Ελλάδα" } };

    QStringList shown;
    for (const VisitedCountry& country : visitedCountries(summary, labels))
        shown << country.code + QLatin1Char('=') + country.name;
    // Ö folds to o; a text that is no code is shown as it stands; Greek sorts after Latin.
    EXPECT_EQ(shown,
        (QStringList { "ECUADOR=ECUADOR", "FR=France", "AT=Österreich", "GB=United Kingdom", "GR=Ελλάδα" }));

    // Without labels the name is the stored text in upper case, so UK and EL appear here and not
    // GB and GR.
    QStringList codesOnly;
    for (const VisitedCountry& country : visitedCountries(summary, {}))
        codesOnly << country.name;
    EXPECT_EQ(codesOnly, (QStringList { "AT", "ECUADOR", "EL", "FR", "UK" }));
}
