/*
 * Queues links while nobody is connected to linkReceived and drains the queue from the event loop
 * once a receiver appears. The start-up link stays apart, readable through initialLink() and not
 * emitted by the constructor.
 */
#include "platform/deep_links.h"

#include "platform/single_instance.h"

#include <QMetaMethod>
#include <QPointer>
#include <QTimer>

namespace orvanta {

bool BufferedDeepLinks::hasReceivers()
{
    return isSignalConnected(QMetaMethod::fromSignal(&DeepLinks::linkReceived));
}

void BufferedDeepLinks::deliver(const QString& link)
{
    // A link arriving between the connection and the drain must queue behind the older ones, or it
    // would overtake them.
    if (!hasReceivers() || !m_pending.isEmpty()) {
        m_pending.append(link);
        return;
    }
    emit linkReceived(link);
}

void BufferedDeepLinks::connectNotify(const QMetaMethod& signal)
{
    if (signal != QMetaMethod::fromSignal(&DeepLinks::linkReceived) || m_pending.isEmpty())
        return;
    // The connection is complete only after connectNotify returns.
    QTimer::singleShot(0, this, [this] {
        // Receivers are checked before each link, so if the last one disconnects midway, the rest
        // wait for the next connection.
        while (!m_pending.isEmpty() && hasReceivers())
            emit linkReceived(m_pending.takeFirst());
    });
}

LinuxDeepLinks::LinuxDeepLinks(std::optional<QString> initialLink, SingleInstance* channel, QObject* parent)
    : BufferedDeepLinks(parent)
    , m_initialLink(std::move(initialLink))
{
    if (channel)
        connect(channel, &SingleInstance::linkReceived, this, &LinuxDeepLinks::deliver);
}

void registerDeepLinksPlugin(
    PluginRegistrar& registrar, std::optional<QString> initialLink, SingleInstance* channel)
{
    registrar.publish(std::make_shared<LinuxDeepLinks>(std::move(initialLink), channel));
}

} // namespace orvanta
