/*
 * Keeps decoded place pictures in memory and fetches absent ones on request. thumbnail answers
 * from the cache or queues the place, pump turns queued places into a limited number of running
 * loads, and load stores the picture or the failure, emits ready and calls pump again. One key,
 * made of the place and its first photo, links the cache, the queue and the sets of failed and
 * loading pictures. A change of user empties the memory, and a load begun for another user stores
 * nothing.
 */
#include "ui/place_pieces/place_thumbnails.h"

#include "core/clock.h"
#include "services/photo_source.h"
#include "services/places_store.h"
#include "ui/place_pieces/place_photo_symbol.h"
#include "ui/shared/image_loader.h"

namespace orvanta {

namespace {

// What the picture of a place stands for: the place and the first photo it would show, so that a
// new icon photo is loaded again and an unrelated change of the place is not.
QString keyOf(const SavedPlace& place, const QList<PhotoSymbolCandidate>& candidates)
{
    // A place without an id is told apart by its name; the line break separates that part from the
    // photo's link or path.
    QString key = place.id.value_or(place.name) + QLatin1Char('\n');
    if (!candidates.isEmpty()) {
        const PhotoSymbolCandidate& first = candidates.first();
        key += first.link ? *first.link
                          : photoRecordPath(first.photo.value_or(PlacePhotoRecord())).value_or(QString());
    }
    return key;
}

} // namespace

// The cache cost counts kilobytes: a 128 by 128 picture at 4 bytes a pixel costs 64, and 131072 /
// 64 makes room for 2048.
PlaceThumbnails::PlaceThumbnails(PlacesStore* store, int decodeWidth, QObject* context, ImageLoader* loader)
    : QObject(context)
    , m_store(store)
    , m_decodeWidth(decodeWidth)
    , m_context(context)
    , m_loader(loader)
    , m_owner(photoOwner(store))
{
    // About 2,000 pictures of 128 px.
    m_images.setMaxCost(128 * 1024);
}

PlaceThumbnails::~PlaceThumbnails() = default;

// Running loads keep their entries in m_loading and m_running here, because each load removes its
// own when it ends.
void PlaceThumbnails::forgetIfOwnerChanged()
{
    const std::optional<QString> owner = photoOwner(m_store);
    if (owner == m_owner)
        return;
    m_owner = owner;
    m_images.clear();
    m_failed.clear();
    m_waiting.clear();
}

QImage PlaceThumbnails::thumbnail(const SavedPlace& place)
{
    forgetIfOwnerChanged();
    if (!m_owner)
        return {};
    const QList<PhotoSymbolCandidate> candidates = photoSymbolCandidates(place, false);
    if (candidates.isEmpty())
        return {};
    const QString key = keyOf(place, candidates);
    if (const QImage* image = m_images.object(key))
        return *image;
    if (m_failed.contains(key) || m_loading.contains(key))
        return {};
    // Asked again: it moves to the front of the queue.
    m_waiting.removeIf([&](const Waiting& item) { return item.id == key; });
    m_waiting.append({ key, place });
    // With 48 waiting, a 49th request drops the oldest, which is queued again only when its row
    // asks once more.
    while (m_waiting.size() > kWaiting)
        m_waiting.removeFirst();
    pump();
    return {};
}

void PlaceThumbnails::pump()
{
    while (m_running < kRunning && !m_waiting.isEmpty()) {
        Waiting next = m_waiting.takeLast();
        // Recorded before the load starts, because load undoes both and calls pump itself when it
        // ends.
        m_loading.insert(next.id);
        ++m_running;
        runDetached(load(std::move(next), m_owner), QStringLiteral("place thumbnail"));
    }
}

QCoro::Task<void> PlaceThumbnails::load(Waiting item, std::optional<QString> owner)
{
    const AliveToken alive = m_alive.token();
    ImageLoader& images = m_loader ? *m_loader : ImageLoader::of(m_context);
    PlacesStore* store = m_store;
    QImage image;
    // Each candidate in turn, as the photo symbol tries them, until one shows.
    for (const PhotoSymbolCandidate& candidate : photoSymbolCandidates(item.place, false)) {
        try {
            ImageRequest request;
            request.width = m_decodeWidth;
            request.timeoutMs = kLoadTimeoutMs;
            if (candidate.link) {
                request.source = photoSource(*candidate.link);
                request.key = *candidate.link;
            } else if (candidate.photo && store) {
                const QList<QUrl> links = co_await withTimeout(
                    store->photoUrls({ *candidate.photo }), kLoadTimeoutMs, {}, Clock::system());
                if (!alive)
                    co_return;
                // Leaves the loop rather than the function, so that the running slot and the
                // loading mark are still given back below.
                if (photoOwner(store) != owner)
                    break;
                if (links.isEmpty() || links.first().isEmpty())
                    continue;
                request.source = photoSource(links.first().toString());
                request.key = photoRecordPath(*candidate.photo).value_or(links.first().toString());
            } else {
                continue;
            }
            image = co_await images.load(request);
            if (!alive)
                co_return;
            if (!image.isNull())
                break;
        } catch (const std::exception&) {
            if (!alive)
                co_return;
        }
    }
    // Reached however the loop ended while this object lives; a slot not given back would lower
    // the number of parallel loads for good.
    --m_running;
    m_loading.remove(item.id);
    // Signed in as someone else meanwhile: what was loaded is not theirs.
    if (photoOwner(store) == owner && owner == m_owner) {
        // A failure is remembered until the owner changes, so a repainted row does not start the
        // same load again.
        if (image.isNull())
            m_failed.insert(item.id);
        else
            m_images.insert(item.id, new QImage(image), std::max<qsizetype>(1, image.sizeInBytes() / 1024));
        emit ready(item.place.id.value_or(QString()));
    }
    pump();
}

} // namespace orvanta
