#include "desktop_host/color_scheme.h"

#include "platform/secure_store.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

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
    if (type != QMetaType::UInt && type != QMetaType::Int && type != QMetaType::UShort
        && type != QMetaType::UChar)
        return std::nullopt;
    bool ok = false;
    const int scheme = value.toInt(&ok);
    if (!ok)
        return std::nullopt;
    return scheme == 1;
}

SystemColorScheme::~SystemColorScheme()
{
    // Qt's D-Bus thread must not be starting while the application goes (a start that fails at
    // once ends that soon).
    m_connecting.waitForFinished();
}

void SystemColorScheme::start()
{
    // An address whose socket is missing has no desktop behind it to ask: connecting anyway holds
    // the connection's lock, which the accessibility bridge waits for as the event loop starts.
    if (!sessionBusMayExist(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS")))
        return;
    // Connecting blocks until the bus answers; the read and the watch follow on the main thread.
    m_connecting = QtConcurrent::run([] { QDBusConnection::sessionBus(); });
    auto* connected = new QFutureWatcher<void>(this);
    connect(connected, &QFutureWatcher<void>::finished, this, [this, connected] {
        connected->deleteLater();
        follow();
    });
    connected->setFuture(m_connecting);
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
