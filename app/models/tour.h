#pragma once

#include "core/json.h"
#include "models/place.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace orvanta {

// A tour is handled as its JSON map: `name`, `tour_stops` (stop rows), and its planning under
// `planning`, or `tour_planning[0].options` as the backend embeds it, or only a top-level
// `first_stop_on`.
using TourRecord = Json;

// How the traveller gets from a stop to the next one.
struct TourConnection {
    QString mode; // "driving", "walking", "boat", "transit" or "flight"
    // The next stop's point when the connection was set; it applies only while that stop lies exactly
    // there.
    PlacePoint target;
    std::optional<QDate> departureDate;
    std::optional<QString> fromPort; // boats only, UN/LOCODE shape
    std::optional<QString> toPort;
    std::optional<double> speedKnots; // boats only, 1..60

    static const QStringList& modes();

    // {mode, target_latitude, target_longitude, [from_port, to_port, [speed_knots]], [departure_date]}:
    // the port keys only for a boat with both ports set.
    Json toJson() const;
    // Any value; none unless every rule holds (known mode, valid target, port and speed rules, a
    // real YYYY-MM-DD date). Nothing is reported for an invalid value.
    static std::optional<TourConnection> fromJson(const Json& value);

    bool operator==(const TourConnection&) const = default;
};

// A free note placed in the timeline of a tour's stops.
struct TourInlineNote {
    static constexpr int kTextLimit = 4000; // code points

    QString id; // a new random UUID when not given
    QString text;
    bool red = false;
    int position = 0; // index in the merged timeline of stops and notes

    explicit TourInlineNote(
        int position, std::optional<QString> id = std::nullopt, QString text = {}, bool red = false);

    // {id, text, red, position}.
    Json toJson() const;
    // The valid notes of a stored list: a UUID id not seen before in the list, a text of at most 4,000
    // code points, a boolean `red` and an integer position >= 0. Anything else is skipped silently;
    // a value that is not a list gives no notes.
    static QList<TourInlineNote> read(const Json& value);

    bool operator==(const TourInlineNote&) const = default;
};

// One stop of a tour. `key`, `place` and `placeId` are fixed when the stop is made (a stop that gets
// another place is a new stop keeping the old key); the owner of the stop list changes `day`,
// `connection` and `tourNotes` in place.
struct TourStop {
    QString key; // stable inside its tour; survives edits and reordering
    SavedPlace place;
    std::optional<QString> placeId; // the user's own saved place this stop stands for
    int day = 1; // 1-based
    std::optional<TourConnection> connection;
    QString tourNotes;

    explicit TourStop(SavedPlace place, std::optional<QString> key = std::nullopt,
        std::optional<QString> placeId = std::nullopt, int day = 1,
        std::optional<TourConnection> connection = std::nullopt, QString tourNotes = {});

    // The stop row: the place's JSON without `collection_id`, then `place_id`, `day`, `position`,
    // `connection`, `tour_notes`, `stop_key` and, only while the place has a photo waiting for upload,
    // `pending_photo` (PhotoDraft::toPendingValue; the tour store uploads it and removes the key).
    Json toJson(int position) const;
    // A stored row: key from `stop_key`, else `id`, else new; the place carries the row's `id` (or a new
    // UUID). TypeError when `stop_key`, `id`, `place_id` or `tour_notes` is present and not text, or
    // `day` is present and not an integer, and for an unreadable place.
    static TourStop fromJson(const Json& row);

    // The stored transfer to `next`, while `next` still lies exactly at its target.
    std::optional<TourConnection> connectionTo(const TourStop& next) const;

    bool operator==(const TourStop&) const = default;
};

// Where a tour's places come from.
enum class TourPlaceSource { saved, newPlaces, mixed };

QString tourPlaceSourceValue(TourPlaceSource source); // "saved", "new", "mixed"
std::optional<TourPlaceSource> tourPlaceSourceFromValue(const QString& value);

// The planning preferences of a tour.
struct TourPlanning {
    QString destination;
    QString pace = QStringLiteral("normal"); // "relaxed", "normal" or "active"
    QString preferences;
    QString notes;
    TourPlaceSource source = TourPlaceSource::saved;
    QStringList interests; // among "museums", "parks", "food"; repeats kept
    std::optional<QDate> startsOn;
    std::optional<QDate> firstStopOn;
    std::optional<SavedPlace> start; // a manual place
    QList<TourInlineNote> inlineNotes;

    // {destination, source, pace, interests, preferences, [notes], inline_notes, first_stop_on,
    // [starts_on], [start {name, latitude, longitude, address}]}.
    Json toJson() const;
    // Any value (a non-map reads as an empty map). Invalid dates, start places, paces, sources and
    // interests fall back silently; `destination`, `preferences`, `notes` of another type than text,
    // `interests` that is not a list and a start `address` that is not text throw TypeError.
    static TourPlanning fromJson(const Json& value, const QString& fallbackName);
    // The planning of a tour record: `planning`, else `tour_planning[0].options`, else only the
    // top-level `first_stop_on`; the tour's name is the fallback destination.
    static TourPlanning fromTour(const TourRecord& tour);

    // The calendar date of tour day `day`, counting `firstDay` as the base date (`firstStopOn`, else
    // `startsOn`); none without either.
    std::optional<QDate> dateForDay(int day, int firstDay = 1) const;

    bool operator==(const TourPlanning&) const = default;
};

// Stop orders: keep the given order, or sweep once around the stops from the first one.
enum class TourOrder { original, clockwise, counterclockwise };

// A new list in the chosen order; the first stop stays first. FormatError "Invalid stop" when ordering
// is needed (3 or more stops, not `original`) and any point is invalid.
QList<TourStop> orderTourStops(const QList<TourStop>& stops, TourOrder order);

// Whether two places are the same real place: same id; else, for the same non-manual provider with
// both provider ids set, equal provider ids; else equal non-empty name keys within 50 m. Not
// symmetric: only a's provider and a's name key are tested for "manual" and emptiness.
bool sameTourPlace(const SavedPlace& a, const SavedPlace& b);
// The name key that test compares: the folded name, every run of characters that are neither
// letters nor digits one blank, trimmed.
QString tourPlaceNameKey(const QString& name);

// Haversine distance in metres with the Earth radius 6,371,000 m, points taken as they are.
double tourPlaceSeparation(const PlacePoint& p, const PlacePoint& q);

} // namespace orvanta
