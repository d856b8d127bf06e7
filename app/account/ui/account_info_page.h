#pragma once

#include "core/json.h"

#include <QUrl>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QVBoxLayout;

namespace orvanta {

class AiDataConsent;
class BiometricAccess;
class PlacesStore;
class Switch;
class SupabasePlacesStore;
class UrlLauncher;

// What the account page reads and opens besides the data layer.
struct AccountInfoServices {
    PlacesStore* store = nullptr; // the sharing profile and the avatar
    std::optional<QString> userId;
    QString email; // of the session's user; empty: no address line
    std::shared_ptr<AiDataConsent> consent; // none: no consent card
    BiometricAccess* deviceLock = nullptr; // none: the one published above the page, if any
    UrlLauncher* launcher = nullptr; // none: the desktop's browser
    QUrl privacyPage; // empty: the program's own
    // Builds the page that deletes the account under `parent`; none: the entry does nothing.
    std::function<QWidget*(QWidget* parent)> deleteAccountPage;
};

// Who is signed in, with the account's personal switches and links: names, e-mail, device lock, AI
// consent, legal notices, privacy policy and deletion of the account.
class AccountInfoPage : public QWidget {
    Q_OBJECT
public:
    // Over the backend data layer: the session's user, its consent and a fresh account deletion.
    explicit AccountInfoPage(SupabasePlacesStore* store, QWidget* parent = nullptr);
    explicit AccountInfoPage(AccountInfoServices services, QWidget* parent = nullptr);
    ~AccountInfoPage() override;

    enum class ProfileState { pending, failed, absent, present };
    ProfileState profileState() const { return m_profileState; }
    Switch* deviceLockSwitch() const { return m_lockSwitch; }
    Switch* consentSwitch() const { return m_consentSwitch; }
    // Opens the privacy policy outside the program; false when the address is not a plain https one.
    bool openPrivacyPolicy();

    // The name lines of a profile answer: the display name and "@" + user name, each when not empty.
    static QStringList profileLines(const Json& profile);

protected:
    bool event(QEvent* event) override;

private:
    void loadProfile();
    void showProfile(ProfileState state, const Json& profile);
    void addDeviceLock();
    void refreshLinkedEntries();
    void refreshDeviceLock();
    void addConsent(QVBoxLayout* layout);

    AccountInfoServices m_services;
    std::unique_ptr<UrlLauncher> m_ownLauncher;
    QVBoxLayout* m_names = nullptr;
    ProfileState m_profileState = ProfileState::pending;
    QVBoxLayout* m_lockSlot = nullptr;
    Switch* m_lockSwitch = nullptr;
    QWidget* m_lockProgress = nullptr;
    Switch* m_consentSwitch = nullptr;
    QWidget* m_legalNotices = nullptr;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace orvanta
