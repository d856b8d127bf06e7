#include "models/place.h"

#include "core/errors.h"
#include "core/text.h"

#include <QRegularExpression>
#include <cmath>
#include <limits>

namespace orvanta {

namespace {

const Json* field(const Json& row, const char* key)
{
    if (!row.is_object())
        return nullptr;
    const auto it = row.find(key);
    if (it == row.end() || it->is_null())
        return nullptr;
    return &*it;
}

[[noreturn]] void fail(const char* what, const char* key)
{
    throw TypeError(QStringLiteral("Invalid %1 field: %2").arg(QLatin1String(what), QLatin1String(key)));
}

QString requiredText(const Json& row, const char* key, const char* what)
{
    const Json* value = field(row, key);
    if (!value || !value->is_string())
        fail(what, key);
    return toQString(*value);
}

double requiredNumber(const Json& row, const char* key, const char* what)
{
    const Json* value = field(row, key);
    if (!value || !value->is_number())
        fail(what, key);
    return value->get<double>();
}

QString text(const Json& row, const char* key, const QString& fallback, const char* what)
{
    const Json* value = field(row, key);
    if (!value)
        return fallback;
    if (!value->is_string())
        fail(what, key);
    return toQString(*value);
}

std::optional<QString> optionalText(const Json& row, const char* key, const char* what)
{
    const Json* value = field(row, key);
    if (!value)
        return std::nullopt;
    if (!value->is_string())
        fail(what, key);
    return toQString(*value);
}

// A JSON number as an integer, the fraction cut off. Out-of-range values saturate rather than overflow.
template <typename Int>
Int truncatedNumber(const Json& value)
{
    if (value.is_number_integer())
        return value.is_number_unsigned()
            ? Int(std::min<quint64>(value.get<quint64>(), quint64(std::numeric_limits<Int>::max())))
            : Int(std::clamp<qint64>(value.get<qint64>(), std::numeric_limits<Int>::min(),
                                     std::numeric_limits<Int>::max()));
    const double number = std::trunc(value.get<double>());
    if (!(number > double(std::numeric_limits<Int>::min())))
        return std::numeric_limits<Int>::min();
    if (!(number < double(std::numeric_limits<Int>::max())))
        return std::numeric_limits<Int>::max();
    return Int(number);
}

Json objectField(const Json& row, const char* key, const char* what)
{
    const Json* value = field(row, key);
    if (!value)
        return Json::object();
    if (!value->is_object())
        fail(what, key);
    return *value;
}

// Lenient: any ISO-8601 date or date-time. The calendar day is the one written in the text, so an
// offset-bearing time never moves the visit to a neighbouring day.
std::optional<QDate> lenientDate(const QString& text)
{
    if (!parseIso8601(text))
        return std::nullopt;
    static const QRegularExpression datePart(QStringLiteral(R"(^\s*([+-]?[0-9]{4,6})-([0-9]{2})-([0-9]{2}))"));
    const auto match = datePart.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    if (!date.isValid())
        return std::nullopt;
    return date;
}

QString paddedDate(const QDate& date)
{
    const int year = date.year();
    const QString yearText = QStringLiteral("%1").arg(std::abs(year), 4, 10, QLatin1Char('0'));
    return QStringLiteral("%1%2-%3-%4")
        .arg(year < 0 ? QStringLiteral("-") : QString(), yearText)
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'));
}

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

bool isExactlyTrue(const Json& object, const char* key)
{
    if (!object.is_object())
        return false;
    const auto it = object.find(key);
    return it != object.end() && it->is_boolean() && it->get<bool>();
}

} // namespace

SavedPlace SavedPlace::fromJson(const Json& row)
{
    constexpr const char* what = "place";
    SavedPlace place;
    place.id = requiredText(row, "id", what);
    place.name = requiredText(row, "name", what);
    place.point = PlacePoint{requiredNumber(row, "latitude", what), requiredNumber(row, "longitude", what)};
    place.address = text(row, "address", {}, what);
    place.description = text(row, "description", {}, what);
    place.notes = text(row, "notes", {}, what);
    place.collectionId = optionalText(row, "collection_id", what);
    place.provider = text(row, "provider", QStringLiteral("manual"), what);
    place.providerId = optionalText(row, "provider_id", what);
    if (const Json* photos = field(row, "photos")) {
        if (!photos->is_array())
            fail(what, "photos");
        place.photos.reserve(qsizetype(photos->size()));
        for (const Json& photo : *photos) {
            if (!photo.is_object())
                fail(what, "photos");
            place.photos.append(photo);
        }
    }
    place.category = text(row, "category", QStringLiteral("other"), what);
    place.icon = text(row, "icon", kDefaultPlaceIcon, what);
    place.visitStatus = optionalText(row, "visit_status", what);
    if (const auto visitedOn = optionalText(row, "visited_on", what))
        place.visitedOn = lenientDate(*visitedOn);
    if (const Json* rating = field(row, "rating")) {
        if (!rating->is_number())
            fail(what, "rating");
        place.rating = truncatedNumber<int>(*rating);
    }
    place.city = text(row, "city", {}, what);
    place.country = text(row, "country", {}, what);
    place.cityUnavailable = isExactlyTrue(row, "city_unavailable");
    place.webInfo = objectField(row, "web_info", what);
    place.importMetadata = objectField(row, "import_metadata", what);
    if (const Json* memberships = field(row, "place_collection_memberships")) {
        if (!memberships->is_array())
            fail(what, "place_collection_memberships");
        for (const Json& membership : *memberships) {
            if (!membership.is_object())
                fail(what, "place_collection_memberships");
            place.collectionIds.append(requiredText(membership, "collection_id", what));
        }
    }
    if (const Json* tags = field(row, "tag_ids")) {
        if (!tags->is_array())
            fail(what, "tag_ids");
        for (const Json& tag : *tags) {
            if (!tag.is_string())
                fail(what, "tag_ids");
            place.tagIds.append(toQString(tag));
        }
    }
    return place;
}

Json SavedPlace::toJson() const
{
    const QString trimmedCity = trimText(city);
    Json row = Json::object();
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
    row["city_unavailable"] = cityUnavailable && trimmedCity.isEmpty();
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
    copy.cityUnavailable = cityUnavailable && trimText(newCity).isEmpty();
    copy.city = std::move(newCity);
    copy.country = std::move(newCountry);
    return copy;
}

SavedPlace SavedPlace::withoutImportedPhoto(const QString& link) const
{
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
        if (copy.collectionId == filterId)
            copy.collectionId.reset();
        copy.collectionIds.removeAll(filterId);
    }
    return copy;
}

