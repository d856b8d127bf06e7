/*
 * Turns the recognition results of gallery photos into place candidates, merges those that mean
 * the same place, and keeps photos without a location in a separate list. A result enters through
 * receive, which passes its locations to add; resolvePending later searches for the missing places
 * and adds the candidates again, so that newly equal ones merge. These steps share the candidate
 * list and a position index rebuilt on demand, which is why code that changes a candidate's place
 * or the list's order must call dropIndex. checkpoint and restore carry the state to JSON and
 * back, and row turns one candidate into a place row.
 */
#include "gallery/gallery_analysis.h"

#include "core/async.h"
#include "core/errors.h"
#include "gallery/gallery_place_name.h"
#include "models/folded_name.h"
#include "models/tour.h"
#include "services/place_search_service.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace orvanta {

namespace {

// Thrown for a malformed recognition result; kSectionFailure below is its counterpart for a
// malformed checkpoint.
const QString kTypeFailure = QStringLiteral("Invalid gallery result");
const QString kSectionFailure = QStringLiteral("Invalid gallery analysis");

// Accepts exactly 64 lower-case hex digits; an upper-case digit makes the text something else,
// which RestoredPhotos then treats as a key.
bool isToken(const QString& text)
{
    if (text.size() != 64)
        return false;
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) {
        return (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            || (c >= QLatin1Char('a') && c <= QLatin1Char('f'));
    });
}

// For required fields: a missing key, a null and a value of another type all throw with the
// caller's message.
QString textAt(const Json& object, const char* key, const QString& failure)
{
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string())
        throw TypeError(failure);
    return toQString(*found);
}

// One element that is not a string rejects the whole list, so a caller never works with a partly
// read one.
QStringList textList(const Json& value, const QString& failure)
{
    if (!value.is_array())
        throw TypeError(failure);
    QStringList list;
    list.reserve(qsizetype(value.size()));
    for (const Json& element : value) {
        if (!element.is_string())
            throw TypeError(failure);
        list << toQString(element);
    }
    return list;
}

// Lenient, unlike textAt: a missing key, a null, a number or the string "true" count as false and
// do not throw.
bool isTrue(const Json& object, const char* key)
{
    const auto found = object.find(key);
    return found != object.end() && found->is_boolean() && found->get<bool>();
}

// A place map of a result or a checkpoint as a personal place; the id defaults to "".
SavedPlace readPlace(const Json& map, const QString& failure)
{
    // A copy, because the default id is written into it and the caller's JSON is const.
    Json row = map;
    if (!row.contains("id") || row["id"].is_null())
        row["id"] = "";
    try {
        return SavedPlace::fromJson(row).forPersonalMap();
    } catch (const Error&) {
        // Whatever fromJson found wrong becomes the caller's single failure, so a bad place and a
        // bad field look alike from outside.
        throw TypeError(failure);
    }
}

// One location of a result, read in full before anything changes.
struct ReadLocation {
    QString name;
    QString query;
    QString region;
    QStringList types;
    bool capturePosition = false;
    bool confirmed = false;
    std::optional<SavedPlace> place;
};

// Missing or null locations mean that nothing was found; any other value that is not an array is
// malformed and throws. The result may refer to `empty`, so the caller has to keep that array
// alive.
const Json& locationsOf(const Json& result, const Json& empty)
{
    if (!result.is_object())
        throw TypeError(kTypeFailure);
    const auto found = result.find("locations");
    if (found == result.end() || found->is_null())
        return empty;
    if (!found->is_array())
        throw TypeError(kTypeFailure);
    return *found;
}

QList<ReadLocation> readLocations(const Json& result)
{
    // Static, so the reference locationsOf may return stays valid for the whole loop.
    static const Json empty = Json::array();
    QList<ReadLocation> read;
    for (const Json& element : locationsOf(result, empty)) {
        // Elements that are not objects are skipped, while an object with a missing or wrong field
        // below rejects the whole result.
        if (!element.is_object())
            continue;
        ReadLocation location;
        const auto place = element.find("place");
        if (place != element.end() && place->is_object())
            location.place = readPlace(*place, kTypeFailure);
        location.name = textAt(element, "name", kTypeFailure);
        location.query = textAt(element, "search_query", kTypeFailure);
        const auto region = element.find("region");
        // An absent region leaves the text empty, but an explicit null is not a string and throws.
        if (region != element.end()) {
            if (!region->is_string())
                throw TypeError(kTypeFailure);
            location.region = toQString(*region);
        }
        const auto types = element.find("types");
        location.types = types == element.end() ? QStringList { QStringLiteral("other") }
                                                : textList(*types, kTypeFailure);
        // Confirmation needs a place: an element with "confirmed": true and no place object is
        // read as unconfirmed.
        location.confirmed = location.place && isTrue(element, "confirmed");
        location.capturePosition = isTrue(element, "capture_position");
        read << std::move(location);
    }
    return read;
}

bool hasValidPlace(const GalleryCandidate& candidate)
{
    return candidate.place && candidate.place->point.isValid();
}

} // namespace

GalleryCandidate::GalleryCandidate(QString originDigest, QString name, QString query, QString region,
    QStringList types, bool capturePosition, bool confirmed, std::optional<SavedPlace> place)
    : name(std::move(name))
    , query(std::move(query))
    , region(std::move(region))
    , types(std::move(types))
    , capturePosition(capturePosition)
    , place(std::move(place))
    , confirmed(confirmed)
    , originDigest(std::move(originDigest))
{ }

// Stricter than hasValidPlace: besides a valid point, the place needs a name that is not blank.
bool GalleryCandidate::hasPosition() const
{
    return place && place->point.isValid() && !place->name.trimmed().isEmpty();
}

// A capture position says where a photo was taken, so it is never proposed as a point of interest.
// Otherwise the place's name decides once there is a place, and the recognised name until then.
bool GalleryCandidate::isPoiProposal() const
{
    if (capturePosition)
        return false;
    return specificGalleryPlaceName(place ? place->name : name);
}

