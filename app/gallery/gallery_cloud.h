#pragma once

#include "core/async.h"
#include "core/clock.h"
#include "core/json.h"
#include "gallery/gallery_source.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace orvanta {

class PreferencesStore;
class SupabasePlacesStore;

// The client of one recognition job on the backend: creates the job or takes over a restored one,
// announces photos (an optimised JPEG or metadata only), uploads the JPEGs the server asks for, pages
// result rows and transfer receipts, and stops or restarts the job. Every request is the remote
// procedure `gallery_job`; images go to the bucket "gallery-analysis".
// The caller keeps the client alive while one of its calls runs and does not overlap announcements.
class GalleryCloud {
public:
    static constexpr qint64 kCallTimeoutMs = 20'000;
    static constexpr qint64 kMetadataTimeoutMs = 20'000;
    static constexpr qint64 kReadTimeoutMs = 45'000;
    static constexpr qint64 kUploadTimeoutMs = 45'000;
    static constexpr int kBatchLimit = 40;
    static constexpr int kTransfersPage = 1000;
    static constexpr int kRetryPerPass = 4;
    static constexpr qsizetype kMaxImageBytes = 512'000;
    static inline const QString kBucket = QStringLiteral("gallery-analysis");
    static inline const QString kStopPrefix = QStringLiteral("orvanta_gallery_stop_v1_");

    // `preferences` holds the stop keys of unconfirmed stops; both must outlive the client.
    GalleryCloud(SupabasePlacesStore* store, std::shared_ptr<PreferencesStore> preferences,
        Clock& clock = Clock::system());
    ~GalleryCloud();
    GalleryCloud(const GalleryCloud&) = delete;
    GalleryCloud& operator=(const GalleryCloud&) = delete;

    SupabasePlacesStore* store;
    QString owner;
    std::optional<QString> jobId;
    qint64 cursor = 0;
    QHash<QString, QString> sources; // source token or digest → photo key
    QHash<QString, QString> digests; // photo key → digest last announced
    QSet<QString> hashes; // digests announced one photo at a time
    bool createVisual = false;
    QHash<QString, QString> receipts; // source token → digest the server confirmed
    bool interrupted = false;

    // The one request: `gallery_job` with p_action, p_job and p_data, within 20 s.
    QCoro::Task<Json> call(QString action, Json data = Json::object());
    // StateError "Account changed" unless the signed-in user is the owner.
    void check() const;

    QCoro::Task<void> create(int total, QString language, bool visual = false);
    // True when the photo counts as sent by this call (a new item, or one the server confirmed
    // before); false for a duplicate or bytes this client announced already.
    QCoro::Task<bool> upload(
        GalleryPhotoRef photo, std::function<bool()> isActive, bool metadataOnly = false);
    // Announces 1 to 40 photos as metadata-only items in one request. Photos whose metadata cannot be
    // read are left out and answered, to be counted as unreadable; the rest are announced.
    QCoro::Task<QList<GalleryPhotoRef>> uploadMetadataBatch(
        QList<GalleryPhotoRef> photos, std::function<bool()> isActive);
    bool received(const GalleryPhoto& photo) const;
    std::optional<QString> receivedDigest(const GalleryPhoto& photo) const;
    QCoro::Task<QList<Json>> results(std::optional<qint64> after = std::nullopt);
    QCoro::Task<void> synchronizeReceipts(std::optional<Json> serverStatus = std::nullopt);
    void attachSources(const QList<GalleryPhotoRef>& photos);
    QCoro::Task<void> interrupt();
    QCoro::Task<void> restart();
    // Re-sends the unconfirmed stops of the signed-in user, at most four per pass, each pass going on
    // after the key the previous one handled last.
    static QCoro::Task<void> retryInterruptions(
        SupabasePlacesStore* store, std::shared_ptr<PreferencesStore> preferences);

    Json checkpoint() const;
    void restore(const Json& section);

    QString stopKey() const;
    // The digest of a metadata-only item.
    static QString metadataDigest(const QString& sourceToken, const QString& captureText);
    // Job ids come from the server and become part of storage paths and preference keys.
    static bool isJobId(const QString& text);

private:
    QCoro::Task<bool> announce(
        GalleryPhotoRef photo, std::function<bool()> isActive, bool metadataOnly, bool previousEncoding);
    // A photo announced by its capture data alone (no image leaves the device).
    QCoro::Task<bool> announceMetadata(GalleryPhotoRef photo, std::function<bool()> isActive);
    // The JPEG the server asked for, stored under its digest in the job's folder.
    QCoro::Task<void> uploadImage(QString digest, QByteArray bytes);
    void step(const AliveToken& alive, const std::function<bool()>& isActive) const;
    Json item(const QString& digest, const QString& token, bool metadataOnly,
        const std::optional<PlacePoint>& point) const;

    std::shared_ptr<PreferencesStore> m_preferences;
    Clock& m_clock;
    AliveGuard m_alive;
};

} // namespace orvanta
