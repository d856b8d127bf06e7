/*
 * Converts connections, notes, stops and planning to and from Json, puts stops in circular order
 * and decides whether two saved places are the same. The readers fetch optional members through
 * `field`, so null counts as absent. A text member of another type throws, whereas a connection,
 * inline note or start with missing or unusable parts is left out. A stop reads its connection
 * through `TourConnection::fromJson`, and planning reads its notes through `TourInlineNote::read`.
 * Ordering and the same-place test share `haversine`, and the place test compares the same name
 * key that `tourPlaceNameKey` hands to other code.
 */
#include "models/tour.h"

#include "core/errors.h"
#include "core/ids.h"
#include "core/text.h"
#include "models/folded_name.h"
#include "models/record_fields.h"

#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace orvanta {

namespace {

using record_fields::fail;
using record_fields::field;

// An empty string comes back as a present, empty value, so a caller's `value_or` fallback applies
// only to an absent or null member.
std::optional<QString> optionalText(const Json& object, const char* key, const char* what)
{
    const Json* value = field(object, key);
    if (!value)
        return std::nullopt;
    if (!value->is_string())
        fail(what, key);
    return toQString(*value);
}

// Only a plain YYYY-MM-DD of ASCII digits naming a real day; no trimming, no time part.
std::optional<QDate> strictDate(const Json* value)
{
    // Accepts a null pointer, so the result of `field` can be passed straight in.
    if (!value || !value->is_string())
        return std::nullopt;
    static const QRegularExpression pattern(QStringLiteral("^([0-9]{4})-([0-9]{2})-([0-9]{2})$"));
    const auto match = pattern.match(toQString(*value));
    if (!match.hasMatch())
        return std::nullopt;
    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    // The pattern checks only the shape: 2023-02-30 matches it and is refused here, because QDate
    // holds no such day.
    if (!date.isValid())
        return std::nullopt;
    return date;
}

// The zero padding gives the form `strictDate` reads back for years 1 to 9999: 5 March 2024
// becomes 2024-03-05, not 2024-3-5.
QString dateText(const QDate& date)
{
    return QStringLiteral("%1-%2-%3")
        .arg(date.year(), 4, 10, QLatin1Char('0'))
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'));
}

// Null and non-string values answer false, so a connection that names just one port fails the
// check on the other.
bool isPort(const Json* value)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Z]{2}[A-Z0-9]{3}$"));
    return value && value->is_string() && pattern.match(toQString(*value)).hasMatch();
}

bool isNoteId(const QString& id)
{
    static const QRegularExpression pattern(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-8][0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"),
        QRegularExpression::CaseInsensitiveOption);
    // These two ids fail the pattern, the first at its variant digit 0 and the second at its
    // version digit f, so they are compared separately.
    return id == QLatin1String("00000000-0000-0000-0000-000000000000")
        || id == QLatin1String("ffffffff-ffff-ffff-ffff-ffffffffffff") || pattern.match(id).hasMatch();
}

const QStringList& paces()
{
    static const QStringList values { QStringLiteral("relaxed"), QStringLiteral("normal"),
        QStringLiteral("active") };
    return values;
}

const QStringList& interestValues()
{
    static const QStringList values { QStringLiteral("museums"), QStringLiteral("parks"),
        QStringLiteral("food") };
    return values;
}

// Great-circle distance between two points given in degrees, in the unit of `radius`.
double haversine(const PlacePoint& p, const PlacePoint& q, double radius)
{
    constexpr double toRadians = std::numbers::pi / 180.0;
    const double phiP = p.latitude * toRadians;
    const double phiQ = q.latitude * toRadians;
    const double dPhi = phiQ - phiP;
    const double dLambda = (q.longitude - p.longitude) * toRadians;
    double h = std::sin(dPhi / 2) * std::sin(dPhi / 2)
        + std::cos(phiP) * std::cos(phiQ) * std::sin(dLambda / 2) * std::sin(dLambda / 2);
    // Rounding can push h just above 1 for points on opposite sides of the globe; asin would then
    // answer NaN, which breaks every later comparison.
    h = std::clamp(h, 0.0, 1.0);
    return 2 * radius * std::asin(std::sqrt(h));
}

