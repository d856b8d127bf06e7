/*
 * Runs checkpoint writes strictly in the order they were queued. Each write waits for the
 * completion of the one before it, then stores the device's manifest and catalog and sends the
 * payload to the server. The newest completion is held twice: in the queue for its own order, and
 * in a process-wide table by key for waiters from other sessions.
 */
#include "gallery/gallery_checkpoint_queue.h"

#include "platform/preferences.h"
#include "services/places_store.h"
#include "services/travel_operation.h"

#include <QLoggingCategory>

namespace orvanta {

// Under the session's category: a checkpoint write is a step of the session.
Q_LOGGING_CATEGORY(lcGalleryCheckpoint, "orvanta.gallery.session")

GalleryCheckpointQueue::GalleryCheckpointQueue()
{
    // The chain starts out completed, so the first write and an early drained() do not wait.
    m_chain.setValue();
}

Completion<void> GalleryCheckpointQueue::enqueue(const QString& pendingKey, Write write)
{
    Completion<void> written;
    const Completion<void> previous = m_chain;
    // The old end of the chain was copied first; `written` now becomes what the next write waits
    // for.
    m_chain = written;
    pending().insert(pendingKey, written);
    settleInto<void>(run(std::make_shared<Write>(std::move(write)), previous), written);
    return written;
}

QCoro::Task<void> GalleryCheckpointQueue::drained()
{
    // Writes run one after another, so the last one queued ends after all the others.
    Completion<void> last = m_chain;
    // Waits on a copy, since enqueue() may replace the chain meanwhile; writes queued later are
    // not waited for.
    co_await last;
}

QHash<QString, Completion<void>>& GalleryCheckpointQueue::pending()
{
    static QHash<QString, Completion<void>> writes;
    return writes;
}

QCoro::Task<void> GalleryCheckpointQueue::settled(QString pendingKey)
{
    const auto found = pending().constFind(pendingKey);
    if (found == pending().constEnd())
        co_return;
    Completion<void> last = found.value();
    co_await last;
    // Only the last write of that analysis is kept; a newer one may have replaced it meanwhile.
    const auto again = pending().find(pendingKey);
    // An entry that is not done belongs to a newer write and must stay for its own waiters.
    if (again != pending().end() && again.value().isDone())
        pending().erase(again);
}

QCoro::Task<void> GalleryCheckpointQueue::run(std::shared_ptr<Write> write, Completion<void> previous)
{
    co_await previous;
    try {
        // Checked after the wait, because the account may have changed while the write was queued.
        if (!write->store || !write->store->isSignedIn() || write->store->currentUserId() != write->owner)
            co_return;
        if (write->writeManifest && write->preferences) {
            // Device state goes first; if one of these steps throws, the payload is not sent.
            co_await write->preferences->setStringList(write->manifestKey, write->keys);
            if (write->catalogJson) {
                // The callback runs only when the store reports success, but the manifest and
                // payload steps follow either way.
                if (co_await write->preferences->setString(write->catalogKey, *write->catalogJson)
                    && write->catalogWritten)
                    write->catalogWritten();
            } else if (write->removeCatalog) {
                co_await write->preferences->remove(write->catalogKey);
                if (write->catalogRemoved)
                    write->catalogRemoved();
            }
            if (write->manifestWritten)
                write->manifestWritten();
        }
        Json arguments = Json::object();
        arguments["payload"] = std::move(write->payload);
        if (write->checkpointId)
            arguments["checkpoint_id"] = toJson(*write->checkpointId);
        co_await withTimeout(write->store->travel(TravelOperation::galleryCheckpoint, std::move(arguments)),
            write->timeoutMs, {}, *write->clock);
    } catch (const std::exception& error) {
        qCInfo(lcGalleryCheckpoint) << "checkpoint not written:" << error.what();
    }
}

} // namespace orvanta
