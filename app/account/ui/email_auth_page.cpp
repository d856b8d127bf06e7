/*
 * Runs e-mail sign-in, registration and password reset in one form, whose current step is worked
 * out from three flags and not stored. The widgets are built once; after that, code changes
 * members and calls refresh(), which derives texts, visibility and enabled state from them. Before
 * the form can be used, the account service is asked whether e-mail accounts are ready, and the
 * question is repeated with growing pauses until it says yes. A submit copies the inputs into a
 * request, awaits a protocol coroutine that knows nothing of the page, then turns the outcome back
 * into page state. The page can be deleted during such a wait, so the code after it goes through a
 * QPointer.
 */
#include "account/ui/email_auth_page.h"

#include "account/ui/access_button.h"
#include "account/ui/auth_horizon.h"
#include "account/ui/keyring_wait_note.h"
#include "app_localizations.h"
#include "core/text.h"
#include "shell/frame_callbacks.h"
#include "supabase/client.h"
#include "supabase/http.h"
#include "toolkit/buttons.h"
#include "toolkit/icons.h"
#include "toolkit/navigator.h"
#include "toolkit/progress.h"
#include "toolkit/snackbar.h"
#include "toolkit/text_field.h"
#include "toolkit/visibility.h"

#include <QAccessible>
#include <QAction>
#include <QBoxLayout>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QTimer>

namespace orvanta {

namespace {

Q_LOGGING_CATEGORY(lcEmailAuth, "orvanta.auth.email")

constexpr char32_t visibilityIcon = 0xe8f4;
// Shown while the password is readable, so the icon stands for what a click will do and not for
// the present state.
constexpr char32_t visibilityOffIcon = 0xe8f5;

// Raises an accessibility alert for a widget whose text has just changed. A hidden widget is
// skipped, so callers must first run the refresh that shows it; runSubmit() and runResend() do so
// by calling setWorking(false) before this.
void announce(QWidget* widget)
{
    if (!widget || !widget->isVisible())
        return;
    QAccessibleEvent event(widget, QAccessible::Alert);
    QAccessible::updateAccessibility(&event);
}

// The language tag of the screen's catalogue ("en", "zh-Hans"), stored with a new account.
QString localeTagOf(const QObject* context)
{
    const AppLocalizations* l10n = AppLocalizations::of(context);
    if (!l10n)
        return QStringLiteral("en");
    QString tag = l10n->localeName();
    // A catalogue named "zh_Hans" gives "zh-Hans"; a plain "en" passes unchanged.
    tag.replace(QLatin1Char('_'), QLatin1Char('-'));
    return tag;
}

QString failureText(const AppLocalizations& l10n, EmailAuthFailure failure)
{
    // There is no default label, so a compiler can warn about a new enumerator. operationFailed
    // leaves the switch to share the final return, which gives the function a result on each path.
    switch (failure) {
    case EmailAuthFailure::tryLater:
        return l10n.tryLater();
    case EmailAuthFailure::emailAuthFailed:
        return l10n.emailAuthFailed();
    case EmailAuthFailure::operationFailed:
        break;
    }
    return l10n.operationFailed();
}

// Prefers the user named by the response itself and falls back on the one inside its session. With
// neither the id is empty, which callers must treat as nobody signed in.
QString userIdOf(const supabase::AuthResponse& response)
{
    if (response.user)
        return response.user->id;
    if (response.session)
        return response.session->user.id;
    return {};
}

} // namespace

namespace email_rules {

bool isValidEmail(const QString& trimmedEmail)
{
    // Static, so the pattern is set up on the first call and reused while the user types.
    static const QRegularExpression form(QStringLiteral("^[^\\s@]+@[^\\s@]+\\.[^\\s@]+$"));
    return form.match(trimmedEmail).hasMatch();
}

// The length counts UTF-16 units of the text as typed: spaces count, and a character outside the
// basic plane, such as most emoji, counts as two. Seven letters fail, eight pass.
bool isValidPassword(const QString& password)
{
    return password.size() >= 8;
}

// Accepts six to ten ASCII digits and nothing else: "12345" is too short, "123456" passes.
bool isValidCode(const QString& trimmedCode)
{
    static const QRegularExpression form(QStringLiteral("^[0-9]{6,10}$"));
    return form.match(trimmedCode).hasMatch();
}

} // namespace email_rules

// An exception_ptr cannot be inspected directly, so it is thrown again and sorted by the handler
// that catches it. The pointer must not be null, since rethrowing a null one is undefined; callers
// test it first. The status code is compared as text, and HTTP 429, too many requests, is the one
// refusal that asks the user to wait.
EmailAuthFailure classifyEmailAuthFailure(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const supabase::AuthApiError& failure) {
        return failure.statusCode() == QLatin1String("429") ? EmailAuthFailure::tryLater
                                                            : EmailAuthFailure::emailAuthFailed;
    } catch (...) {
        return EmailAuthFailure::operationFailed;
    }
}

