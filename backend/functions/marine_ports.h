#pragma once

#include "backend/gateway/http.h"
#include "core/json.h"

#include <QString>
#include <vector>

namespace orvanta::backend {

struct MarinePortEntry {
    QString code; // UN/LOCODE
    QString name;
    QString country; // ISO 3166-1 alpha-2, the code's first two letters
    double latitude = 0;
    double longitude = 0;
};

// The port table's lines, "code|name|country|latitude|longitude", blank lines and # comments
// skipped. Throws on a malformed line or a repeated code, naming the line.
std::vector<MarinePortEntry> parseMarinePorts(const QString& text);

// The AI function's sea-route actions, answered offline from the shipped table of real ports.
// {"ports": [{"code", "name", "country", "latitude", "longitude"}]}.
HttpResponse marinePortsAnswer();
// {"mode": "boat", "meters", "seconds", "from_port", "to_port"}, or 400 "unknown_port" for a code the
// list lacks or the same port twice, 400 "invalid_request" for a speed outside 1..60 knots.
HttpResponse marineRouteAnswer(const Json& body);

} // namespace orvanta::backend
