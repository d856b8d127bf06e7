#pragma once

#include "core/clock.h"
#include "services/photo_source.h"
#include "supabase/http.h"

#include <QCoroTask>
#include <QHash>
#include <QImage>
#include <QString>
#include <list>
#include <memory>

class QObject;

namespace orvanta {

// One image a view wants: where it comes from, the width to decode at (0: as stored; never enlarged)
// and the key it is cached under. Stored photos are keyed by their storage path, because every
// signing gives the same object a new address.
struct ImageRequest {
    QString key;
    ImageSource source;
    int width = 0;
    supabase::Headers headers;
    qint64 timeoutMs = 30000;
    // Bodies above this many bytes fail without being decoded (0: no cap); for images from hosts
    // the program does not control.
    qint64 maxBytes = 0;
};

// Loads images for photo views: fetches, decodes away from the user-interface thread, caches.
// A failed fetch, a non-success answer, an undecodable body or the time-out fail the task.
class ImageLoader {
public:
    virtual ~ImageLoader() = default;
    virtual QCoro::Task<QImage> load(ImageRequest request) = 0;

    // Publishes `loader` to every screen below `host`.
    static void install(QObject* host, ImageLoader* loader);
    // The nearest published loader, else one over the system's network settings.
    static ImageLoader& of(const QObject* context);
};

// Decodes `bytes` at `width` (0: full size; never enlarged), upright by its EXIF orientation. Large
// photos (tens of megapixels) are allowed; what is not an image fails with FormatError.
QImage decodeImage(const QByteArray& bytes, int width);

// The loader over the program's HTTP transport (the one that trusts the development authority), with
// a least-recently-used cache bounded by decoded bytes.
class NetworkImageLoader : public ImageLoader {
public:
    static constexpr qint64 defaultByteBudget = 96LL * 1024 * 1024;

    explicit NetworkImageLoader(std::shared_ptr<supabase::HttpTransport> transport,
        Clock& clock = Clock::system(), qint64 byteBudget = defaultByteBudget);

    QCoro::Task<QImage> load(ImageRequest request) override;

    qint64 cachedBytes() const { return m_bytes; }
    int cachedCount() const { return int(m_entries.size()); }

private:
    struct Entry {
        QString key;
        QImage image;
    };
    QCoro::Task<QImage> fetchAndDecode(ImageRequest request, std::shared_ptr<supabase::AbortSignal> abort);
    void remember(const QString& key, const QImage& image);

    std::shared_ptr<supabase::HttpTransport> m_transport;
    Clock& m_clock;
    qint64 m_budget;
    qint64 m_bytes = 0;
    std::list<Entry> m_entries; // most recent first
    QHash<QString, std::list<Entry>::iterator> m_index;
};

} // namespace orvanta
