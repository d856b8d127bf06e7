#include "backend/functions/marine_ports.h"

#include "backend/functions/route_model.h"
#include "backend/gateway/http.h"

#include <cmath>

namespace orvanta::backend {

namespace {

struct Port {
    const char* code; // UN/LOCODE
    const char* name;
    const char* country; // ISO 3166-1 alpha-2
    double latitude;
    double longitude;
};

// Real ports by their UN/LOCODE, with the port town's position to 0.01°.
const Port kPorts[] = {
    { "BEANR", "Antwerpen", "BE", 51.22, 4.40 },
    { "DEHAM", "Hamburg", "DE", 53.55, 9.99 },
    { "DKCPH", "København", "DK", 55.68, 12.57 },
    { "EETLL", "Tallinn", "EE", 59.44, 24.75 },
    { "ESALG", "Algeciras", "ES", 36.13, -5.45 },
    { "ESBCN", "Barcelona", "ES", 41.38, 2.17 },
    { "ESPMI", "Palma de Mallorca", "ES", 39.57, 2.65 },
    { "ESVLC", "Valencia", "ES", 39.45, -0.32 },
    { "FIHEL", "Helsinki", "FI", 60.17, 24.94 },
    { "FRAJA", "Ajaccio", "FR", 41.92, 8.74 },
    { "FRBIA", "Bastia", "FR", 42.70, 9.45 },
    { "FRCQF", "Calais", "FR", 50.95, 1.86 },
    { "FRMRS", "Marseille", "FR", 43.30, 5.37 },
    { "FRNCE", "Nice", "FR", 43.70, 7.27 },
    { "GBDVR", "Dover", "GB", 51.13, 1.31 },
    { "GRHER", "Heraklion", "GR", 35.34, 25.13 },
    { "GRPIR", "Piraeus", "GR", 37.94, 23.65 },
    { "GRRHO", "Rhodes", "GR", 36.43, 28.22 },
    { "HKHKG", "Hong Kong", "HK", 22.30, 114.17 },
    { "HRDBV", "Dubrovnik", "HR", 42.65, 18.09 },
    { "HRSPU", "Split", "HR", 43.51, 16.44 },
    { "ITAOI", "Ancona", "IT", 43.62, 13.51 },
    { "ITBRI", "Bari", "IT", 41.13, 16.87 },
    { "ITGOA", "Genova", "IT", 44.41, 8.93 },
    { "ITLIV", "Livorno", "IT", 43.55, 10.31 },
    { "ITNAP", "Napoli", "IT", 40.84, 14.25 },
    { "ITOLB", "Olbia", "IT", 40.92, 9.50 },
    { "ITPMO", "Palermo", "IT", 38.12, 13.36 },
    { "ITVCE", "Venezia", "IT", 45.44, 12.33 },
    { "MTMLA", "Valletta", "MT", 35.90, 14.51 },
    { "NLRTM", "Rotterdam", "NL", 51.92, 4.48 },
    { "NOOSL", "Oslo", "NO", 59.91, 10.75 },
    { "SEGOT", "Göteborg", "SE", 57.71, 11.97 },
    { "SGSIN", "Singapore", "SG", 1.29, 103.85 },
    { "TNTUN", "Tunis", "TN", 36.81, 10.18 },
    { "USNYC", "New York", "US", 40.71, -74.01 },
};

// Ships do not sail the great circle: coasts, straits and lanes lengthen a passage. One factor for
// all of them keeps the estimate simple; the program calls the result an estimate.
constexpr double kSeaDetourFactor = 1.25;
constexpr double kDefaultKnots = 20;
constexpr double kMinKnots = 1;
constexpr double kMaxKnots = 60;
constexpr double kMetresPerNauticalMile = 1852;

const Port* findPort(const Json& body, const char* key)
{
    const auto it = body.find(key);
    if (it == body.end() || !it->is_string())
        return nullptr;
    const std::string code = it->get<std::string>();
    for (const Port& port : kPorts)
        if (code == port.code)
            return &port;
    return nullptr;
}

HttpResponse refusal(const char* code, const QString& message)
{
    return HttpResponse::json(400, Json { { "error", toJson(message) }, { "code", code } });
}

} // namespace

HttpResponse marinePortsAnswer()
{
    Json ports = Json::array();
    for (const Port& port : kPorts) {
        Json entry = Json::object();
        entry["code"] = port.code;
        entry["name"] = port.name;
        entry["country"] = port.country;
        entry["latitude"] = port.latitude;
        entry["longitude"] = port.longitude;
        ports.push_back(std::move(entry));
    }
    return HttpResponse::json(200, Json { { "result", Json { { "ports", std::move(ports) } } } });
}

HttpResponse marineRouteAnswer(const Json& body)
{
    const Port* from = findPort(body, "from_port");
    const Port* to = findPort(body, "to_port");
    if (!from || !to || from == to)
        return refusal("unknown_port", QStringLiteral("Two different ports of the list are required"));
    double knots = kDefaultKnots;
    const auto speed = body.find("speed_knots");
    if (speed != body.end() && !speed->is_null()) {
        if (!speed->is_number() || !std::isfinite(speed->get<double>()) || speed->get<double>() < kMinKnots
            || speed->get<double>() > kMaxKnots)
            return refusal("invalid_request", QStringLiteral("The speed must be 1 to 60 knots"));
        knots = speed->get<double>();
    }
    const double meters = RouteModel::shared().distance({ from->latitude, from->longitude }, { to->latitude, to->longitude })
        * kSeaDetourFactor;
    Json result = Json::object();
    result["mode"] = "boat";
    result["meters"] = meters;
    result["seconds"] = meters / (knots * kMetresPerNauticalMile / 3600);
    result["from_port"] = from->code;
    result["to_port"] = to->code;
    return HttpResponse::json(200, Json { { "result", std::move(result) } });
}

} // namespace orvanta::backend