EmailAuthPage::EmailAuthPage(supabase::Client& client, SignedIn onSignedIn, bool embedded, bool busy,
    AlternativesBuilder alternatives, QWidget* parent)
    : QWidget(parent)
    , m_client(client)
    , m_onSignedIn(std::move(onSignedIn))
    , m_embedded(embedded)
    , m_busy(busy)
    , m_alternatives(std::move(alternatives))
{
    setObjectName(QStringLiteral("email-auth-page"));
    // build() has to come first, because refresh() uses the widgets it creates without testing
    // them for null.
    build();
    refresh();
    // The check opens the first secure connection of the process, which costs the first page of a
    // start a visible moment; the form shows its loading state until the answer either way.
    afterFirstPage(this, [this] {
        // A check already under way is left alone, so that two readiness requests do not overlap.
        if (!m_checking)
            runDetached(loadConfiguration(), QStringLiteral("e-mail registration readiness"));
    });
}

EmailAuthPage::~EmailAuthPage() = default;

// Both refresh() and markInvalidFields() ask this, so the password is judged in just those steps
// that show its field.
bool EmailAuthPage::passwordRequired(Step step)
{
    return step == Step::signIn || step == Step::registerDetails || step == Step::resetCode;
}

// Reset outranks registration if both flags are set, and m_codeSent moves either mode from its
// first step to its second. With m_register and m_codeSent set the result is registerCode; with
// neither mode set it is signIn, whatever m_codeSent says.
EmailAuthPage::Step EmailAuthPage::step() const
{
    if (m_reset)
        return m_codeSent ? Step::resetCode : Step::resetRequest;
    if (m_register)
        return m_codeSent ? Step::registerCode : Step::registerDetails;
    return Step::signIn;
}