// Joins the recognised name and the place's name without repeating one inside the other; both are
// compared in folded form. "Louvre" with the place "Louvre Museum" gives "Louvre Museum", "Louvre
// Museum Paris" with the same place keeps "Louvre Museum Paris", and "Old Mill" with "Bakery"
// gives both, joined by a dash.
QString GalleryCandidate::displayName() const
{
    const QString placeName = place ? place->name.trimmed() : QString();
    const QString own = name.trimmed();
    if (placeName.isEmpty())
        return own;
    const QString p = foldedName(placeName);
    const QString n = foldedName(own);
    if (n.isEmpty() || p.contains(n))
        return placeName;
    if (n.contains(p))
        return own;
    return own + QStringLiteral(" \u2014 ") + placeName;
}

QList<GalleryPhotoRef> GalleryCandidate::readablePhotos() const
{
    QList<GalleryPhotoRef> readable;
    for (const GalleryPhotoRef& photo : photos)
        if (photo->readable)
            readable << photo;
    return readable;
}

// The token is computed from the member, since the parameter of the same name has already been
// moved from.
GalleryUnidentifiedPhoto::GalleryUnidentifiedPhoto(
    GalleryPhotoRef photo, QString digest, std::optional<QString> sourceToken)
    : photo(std::move(photo))
    , digest(std::move(digest))
    , sourceToken(sourceToken ? *sourceToken : tokenFor(this->photo))
{ }

// Where the candidates stand, so that adding one compares it only with those that can be the same
// place, and every place name is folded once.
struct GalleryAnalysis::Index {
    // The key depends on the name alone, so these entries stay correct when the candidates change
    // and clearPositions leaves them.
    QHash<QString, QString> keyOfName; // place name → name key; kept until reset
    QHash<QString, QList<qsizetype>> byId;
    QHash<QString, QList<qsizetype>> byProvider; // provider "\n" provider id
    QHash<QString, QList<qsizetype>> byKey;
    QHash<QString, qsizetype> placeless; // origin digest "\n" query → first candidate
    bool current = true;
    // Compared with the size of the list, this catches additions and removals made elsewhere. A
    // change that keeps the size goes unnoticed without dropIndex.
    qsizetype indexed = 0; // candidates in the index; a list changed from outside no longer matches

    const QString& keyOf(const QString& name)
    {
        auto found = keyOfName.find(name);
        if (found == keyOfName.end())
            found = keyOfName.insert(name, galleryWordKey(name));
        return *found;
    }

    static QString providerKey(const SavedPlace& place)
    {
        return place.provider + QLatin1Char('\n') + *place.providerId;
    }

    // Manual places are left out because same does not compare them by provider id.
    static bool hasProviderId(const SavedPlace& place)
    {
        return place.provider != QLatin1String("manual") && place.providerId && !place.providerId->isEmpty();
    }

    // `sameTourPlace` of a and b with the name keys given.
    static bool same(const SavedPlace& a, const QString& aKey, const SavedPlace& b, const QString& bKey)
    {
        // The tests run from strongest to weakest. Equal ids settle it at once.
        if (a.id && !a.id->isEmpty() && a.id == b.id)
            return true;
        // When both places carry an id of the same provider, that id has the last word: two
        // different ids mean two places, even with equal names a few steps apart.
        if (a.provider != QLatin1String("manual") && a.provider == b.provider && a.providerId
            && !a.providerId->isEmpty() && b.providerId && !b.providerId->isEmpty())
            return *a.providerId == *b.providerId;
        // What remains is name and distance, which needs two valid points and a name key. Without
        // the check for an empty key, two nearby places whose names yield no words would count as
        // one.
        if (!a.point.isValid() || !b.point.isValid() || aKey.isEmpty())
            return false;
        // The limit is inclusive: with equal keys a separation of 50 still matches and 50.1 does
        // not.
        return aKey == bKey && tourPlaceSeparation(a.point, b.point) <= 50;
    }

    // Forgets where the candidates stand but keeps the name keys, so a rebuild does not fold the
    // names again.
    void clearPositions()
    {
        byId.clear();
        byProvider.clear();
        byKey.clear();
        placeless.clear();
        indexed = 0;
    }

    // `at` has to be the candidate's position in the list. A candidate with a place can be filed
    // under up to three keys, and one without any usable key is still counted, or indexed would
    // never match the list's size.
    void append(const GalleryCandidate& candidate, qsizetype at)
    {
        if (!candidate.place) {
            ++indexed;
            placeless.insert(candidate.originDigest + QLatin1Char('\n') + candidate.query, at);
            return;
        }
        ++indexed;
        const SavedPlace& place = *candidate.place;
        if (place.id && !place.id->isEmpty())
            byId[*place.id] << at;
        if (hasProviderId(place))
            byProvider[providerKey(place)] << at;
        const QString& key = keyOf(place.name);
        if (!key.isEmpty())
            byKey[key] << at;
    }
};

GalleryAnalysis::GalleryAnalysis(GalleryPlaceSearch search)
    : m_search(std::move(search))
    , m_index(std::make_shared<Index>())
{
    if (!m_search) {
        m_search = [](QString query, QString language) -> QCoro::Task<QList<SavedPlace>> {
            return PlaceSearchService().search(std::move(query), std::move(language), true);
        };
    }
}

// Starts over for a new analysis, with the search cache and the known archive emptied too. The
// index is replaced, not cleared, so the stored name keys go as well; archiveCheckDeferred and the
// search function keep their values.
void GalleryAnalysis::reset()
{
    candidates.clear();
    seen.clear();
    searchCache.clear();
    m_unidentified.clear();
    m_unidentifiedAt.clear();
    reviewedDigests.clear();
    guidedReviewedDigests.clear();
    unidentifiedComplete = true;
    archive.clear();
    thumbnailBytes = 0;
    repeated = 0;
    unidentifiedCount = 0;
    m_index = std::make_shared<Index>();
}

// Marks the positions as outdated; the work of rebuilding waits until index() is next called, so
// several changes in a row cost one rebuild.
void GalleryAnalysis::dropIndex()
{
    m_index->current = false;
}

