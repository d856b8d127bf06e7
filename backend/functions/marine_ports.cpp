/*
 * Parses a text table of ports and answers two requests from it: the full list, and an estimated
 * passage between two of its ports. The table is built on first use and only read afterwards, and
 * lookups hand out pointers into it, so it must stay unchanged while the process runs. A passage
 * is the RouteModel distance lengthened by a fixed factor, and its duration follows from the speed
 * in knots.
 */
#include "backend/functions/marine_ports.h"

#include "backend/functions/route_model.h"
#include "backend/gateway/http.h"

#include <QFile>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace orvanta::backend {

namespace {

// The table is read once from the program's resources (sea_ports/ports.txt); a malformed line
// stops the stand-in at the first request, so a bad edit of the table cannot pass unnoticed.
const std::vector<MarinePortEntry>& seaPortTable()
{
    // The language runs this initialiser once even if several threads arrive together. If it
    // throws, the table stays uninitialised and the next call tries again.
    static const std::vector<MarinePortEntry> table = [] {
        QFile file(QStringLiteral(":/sea_ports/ports.txt"));
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error("The sea ports are missing from the program's resources");
        return parseMarinePorts(QString::fromUtf8(file.readAll()));
    }();
    return table;
}

// Ships do not sail the great circle: coasts, straits and lanes lengthen a passage. One factor for
// all of them keeps the estimate simple; the program calls the result an estimate.
constexpr double kSeaDetourFactor = 1.25;
constexpr double kDefaultKnots = 20;
constexpr double kMinKnots = 1;
constexpr double kMaxKnots = 60;
constexpr double kMetresPerNauticalMile = 1852;

// Returns null for a missing key, a value that is not text and an unknown code alike. The
// comparison is exact, so "deham" does not find "DEHAM".
const MarinePortEntry* findPort(const Json& body, const char* key)
{
    const auto it = body.find(key);
    if (it == body.end() || !it->is_string())
        return nullptr;
    const QString code = QString::fromStdString(it->get<std::string>());
    for (const MarinePortEntry& port : seaPortTable())
        if (code == port.code)
            return &port;
    return nullptr;
}

HttpResponse refusal(const char* code, const QString& message)
{
    return HttpResponse::json(400, Json { { "error", toJson(message) }, { "code", code } });
}

} // namespace

std::vector<MarinePortEntry> parseMarinePorts(const QString& text)
{
    static const QRegularExpression locode(QStringLiteral("^[A-Z]{2}[A-Z2-9]{3}$"));
    static const QRegularExpression countryCode(QStringLiteral("^[A-Z]{2}$"));
    std::vector<MarinePortEntry> table;
    const QStringList lines = text.split(QLatin1Char('\n'));
    // Skipped lines are counted too, so the number in the error message, which starts at 1, is the
    // line's place in the text.
    for (qsizetype number = 0; number < lines.size(); ++number) {
        // Trimming also removes the carriage return that a file with Windows line ends leaves on
        // each line.
        const QString line = lines[number].trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QStringList fields = line.split(QLatin1Char('|'));
        bool latitudeOk = false;
        bool longitudeOk = false;
        MarinePortEntry port;
        // The fields are indexed only when there are exactly five. Otherwise both flags stay false
        // and the line is reported as malformed.
        if (fields.size() == 5) {
            port = MarinePortEntry { fields[0], fields[1].trimmed(), fields[2],
                fields[3].toDouble(&latitudeOk), fields[4].toDouble(&longitudeOk) };
        }
        // Only the name was trimmed, so a space around the code or country fails the patterns. The
        // code must begin with its country: "DEHAM" goes with "DE" but not with "NL". A coordinate
        // read as NaN fails the <= tests.
        const bool valid = fields.size() == 5 && locode.match(port.code).hasMatch()
            && countryCode.match(port.country).hasMatch() && port.code.startsWith(port.country)
            && !port.name.isEmpty() && latitudeOk && longitudeOk && std::abs(port.latitude) <= 90
            && std::abs(port.longitude) <= 180;
        // Refusing duplicates keeps each code unique, so findPort's first match is the only one.
        const bool repeated = valid
            && std::any_of(table.begin(), table.end(),
                [&port](const MarinePortEntry& known) { return known.code == port.code; });
        if (!valid || repeated)
            throw std::runtime_error(
                QStringLiteral("Sea port line %1 is %2: %3")
                    .arg(number + 1)
                    .arg(repeated ? QStringLiteral("a repeated code") : QStringLiteral("malformed"), line)
                    .toStdString());
        table.push_back(std::move(port));
    }
    return table;
}

HttpResponse marinePortsAnswer()
{
    // The ports are listed in the order of the table's lines.
    Json ports = Json::array();
    for (const MarinePortEntry& port : seaPortTable()) {
        Json entry = Json::object();
        entry["code"] = toJson(port.code);
        entry["name"] = toJson(port.name);
        entry["country"] = toJson(port.country);
        entry["latitude"] = port.latitude;
        entry["longitude"] = port.longitude;
        ports.push_back(std::move(entry));
    }
    return HttpResponse::json(200, Json { { "result", Json { { "ports", std::move(ports) } } } });
}

HttpResponse marineRouteAnswer(const Json& body)
{
    const MarinePortEntry* from = findPort(body, "from_port");
    const MarinePortEntry* to = findPort(body, "to_port");
    // Both pointers lead into the same table and its codes are unique, so comparing addresses is
    // enough to detect the same port given twice.
    if (!from || !to || from == to)
        return refusal("unknown_port", QStringLiteral("Two different ports of the list are required"));
    double knots = kDefaultKnots;
    const auto speed = body.find("speed_knots");
    // A missing or null speed means the default of 20 knots; any other value that is not a number
    // from 1 to 60 is refused, not clamped.
    if (speed != body.end() && !speed->is_null()) {
        if (!speed->is_number() || !std::isfinite(speed->get<double>()) || speed->get<double>() < kMinKnots
            || speed->get<double>() > kMaxKnots)
            return refusal("invalid_request", QStringLiteral("The speed must be 1 to 60 knots"));
        knots = speed->get<double>();
    }
    // A great circle of 1,000 km becomes a passage of 1,250 km.
    const double meters
        = RouteModel::shared().distance({ from->latitude, from->longitude }, { to->latitude, to->longitude })
        * kSeaDetourFactor;
    Json result = Json::object();
    result["mode"] = "boat";
    result["meters"] = meters;
    // The divisor turns knots into metres per second: 20 knots are 20 * 1852 / 3600, about 10.29,
    // so 1,250 km take about 121,490 seconds, nearly 34 hours.
    result["seconds"] = meters / (knots * kMetresPerNauticalMile / 3600);
    result["from_port"] = toJson(from->code);
    result["to_port"] = toJson(to->code);
    return HttpResponse::json(200, Json { { "result", std::move(result) } });
}

} // namespace orvanta::backend
