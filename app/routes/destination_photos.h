#pragma once

#include "core/async.h"
#include "core/json.h"
#include "models/place.h"
#include "models/place_geography.h"
#include "models/place_point.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <random>

namespace supabase {
class HttpTransport;
}

namespace orvanta {

class Clock;

// A freely licensed photo with everything its credit needs. The description page identifies it.
struct TourDestinationPhoto {
    QUrl imageUri;
    QUrl descriptionUri;
    QString artist;
    QString license;
    QString objectName;
    QString credit;

    bool operator==(const TourDestinationPhoto&) const = default;
};

using DestinationPhotoAnswer = std::optional<TourDestinationPhoto>;

// Where the public encyclopedia, knowledge base and media repository answer, and the hosts their
// images and description pages may come from. Build settings: release builds name the public
// services, development builds the stand-in backend's handler.
struct PhotoServiceEndpoints {
    QString encyclopedia; // "{language}" stands for the edition
    QUrl knowledgeBase;
    QUrl mediaRepository;
    QString uploadHost;
    QString thumbnailHost;
    QString mediaHost; // the description pages
    QString userAgent;

    QUrl encyclopediaFor(const QString& language) const;
    static PhotoServiceEndpoints compiledIn();
    // A development run follows the backend address the environment names.
    static PhotoServiceEndpoints forThisRun();
};

// The fixed checks every answer goes through; free so the tests hold them to their tables.
namespace destination_photo_checks {
// ".jpg", ".jpeg" or ".webp", and none of the words flag, logo, coat of arms, map or ISS<digits>.
bool fileNameAccepted(const QString& name);
bool licenseAccepted(const QString& license);
bool artworkCategory(const QString& categories);
bool entityId(const QString& text);
// Lower case, every run of characters other than letters and digits (any script) one space, trimmed.
QString normalized(const QString& text);
// Tags removed, the four entities decoded in a fixed order, whitespace collapsed; non-text gives "".
QString plainText(const Json& value);
// An https address on exactly `host`, without user information.
std::optional<QUrl> trustedUri(const Json& value, const QString& host);
// The edition asked for a locale's language: nb → no, fil → tl, anything not 2–3 letters a–z → en.
QString mappedLanguage(const QString& language);
// The one key of a destination for the photo cache, the coordinates and the rotation lists.
QString destinationKey(
    const QString& mappedLanguage, const QString& destination, std::optional<PlacePoint> point);
} // namespace destination_photo_checks

// Finds credited, freely licensed photos of tour destinations and saved places in the public
// encyclopedia services. Everything lives in memory for the process; every failure is no photo.
// One instance serves the program (`shared`); tests make their own over a scripted transport.
class TourDestinationPhotos {
public:
    using GeographyResolver = std::function<QCoro::Task<PlaceGeography>(PlacePoint point)>;
    using PendingGeography = std::function<QCoro::Task<std::optional<PlaceGeography>>()>;

    static constexpr int kCacheLimit = 48;
    static constexpr int kRotationLimit = 5;
    static constexpr qint64 kRequestTimeoutMs = 4000;
    static constexpr qint64 kGeographyWaitMs = 3000;

    TourDestinationPhotos(std::shared_ptr<supabase::HttpTransport> transport, PhotoServiceEndpoints endpoints,
        Clock& clock, quint32 seed, GeographyResolver geography = {});
    ~TourDestinationPhotos();
    TourDestinationPhotos(const TourDestinationPhotos&) = delete;
    TourDestinationPhotos& operator=(const TourDestinationPhotos&) = delete;

    // The program's finder, over the program's transport once the root set it (`setSharedTransport`).
    static TourDestinationPhotos& shared();
    static void setSharedTransport(std::shared_ptr<supabase::HttpTransport> transport);

