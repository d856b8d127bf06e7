/*
 * Opens the account page under a shared host widget, with a fake store, in-memory preferences and
 * a fake launcher behind it, and checks what it shows and what its switches and links do. The
 * fixture's open() scripts the profile read, builds the page and drains the event queue, so a test
 * can look at the result directly. Tests that click a switch drain the queue again before
 * checking, because the work behind a click runs as a coroutine. The device lock and the consent
 * are real objects whose questions to the user are answered by the test.
 */
#include "account/ui/account_info_page.h"
#include "core/clock.h"
#include "links/home.h"
#include "links/neighbour_links.h"
#include "localization_scope.h"
#include "platform/preferences.h"
#include "platform/url_launcher.h"
#include "services/ai_data_consent.h"
#include "services/places_store_fake.h"
#include "state/biometric_access.h"
#include "support/fake_authenticator.h"
#include "support/task_wait.h"
#include "toolkit/controls.h"
#include "toolkit/snackbar.h"

#include <QCoreApplication>
#include <QLabel>
#include <gtest/gtest.h>

using namespace orvanta;

namespace {

// The host is declared after the store, preferences and launcher, so it is destroyed before them,
// and a page still under it never outlives the fakes it points to.
struct AccountInfoTest : ::testing::Test {
    InMemoryPlacesStore store;
    MemoryPreferences preferences;
    FakeUrlLauncher launcher;
    QWidget host;
    SnackbarMessenger* messenger = nullptr;

    AccountInfoTest()
    {
        // Localizations and messenger are attached to the host before a page exists, so that a
        // page built under it can find them.
        installLocalizations(&host);
        messenger = new SnackbarMessenger(&host);
    }

    // The profile has three forms: nullopt makes the read throw, Json(nullptr) is a read that
    // succeeds and finds nobody, and an object is a found profile.
    AccountInfoPage* open(std::optional<Json> profile, AccountInfoServices services = {})
    {
        // The profile is captured by value, because the store keeps this handler after open() has
        // returned. Each call replaces the handler of the one before.
        store.onTravel = [profile](TravelOperation operation, const Json&) -> std::optional<Json> {
            if (operation != TravelOperation::profile)
                return std::nullopt;
            if (!profile)
                throw std::runtime_error("offline");
            return *profile;
        };
        services.store = &store;
        services.launcher = &launcher;
        auto* page = new AccountInfoPage(std::move(services), &host);
        QCoreApplication::processEvents();
        return page;
    }

    // A missing label and an empty one both give an empty string, so a check against "" accepts
    // either.
    static QString labelText(QWidget* page, const char* key)
    {
        auto* label = page->findChild<QLabel*>(key);
        return label ? label->text() : QString();
    }
};

} // namespace

TEST_F(AccountInfoTest, NamesFromOneProfileRead)
{
    struct Case {
        const char* name;
        std::optional<Json> profile;
        AccountInfoPage::ProfileState state;
        QString displayName, username;
    };
    // The state follows the read and not the fields: a profile whose names are empty or not text
    // is still present, with nothing shown for the bad name. Only the user name gets a prefix,
    // "ana" becoming "@ana".
    const std::vector<Case> cases {
        { "both names", Json { { "display_name", "Ana" }, { "username", "ana" } },
            AccountInfoPage::ProfileState::present, "Ana", "@ana" },
        { "no profile", Json(nullptr), AccountInfoPage::ProfileState::absent, "", "" },
        { "empty user name", Json { { "display_name", "Ana" }, { "username", "" } },
            AccountInfoPage::ProfileState::present, "Ana", "" },
        { "empty display name", Json { { "display_name", "" }, { "username", "ana" } },
            AccountInfoPage::ProfileState::present, "", "@ana" },
        { "names that are not text", Json { { "display_name", 5 }, { "username", Json::array() } },
            AccountInfoPage::ProfileState::present, "", "" },
        { "failed read", std::nullopt, AccountInfoPage::ProfileState::failed, "", "" },
    };
    for (const Case& c : cases) {
        // The store is shared by all cases and keeps its call list, so without this the count
        // below would include earlier openings.
        store.travels.clear();
        AccountInfoPage* page = open(c.profile);
        EXPECT_EQ(page->profileState(), c.state) << c.name;
        EXPECT_EQ(labelText(page, "account-display-name"), c.displayName) << c.name;
        EXPECT_EQ(labelText(page, "account-username"), c.username) << c.name;
        EXPECT_EQ(page->findChild<QLabel*>("account-profile-failed") != nullptr,
            c.state == AccountInfoPage::ProfileState::failed)
            << c.name;
        // Only profile reads are counted, so other travel operations of the page do not disturb
        // the check.
        const auto profileReads = std::count_if(store.travels.begin(), store.travels.end(),
            [](const auto& call) { return call.first == TravelOperation::profile; });
        EXPECT_EQ(profileReads, 1) << c.name << ": one read per opening";
        delete page;
    }
}

TEST_F(AccountInfoTest, EmailLineOnlyWithAnAddress)
{
    EXPECT_EQ(labelText(open(Json(nullptr)), "account-email"), "");
    AccountInfoServices services;
    services.email = QStringLiteral("ana@example.org");
    EXPECT_EQ(labelText(open(Json(nullptr), services), "account-email"), "ana@example.org");
}