// The way to get an index whose positions can be used: it rebuilds them after dropIndex or when
// the list's size differs from the number indexed. Code that needs nothing but name keys may use
// m_index directly.
GalleryAnalysis::Index& GalleryAnalysis::index()
{
    Index& index = *m_index;
    if (!index.current || index.indexed != candidates.size()) {
        index.clearPositions();
        for (qsizetype at = 0; at < candidates.size(); ++at)
            index.append(*candidates[at], at);
        index.current = true;
    }
    return index;
}

void GalleryAnalysis::appendIndexed(const GalleryCandidateRef& candidate)
{
    // Brought up to date before the list grows. The candidate then enters the list and the index
    // together, their sizes stay equal, and the next lookup needs no rebuild.
    Index& current = index();
    candidates << candidate;
    current.append(*candidate, candidates.size() - 1);
}

void GalleryAnalysis::removeCandidate(const GalleryCandidateRef& candidate)
{
    // Removal shifts the later candidates down by one, so every stored position behind this one
    // would be wrong.
    if (candidates.removeOne(candidate))
        dropIndex();
}

// Keeps one entry per source token. A second photo with the same token replaces the first in its
// place, so the order and the positions in m_unidentifiedAt hold.
void GalleryAnalysis::putUnidentified(const GalleryUnidentifiedPhoto& photo)
{
    const auto found = m_unidentifiedAt.constFind(photo.sourceToken);
    if (found != m_unidentifiedAt.cend()) {
        m_unidentified[*found] = photo;
        return;
    }
    m_unidentifiedAt.insert(photo.sourceToken, m_unidentified.size());
    m_unidentified << photo;
}

void GalleryAnalysis::removeUnidentified(const QString& token)
{
    const auto found = m_unidentifiedAt.constFind(token);
    if (found == m_unidentifiedAt.cend())
        return;
    m_unidentified.removeAt(*found);
    // The entries behind the removed one move down, so the positions are written anew: removing B
    // from A, B, C moves C from 2 to 1.
    m_unidentifiedAt.clear();
    for (qsizetype at = 0; at < m_unidentified.size(); ++at)
        m_unidentifiedAt.insert(m_unidentified[at].sourceToken, at);
}

// Takes in one recognition result. A digest already seen is ignored, so delivering the same result
// twice changes nothing.
void GalleryAnalysis::receive(const Json& result, const GalleryPhotoRef& photo, const QString& digest)
{
    if (seen.contains(digest))
        return;
    // Read in full first: a malformed result throws here, before the lists change and before the
    // digest counts as seen, so it can be delivered again.
    const QList<ReadLocation> locations = readLocations(result);
    if (locations.isEmpty()) {
        GalleryUnidentifiedPhoto unidentified(photo, digest);
        // Two digests can share a source token; the photo is then listed and counted once.
        if (!m_unidentifiedAt.contains(unidentified.sourceToken)) {
            putUnidentified(unidentified);
            ++unidentifiedCount;
        }
    }
    for (const ReadLocation& location : locations) {
        auto candidate = std::make_shared<GalleryCandidate>(digest, location.name, location.query,
            location.region, location.types, location.capturePosition, location.confirmed, location.place);
        // photos and digests are parallel lists: entry i of one belongs to entry i of the other,
        // and code that adds or removes must touch both.
        candidate->photos << photo;
        candidate->digests << digest;
        add(std::move(candidate));
    }
    seen.insert(digest);
}

// Puts a candidate into the list or merges it into the one that already stands for the same place,
// and returns whichever is in the list afterwards. Callers must go on with the returned candidate,
// since the one passed in may have been absorbed.
GalleryCandidateRef GalleryAnalysis::add(GalleryCandidateRef candidate)
{
    Index& current = index();
    GalleryCandidateRef match;
    if (candidate->place) {
        const SavedPlace& place = *candidate->place;
        const QString& key = current.keyOf(place.name);
        // The index only narrows the search. A shared name key does not yet mean the same place,
        // so each position found is still tested with same.
        QList<qsizetype> positions;
        if (place.id && !place.id->isEmpty())
            positions << current.byId.value(*place.id);
        if (Index::hasProviderId(place))
            positions << current.byProvider.value(Index::providerKey(place));
        if (!key.isEmpty())
            positions << current.byKey.value(key);
        // In list order the earliest matching candidate wins, as in a plain scan of the list. A
        // position found through two keys appears twice, which does no harm.
        std::sort(positions.begin(), positions.end());
        for (qsizetype at : positions) {
            const GalleryCandidate& other = *candidates[at];
            if (other.place && Index::same(*other.place, current.keyOf(other.place->name), place, key)) {
                match = candidates[at];
                break;
            }
        }
    } else {
        // Without a place there is nothing to compare but the origin: the same photo content with
        // the same query text is the same finding, while the same query from another photo stays a
        // candidate of its own.
        const auto found
            = current.placeless.constFind(candidate->originDigest + QLatin1Char('\n') + candidate->query);
        if (found != current.placeless.cend())
            match = candidates[*found];
    }

    if (!match) {
        // While archiveCheckDeferred is set, existing stays false here and reconcileArchive has to
        // fill it in.
        candidate->existing = false;
        if (!archiveCheckDeferred && candidate->place) {
            const QString& key = current.keyOf(candidate->place->name);
            for (const SavedPlace& saved : std::as_const(archive)) {
                if (Index::same(saved, current.keyOf(saved.name), *candidate->place, key)) {
                    candidate->existing = true;
                    break;
                }
            }
        }
        // A newly listed candidate starts unselected, even one that was listed before. Callers
        // that add a candidate again therefore remember its selection first and restore it
        // afterwards.
        candidate->selected = false;
        appendIndexed(candidate);
        return candidate;
    }

    for (qsizetype i = 0; i < candidate->photos.size(); ++i) {
        // Skips a photo content the match already holds, for example when one result names the
        // same place twice, and keeps the two lists paired.
        if (!match->digests.contains(candidate->digests[i])) {
            match->photos << candidate->photos[i];
            match->digests << candidate->digests[i];
        }
    }
    for (const QString& type : std::as_const(candidate->types))
        if (!match->types.contains(type))
            match->types << type;
    // The flags only ever turn on in a merge. The match keeps its own name, query, region, place
    // and selection; those of the absorbed candidate are dropped.
    match->confirmed = match->confirmed || candidate->confirmed;
    match->added = match->added || candidate->added;
    match->existing = match->existing || candidate->existing;
    return match;
}

