// The per-photo path of an analysis: one AI request for one photo, its answer read into candidates
// exactly like a result of the recognition job.
#include "core/async.h"
#include "core/errors.h"
#include "core/ids.h"
#include "gallery/gallery_analysis.h"
#include "gallery/gallery_place_name.h"
#include "models/folded_name.h"
#include "models/tour.h"
#include "services/photo_optimizer.h"
#include "services/place_search_service.h"
#include "services/places_store.h"

namespace orvanta {

namespace {

const QString kInvalidPhotoResults = QStringLiteral("Invalid photo results");

// A text field of an answer entry: absent or null is empty, any other kind is a type error.
QString entryText(const Json& entry, const char* key)
{
    const auto it = entry.find(key);
    if (it == entry.end() || it->is_null())
        return {};
    if (!it->is_string())
        throw TypeError(kInvalidPhotoResults);
    return toQString(*it).trimmed();
}

// Only the naming fields go into the request; the place's coordinates stay out of it.
Json nearbyEntry(const SavedPlace& place)
{
    Json entry = Json::object();
    entry["name"] = toJson(place.name);
    entry["city"] = toJson(place.city);
    entry["country"] = toJson(place.country);
    return entry;
}

// The AI function's question about one photo: the picture itself, where it was taken and the
// places known around there.
Json photoRequest(const PhotoDraft& draft, const QString& language, const QList<SavedPlace>& nearby)
{
    Json request = Json::object();
    request["action"] = "gallery_photo";
    request["language"] = toJson(language);
    const QString mediaType = draft.mimeType.isEmpty() ? QStringLiteral("image/jpeg") : draft.mimeType;
    request["image"] = toJson(QStringLiteral("data:") + mediaType + QStringLiteral(";base64,")
        + QString::fromLatin1(draft.bytes.toBase64()));
    // Without a known position the key is left out altogether, so the request never carries a
    // made-up point such as 0, 0.
    if (draft.point) {
        Json point = Json::object();
        point["latitude"] = draft.point->latitude;
        point["longitude"] = draft.point->longitude;
        request["point"] = std::move(point);
    }
    Json nearbyList = Json::array();
    for (const SavedPlace& place : nearby)
        nearbyList.push_back(nearbyEntry(place));
    request["nearby"] = std::move(nearbyList);
    return request;
}

// The known kinds an answered location names, each once; "other" when it names none.
QStringList locationTypes(const Json& location)
{
    QStringList types;
    if (const auto listed = location.find("types"); listed != location.end() && listed->is_array()) {
        for (const Json& type : *listed) {
            // Unknown kinds and repeats are dropped silently, and the order of the answer is kept
            // for the rest.
            if (type.is_string() && galleryPhotoTypes().contains(toQString(type))
                && !types.contains(toQString(type)))
                types << toQString(type);
        }
    }
    if (types.isEmpty())
        types << QStringLiteral("other");
    return types;
}

// The one match of the same folded name near where the photo was taken; none when there are
// several or none, so that a guess never becomes a saved place by itself.
std::optional<SavedPlace> uniqueFoundPlace(
    const QList<SavedPlace>& matches, const QString& folded, const std::optional<PlacePoint>& taken)
{
    QList<SavedPlace> found;
    for (const SavedPlace& place : matches) {
        if (foldedName(place.name) != folded)
            continue;
        // The distance only counts when the photo has a position. Without one, the folded name
        // alone decides, and the match must still be unique.
        if (taken && tourPlaceSeparation(*taken, place.point) > GalleryAnalysis::kFoundPlaceMetres)
            continue;
        found << place;
    }
    return found.size() == 1 ? std::optional<SavedPlace>(found.constFirst()) : std::nullopt;
}

// The answer's list of locations; a malformed answer or one over the limit is refused whole.
Json answeredLocations(const Json& result)
{
    // The lookup is done only on an object; for any other kind the first test below already
    // refuses the answer, so the iterator is not dereferenced.
    const auto locationsAt = result.is_object() ? result.find("locations") : result.end();
    if (!result.is_object() || locationsAt == result.end() || !locationsAt->is_array()
        || locationsAt->size() > std::size_t(GalleryAnalysis::kPhotoLocationLimit))
        throw FormatError(kInvalidPhotoResults);
    return *locationsAt;
}

// One answered location the analysis can use; entries without a usable name or search text are
// skipped, not refused, so that one bad entry does not cost the others.
struct PhotoLocation {
    QString name;
    QString query;
    QString folded;
};

std::optional<PhotoLocation> usableLocation(const Json& location)
{
    if (!location.is_object())
        return std::nullopt;
    const QString name = entryText(location, "name");
    const QString query = entryText(location, "search_query");
    // Lengths are measured after trimming: a name needs 1 to 200 characters, a query 3 to 300. A
    // query of "ab" therefore drops the entry.
    if (name.isEmpty() || name.size() > 200 || query.size() < 3 || query.size() > 300)
        return std::nullopt;
    return PhotoLocation { name, query, foldedName(name) };
}

QList<SavedPlace> sameNamePlaces(const QList<SavedPlace>& places, const QString& folded)
{
    QList<SavedPlace> matches;
    for (const SavedPlace& place : places) {
        if (foldedName(place.name) == folded)
            matches << place;
    }
    return matches;
}

} // namespace

// Looks up places around the photo as an aid, not a requirement: a failed or timed-out search
// gives an empty list, and the analysis goes on without it. An injected search takes precedence
// over the standard service.
QCoro::Task<QList<SavedPlace>> GalleryAnalysis::nearbyPlaces(PlacePoint point)
{
    Clock& time = clock ? *clock : Clock::system();
    const GalleryNearbySearch search = nearbySearch
        ? nearbySearch
        : [](PlacePoint at) -> QCoro::Task<QList<SavedPlace>> { return PlaceSearchService().nearby(at); };
    QList<SavedPlace> nearby;
    try {
        nearby = co_await withTimeout(search(point), kNearbyTimeoutMs, {}, time);
    } catch (const std::exception&) {
        nearby.clear();
    }
    // Keeps the first entries in the order the search returned them, which also bounds the size of
    // the AI request built from them.
    if (nearby.size() > kNearbyLimit)
        nearby = nearby.mid(0, kNearbyLimit);
    co_return nearby;
}

// Searches by text, answering from the cache when the same query was already looked up. A failure
// reads as no matches, so the location can still become an unconfirmed candidate.
QCoro::Task<QList<SavedPlace>> GalleryAnalysis::searchMatches(
    QString query, QString language, std::function<bool()> isActive)
{
    if (const auto cached = searchCache.constFind(query); cached != searchCache.constEnd())
        co_return *cached;
    Clock& time = clock ? *clock : Clock::system();
    QList<SavedPlace> matches;
    try {
        matches = co_await withTimeout(m_search(query, language), kPhotoSearchTimeoutMs, {}, time);
        // A run that ended during the wait must not write to the cache. Failures are not stored
        // either, so the next photo with this query searches again, whereas a successful empty
        // answer is kept.
        if (isActive())
            searchCache.insert(query, matches);
    } catch (const std::exception&) {
        matches.clear();
    }
    co_return matches;
}

// Thumbnails are optional: once the budget is used up, or when scaling fails, the candidate simply
// stays without one. The budget is tested before the new size is known, so the last thumbnail
// accepted may carry the total past it.
QCoro::Task<void> GalleryAnalysis::attachThumbnail(GalleryCandidateRef candidate, QByteArray bytes)
{
    if (thumbnailBytes >= kThumbnailBudget)
        co_return;
    try {
        const QByteArray thumbnail = co_await PhotoOptimizer::thumbnail(bytes);
        if (!thumbnail.isEmpty()) {
            candidate->thumbnail = thumbnail;
            thumbnailBytes += thumbnail.size();
        }
    } catch (const std::exception&) { }
}

// Takes one photo from reading to candidates. Each wait is followed by a check of isActive,
// because the run may have ended meanwhile and its results must then no longer be changed. The
// digest is marked as seen only at the very end, so a photo that throws or is cut short can be
// analysed again.
QCoro::Task<void> GalleryAnalysis::analyse(
    GalleryPhotoRef photo, QString language, std::function<bool()> isActive)
{
    Clock& time = clock ? *clock : Clock::system();
    PhotoDraft draft;
    // The flag lets a failed read, a timeout and an empty file all end in the same
    // GalleryPhotoReadError below.
    bool unreadable = false;
    try {
        draft = co_await withTimeout(photo->read(), kPhotoReadTimeoutMs, {}, time);
    } catch (const std::exception&) {
        unreadable = true;
    }
    if (unreadable || draft.bytes.isEmpty())
        throw GalleryPhotoReadError();
    if (!isActive())
        co_return;
    // The digest is taken from the bytes, so the same picture met again under another photo is
    // counted as repeated and costs no further AI request.
    const QString digest = sha256Hex(draft.bytes);
    if (seen.contains(digest)) {
        repeated += 1;
        co_return;
    }

    QList<SavedPlace> nearby;
    if (draft.point) {
        nearby = co_await nearbyPlaces(*draft.point);
        if (!isActive())
            co_return;
    }

    // Checked only here, when a request is really due; unreadable and repeated photos are settled
    // before it matters.
    if (!aiStore)
        throw StateError(QStringLiteral("Sign in required"));
    const Json result = co_await withTimeout(
        aiStore->aiRequest(photoRequest(draft, language, nearby)), kPhotoRequestTimeoutMs, {}, time);
    if (!isActive())
        co_return;
    // A refused answer throws here, before any candidate has been added.
    const Json locations = answeredLocations(result);

    int accepted = 0;
    for (const Json& location : locations) {
        const std::optional<PhotoLocation> usable = usableLocation(location);
        if (!usable)
            continue;
        const QString name = usable->name;
        const QString query = usable->query;
        const QString folded = usable->folded;
        const QStringList types = locationTypes(location);
        // Places already fetched around the photo come first. Only when none of them has this
        // folded name is a text search made, which saves a request for each location found nearby.
        QList<SavedPlace> matches = sameNamePlaces(nearby, folded);
        if (matches.isEmpty())
            matches = co_await searchMatches(query, language, isActive);
        if (!isActive())
            co_return;
        const std::optional<SavedPlace> place = uniqueFoundPlace(matches, folded, draft.point);
        const QString region = entryText(location, "region");
        const Json confidence = location.value("confidence", Json(0));
        // Confirmation needs both a unique place and a numeric confidence that reaches the
        // threshold. With two equally named places nearby, even the highest confidence leaves the
        // candidate unconfirmed; it is still added.
        const bool confirmed
            = place && confidence.is_number() && confidence.get<double>() >= kConfirmingConfidence;
        auto candidate
            = std::make_shared<GalleryCandidate>(digest, name, query, region, types, false, confirmed, place);
        // Photo and digest are set before the candidate is handed to add, so it arrives there
        // complete.
        candidate->photos = { photo };
        candidate->digests = { digest };
        co_await attachThumbnail(candidate, draft.bytes);
        if (!isActive())
            co_return;
        add(candidate);
        ++accepted;
    }
    // An answer whose entries were all skipped counts like an empty one: the photo is kept as
    // unidentified. The token check keeps the counter from growing twice for the same photo when
    // it is analysed again.
    if (accepted == 0) {
        const GalleryUnidentifiedPhoto unidentified(photo, digest);
        if (!m_unidentifiedAt.contains(unidentified.sourceToken)) {
            putUnidentified(unidentified);
            unidentifiedCount += 1;
        }
    }
    // Reached only when the photo was handled completely, with or without candidates; from now on
    // its bytes count as a repeat.
    seen.insert(digest);
}

} // namespace orvanta
