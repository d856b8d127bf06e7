/*
 * Turns an image request into a decoded image, from an in-memory cache where possible. On a miss
 * it fetches the bytes, or takes those in the request, decodes them in a worker and stores the
 * result; one deadline spans both steps. The cache is a list ordered by use plus an index into it,
 * and the two must change together with the byte total. A failed load throws before anything is
 * stored.
 */
#include "ui/shared/image_loader.h"

#include "core/errors.h"
#include "core/scope.h"
#include "core/worker.h"

#include <QBuffer>
#include <QImageReader>

namespace orvanta {

namespace {

// Beyond this many pixels a photo is refused rather than decoded: the guard against images made to
// exhaust memory. Forty-megapixel camera photos stay well inside it.
constexpr qint64 kMaxPixels = 120'000'000;

// The width is part of the key, so one photo at two sizes has two entries: key "a.jpg" at width
// 200 gives "a.jpg@200". Inline bytes without a key give an empty result, which skips the cache on
// both lookup and store.
QString cacheKey(const ImageRequest& request)
{
    const QString key = request.key.isEmpty()
        ? (request.source.isNetwork() ? request.source.url.toString() : QString())
        : request.key;
    return key.isEmpty() ? QString() : key + QLatin1Char('@') + QString::number(request.width);
}

} // namespace

void ImageLoader::install(QObject* host, ImageLoader* loader)
{
    Scope<ImageLoader>::install(host, loader);
}

ImageLoader& ImageLoader::of(const QObject* context)
{
    if (ImageLoader* published = context ? Scope<ImageLoader>::maybeOf(context) : nullptr)
        return *published;
    // Created on first need and then shared, so all callers without a published loader use one
    // cache.
    static NetworkImageLoader fallback(std::make_shared<supabase::NetworkTransport>());
    return fallback;
}

QImage decodeImage(const QByteArray& bytes, int width)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    // The size is asked for before the pixels are decoded, so an oversized image is refused
    // without allocating its full bitmap.
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty())
        throw FormatError(QStringLiteral("Not an image"));
    // The product is taken in 64 bits because 50000 by 50000 would overflow an int. At four bytes
    // a pixel the largest accepted image needs about 458 MB, the figure the allocation limit below
    // works out to.
    if (qint64(size.width()) * size.height() > kMaxPixels)
        throw FormatError(QStringLiteral("Image too large"));
    // The default limit (128 MB) refuses ordinary 40 MP photos; the pixel guard above bounds it.
    reader.setAllocationLimit(int(kMaxPixels * 4 / (1024 * 1024)) + 1);
    // A 4000 by 3000 image asked for at width 800 is decoded at 800 by 600. The lower bound of 1
    // keeps a very wide, flat image from rounding to zero height.
    if (width > 0 && size.width() > width)
        reader.setScaledSize(
            QSize(width, qMax(1, int(qRound64(qint64(size.height()) * width / double(size.width()))))));
    QImage image = reader.read();
    if (image.isNull())
        throw FormatError(QStringLiteral("Not an image"));
    return image;
}

NetworkImageLoader::NetworkImageLoader(
    std::shared_ptr<supabase::HttpTransport> transport, Clock& clock, qint64 byteBudget)
    : m_transport(std::move(transport))
    , m_clock(clock)
    , m_budget(byteBudget)
{ }

QCoro::Task<QImage> NetworkImageLoader::load(ImageRequest request)
{
    const QString key = cacheKey(request);
    if (!key.isEmpty()) {
        if (auto found = m_index.find(key); found != m_index.end()) {
            // Splicing moves the list node without invalidating iterators, so the index entry
            // still points at it.
            m_entries.splice(m_entries.begin(), m_entries, found.value());
            co_return QImage(m_entries.front().image);
        }
    }
    const qint64 timeout = request.timeoutMs;
    std::function<QCoro::Task<QImage>(std::shared_ptr<supabase::AbortSignal>)> work
        = [this, request](
              std::shared_ptr<supabase::AbortSignal> abort) { return fetchAndDecode(request, abort); };
    const QImage image = co_await supabase::withDeadline<QImage>(std::move(work),
        timeout > 0 ? supabase::Timeout(std::chrono::milliseconds(timeout)) : supabase::Timeout(), m_clock);
    if (!key.isEmpty())
        remember(key, image);
    co_return QImage(image);
}

QCoro::Task<QImage> NetworkImageLoader::fetchAndDecode(
    ImageRequest request, std::shared_ptr<supabase::AbortSignal> abort)
{
    QByteArray bytes = request.source.bytes;
    if (request.source.isNetwork()) {
        supabase::HttpRequest http;
        http.url = request.source.url;
        http.headers = request.headers;
        const supabase::HttpResponse response = co_await m_transport->send(std::move(http), abort);
        if (!response.ok())
            throw supabase::NetworkError(
                QStringLiteral("Image request failed with status %1").arg(response.status));
        // The cap applies to fetched bodies only; bytes carried in the request go straight to
        // decoding.
        if (request.maxBytes > 0 && response.body.size() > request.maxBytes)
            throw FormatError(QStringLiteral("Image too large"));
        bytes = response.body;
    }
    const int width = request.width;
    co_return co_await runInWorker([bytes = std::move(bytes), width] { return decodeImage(bytes, width); });
}

void NetworkImageLoader::remember(const QString& key, const QImage& image)
{
    const qint64 size = image.sizeInBytes();
    // An image larger than the whole budget is not kept, as storing it would evict every entry
    // including itself.
    if (size > m_budget)
        return;
    // Two loads of one key can both miss while in flight. The second to finish replaces the first
    // entry, whose bytes are taken off so that the total does not count it twice.
    if (auto found = m_index.find(key); found != m_index.end()) {
        m_bytes -= found.value()->image.sizeInBytes();
        m_entries.erase(found.value());
        m_index.erase(found);
    }
    m_entries.push_front({ key, image });
    m_index.insert(key, m_entries.begin());
    m_bytes += size;
    // Eviction starts at the least recently used end. The size and key are read from the last
    // entry, so it can be popped only after both are used.
    while (m_bytes > m_budget && !m_entries.empty()) {
        m_bytes -= m_entries.back().image.sizeInBytes();
        m_index.remove(m_entries.back().key);
        m_entries.pop_back();
    }
}

} // namespace orvanta