// Makes queries that differ only in form share one search. Directly repeated words collapse, so
// the words "roma roma cafe" become "roma cafe", while "roma cafe roma" keeps all three because
// the repeats are not neighbours.
QString GalleryAnalysis::queryKey(const QString& query)
{
    const QStringList words = galleryWordKey(query).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QStringList kept;
    for (const QString& word : words)
        if (kept.isEmpty() || kept.constLast() != word)
            kept << word;
    return kept.join(QLatin1Char(' '));
}

// Gives the members of one query group a place, but only where the search results leave no choice.
void GalleryAnalysis::resolveGroup(
    const QList<GalleryCandidateRef>& members, const QList<SavedPlace>& results)
{
    // Taken without index(), because the name keys are all that is needed here and they outlast a
    // drop of the positions.
    Index& index = *m_index;
    // Results without a valid point are dropped and repeats of one place count once; otherwise a
    // place listed twice would look like two options below.
    QList<SavedPlace> unique;
    for (const SavedPlace& place : std::as_const(results)) {
        if (!place.point.isValid())
            continue;
        const QString& key = index.keyOf(place.name);
        const bool repeat = std::any_of(unique.cbegin(), unique.cend(),
            [&](const SavedPlace& kept) { return Index::same(kept, index.keyOf(kept.name), place, key); });
        if (!repeat)
            unique << place;
    }
    for (const GalleryCandidateRef& member : members) {
        const QString name = foldedName(member->name);
        const SavedPlace* exact = nullptr;
        int exactCount = 0;
        for (const SavedPlace& place : std::as_const(unique)) {
            if (foldedName(place.name) == name) {
                exact = &place;
                ++exactCount;
            }
        }
        // A single result with the member's exact folded name wins, whatever else was found;
        // failing that, a result that is the only one. With three places, of which one has the
        // name, that one is taken; if two have it or none has, the member stays without a place.
        const SavedPlace* chosen = exactCount == 1 ? exact
            : unique.size() == 1                   ? &unique.constFirst()
                                                   : nullptr;
        if (chosen) {
            member->place = chosen->forPersonalMap();
            // The member now has a place but the list's size is unchanged, so index() would not
            // notice by itself.
            dropIndex();
        }
    }
}

// Searches places for the candidates that have none, several groups at a time, then merges
// candidates that turned out to be the same place. isActive is asked again after each wait, before
// the analysis is touched, so it must return false as soon as the run is no longer wanted.
QCoro::Task<void> GalleryAnalysis::resolvePending(QString language, std::function<bool()> isActive)
{
    struct Group {
        QString key;
        QList<GalleryCandidateRef> members;
    };
    struct Shared {
        QList<Group> groups;
        qsizetype cursor = 0;
    };
    // Held through a shared pointer that each worker copies, so the groups last as long as any
    // worker needs them.
    auto shared = std::make_shared<Shared>();
    QHash<QString, qsizetype> groupAt;
    for (const GalleryCandidateRef& candidate : std::as_const(candidates)) {
        if (candidate->place || candidate->added)
            continue;
        // Candidates with an equal query key form one group and cost one search: five photos
        // asking for the same sight send a single request.
        const QString key = queryKey(candidate->query);
        auto found = groupAt.constFind(key);
        if (found == groupAt.cend()) {
            found = groupAt.insert(key, shared->groups.size());
            shared->groups << Group { key, {} };
        }
        shared->groups[*found].members << candidate;
    }
    if (shared->groups.isEmpty())
        co_return;

    // The lambda captures nothing and takes its state as parameters, because a coroutine copies
    // parameters into its frame, while captures would live in the lambda object.
    auto worker = [](GalleryAnalysis* analysis, std::shared_ptr<Shared> shared, QString language,
                      std::function<bool()> isActive) -> QCoro::Task<void> {
        while (isActive() && shared->cursor < shared->groups.size()) {
            // Testing and advancing the cursor happen with no wait between them, so workers that
            // take turns on one thread never pick the same group.
            const Group group = shared->groups[shared->cursor++];
            QList<SavedPlace> results;
            try {
                const auto cached = analysis->searchCache.constFind(group.key);
                // Held under the group's key, so a later check with the same query needs no
                // request. An empty result is stored as well and is not searched again until
                // reset.
                if (cached != analysis->searchCache.cend()) {
                    results = *cached;
                } else {
                    // The first member's query is sent as written, and its answer serves the whole
                    // group.
                    results = co_await withTimeout(
                        analysis->m_search(group.members.constFirst()->query, language), kSearchTimeoutMs);
                    if (!isActive())
                        co_return;
                    analysis->searchCache.insert(group.key, results);
                }
            } catch (...) {
                // A failed or late search leaves its group unresolved; the next check tries again.
                continue;
            }
            if (!isActive())
                co_return;
            analysis->resolveGroup(group.members, results);
        }
    };

    std::vector<QCoro::Task<void>> workers;
    // A QCoro task starts running when it is created, so all workers are under way before the
    // first one is awaited below.
    for (int i = 0; i < kSearchWorkers; ++i)
        workers.push_back(worker(this, shared, language, isActive));
    for (QCoro::Task<void>& task : workers)
        co_await std::move(task);
    if (!isActive())
        co_return;

    // Copied after the searches, so candidates received in the meantime are included. Adding all
    // of them again in order lets those that were just given the same place merge, with the
    // earliest one kept.
    const QList<GalleryCandidateRef> previous = candidates;
    candidates.clear();
    dropIndex();
    for (const GalleryCandidateRef& candidate : previous) {
        // Read before add, which clears the flag. The merged candidate is selected if either part
        // was, provided it can still be added.
        const bool wasSelected = candidate->selected;
        const GalleryCandidateRef merged = add(candidate);
        merged->selected = merged->canAdd() && (merged->selected || wasSelected);
    }
}

