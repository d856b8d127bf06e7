/*
 * Turns the JSON answers of a map page into places, geography and routes, and writes the page's
 * start configuration and list changes as JSON. Search rows and a single resolved place go through
 * the same row reader, and a route's line through the path reader. Answers of the wrong shape
 * throw a FormatError, while parts that can be spared, such as a route's time or path, are left
 * out. The functions keep no state between calls, so they can be used in any order.
 */
#include "services/map_page_protocol.h"

#include "core/errors.h"
#include "core/text.h"

#include <QRegularExpression>
#include <cmath>

namespace orvanta {

namespace {

const QString kInvalidMapAnswer = QStringLiteral("Invalid map answer");

FormatError invalidMapAnswer()
{
    return FormatError(kInvalidMapAnswer);
}

// Text, or none for an absent or null key; another type fails with `failure`.
std::optional<QString> optionalText(const Json& object, const char* key, const QString& failure)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    if (!it->is_string())
        throw FormatError(failure);
    return toQString(*it);
}

// Has two ways to refuse a row: a wrong type throws, since the answer as a whole is then
// malformed, while well-typed but useless content, such as the name "  ", gives none and costs
// only that row.
std::optional<SavedPlace> placeFromRow(const Json& row)
{
    if (!row.is_object())
        throw invalidMapAnswer();
    const auto name = row.find("name");
    const auto latitude = row.find("latitude");
    const auto longitude = row.find("longitude");
    if (name == row.end() || !name->is_string() || latitude == row.end() || !latitude->is_number()
        || longitude == row.end() || !longitude->is_number())
        throw invalidMapAnswer();
    SavedPlace place;
    place.name = toQString(*name);
    place.point = PlacePoint { latitude->get<double>(), longitude->get<double>() };
    place.address = optionalText(row, "address", kInvalidMapAnswer).value_or(QString());
    place.city = optionalText(row, "city", kInvalidMapAnswer).value_or(QString());
    place.country = optionalText(row, "country", kInvalidMapAnswer).value_or(QString());
    // The default stands in for an absent or null category; an empty text is kept as it is.
    place.category = optionalText(row, "category", kInvalidMapAnswer).value_or(QStringLiteral("other"));
    place.providerId = optionalText(row, "providerId", kInvalidMapAnswer);
    place.provider = QStringLiteral("apple");
    place.icon = kDefaultPlaceIcon;
    // Tested after the optional keys, so a row with a blank name still throws when its address is
    // a number.
    if (!place.point.isValid() || trimText(place.name).isEmpty())
        return std::nullopt;
    return place;
}

// The type is tested first because get<double> throws for text or null. 0 passes; -1 and infinity
// do not.
bool usableNumber(const Json& value)
{
    return value.is_number() && std::isfinite(value.get<double>()) && value.get<double>() >= 0;
}

} // namespace

Json MapBootConfig::toJson() const
{
    Json config = Json::object();
    config["render"] = render;
    // The qualified name is needed: inside this method plain toJson finds the member, which takes
    // no argument.
    config["language"] = orvanta::toJson(language);
    // The key is written even without a scene, holding null.
    config["scene"] = scene ? *scene : Json(nullptr);
    return config;
}

QList<SavedPlace> placesFromMapAnswer(const Json& answer)
{
    if (answer.is_null())
        return {};
    if (!answer.is_array())
        throw invalidMapAnswer();
    QList<SavedPlace> places;
    // Every row is checked before any is kept: one malformed row fails the whole answer.
    for (const Json& row : answer) {
        if (std::optional<SavedPlace> place = placeFromRow(row))
            places.append(std::move(*place));
    }
    return places;
}

std::optional<SavedPlace> placeFromMapAnswer(const Json& answer)
{
    // Null, a list or text means no place here, whereas the list reader above throws for text.
    if (!answer.is_object())
        return std::nullopt;
    return placeFromRow(answer);
}

PlaceGeography geographyFromMapAnswer(const Json& answer)
{
    const QString invalid = QStringLiteral("Invalid geography");
    if (answer.is_null())
        return {};
    if (!answer.is_object())
        throw FormatError(invalid);
    PlaceGeography geography;
    geography.city = trimText(optionalText(answer, "city", invalid).value_or(QString()));
    // Trimming and upper-casing come before the check, so " cz " passes as "CZ" and a country of
    // spaces counts as empty.
    geography.country = upperCase(trimText(optionalText(answer, "country", invalid).value_or(QString())));
    static const QRegularExpression countryCode(QStringLiteral("^[A-Z]{2}$"));
    // The length is that of the trimmed city: 200 units pass, 201 fail.
    if (utf16Length(geography.city) > 200
        || (!geography.country.isEmpty() && !countryCode.match(geography.country).hasMatch()))
        throw FormatError(invalid);
    return geography;
}

QList<PlacePoint> routePathFromJson(const Json& value)
{
    // Checked before anything is reserved, so an oversized list costs no memory here. One point
    // makes no line and gives the empty path, as do 20,001.
    if (!value.is_array() || value.size() < 2 || value.size() > size_t(kMaxRoutePathPoints))
        return {};
    QList<PlacePoint> path;
    path.reserve(qsizetype(value.size()));
    for (const Json& point : value) {
        // Returning here drops the points already read: a path is taken whole or not at all.
        if (!point.is_object())
            return {};
        const auto latitude = point.find("latitude");
        const auto longitude = point.find("longitude");
        if (latitude == point.end() || !latitude->is_number() || longitude == point.end()
            || !longitude->is_number())
            return {};
        const PlacePoint read { latitude->get<double>(), longitude->get<double>() };
        if (!read.isValid())
            return {};
        path.append(read);
    }
    return path;
}

MapRoute routeFromMapAnswer(const Json& answer, const QString& mode)
{
    const FormatError unavailable(QStringLiteral("Route unavailable"));
    if (!answer.is_object())
        throw unavailable;
    const auto meters = answer.find("meters");
    const auto answeredMode = answer.find("mode");
    // The order matters: each iterator is compared with end() before it is read, and the mode is
    // converted only once it is known to be text. An answer for "driving" when "walking" was asked
    // for throws.
    if (meters == answer.end() || !usableNumber(*meters) || answeredMode == answer.end()
        || !answeredMode->is_string() || toQString(*answeredMode) != mode)
        throw unavailable;
    MapRoute route;
    route.meters = meters->get<double>();
    route.mode = mode;
    // Unlike the distance, a time of -5 or a text only leaves the field unset.
    if (const auto seconds = answer.find("seconds"); seconds != answer.end() && usableNumber(*seconds))
        route.seconds = seconds->get<double>();
    if (const auto path = answer.find("path"); path != answer.end())
        route.path = routePathFromJson(*path);
    return route;
}

// From [A, B, C] to [A, X, C] the result is one splice, at 1, remove 1, insert [X]; to [A, C] it
// is at 1, remove 1, insert nothing. Equal lists give an empty array, which differs from none:
// nothing has to change, rather than the whole list has to be sent.
std::optional<Json> mapPlacesChanges(const Json& held, const Json& next)
{
    if (!held.is_array() || !next.is_array())
        return std::nullopt;
    return placeListSplices(
        held.size(), next.size(), [&](size_t i, size_t j) { return held[i] == next[j]; },
        [&](size_t j) { return next[j]; });
}

} // namespace orvanta
