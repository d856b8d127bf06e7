#pragma once

#include "models/place_geography.h"
#include "models/place_point.h"
#include "services/place_search_service.h"

#include <QCoroTask>

namespace orvanta {

// In which city and country a point lies, asked of the map page and checked strictly, so the answer
// can go straight into a place's `city` and `country`. Stateless; it adds no time-out of its own
// (callers that must not wait long bound the call) and never retries.
class PlaceGeographyService {
public:
    explicit PlaceGeographyService(MapRequest request = {});

    // FormatError "Invalid point" before anything is sent for a point that is not valid; FormatError
    // "Invalid geography" for an answer of the wrong shape, a city over 200 UTF-16 units or a country
    // that is not two letters. An empty answer is no data, not a failure.
    QCoro::Task<PlaceGeography> resolve(PlacePoint point) const;

private:
    MapRequest m_request;
};

} // namespace orvanta
