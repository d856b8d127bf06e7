// Being visible to users nearby and finding them.
#include "services/travel_table.h"
#include "supabase/client.h"

namespace orvanta {

namespace travel_nearby {

QCoro::Task<Json> nearbyVisibility(const TravelCall& call)
{
    return call.rpc(
        QStringLiteral("nearby_visibility"), travelParams({ { "p_enabled", call.arg("enabled") } }));
}

// The position travels in the same call as the switch, so the server receives both together. The
// values are passed on as they came, with no check of type or range here.
QCoro::Task<Json> nearbyCloudVisibility(const TravelCall& call)
{
    return call.rpc(QStringLiteral("nearby_cloud_visibility"),
        travelParams({ { "p_enabled", call.arg("enabled") }, { "p_latitude", call.arg("latitude") },
            { "p_longitude", call.arg("longitude") } }));
}

QCoro::Task<Json> nearbyCloudState(const TravelCall& call)
{
    return call.rpc(QStringLiteral("nearby_cloud_state"));
}

QCoro::Task<Json> nearbyCloudUsers(const TravelCall& call)
{
    return call.rpc(QStringLiteral("nearby_cloud_users"));
}

// The token is forwarded untouched; resolving it is left entirely to the server function.
QCoro::Task<Json> resolveNearby(const TravelCall& call)
{
    return call.rpc(QStringLiteral("resolve_nearby"), travelParams({ { "p_token", call.arg("token") } }));
}

// Neither visibility row has a when condition, so switching on and switching off are both
// journaled. The state, the user list and the token lookup have no kind, so their successes are
// not.
const TravelRow rows[] = {
    { .operation = TravelOperation::nearbyVisibility,
        .run = nearbyVisibility,
        .kind = "sharing",
        .detail = "nearby" },
    { .operation = TravelOperation::nearbyCloudVisibility,
        .run = nearbyCloudVisibility,
        .kind = "sharing",
        .detail = "nearby" },
    { .operation = TravelOperation::nearbyCloudState, .run = nearbyCloudState },
    { .operation = TravelOperation::nearbyCloudUsers, .run = nearbyCloudUsers },
    { .operation = TravelOperation::resolveNearby, .run = resolveNearby },
};

} // namespace travel_nearby

std::span<const TravelRow> travelNearbyRows()
{
    return travel_nearby::rows;
}

} // namespace orvanta
