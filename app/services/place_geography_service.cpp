/*
 * Asks the map page for the geography of a valid point and has the reply checked; a missing reply
 * is passed on as null Json.
 */
#include "services/place_geography_service.h"

#include "core/errors.h"
#include "services/map_page_protocol.h"

namespace orvanta {

PlaceGeographyService::PlaceGeographyService(MapRequest request)
    : m_request(request ? std::move(request) : desktopMapRequest())
{ }

QCoro::Task<PlaceGeography> PlaceGeographyService::resolve(PlacePoint point) const
{
    if (!point.isValid())
        throw FormatError(QStringLiteral("Invalid point"));
    Json args = Json::object();
    args["latitude"] = point.latitude;
    args["longitude"] = point.longitude;
    // This copy lives in the coroutine frame, so the callable survives the wait even if the
    // service does not.
    const MapRequest request = m_request;
    const std::optional<Json> answer = co_await request(QStringLiteral("geography"), std::move(args));
    co_return geographyFromMapAnswer(answer.value_or(Json()));
}

} // namespace orvanta
