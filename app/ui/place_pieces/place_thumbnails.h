#pragma once

#include "core/async.h"
#include "models/place.h"

#include <QCache>
#include <QCoroTask>
#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <optional>

namespace orvanta {

class ImageLoader;
class PlacesStore;

// The small square photos of places for rows a view paints: asked for while a row is painted,
// answered at once from memory, else loaded (signed through the store, fetched and decoded by the
// image loader away from the user-interface thread) while the row shows its symbol. A few loads run
// at a time, the rows asked for last first, so a fast scroll through a long list loads what stays
// in view rather than everything it passed. Pictures belong to the signed-in user who asked for
// them: another user starts from an empty memory.
class PlaceThumbnails : public QObject {
    Q_OBJECT
public:
    static constexpr int kRunning = 4;
    static constexpr int kWaiting = 48;
    static constexpr qint64 kLoadTimeoutMs = 12000;

    // `loader` none: the one published to `context`'s screens.
    PlaceThumbnails(PlacesStore* store, int decodeWidth, QObject* context, ImageLoader* loader = nullptr);
    ~PlaceThumbnails() override;

    // The place's picture when it is in memory; otherwise null, and a load starts (unless the place
    // has no photo, or its photos failed).
    QImage thumbnail(const SavedPlace& place);
    int cachedCount() const { return m_images.count(); }

signals:
    // A picture asked for is now in memory (or will never be: the symbol stays).
    void ready(const QString& placeId);

private:
    struct Waiting {
        QString id;
        SavedPlace place;
    };
    void pump();
    QCoro::Task<void> load(Waiting item, std::optional<QString> owner);
    void forgetIfOwnerChanged();

    PlacesStore* m_store;
    int m_decodeWidth;
    QObject* m_context;
    ImageLoader* m_loader;
    std::optional<QString> m_owner;
    QCache<QString, QImage> m_images; // by place id and its photo; cost in kilobytes
    QSet<QString> m_failed;
    QSet<QString> m_loading;
    QList<Waiting> m_waiting; // newest last
    int m_running = 0;
    AliveGuard m_alive;
};

} // namespace orvanta