// Replaces the known archive and works out existing afresh for each candidate, so a place that has
// left the archive becomes available again. The list is also kept for the comparison in add.
void GalleryAnalysis::reconcileArchive(const QList<SavedPlace>& places)
{
    archive = places;
    Index& current = index();
    for (const GalleryCandidateRef& candidate : std::as_const(candidates)) {
        candidate->existing = false;
        if (candidate->place) {
            const QString& key = current.keyOf(candidate->place->name);
            for (const SavedPlace& saved : places) {
                if (Index::same(saved, current.keyOf(saved.name), *candidate->place, key)) {
                    candidate->existing = true;
                    break;
                }
            }
        }
        // Clears the selection of what is already saved; a candidate that becomes available again
        // is not selected by itself.
        if (candidate->existing || candidate->added)
            candidate->selected = false;
    }
}

// Fixes a candidate to the given place and adds it again, since another candidate may already
// stand for that place and must absorb it.
void GalleryAnalysis::confirm(const GalleryCandidateRef& candidate, const SavedPlace& place)
{
    const bool wasSelected = candidate->selected;
    // Taken out first: while still listed, the candidate would be found by add as its own match
    // and never merge with another.
    removeCandidate(candidate);
    candidate->place = place;
    candidate->name = place.name;
    candidate->confirmed = true;
    // Without this, isPoiProposal would go on rejecting the candidate although it now names a
    // place.
    candidate->capturePosition = false;
    candidate->existing = false;
    candidate->selected = false;
    const GalleryCandidateRef merged = add(candidate);
    merged->selected = merged->canAdd() && (merged->selected || wasSelected);
}

// Exchanges the photos of unidentified entries for the given ones with the same token. Digest and
// token stay as they were, so m_unidentifiedAt remains valid; entries without a counterpart keep
// their photo.
void GalleryAnalysis::bindSources(const QList<GalleryPhotoRef>& photos)
{
    QHash<QString, GalleryPhotoRef> byToken;
    for (const GalleryPhotoRef& photo : photos)
        byToken.insert(GalleryUnidentifiedPhoto::tokenFor(photo), photo);
    for (GalleryUnidentifiedPhoto& entry : m_unidentified) {
        const auto found = byToken.constFind(entry.sourceToken);
        if (found != byToken.cend())
            entry = GalleryUnidentifiedPhoto(*found, entry.digest, entry.sourceToken);
    }
}

// Rebuilds the unidentified list from results received earlier: a result with at least one
// location is passed over, any other puts its photo on the list. The count is left alone until
// finishUnidentifiedHydration takes it from the finished list.
void GalleryAnalysis::hydrateUnidentified(
    const Json& result, const GalleryPhotoRef& photo, const QString& digest, const QString& sourceToken)
{
    const auto locations = result.is_object() ? result.find("locations") : result.end();
    if (result.is_object() && locations != result.end() && locations->is_array() && !locations->empty())
        return;
    if (!m_unidentifiedAt.contains(sourceToken))
        putUnidentified(GalleryUnidentifiedPhoto(photo, digest, sourceToken));
}

void GalleryAnalysis::finishUnidentifiedHydration()
{
    unidentifiedComplete = true;
    unidentifiedCount = int(m_unidentified.size());
}

// Lets the targets be refined once more by a guided run; without it receiveRefinement would turn
// their results away as already done. reviewedDigests stays, so an unguided result is still
// refused.
void GalleryAnalysis::beginRecognition(const QList<GalleryUnidentifiedPhoto>& targets)
{
    for (const GalleryUnidentifiedPhoto& target : targets)
        guidedReviewedDigests.remove(target.digest);
}

namespace {

// The photo types a refinement names, only when it is confident enough to be believed; "other"
// never counts as a finding.
QStringList refinedPhotoTypes(const Json& result)
{
    double confidence = 0;
    const auto given = result.find("classification_confidence");
    if (given != result.end() && given->is_number())
        confidence = given->get<double>();
    QStringList photoTypes;
    // A missing confidence counts as 0 and yields no types. The range includes both ends: 0.8 and
    // 1.0 pass, while 0.79, 1.2 and values that are not finite do not.
    if (!std::isfinite(confidence) || confidence < 0.8 || confidence > 1.0)
        return photoTypes;
    const auto types = result.find("photo_types");
    if (types == result.end() || !types->is_array())
        return photoTypes;
    for (const Json& type : *types) {
        if (!type.is_string())
            continue;
        const QString text = toQString(type);
        if (text != QLatin1String("other") && galleryPhotoTypes().contains(text)
            && !photoTypes.contains(text))
            photoTypes << text;
    }
    return photoTypes;
}

// A candidate's types with the refined ones added; "other" stays only while nothing else is known.
QStringList mergedPhotoTypes(const QStringList& held, const QStringList& refined)
{
    QStringList types;
    for (const QString& type : held)
        if (type != QLatin1String("other"))
            types << type;
    for (const QString& type : refined)
        if (!types.contains(type))
            types << type;
    // Never empty: held "other" with nothing refined stays "other", while "other" with one refined
    // type becomes that type alone.
    return types.isEmpty() ? QStringList { QStringLiteral("other") } : types;
}

} // namespace

