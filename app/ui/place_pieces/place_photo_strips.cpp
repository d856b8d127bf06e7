#include "ui/place_pieces/place_photo_strips.h"

#include "core/clock.h"
#include "core/json.h"
#include "core/worker.h"
#include "services/photo_source.h"
#include "services/places_store.h"
#include "ui/place_pieces/place_photo_symbol.h"
#include "ui/place_pieces/place_photos.h"
#include "ui/shared/image_loader.h"

#include <algorithm>
#include <vector>

namespace orvanta {

namespace {

struct StripEntry {
    int index;
    QString url;
    QString key;
};

// The photos a strip widget would load, in its order: the stored ones the store signed (all or
// none), then the links.
QList<StripEntry> stripEntries(
    const PlacePhotoRecords& photos, const QList<QUrl>& urls, const QStringList& links)
{
    QList<StripEntry> entries;
    for (int i = 0; i < urls.size() && i < photos.size(); ++i) {
        if (urls[i].isEmpty())
            continue;
        const auto path = photos[i].is_object() ? optionalString(photos[i], "path") : std::nullopt;
        entries.append({ i, urls[i].toString(), path.value_or(urls[i].toString()) });
    }
    for (int j = 0; j < links.size(); ++j)
        entries.append({ int(photos.size()) + j, links[j], links[j] });
    return entries;
}

// The picture as a thumbnail keeps it: no larger than the box it fills (never enlarged).
QImage fitted(const QImage& image, QSize box)
{
    const QSize target = image.size().scaled(box, Qt::KeepAspectRatioByExpanding);
    if (target.width() >= image.width())
        return image;
    return image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

} // namespace

PlacePhotoStrips::PlacePhotoStrips(
    PlacesStore* store, QSize thumbnail, int images, QObject* context, ImageLoader* loader)
    : QObject(context)
    , m_store(store)
    , m_thumbnail(thumbnail)
    , m_images(std::max(1, images))
    , m_context(context)
    , m_loader(loader)
    , m_owner(photoOwner(store))
{
    m_strips.setMaxCost(kMaxKilobytes);
}

PlacePhotoStrips::~PlacePhotoStrips() = default;

void PlacePhotoStrips::forgetIfOwnerChanged()
{
    const std::optional<QString> owner = photoOwner(m_store);
    if (owner == m_owner)
        return;
    m_owner = owner;
    clear();
}

void PlacePhotoStrips::clear()
{
    ++m_generation;
    m_strips.clear();
    m_waiting.clear();
    // A place asked for again loads afresh, beside its superseded load if that is still running.
    m_loading.clear();
}

std::optional<PlacePhotoStrip> PlacePhotoStrips::strip(
    const QString& key, const QString& signature, const PlacePhotoRecords& photos, const QStringList& links)
{
    forgetIfOwnerChanged();
    if (!m_owner)
        return std::nullopt;
    const QString id = key + QLatin1Char('\n') + signature;
    if (const PlacePhotoStrip* strip = m_strips.object(id))
        return *strip;
    if (m_loading.contains(id))
        return std::nullopt;
    // Asked again: it moves to the front of the queue.
    m_waiting.removeIf([&](const Waiting& item) { return item.id == id; });
    m_waiting.append({ id, key, signature, photos, links });
    while (m_waiting.size() > kWaiting)
        m_waiting.removeFirst();
    pump();
    return std::nullopt;
}

void PlacePhotoStrips::pump()
{
    while (m_running < kRunning && !m_waiting.isEmpty()) {
        Waiting next = m_waiting.takeLast();
        m_loading.insert(next.id);
        ++m_running;
        runDetached(load(std::move(next), m_owner, m_generation), QStringLiteral("place photo strip"));
    }
}

QCoro::Task<void> PlacePhotoStrips::load(Waiting item, std::optional<QString> owner, quint64 generation)
{
    const AliveToken alive = m_alive.token();
    // Cleared meanwhile: the answer belongs to the places as they were before the reload, so the
    // load stops at its next step and keeps nothing. It holds its place among the running ones
    // until then, so that no more than a few loads ever run.
    const auto superseded = [&] { return generation != m_generation; };
    const auto finishSuperseded = [&] {
        --m_running;
        pump();
    };
    ImageLoader& images = m_loader ? *m_loader : ImageLoader::of(m_context);
    PlacesStore* store = m_store;
    const QSize box = m_thumbnail;
    const int kept = m_images;

    QList<QUrl> urls;
    if (!item.photos.isEmpty() && store) {
        try {
            urls = co_await withTimeout(store->photoUrls(item.photos), kLoadTimeoutMs, {}, Clock::system());
        } catch (const std::exception&) {
            // The backend signs all or nothing: the stored photos are left out, as the strip does.
            urls.clear();
        }
        if (!alive)
            co_return;
        if (superseded()) {
            finishSuperseded();
            co_return;
        }
        if (urls.size() != item.photos.size())
            urls.clear();
    }

    const QList<StripEntry> entries = stripEntries(item.photos, urls, item.links);
    PlacePhotoStrip strip;
    for (qsizetype start = 0; start < entries.size() && photoOwner(store) == owner; start += kBatch) {
        // Started together, awaited in turn: a batch loads at once, as in the strip widget.
        std::vector<QCoro::Task<QImage>> batch;
        std::vector<int> indexes;
        for (qsizetype k = start; k < std::min(start + kBatch, entries.size()); ++k) {
            ImageRequest request;
            try {
                request.source = photoSource(entries[k].url);
            } catch (const std::exception&) {
                continue;
            }
            request.key = entries[k].key;
            request.width = PlacePhotos::decodeWidth;
            request.timeoutMs = kLoadTimeoutMs;
            batch.push_back(withTimeout<QImage>(images.load(request), kLoadTimeoutMs, {}, Clock::system()));
            indexes.push_back(entries[k].index);
        }
        for (size_t k = 0; k < batch.size(); ++k) {
            QImage image;
            try {
                image = co_await std::move(batch[k]);
            } catch (const std::exception&) { }
            if (!alive)
                co_return;
            if (superseded())
                break;
            if (image.isNull())
                continue;
            ++strip.shown;
            if (strip.images.size() < kept) {
                strip.images.append(co_await runInWorker([image, box] { return fitted(image, box); }));
                if (!alive)
                    co_return;
                strip.indexes.append(indexes[k]);
            }
        }
        if (superseded())
            break;
    }

    if (superseded()) {
        finishSuperseded();
        co_return;
    }
    --m_running;
    m_loading.remove(item.id);
    // Signed in as someone else meanwhile: what was loaded is not theirs.
    if (photoOwner(store) == owner && owner == m_owner) {
        qsizetype bytes = 0;
        for (const QImage& image : std::as_const(strip.images))
            bytes += image.sizeInBytes();
        const int shown = strip.shown;
        m_strips.insert(item.id, new PlacePhotoStrip(std::move(strip)), std::max<qsizetype>(1, bytes / 1024));
        emit ready(item.key, item.signature, shown);
    }
    pump();
}

} // namespace orvanta
