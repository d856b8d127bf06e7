/*
 * Turns JSON rows into places, collections, tags and the account status, writes a place back as
 * JSON and makes changed copies of it. The readers are templates over the kind of JSON value, so a
 * tree given to fromJson and a row handed over by readRows obey the same field rules. Apart from
 * the exactly-true flags, a present value of the wrong type ends in `fail`. A list answer of
 * places is read with one pool of shared texts. The copying methods alter a copy of the place and
 * leave the place itself untouched.
 */
#include "models/place.h"

#include "core/errors.h"
#include "core/json_document.h"
#include "core/text.h"
#include "models/record_fields.h"

#include <QSet>
#include <cmath>
#include <limits>

namespace orvanta {

namespace {

using record_fields::fail;
using record_fields::field;

// Reading rules, written once for both kinds of JSON value (core/json_document.h): a Json tree
// handed over by a caller and a fast-parsed answer of many rows.

// The member `key`; none when absent or null.
template <typename Value> std::optional<Value> present(const Value& row, const char* key)
{
    // Null and absent become one case here, so each reader built on this gives both the default or
    // fails on both.
    auto value = row.field(key);
    if (value && value->isNull())
        return std::nullopt;
    return value;
}

// Null fails like a missing key, but an empty text passes.
template <typename Value> QString requiredText(const Value& row, const char* key, const char* what)
{
    const auto value = present(row, key);
    if (!value || !value->isString())
        fail(what, key);
    return value->text();
}

template <typename Value> double requiredNumber(const Value& row, const char* key, const char* what)
{
    const auto value = present(row, key);
    if (!value || !value->isNumber())
        fail(what, key);
    return value->number();
}

template <typename Value>
QString text(const Value& row, const char* key, const QString& fallback, const char* what)
{
    const auto value = present(row, key);
    if (!value)
        return fallback;
    if (!value->isString())
        fail(what, key);
    return value->text();
}

template <typename Value>
std::optional<QString> optionalText(const Value& row, const char* key, const char* what)
{
    const auto value = present(row, key);
    if (!value)
        return std::nullopt;
    if (!value->isString())
        fail(what, key);
    return value->text();
}

// A JSON number as an integer, the fraction cut off. Out-of-range values saturate rather than overflow.
template <typename Int, typename Value> Int truncatedNumber(const Value& value)
{
    // Integers are clamped without a detour through double, which cannot hold every 64-bit value
    // exactly. An unsigned value needs only the upper bound: read as int, 3000000000 becomes
    // 2147483647.
    if (value.isInteger())
        return value.isUnsigned()
            ? Int(std::min<quint64>(value.unsignedInteger(), quint64(std::numeric_limits<Int>::max())))
            : Int(std::clamp<qint64>(
                value.integer(), std::numeric_limits<Int>::min(), std::numeric_limits<Int>::max()));
    // Cuts towards zero: 4.9 gives 4 and -4.9 gives -4.
    const double number = std::trunc(value.number());
    // The negated comparison also catches NaN, which compares false with everything and so ends at
    // the minimum.
    if (!(number > double(std::numeric_limits<Int>::min())))
        return std::numeric_limits<Int>::min();
    // As a double, the largest qint64 rounds up to 2^63, so a number equal to that bound must
    // saturate too: converting it would overflow.
    if (!(number < double(std::numeric_limits<Int>::max())))
        return std::numeric_limits<Int>::max();
    return Int(number);
}

template <typename Value> Json objectField(const Value& row, const char* key, const char* what)
{
    const auto value = present(row, key);
    if (!value)
        return Json::object();
    if (!value->isObject())
        fail(what, key);
    return value->toJson();
}

// Lenient: any ISO-8601 date or date-time. The calendar day is the one written in the text, so an
// offset-bearing time never moves the visit to a neighbouring day.
std::optional<QDate> lenientDate(const QString& text)
{
    // A plain day names no moment, so it is not turned into the local zone's midnight: that midnight
    // does not exist where clocks jump at midnight (the day daylight saving starts in Chile, say),
    // and the visit date was lost there.
    if (const std::optional<QDate> day = parseIsoDate(text))
        return day;
    // The day written in the text: an offset-bearing time never moves the visit to a neighbouring day.
    if (!parseIso8601(text))
        return std::nullopt;
    // The first ten characters hold the day: "2024-05-01T23:30:00-05:00" gives 1 May, although
    // that moment is already 2 May in UTC.
    return parseIsoDate(text.trimmed().left(10));
}

QString paddedDate(const QDate& date)
{
    // The sign stays outside the four padded digits: 3 May 987 gives "0987-05-03", and the year
    // -44 starts with "-0044".
    const int year = date.year();
    const QString yearText = QStringLiteral("%1").arg(std::abs(year), 4, 10, QLatin1Char('0'));
    return QStringLiteral("%1%2-%3-%4")
        .arg(year < 0 ? QStringLiteral("-") : QString(), yearText)
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'));
}

// None becomes an explicit null, so the key stays in the written row.
Json optionalJson(const std::optional<QString>& value)
{
    return value ? toJson(*value) : Json(nullptr);
}

Json textList(const QStringList& values)
{
    Json list = Json::array();
    for (const QString& value : values)
        list.push_back(toJson(value));
    return list;
}

// Goes past `present` and `fail` on purpose: a missing key, null, 1 or "true" simply counts as
// false.
template <typename Value> bool isExactlyTrue(const Value& object, const char* key)
{
    const auto value = object.field(key);
    return value && value->isBool() && value->boolean();
}

bool isExactlyTrue(const Json& object, const char* key)
{
    return isExactlyTrue(JsonTreeValue(object), key);
}

// Texts that many places of one archive share (a country, a city, a visit status, a category, the
// default icon and provider) are held once for the rows of one answer: each place would otherwise
// keep a heap copy of its own of every one of them.
class SharedTexts {
public:
    // With the defaults in the pool from the start, a row that spells one out shares the same text
    // as well.
    SharedTexts()
    {
        for (const QString& text : { kDefaultPlaceIcon, QStringLiteral("manual"), QStringLiteral("other"),
                 QStringLiteral("wish"), QStringLiteral("visited") })
            m_texts.insert(text);
    }

