#pragma once

#include "core/async.h"
#include "core/clock.h"
#include "core/json.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace orvanta {

class PreferencesStore;
class SupabasePlacesStore;

// The checkpoint writes of one gallery session, run one after another. Each write is taken whole
// when it is asked for and holds nothing of the session, so that it completes after the session has
// gone (the page writes on closing). The last write of every analysis still under way is kept
// process-wide by its key, so that a session opening the same analysis, or a removal of it, waits
// for it first.
class GalleryCheckpointQueue {
public:
    // One write: the device's manifest and catalog copy when they changed, then the payload.
    struct Write {
        SupabasePlacesStore* store = nullptr;
        Clock* clock = nullptr;
        qint64 timeoutMs = 0;
        std::shared_ptr<PreferencesStore> preferences;
        // The write happens only while this user is still signed in.
        std::optional<QString> owner;
        // An archived analysis's id; none for the owner's current one.
        std::optional<QString> checkpointId;
        bool writeManifest = false;
        QString manifestKey;
        QStringList keys;
        QString catalogKey;
        std::optional<QString> catalogJson;
        bool removeCatalog = false;
        Json payload;
        // Told what landed; each checks itself that its session still exists.
        std::function<void()> catalogWritten;
        std::function<void()> catalogRemoved;
        std::function<void()> manifestWritten;
    };

    GalleryCheckpointQueue();

    // Queues `write` after the writes queued before it, as the last write of `pendingKey`; the
    // answer ends when it has landed or failed (a failure is only logged: the state stays in memory
    // and goes out with the next write).
    Completion<void> enqueue(const QString& pendingKey, Write write);
    // Every write queued so far has ended.
    QCoro::Task<void> drained();
    // The last write queued under `pendingKey`, by any session, has ended.
    static QCoro::Task<void> settled(QString pendingKey);

private:
    static QCoro::Task<void> run(std::shared_ptr<Write> write, Completion<void> previous);
    static QHash<QString, Completion<void>>& pending();

    Completion<void> m_chain;
};

} // namespace orvanta
