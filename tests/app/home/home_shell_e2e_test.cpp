/*
 * Drives the application once from a signed-out start through sign-in, the tabs and the account
 * page to sign-out. A signed-up account supplies the credentials, and widgets found by object name
 * receive clicks and key events. Sign-in and page changes finish asynchronously, so the steps
 * after them spin until the expected widget or state appears. Each stage builds on the one before
 * it, so its preconditions are ASSERTs that end the test early instead of letting a null widget be
 * used.
 */
#include "account/ui/account_info_page.h"
#include "core/app_lifecycle.h"
#include "home/ui/brand_banner.h"
#include "home/ui/home_shell.h"
#include "platform/deep_links.h"
#include "platform/geolocation.h"
#include "platform/preferences.h"
#include "platform/secure_store.h"
#include "root/application_start.h"
#include "root/orvanta_app.h"
#include "services/desktop_location.h"
#include "support/spin_until.h"
#include "support/stand_in_account.h"
#include "support/stand_in_start.h"
#include "toolkit/buttons.h"
#include "toolkit/list_row.h"
#include "toolkit/navigator.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace orvanta;

TEST(HomeShellE2eTest, SignInOpensTheHomeWhoseAccountSheetLeadsToTheAccountPageAndOut)
{
    const test::SignedUpClient account = test::signedUpClient("home");
    auto geolocation = std::make_shared<FakeGeolocation>();
    geolocation->setHold(true);
    // The location source is set through static calls and would outlive this test; the reset here
    // and again at the end keeps one test's fake out of the next.
    DesktopLocation::resetForTests();
    DesktopLocation::setGeolocation(geolocation);
    AppLifecycle lifecycle;
    StartEnvironment start = test::standInStart(lifecycle);
    std::unique_ptr<OrvantaApp> root(supabase::test::await(startApplication(start)));
    root->resize(900, 700);
    root->show();
    ASSERT_EQ(root->home(), OrvantaApp::Home::signIn);

    supabase::test::await(
        root->backendClient()->auth().signInWithPassword(account.email, test::StandInAccount::kPassword));
    // The shell may replace the sign-in page some time after the awaited sign-in returns. The cast
    // gives null as long as the home page is another widget.
    ASSERT_TRUE(test::spinUntil([&] { return qobject_cast<HomeShell*>(root->homePage()) != nullptr; }));
    auto* shell = qobject_cast<HomeShell*>(root->homePage());
    // Tabs are built as they are first shown; the Photos tab then finds its list through the links.
    auto* photosButton = shell->findChild<QWidget*>(QStringLiteral("home-tab-button-photos"));
    ASSERT_NE(photosButton, nullptr);
    const QPointF centre = QRectF(photosButton->rect()).center();
    // The button is looked up as a plain QWidget, which has no click(), so a press and release
    // pair is sent at its centre.
    QMouseEvent press(QEvent::MouseButtonPress, centre, photosButton->mapToGlobal(centre), Qt::LeftButton,
        Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(photosButton, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, centre, photosButton->mapToGlobal(centre), Qt::LeftButton,
        Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(photosButton, &release);
    EXPECT_TRUE(test::spinUntil(
        [&] { return shell->findChild<QWidget*>(QStringLiteral("location-photos-list")) != nullptr; }));

    const auto openAccountSheet = [&] {
        shell->findChild<BrandBanner*>()->accountButton()->click();
        return test::spinUntil(
            [&] { return root->findChild<ListRow*>(QStringLiteral("account-info")) != nullptr; });
    };
    ASSERT_TRUE(openAccountSheet());
    // The row is activated from the keyboard here, which covers the Return key as a way to the
    // account page.
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(root->findChild<ListRow*>(QStringLiteral("account-info")), &enter);
    ASSERT_TRUE(test::spinUntil([&] {
        Route* current = root->navigator()->currentRoute();
        return current && qobject_cast<AccountInfoPage*>(current->content());
    }));
    root->navigator()->pop();
    // The closed sheet's rows go only once deferred deletes run.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // A row left over from the first sheet would satisfy this lookup by name at once, and the test
    // would go on with a widget of the closed sheet.
    ASSERT_TRUE(openAccountSheet());
    root->findChild<QPushButton*>(QStringLiteral("account-sign-out"))->click();
    ASSERT_TRUE(test::spinUntil([&] { return root->home() == OrvantaApp::Home::signIn; }));
    EXPECT_FALSE(root->backendClient()->auth().currentSession());
    root.reset();
    DesktopLocation::resetForTests();
}
