#pragma once

#include <QPointer>
#include <QWidget>

class QTimer;

namespace orvanta {

class DeviceSessionStorage;
class ThemedText;

// The line under a sign-in's busy bar that says the desktop is asking for the keyring's password:
// the session write of the storage published above (Scope<DeviceSessionStorage>) has waited longer
// than a keyring takes by itself. Hidden otherwise, so it takes no room.
class KeyringWaitNote : public QWidget {
    Q_OBJECT
public:
    // A keyring answers well within kDelayMs when it asks nobody.
    static constexpr int kDelayMs = 600;
    explicit KeyringWaitNote(QWidget* parent = nullptr, int delayMs = kDelayMs);

    bool noteShown() const;

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void follow();
    void refresh();

    ThemedText* m_text;
    QTimer* m_delay;
    QPointer<QObject> m_followedScope;
    DeviceSessionStorage* m_storage = nullptr;
    bool m_listening = false;
};

} // namespace orvanta