// The route-distance estimate between two stops (mean Earth radius), used to pick the nearest stop
// inside a sector.
double airportEstimate(const PlacePoint& p, const PlacePoint& q)
{
    return haversine(p, q, 6371008.8);
}

double positiveModulo(double value, double modulus)
{
    // fmod keeps the sign of `value`: -90 modulo 360 leaves -90, which the next line lifts to 270.
    const double rest = std::fmod(value, modulus);
    return rest < 0 ? rest + modulus : rest;
}

// The folded name with every run of characters that are neither letters nor digits turned into one
// blank, trimmed.
QString nameKey(const QString& name)
{
    const QString folded = foldedName(name);
    QString key;
    key.reserve(folded.size());
    bool gap = false;
    for (qsizetype i = 0; i < folded.size(); ++i) {
        char32_t c = folded.at(i).unicode();
        qsizetype width = 1;
        // A character outside the basic plane takes two UTF-16 units. Tested singly, neither half
        // is a letter, so the pair is joined before the test and copied whole.
        if (QChar::isHighSurrogate(c) && i + 1 < folded.size() && folded.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(folded.at(i), folded.at(i + 1));
            width = 2;
        }
        if (isLetterOrDigit(c)) {
            // The blank is written only when another letter or digit follows, and not at the
            // start, so the ends need no trimming: "--abc -- 12!" gives "abc 12".
            if (gap && !key.isEmpty())
                key.append(QLatin1Char(' '));
            gap = false;
            key.append(folded.mid(i, width));
        } else {
            gap = true;
        }
        // The loop itself steps by one, so this adds the second unit of a pair.
        i += width - 1;
    }
    return key;
}

} // namespace

// SavedPlaceIndex files places under this key and then confirms them with `sameTourPlace`. Both
// must use the same key, or the index would miss places that the test accepts.
QString tourPlaceNameKey(const QString& name)
{
    return nameKey(name);
}

// --- TourConnection

const QStringList& TourConnection::modes()
{
    static const QStringList values { QStringLiteral("driving"), QStringLiteral("walking"),
        QStringLiteral("boat"), QStringLiteral("transit"), QStringLiteral("flight") };
    return values;
}

Json TourConnection::toJson() const
{
    Json value = Json::object();
    // The member function `toJson` hides the free functions of that name here, hence the qualified
    // calls.
    value["mode"] = orvanta::toJson(mode);
    value["target_latitude"] = target.latitude;
    value["target_longitude"] = target.longitude;
    // Ports are written only as a pair and only for a boat, with the speed only beside them,
    // because `fromJson` refuses a connection with any other combination.
    if (mode == QLatin1String("boat") && fromPort && toPort) {
        value["from_port"] = orvanta::toJson(*fromPort);
        value["to_port"] = orvanta::toJson(*toPort);
        if (speedKnots)
            value["speed_knots"] = *speedKnots;
    }
    if (departureDate)
        value["departure_date"] = orvanta::toJson(dateText(*departureDate));
    return value;
}

// One unusable part drops the whole connection rather than just that part, and nothing is thrown,
// so a stop with a bad connection can still be read.
std::optional<TourConnection> TourConnection::fromJson(const Json& value)
{
    if (!value.is_object())
        return std::nullopt;
    const Json* mode = field(value, "mode");
    if (!mode || !mode->is_string() || !modes().contains(toQString(*mode)))
        return std::nullopt;
    const Json* latitude = field(value, "target_latitude");
    const Json* longitude = field(value, "target_longitude");
    if (!latitude || !latitude->is_number() || !longitude || !longitude->is_number())
        return std::nullopt;
    TourConnection connection;
    connection.mode = toQString(*mode);
    connection.target = PlacePoint { latitude->get<double>(), longitude->get<double>() };
    if (!connection.target.isValid())
        return std::nullopt;

    const Json* fromPort = field(value, "from_port");
    const Json* toPort = field(value, "to_port");
    const Json* speed = field(value, "speed_knots");
    // Any one of the three members demands a boat and two different, well-formed ports. A boat
    // with none of them is still accepted.
    if (fromPort || toPort || speed) {
        if (connection.mode != QLatin1String("boat") || !isPort(fromPort) || !isPort(toPort)
            || *fromPort == *toPort)
            return std::nullopt;
        if (speed) {
            if (!speed->is_number())
                return std::nullopt;
            const double knots = speed->get<double>();
            // Both bounds are allowed: 1 and 60 pass, 0.5 and 60.5 drop the connection.
            if (!std::isfinite(knots) || knots < 1 || knots > 60)
                return std::nullopt;
            connection.speedKnots = knots;
        }
        connection.fromPort = toQString(*fromPort);
        connection.toPort = toQString(*toPort);
    }

    if (const Json* date = field(value, "departure_date")) {
        // A date that is present but unreadable refuses the connection; it is not treated as a
        // missing date.
        connection.departureDate = strictDate(date);
        if (!connection.departureDate)
            return std::nullopt;
    }
    return connection;
}