TEST_F(AccountInfoTest, DeviceLockCardAndItsFailure)
{
    FakeClock clock;
    auto authenticator = std::make_shared<test::FakeAuthenticator>();
    std::optional<QString> user = QStringLiteral("user-1");
    BiometricAccess lock(
        &preferences, authenticator, [&] { return user; }, [] { return true; }, clock);

    // The page is built from what the last probe found, so support is set first, then probed, then
    // the page opened. The same order is repeated below for the supported case.
    authenticator->isSupported = false;
    test::waitForTask(lock.probe());
    AccountInfoServices services;
    services.deviceLock = &lock;
    EXPECT_EQ(open(Json(nullptr), services)->deviceLockSwitch(), nullptr)
        << "unsupported and not enabled: no card";

    authenticator->isSupported = true;
    test::waitForTask(lock.probe());
    AccountInfoPage* page = open(Json(nullptr), services);
    Switch* toggle = page->deviceLockSwitch();
    ASSERT_NE(toggle, nullptr);
    EXPECT_FALSE(toggle->isChecked());
    // The click only starts the task; the drained queue lets it reach the prompt, which then stays
    // open until the test answers.
    toggle->click();
    QCoreApplication::processEvents();
    ASSERT_TRUE(authenticator->prompting());
    EXPECT_EQ(authenticator->lastReason, "Confirm access to Orvanta.");
    EXPECT_FALSE(toggle->isEnabled()) << "disabled while the lock is busy";
    // A refused prompt leaves the lock off, puts the switch back and reports through the
    // messenger.
    authenticator->answer(false);
    QCoreApplication::processEvents();
    EXPECT_EQ(messenger->currentText(), "Operation failed. Try again.");
    EXPECT_FALSE(toggle->isChecked());

    toggle->click();
    QCoreApplication::processEvents();
    authenticator->answer(true);
    QCoreApplication::processEvents();
    EXPECT_TRUE(lock.enabled());
    EXPECT_TRUE(toggle->isChecked());
    // Switching off takes effect without the test answering a prompt.
    toggle->click();
    QCoreApplication::processEvents();
    EXPECT_FALSE(lock.enabled());
    EXPECT_FALSE(toggle->isChecked());
}

TEST_F(AccountInfoTest, ConsentSwitchAsksAndFollowsTheStoredAnswer)
{
    std::optional<QString> user = QStringLiteral("user-1");
    bool allow = false;
    int asked = 0;
    // The callback reads the local allow by reference, so the test can change the answer between
    // two clicks on the same page.
    auto consent = std::make_shared<AiDataConsent>(
        &preferences,
        [&]() -> QCoro::Task<bool> {
            ++asked;
            co_return allow;
        },
        [&] { return user; });
    AccountInfoServices services;
    services.consent = consent;
    AccountInfoPage* page = open(Json(nullptr), services);
    Switch* toggle = page->consentSwitch();
    ASSERT_NE(toggle, nullptr);

    toggle->click(); // "Cancel"
    QCoreApplication::processEvents();
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(toggle->isChecked());
    EXPECT_TRUE(messenger->currentText().isEmpty()) << "a refusal shows nothing";

    allow = true; // "Allow"
    toggle->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(toggle->isChecked());

    toggle->click();
    QCoreApplication::processEvents();
    // The stored answer is read as well as the switch, so a switch that moved on screen alone
    // would fail.
    EXPECT_FALSE(consent->granted());
    EXPECT_FALSE(toggle->isChecked());
    // Disposed while the locals its callbacks hold by reference still exist.
    consent->dispose();
}

TEST_F(AccountInfoTest, PrivacyPolicyOpensOnlyPlainHttpsAddresses)
{
    AccountInfoServices services;
    services.privacyPage = QUrl(QStringLiteral("https://orvanta.app/privacy.html"));
    EXPECT_TRUE(open(Json(nullptr), services)->openPrivacyPolicy());
    services.privacyPage = QUrl(QStringLiteral("http://orvanta.app/privacy.html"));
    EXPECT_FALSE(open(Json(nullptr), services)->openPrivacyPolicy());
    QCoreApplication::processEvents();
    // One entry for two attempts: the http address was turned down before it reached the launcher.
    EXPECT_EQ(launcher.opened(), QList<QUrl>({ QUrl("https://orvanta.app/privacy.html") }));
}

TEST_F(AccountInfoTest, LegalNoticesRowOnlyWithItsLinkEntry)
{
    AccountInfoPage* without = open(Json::object());
    auto* row = without->findChild<QWidget*>("account-image-credits");
    ASSERT_TRUE(row);
    // The row exists in both cases and is merely hidden. isVisibleTo() is needed because the host
    // is never shown, so isVisible() would be false either way.
    EXPECT_FALSE(row->isVisibleTo(without)) << "an empty entry would open nothing";
    delete without;

    NeighbourLinks links;
    links.imageCreditsPage = [](const ImageCreditsPageArgs&) -> QWidget* { return new QWidget; };
    NeighbourLinks::install(&host, &links);
    AccountInfoPage* with = open(Json::object());
    EXPECT_TRUE(with->findChild<QWidget*>("account-image-credits")->isVisibleTo(with));
    delete with;
}
