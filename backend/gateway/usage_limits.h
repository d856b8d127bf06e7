#pragma once

#include "core/json.h"

#include <QElapsedTimer>
#include <QHash>
#include <QMutex>
#include <QString>
#include <deque>
#include <functional>
#include <optional>

namespace orvanta::backend {

// At most `events` in any `windowSeconds`; no events allowed means no limit at all.
struct RateLimit {
    int events = 0;
    int windowSeconds = 0;
};

// How fast one user may grow what other users receive or what the server stores. The numbers
// are settings (README: "Limits of growth"), so that tests can make them small.
struct UsageLimits {
    RateLimit groupInvitations; // group invitations sent (journey_groups_api "invite" and "create_tour")
    RateLimit shareRequests; // request_share
    RateLimit tourInvites; // create_tour_invite
    RateLimit sharingLookups; // find_sharing_users
    RateLimit nearbyPositions; // nearby_cloud_visibility switch-ons, each of which sends a position
    qint64 storageQuotaBytes = 0; // what one user's objects may hold over all buckets
    int signedLinkMaxSeconds = 0; // the longest life a signed download link may ask for
};

// `number(name, fallback)` reads one numeric setting.
UsageLimits readUsageLimits(const std::function<qint64(const char*, qint64)>& number);

// Events per key in a sliding window. Safe to use from several request threads.
class RateLimiter {
public:
    RateLimiter();
    // Counts the event and answers 0 when `limit` allows it; otherwise counts nothing and answers
    // the whole seconds until it would be allowed.
    int take(const QString& key, RateLimit limit);

private:
    QMutex m_mutex;
    QElapsedTimer m_clock;
    QHash<QString, std::deque<qint64>> m_events;
    qint64 m_longestWindowMs = 0;
};

// The limit a remote procedure call counts against, with the key part that names it.
struct CountedCall {
    QString rule;
    RateLimit limit;
    QString what; // for the refusal: "group invitations", "user searches", ...
};
std::optional<CountedCall> countedCall(const UsageLimits& limits, const QString& procedure, const Json& args);

} // namespace orvanta::backend
