#pragma once

#include <QObject>
#include <QDBusVariant>
#include <QVariant>
#include <future>
#include <optional>

namespace orvanta {

// Whether the title bar should be dark, from the desktop's "color-scheme" appearance setting
// (1 = prefer dark, 0 = no preference, 2 = prefer light); none when the value cannot be read.
std::optional<bool> darkTitleBarFor(const QVariant& colorScheme);

// Connects Qt to the session bus on a worker, once, when a bus may exist (otherwise the future is
// invalid). The host starts it right after the application object, before the application library
// loads: the thread Qt's D-Bus connection runs on, made during that load, would wait for its end,
// and the accessibility bridge asks for the same connection as the event loop starts. The colour
// scheme below reads the desktop through it. awaitSessionBusConnection() returns once it is made
// or refused: the connection starts Qt's D-Bus thread, which must not be starting while the
// application goes (a start that fails at once ends that soon).
std::shared_future<void> connectSessionBusInBackground();
void awaitSessionBusConnection();

// Follows the desktop's light or dark preference through the settings portal on the session bus.
// Without the portal the preference stays unknown and the system default applies.
class SystemColorScheme : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Waits for the bus connection's worker (see awaitSessionBusConnection).
    ~SystemColorScheme() override;
    // Reads the setting without blocking and follows its changes.
    void start();
    std::optional<bool> darkTitleBar() const { return m_dark; }

signals:
    void changed(bool dark);

private slots:
    void settingChanged(const QString& group, const QString& key, const QDBusVariant& value);

private:
    void follow();
    void apply(const QVariant& value);
    std::optional<bool> m_dark;
};

} // namespace orvanta