// Stays long: a straight list of the form's widgets, top to bottom.
void EmailAuthPage::build()
{
    m_form = new QWidget(this);
    m_form->setObjectName(QStringLiteral("email-auth-form"));
    auto* column = new QVBoxLayout(m_form);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto onSurface = [](const ThemeData& t) { return t.colors.onSurface; };
    auto muted = [](const ThemeData& t) { return t.colors.onSurfaceVariant; };

    m_title = new ThemedText(
        QString(),
        [](const ThemeData& t) {
            TextStyle style = t.text.titleLarge;
            style.weight = 700;
            return style;
        },
        onSurface, m_form);
    m_title->setObjectName(QStringLiteral("email-auth-title"));
    m_title->setAlignment(Qt::AlignHCenter);
    m_title->setWordWrap(true);
    column->addWidget(m_title);

    m_email = new TextField(m_form);
    m_email->setObjectName(QStringLiteral("email-auth-email"));
    m_email->input()->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
    m_email->setSupportLineReserved(true);
    connect(m_email, &TextField::textChanged, this, [this] { revalidate(m_email); });
    connect(m_email, &TextField::submitted, this, [this] {
        // Only the reset request has nothing else to fill in; elsewhere Enter would send a half form.
        if (step() == Step::resetRequest)
            submit();
    });
    column->addWidget(m_email);

    m_sentNotice = new ThemedText(
        QString(), [](const ThemeData& t) { return t.text.bodyMedium; }, muted, m_form);
    m_sentNotice->setObjectName(QStringLiteral("email-auth-code-sent"));
    m_sentNotice->setWordWrap(true);
    column->addWidget(m_sentNotice);

    m_code = new TextField(m_form);
    m_code->setObjectName(QStringLiteral("email-auth-code"));
    m_code->input()->setInputMethodHints(Qt::ImhDigitsOnly);
    // The lower bound of zero keeps an empty or half-typed code acceptable while typing. The
    // minimum length is judged by isValidCode() on submit.
    m_code->input()->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[0-9]{0,%1}").arg(email_rules::codeMaxLength)), m_code));
    m_code->setSupportLineReserved(true);
    connect(m_code, &TextField::textChanged, this, [this] { revalidate(m_code); });
    connect(m_code, &TextField::submitted, this, [this] {
        // A reset still needs the new password from the field below, so Enter moves on to it; when
        // confirming a registration the code is the last input and Enter sends it.
        if (step() == Step::resetCode)
            m_password->input()->setFocus(Qt::TabFocusReason);
        else
            submit();
    });
    column->addWidget(m_code);

    m_password = new TextField(m_form);
    m_password->setObjectName(QStringLiteral("email-auth-password"));
    m_password->input()->setEchoMode(QLineEdit::Password);
    m_password->input()->setInputMethodHints(
        Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    // The action starts without an icon; refresh() sets it to match the visibility state and the
    // theme.
    m_eye = m_password->input()->addAction(QIcon(), QLineEdit::TrailingPosition);
    m_eye->setObjectName(QStringLiteral("email-auth-password-visibility"));
    connect(m_eye, &QAction::triggered, this, &EmailAuthPage::togglePasswordVisible);
    m_password->setSupportLineReserved(true);
    connect(m_password, &TextField::textChanged, this, [this] { revalidate(m_password); });
    // The password is the last field in each step that shows it, so Enter can submit straight
    // away.
    connect(m_password, &TextField::submitted, this, &EmailAuthPage::submit);
    column->addWidget(m_password);

    m_error = new ThemedText(
        QString(), [](const ThemeData& t) { return t.text.bodyMedium; },
        [](const ThemeData& t) { return t.colors.error; }, m_form);
    m_error->setObjectName(QStringLiteral("email-auth-error"));
    m_error->setWordWrap(true);
    column->addWidget(m_error);

    // A local copy lets the style function below capture the value instead of the page.
    const bool embedded = m_embedded;
    m_primary = new AccessButton(
        QString(),
        [embedded](const ThemeData& t) {
            return embedded ? essentialAccessButtonStyle(t) : t.button(ButtonVariant::filled);
        },
        m_form);
    m_primary->setObjectName(QStringLiteral("email-auth-submit"));
    m_primary->setMinimumHeightHint(50);
    connect(m_primary, &QAbstractButton::clicked, this, &EmailAuthPage::submit);
    column->addWidget(m_primary);

    m_loadingBar = new LinearProgress(m_form);
    m_loadingBar->setObjectName(QStringLiteral("email-auth-loading"));
    column->addWidget(m_loadingBar);

    m_pendingNotice = new ThemedText(
        QString(), [](const ThemeData& t) { return t.text.bodyMedium; }, muted, m_form);
    m_pendingNotice->setObjectName(QStringLiteral("email-auth-pending"));
    m_pendingNotice->setAlignment(Qt::AlignHCenter);
    m_pendingNotice->setWordWrap(true);
    column->addWidget(m_pendingNotice);

    // The separator exists only in an embedded form that has other ways to sign in, which is why
    // refresh() tests the pointer before using it.
    if (m_embedded && m_alternatives) {
        m_separator = new EssentialAccessSeparator(m_form);
        column->addWidget(m_separator);
    }
    // The host is made even without a builder, so refresh() can show or hide it unconditionally.
    // rebuildAlternatives() swaps the content of its layout.
    m_alternativesHost = new QWidget(m_form);
    m_alternativesHost->setObjectName(QStringLiteral("email-auth-alternatives"));
    auto* alternatives = new QVBoxLayout(m_alternativesHost);
    alternatives->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_alternativesHost);

    m_resend = new AppButton(ButtonVariant::outlined, QString(), m_form);
    m_resend->setObjectName(QStringLiteral("email-auth-resend"));
    connect(m_resend, &QAbstractButton::clicked, this, &EmailAuthPage::resend);
    column->addWidget(m_resend);

    auto* links = new QHBoxLayout;
    links->setSpacing(8);
    m_toggle = new AppButton(ButtonVariant::text, QString(), m_form);
    m_toggle->setObjectName(QStringLiteral("email-auth-mode"));
    // One button has two actions, chosen by the same step test with which refreshTexts() picks its
    // label. The two tests must change together, or the label will promise something else.
    connect(m_toggle, &QAbstractButton::clicked, this, [this] {
        if (step() == Step::signIn)
            changeMode(true, false);
        else
            changeMode();
    });
    m_resetButton = new AppButton(ButtonVariant::text, QString(), m_form);
    m_resetButton->setObjectName(QStringLiteral("email-auth-reset"));
    connect(m_resetButton, &QAbstractButton::clicked, this, [this] { changeMode(false, true); });
    links->addStretch(1);
    links->addWidget(m_toggle);
    links->addWidget(m_resetButton);
    links->addStretch(1);
    column->addLayout(links);

    m_workingBar = new LinearProgress(m_form);
    m_workingBar->setObjectName(QStringLiteral("email-auth-working"));
    column->addWidget(m_workingBar);
    column->addWidget(new KeyringWaitNote(m_form));

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // Embedded, the form sits directly in this widget and m_frame is not set here, so later uses
    // of the frame test it first. Otherwise the frame holds the form and its back action.
    if (m_embedded) {
        m_form->setParent(this);
        outer->addWidget(m_form);
    } else {
        QPointer<EmailAuthPage> self(this);
        m_frame = new AuthHorizon(
            QString(), m_form,
            [self] {
                // Back does nothing while an operation runs, matching the back button that
                // refresh() disables.
                if (!self || self->working())
                    return;
                if (Navigator* navigator = Navigator::of(self))
                    runDetached(
                        [](QPointer<Navigator> nav) -> QCoro::Task<void> {
                            // The navigator reaches this coroutine as a parameter and not as a
                            // capture. Parameters are copied into the coroutine frame, whereas
                            // captures live in the temporary lambda object, which is gone once the
                            // coroutine has suspended.
                            if (nav)
                                co_await nav->maybePop();
                        }(navigator),
                        QStringLiteral("leave e-mail page"));
            },
            false, this);
        outer->addWidget(m_frame);
    }
}

