#pragma once

#include "core/async.h"
#include "core/clock.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <exception>
#include <functional>

class QAction;
class QVBoxLayout;

namespace supabase {
class Client;
}

namespace orvanta {

class AccessButton;
class AppButton;
class AuthHorizon;
class AppLocalizations;
class EssentialAccessSeparator;
class LinearProgress;
class TextField;
class ThemedText;

// The rules of the e-mail form's inputs.
namespace email_rules {
// One at sign, something before it, and a dot with something on both sides after it; no blanks.
// Applied to the trimmed address.
bool isValidEmail(const QString& trimmedEmail);
// At least 8 UTF-16 units, not trimmed: eight blanks pass.
bool isValidPassword(const QString& password);
// 6 to 10 digits (0-9), applied to the trimmed code.
bool isValidCode(const QString& trimmedCode);
// The most the code input takes.
constexpr int codeMaxLength = 10;
} // namespace email_rules

// What a failed account operation shows.
enum class EmailAuthFailure { tryLater, emailAuthFailed, operationFailed };
// A rate limit (status "429") of the authentication service asks the user to wait; any other
// refusal of that service points at the inputs; everything else is a general failure.
EmailAuthFailure classifyEmailAuthFailure(std::exception_ptr error);

// The e-mail account form: sign-in with e-mail and password, registration confirmed by an e-mailed
// code, and password reset with such a code (the code can be sent again). It is embedded in the
// sign-in page, or pushed as a page of its own, framed by AuthHorizon, which closes itself once it
// produced a session.
//
// Before offering the form it asks the backend (function "auth-configuration") whether e-mail
// registration is ready; until it says exactly so, only a notice and the other ways to sign in show.
// While the answer is not "ready" the page asks again, with growing pauses while it is shown and at
// once when its window becomes active again; the notice says when the service cannot be reached.
class EmailAuthPage : public QWidget {
    Q_OBJECT
public:
    // Builds the other sign-in buttons for the form's busy flag (the sign-in page's own).
    using AlternativesBuilder = std::function<QWidget*(QWidget* context, bool busy)>;
    using SignedIn = std::function<void(const QString& userId)>;

    enum class Step { signIn, registerDetails, registerCode, resetRequest, resetCode };

    EmailAuthPage(supabase::Client& client, SignedIn onSignedIn, bool embedded, bool busy,
        AlternativesBuilder alternatives = {}, QWidget* parent = nullptr);
    ~EmailAuthPage() override;

    // Another sign-in of the application runs: the form is disabled meanwhile.
    void setBusy(bool busy);
    // Builds the other sign-in buttons again (their builder's inputs changed).
    void refreshAlternatives();
    bool busy() const { return m_busy; }
    // An operation of this form runs, or another sign-in does.
    bool working() const { return m_working || m_busy; }

    Step step() const;
    bool embedded() const { return m_embedded; }
    bool loadingConfiguration() const { return m_loadingConfiguration; }
    bool registrationReady() const { return m_registrationReady; }
    // The last readiness check found no service to ask (no connection, no answer in time).
    bool serviceUnreachable() const { return m_unreachable; }
    // The pause before the next readiness check (0: none planned).
    qint64 nextCheckDelayMs() const
    {
        return m_retryTimer && m_retryTimer->isActive() ? m_plannedDelayMs : 0;
    }

    // Pauses between readiness checks: the first, doubled after each, up to the last.
    static constexpr qint64 firstRetryMs = 2'000;
    static constexpr qint64 longestRetryMs = 60'000;
    bool passwordVisible() const { return m_passwordVisible; }
    // The message under the inputs (empty: none).
    QString errorText() const { return m_errorText; }
    // Whether `step` asks for the password.
    static bool passwordRequired(Step step);

    // The inputs and controls (also reachable by their object names).
    TextField* emailField() const { return m_email; }
    TextField* codeField() const { return m_code; }
    TextField* passwordField() const { return m_password; }
    AccessButton* primaryButton() const { return m_primary; }
    AuthHorizon* frame() const { return m_frame; }

    // Completes when the readiness answer has arrived (tests and the sign-in page's first frame).
    Completion<void> configurationLoaded() const { return m_configured; }

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void build();
    void refresh();
    void refreshTexts();
    void rebuildAlternatives();
    void changeMode(bool registerMode = false, bool resetMode = false);
    void submit();
    void resend();
    void togglePasswordVisible();
    void setWorking(bool working);
    void checkReadinessAgain();
    void planReadinessCheck();
    // Marks the inputs that break their rule (the step's own); true when all pass.
    bool markInvalidFields();
    void clearFieldErrors();
    void revalidate(TextField* field);

    QCoro::Task<void> loadConfiguration();
    QCoro::Task<void> runSubmit();
    QCoro::Task<void> runResend();

    supabase::Client& m_client;
    SignedIn m_onSignedIn;
    bool m_embedded;
    bool m_busy;
    AlternativesBuilder m_alternatives;

    bool m_register = false;
    bool m_reset = false;
    bool m_codeSent = false;
    bool m_working = false;
    QString m_errorText;
    bool m_loadingConfiguration = true;
    bool m_registrationReady = false;
    bool m_passwordVisible = false;
    bool m_unreachable = false;
    bool m_checking = false;
    bool m_checkWhenShown = false;
    qint64 m_retryDelayMs = firstRetryMs;
    qint64 m_plannedDelayMs = 0;
    std::unique_ptr<Timer> m_retryTimer;
    Completion<void> m_configured;
    bool m_alternativesBusy = false;

    AuthHorizon* m_frame = nullptr;
    QWidget* m_form = nullptr;
    ThemedText* m_title = nullptr;
    TextField* m_email = nullptr;
    ThemedText* m_sentNotice = nullptr;
    TextField* m_code = nullptr;
    TextField* m_password = nullptr;
    QAction* m_eye = nullptr;
    ThemedText* m_error = nullptr;
    AccessButton* m_primary = nullptr;
    LinearProgress* m_loadingBar = nullptr;
    ThemedText* m_pendingNotice = nullptr;
    EssentialAccessSeparator* m_separator = nullptr;
    QWidget* m_alternativesHost = nullptr;
    QPointer<QWidget> m_alternativesWidget;
    AppButton* m_resend = nullptr;
    AppButton* m_toggle = nullptr;
    AppButton* m_resetButton = nullptr;
    LinearProgress* m_workingBar = nullptr;
};

} // namespace orvanta
