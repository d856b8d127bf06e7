/*
 * Translates between the program's map scenes and the JSON exchanged with the map page. Outgoing,
 * a scene becomes a document, and place lists can be sent whole or as splices against the list
 * held before; the comparison functions decide whether anything the page is sent has changed.
 * Incoming, page events are checked field by field before they become points or places. The link
 * checks at the end decide which web addresses may be opened from a map or a photo credit.
 */
#include "map/map_scene.h"

#include "services/map_page_protocol.h"
#include "services/outside_link.h"

#include <algorithm>
#include <cmath>

namespace orvanta {

// The fields written here are the very ones sameMapPlace compares. A field added here must be
// added there too, or a change to it would go unnoticed and never be sent.
Json mapPlaceJson(const SavedPlace& place)
{
    Json object = Json::object();
    object["id"] = toJson(place.id.value_or(QString()));
    object["name"] = toJson(place.name);
    object["icon"] = toJson(place.icon);
    // Written as null when unset, so the key is present for every place.
    object["visitStatus"] = place.visitStatus ? toJson(*place.visitStatus) : Json(nullptr);
    object["latitude"] = place.point.latitude;
    object["longitude"] = place.point.longitude;
    return object;
}

Json mapPlacesJson(const QList<SavedPlace>& places)
{
    Json list = Json::array();
    list.get_ref<Json::array_t&>().reserve(places.size());
    for (const SavedPlace& place : places)
        list.push_back(mapPlaceJson(place));
    return list;
}

namespace {

bool sameNumber(double a, double b)
{
    return a == b; // NaN compares unequal to itself, which is what makes it a change
}

} // namespace

Json mapPointJson(const PlacePoint& point)
{
    Json object = Json::object();
    object["latitude"] = point.latitude;
    object["longitude"] = point.longitude;
    return object;
}

// A missing id equals an empty one, because mapPlaceJson sends both as an empty string. Fields the
// page does not receive, such as the address, are ignored.
bool sameMapPlace(const SavedPlace& a, const SavedPlace& b)
{
    return sameNumber(a.point.latitude, b.point.latitude) && sameNumber(a.point.longitude, b.point.longitude)
        && a.id.value_or(QString()) == b.id.value_or(QString()) && a.name == b.name && a.icon == b.icon
        && a.visitStatus == b.visitStatus;
}

bool sameMapPlaces(const QList<SavedPlace>& a, const QList<SavedPlace>& b)
{
    if (a.size() != b.size())
        return false;
    // The lists the screens hand over again are mostly the very same list, shared.
    if (a.constData() == b.constData())
        return true;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (!sameMapPlace(a[i], b[i]))
            return false;
    return true;
}

// An empty array means that nothing changed. Lists sharing the same storage are answered at once,
// without comparing places.
std::optional<Json> mapPlaceListChanges(const QList<SavedPlace>& held, const QList<SavedPlace>& next)
{
    if (held.size() == next.size() && held.constData() == next.constData())
        return Json::array();
    // The places are compared and written through callbacks by index, so only those that go into a
    // splice are turned into JSON.
    return placeListSplices(
        size_t(held.size()), size_t(next.size()),
        [&](size_t i, size_t j) { return sameMapPlace(held[qsizetype(i)], next[qsizetype(j)]); },
        [&](size_t j) { return mapPlaceJson(next[qsizetype(j)]); });
}

std::optional<Json> mapPlaceSplicesJson(const QList<MapPlacesEdit::Splice>& splices)
{
    size_t sent = 0;
    Json changes = Json::array();
    for (const MapPlacesEdit::Splice& splice : splices) {
        // A splice costs the larger of its two sides: removing 3 and inserting 5 counts as 5. A
        // total equal to the limit still passes; one above it gives no value at all and not a
        // shortened list.
        sent += size_t(std::max(splice.remove, splice.insert.size()));
        if (sent > kMaxPlaceChanges)
            return std::nullopt;
        changes.push_back(Json {
            { "at", splice.at }, { "remove", splice.remove }, { "insert", mapPlacesJson(splice.insert) } });
    }
    return changes;
}

// Tells whether the splices alter anything that is drawn. Replacing places by equal ones gives
// false, even if fields the page does not receive differ.
bool mapPlaceSplicesDraw(const QList<SavedPlace>& held, const QList<MapPlacesEdit::Splice>& splices)
{
    // While every splice keeps the length, a place's spot in `held` is its spot after the splices.
    for (const MapPlacesEdit::Splice& splice : splices) {
        // A splice that changes the length counts as a change without comparing places. So does
        // one outside the list, which also keeps the reads below in range: with 3 places held,
        // replacing 2 at position 2 reaches 4 and returns true.
        if (splice.remove != splice.insert.size() || splice.at < 0 || splice.at + splice.remove > held.size())
            return true;
        for (qsizetype i = 0; i < splice.remove; ++i)
            if (!sameMapPlace(held.at(splice.at + i), splice.insert.at(i)))
                return true;
    }
    return false;
}

// Camera and centre are written only with `move`, and the places only with `withPlaces`, so an
// update can leave the view or the list out. Optional parts that are unset have no key, which
// differs from an empty list.
Json mapSceneDocument(const MapScene& scene, const MapDocumentContext& context, bool move, bool withPlaces)
{
    Json document = Json::object();
    document["dark"] = context.dark;
    document["unconfiguredMessage"] = toJson(context.unconfiguredMessage);
    document["selectable"] = bool(scene.onPointSelected);
    document["selectablePOIs"] = bool(scene.onPoiSelected);
    // Expansion is offered neither on a map that is already expanded nor on one used for picking a
    // point.
    document["expandable"] = !context.expanded && !scene.onPointSelected;
    document["preferInlinePlaceSelection"] = scene.preferInlinePlaceSelection;
    document["category"] = "all";
    document["tour"] = scene.tour;
    // An empty set of ids is still sent, as an empty array; only an unset one is left out.
    if (scene.tourPlaceIds) {
        Json ids = Json::array();
        for (const QString& id : *scene.tourPlaceIds)
            ids.push_back(toJson(id));
        document["tourPlaceIds"] = std::move(ids);
    }
    if (scene.routeLines) {
        Json lines = Json::array();
        for (const QList<PlacePoint>& line : *scene.routeLines) {
            Json points = Json::array();
            for (const PlacePoint& point : line)
                points.push_back(mapPointJson(point));
            lines.push_back(std::move(points));
        }
        document["routeLines"] = std::move(lines);
    }
    document["showUserLocation"] = scene.showUserLocation;
    if (move) {
        // The camera is optional, but the centre is sent with every move.
        if (const auto camera = scene.camera())
            document["camera"] = camera->toNative();
        document["center"] = mapPointJson(scene.centerPoint());
    }
    if (withPlaces)
        document["places"] = mapPlacesJson(scene.places);
    // The selected place only adds to a selected point; without a point it is not sent. Its name,
    // icon and status are missing from the document when the point stands alone.
    if (scene.selectedPoint) {
        Json selected = mapPointJson(*scene.selectedPoint);
        if (scene.selectedPlace) {
            selected["name"] = toJson(scene.selectedPlace->name);
            selected["icon"] = toJson(scene.selectedPlace->icon);
            selected["visitStatus"] = scene.selectedPlace->visitStatus
                ? toJson(*scene.selectedPlace->visitStatus)
                : Json(nullptr);
        }
        document["selected"] = std::move(selected);
    }
    return document;
}

// A new revision counts as a move even when the centre is unchanged. The comparison is exact, with
// no tolerance, and a NaN coordinate counts as a move each time.
bool mapSceneMoves(const MapScene& before, const MapScene& after)
{
    const PlacePoint a = before.centerPoint();
    const PlacePoint b = after.centerPoint();
    return before.revision != after.revision || !sameNumber(a.latitude, b.latitude)
        || !sameNumber(a.longitude, b.longitude);
}

// Gives no value unless the event is an object with two numeric coordinates that form a valid
// point. The type checks come before the reads because get<double> throws on a value such as a
// string.
std::optional<PlacePoint> mapEventPoint(const Json& event)
{
    if (!event.is_object())
        return std::nullopt;
    const auto latitude = event.find("latitude");
    const auto longitude = event.find("longitude");
    if (latitude == event.end() || longitude == event.end() || !latitude->is_number()
        || !longitude->is_number())
        return std::nullopt;
    const PlacePoint point { latitude->get<double>(), longitude->get<double>() };
    if (!point.isValid())
        return std::nullopt;
    return point;
}

std::optional<SavedPlace> poiPlaceFromEvent(const Json& event)
{
    const auto point = mapEventPoint(event);
    if (!point)
        return std::nullopt;
    const auto name = event.find("name");
    if (name == event.end() || !name->is_string())
        return std::nullopt;
    const QString nameText = toQString(*name);
    // The limit counts UTF-16 units, so a character outside the basic plane uses two of the 200.
    // Trimming serves only the emptiness test; the name is kept with its spaces.
    if (nameText.trimmed().isEmpty() || nameText.size() > 200)
        return std::nullopt;
    // A key the page sent in another shape means the event as a whole cannot be trusted.
    QString texts[3];
    const char* keys[3] = { "address", "city", "country" };
    for (int i = 0; i < 3; ++i) {
        const auto found = event.find(keys[i]);
        // A missing key leaves the text empty, while one that is present but not a string, null
        // included, rejects the event.
        if (found == event.end())
            continue;
        if (!found->is_string())
            return std::nullopt;
        texts[i] = toQString(*found);
    }
    // Stays unset when the page sends no id, so that an absent id and an empty one remain
    // distinct.
    std::optional<QString> providerId;
    if (const auto found = event.find("providerId"); found != event.end()) {
        if (!found->is_string())
            return std::nullopt;
        providerId = toQString(*found);
    }
    SavedPlace place;
    place.name = nameText;
    place.point = *point;
    place.address = texts[0];
    place.city = texts[1];
    place.country = texts[2];
    place.provider = QStringLiteral("apple");
    place.providerId = providerId;
    place.category = QStringLiteral("other");
    place.icon = kDefaultPlaceIcon;
    return place;
}

// An empty domain allows nothing. Host and domain are compared in lower case.
bool externalMapLinkAllowed(const QUrl& url, const QString& domain)
{
    if (domain.isEmpty() || !isOpenableLink(url))
        return false;
    const QString host = url.host().toLower();
    const QString lowerDomain = domain.toLower();
    // The added dot ties the match to a whole label: for example.com, maps.example.com passes and
    // myexample.com does not.
    return host == lowerDomain || host.endsWith(QLatin1Char('.') + lowerDomain);
}

bool photoCreditLinkAllowed(const QUrl& url, const QString& domain, const QString& shortLinkHost)
{
    if (externalMapLinkAllowed(url, domain))
        return true;
    // The short-link host must match in full, ignoring case; unlike the domain, it does not admit
    // subdomains. An empty one switches this second chance off.
    return !shortLinkHost.isEmpty() && isOpenableLink(url)
        && url.host().compare(shortLinkHost, Qt::CaseInsensitive) == 0;
}

} // namespace orvanta
