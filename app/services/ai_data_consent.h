#pragma once

#include "core/async.h"
#include "core/change_notifier.h"
#include "core/errors.h"

#include <QCoroTask>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace orvanta {

class PreferencesStore;

// The user did not allow the AI data transfer, or nobody could be asked. Senders of AI requests
// recognise it by type and end silently.
class AiConsentDeclined : public Error {
public:
    AiConsentDeclined()
        : Error(QStringLiteral("AI data sharing not allowed"))
    { }
};

// Whether the signed-in user allowed sending photos, coordinates and place or tour details to the AI
// service. Remembered per user on this device only; asked for once, when the first AI feature needs
// it. Listeners hear every stored change.
class AiDataConsent : public ChangeNotifier {
public:
    // Shows the consent question; true only when the user allowed.
    using Ask = std::function<QCoro::Task<bool>()>;
    using CurrentUser = std::function<std::optional<QString>()>;

    AiDataConsent(PreferencesStore* preferences, Ask ask, CurrentUser currentUser);
    ~AiDataConsent() override;

    // The current user allowed it (false when disposed or signed out).
    bool granted() const;
    // Completes when the current user allowed it, asking once when needed; concurrent callers share one
    // question. AiConsentDeclined on refusal, without a user, after a change of user, or once disposed.
    QCoro::Task<void> require();
    // Stores the answer for the current user (the account page grants and withdraws here).
    // AiConsentDeclined when disposed or signed out; a preference write that fails is an Error.
    QCoro::Task<void> setAllowed(bool allowed);
    void dispose() override;

    static QString key(const QString& userId);

private:
    QCoro::Task<void> request();

    PreferencesStore* m_preferences;
    Ask m_ask;
    CurrentUser m_currentUser;
    std::optional<Completion<void>> m_pending;
    AliveGuard m_alive;
};

} // namespace orvanta
