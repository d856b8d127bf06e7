// The stand-in's table of sea ports: what a ferry traveller looks for is there, and a bad line of
// the table is refused with its number.
#include "backend/functions/marine_ports.h"

#include <gtest/gtest.h>

using namespace orvanta;
using namespace orvanta::backend;

// Guards the data that ships with the backend, read through the same answer that clients get.
TEST(MarinePorts, TheShippedTableHoldsTheFerryPortsOfEuropeanSeas)
{
    const HttpResponse answer = marinePortsAnswer();
    ASSERT_EQ(answer.status, 200);
    const Json ports = parseJson(answer.body)["result"]["ports"];
    // Stops the test on a truncated or empty table, for which the loop over every port further
    // down would pass without checking anything.
    ASSERT_GT(ports.size(), 300u);
    const auto listed = [&ports](const char* code) {
        for (const Json& port : ports)
            if (port["code"] == code)
                return true;
        return false;
    };
    // The Cyclades, the Adriatic, the Baltic and the North Sea, each by a port its ferries serve.
    for (const char* code : { "GRJTR", "GRJMK", "GRJNX", "GRPAS", "GRJSY", "GRMLO", "GRPIR", "GRRAF", "ITBRI",
             "HRSPU", "FIHEL", "SESTO", "DEKEL", "PLGDN", "NLHOK", "GBHRW", "NOBGO", "DKHIR" })
        EXPECT_TRUE(listed(code)) << code;
    for (const Json& port : ports) {
        EXPECT_TRUE(port["latitude"].is_number() && port["longitude"].is_number()) << port.dump();
        // A UN/LOCODE opens with the two-letter country code, so GRJTR has to carry the country
        // GR.
        EXPECT_EQ(port["code"].get<std::string>().substr(0, 2), port["country"].get<std::string>())
            << port.dump();
    }
}

TEST(MarinePorts, AMalformedOrRepeatedLineIsRefusedWithItsNumber)
{
    const QString good = QStringLiteral("# comment\n\nGRJTR|Santorini (Thira)|GR|36.39|25.43\n");
    ASSERT_EQ(parseMarinePorts(good).size(), 1u);
    EXPECT_EQ(parseMarinePorts(good).front().name, QStringLiteral("Santorini (Thira)"));
    const struct {
        const char* line;
        const char* why;
    } bad[] = {
        { "GRJTR|Thira|GR|36.39|25.43", "a repeated code" },
        { "GRjmk|Mykonos|GR|37.45|25.33", "lower-case code" },
        { "GRJM1|Mykonos|GR|37.45|25.33", "a digit UN/LOCODE never uses" },
        { "GRJMK|Mykonos|IT|37.45|25.33", "a country the code does not start with" },
        { "GRJMK||GR|37.45|25.33", "no name" },
        { "GRJMK|Mykonos|GR|97.45|25.33", "a latitude past the pole" },
        { "GRJMK|Mykonos|GR|37.45", "a missing field" },
        { "GRJMK|Mykonos|GR|37.45|east", "a longitude that is no number" },
    };
    for (const auto& c : bad) {
        try {
            // Each bad line follows the good table because the first case is well formed and is
            // refused only for repeating GRJTR. Reaching the next statement means that nothing was
            // thrown.
            parseMarinePorts(good + QString::fromUtf8(c.line));
            ADD_FAILURE() << c.why;
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find("line 4"), std::string::npos)
                << c.why << ": " << error.what();
        }
    }
}