SavedPlace SavedPlace::forPersonalMap() const
{
    SavedPlace copy = *this;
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
    for (const Json& link : *links) {
        if (link == *chosen)
            return toQString(*chosen);
    }
    return std::nullopt;
}

PlacePhotoRecords selectPlaceIconPhoto(const PlacePhotoRecords& photos, const std::optional<QString>& path)
{
    const auto hasPath = [&](const PlacePhotoRecord& photo) {
        const Json* value = field(photo, "path");
        return path && value && value->is_string() && toQString(*value) == *path;
    };
    if (path && std::none_of(photos.begin(), photos.end(), hasPath))
        throw ArgumentError(QStringLiteral("Choose a photo from this location"));
    PlacePhotoRecords result;
    result.reserve(photos.size());
    bool marked = false;
    for (const PlacePhotoRecord& photo : photos) {
        Json copy = Json::object();
        if (photo.is_object()) {
            for (auto it = photo.begin(); it != photo.end(); ++it) {
                if (it.key() != "list_icon")
                    copy[it.key()] = it.value();
            }
        }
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
    constexpr const char* what = "collection";
    PlaceCollection collection;
    collection.id = requiredText(row, "id", what);
    collection.name = requiredText(row, "name", what);
    collection.description = text(row, "description", {}, what);
    collection.icon = text(row, "icon", kDefaultPlaceIcon, what);
    if (const Json* color = field(row, "color")) {
        if (!color->is_number())
            fail(what, "color");
        collection.color = truncatedNumber<qint64>(*color);
    }
    return collection;
}

PlaceTag PlaceTag::fromJson(const Json& row)
{
    constexpr const char* what = "tag";
    return PlaceTag{requiredText(row, "id", what), requiredText(row, "name", what), requiredText(row, "icon", what)};
}

AccountStatus AccountStatus::fromJson(const Json& answer)
{
    return AccountStatus{isExactlyTrue(answer, "is_admin")};
}

} // namespace orvanta
