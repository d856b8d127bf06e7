#pragma once

#include "core/json.h"
#include "models/place.h"
#include "models/place_point.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

namespace orvanta {

// A request to the hidden map page: method and arguments in, the page's answer (none for no value)
// out. The program sends it through the map's page bridge; tests script it.
using MapRequest = std::function<QCoro::Task<std::optional<Json>>(QString method, Json args)>;
// The channel to the program's own hidden map page: the map installs it when it starts; until then
// every request through it fails with StateError.
void installDesktopMapRequest(MapRequest request);
MapRequest desktopMapRequest();

// Whether a typed query is long enough to send to a search: at least 3 UTF-16 units after trimming,
// or 2 code points when one of them is Han, kana or Hangul, whose single characters carry whole
// syllables or words (東京, 서울).
bool searchableQuery(const QString& query);

// The map page's own place search over the desktop map bridge. Every row becomes an unsaved place
// (no id, provider "apple", the pin icon); a row of the wrong shape fails the whole call, rows with
// an invalid point or a blank name are dropped, and the page's order is kept. Stateless: calls may
// overlap, and dropping superseded answers is the caller's business. It adds no time-out and no
// retry of its own; the bridge's failures reach the caller as they came.
class PlaceSearchService {
public:
    explicit PlaceSearchService(MapRequest request = {});

    // Nothing is sent for a query too short to search (see searchableQuery); the trimmed query is.
    QCoro::Task<QList<SavedPlace>> search(
        QString query, QString language, bool pointsOfInterestOnly = false) const;
    // FormatError "Invalid point" for a point that is not valid, before anything is sent.
    QCoro::Task<QList<SavedPlace>> nearby(PlacePoint point) const;
    // The place behind an Apple Maps identifier: "I" and 1 to 16 upper-case hexadecimal digits, taken
    // as given (FormatError "Invalid Apple identifier" otherwise). None when the page finds nothing.
    QCoro::Task<std::optional<SavedPlace>> resolveApplePlace(QString identifier) const;
    // Asks the page to abandon a pending resolution.
    QCoro::Task<void> cancelAppleResolution() const;

    static bool isAppleIdentifier(const QString& identifier);

private:
    MapRequest m_request;
};

} // namespace orvanta
