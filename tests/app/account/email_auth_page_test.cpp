/*
 * Checks the e-mail address, password and code rules, the mapping of exceptions to failure kinds,
 * and the sign-in page as a user would drive it. The rule tests call the functions directly, while
 * the page tests share a fixture that builds the page against a fake HTTP transport and a clock
 * moved by hand. Answers are normally queued before the action that triggers the request, because
 * the fake hands them out in order and the tests read the page state right after the action. The
 * outcome is then read from the page's step and texts, the recorded requests and the list of user
 * ids reported as signed in.
 */
#include "account/ui/access_button.h"
#include "account/ui/auth_horizon.h"
#include "account/ui/email_auth_page.h"
#include "auth_support.h"
#include "core/text.h"
#include "l10n/localization_scope.h"
#include "toolkit/buttons.h"
#include "toolkit/navigator.h"
#include "toolkit/snackbar.h"
#include "toolkit/text_field.h"

#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QPushButton>
#include <QTest>

using namespace orvanta;
using namespace orvanta::test;
using supabase::FakeHttpTransport;
using Step = EmailAuthPage::Step;

namespace {

// The flag is a real JSON boolean; the readiness test shows that the text "true" and the number 1
// do not count.
Json ready(bool value = true)
{
    return { { "email_registration_ready", value } };
}

// A sign-up or verification answer for a user without a session.
Json userOnly(const QString& id)
{
    // Without session data the page has to go on to the code step; the id is what a later
    // verification answer is compared with.
    return { { "id", id.toStdString() }, { "email", "ada@example.com" }, { "aud", "authenticated" } };
}

// Address and code are trimmed by the test before the rule sees them, while the password is passed
// as typed, because blanks are part of a password.
TEST(EmailRules, AddressPasswordAndCode)
{
    struct Email {
        const char* text;
        bool valid;
    };
    for (const Email& c : std::initializer_list<Email> {
             { "ada@example.com", true },
             { "  ada@example.com\t", true }, // trimmed first
             { "a@b.co", true },
             { "ada@mail.example.co.uk", true },
             { "ada@example", false },
             { "ada lovelace@example.com", false },
             { "@example.com", false },
             { "ada@@example.com", false },
             { "ada@exa@mple.com", false },
             { "ada@example.", false },
             { "ada@.com", false },
             { "a.b@c.d", true },
             { "", false },
         }) {
        EXPECT_EQ(email_rules::isValidEmail(trimText(QString::fromUtf8(c.text))), c.valid) << c.text;
    }

    struct Password {
        QString text;
        bool valid;
    };
    // The limit of 8 counts UTF-16 units, not bytes or visible characters. Seven é are 7 units,
    // though 14 bytes in UTF-8, and fail; four emoji are 4 × 2 = 8 units and pass; three are 6 and
    // fail.
    for (const Password& c : std::initializer_list<Password> {
             { QStringLiteral("1234567"), false },
             { QStringLiteral("12345678"), true },
             { QStringLiteral("        "), true }, // not trimmed
             { QStringLiteral(" 123456 "), true },
             { QString::fromUtf8("ééééééé"), false },
             { QString::fromUtf8("😀😀😀😀"), true }, // four characters, eight UTF-16 units
             { QString::fromUtf8("😀😀😀"), false },
         }) {
        EXPECT_EQ(email_rules::isValidPassword(c.text), c.valid) << c.text.toStdString();
    }

    struct Code {
        const char* text;
        bool valid;
    };
    // Six to ten ASCII digits pass, so 5 and 11 are the nearest failing lengths. Trimming removes
    // outer blanks only, which is why "12 3456" still fails.
    for (const Code& c : std::initializer_list<Code> {
             { "12345", false }, { "123456", true }, { "1234567890", true }, { "12345678901", false },
             { " 123456 ", true }, { "12 3456", false }, { "12a456", false },
             { "١٢٣٤٥٦", false }, // digits of other scripts are not what the service sends
         }) {
        EXPECT_EQ(email_rules::isValidCode(trimText(QString::fromUtf8(c.text))), c.valid) << c.text;
    }
}

TEST(EmailRules, FailureMapping)
{
    // The generic parameter keeps the concrete exception type, so the pointer holds exactly the
    // class thrown and not a sliced base.
    auto classify = [](auto error) { return classifyEmailAuthFailure(std::make_exception_ptr(error)); };
    // Status 429 is checked on its own; other errors of this type, with a status such as 400 or
    // 403 or with none given, become emailAuthFailed.
    EXPECT_EQ(classify(supabase::AuthApiError(QStringLiteral("Too many"), 429)), EmailAuthFailure::tryLater);
    EXPECT_EQ(classify(supabase::AuthApiError(QStringLiteral("Invalid login credentials"), 400)),
        EmailAuthFailure::emailAuthFailed);
    EXPECT_EQ(classify(supabase::AuthApiError(QStringLiteral("Token has expired or is invalid"), 403)),
        EmailAuthFailure::emailAuthFailed);
    EXPECT_EQ(classify(supabase::AuthApiError(QStringLiteral("Auth session missing"))),
        EmailAuthFailure::emailAuthFailed);
    EXPECT_EQ(classify(supabase::NetworkError(QStringLiteral("Connection refused"))),
        EmailAuthFailure::operationFailed);
    EXPECT_EQ(classify(TimeoutError()), EmailAuthFailure::operationFailed);
    // The exception type counts as well as the number: a 429 inside a BackendError is not reported
    // as tryLater.
    EXPECT_EQ(classify(BackendError(429, QStringLiteral("x"), QStringLiteral("rate"))),
        EmailAuthFailure::operationFailed);
}

// Fixture for the page tests. A test calls embed() or push() once, or builds the page itself when
// it needs another first answer, and then works through the helpers, which look widgets up by
// object name below page.
struct EmailForm : ClientFixture {
    QWidget host;
    Navigator* navigator = nullptr;
    // Plain pointer that does not notice deletion. A pushed page is destroyed when it closes, so a
    // test that goes that far has to watch it through a QPointer.
    EmailAuthPage* page = nullptr;
    // Ids in the order the page reported them. Comparing the whole list also catches a sign-in
    // reported twice.
    QStringList signedIn;
    // One entry for each call of the alternatives builder, so back() is the busy state the page
    // passed most recently.
    std::vector<bool> alternativesBusy;

