#pragma once

#include "core/json.h"
#include "models/photo_draft.h"
#include "models/place.h"
#include "services/place_search_service.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <optional>

namespace orvanta {

class Clock;
class PlacesStore;

// Where a photo was taken, as far as the program could tell: a place of the map right at the photo's
// position, or else what the AI service recognised in the picture. Exactly one of the two is set.
struct PhotoLocationResult {
    std::optional<SavedPlace> place;
    std::optional<Json> reply; // the AI service's `result`; its members are not checked here
};

// Finds where a photo was taken: first, when asked to use the photo's GPS point and it has a valid
// one, the map places within 20 metres of it (exactly one counts as found); otherwise the AI service
// looks at the picture. Holds only what it was given: a resolver may be a temporary, the resolution
// outlives it.
class PhotoLocationResolver {
public:
    static constexpr qint64 kNearbyTimeoutMs = 12'000;
    static constexpr qint64 kAiTimeoutMs = 80'000;
    static constexpr double kNearbyRadiusMeters = 20;
    // The AI function refuses larger images; such a photo is not sent at all.
    static constexpr qsizetype kMaxImageBytes = 10'485'760;

    // `clock` bounds the waits (the system clock when none); it must outlive every resolution.
    explicit PhotoLocationResolver(
        PlacesStore* store, PlaceSearchService search = PlaceSearchService(), Clock* clock = nullptr);

    // Fails with StateError "Account changed" when the signed-in user changes or signs out on the
    // way, with AiConsentDeclined when the user refuses AI data sharing, with TimeoutError when the
    // AI service takes longer than 80 seconds, with ArgumentError "Photo size" for an empty image and
    // "Photo too large" for one the AI function would refuse, and with the AI request's own failures. A
    // failed or slow nearby search is no failure: the AI service is asked instead.
    QCoro::Task<PhotoLocationResult> resolve(PhotoDraft photo, QString language, bool usePosition) const;

private:
    PlacesStore* m_store;
    PlaceSearchService m_search;
    Clock* m_clock;
};

// Whether `place` lies within 20 metres of `photo` by the flat approximation: 111,320 metres per
// degree northwards, that times the cosine of the photo's latitude eastwards.
bool nearPhotoPoint(PlacePoint photo, PlacePoint place);

// The rows within 20 metres of the photo, in their order, each real place once (sameTourPlace
// against the rows already kept).
QList<SavedPlace> placesAtPhotoPoint(PlacePoint photo, const QList<SavedPlace>& rows);

// The body of the AI request: `action` "photo", `language`, and `image` as a data URI in standard
// Base64, in this order.
Json photoRecognitionRequest(const PhotoDraft& photo, const QString& language);

} // namespace orvanta