// Applies a second, closer look at one photo. It returns true if locations or believable photo
// types came of it, and false if the result was already handled, concerns a photo not held here,
// or found nothing.
bool GalleryAnalysis::receiveRefinement(const Json& result, const GalleryUnidentifiedPhoto& target)
{
    // Everything is read before anything changes, so that a rejected result leaves no trace.
    const QList<ReadLocation> locations = readLocations(result);
    // Can be looked up directly, since readLocations has already thrown for a result that is not
    // an object.
    const auto schema = result.find("recognition_schema");
    const bool guided = schema != result.end() && schema->is_number() && schema->get<double>() == 2;
    const QStringList photoTypes = refinedPhotoTypes(result);

    // Guided and unguided results are each accepted once per digest. A guided one may follow an
    // unguided one, but because it is recorded in both sets below, an unguided one arriving after
    // it is refused.
    QSet<QString>& done = guided ? guidedReviewedDigests : reviewedDigests;
    if (done.contains(target.digest))
        return false;
    const bool known = m_unidentifiedAt.contains(target.sourceToken);
    QList<GalleryCandidateRef> owners;
    for (const GalleryCandidateRef& candidate : std::as_const(candidates))
        if (candidate->digests.contains(target.digest))
            owners << candidate;
    if (!known && owners.isEmpty())
        return false;

    // Recorded even when the result brings nothing, so a photo without findings is not refined
    // again and again.
    reviewedDigests.insert(target.digest);
    if (guided)
        guidedReviewedDigests.insert(target.digest);
    // Remembered now, because the owners may be removed below and receive lists new candidates
    // unselected.
    const bool wasSelected
        = std::any_of(owners.cbegin(), owners.cend(), [](const auto& c) { return c->selected; });

    if (!locations.isEmpty()) {
        for (const GalleryCandidateRef& owner : std::as_const(owners)) {
            // Better locations replace a mere capture position. Candidates that are already added
            // or saved, and those naming an actual place, keep the photo.
            if (!owner->capturePosition || owner->added || owner->existing)
                continue;
            // Both lists lose the same position to stay paired; a candidate left without photos
            // goes altogether.
            const qsizetype at = owner->digests.indexOf(target.digest);
            owner->digests.removeAt(at);
            owner->photos.removeAt(at);
            if (owner->photos.isEmpty())
                removeCandidate(owner);
        }
        removeUnidentified(target.sourceToken);
        unidentifiedCount = int(m_unidentified.size());
        // receive ignores digests it has seen, so without this line the new locations would be
        // lost. It enters the digest again at its end.
        seen.remove(target.digest);
        receive(result, target.photo, target.digest);
        // If the photo belonged to a selected candidate, the selection passes to those now holding
        // it, as far as they can be added.
        for (const GalleryCandidateRef& candidate : std::as_const(candidates))
            if (candidate->digests.contains(target.digest))
                candidate->selected = candidate->canAdd() && (candidate->selected || wasSelected);
        return true;
    }

    for (const GalleryCandidateRef& owner : std::as_const(owners))
        owner->types = mergedPhotoTypes(owner->types, photoTypes);
    // A photo that belongs to no candidate still gets one for its types alone, without name, query
    // or place, and so leaves the unidentified list.
    if (owners.isEmpty() && !photoTypes.isEmpty()) {
        auto candidate
            = std::make_shared<GalleryCandidate>(target.digest, QString(), QString(), QString(), photoTypes);
        candidate->photos << target.photo;
        candidate->digests << target.digest;
        add(std::move(candidate));
        removeUnidentified(target.sourceToken);
        unidentifiedCount = int(m_unidentified.size());
    }
    return !photoTypes.isEmpty();
}

// Lists each photo once by token, first those of the candidates in list order, then the
// unidentified ones. A photo shared by several candidates appears with the digest it has in the
// first.
QList<GalleryUnidentifiedPhoto> GalleryAnalysis::reviewTargets() const
{
    QList<GalleryUnidentifiedPhoto> targets;
    QSet<QString> tokens;
    for (const GalleryCandidateRef& candidate : candidates) {
        for (qsizetype i = 0; i < candidate->photos.size(); ++i) {
            const QString token = GalleryUnidentifiedPhoto::tokenFor(candidate->photos[i]);
            if (!tokens.contains(token)) {
                tokens.insert(token);
                targets << GalleryUnidentifiedPhoto(candidate->photos[i], candidate->digests[i], token);
            }
        }
    }
    for (const GalleryUnidentifiedPhoto& entry : m_unidentified) {
        if (!tokens.contains(entry.sourceToken)) {
            tokens.insert(entry.sourceToken);
            targets << entry;
        }
    }
    return targets;
}

// Narrows reviewTargets to readable photos that are still open. One settled candidate is enough to
// leave a photo out, even if another candidate holding it is unresolved; a confirmed capture
// position does not settle anything.
QList<GalleryUnidentifiedPhoto> GalleryAnalysis::recognitionTargets() const
{
    QSet<QString> settled;
    for (const GalleryCandidateRef& candidate : candidates)
        if (candidate->added || candidate->existing || (candidate->confirmed && !candidate->capturePosition))
            for (const GalleryPhotoRef& photo : std::as_const(candidate->photos))
                settled.insert(GalleryUnidentifiedPhoto::tokenFor(photo));
    QList<GalleryUnidentifiedPhoto> targets;
    for (const GalleryUnidentifiedPhoto& target : reviewTargets())
        if (target.photo->readable && !settled.contains(target.sourceToken))
            targets << target;
    return targets;
}

// Counts photos, not candidates: one that belongs to two located candidates counts once.
int GalleryAnalysis::locatedPhotos() const
{
    QSet<QString> tokens;
    for (const GalleryCandidateRef& candidate : candidates)
        if (hasValidPlace(*candidate))
            for (const GalleryPhotoRef& photo : std::as_const(candidate->photos))
                tokens.insert(GalleryUnidentifiedPhoto::tokenFor(photo));
    return int(tokens.size());
}

int GalleryAnalysis::unlocatedPhotos() const
{
    // seen counts digests while locatedPhotos counts tokens, so the difference can fall below zero
    // and is clamped. Ten seen and four located give 6; ten seen and twelve located give 0.
    return std::clamp(int(seen.size()) - locatedPhotos(), 0, int(seen.size()));
}

QList<GalleryCandidateRef> GalleryAnalysis::pointsOfInterest() const
{
    QList<GalleryCandidateRef> list;
    for (const GalleryCandidateRef& candidate : candidates)
        if (candidate->isPoiProposal())
            list << candidate;
    return list;
}