    QCoro::Task<DestinationPhotoAnswer> forDestination(QString destination, QString language,
        std::optional<PlacePoint> point = std::nullopt, bool matchTitleOnly = false);
    QCoro::Task<DestinationPhotoAnswer> forRotatingDestination(QString destination, QString language);
    QCoro::Task<DestinationPhotoAnswer> forPlace(SavedPlace place, QString language, bool exactOnly = false);
    QCoro::Task<DestinationPhotoAnswer> forPlaceCover(SavedPlace place, QString language);
    QCoro::Task<DestinationPhotoAnswer> forMapThumbnail(
        SavedPlace place, QString language, PendingGeography geography = {});

    // For tests: the keys in cache order, oldest first.
    const QStringList& photoCacheKeys() const { return m_order; }
    bool hasCoordinate(const QString& key) const { return m_coordinates.contains(key); }
    QList<TourDestinationPhoto> rotationList(const QString& key) const { return m_rotations.value(key); }

private:
    using Cached = Completion<DestinationPhotoAnswer>;
    using Lookup = std::function<QCoro::Task<DestinationPhotoAnswer>()>;

    QCoro::Task<DestinationPhotoAnswer> cached(
        QString key, bool leastRecentlyUsed, bool dropCoordinate, Lookup lookup);
    QCoro::Task<void> track(QString key, Cached pending, Lookup lookup);

    QCoro::Task<Json> request(QUrl endpoint, QList<QPair<QString, QString>> parameters);
    QCoro::Task<DestinationPhotoAnswer> licensedPhoto(QStringList names, int width, bool photographsOnly);
    QCoro::Task<DestinationPhotoAnswer> wikidataPhoto(
        QString entity, QString property, bool photographsOnly, int width);
    QCoro::Task<DestinationPhotoAnswer> lookup(QString destination, QString language, QString key,
        bool matchTitleOnly, std::optional<PlacePoint> point);
    // The steps of a lookup: the pages of one encyclopedia edition, one page, the media near a point.
    struct LookupRun;
    QCoro::Task<DestinationPhotoAnswer> editionPhoto(LookupRun& run, QString edition, QString asked);
    QCoro::Task<DestinationPhotoAnswer> pagePhoto(LookupRun& run, const Json& page, QString asked);
    QCoro::Task<DestinationPhotoAnswer> nearbyMediaPhoto(QString coordinate);
    QCoro::Task<QList<TourDestinationPhoto>> nearbyCovers(QString coordinate);
    QCoro::Task<void> extendRotation(QString key, QString coordinate, TourDestinationPhoto first);
    QCoro::Task<DestinationPhotoAnswer> placePhoto(SavedPlace place, QString language, bool exactOnly);
    QCoro::Task<DestinationPhotoAnswer> mapPhoto(
        SavedPlace place, QString language, PendingGeography geography);
    QCoro::Task<DestinationPhotoAnswer> searchVenue(SavedPlace place, QString city);

    QList<TourDestinationPhoto> creditedPhotos(
        const QList<Json>& pages, bool landscape, bool photographsOnly, int limit) const;
    DestinationPhotoAnswer creditedPhoto(const Json& answer, bool landscape, bool photographsOnly) const;
    QStringList images(
        const Json& answer, std::optional<PlacePoint> point, const QString& destination = {}) const;

    std::shared_ptr<supabase::HttpTransport> m_transport;
    PhotoServiceEndpoints m_endpoints;
    Clock& m_clock;
    GeographyResolver m_geography;
    std::mt19937 m_random;

    QStringList m_order; // photo cache, oldest first
    QHash<QString, Cached> m_photos;
    QHash<QString, QString> m_coordinates;
    QStringList m_rotationOrder;
    QHash<QString, QList<TourDestinationPhoto>> m_rotations;
    QSet<QString> m_nearbyRequested;
    QHash<QString, QString> m_lastShown;
    AliveGuard m_alive;
};

// The pages of an answer (query.pages, objects only, in order).
QList<Json> destinationPhotoPages(const Json& answer);

} // namespace orvanta
