#pragma once

#include <QDBusVariant>
#include <QFuture>
#include <QObject>
#include <QVariant>
#include <optional>

namespace orvanta {

// Whether the title bar should be dark, from the desktop's "color-scheme" appearance setting
// (1 = prefer dark, 0 = no preference, 2 = prefer light); none when the value cannot be read.
std::optional<bool> darkTitleBarFor(const QVariant& colorScheme);

// Follows the desktop's light or dark preference through the settings portal on the session bus.
// Without the portal the preference stays unknown and the system default applies.
class SystemColorScheme : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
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
    QFuture<void> m_connecting;
};

} // namespace orvanta
