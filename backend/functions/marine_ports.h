#pragma once

#include "backend/gateway/http.h"
#include "core/json.h"

#include <QString>

namespace orvanta::backend {

// The AI function's sea-route actions, answered offline from a small list of real ports.
// {"ports": [{"code", "name", "country", "latitude", "longitude"}]}.
HttpResponse marinePortsAnswer();
// {"mode": "boat", "meters", "seconds", "from_port", "to_port"}, or 400 "unknown_port" for a code the
// list lacks or the same port twice, 400 "invalid_request" for a speed outside 1..60 knots.
HttpResponse marineRouteAnswer(const Json& body);

} // namespace orvanta::backend
