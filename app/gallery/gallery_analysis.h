#pragma once

#include "core/clock.h"
#include "core/json.h"
#include "gallery/gallery_source.h"
#include "models/place.h"

#include <QByteArray>
#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace orvanta {

class PlacesStore;

// One candidate place found in one or more photos. `photos` and `digests` run in parallel and a
// digest occurs once.
struct GalleryCandidate {
    GalleryCandidate(QString originDigest, QString name, QString query, QString region, QStringList types,
        bool capturePosition = false, bool confirmed = false, std::optional<SavedPlace> place = std::nullopt);

    QString name;
    QString query;
    QString region;
    QStringList types;
    bool capturePosition = false;
    std::optional<SavedPlace> place;
    bool confirmed = false;
    bool existing = false;
    bool added = false;
    bool selected = false;
    QList<GalleryPhotoRef> photos;
    QStringList digests;
    QString originDigest;
    std::optional<QByteArray> thumbnail;
    bool thumbnailTried = false; // a tile made, or failed to make, the thumbnail (never stored)

    bool hasPosition() const;
    bool canAdd() const { return hasPosition() && !existing && !added; }
    bool isPoiProposal() const;
    // The recognised name and the place's name, the place's alone when one contains the other.
    QString displayName() const;
    QList<GalleryPhotoRef> readablePhotos() const;
};

using GalleryCandidateRef = std::shared_ptr<GalleryCandidate>;

// A processed photo in which nothing was located.
struct GalleryUnidentifiedPhoto {
    GalleryUnidentifiedPhoto(
        GalleryPhotoRef photo, QString digest, std::optional<QString> sourceToken = std::nullopt);

    GalleryPhotoRef photo;
    QString digest;
    QString sourceToken;

    static QString tokenFor(const GalleryPhoto& photo) { return gallerySourceToken(photo.key); }
    static QString tokenFor(const GalleryPhotoRef& photo) { return gallerySourceToken(photo->key); }
};

// The search behind name resolution: query, language → places. The default asks `PlaceSearchService`
// for points of interest.
using GalleryPlaceSearch = std::function<QCoro::Task<QList<SavedPlace>>(QString query, QString language)>;

// Places near a capture point, nearest first. The default asks `PlaceSearchService`.
using GalleryNearbySearch = std::function<QCoro::Task<QList<SavedPlace>>(PlacePoint point)>;

// The model of one gallery analysis: candidate places, photos without any, what was processed and
// reviewed, name resolution, the comparison with the archive and the analysis section of the
// checkpoint. Runs on the user-interface thread.
class GalleryAnalysis {
public:
    static constexpr qint64 kSearchTimeoutMs = 12000;
    static constexpr int kSearchWorkers = 3;

    static constexpr qint64 kPhotoReadTimeoutMs = 45'000;
    static constexpr qint64 kNearbyTimeoutMs = 20'000;
    static constexpr qint64 kPhotoRequestTimeoutMs = 80'000;
    static constexpr qint64 kPhotoSearchTimeoutMs = 20'000;
    static constexpr int kNearbyLimit = 12;
    static constexpr int kPhotoLocationLimit = 4;
    static constexpr double kFoundPlaceMetres = 5'000;
    static constexpr double kConfirmingConfidence = 0.9;
    static constexpr qint64 kThumbnailBudget = 20'971'520;

    explicit GalleryAnalysis(GalleryPlaceSearch search = {});

    // The requests of the per-photo path: the AI function, the nearby search and the clock of its
    // time limits.
    PlacesStore* aiStore = nullptr;
    GalleryNearbySearch nearbySearch;
    Clock* clock = nullptr;

    QList<GalleryCandidateRef> candidates;
    QSet<QString> seen;
    QHash<QString, QList<SavedPlace>> searchCache;
    bool unidentifiedComplete = true;
    QList<SavedPlace> archive;
    bool archiveCheckDeferred = false;
    int unidentifiedCount = 0;
    int repeated = 0;
    qint64 thumbnailBytes = 0;
    QSet<QString> reviewedDigests;
    QSet<QString> guidedReviewedDigests;