// Runs from refresh(), and also on its own when the page gets a new parent or is shown, because
// the catalogue is looked up from the widget and may not be found before the page has its place.
// Without a catalogue the texts stay as they are.
void EmailAuthPage::refreshTexts()
{
    const AppLocalizations* l10n = AppLocalizations::of(this);
    if (!l10n)
        return;
    const Step s = step();
    const bool ready = !m_loadingConfiguration && m_registrationReady;
    // The sign-in step gets the registration title too, which is never seen, because refresh()
    // hides the title in that step.
    m_title->setPlainText(m_reset ? l10n->resetPassword() : l10n->registerEmail());
    m_email->setLabel(l10n->emailAddress());
    m_sentNotice->setPlainText(l10n->confirmEmailSent());
    m_code->setLabel(l10n->confirmationCode());
    m_password->setLabel(m_reset ? l10n->newPassword() : l10n->password());
    // The minimum length is explained where a new password is chosen, not where an existing one is
    // typed.
    m_password->setHelperText(ready && (m_register || m_reset) ? l10n->passwordMinimum() : QString());
    m_eye->setToolTip(l10n->password());
    m_eye->setText(l10n->password());
    // A service out of reach is a connection matter, not one of e-mail accounts being prepared.
    m_pendingNotice->setPlainText(m_unreachable ? l10n->loadFailed() : l10n->emailRegistrationPending());
    m_resend->setText(l10n->resendEmail());
    m_toggle->setText(s == Step::signIn ? l10n->registerEmail() : l10n->signInEmail());
    m_resetButton->setText(l10n->resetPassword());

    QString primary;
    // Until the form is ready the step does not matter: the button is then a disabled placeholder
    // when embedded and hidden otherwise.
    if (!ready) {
        primary = l10n->signIn();
    } else {
        switch (s) {
        case Step::signIn:
            primary = m_embedded ? l10n->signIn() : l10n->signInEmail();
            break;
        case Step::registerDetails:
            primary = l10n->registerEmail();
            break;
        case Step::registerCode:
            primary = l10n->confirm();
            break;
        case Step::resetRequest:
            primary = l10n->sendVerificationCode();
            break;
        case Step::resetCode:
            primary = l10n->saveNewPassword();
            break;
        }
    }
    m_primary->setText(primary);
    if (m_frame)
        m_frame->setTitle(
            m_reset ? l10n->resetPassword() : (m_register ? l10n->registerEmail() : l10n->signInEmail()));
}