    QString operator()(QString text)
    {
        // Long texts are rarely shared, and the pool stays small for an archive of many cities.
        if (text.size() > kLongest)
            return text;
        // QString shares its data between copies, so handing out the pooled text lets the row's
        // own copy go.
        if (const auto found = m_texts.constFind(text); found != m_texts.cend())
            return *found;
        // A full pool still serves the texts it holds; new ones pass through unshared.
        if (m_texts.size() < kMostTexts)
            m_texts.insert(text);
        return text;
    }
    std::optional<QString> operator()(std::optional<QString> text)
    {
        return text ? std::optional((*this)(std::move(*text))) : std::nullopt;
    }

private:
    static constexpr qsizetype kLongest = 48;
    static constexpr qsizetype kMostTexts = 8192;
    QSet<QString> m_texts;
};

// The first bad field ends the row, so the order of the reads decides which key an error names.
// The pool affects only where texts are stored, not their values, and may therefore serve many
// rows.
template <typename Value> SavedPlace readPlace(const Value& row, SharedTexts& shared)
{
    constexpr const char* what = "place";
    SavedPlace place;
    place.id = requiredText(row, "id", what);
    place.name = requiredText(row, "name", what);
    place.point
        = PlacePoint { requiredNumber(row, "latitude", what), requiredNumber(row, "longitude", what) };
    place.address = text(row, "address", {}, what);
    place.description = text(row, "description", {}, what);
    place.notes = text(row, "notes", {}, what);
    place.collectionId = optionalText(row, "collection_id", what);
    place.provider = shared(text(row, "provider", QStringLiteral("manual"), what));
    place.providerId = optionalText(row, "provider_id", what);
    if (const auto photos = present(row, "photos")) {
        if (!photos->isArray())
            fail(what, "photos");
        place.photos.reserve(photos->size());
        photos->forEach([&](const Value& photo) {
            if (!photo.isObject())
                fail(what, "photos");
            place.photos.append(photo.toJson());
        });
    }
    place.category = shared(text(row, "category", QStringLiteral("other"), what));
    place.icon = shared(text(row, "icon", kDefaultPlaceIcon, what));
    place.visitStatus = shared(optionalText(row, "visit_status", what));
    // Two degrees of strictness: a value that is not text fails the row, while a text that is no
    // date merely leaves the visit day empty.
    if (const auto visitedOn = optionalText(row, "visited_on", what))
        place.visitedOn = lenientDate(*visitedOn);
    if (const auto rating = present(row, "rating")) {
        if (!rating->isNumber())
            fail(what, "rating");
        place.rating = truncatedNumber<int>(*rating);
    }
    place.city = shared(text(row, "city", {}, what));
    place.country = shared(text(row, "country", {}, what));
    place.cityUnavailable = isExactlyTrue(row, "city_unavailable");
    place.webInfo = objectField(row, "web_info", what);
    place.importMetadata = objectField(row, "import_metadata", what);
    // Reading takes the joined membership rows, each an object with its `collection_id`; toJson
    // writes the bare ids under `collection_ids`, a key that is not read here.
    if (const auto memberships = present(row, "place_collection_memberships")) {
        if (!memberships->isArray())
            fail(what, "place_collection_memberships");
        memberships->forEach([&](const Value& membership) {
            if (!membership.isObject())
                fail(what, "place_collection_memberships");
            place.collectionIds.append(requiredText(membership, "collection_id", what));
        });
    }
    if (const auto tags = present(row, "tag_ids")) {
        if (!tags->isArray())
            fail(what, "tag_ids");
        tags->forEach([&](const Value& tag) {
            if (!tag.isString())
                fail(what, "tag_ids");
            place.tagIds.append(tag.text());
        });
    }
    return place;
}

template <typename Value> PlaceCollection readCollection(const Value& row)
{
    constexpr const char* what = "collection";
    PlaceCollection collection;
    collection.id = requiredText(row, "id", what);
    collection.name = requiredText(row, "name", what);
    collection.description = text(row, "description", {}, what);
    collection.icon = text(row, "icon", kDefaultPlaceIcon, what);
    if (const auto color = present(row, "color")) {
        if (!color->isNumber())
            fail(what, "color");
        // An opaque colour such as 0xFF2463EB is 4280574955, above the largest int, so it is read
        // as 64 bits.
        collection.color = truncatedNumber<qint64>(*color);
    }
    return collection;
}

template <typename Value> PlaceTag readTag(const Value& row)
{
    constexpr const char* what = "tag";
    // Braces evaluate from left to right, so a row lacking several keys fails on `id` before
    // `name` and `icon`.
    return PlaceTag { requiredText(row, "id", what), requiredText(row, "name", what),
        requiredText(row, "icon", what) };
}

} // namespace

SavedPlace SavedPlace::fromJson(const Json& row)
{
    SharedTexts shared;
    return readPlace(JsonTreeValue(row), shared);
}

QList<SavedPlace> SavedPlace::listFromAnswer(const QByteArray& body)
{
    // The lambda owns the pool, and `mutable` lets a lookup add to it. Each call has its own, so
    // calls in different threads never meet in one pool.
    return readRows<SavedPlace>(body, QStringLiteral("Places must be a list"),
        [shared = SharedTexts()](const auto& row) mutable { return readPlace(row, shared); });
}

Json SavedPlace::toJson() const
{
    // Trimmed once, because the city and its unavailable flag below must judge the same text.
    const QString trimmedCity = trimText(city);
    Json row = Json::object();
    // Inside the struct a bare toJson would find this member, which takes no argument; hence the
    // qualified calls.
    row["name"] = orvanta::toJson(trimText(name));
    row["latitude"] = point.latitude;
    row["longitude"] = point.longitude;
    row["address"] = orvanta::toJson(trimText(address));
    row["description"] = orvanta::toJson(trimText(description));
    row["notes"] = orvanta::toJson(trimText(notes));
    row["collection_id"] = optionalJson(collectionId);
    row["provider"] = orvanta::toJson(provider);
    row["provider_id"] = optionalJson(providerId);
    Json photoList = Json::array();
    for (const PlacePhotoRecord& photo : photos)
        photoList.push_back(photo);
    row["photos"] = std::move(photoList);
    row["category"] = orvanta::toJson(category);
    row["icon"] = orvanta::toJson(icon);
    row["visit_status"] = optionalJson(visitStatus);
    row["visited_on"] = visitedOn ? orvanta::toJson(paddedDate(*visitedOn)) : Json(nullptr);
    row["rating"] = rating ? Json(*rating) : Json(nullptr);
    row["city"] = orvanta::toJson(trimmedCity);
    // A city that is known overrules the flag: with the flag set, "  " writes true and "Lyon"
    // writes false.
    row["city_unavailable"] = cityUnavailable && trimmedCity.isEmpty();
    // Normalised only on writing: " fr " in the field goes out as "FR".
    row["country"] = orvanta::toJson(upperCase(trimText(country)));
    row["web_info"] = webInfo;
    row["import_metadata"] = importMetadata;
    row["collection_ids"] = textList(collectionIds);
    row["tag_ids"] = textList(tagIds);
    return row;
}

SavedPlace SavedPlace::withPendingPhoto(std::optional<PhotoDraft> photo) const
{
    SavedPlace copy = *this;
    copy.pendingPhoto = std::move(photo);
    return copy;
}

SavedPlace SavedPlace::withWebInformation(Json information) const
{
    SavedPlace copy = *this;
    copy.webInfo = std::move(information);
    return copy;
}

SavedPlace SavedPlace::withIcon(QString emoji) const
{
    SavedPlace copy = *this;
    copy.icon = std::move(emoji);
    return copy;
}

SavedPlace SavedPlace::withPhotos(PlacePhotoRecords records) const
{
    SavedPlace copy = *this;
    copy.photos = std::move(records);
    return copy;
}

SavedPlace SavedPlace::withGeography(QString newCity, QString newCountry) const
{
    SavedPlace copy = *this;
    // Must come before the move below, which would leave `newCity` without a dependable text to
    // test.
    copy.cityUnavailable = cityUnavailable && trimText(newCity).isEmpty();
    copy.city = std::move(newCity);
    copy.country = std::move(newCountry);
    return copy;
}

SavedPlace SavedPlace::withoutImportedPhoto(const QString& link) const
{
    // The list is rebuilt without the link, the other entries in their order and repeats of the
    // link dropped too: removing "b" from "a", "b", "b" leaves "a".
    Json links = Json::array();
    if (const Json* current = field(importMetadata, "photo_links")) {
        if (!current->is_array())
            throw TypeError(QStringLiteral("Invalid place field: photo_links"));
        const Json removed = orvanta::toJson(link);
        for (const Json& entry : *current) {
            if (entry != removed)
                links.push_back(entry);
        }
    }
    SavedPlace copy = *this;
    // A string key cannot be set on an array or a text, so such metadata gives way to an empty
    // object. The key is written even if it was absent, and then holds an empty list.
    if (!copy.importMetadata.is_object())
        copy.importMetadata = Json::object();
    copy.importMetadata["photo_links"] = std::move(links);
    return copy;
}

SavedPlace SavedPlace::withoutCollectionFilter(const QString& filterId, bool tag) const
{
    SavedPlace copy = *this;
    if (tag) {
        copy.tagIds.removeAll(filterId);
    } else {
        // Both forms of the link are cleared; if either stayed, isInCollection would still answer
        // true.
        if (copy.collectionId == filterId)
            copy.collectionId.reset();
        copy.collectionIds.removeAll(filterId);
    }
    return copy;
}

SavedPlace SavedPlace::forPersonalMap() const
{
    SavedPlace copy = *this;
    // Unlike tags and photos, both collection links go along with the id.
    copy.id.reset();
    copy.collectionId.reset();
    copy.collectionIds.clear();
    return copy;
}

bool SavedPlace::isInCollection(const QString& collection) const
{
    return collectionId == collection || collectionIds.contains(collection);
}

std::optional<PlacePhotoRecord> SavedPlace::iconPhoto() const
{
    for (const PlacePhotoRecord& photo : photos) {
        if (!isExactlyTrue(photo, "list_icon"))
            continue;
        const Json* path = field(photo, "path");
        // is_string has to come before get_ref, which throws on another type. A marked photo
        // without a usable path is passed over, and a later marked one can still be found.
        if (path && path->is_string() && !path->get_ref<const std::string&>().empty())
            return photo;
    }
    return std::nullopt;
}

std::optional<QString> SavedPlace::iconPhotoLink() const
{
    const Json* chosen = field(importMetadata, "list_icon_photo_link");
    const Json* links = field(importMetadata, "photo_links");
    if (!chosen || !chosen->is_string() || !links || !links->is_array())
        return std::nullopt;
    // Once withoutImportedPhoto has dropped the chosen link, the choice no longer counts, although
    // its key stays in the metadata.
    for (const Json& link : *links) {
        if (link == *chosen)
            return toQString(*chosen);
    }
    return std::nullopt;
}

PlacePhotoRecords selectPlaceIconPhoto(const PlacePhotoRecords& photos, const std::optional<QString>& path)
{
    // Without a path this is false for every photo, so the loop below only clears marks.
    const auto hasPath = [&](const PlacePhotoRecord& photo) {
        const Json* value = field(photo, "path");
        return path && value && value->is_string() && toQString(*value) == *path;
    };
    // Checked before anything is copied; a path given with an empty photo list throws too.
    if (path && std::none_of(photos.begin(), photos.end(), hasPath))
        throw ArgumentError(QStringLiteral("Choose a photo from this location"));
    PlacePhotoRecords result;
    result.reserve(photos.size());
    bool marked = false;
    for (const PlacePhotoRecord& photo : photos) {
        // Copying every key but the mark removes old marks. A photo that is no object becomes an
        // empty one, so the positions in the list stay the same.
        Json copy = Json::object();
        if (photo.is_object()) {
            for (auto it = photo.begin(); it != photo.end(); ++it) {
                if (it.key() != "list_icon")
                    copy[it.key()] = it.value();
            }
        }
        // `marked` stops after the first match: if two photos share the path, only the earlier one
        // becomes the symbol.
        if (!marked && hasPath(photo)) {
            copy["list_icon"] = true;
            marked = true;
        }
        result.append(std::move(copy));
    }
    return result;
}

PlaceCollection PlaceCollection::fromJson(const Json& row)
{
    return readCollection(JsonTreeValue(row));
}

QList<PlaceCollection> PlaceCollection::listFromAnswer(const QByteArray& body)
{
    // No pool is needed here: readCollection keeps the texts as they are read.
    return readRows<PlaceCollection>(body, QStringLiteral("Collections must be a list"),
        [](const auto& row) { return readCollection(row); });
}

PlaceTag PlaceTag::fromJson(const Json& row)
{
    return readTag(JsonTreeValue(row));
}

AccountStatus AccountStatus::fromJson(const Json& answer)
{
    // Where the place readers would fail on a wrong type, this leaves isAdmin false: 1 or "true"
    // does not count.
    return AccountStatus { isExactlyTrue(answer, "is_admin") };
}

} // namespace orvanta
