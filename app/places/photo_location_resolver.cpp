#include "places/photo_location_resolver.h"

#include "core/async.h"
#include "core/clock.h"
#include "core/errors.h"
#include "models/tour.h"
#include "services/places_store.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>

namespace orvanta {

namespace {

constexpr double kMetresPerDegree = 111'320;

// The signed-in user of a backend store; other stores have no session of their own to name.
std::optional<QString> sessionOwner(PlacesStore* store)
{
    if (auto* backend = dynamic_cast<SupabasePlacesStore*>(store))
        return backend->currentUserId();
    return std::nullopt;
}

// Notes who is signed in when a resolution starts and tells, before each later decision, whether it
// is still that user. The store's session stream catches a switch that a store without user ids
// could not show otherwise.
class OwnerWatch {
public:
    explicit OwnerWatch(PlacesStore* store)
        : m_store(store)
        , m_owner(sessionOwner(store))
        , m_changed(std::make_shared<bool>(false))
    {
        if (!store)
            return;
        std::function<void(bool)> onChange = [changed = m_changed](bool) { *changed = true; };
        m_subscription = store->sessionChanges().listen(std::move(onChange));
    }

    void check() const
    {
        if (!m_store || *m_changed || !m_store->isSignedIn() || sessionOwner(m_store) != m_owner)
            throw StateError(QStringLiteral("Account changed"));
    }

private:
    PlacesStore* m_store;
    std::optional<QString> m_owner;
    std::shared_ptr<bool> m_changed;
    StoreSubscription m_subscription;
};

// The one place of the map at the photo's point, or none: none found, several, or no answer in time.
QCoro::Task<std::optional<SavedPlace>> placeAtPhotoPoint(
    PlaceSearchService search, PlacePoint point, Clock& clock)
{
    try {
        QCoro::Task<QList<SavedPlace>> bounded
            = withTimeout(search.nearby(point), PhotoLocationResolver::kNearbyTimeoutMs, {}, clock);
        const QList<SavedPlace> rows = co_await std::move(bounded);
        const QList<SavedPlace> kept = placesAtPhotoPoint(point, rows);
        if (kept.size() == 1)
            co_return kept.first();
    } catch (...) {
        // The map's answer only spares the AI request; without it the AI service is asked.
    }
    co_return std::nullopt;
}

QCoro::Task<PhotoLocationResult> resolvePhoto(PlacesStore* store, PlaceSearchService search, Clock* clock,
    PhotoDraft photo, QString language, bool usePosition)
{
    Clock& time = clock ? *clock : Clock::system();
    const OwnerWatch owner(store);
    owner.check();
    if (usePosition && photo.point && photo.point->isValid()) {
        const std::optional<SavedPlace> found = co_await placeAtPhotoPoint(search, *photo.point, time);
        owner.check();
        if (found)
            co_return PhotoLocationResult { found, std::nullopt };
    }
    owner.check();
    if (photo.bytes.isEmpty())
        throw ArgumentError(QStringLiteral("Photo size"));
    if (photo.bytes.size() > PhotoLocationResolver::kMaxImageBytes)
        throw ArgumentError(QStringLiteral("Photo too large"));
    QCoro::Task<Json> bounded = withTimeout(store->aiRequest(photoRecognitionRequest(photo, language)),
        PhotoLocationResolver::kAiTimeoutMs, {}, time);
    Json reply = co_await std::move(bounded);
    owner.check();
    co_return PhotoLocationResult { std::nullopt, std::move(reply) };
}

} // namespace

PhotoLocationResolver::PhotoLocationResolver(PlacesStore* store, PlaceSearchService search, Clock* clock)
    : m_store(store)
    , m_search(std::move(search))
    , m_clock(clock)
{ }

QCoro::Task<PhotoLocationResult> PhotoLocationResolver::resolve(
    PhotoDraft photo, QString language, bool usePosition) const
{
    return resolvePhoto(m_store, m_search, m_clock, std::move(photo), std::move(language), usePosition);
}

bool nearPhotoPoint(PlacePoint photo, PlacePoint place)
{
    const double north = (place.latitude - photo.latitude) * kMetresPerDegree;
    const double east = (place.longitude - photo.longitude) * kMetresPerDegree
        * std::cos(photo.latitude * std::numbers::pi / 180);
    const double radius = PhotoLocationResolver::kNearbyRadiusMeters;
    return north * north + east * east <= radius * radius;
}

QList<SavedPlace> placesAtPhotoPoint(PlacePoint photo, const QList<SavedPlace>& rows)
{
    QList<SavedPlace> kept;
    for (const SavedPlace& row : rows) {
        if (!nearPhotoPoint(photo, row.point))
            continue;
        const bool known = std::any_of(kept.cbegin(), kept.cend(),
            [&row](const SavedPlace& other) { return sameTourPlace(row, other); });
        if (!known)
            kept.append(row);
    }
    return kept;
}

Json photoRecognitionRequest(const PhotoDraft& photo, const QString& language)
{
    Json body = Json::object();
    body["action"] = "photo";
    body["language"] = toJson(language);
    body["image"] = toJson(QStringLiteral("data:") + photo.mimeType + QStringLiteral(";base64,")
        + QString::fromLatin1(photo.bytes.toBase64()));
    return body;
}

} // namespace orvanta