    void reset();
    // Recognises the places of one photo with one AI request. GalleryPhotoReadError when the photo
    // cannot be read within 45 s, FormatError "Invalid photo results" for a malformed answer; a
    // failed request passes on. Stops without changes once `isActive` turns false.
    QCoro::Task<void> analyse(GalleryPhotoRef photo, QString language, std::function<bool()> isActive);
    // One finished result of the recognition job. A malformed result throws TypeError before anything
    // changes.
    void receive(const Json& result, const GalleryPhotoRef& photo, const QString& digest);
    GalleryCandidateRef add(GalleryCandidateRef candidate);
    QCoro::Task<void> resolvePending(QString language, std::function<bool()> isActive);
    void reconcileArchive(const QList<SavedPlace>& places);
    void confirm(const GalleryCandidateRef& candidate, const SavedPlace& place);
    void bindSources(const QList<GalleryPhotoRef>& photos);
    void hydrateUnidentified(
        const Json& result, const GalleryPhotoRef& photo, const QString& digest, const QString& sourceToken);
    void finishUnidentifiedHydration();
    void beginRecognition(const QList<GalleryUnidentifiedPhoto>& targets);
    // Applies an AI review of one photo; false when nothing changed. A malformed result throws
    // TypeError before anything changes.
    bool receiveRefinement(const Json& result, const GalleryUnidentifiedPhoto& target);
    QList<GalleryUnidentifiedPhoto> reviewTargets() const;
    QList<GalleryUnidentifiedPhoto> recognitionTargets() const;

    int locatedPhotos() const;
    int unlocatedPhotos() const;
    QList<GalleryCandidateRef> pointsOfInterest() const;
    QList<GalleryCandidateRef> locationResults() const;
    QList<GalleryUnidentifiedPhoto> unidentifiedPhotos() const;

    // The import row of a chosen candidate: a personal copy of its place without photos.
    static Json row(const GalleryCandidate& candidate, bool visited);

    // Photos are stored as source tokens: their paths never leave the device.
    Json checkpoint() const;
    // Adds a stored section to a new or reset analysis. Tokens map to `localPhotos` (this device's
    // photos); any other photo becomes a placeholder of another device. Throws TypeError for a
    // malformed section before anything changes.
    void restore(const Json& section, const QList<GalleryPhotoRef>& localPhotos = {});

    static QString queryKey(const QString& query);

private:
    struct Index;
    void dropIndex();
    Index& index();
    void appendIndexed(const GalleryCandidateRef& candidate);
    void removeCandidate(const GalleryCandidateRef& candidate);
    void putUnidentified(const GalleryUnidentifiedPhoto& photo);
    void removeUnidentified(const QString& token);
    // The search answer for one query settles its candidates: the one result of the same folded
    // name, else the only result there is; otherwise they stay unresolved.
    void resolveGroup(const QList<GalleryCandidateRef>& members, const QList<SavedPlace>& results);
    // The steps of one photo's analysis: the known places around where it was taken (none when the
    // search fails or is late), the places a suggested name may be (asked once per query), and a
    // candidate's thumbnail while the budget for them lasts.
    QCoro::Task<QList<SavedPlace>> nearbyPlaces(PlacePoint point);
    QCoro::Task<QList<SavedPlace>> searchMatches(
        QString query, QString language, std::function<bool()> isActive);
    QCoro::Task<void> attachThumbnail(GalleryCandidateRef candidate, QByteArray bytes);

    GalleryPlaceSearch m_search;
    // Source token → entry, in insertion order.
    QList<GalleryUnidentifiedPhoto> m_unidentified;
    QHash<QString, qsizetype> m_unidentifiedAt;
    std::shared_ptr<Index> m_index;
};

} // namespace orvanta