// Brings the widgets in line with the members. Code that changes a flag, the error text or the
// busy state has to call this afterwards, directly or through setWorking(). Both branches set the
// visibility of the same widgets, so a new widget needs a line in each.
void EmailAuthPage::refresh()
{
    const bool ready = !m_loadingConfiguration && m_registrationReady;
    const bool work = working();
    const Step s = step();
    const bool codeStep = s == Step::registerCode || s == Step::resetCode;
    const bool hasAlternatives = bool(m_alternatives);

    refreshTexts();

    if (!ready) {
        // Until e-mail accounts can be used: the embedded form keeps its place with disabled
        // inputs, and the other ways to sign in stay usable.
        setShown(m_title, false);
        setShown(m_email, m_embedded);
        m_email->setEnabled(false);
        setShown(m_sentNotice, false);
        setShown(m_code, false);
        setShown(m_password, m_embedded);
        m_password->setEnabled(false);
        setShown(m_error, false);
        setShown(m_primary, m_embedded);
        m_primary->setEnabled(false);
        // One of these two is shown at a time: the bar until the first answer, the notice after an
        // answer that was not yes. A repeated check raises only m_checking when it starts, so the
        // notice stays up and the bar does not flash.
        setShown(m_loadingBar, m_loadingConfiguration);
        setShown(m_pendingNotice, !m_loadingConfiguration);
        if (m_separator)
            setShown(m_separator, hasAlternatives);
        setShown(m_alternativesHost, hasAlternatives);
        setShown(m_resend, false);
        setShown(m_toggle, false);
        setShown(m_resetButton, false);
        setShown(m_workingBar, false);
    } else {
        setShown(m_title, m_embedded && s != Step::signIn);
        setShown(m_email, true);
        m_email->setEnabled(!work);
        // From the moment a code is sent the address is fixed, because verifying and resending
        // read it from this field again and it must still be the one the code went to. It stays
        // readable for the user to compare.
        m_email->input()->setReadOnly(codeStep);
        setShown(m_sentNotice, codeStep);
        setShown(m_code, codeStep);
        m_code->setEnabled(!work);
        setShown(m_password, passwordRequired(s));
        m_password->setEnabled(!work);
        setShown(m_error, !m_errorText.isEmpty());
        m_error->setPlainText(m_errorText);
        setShown(m_primary, true);
        m_primary->setEnabled(!work);
        setShown(m_loadingBar, false);
        setShown(m_pendingNotice, false);
        if (m_separator)
            setShown(m_separator, hasAlternatives && s == Step::signIn);
        setShown(m_alternativesHost, hasAlternatives && s == Step::signIn);
        setShown(m_resend, codeStep);
        m_resend->setEnabled(!work);
        setShown(m_toggle, true);
        m_toggle->setEnabled(!work);
        setShown(m_resetButton, s == Step::signIn);
        m_resetButton->setEnabled(!work);
        setShown(m_workingBar, work);
    }

    m_password->input()->setEchoMode(m_passwordVisible ? QLineEdit::Normal : QLineEdit::Password);
    // A visible password drops only the hidden-text hint; input methods are still told that the
    // text is sensitive and not to predict it.
    m_password->input()->setInputMethodHints(m_passwordVisible
            ? Qt::ImhSensitiveData | Qt::ImhNoPredictiveText
            : Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    m_eye->setEnabled(!work);
    m_eye->setIcon(materialIcon(
        m_passwordVisible ? visibilityOffIcon : visibilityIcon, Theme::of(this).colors.onSurfaceVariant));
    if (m_frame && m_frame->backButton())
        m_frame->backButton()->setEnabled(!work);

    // Rebuilt only when there is nothing yet or the busy state has changed, so an ordinary refresh
    // does not replace buttons the user may be on. A builder that returned null is asked again on
    // the next refresh.
    if (hasAlternatives && (!m_alternativesWidget || m_alternativesBusy != work))
        rebuildAlternatives();
}

// Replaces the other sign-in buttons with a new set made for the current busy state. The builder
// must be set, since calling an empty std::function throws; both callers test it.
void EmailAuthPage::rebuildAlternatives()
{
    // Kept so that refresh() can tell later whether the buttons still match the busy state.
    m_alternativesBusy = working();
    if (QWidget* old = m_alternativesWidget.data()) {
        // A rebuild often starts inside a click of one of these very buttons (a browser sign-in
        // makes the application busy): take the old ones out now, delete them once that is over.
        old->hide();
        old->setParent(nullptr);
        old->deleteLater();
    }
    m_alternativesWidget = m_alternatives(m_alternativesHost, m_alternativesBusy);
    if (m_alternativesWidget) {
        m_alternativesHost->layout()->addWidget(m_alternativesWidget);
        // Made under a host not on screen yet, the buttons show with it.
        if (m_alternativesHost->isVisible())
            m_alternativesWidget->show();
    }
}

// Rebuilds even when the busy state is unchanged, for the case where the builder itself would now
// give something different.
void EmailAuthPage::refreshAlternatives()
{
    if (m_alternatives)
        rebuildAlternatives();
}

void EmailAuthPage::setBusy(bool busy)
{
    // An unchanged value causes no redraw.
    if (busy == m_busy)
        return;
    m_busy = busy;
    refresh();
}

// Refreshes even when the value stays the same. Callers rely on that: they set the error text or
// m_codeSent first and let this call bring it to the screen together with the unlocked form.
void EmailAuthPage::setWorking(bool working)
{
    m_working = working;
    refresh();
}

void EmailAuthPage::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Under a new parent the catalogue lookup may find a different one, or the first one.
    if (event->type() == QEvent::ParentChange)
        refreshTexts();
    // Back at the window (the network may be back too): ask at once, from the shortest pause again.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && isVisible()
        && !m_loadingConfiguration && !m_registrationReady) {
        m_retryDelayMs = firstRetryMs;
        checkReadinessAgain();
    }
}

// Does nothing while a check is out or once the answer was yes, so the timer, the window's
// activation and showEvent() can each call it freely.
void EmailAuthPage::checkReadinessAgain()
{
    if (m_checking || m_registrationReady)
        return;
    // The planned check is dropped because this one takes its place; a new one is planned if the
    // answer is again not yes.
    m_retryTimer.reset();
    runDetached(loadConfiguration(), QStringLiteral("e-mail registration readiness"));
}

void EmailAuthPage::planReadinessCheck()
{
    if (m_registrationReady)
        return;
    // A pause that ends while the page is hidden leaves the check for when it shows again.
    const qint64 delay = m_retryDelayMs;
    m_plannedDelayMs = delay;
    // Each pause is twice the last, up to the longest one. For illustration, a first pause of 1000
    // ms and a limit of 5000 would give 1000, 2000, 4000, 5000, 5000. The delay for this round was
    // taken before the doubling.
    m_retryDelayMs = std::min(m_retryDelayMs * 2, longestRetryMs);
    QPointer<EmailAuthPage> self(this);
    m_retryTimer = m_client.clock().start(delay, [self] {
        if (!self)
            return;
        if (self->isVisible())
            self->checkReadinessAgain();
        else
            self->m_checkWhenShown = true;
    });
}