QList<GalleryCandidateRef> GalleryAnalysis::locationResults() const
{
    QList<GalleryCandidateRef> list;
    for (const GalleryCandidateRef& candidate : candidates)
        if (candidate->capturePosition || candidate->isPoiProposal())
            list << candidate;
    return list;
}

QList<GalleryUnidentifiedPhoto> GalleryAnalysis::unidentifiedPhotos() const
{
    return m_unidentified;
}

// Builds the stored form of a candidate's place; a candidate without a place is a caller's mistake
// and throws.
Json GalleryAnalysis::row(const GalleryCandidate& candidate, bool visited)
{
    if (!candidate.place)
        throw ArgumentError(QStringLiteral("Gallery candidate without place"));
    SavedPlace copy = candidate.place->forPersonalMap();
    Json place = copy.toJson();
    Json row = Json::object();
    // Set before the place's own fields are copied over it, so the key is present even if toJson
    // leaves it out. The fields from collection_id on are written after the copy and therefore
    // override the place's values.
    row["id"] = nullptr;
    for (auto it = place.begin(); it != place.end(); ++it)
        row[it.key()] = it.value();
    row["collection_id"] = nullptr;
    row["collection_ids"] = Json::array();
    row["photos"] = Json::array();
    row["visit_status"] = visited ? "visited" : "wish";
    row["visited_on"] = nullptr;
    row["tag_ids"] = Json::array();
    row["groups"] = Json::array();
    Json types = Json::array();
    for (const QString& type : candidate.types)
        types.push_back(toJson(type));
    Json hashes = Json::array();
    // At most the first ten digests are stored; a candidate with fourteen loses the last four
    // here.
    for (qsizetype i = 0; i < candidate.digests.size() && i < 10; ++i)
        hashes.push_back(toJson(candidate.digests[i]));
    row["import_metadata"] = Json { { "source", "orvanta-gallery" }, { "region", toJson(candidate.region) },
        { "location_types", std::move(types) }, { "gallery_photo_hashes", std::move(hashes) } };
    return row;
}

namespace {

// Sorted because a hash set has no fixed order; equal sets then always give the same JSON.
Json digestList(const QSet<QString>& set)
{
    QStringList sorted(set.cbegin(), set.cend());
    sorted.sort();
    Json list = Json::array();
    for (const QString& digest : std::as_const(sorted))
        list.push_back(toJson(digest));
    return list;
}

} // namespace

// Writes the state that restore reads back; a key renamed here has to be renamed there as well.
Json GalleryAnalysis::checkpoint() const
{
    Json section = Json::object();
    section["reviewed_digests"] = digestList(reviewedDigests);
    section["guided_reviewed_digests"] = digestList(guidedReviewedDigests);
    section["seen"] = digestList(seen);
    section["unidentified"] = unidentifiedCount;
    // Left out while the list is incomplete, so that restore can tell an unknown list from an
    // empty one. The count above is written in either case.
    if (unidentifiedComplete) {
        Json photos = Json::array();
        for (const GalleryUnidentifiedPhoto& entry : m_unidentified)
            photos.push_back(
                Json { { "source_token", toJson(entry.sourceToken) }, { "digest", toJson(entry.digest) } });
        section["unidentified_photos"] = std::move(photos);
    }
    section["repeated"] = repeated;
    Json list = Json::array();
    for (const GalleryCandidateRef& candidate : candidates) {
        Json types = Json::array();
        for (const QString& type : std::as_const(candidate->types))
            types.push_back(toJson(type));
        Json photos = Json::array();
        Json digests = Json::array();
        for (qsizetype i = 0; i < candidate->photos.size(); ++i) {
            // Photos are written as tokens, in step with their digests; restoredCandidate discards
            // an entry whose two lists differ in length.
            photos.push_back(toJson(GalleryUnidentifiedPhoto::tokenFor(candidate->photos[i])));
            digests.push_back(toJson(candidate->digests[i]));
        }
        Json entry = Json::object();
        entry["name"] = toJson(candidate->name);
        entry["query"] = toJson(candidate->query);
        entry["region"] = toJson(candidate->region);
        entry["types"] = std::move(types);
        entry["place"] = candidate->place ? candidate->place->toJson() : Json(nullptr);
        entry["confirmed"] = candidate->confirmed;
        entry["capture_position"] = candidate->capturePosition;
        entry["existing"] = candidate->existing;
        entry["added"] = candidate->added;
        entry["selected"] = candidate->selected;
        entry["photos"] = std::move(photos);
        entry["digests"] = std::move(digests);
        list.push_back(std::move(entry));
    }
    section["candidates"] = std::move(list);
    return section;
}

namespace {

// The photos a checkpoint names, as tokens (or, written by an older client, as keys): a photo of
// this device where one matches, a "remote:" placeholder otherwise.
class RestoredPhotos {
public:
    explicit RestoredPhotos(const QList<GalleryPhotoRef>& localPhotos)
    {
        for (const GalleryPhotoRef& photo : localPhotos) {
            m_byToken.insert(GalleryUnidentifiedPhoto::tokenFor(photo), photo);
            m_byKey.insert(photo->key, photo);
        }
    }

    GalleryPhotoRef forToken(const QString& token) const
    {
        const GalleryPhotoRef local = m_byToken.value(token);
        return local ? local : remote(token);
    }

    GalleryPhotoRef operator()(const QString& entry) const
    {
        // Recognised by form alone: 64 lower-case hex digits are looked up as a token, anything
        // else as a key.
        if (isToken(entry))
            return forToken(entry);
        // Written by an older client as a key: trusted only for a photo of this device.
        const GalleryPhotoRef local = m_byKey.value(entry);
        return local ? local : remote(gallerySourceToken(entry));
    }

private:
    static GalleryPhotoRef remote(const QString& token)
    {
        static const GallerySource elsewhere(nullptr, false);
        return elsewhere.restore(QStringLiteral("remote:") + token);
    }