    void SetUp() override
    {
        // The base fixture comes first, then the localizations and the snackbar messenger are
        // attached to the host, so that both are there before a page below it looks for them.
        ClientFixture::SetUp();
        installLocalizations(&host);
        host.resize(1000, 900);
        new SnackbarMessenger(&host);
    }

    EmailAuthPage::SignedIn remember()
    {
        return [this](const QString& id) { signedIn.append(id); };
    }

    // Stands in for the application's other sign-in buttons. The object name is the same for each
    // button built, so a lookup works again after a rebuild, and the enabled state mirrors the
    // busy flag the page handed over.
    EmailAuthPage::AlternativesBuilder alternatives()
    {
        return [this](QWidget* context, bool busy) -> QWidget* {
            alternativesBusy.push_back(busy);
            auto* button = new QPushButton(QStringLiteral("Continue with Apple"), context);
            button->setObjectName(QStringLiteral("test-alternative"));
            button->setEnabled(!busy);
            return button;
        };
    }

    // Shows the page as part of a host, with alternatives. The configuration answer is queued
    // before the page exists, so the readiness check made on opening finds it and the form is
    // usable when this returns.
    void embed(const Json& configuration = ready())
    {
        http->enqueueJson(200, configuration);
        page = new EmailAuthPage(*client, remember(), true, false, alternatives(), &host);
        auto* layout = new QVBoxLayout(&host);
        layout->addWidget(page);
        host.show();
    }

    // Shows the page as a route of its own, without alternatives. A first route lies beneath it,
    // so closing the page leaves a depth of 1, while a page still open gives 2.
    void push(const Json& configuration = ready())
    {
        http->enqueueJson(200, configuration);
        navigator = new Navigator(&host);
        navigator->resize(host.size());
        navigator->pushRoute(new Route(new QWidget, Route::Kind::page, QStringLiteral("first")));
        page = new EmailAuthPage(*client, remember(), false, false);
        navigator->pushRoute(new Route(page));
        host.show();
    }

