#pragma once

#include "account/account_deletion.h"
#include "supabase/auth.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QVBoxLayout;

namespace orvanta {

class AccessButton;
class AppBar;
class AppButton;
class LinearProgress;

// The screen on which the signed-in user deletes the account: a new coordinator for each shared
// group with other members, a fresh Apple authorisation when the account needs one, the
// confirmation, a fresh e-mail sign-in when the last one is too old, then the request. Once the
// backend accepted it, the page returns to the first screen with a notice.
//
// It follows the backend client's sign-ins and sign-outs: the same user redraws it (a completed
// Apple authorisation), another user or none closes it, except while a deletion runs.
class DeleteAccountPage : public QWidget {
    Q_OBJECT
public:
    // Asks the user to sign in again and completes with the id of the user who did, or none when
    // the user gave up. By default it pushes the e-mail sign-in page over this one.
    using Reauthenticate = std::function<QCoro::Task<std::optional<QString>>(QWidget* page)>;

    enum class PlanState { pending, failed, present };

    DeleteAccountPage(
        supabase::Client& client, std::unique_ptr<AccountDeletion> deletion, QWidget* parent = nullptr);
    ~DeleteAccountPage() override;

    void setReauthenticate(Reauthenticate reauthenticate) { m_reauthenticate = std::move(reauthenticate); }

    PlanState planState() const { return m_planState; }
    const AccountDeletionPlan& plan() const { return m_plan; }
    const AccountDeletionSuccessors& successors() const { return m_successors; }
    bool deleting() const { return m_deleting; }
    bool errorShown() const { return m_error; }
    // "Delete account" may be pressed.
    bool deleteEnabled() const;
    static bool deleteEnabled(const AccountDeletionPlan& plan, const AccountDeletionSuccessors& successors,
        bool deleting, bool needsAppleAuthorization);

    // What a drop-down's choice does.
    void choose(const QString& groupId, const QString& memberId);
    // Reads the plan again (the "Retry" button).
    void reloadPlan();
    // The "Delete account" button: confirmation, fresh sign-in when needed, request.
    QCoro::Task<void> deleteAccount();
    // The "Continue with Apple" button.
    QCoro::Task<void> continueWithApple();

    // The page's widest content.
    static constexpr int maxContentWidth = 540;

signals:
    // The page drew itself again (plan loaded, auth event, flags changed).
    void redrawn();

protected:
    bool event(QEvent* event) override;

private:
    void build();
    void rebuildBody();
    void refreshControls();
    void onAuthState(const supabase::AuthState& state);
    void closePage();
    QCoro::Task<void> loadPlan();
    QCoro::Task<std::optional<QString>> pushEmailSignIn();

    supabase::Client& m_client;
    std::unique_ptr<AccountDeletion> m_deletion;
    Reauthenticate m_reauthenticate;
    QString m_userId;
    supabase::AuthSubscription m_authSubscription;

    PlanState m_planState = PlanState::pending;
    AccountDeletionPlan m_plan;
    quint64 m_planGeneration = 0;
    AccountDeletionSuccessors m_successors;
    bool m_deleting = false;
    bool m_error = false;
    bool m_applePending = false;
    bool m_closing = false;

    QVBoxLayout* m_column = nullptr;
    AppBar* m_bar = nullptr;
    QPointer<QWidget> m_body;
    QList<QPointer<QWidget>> m_successorInputs;
    QPointer<AccessButton> m_appleButton;
    QPointer<QLabel> m_errorText;
    QPointer<AppButton> m_deleteButton;
    QPointer<LinearProgress> m_deletingBar;
};

} // namespace orvanta