// --- TourInlineNote

TourInlineNote::TourInlineNote(int position, std::optional<QString> id, QString text, bool red)
    : id(id ? std::move(*id) : uuidV4())
    , text(std::move(text))
    , red(red)
    , position(position)
{ }

Json TourInlineNote::toJson() const
{
    Json value = Json::object();
    value["id"] = orvanta::toJson(id);
    value["text"] = orvanta::toJson(text);
    value["red"] = red;
    value["position"] = position;
    return value;
}

// Unusable elements are skipped one by one and the others keep their stored order; a value that is
// no array gives an empty list.
QList<TourInlineNote> TourInlineNote::read(const Json& value)
{
    QList<TourInlineNote> notes;
    if (!value.is_array())
        return notes;
    QSet<QString> seen;
    for (const Json& element : value) {
        const Json* id = field(element, "id");
        if (!id || !id->is_string() || !isNoteId(toQString(*id)))
            continue;
        const QString noteId = toQString(*id);
        if (seen.contains(noteId))
            continue;
        // The id is recorded before the other members are checked, so a later note with the same
        // id is skipped even when this one is dropped.
        seen.insert(noteId);
        const Json* text = field(element, "text");
        // The limit counts code points, so a character stored as two UTF-16 units counts once.
        if (!text || !text->is_string() || codePointCount(toQString(*text)) > kTextLimit)
            continue;
        const Json* red = field(element, "red");
        if (!red || !red->is_boolean())
            continue;
        const Json* position = field(element, "position");
        if (!position || !position->is_number_integer())
            continue;
        // Each integer is read in the signedness it is stored in, so a huge unsigned value cannot
        // turn negative and slip past the check. 3000000000 is refused, being above 2147483647,
        // and so is -1.
        const bool inRange = position->is_number_unsigned()
            ? position->get<quint64>() <= quint64(std::numeric_limits<int>::max())
            : position->get<qint64>() >= 0 && position->get<qint64>() <= std::numeric_limits<int>::max();
        if (!inRange)
            continue;
        notes.append(
            TourInlineNote(int(position->get<qint64>()), noteId, toQString(*text), red->get<bool>()));
    }
    return notes;
}

// --- TourStop

TourStop::TourStop(SavedPlace place, std::optional<QString> key, std::optional<QString> placeId, int day,
    std::optional<TourConnection> connection, QString tourNotes)
    : key(key ? std::move(*key) : uuidV4())
    , place(std::move(place))
    , placeId(std::move(placeId))
    , day(day)
    , connection(std::move(connection))
    , tourNotes(std::move(tourNotes))
{ }

// The place's own row is the base and the stop's members are written over it. The position comes
// from the caller because a stop does not hold its place in the order.
Json TourStop::toJson(int position) const
{
    Json row = place.toJson();
    row["place_id"] = placeId ? orvanta::toJson(*placeId) : Json(nullptr);
    row["day"] = day;
    row["position"] = position;
    row["connection"] = connection ? connection->toJson() : Json(nullptr);
    row["tour_notes"] = orvanta::toJson(tourNotes);
    row["stop_key"] = orvanta::toJson(key);
    if (place.pendingPhoto)
        row["pending_photo"] = place.pendingPhoto->toPendingValue();
    // Erasing a key that is absent does nothing, so this needs no check.
    row.erase("collection_id");
    return row;
}