    // Searches below the page, not the host, and gives null when the name is missing or the widget
    // has another type. Callers such as type() use the result unchecked, so the name must exist.
    template <typename T = QWidget> T* find(const char* name) const
    {
        return page->findChild<T*>(QString::fromLatin1(name));
    }
    // Visibility is judged relative to the page, so it holds even when the host was never shown,
    // as in the readiness test. A widget that does not exist counts as not shown.
    bool shows(const char* name) const
    {
        auto* widget = find(name);
        return widget && widget->isVisibleTo(page);
    }
    void type(const char* field, const QString& text) { find<TextField>(field)->setText(text); }
    // Clicking a disabled button silently does nothing, so a wrong state would go unnoticed; the
    // assertions make it fail here. They leave only this helper, and the calling test runs on.
    // Tests that want to click a disabled button call click() themselves.
    void press(const char* button)
    {
        auto* b = find<QAbstractButton>(button);
        ASSERT_TRUE(b) << button;
        ASSERT_TRUE(b->isVisibleTo(page) && b->isEnabled()) << button;
        b->click();
    }
    // A text the page still holds while its error line is hidden counts as no error, since the
    // user cannot see it.
    QString errorText() const { return shows("email-auth-error") ? page->errorText() : QString(); }
    // The index counts from the first request of the test, so after embed() or push() number 0 is
    // the readiness check.
    const supabase::HttpRequest& request(int index) const { return http->requests().at(index); }
};

// The form is offered only for an object whose flag is the boolean true. Any other answer in the
// table, or a failing function, keeps the fields locked but leaves the other ways in usable.
TEST_F(EmailForm, ReadinessDecidesWhetherTheFormIsOffered)
{
    struct Case {
        const char* name;
        std::optional<Json> answer; // none: the function fails
        bool ready;
    };
    const Case cases[] = {
        { "ready", ready(true), true },
        { "false", ready(false), false },
        { "missing", Json::object(), false },
        { "text", Json { { "email_registration_ready", "true" } }, false },
        { "one", Json { { "email_registration_ready", 1 } }, false },
        { "array", Json::array({ true }), false },
        { "failure", std::nullopt, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case's page goes first, so that its widgets and retries cannot mix with the
        // next one. In the first round both pointers are null, and deleting null does nothing.
        delete page;
        delete host.layout();
        alternativesBusy.clear();
        // The number of requests so far is also the index of the next one, which is the check made
        // by the new page.
        const int before = int(http->requests().size());
        if (c.answer)
            http->enqueueJson(200, *c.answer);
        else
            http->enqueueJson(500, Json { { "error", "boom" } });
        page = new EmailAuthPage(*client, remember(), true, false, alternatives(), &host);
        page->show();

        const auto& call = request(before);
        EXPECT_EQ(call.method, QByteArray("POST"));
        EXPECT_EQ(call.url.path(), QStringLiteral("/functions/v1/auth-configuration"));
        EXPECT_TRUE(call.body.isEmpty());
        EXPECT_FALSE(page->loadingConfiguration());
        EXPECT_EQ(page->registrationReady(), c.ready);

        // The other ways in are offered either way, usable.
        EXPECT_TRUE(shows("test-alternative"));
        EXPECT_TRUE(find("test-alternative")->isEnabled());
        EXPECT_EQ(shows("email-auth-pending"), !c.ready);
        EXPECT_EQ(find("email-auth-email")->isEnabled(), c.ready);
        EXPECT_EQ(find("email-auth-password")->isEnabled(), c.ready);
        EXPECT_EQ(page->primaryButton()->isEnabled(), c.ready);
        EXPECT_EQ(shows("email-auth-mode"), c.ready);
        EXPECT_EQ(shows("email-auth-reset"), c.ready);
        if (!c.ready) {
            // Enter and the button send nothing.
            type("email-auth-email", QStringLiteral("ada@example.com"));
            type("email-auth-password", QStringLiteral("password1"));
            page->primaryButton()->click();
            // Emitting the signal directly bypasses the disabled field, so this shows that the
            // page's own handler refuses to send. The count stays at before + 1, the readiness
            // check alone.
            emit find<TextField>("email-auth-password")->submitted(QString());
            EXPECT_EQ(int(http->requests().size()), before + 1);
        }
    }
}

// Walks from sign-in to registration, its code step, back to sign-in, and on to the reset request
// and back. The address is carried along, while code and password are emptied on the way back.
TEST_F(EmailForm, ModesKeepTheAddressAndClearCodeAndPassword)
{
    embed();
    EXPECT_EQ(page->step(), Step::signIn);
    EXPECT_EQ(page->primaryButton()->text(), QStringLiteral("Sign in"));
    EXPECT_FALSE(shows("email-auth-title"));
    EXPECT_TRUE(shows("test-alternative"));

    press("email-auth-mode");
    EXPECT_EQ(page->step(), Step::registerDetails);
    EXPECT_EQ(page->primaryButton()->text(), QStringLiteral("Create email account"));
    EXPECT_TRUE(shows("email-auth-title"));
    EXPECT_FALSE(shows("test-alternative"));
    EXPECT_FALSE(shows("email-auth-reset"));

    // Register: details → code.
    type("email-auth-email", QStringLiteral(" ada@example.com "));
    type("email-auth-password", QStringLiteral("password1"));
    http->enqueueJson(200, userOnly(QStringLiteral("user-1")));
    press("email-auth-submit");
    ASSERT_EQ(page->step(), Step::registerCode) << page->errorText().toStdString();
    // The code belongs to the address it was sent to, so the address is locked in this step and
    // opened again on return to sign-in.
    EXPECT_TRUE(find<TextField>("email-auth-email")->input()->isReadOnly());
    EXPECT_TRUE(shows("email-auth-code-sent"));
    EXPECT_TRUE(shows("email-auth-resend"));
    EXPECT_FALSE(shows("email-auth-password"));
    EXPECT_EQ(page->primaryButton()->text(), QStringLiteral("Confirm"));
    EXPECT_EQ(find<QAbstractButton>("email-auth-mode")->text(), QStringLiteral("Sign in with email"));

    type("email-auth-code", QStringLiteral("123456"));
    // From the code step the mode button leads to sign-in, not back to the registration details.
    press("email-auth-mode");
    EXPECT_EQ(page->step(), Step::signIn);
    // The outer blanks are still there: the field keeps what was typed, and trimming is applied to
    // the value that is sent.
    EXPECT_EQ(find<TextField>("email-auth-email")->text(), QStringLiteral(" ada@example.com "));
    EXPECT_FALSE(find<TextField>("email-auth-email")->input()->isReadOnly());
    EXPECT_TRUE(find<TextField>("email-auth-code")->text().isEmpty());
    EXPECT_TRUE(find<TextField>("email-auth-password")->text().isEmpty());

    press("email-auth-reset");
    EXPECT_EQ(page->step(), Step::resetRequest);
    EXPECT_FALSE(shows("email-auth-password"));
    EXPECT_EQ(page->primaryButton()->text(), QStringLiteral("Send code"));
    EXPECT_EQ(find<ThemedText>("email-auth-title")->plainText(), QStringLiteral("Reset password"));
    press("email-auth-mode");
    EXPECT_EQ(page->step(), Step::signIn);
}

TEST_F(EmailForm, RegistrationSendsTheTrimmedAddressTheUntrimmedPasswordAndTheLocaleThenConfirms)
{
    // Set before the page is built, so that the sign-up request has a locale other than the
    // default to carry.
    LocalizationScope::nearest(&host)->setLocalizations(lookupAppLocalizations(LocaleTag::parse(u"zh-Hans")));
    embed();
    press("email-auth-mode");
    type("email-auth-email", QStringLiteral("  ada@example.com "));
    // Eight blanks are a valid password and must arrive unchanged; trimming them like the address
    // would leave nothing.
    type("email-auth-password", QStringLiteral("        "));
    http->enqueueJson(200, userOnly(QStringLiteral("user-1")));
    press("email-auth-submit");
    ASSERT_EQ(page->step(), Step::registerCode);
    const auto& signUp = http->last();
    EXPECT_EQ(signUp.url.path(), QStringLiteral("/auth/v1/signup"));
    const Json body = supabase::requestJson(signUp);
    EXPECT_EQ(body["email"], "ada@example.com");
    EXPECT_EQ(body["password"], "        ");
    EXPECT_EQ(body["data"], (Json { { "locale", "zh-Hans" } }));

    type("email-auth-code", QStringLiteral(" 12345678 "));
    // The session is for the same user id that the sign-up returned, which the page needs before
    // it reports a sign-in.
    http->enqueueJson(200, sessionAnswer(QStringLiteral("user-1"), now()));
    press("email-auth-submit");
    const Json verify = supabase::requestJson(http->last());
    EXPECT_EQ(http->last().url.path(), QStringLiteral("/auth/v1/verify"));
    EXPECT_EQ(verify["type"], "signup");
    EXPECT_EQ(verify["token"], "12345678");
    EXPECT_EQ(signedIn, QStringList { QStringLiteral("user-1") });
    EXPECT_FALSE(page->working());
    EXPECT_TRUE(page->isVisible()); // embedded: the sign-in page stays until the root replaces it
}

// A sign-up answered with a session means the address was never confirmed. The page logs out
// again, stays at the details, names the cause and reports no sign-in.
TEST_F(EmailForm, AServiceThatSkipsConfirmationIsUndone)
{
    embed();
    press("email-auth-mode");
    type("email-auth-email", QStringLiteral("ada@example.com"));
    type("email-auth-password", QStringLiteral("password1"));
    // The order matters: the session answers the sign-up, and the empty 204 answers the logout
    // that follows from it.
    http->enqueueJson(200, sessionAnswer(QStringLiteral("user-1"), now()));
    http->enqueue(FakeHttpTransport::empty(204)); // logout
    press("email-auth-submit");
    EXPECT_EQ(page->step(), Step::registerDetails);
    EXPECT_TRUE(client->auth().currentUserId().isEmpty());
    EXPECT_EQ(http->last().url.path(), QStringLiteral("/auth/v1/logout"));
    EXPECT_EQ(
        errorText(), QStringLiteral("Email confirmation must be enabled on the service. Try again later."));
    EXPECT_TRUE(signedIn.isEmpty());
}

// Goes through the steps with bad input and compares the request count with its starting value, so
// a request sent despite a marked field would show.
TEST_F(EmailForm, InvalidInputIsMarkedAtItsFieldBeforeAnythingIsSentInEveryStep)
{
    embed();
    const int before = int(http->requests().size());
    const QString badEmail = QStringLiteral("Enter a valid email address.");
    const QString shortPassword = QStringLiteral("At least 8 characters");
    const QString badCode = QStringLiteral("Enter the 6- to 10-digit code from the email.");
    auto fieldError = [this](const char* name) { return find<TextField>(name)->errorText(); };
    auto supportLine = [this](const char* name) {
        return find<TextField>(name)->findChild<QWidget*>(QStringLiteral("text-field-support"));
    };

    // Sign in and register: a 7-character password, then a bad address; each field says its own.
    for (bool registerMode : { false, true }) {
        if (registerMode)
            press("email-auth-mode");
        type("email-auth-email", QStringLiteral("ada@example.com"));
        type("email-auth-password", QStringLiteral("1234567"));
        // This is the vertical position of the submit button. It would move if the error line took
        // up new space.
        const int formHeight = find("email-auth-submit")->y();
        press("email-auth-submit");
        EXPECT_EQ(fieldError("email-auth-password"), shortPassword);
        EXPECT_TRUE(fieldError("email-auth-email").isEmpty());
        EXPECT_TRUE(errorText().isEmpty()); // no general line naming no field
        // Forces any pending layout to be done now; otherwise the position could look unchanged
        // merely because nothing had been laid out yet.
        host.layout()->activate();
        EXPECT_EQ(find("email-auth-submit")->y(), formHeight); // the line was kept free
        EXPECT_TRUE(supportLine("email-auth-password")->isVisibleTo(page));

        type("email-auth-password", QStringLiteral("12345678"));
        EXPECT_TRUE(fieldError("email-auth-password").isEmpty()); // cleared once valid
        type("email-auth-email", QStringLiteral("ada@example"));
        press("email-auth-submit");
        EXPECT_EQ(fieldError("email-auth-email"), badEmail);
        type("email-auth-email", QStringLiteral("ada@example.co"));
        EXPECT_TRUE(fieldError("email-auth-email").isEmpty());
        // The address was valid a moment ago and is now wrong again. Typing may clear a mark but
        // does not set one, so the user is not corrected in mid-word.
        type("email-auth-email", QStringLiteral("ada@example"));
        EXPECT_TRUE(fieldError("email-auth-email").isEmpty()); // judged again only on the next submit
    }
    EXPECT_EQ(int(http->requests().size()), before);

    // Register: code needs no password, but a code of 6 to 10 digits.
    type("email-auth-email", QStringLiteral("ada@example.com"));
    type("email-auth-password", QStringLiteral("12345678"));
    http->enqueueJson(200, userOnly(QStringLiteral("user-1")));
    press("email-auth-submit");
    ASSERT_EQ(page->step(), Step::registerCode);
    type("email-auth-code", QStringLiteral("12345"));
    press("email-auth-submit");
    EXPECT_EQ(fieldError("email-auth-code"), badCode);
    type("email-auth-code", QStringLiteral("123456"));
    EXPECT_TRUE(fieldError("email-auth-code").isEmpty());
    EXPECT_EQ(int(http->requests().size()), before + 1);

    // Reset: the request needs no password; the code step needs both. Leaving a step clears its marks.
    type("email-auth-code", QStringLiteral("1"));
    press("email-auth-submit");
    press("email-auth-mode");
    EXPECT_TRUE(fieldError("email-auth-code").isEmpty());
    // The address from the registration step is still in the field, so the reset request can be
    // sent without typing it again.
    press("email-auth-reset");
    http->enqueueJson(200, Json::object());
    press("email-auth-submit");
    ASSERT_EQ(page->step(), Step::resetCode);
    type("email-auth-code", QStringLiteral("123456"));
    type("email-auth-password", QStringLiteral("1234567"));
    press("email-auth-submit");
    EXPECT_EQ(fieldError("email-auth-password"), shortPassword);
    EXPECT_TRUE(fieldError("email-auth-code").isEmpty());
    // Two requests in all, the sign-up and the recovery e-mail; the attempts with a bad code or
    // password added none.
    EXPECT_EQ(int(http->requests().size()), before + 2);
}

// After a failed or negative check the pause doubles: 2, 4, 8, 16, then 32 seconds. Showing the
// page or activating its window asks without waiting, and a positive answer ends the asking.
TEST_F(EmailForm, ReadinessIsAskedAgainWithGrowingPausesAndWhenTheWindowIsBack)
{
    http->enqueue(FakeHttpTransport::failure()); // the service is down at start
    page = new EmailAuthPage(*client, remember(), true, false, alternatives(), &host);
    (new QVBoxLayout(&host))->addWidget(page);
    host.show();
    // Counts requests to the configuration function by path; the comparison adds 1 or 0.
    auto checks = [this] {
        int count = 0;
        for (const auto& request : http->requests())
            count += request.url.path() == QLatin1String("/functions/v1/auth-configuration");
        return count;
    };
    ASSERT_EQ(checks(), 1);
    EXPECT_TRUE(page->serviceUnreachable());
    EXPECT_EQ(find<ThemedText>("email-auth-pending")->plainText(),
        QStringLiteral("The Orvanta cloud could not be loaded. Check your connection and retry."));

    // Pauses of 2, 4 and 8 seconds; nothing before each is over.
    const qint64 pauses[] = { 2'000, 4'000, 8'000 };
    for (qint64 pause : pauses) {
        EXPECT_EQ(page->nextCheckDelayMs(), pause);
        const int asked = checks();
        http->enqueue(FakeHttpTransport::failure());
        // One millisecond short of the pause must not ask, and the last millisecond must, which
        // pins the delay exactly.
        clock.advance(pause - 1);
        EXPECT_EQ(checks(), asked);
        clock.advance(1);
        EXPECT_EQ(checks(), asked + 1);
    }

    // The service answers but is not ready yet: the notice says so, and asking goes on.
    http->enqueueJson(200, ready(false));
    clock.advance(16'000);
    // An answer of false still means the service was reached, so the notice changes from a
    // connection problem to a registration being prepared.
    EXPECT_FALSE(page->serviceUnreachable());
    EXPECT_EQ(find<ThemedText>("email-auth-pending")->plainText(),
        QStringLiteral("Email registration is being prepared. You can currently sign in with Apple."));
    EXPECT_EQ(page->nextCheckDelayMs(), 32'000);

    // Hidden, the page does not ask; back on screen and with its window active again, it asks at once.
    page->hide();
    const int hiddenFrom = checks();
    // Longer than the 32 seconds that were due, so a timer still running behind the hidden page
    // would have shown up in the count.
    clock.advance(60'000);
    EXPECT_EQ(checks(), hiddenFrom);
    http->enqueueJson(200, ready(false));
    page->show();
    EXPECT_EQ(checks(), hiddenFrom + 1);

    http->enqueueJson(200, ready(true));
    QApplication::setActiveWindow(&host);
    QEvent activation(QEvent::ActivationChange);
    // Sent by hand so that the test does not depend on the platform delivering the change of the
    // active window. Together with the line before it, exactly one more check is expected.
    QCoreApplication::sendEvent(page, &activation);
    EXPECT_EQ(checks(), hiddenFrom + 2);
    EXPECT_TRUE(page->registrationReady());
    EXPECT_TRUE(find("email-auth-email")->isEnabled());
    // Zero means no further check is planned; the two minutes that follow confirm it.
    EXPECT_EQ(page->nextCheckDelayMs(), 0);
    clock.advance(120'000);
    EXPECT_EQ(checks(), hiddenFrom + 2);
}

TEST_F(EmailForm, TheAddressTakesTheFocusWhenThePageOpens)
{
    embed();
    QApplication::setActiveWindow(&host);
    // Focus arrives through events, so the event loop has to run; the wait ends as soon as the
    // field has the focus, or after one second.
    EXPECT_TRUE(
        QTest::qWaitFor([this] { return find<TextField>("email-auth-email")->input()->hasFocus(); }, 1000));
}

TEST_F(EmailForm, CodeInputTakesDigitsOnlyAndAtMostTen)
{
    embed();
    press("email-auth-mode");
    type("email-auth-email", QStringLiteral("ada@example.com"));
    type("email-auth-password", QStringLiteral("password1"));
    http->enqueueJson(200, userOnly(QStringLiteral("user-1")));
    press("email-auth-submit");
    ASSERT_EQ(page->step(), Step::registerCode);
    auto* code = find<TextField>("email-auth-code")->input();
    // Real key presses pass through the input's own filtering. The text holds twelve digits among
    // a letter, a dash and a blank; the strays are dropped and the last two digits, 1 and 2, no
    // longer fit.
    QTest::keyClicks(code, QStringLiteral("12a3-4567 89012"));
    EXPECT_EQ(code->text(), QStringLiteral("1234567890"));
}

// The cases run on one page in turn, so each message must also replace the one before it. Step,
// address and password stay, which lets the last attempt succeed by pressing the button again.
TEST_F(EmailForm, FailuresKeepStepAndInputsAndSayWhatHappened)
{
    struct Case {
        const char* name;
        FakeHttpTransport::Reply reply;
        QString text;
    };
    const Case cases[] = {
        { "rate limit", FakeHttpTransport::json(429, Json { { "msg", "Request rate limit reached" } }),
            QStringLiteral("Too many requests. Wait before trying again.") },
        { "bad credentials", FakeHttpTransport::json(400, Json { { "msg", "Invalid login credentials" } }),
            QStringLiteral("Sign-in or verification failed. Check email, password and code.") },
        { "network", FakeHttpTransport::failure(), QStringLiteral("Operation failed. Try again.") },
    };
    embed();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        type("email-auth-email", QStringLiteral("ada@example.com"));
        type("email-auth-password", QStringLiteral("password1"));
        http->enqueue(c.reply);
        press("email-auth-submit");
        EXPECT_EQ(errorText(), c.text);
        EXPECT_EQ(page->step(), Step::signIn);
        EXPECT_EQ(find<TextField>("email-auth-password")->text(), QStringLiteral("password1"));
        EXPECT_FALSE(page->working());
        EXPECT_TRUE(signedIn.isEmpty());
    }
    // The next attempt starts without the old message.
    http->enqueueJson(200, sessionAnswer(QStringLiteral("user-1"), now()));
    press("email-auth-submit");
    EXPECT_TRUE(errorText().isEmpty());
    EXPECT_EQ(signedIn, QStringList { QStringLiteral("user-1") });
    const Json body = supabase::requestJson(http->last());
    EXPECT_EQ(http->last().url.query(), QStringLiteral("grant_type=password"));
    EXPECT_EQ(body["password"], "password1");
}

// The sign-up gave user-1 but the verification names someone else. The ids are compared, so nobody
// is reported as signed in, no error appears and the code step stays open.
TEST_F(EmailForm, AVerificationForAnotherAccountCompletesNothingAndSaysNothing)
{
    embed();
    press("email-auth-mode");
    type("email-auth-email", QStringLiteral("ada@example.com"));
    type("email-auth-password", QStringLiteral("password1"));
    http->enqueueJson(200, userOnly(QStringLiteral("user-1")));
    press("email-auth-submit");
    type("email-auth-code", QStringLiteral("123456"));
    http->enqueueJson(200, Json { { "user", userOnly(QStringLiteral("someone-else")) } });
    press("email-auth-submit");
    EXPECT_TRUE(signedIn.isEmpty());
    EXPECT_TRUE(errorText().isEmpty());
    EXPECT_EQ(page->step(), Step::registerCode);
}

// Runs the whole reset through the Enter key. The requests are 0 for readiness, 1 for the recovery
// e-mail, 2 for the verification and 3 for saving the new password.
TEST_F(EmailForm, ResetWithACodeSavesTheNewPasswordAndAPushedPageCloses)
{
    push();
    ASSERT_TRUE(page->frame());
    EXPECT_EQ(page->frame()->title(), QStringLiteral("Sign in with email"));
    EXPECT_EQ(page->primaryButton()->text(), QStringLiteral("Sign in with email"));
    press("email-auth-reset");
    EXPECT_EQ(page->frame()->title(), QStringLiteral("Reset password"));

    // Enter in the address field sends the request in this step only.
    type("email-auth-email", QStringLiteral("ada@example.com"));
    http->enqueueJson(200, Json::object());
    emit find<TextField>("email-auth-email")->submitted(QString());
    ASSERT_EQ(page->step(), Step::resetCode);
    EXPECT_EQ(http->last().url.path(), QStringLiteral("/auth/v1/recover"));
    EXPECT_TRUE(shows("email-auth-password"));

    type("email-auth-code", QStringLiteral("654321"));
    emit find<TextField>("email-auth-code")->submitted(QString()); // moves on to the password
    EXPECT_EQ(int(http->requests().size()), 2);
    type("email-auth-password", QStringLiteral("new password"));
    // Verifying the code yields the session, and the password is then saved with a second request,
    // so two answers must be waiting before Enter is pressed.
    http->enqueueJson(200, sessionAnswer(QStringLiteral("user-1"), now()));
    http->enqueueJson(200, userOnly(QStringLiteral("user-1")));
    QPointer<EmailAuthPage> watched(page);
    emit find<TextField>("email-auth-password")->submitted(QString());

    EXPECT_EQ(supabase::requestJson(request(2))["type"], "recovery");
    EXPECT_EQ(request(3).method, QByteArray("PUT"));
    EXPECT_EQ(request(3).url.path(), QStringLiteral("/auth/v1/user"));
    EXPECT_EQ(supabase::requestJson(request(3)), (Json { { "password", "new password" } }));
    EXPECT_EQ(signedIn, QStringList { QStringLiteral("user-1") });
    // Objects released with deleteLater() are destroyed only when their deferred event is
    // delivered. No event loop runs here, so it is delivered by hand before checking that the page
    // is gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(navigator->depth(), 1);
    EXPECT_TRUE(watched.isNull());
}

// The code has already produced a session when saving the password is refused. The page logs out
// again, so a failed reset does not leave the user signed in with the old password, and it stays
// open for another try.
TEST_F(EmailForm, APasswordThatCouldNotBeSavedLeavesNobodySignedIn)
{
    push();
    press("email-auth-reset");
    type("email-auth-email", QStringLiteral("ada@example.com"));
    http->enqueueJson(200, Json::object());
    press("email-auth-submit");
    type("email-auth-code", QStringLiteral("654321"));
    type("email-auth-password", QStringLiteral("new password"));
    // Three answers in the order they are used: the verified session, the refusal of the new
    // password and the logout.
    http->enqueueJson(200, sessionAnswer(QStringLiteral("user-1"), now()));
    http->enqueueJson(422, Json { { "msg", "Password should be at least 6 characters." } });
    http->enqueue(FakeHttpTransport::empty(204));
    press("email-auth-submit");
    EXPECT_TRUE(client->auth().currentUserId().isEmpty());
    EXPECT_EQ(http->last().url.path(), QStringLiteral("/auth/v1/logout"));
    EXPECT_EQ(errorText(), QStringLiteral("Sign-in or verification failed. Check email, password and code."));
    EXPECT_EQ(page->step(), Step::resetCode);
    EXPECT_TRUE(signedIn.isEmpty());
    EXPECT_EQ(navigator->depth(), 2);
}

// The resend button depends on the step: in registration it uses the resend endpoint with type
// signup, in reset it repeats the recovery request. The old code is removed, since it was typed
// for the earlier e-mail.
TEST_F(EmailForm, ANewCodeClearsTheCodeInputAndStaysInTheStep)
{
    embed();
    press("email-auth-mode");
    type("email-auth-email", QStringLiteral("ada@example.com"));
    type("email-auth-password", QStringLiteral("password1"));
    http->enqueueJson(200, userOnly(QStringLiteral("user-1")));
    press("email-auth-submit");
    type("email-auth-code", QStringLiteral("111111"));
    http->enqueueJson(200, Json { { "message_id", nullptr } });
    press("email-auth-resend");
    EXPECT_EQ(http->last().url.path(), QStringLiteral("/auth/v1/resend"));
    EXPECT_EQ(supabase::requestJson(http->last())["type"], "signup");
    EXPECT_EQ(page->step(), Step::registerCode);
    EXPECT_TRUE(find<TextField>("email-auth-code")->text().isEmpty());
    auto* messenger = SnackbarMessenger::maybeOf(page);
    ASSERT_TRUE(messenger);
    EXPECT_EQ(messenger->currentText(), QStringLiteral("Code sent by email."));

    // In reset the recovery e-mail is sent again.
    press("email-auth-mode");
    press("email-auth-reset");
    http->enqueueJson(200, Json::object());
    press("email-auth-submit");
    http->enqueueJson(200, Json::object());
    press("email-auth-resend");
    EXPECT_EQ(http->last().url.path(), QStringLiteral("/auth/v1/recover"));
    EXPECT_EQ(page->step(), Step::resetCode);
}

TEST_F(EmailForm, EverythingWaitsWhileAnOperationOrAnotherSignInRuns)
{
    embed();
    type("email-auth-email", QStringLiteral("ada@example.com"));
    type("email-auth-password", QStringLiteral("password1"));
    // The page remains in its working state until respond() is called below, so the locked
    // controls can be inspected in between.
    press("email-auth-submit"); // no answer queued: the request stays open
    ASSERT_TRUE(page->working());
    for (const char* name : { "email-auth-email", "email-auth-password", "email-auth-submit",
             "email-auth-mode", "email-auth-reset", "test-alternative" })
        EXPECT_FALSE(find(name)->isEnabled()) << name;
    // The first action of the password input is the one that shows or hides the password; it is
    // locked along with the rest.
    EXPECT_FALSE(find<TextField>("email-auth-password")->input()->actions().front()->isEnabled());
    EXPECT_TRUE(shows("email-auth-working"));
    EXPECT_EQ(alternativesBusy.back(), true);
    // Clicked directly because press() would fail on a disabled button. The single pending request
    // shows that no second one was started.
    page->primaryButton()->click();
    EXPECT_EQ(http->pending(), 1);

    http->respond(FakeHttpTransport::json(400, Json { { "msg", "Invalid login credentials" } }));
    EXPECT_FALSE(page->working());
    EXPECT_TRUE(find("test-alternative")->isEnabled());

    // A browser sign-in of the application runs.
    page->setBusy(true);
    EXPECT_TRUE(page->working());
    EXPECT_FALSE(page->primaryButton()->isEnabled());
    EXPECT_FALSE(find("test-alternative")->isEnabled());
    page->setBusy(false);
    EXPECT_TRUE(page->primaryButton()->isEnabled());
}

TEST_F(EmailForm, EnterInTheSignInAddressDoesNotSubmitAndThePasswordCanBeShown)
{
    embed();
    type("email-auth-email", QStringLiteral("ada@example.com"));
    type("email-auth-password", QStringLiteral("password1"));
    const int before = int(http->requests().size());
    // In the sign-in step Enter in the address must not send, even with both fields valid; Enter
    // in the password does, as the end of the test shows.
    QTest::keyClick(find<TextField>("email-auth-email")->input(), Qt::Key_Return);
    EXPECT_EQ(int(http->requests().size()), before);

    auto* input = find<TextField>("email-auth-password")->input();
    EXPECT_EQ(input->echoMode(), QLineEdit::Password);
    // Triggers the same action a click on the field's icon would, switching the echo mode from
    // hidden to plain text.
    input->actions().front()->trigger();
    EXPECT_TRUE(page->passwordVisible());
    EXPECT_EQ(input->echoMode(), QLineEdit::Normal);

    http->enqueueJson(200, sessionAnswer(QStringLiteral("user-1"), now()));
    QTest::keyClick(input, Qt::Key_Return);
    EXPECT_EQ(signedIn, QStringList { QStringLiteral("user-1") });
}

} // namespace