// Judges the inputs of the current step and marks the wrong ones. A field the step does not use
// counts as valid, so an empty code does not block a sign-in. Without a catalogue no marks are
// set, but the result still keeps wrong inputs from being sent.
bool EmailAuthPage::markInvalidFields()
{
    const AppLocalizations* l10n = AppLocalizations::of(this);
    const Step s = step();
    const bool emailValid = email_rules::isValidEmail(trimText(m_email->text()));
    const bool passwordValid = !passwordRequired(s) || email_rules::isValidPassword(m_password->text());
    const bool codeValid = !(s == Step::registerCode || s == Step::resetCode)
        || email_rules::isValidCode(trimText(m_code->text()));
    if (l10n) {
        m_email->setErrorText(emailValid ? QString() : l10n->emailInvalid());
        m_password->setErrorText(passwordValid ? QString() : l10n->passwordMinimum());
        m_code->setErrorText(codeValid ? QString() : l10n->codeInvalid());
    }
    return emailValid && passwordValid && codeValid;
}

void EmailAuthPage::clearFieldErrors()
{
    m_email->setErrorText(QString());
    m_password->setErrorText(QString());
    m_code->setErrorText(QString());
}

void EmailAuthPage::revalidate(TextField* field)
{
    // Only a field already marked is judged again as it is typed in: the mark goes once it is right.
    if (field->errorText().isEmpty())
        return;
    // The rules and the trimming are those of markInvalidFields(); if they differed, a mark could
    // vanish on text that the next submit refuses. The last branch takes the field to be the code.
    bool valid = false;
    if (field == m_email)
        valid = email_rules::isValidEmail(trimText(field->text()));
    else if (field == m_password)
        valid = email_rules::isValidPassword(field->text());
    else
        valid = email_rules::isValidCode(trimText(field->text()));
    if (valid)
        field->setErrorText(QString());
}

void EmailAuthPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    refreshTexts();
    // Set when a retry pause ran out while the page was hidden; it is cleared before the check so
    // that one missed retry leads to one check.
    if (m_checkWhenShown) {
        m_checkWhenShown = false;
        checkReadinessAgain();
    }
    // The address is what the user types first.
    if (!working() && !m_email->input()->hasFocus() && m_email->isVisibleTo(this))
        QTimer::singleShot(0, m_email->input(), [input = QPointer<QWidget>(m_email->input())] {
            // This runs one turn of the event loop later, when the field may be gone, hidden or
            // disabled, so its state is tested again.
            if (input && input->isEnabled() && input->isVisible())
                input->setFocus(Qt::OtherFocusReason);
        });
}

// Starts the chosen mode at its first step. Code and password are dropped, while the address
// stays, so someone who typed it to sign in need not repeat it for a reset.
void EmailAuthPage::changeMode(bool registerMode, bool resetMode)
{
    m_register = registerMode;
    m_reset = resetMode;
    m_codeSent = false;
    m_errorText.clear();
    m_code->setText(QString());
    m_password->setText(QString());
    // Needed although the fields were just emptied: an empty text still fails its rule, so
    // revalidate() would leave an old mark standing.
    clearFieldErrors();
    refresh();
}

void EmailAuthPage::togglePasswordVisible()
{
    if (working())
        return;
    // The choice outlasts a change of mode, since changeMode() does not reset it.
    m_passwordVisible = !m_passwordVisible;
    refresh();
}

void EmailAuthPage::submit()
{
    // Enter in a field arrives here as well as the button's click, so the state is tested here and
    // not left to the disabled button.
    if (working() || m_loadingConfiguration || !m_registrationReady)
        return;
    runDetached(runSubmit(), QStringLiteral("e-mail account"));
}

void EmailAuthPage::resend()
{
    if (working())
        return;
    runDetached(runResend(), QStringLiteral("e-mail code"));
}