TourStop TourStop::fromJson(const Json& row)
{
    constexpr const char* what = "tour stop";
    // Without a stop key the row id serves as the key; without either, the TourStop constructor
    // makes a new one.
    const auto stopKey = optionalText(row, "stop_key", what);
    const auto rowId = optionalText(row, "id", what);
    const auto placeId = optionalText(row, "place_id", what);
    int day = 1;
    if (const Json* value = field(row, "day")) {
        if (!value->is_number_integer())
            fail(what, "day");
        day = int(value->get<qint64>());
    }
    // `value` throws on anything but an object, so the kind of `row` is tested first.
    const auto connection
        = TourConnection::fromJson(row.is_object() ? row.value("connection", Json()) : Json());
    const QString notes = optionalText(row, "tour_notes", what).value_or(QString());

    Json placeRow = row.is_object() ? row : Json::object();
    // A missing or null id is replaced before the place is read, so the place row carries an id.
    // `placeRow` is a copy, and `row` stays untouched.
    placeRow["id"] = orvanta::toJson(rowId ? *rowId : uuidV4());
    return TourStop(
        SavedPlace::fromJson(placeRow), stopKey ? stopKey : rowId, placeId, day, connection, notes);
}

// A connection that does not match stays stored in the stop, so it applies again once a stop at
// its target follows.
std::optional<TourConnection> TourStop::connectionTo(const TourStop& next) const
{
    if (connection && connection->target.latitude == next.place.point.latitude
        && connection->target.longitude == next.place.point.longitude)
        return connection;
    return std::nullopt;
}

// --- TourPlanning

QString tourPlaceSourceValue(TourPlaceSource source)
{
    switch (source) {
    case TourPlaceSource::saved:
        return QStringLiteral("saved");
    case TourPlaceSource::newPlaces:
        return QStringLiteral("new");
    case TourPlaceSource::mixed:
        return QStringLiteral("mixed");
    }
    // Reached only by a value outside the enumerators, such as one cast from a number.
    return QStringLiteral("saved");
}

std::optional<TourPlaceSource> tourPlaceSourceFromValue(const QString& value)
{
    // Compares against the written forms, so the strings stand in one place. A new source must be
    // added to this list too, or it could be written but not read back.
    for (TourPlaceSource source :
        { TourPlaceSource::saved, TourPlaceSource::newPlaces, TourPlaceSource::mixed }) {
        if (tourPlaceSourceValue(source) == value)
            return source;
    }
    return std::nullopt;
}

Json TourPlanning::toJson() const
{
    Json value = Json::object();
    value["destination"] = orvanta::toJson(destination);
    value["source"] = orvanta::toJson(tourPlaceSourceValue(source));
    value["pace"] = orvanta::toJson(pace);
    Json interestList = Json::array();
    for (const QString& interest : interests)
        interestList.push_back(orvanta::toJson(interest));
    value["interests"] = std::move(interestList);
    value["preferences"] = orvanta::toJson(preferences);
    if (!notes.isEmpty())
        value["notes"] = orvanta::toJson(notes);
    Json noteList = Json::array();
    for (const TourInlineNote& note : inlineNotes)
        noteList.push_back(note.toJson());
    value["inline_notes"] = std::move(noteList);
    // An unset first date is written as null, while an unset `starts_on` or `start` is left out;
    // `fromJson` reads both forms as absent.
    value["first_stop_on"] = firstStopOn ? orvanta::toJson(dateText(*firstStopOn)) : Json(nullptr);
    if (startsOn)
        value["starts_on"] = orvanta::toJson(dateText(*startsOn));
    // Only the name, point and address of the start are stored; its other members do not survive a
    // write and a read.
    if (start) {
        Json place = Json::object();
        place["name"] = orvanta::toJson(start->name);
        place["latitude"] = start->point.latitude;
        place["longitude"] = start->point.longitude;
        place["address"] = orvanta::toJson(start->address);
        value["start"] = std::move(place);
    }
    return value;
}

