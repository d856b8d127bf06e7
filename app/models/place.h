#pragma once

#include "core/json.h"
#include "models/photo_draft.h"
#include "models/place_point.h"
#include "models/shared_field.h"

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace orvanta {

// One element of the `photos` list of a place or a tour stop: a string-keyed JSON map with `path`
// (object path in bucket "place-photos": "<user id>/<name>.<jpg|png>"), `latitude` and `longitude`
// when the photo carries a point, `captured_at` when known, `list_icon` true on at most one photo,
// and `sha256` for photos stored by the gallery import.
using PlacePhotoRecord = Json;
using PlacePhotoRecords = QList<PlacePhotoRecord>;

inline const QString kDefaultPlaceIcon = QStringLiteral("\U0001F4CD");

// One saved location of the signed-in user. A value: changed copies come from the with…/without…
// operations below, which leave every field they do not name as it was.
//
// Its JSON form is at the same time a row of table `places` (as the data layer reads it) and the
// `p_place` object of `save_place`; tour stops and import rows extend that object.
struct SavedPlace {
    std::optional<QString> id; // none only for a place that was never stored
    QString name;
    PlacePoint point;
    QString address;
    QString description;
    QString notes;
    std::optional<QString> collectionId; // the older single-collection link
    QString provider = QStringLiteral("manual");
    std::optional<QString> providerId;
    PlacePhotoRecords photos;
    SharedOptional<PhotoDraft> pendingPhoto; // never serialised; uploaded by the next save
    QString category = QStringLiteral("other");
    QString icon = kDefaultPlaceIcon;
    std::optional<QString> visitStatus; // "wish", "visited" or none
    std::optional<QDate> visitedOn;
    std::optional<int> rating;
    QString city;
    QString country; // ISO 3166-1 alpha-2 in upper case, or ""
    bool cityUnavailable = false;
    SharedJson webInfo; // an object
    SharedJson importMetadata; // an object
    QStringList collectionIds;
    QStringList tagIds;

    // Reads a row of `places` (selected with `*,place_collection_memberships(collection_id)`), an answer
    // of `save_place` or of a guarded update, or any place map. Throws TypeError when `id` or `name` is
    // missing or not text, a coordinate is missing or not a number, or any present value has another
    // type than the form names; absent and null values take the defaults.
    static SavedPlace fromJson(const Json& row);
    // The answer of a `places` select as the backend sent it (a JSON list of rows): the records
    // fromJson reads from each row, without building the answer's JSON tree first. Fails as parsing
    // the answer and reading its rows one by one does: FormatError "Invalid JSON", TypeError "Places
    // must be a list", or the first row's failure. Pure: runs in a worker.
    static QList<SavedPlace> listFromAnswer(const QByteArray& body);
    // The 22 keys of `p_place`, always all present, in their fixed order; `id` is not among them.
    Json toJson() const;

    // Copies.
    SavedPlace withPendingPhoto(std::optional<PhotoDraft> photo) const;
    SavedPlace withWebInformation(Json information) const;
    SavedPlace withIcon(QString emoji) const;
    SavedPlace withPhotos(PlacePhotoRecords records) const;
    // City and country are taken as given (not trimmed or upper-cased); the city-unavailable flag
    // survives only while the new city is blank.
    SavedPlace withGeography(QString newCity, QString newCountry) const;
    // Drops the link from `photo_links`; TypeError when `photo_links` is present and not a list.
    SavedPlace withoutImportedPhoto(const QString& link) const;
    // After a collection or tag was deleted: removes the id from the tags (tag) or the collections.
    SavedPlace withoutCollectionFilter(const QString& filterId, bool tag) const;
    // A copy to save as a new personal place: no id, no collection; tags, photos and the rest kept.
    SavedPlace forPersonalMap() const;

    // Queries.
    bool isInCollection(const QString& collection) const;
    // The first photo whose `list_icon` is exactly true and whose `path` is a non-empty text.
    std::optional<PlacePhotoRecord> iconPhoto() const;
    // `list_icon_photo_link` of the import metadata while `photo_links` still lists it.
    std::optional<QString> iconPhotoLink() const;

    bool operator==(const SavedPlace&) const = default;
};

// Marks the first photo whose `path` equals `path` as the list symbol, or clears the mark when `path`
// is none. Returns new maps; the input is left alone. ArgumentError "Choose a photo from this location"
// when the path names none of the photos.
PlacePhotoRecords selectPlaceIconPhoto(const PlacePhotoRecords& photos, const std::optional<QString>& path);

// A named collection of places, row of table `collections`.
struct PlaceCollection {
    static constexpr qint64 kDefaultColor = 0xFF2463EB;

    QString id;
    QString name;
    QString description;
    QString icon = kDefaultPlaceIcon;
    qint64 color = kDefaultColor; // ARGB

    // TypeError when `id` or `name` is missing or not text, or a present value has the wrong type.
    static PlaceCollection fromJson(const Json& row);
    // The answer of a `collections` select, read as listFromAnswer of SavedPlace reads places
    // (TypeError "Collections must be a list" for another value).
    static QList<PlaceCollection> listFromAnswer(const QByteArray& body);

    bool operator==(const PlaceCollection&) const = default;
};

// A tag of places (a "category" on screen), row of table `user_tags`.
struct PlaceTag {
    QString id;
    QString name;
    QString icon;

    // TypeError when `id`, `name` or `icon` is missing or not text.
    static PlaceTag fromJson(const Json& row);

    bool operator==(const PlaceTag&) const = default;
};

// The facts of the signed-in account as `my_account_status` answers them.
struct AccountStatus {
    bool isAdmin = false;

    // `is_admin` counts only when it is exactly the boolean true; other keys are ignored.
    static AccountStatus fromJson(const Json& answer);

    bool operator==(const AccountStatus&) const = default;
};

// The result of the point picker: the chosen point and the saved place picked there, if any.
struct MapSelection {
    PlacePoint point;
    std::optional<SavedPlace> place;
};

} // namespace orvanta