// Asks the service whether e-mail accounts are ready, stores the answer and plans the next check
// if it was not yes. Failures end here as "not ready" and do not reach the caller.
QCoro::Task<void> EmailAuthPage::loadConfiguration()
{
    QPointer<EmailAuthPage> self(this);
    supabase::Client* client = &m_client;
    m_checking = true;
    bool ready = false;
    bool unreachable = false;
    try {
        const supabase::FunctionResponse answer
            = co_await client->functions().invoke(QStringLiteral("auth-configuration"));
        // Looking up a member is valid only on an object, so other answers take end() in its
        // place. A missing member or one of another type, even the text "true", counts as not
        // ready.
        const auto member
            = answer.data.is_object() ? answer.data.find("email_registration_ready") : answer.data.end();
        ready = answer.data.is_object() && member != answer.data.end() && member->is_boolean()
            && member->get<bool>();
    } catch (const supabase::NetworkError& error) {
        // Network errors and timeouts choose the "load failed" notice; other failures leave the
        // flag false and show the one about registration being prepared.
        unreachable = true;
        qCInfo(lcEmailAuth) << "E-mail registration readiness unknown:" << error.message();
    } catch (const TimeoutError& error) {
        unreachable = true;
        qCInfo(lcEmailAuth) << "E-mail registration readiness unknown:" << error.message();
    } catch (...) {
        // Not ready is all the user needs to know; the other ways to sign in stay offered.
        qCInfo(lcEmailAuth) << "E-mail registration readiness unknown:"
                            << errorMessage(std::current_exception());
    }
    if (!self)
        co_return;
    self->m_checking = false;
    // Cleared after a failure too, or the form would stay in its loading state.
    self->m_loadingConfiguration = false;
    self->m_registrationReady = ready;
    self->m_unreachable = unreachable;
    if (ready)
        self->m_retryTimer.reset();
    else
        self->planReadinessCheck();
    self->refresh();
    // Copied out of the page first, so that the call does not run on a member of a page that a
    // waiter may close.
    Completion<void> loaded = self->m_configured;
    loaded.setValue();
}

namespace {

// What one step of the form asks of the account service, taken whole before it starts.
struct EmailAuthRequest {
    EmailAuthPage::Step step = EmailAuthPage::Step::signIn;
    QString email;
    // The existing password for signIn, the chosen one for registerDetails and the new one for
    // resetCode; the other steps do not read it.
    QString password;
    QString code;
    QString locale;
};

// How the step ended, for the page to show.
struct EmailAuthOutcome {
    // Each step sets its kind after its last awaited call, so an outcome that carries a failure
    // still says nothing. That is also the result when a code was verified for a different user
    // than the session's.
    enum class Kind { nothing, codeSent, confirmationRequired, completed };
    Kind kind = Kind::nothing;
    // Filled together with completed. It may be empty if the answer named no user, which
    // runSubmit() checks.
    QString completedUser;
    std::exception_ptr failure;
};

// The account protocol of one step, free of the page so that it runs to its end when the page
// closes meanwhile. A failure is answered, not thrown.
QCoro::Task<EmailAuthOutcome> performEmailAuthStep(supabase::Client* client, EmailAuthRequest request)
{
    using Step = EmailAuthPage::Step;
    EmailAuthOutcome outcome;
    // True only from the accepted recovery code until the new password is stored; a failure in
    // between tells the code after the try block to end that session.
    bool undoSession = false;
    try {
        switch (request.step) {
        case Step::registerCode:
        case Step::resetCode: {
            const bool reset = request.step == Step::resetCode;
            const supabase::AuthResponse answer = co_await client->auth().verifyOtp(
                reset ? supabase::OtpType::recovery : supabase::OtpType::signup, request.email, request.code);
            const QString userId = userIdOf(answer);
            // An answer for another account than the session now held completes nothing.
            if (!userId.isEmpty() && userId == client->auth().currentUserId()) {
                if (reset) {
                    // The recovery code signed the user in; without the new password that session
                    // must not stand, or the reset would look done while it is not.
                    undoSession = true;
                    supabase::UserAttributes attributes;
                    attributes.password = request.password;
                    co_await client->auth().updateUser(attributes);
                    undoSession = false;
                }
                outcome.completedUser = userId;
                outcome.kind = EmailAuthOutcome::Kind::completed;
            }
            break;
        }
        case Step::resetRequest:
            co_await client->auth().resetPasswordForEmail(request.email);
            outcome.kind = EmailAuthOutcome::Kind::codeSent;
            break;
        case Step::registerDetails: {
            Json metadata = Json::object();
            metadata["locale"] = request.locale.toStdString();
            const supabase::AuthResponse answer
                = co_await client->auth().signUp(request.email, request.password, metadata);
            // No session means the address still has to be confirmed, so the form goes on to ask
            // for the code.
            if (!answer.session) {
                outcome.kind = EmailAuthOutcome::Kind::codeSent;
            } else {
                // Accounts must confirm their address; a service that skips that is refused.
                co_await client->auth().signOut();
                outcome.kind = EmailAuthOutcome::Kind::confirmationRequired;
            }
            break;
        }
        case Step::signIn: {
            const supabase::AuthResponse answer
                = co_await client->auth().signInWithPassword(request.email, request.password);
            // The id is not compared with the session here; runSubmit() does that for each
            // completed step.
            outcome.completedUser = userIdOf(answer);
            outcome.kind = EmailAuthOutcome::Kind::completed;
            break;
        }
        }
    } catch (...) {
        outcome.failure = std::current_exception();
    }

    // Done here and not in the handler above, because C++ does not allow co_await inside a catch
    // block.
    if (outcome.failure && undoSession) {
        try {
            co_await client->auth().signOut();
        } catch (...) {
            // Only logged: the outcome keeps the first failure, the one about the password, for
            // the user to see.
            qCWarning(lcEmailAuth) << "Sign-out after a failed password change failed:"
                                   << errorMessage(std::current_exception());
        }
    }
    co_return outcome;
}

} // namespace