    QHash<QString, GalleryPhotoRef> m_byToken;
    QHash<QString, GalleryPhotoRef> m_byKey;
};

// One stored candidate; none for one whose photos and digests do not pair up.
GalleryCandidateRef restoredCandidate(const Json& entry, const RestoredPhotos& photoFor)
{
    // The key is checked first because the const operator[] of the JSON library may not be used
    // for a missing one. A null here is not a list and throws.
    const QStringList photos
        = entry.contains("photos") ? textList(entry["photos"], kSectionFailure) : QStringList();
    const QStringList digests
        = entry.contains("digests") ? textList(entry["digests"], kSectionFailure) : QStringList();
    const QString name = textAt(entry, "name", kSectionFailure);
    const QString query = textAt(entry, "query", kSectionFailure);
    const QString region = textAt(entry, "region", kSectionFailure);
    const QStringList types
        = entry.contains("types") ? textList(entry["types"], kSectionFailure) : QStringList();
    std::optional<SavedPlace> place;
    const auto placeAt = entry.find("place");
    if (placeAt != entry.end() && !placeAt->is_null()) {
        if (!placeAt->is_object())
            throw TypeError(kSectionFailure);
        place = readPlace(*placeAt, kSectionFailure);
    }
    // Checked after all fields are read, so a malformed entry throws even if it would have been
    // dropped. Dropping unpaired lists keeps the rule that photo i belongs to digest i, and a
    // candidate always has at least one photo.
    if (photos.isEmpty() || photos.size() != digests.size())
        return nullptr;
    // The origin digest is not part of a checkpoint, so the first stored digest is taken for it;
    // add uses it to match candidates without a place.
    auto candidate = std::make_shared<GalleryCandidate>(digests.constFirst(), name, query, region, types,
        isTrue(entry, "capture_position"), isTrue(entry, "confirmed"), place);
    for (const QString& photo : photos)
        candidate->photos << photoFor(photo);
    candidate->digests = digests;
    candidate->existing = isTrue(entry, "existing");
    candidate->added = isTrue(entry, "added");
    // canAdd is asked last, once the place and the other flags have been restored.
    candidate->selected = isTrue(entry, "selected") && candidate->canAdd();
    return candidate;
}

// The stored unidentified photos; nullopt when the list was never written (an older checkpoint).
std::optional<QList<GalleryUnidentifiedPhoto>> restoredUnidentified(
    const Json& section, const RestoredPhotos& photos)
{
    const auto stored = section.find("unidentified_photos");
    if (stored == section.end() || stored->is_null())
        return std::nullopt;
    if (!stored->is_array())
        throw TypeError(kSectionFailure);
    QList<GalleryUnidentifiedPhoto> unidentified;
    for (const Json& entry : *stored) {
        if (!entry.is_object())
            throw TypeError(kSectionFailure);
        const QString token = textAt(entry, "source_token", kSectionFailure);
        const QString digest = textAt(entry, "digest", kSectionFailure);
        unidentified << GalleryUnidentifiedPhoto(photos.forToken(token), digest, token);
    }
    return unidentified;
}

QList<GalleryCandidateRef> restoredCandidates(const Json& section, const RestoredPhotos& photos)
{
    QList<GalleryCandidateRef> restored;
    const auto list = section.find("candidates");
    if (list == section.end() || list->is_null())
        return restored;
    if (!list->is_array())
        throw TypeError(kSectionFailure);
    for (const Json& entry : *list) {
        if (!entry.is_object())
            throw TypeError(kSectionFailure);
        if (const GalleryCandidateRef candidate = restoredCandidate(entry, photos))
            restored << candidate;
    }
    return restored;
}

} // namespace

// Adds a checkpoint to the present state: the sets grow and the candidates are appended, so a
// caller that wants the checkpoint alone calls reset first. The two counters are overwritten.
void GalleryAnalysis::restore(const Json& section, const QList<GalleryPhotoRef>& localPhotos)
{
    if (!section.is_object())
        throw TypeError(kSectionFailure);
    // Missing and null both mean an empty list, so a checkpoint that lacks one of these sets still
    // loads.
    auto listAt = [&](const char* key) {
        const auto found = section.find(key);
        return found == section.end() || found->is_null() ? QStringList() : textList(*found, kSectionFailure);
    };
    // Missing or null reads as 0; a fraction or a text throws.
    auto intAt = [&](const char* key) -> int {
        const auto found = section.find(key);
        if (found == section.end() || found->is_null())
            return 0;
        if (!found->is_number_integer())
            throw TypeError(kSectionFailure);
        return found->get<int>();
    };
    const QStringList reviewed = listAt("reviewed_digests");
    const QStringList guided = listAt("guided_reviewed_digests");
    const QStringList seenList = listAt("seen");
    const int count = intAt("unidentified");
    const int repeats = intAt("repeated");

    // All that can throw on malformed input is read from here up to the candidates, before the
    // first member changes, so a rejected checkpoint leaves the analysis as it was.
    const RestoredPhotos photos(localPhotos);
    const std::optional<QList<GalleryUnidentifiedPhoto>> unidentified = restoredUnidentified(section, photos);
    const QList<GalleryCandidateRef> restored = restoredCandidates(section, photos);

    for (const QString& digest : reviewed)
        reviewedDigests.insert(digest);
    for (const QString& digest : guided)
        guidedReviewedDigests.insert(digest);
    for (const QString& digest : seenList)
        seen.insert(digest);
    unidentifiedCount = count;
    // A missing list is no gap if the count says there was nothing to list. With a count of 3 and
    // no list, the photos have to come from hydrateUnidentified.
    unidentifiedComplete = unidentified.has_value() || count == 0;
    for (const GalleryUnidentifiedPhoto& entry : unidentified.value_or(QList<GalleryUnidentifiedPhoto>()))
        putUnidentified(entry);
    repeated = repeats;
    // Appended as stored, without add, so nothing is merged and the restored selections and flags
    // survive.
    candidates << restored;
    dropIndex();
}

} // namespace orvanta