// Text members of the wrong type and interests that are no array throw. Unknown paces, sources and
// interests and unreadable dates are passed over, leaving a default or nothing.
TourPlanning TourPlanning::fromJson(const Json& input, const QString& fallbackName)
{
    constexpr const char* what = "planning";
    const Json value = input.is_object() ? input : Json::object();
    TourPlanning planning;

    if (const Json* start = field(value, "start"); start && start->is_object()) {
        const Json* name = field(*start, "name");
        const Json* latitude = field(*start, "latitude");
        const Json* longitude = field(*start, "longitude");
        if (name && name->is_string() && latitude && latitude->is_number() && longitude
            && longitude->is_number()) {
            const PlacePoint point { latitude->get<double>(), longitude->get<double>() };
            if (point.isValid()) {
                SavedPlace place;
                place.name = toQString(*name);
                place.point = point;
                // Once the name and point are usable, an address of the wrong type throws instead
                // of merely dropping the start.
                place.address = optionalText(*start, "address", what).value_or(QString());
                planning.start = std::move(place);
            }
        }
    }
    planning.startsOn = strictDate(field(value, "starts_on"));
    planning.firstStopOn = strictDate(field(value, "first_stop_on"));
    // The fallback name stands in only for an absent or null destination; a stored empty one stays
    // empty.
    planning.destination = optionalText(value, "destination", what).value_or(fallbackName);
    if (const Json* source = field(value, "source"); source && source->is_string())
        planning.source = tourPlaceSourceFromValue(toQString(*source)).value_or(TourPlaceSource::saved);
    if (const Json* pace = field(value, "pace");
        pace && pace->is_string() && paces().contains(toQString(*pace)))
        planning.pace = toQString(*pace);
    if (const Json* interests = field(value, "interests")) {
        if (!interests->is_array())
            fail(what, "interests");
        for (const Json& interest : *interests) {
            if (interest.is_string() && interestValues().contains(toQString(interest)))
                planning.interests.append(toQString(interest));
        }
    }
    planning.preferences = optionalText(value, "preferences", what).value_or(QString());
    planning.notes = optionalText(value, "notes", what).value_or(QString());
    planning.inlineNotes = TourInlineNote::read(value.value("inline_notes", Json()));
    return planning;
}

// Takes the tour's own `planning` first, then the options of the first `tour_planning` row, and
// last an object holding just the tour's `first_stop_on`.
TourPlanning TourPlanning::fromTour(const TourRecord& tour)
{
    Json planning;
    if (const Json* stored = field(tour, "planning")) {
        planning = *stored;
    } else if (const Json* rows = field(tour, "tour_planning"); rows && rows->is_array() && !rows->empty()) {
        if (const Json* options = field(rows->front(), "options"))
            planning = *options;
    }
    // `planning` starts as null, so null here means that neither source gave anything, including a
    // first row without options.
    if (planning.is_null()) {
        planning = Json::object();
        planning["first_stop_on"] = tour.is_object() ? tour.value("first_stop_on", Json()) : Json();
    }
    const Json* name = field(tour, "name");
    return fromJson(planning, name && name->is_string() ? toQString(*name) : QString());
}

std::optional<QDate> TourPlanning::dateForDay(int day, int firstDay) const
{
    const std::optional<QDate> base = firstStopOn ? firstStopOn : startsOn;
    if (!base)
        return std::nullopt;
    // The day equal to `firstDay` falls on the base date: with a base of 1 June and a first day of
    // 1, day 3 is 3 June.
    return base->addDays(qint64(day) - firstDay);
}

// --- Ordering and identity

