#pragma once

#include "core/async.h"
#include "models/place.h"

#include <QCache>
#include <QCoroTask>
#include <QImage>
#include <QList>
#include <QObject>
#include <QSet>
#include <QSize>
#include <QString>
#include <QStringList>
#include <optional>

namespace orvanta {

class ImageLoader;
class PlacesStore;

// What a painted photo strip shows of one place: the first pictures that loaded, in strip order,
// with the strip index of each, and how many of all its photos loaded (the number a strip widget
// reports as shown).
struct PlacePhotoStrip {
    QList<QImage> images;
    QList<int> indexes;
    int shown = 0;
};

// The photo strips of the places a view paints, a strip widget's worth each: asked for while a row
// is painted, answered at once from memory, else loaded while the row shows placeholders. A load
// signs the place's stored photos through the store and fetches every photo through the image
// loader (which decodes away from the user-interface thread, at the strip widget's width, so that
// the live strip put over a row finds them in the loader's memory); only the first pictures are
// kept, scaled to the thumbnail. A few places load at a time, those asked for last first, and the
// memory is bounded. Strips belong to the signed-in user who asked for them: another user starts
// from an empty memory.
class PlacePhotoStrips : public QObject {
    Q_OBJECT
public:
    static constexpr int kRunning = 3;
    static constexpr int kWaiting = 24;
    // A strip widget's batch: the photos of one place that load together.
    static constexpr int kBatch = 3;
    static constexpr qint64 kLoadTimeoutMs = 12000;
    static constexpr qint64 kMaxKilobytes = 48 * 1024;

    // `thumbnail`: the size kept, in device pixels; `images`: how many pictures a strip keeps.
    // `loader` none: the one published to `context`'s screens.
    PlacePhotoStrips(
        PlacesStore* store, QSize thumbnail, int images, QObject* context, ImageLoader* loader = nullptr);
    ~PlacePhotoStrips() override;

    // The strip of the place remembered as `key` with these photo lists (`signature` stands for
    // them) when it is in memory; otherwise none, and a load starts.
    std::optional<PlacePhotoStrip> strip(const QString& key, const QString& signature,
        const PlacePhotoRecords& photos, const QStringList& links);
    // Forgets every strip (a reload of the places): each is loaded again when next asked for, and
    // the loads under way no longer store their answers, which came from before the reload.
    void clear();
    int cachedCount() const { return m_strips.count(); }
    int imagesPerStrip() const { return m_images; }

signals:
    // A strip asked for is now in memory, with `shown` of its photos loaded.
    void ready(const QString& key, const QString& signature, int shown);

private:
    struct Waiting {
        QString id;
        QString key;
        QString signature;
        PlacePhotoRecords photos;
        QStringList links;
    };
    void pump();
    QCoro::Task<void> load(Waiting item, std::optional<QString> owner, quint64 generation);
    void forgetIfOwnerChanged();

    PlacesStore* m_store;
    QSize m_thumbnail;
    int m_images;
    QObject* m_context;
    ImageLoader* m_loader;
    std::optional<QString> m_owner;
    QCache<QString, PlacePhotoStrip> m_strips; // by key and signature; cost in kilobytes
    QSet<QString> m_loading;
    QList<Waiting> m_waiting; // newest last
    int m_running = 0;
    quint64 m_generation = 0; // raised by every clear
    AliveGuard m_alive;
};

} // namespace orvanta
