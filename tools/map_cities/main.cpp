// Writes the cities the map page knows, from the GeoNames list that libgeonames ships, as a script:
// window.orvantaCities = [[name, state, country code, latitude, longitude, population], ...]. The
// position in that list is the city's index in the library, which the page's identifiers carry.
#include <cstdio>
#include <geonames/geonames.h>
#include <string>

namespace {

std::string jsonText(const char* text)
{
    std::string out = "\"";
    for (const char* c = text ? text : ""; *c; ++c) {
        const unsigned char ch = static_cast<unsigned char>(*c);
        if (ch == '"' || ch == '\\') {
            out += '\\';
            out += char(ch);
        } else if (ch < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", ch);
            out += escaped;
        } else {
            out += char(ch);
        }
    }
    return out + "\"";
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.js\n", argv[0]);
        return 2;
    }
    std::FILE* out = std::fopen(argv[1], "w");
    if (!out) {
        std::perror(argv[1]);
        return 1;
    }
    const int count = geonames_get_n_cities();
    std::fprintf(
        out, "// GeoNames cities of at least 15,000 people (CC BY 4.0), as libgeonames ships them.\n");
    std::fprintf(out, "window.orvantaCities = [\n");
    for (int i = 0; i < count; ++i) {
        GeonamesCity* city = geonames_get_city(i);
        std::fprintf(out, "[%s,%s,%s,%.5f,%.5f,%u]%s\n", jsonText(geonames_city_get_name(city)).c_str(),
            jsonText(geonames_city_get_state(city)).c_str(),
            jsonText(geonames_city_get_country_code(city)).c_str(), geonames_city_get_latitude(city),
            geonames_city_get_longitude(city), geonames_city_get_population(city), i + 1 < count ? "," : "");
        geonames_city_free(city);
    }
    std::fprintf(out, "];\n");
    return std::fclose(out) == 0 && count > 0 ? 0 : 1;
}