QList<TourStop> orderTourStops(const QList<TourStop>& stops, TourOrder order)
{
    // Fewer than three stops come back as they are, before the points are checked, so an invalid
    // point throws only when there is something to order.
    if (order == TourOrder::original || stops.size() < 3)
        return stops;
    for (const TourStop& stop : stops) {
        if (!stop.place.point.isValid())
            throw FormatError(QStringLiteral("Invalid stop"));
    }

    // Longitudes relative to the first stop, so that tours across the 180th meridian stay together.
    const double referenceLongitude = stops.front().place.point.longitude;
    QList<double> relative;
    relative.reserve(stops.size());
    double sumX = 0;
    double sumY = 0;
    for (const TourStop& stop : stops) {
        // Maps the difference into -180 up to, but not including, 180. From a first stop at 179, a
        // stop at -179 gives -358 + 540 = 182, less 180 is 2: two degrees east, not 358 west.
        const double x = positiveModulo(stop.place.point.longitude - referenceLongitude + 540, 360) - 180;
        relative.append(x);
        sumX += x;
        sumY += stop.place.point.latitude;
    }
    const double meanX = sumX / double(stops.size());
    const double meanY = sumY / double(stops.size());

    constexpr double pi = std::numbers::pi;
    const double direction = order == TourOrder::clockwise ? 1.0 : -1.0;
    const auto angleOf = [&](qsizetype index) {
        // With the east offset as the first argument the angle is 0 due north of the centre and
        // grows towards the east, so clockwise is the positive direction.
        return std::atan2(relative[index] - meanX, stops[index].place.point.latitude - meanY);
    };
    const double startAngle = angleOf(0);
    QList<double> progress;
    QList<int> sector;
    for (qsizetype i = 0; i < stops.size(); ++i) {
        // Two angles differ by at most a full turn, so adding 4 pi keeps the sum positive. The
        // first stop gets 0, and the others how far round they lie in the chosen direction.
        const double value = positiveModulo((angleOf(i) - startAngle) * direction + 4 * pi, 2 * pi);
        progress.append(value);
        // Sectors are 45 degrees wide, counted from the first stop: a progress of 100 degrees
        // falls into sector 2.
        sector.append(int(std::floor(value / (pi / 4))));
    }

    QList<TourStop> result { stops.front() };
    QList<qsizetype> remaining;
    for (qsizetype i = 1; i < stops.size(); ++i)
        remaining.append(i);
    qsizetype last = 0;
    while (!remaining.isEmpty()) {
        // The least progress left picks only the sector, not the next stop. With stops at 10, 40
        // and 50 degrees, the first two share sector 0 and either may come first, while the one at
        // 50 waits for both.
        qsizetype first = remaining.front();
        for (qsizetype index : remaining) {
            if (progress[index] < progress[first])
                first = index;
        }
        const int currentSector = sector[first];
        qsizetype best = -1;
        double bestDistance = 0;
        for (qsizetype index : remaining) {
            if (sector[index] != currentSector)
                continue;
            // Measured from the stop placed last, which may lie in the sector before.
            const double distance = airportEstimate(stops[last].place.point, stops[index].place.point);
            // Remaining indexes are in input order, so only a strictly nearer stop replaces the best.
            if (best < 0 || distance < bestDistance) {
                best = index;
                bestDistance = distance;
            }
        }
        // `best` is set by now, since `first` itself lies in the current sector. Each pass moves
        // one stop, so the loop ends.
        result.append(stops[best]);
        remaining.removeOne(best);
        last = best;
    }
    return result;
}

// SavedPlaceIndex looks up candidates by id, provider id and name key only; a further way to match
// added here would need a look-up there as well.
bool sameTourPlace(const SavedPlace& a, const SavedPlace& b)
{
    if (a.id && !a.id->isEmpty() && a.id == b.id)
        return true;
    // When both places carry ids of the same provider, those ids decide: different ones mean
    // different places, even with one name at one spot.
    if (a.provider != QLatin1String("manual") && a.provider == b.provider && a.providerId
        && !a.providerId->isEmpty() && b.providerId && !b.providerId->isEmpty())
        return *a.providerId == *b.providerId;
    if (!a.point.isValid() || !b.point.isValid())
        return false;
    const QString key = nameKey(a.name);
    // Names without any letter or digit all have an empty key and would otherwise match one
    // another.
    if (key.isEmpty())
        return false;
    // 50 metres still counts as the same place. On the same meridian, 0.0004 degrees of latitude
    // is about 44 metres and passes; 0.0005 is about 56 and does not.
    return key == nameKey(b.name) && tourPlaceSeparation(a.point, b.point) <= 50;
}

double tourPlaceSeparation(const PlacePoint& p, const PlacePoint& q)
{
    // The radius is in metres, and so is the result that `sameTourPlace` holds against its limit.
    return haversine(p, q, 6371000.0);
}

} // namespace orvanta
