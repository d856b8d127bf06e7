#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

namespace supabase {
class Client;
}

namespace orvanta {

class AccessButton;
class AppLocalizations;
class AuthHorizon;
class EmailAuthPage;
class ThemedText;

// What the sign-in page shows; its builders (the application root, the device lock) fill it in and
// hand it over again whenever one of their flags changes.
struct SignInPageOptions {
    std::function<void()> appleAction; // browser sign-in with Apple
    bool busy = false; // a sign-in runs (in the device lock also while its prompt runs)
    bool lockMode = false; // shown by the device lock
    std::function<void()> cancelAction; // optional: cancels the running browser sign-in
    std::function<void()> deviceAction; // optional: device lock setup, or unlock on the lock page
    std::optional<QString> deviceMethod; // the platform's name of the device authentication
    std::function<void()> googleAction; // optional: browser sign-in with Google
    std::optional<QString> deviceNotice; // optional: a line under the device button
    supabase::Client* client = nullptr; // for the embedded e-mail form
    std::function<void(const QString& userId)> onSignedIn; // the e-mail form produced a session
    // The service ended the session of this address (not the user): the page says so and offers
    // the address again.
    std::optional<QString> endedSessionEmail;
};

// The screen through which a user gets in: the e-mail form, and beside it the device lock, Apple and
// Google; while a browser sign-in runs, a progress indicator and a way to cancel it. Everything it
// shows comes from its options.
class SignInPage : public QWidget {
    Q_OBJECT
public:
    explicit SignInPage(SignInPageOptions options, QWidget* parent = nullptr);

    // The builder's rebuild: the page shows the new options; the e-mail form keeps what was typed.
    void setOptions(SignInPageOptions options);
    const SignInPageOptions& options() const { return m_options; }

    EmailAuthPage* emailForm() const { return m_email; }
    AuthHorizon* frame() const { return m_frame; }

    // The device button's text: "Continue with Apple" with the method in place of "Apple", or the
    // catalogue's "Biometric access" when the method is unknown.
    static QString deviceLabel(const AppLocalizations& l10n, const std::optional<QString>& method);

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QWidget* buildAlternatives(QWidget* context, bool busy);
    void refresh();
    // Builds the texts again when the page now finds another catalogue; true when it did.
    bool takeCatalogue();

    SignInPageOptions m_options;
    AuthHorizon* m_frame = nullptr;
    EmailAuthPage* m_email = nullptr;
    QPointer<QWidget> m_plainAlternatives;
    QWidget* m_busyPanel = nullptr;
    QWidget* m_cancelPanel = nullptr;
    ThemedText* m_endedNotice = nullptr;
    std::optional<QString> m_filledEmail; // the ended session's address, once put into the form
    // The catalogue the buttons' texts came from (null: none found yet).
    const AppLocalizations* m_catalogue = nullptr;
};

} // namespace orvanta
