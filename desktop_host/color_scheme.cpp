#include "desktop_host/color_scheme.h"

#include "core/async.h"
#include "platform/secure_store.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QPointer>

namespace orvanta {

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kGroup = QStringLiteral("org.freedesktop.appearance");
const QString kKey = QStringLiteral("color-scheme");

// The portal wraps the value in one or two variants, depending on its version.
QVariant unwrap(QVariant value)
{
    for (int depth = 0; depth < 3 && value.canConvert<QDBusVariant>(); ++depth)
        value = value.value<QDBusVariant>().variant();
    return value;
}

} // namespace

std::optional<bool> darkTitleBarFor(const QVariant& colorScheme)
{
    const QVariant value = unwrap(colorScheme);
    if (!value.isValid())
        return std::nullopt;
    const auto type = value.metaType().id();
    if (type != QMetaType::UInt && type != QMetaType::Int && type != QMetaType::UShort && type != QMetaType::UChar)
        return std::nullopt;
    bool ok = false;
    const int scheme = value.toInt(&ok);
    if (!ok)
        return std::nullopt;
    return scheme == 1;
}

namespace {

std::shared_future<void>& earlyConnection()
{
    static std::shared_future<void> connecting;
    return connecting;
}

} // namespace

std::shared_future<void> connectSessionBusInBackground()
{
    // Connecting blocks until the bus answers or is found missing. An address whose socket is
    // missing has no desktop behind it to ask: trying anyway holds the connection's lock, which the
    // accessibility bridge waits for as the event loop starts.
    std::shared_future<void>& connecting = earlyConnection();
    if (!connecting.valid() && sessionBusMayExist(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS")))
        connecting = runOnWorkerThread([] { QDBusConnection::sessionBus(); });
    return connecting;
}

void awaitSessionBusConnection()
{
    if (const std::shared_future<void>& connecting = earlyConnection(); connecting.valid())
        connecting.wait();
}

SystemColorScheme::~SystemColorScheme()
{
    awaitSessionBusConnection();
}

void SystemColorScheme::start()
{
    const std::shared_future<void> connecting = connectSessionBusInBackground();
    if (!connecting.valid())
        return;
    // The read and the watch follow here, on the connection the worker opened. Waited for in the
    // event loop: a thread of its own, made while the window is made, would wait for the
    // application library's load.
    runDetached(
        [](QPointer<SystemColorScheme> self, std::shared_future<void> connected) -> QCoro::Task<void> {
            co_await pollUntil(
                [connected] { return connected.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 5);
            if (self)
                self->follow();
        }(this, connecting),
        QStringLiteral("colour scheme"));
}

void SystemColorScheme::follow()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    bus.connect(kService, kPath, kInterface, QStringLiteral("SettingChanged"), this,
                SLOT(settingChanged(QString, QString, QDBusVariant)));
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Read"));
    call << kGroup << kKey;
    auto watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 2000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        QDBusPendingReply<QVariant> reply = *w;
        if (!reply.isError())
            apply(reply.value());
    });
}

void SystemColorScheme::settingChanged(const QString& group, const QString& key, const QDBusVariant& value)
{
    if (group == kGroup && key == kKey)
        apply(value.variant());
}

void SystemColorScheme::apply(const QVariant& value)
{
    const std::optional<bool> dark = darkTitleBarFor(value);
    if (!dark)
        return;
    m_dark = dark;
    emit changed(*dark);
}

} // namespace orvanta