QCoro::Task<void> EmailAuthPage::runSubmit()
{
    if (working())
        co_return;
    // Everything the operation needs is taken now: it runs to its end even when the page closes
    // meanwhile (the sign-in page is replaced as soon as a session exists).
    QPointer<EmailAuthPage> self(this);
    supabase::Client* client = &m_client;
    const SignedIn onSignedIn = m_onSignedIn;
    const bool embedded = m_embedded;
    EmailAuthRequest request { step(), trimText(m_email->text()), m_password->text(),
        trimText(m_code->text()), localeTagOf(this) };

    m_errorText.clear();
    // Wrong inputs are marked at their fields and nothing is sent.
    if (!markInvalidFields()) {
        // Takes an earlier error message off the screen, whose text was cleared just above.
        refresh();
        co_return;
    }
    setWorking(true);

    const EmailAuthOutcome outcome = co_await performEmailAuthStep(client, std::move(request));

    if (outcome.kind == EmailAuthOutcome::Kind::completed) {
        // Only a session of that very user is handed on.
        const QString& completedUser = outcome.completedUser;
        // If the session has ended or changed hands meanwhile, nobody is told of a sign-in and the
        // form simply unlocks below.
        if (!completedUser.isEmpty() && client->auth().currentSession()
            && client->auth().currentUserId() == completedUser) {
            // This is the copy taken before the wait, so it can be called after the page is gone.
            // The callback may itself close the page, hence the test of self after it.
            if (onSignedIn)
                onSignedIn(completedUser);
            if (self && !embedded) {
                self->setWorking(false);
                // A page of its own takes out its own route and not whichever is on top. An
                // embedded form has none to remove and falls through to be unlocked.
                if (Route* route = Navigator::routeOf(self))
                    if (Navigator* navigator = route->navigator())
                        navigator->removeRoute(route);
                co_return;
            }
        }
    }

    if (!self)
        co_return;
    const AppLocalizations* l10n = AppLocalizations::of(self);
    switch (outcome.kind) {
    case EmailAuthOutcome::Kind::codeSent:
        // This alone advances the form: step() now gives registerCode instead of registerDetails,
        // or resetCode instead of resetRequest.
        self->m_codeSent = true;
        break;
    case EmailAuthOutcome::Kind::confirmationRequired:
        self->m_errorText = l10n ? l10n->confirmationRequired() : QString();
        break;
    case EmailAuthOutcome::Kind::nothing:
    case EmailAuthOutcome::Kind::completed:
        break;
    }
    if (outcome.failure) {
        qCInfo(lcEmailAuth) << "E-mail account operation failed:" << errorMessage(outcome.failure);
        self->m_errorText = l10n ? failureText(*l10n, classifyEmailAuthFailure(outcome.failure)) : QString();
    }
    self->setWorking(false);
    if (!self->m_errorText.isEmpty())
        announce(self->m_error);
    if (outcome.kind == EmailAuthOutcome::Kind::codeSent) {
        announce(self->m_sentNotice);
        // Has to follow setWorking(false), which shows and enables the field; a disabled one
        // cannot take the focus.
        self->m_code->input()->setFocus(Qt::OtherFocusReason);
    }
}

// Sends another mail for the current mode, a recovery mail for a reset and a signup confirmation
// otherwise. The step does not change, whether it succeeds or fails.
QCoro::Task<void> EmailAuthPage::runResend()
{
    if (working())
        co_return;
    QPointer<EmailAuthPage> self(this);
    supabase::Client* client = &m_client;
    const bool reset = m_reset;
    const QString email = trimText(m_email->text());

    m_errorText.clear();
    setWorking(true);
    std::exception_ptr failure;
    try {
        if (reset)
            co_await client->auth().resetPasswordForEmail(email);
        else
            co_await client->auth().resend(supabase::OtpType::signup, email);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    const AppLocalizations* l10n = AppLocalizations::of(self);
    if (failure) {
        qCInfo(lcEmailAuth) << "New code not sent:" << errorMessage(failure);
        self->m_errorText = l10n ? failureText(*l10n, classifyEmailAuthFailure(failure)) : QString();
    } else {
        // Digits typed so far belong to the earlier mail and are removed. After a failure they
        // stay, since no new code was sent to replace that one.
        self->m_code->setText(QString());
        if (l10n)
            showSnackBar(self, l10n->confirmEmailSent());
    }
    self->setWorking(false);
    if (!self->m_errorText.isEmpty())
        announce(self->m_error);
}

} // namespace orvanta
