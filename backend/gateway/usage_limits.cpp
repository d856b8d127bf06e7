/*
 * Reads the configured limits, decides which procedure calls count against one, and counts them in
 * a sliding window. readUsageLimits() turns named numbers into bounded limits, countedCall() maps
 * a procedure and its arguments to one of those limits or to nothing, and RateLimiter::take()
 * records an event under a key or says how long to wait. The limiter's table lives in memory under
 * one mutex, shared by the keys of all rules.
 */
#include "backend/gateway/usage_limits.h"

#include <QMutexLocker>
#include <algorithm>

namespace orvanta::backend {

namespace {

// Sweeps keys whose events all aged out once the table grows past this, so that one pass
// over many users leaves nothing behind.
constexpr int kSweepAbove = 4096;

// Clamping happens in 64 bits before the cast, so a huge setting cannot wrap into a negative int.
// Zero events is allowed and switches the limit off in take(); the window stays between one second
// and seven days.
RateLimit rate(const std::function<qint64(const char*, qint64)>& number, const char* events,
    qint64 defaultEvents, const char* window, qint64 defaultWindow)
{
    return RateLimit { int(std::clamp<qint64>(number(events, defaultEvents), 0, 1000000)),
        int(std::clamp<qint64>(number(window, defaultWindow), 1, 7 * 24 * 3600)) };
}

// A missing or non-string argument gives a null string, which matches no action name.
QString textArgument(const Json& args, const char* name)
{
    const auto it = args.find(name);
    return it != args.end() && it->is_string() ? toQString(*it) : QString();
}

} // namespace

UsageLimits readUsageLimits(const std::function<qint64(const char*, qint64)>& number)
{
    UsageLimits out;
    out.groupInvitations = rate(number, "group_invitation_limit", 30, "group_invitation_window_seconds", 600);
    out.shareRequests = rate(number, "share_request_limit", 30, "share_request_window_seconds", 600);
    out.tourInvites = rate(number, "tour_invite_limit", 20, "tour_invite_window_seconds", 600);
    out.sharingLookups = rate(number, "user_search_limit", 60, "user_search_window_seconds", 600);
    out.nearbyPositions = rate(number, "nearby_position_limit", 10, "nearby_position_window_seconds", 600);
    out.storageQuotaBytes
        = std::max<qint64>(number("storage_quota_bytes", qint64(5) * 1024 * 1024 * 1024), 0);
    // Between one second and 365 days; the upper bound of 31,536,000 fits an int.
    out.signedLinkMaxSeconds
        = int(std::clamp<qint64>(number("signed_link_max_seconds", 3600), 1, 365LL * 24 * 3600));
    return out;
}

RateLimiter::RateLimiter()
{
    m_clock.start();
}

// Returns 0 when the call may proceed and has been recorded, otherwise the seconds to wait.
// Refused calls are not recorded, so retrying early does not lengthen the wait.
int RateLimiter::take(const QString& key, RateLimit limit)
{
    if (limit.events <= 0)
        return 0;
    const qint64 windowMs = qint64(limit.windowSeconds) * 1000;
    QMutexLocker lock(&m_mutex);
    const qint64 now = m_clock.elapsed();
    m_longestWindowMs = std::max(m_longestWindowMs, windowMs);
    // Must run before the reference into the table is taken below, since erasing could invalidate
    // it.
    if (m_events.size() > kSweepAbove) {
        // Keys of every rule live here: only what aged out of the longest window goes.
        for (auto it = m_events.begin(); it != m_events.end();)
            it = !it->empty() && now - it->back() < m_longestWindowMs ? std::next(it) : m_events.erase(it);
    }
    std::deque<qint64>& times = m_events[key];
    while (!times.empty() && now - times.front() >= windowMs)
        times.pop_front();
    // The list is not empty here because the limit is at least 1. The oldest event leaves the
    // window first, and the wait is rounded up: with 2 events per 10 s at 0 and 3000 ms, a call at
    // 4500 ms gives (0 + 10000 - 4500 + 999) / 1000 = 6 seconds.
    if (int(times.size()) >= limit.events)
        return int(std::max<qint64>((times.front() + windowMs - now + 999) / 1000, 1));
    times.push_back(now);
    return 0;
}

// Only classifies and records nothing; nullopt means the call is not counted.
std::optional<CountedCall> countedCall(const UsageLimits& limits, const QString& procedure, const Json& args)
{
    if (procedure == QLatin1String("journey_groups_api")) {
        const QString action = textArgument(args, "p_action");
        if (action == QLatin1String("invite") || action == QLatin1String("create_tour"))
            return CountedCall { QStringLiteral("group_invitations"), limits.groupInvitations,
                QStringLiteral("group invitations") };
        return std::nullopt;
    }
    if (procedure == QLatin1String("request_share"))
        return CountedCall { QStringLiteral("share_requests"), limits.shareRequests,
            QStringLiteral("share requests") };
    if (procedure == QLatin1String("create_tour_invite"))
        return CountedCall { QStringLiteral("tour_invites"), limits.tourInvites,
            QStringLiteral("invitation links") };
    if (procedure == QLatin1String("find_sharing_users"))
        return CountedCall { QStringLiteral("user_search"), limits.sharingLookups,
            QStringLiteral("user searches") };
    if (procedure == QLatin1String("nearby_cloud_visibility")) {
        // Switching off sends no position and must always work (a sign-out relies on it).
        const auto enabled = args.find("p_enabled");
        // Only a boolean true counts; a missing value or another type falls through to nullopt.
        if (enabled != args.end() && enabled->is_boolean() && enabled->get<bool>())
            return CountedCall { QStringLiteral("nearby_position"), limits.nearbyPositions,
                QStringLiteral("position updates") };
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace orvanta::backend
