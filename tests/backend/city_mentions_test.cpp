/*
 * Checks which cities of a small in-memory gazetteer a text is found to mention, and in what
 * order. A helper turns the indices answered into name/country strings, which keeps two cities of
 * the same name apart and makes a failed comparison readable.
 */
#include "backend/gateway/city_mentions.h"

#include <gtest/gtest.h>

using namespace orvanta::backend;

namespace {

GazetteerCity city(const char* name, const char* country, quint32 population)
{
    return GazetteerCity { QString::fromUtf8(name), {}, QString::fromLatin1(country), {}, 0, 0, population };
}

QStringList named(const CityMentions& mentions, const Gazetteer& gazetteer, const char* text, int limit = 10)
{
    QStringList out;
    for (const int index : mentions.citiesIn(QString::fromUtf8(text), limit)) {
        const GazetteerCity& c = gazetteer.cities()[size_t(index)];
        out << c.name + QLatin1Char('/') + c.countryCode;
    }
    return out;
}

} // namespace

TEST(CityMentions, WholeFoldedWordsLongestNameFirstInTextOrder)
{
    // The smaller Paris is listed first, so the expected FR before US cannot come from list order:
    // 2,100,000 people go before 25,000.
    const Gazetteer gazetteer({ city("York", "GB", 150000), city("New York", "US", 8000000),
        city("Paris", "US", 25000), city("Paris", "FR", 2100000), city("Zürich", "CH", 400000),
        city("L'Aquila", "IT", 70000), city("Nice", "FR", 340000), city("Roma", "IT", 2800000) });
    const CityMentions mentions(gazetteer);
    struct Case {
        const char* text;
        QStringList cities;
    };
    const std::vector<Case> cases {
        { "Dinner in NEW YORK, then york", { "New York/US", "York/GB" } },
        { "paris or Paris again", { "Paris/FR", "Paris/US" } },
        { "Hotel in zurich and l’aquila", { "Zürich/CH", "L'Aquila/IT" } },
        { "Parisian cafés, Nicety, yorkshire", {} },
        { "Hotel:Roma", { "Roma/IT" } },
        { "", {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(named(mentions, gazetteer, c.text), c.cities);
    }
    // Three cities are named and two allowed, so Roma, the last in the text, is cut.
    EXPECT_EQ(named(mentions, gazetteer, "Nice, Paris, Roma", 2), (QStringList { "Nice/FR", "Paris/FR" }));
}
