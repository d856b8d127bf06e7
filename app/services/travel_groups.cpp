// Expense groups (journeys) and their tour costs.
#include "core/errors.h"
#include "services/travel_table.h"
#include "supabase/client.h"

namespace orvanta {

namespace travel_groups {

// Copies of the group tour's data, its tour and the tour's stops; TypeError for any of them missing.
struct GroupTour {
    Json data;
    Json tour;
    QList<Json> stops;
};

Json requireMap(const Json& container, const char* key)
{
    const auto it = container.find(key);
    if (it == container.end() || !it->is_object())
        throw TypeError(QStringLiteral("Invalid argument: ") + QLatin1String(key));
    return *it;
}

GroupTour groupTour(const TravelCall& call)
{
    GroupTour group { requireMap(call.arguments, "data"), Json(), {} };
    group.tour = requireMap(group.data, "tour");
    const auto stopList = group.tour.find("tour_stops");
    if (stopList == group.tour.end() || !stopList->is_array())
        throw TypeError(QStringLiteral("Invalid argument: tour_stops"));
    for (const Json& stop : *stopList) {
        if (!stop.is_object())
            throw TypeError(QStringLiteral("Invalid argument: tour_stops"));
        group.stops.append(stop);
    }
    return group;
}

// The stops' photos go up first under names the request id makes repeatable, so that a request sent
// again finds them stored; only the action, the data and the request id go to the group.
QCoro::Task<Json> createGroupTour(const TravelCall& call)
{
    GroupTour group = groupTour(call);
    const Json requestValue = call.arg("request");
    const std::optional<QString> request = call.optionalText("request");
    supabase::Client* client = &call.client;
    SupabasePlacesStore::StopSender send
        = [client, data = group.data, tour = group.tour, requestValue](Json written) -> QCoro::Task<Json> {
        Json sentTour = tour;
        sentTour["tour_stops"] = std::move(written);
        Json sentData = data;
        sentData["tour"] = std::move(sentTour);
        Json creation = Json::object();
        creation["p_action"] = "create_tour";
        creation["p_data"] = std::move(sentData);
        creation["p_request"] = requestValue;
        co_return co_await client->rpc(QStringLiteral("journey_groups_api"), creation).execute();
    };
    co_return co_await call.writeTourStops(std::move(group.stops), std::move(send), request);
}

QCoro::Task<Json> journey(const TravelCall& call)
{
    const Json action = call.arg("action");
    if (action == Json("create_tour"))
        return createGroupTour(call);
    return call.rpc(QStringLiteral("journey_groups_api"),
        travelParams({ { "p_action", action }, { "p_group", call.arg("group") },
            { "p_data", call.argOr("data", Json::object()) }, { "p_request", call.arg("request") },
            { "p_expected", call.arg("expected") } }));
}

// Reading a group and its lists changes nothing the user would look for in the journal.
bool journeyChanges(const Json& arguments)
{
    const auto action = arguments.find("action");
    if (action == arguments.end())
        return true;
    return *action != Json("get") && *action != Json("list") && *action != Json("invitations");
}

QCoro::Task<Json> tourCosts(const TravelCall& call)
{
    return call.rpc(QStringLiteral("tour_costs_api"),
        travelParams({ { "p_id", call.arg("id") }, { "p_group", call.arg("group") },
            { "p_action", call.arg("action") }, { "p_data", call.argOr("data", Json::object()) },
            { "p_expected", call.arg("expected") } }));
}

QCoro::Task<Json> deleteJourneyGroup(const TravelCall& call)
{
    const Json sent
        = travelParams({ { "p_group", call.arg("group") }, { "p_expected", call.arg("expected") } });
    return call.tracked(QStringLiteral("app"), QStringLiteral("delete_group"),
        [&call, sent]() { return call.rpc(QStringLiteral("delete_journey_group"), sent); });
}

const TravelRow rows[] = {
    { .operation = TravelOperation::journey,
        .run = journey,
        .kind = "sharing",
        .detail = "journey",
        .when = journeyChanges },
    { .operation = TravelOperation::tourCosts, .run = tourCosts },
    { .operation = TravelOperation::deleteJourneyGroup, .run = deleteJourneyGroup },
};

} // namespace travel_groups

std::span<const TravelRow> travelGroupRows()
{
    return travel_groups::rows;
}

} // namespace orvanta
