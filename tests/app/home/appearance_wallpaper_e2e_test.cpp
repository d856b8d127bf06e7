// The background photo across a restart of the program: picked on the appearance page while signed in
// at the stand-in backend, then drawn behind the home of the next start from the device's settings.
#include "core/app_lifecycle.h"
#include "core/scope.h"
#include "home/ui/appearance_page.h"
#include "home/ui/appearance_wallpaper_settings.h"
#include "home/ui/home_shell.h"
#include "platform/deep_links.h"
#include "platform/file_selector.h"
#include "platform/geolocation.h"
#include "platform/preferences.h"
#include "platform/secure_store.h"
#include "root/application_start.h"
#include "root/orvanta_app.h"
#include "services/desktop_location.h"
#include "support/spin_until.h"
#include "support/stand_in_account.h"
#include "support/stand_in_start.h"
#include "toolkit/controls.h"
#include "toolkit/navigator.h"
#include "ui/theme/appearance_wallpaper_backdrop.h"

#include <QBuffer>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace orvanta;

namespace {

// Answers without opening a dialog. The path has to be set before the switch is clicked.
struct FilePicker : ImagePicker {
    QString path;
    QCoro::Task<std::optional<QString>> pickImage(QString) override
    {
        co_return std::optional<QString>(path);
    }
};

// Writes a one-coloured JPEG into the folder. QTemporaryDir deletes its content when it is
// destroyed, so the folder has to outlive the pick.
QString photoFile(const QTemporaryDir& folder)
{
    QImage image(400, 300, QImage::Format_RGB32);
    image.fill(QColor(200, 120, 40));
    const QString path = folder.filePath(QStringLiteral("dunes.jpg"));
    image.save(path, "JPG");
    return path;
}

} // namespace

// Runs the application twice on one StartEnvironment. The first run signs in and picks the photo;
// the second has to show it without another pick.
TEST(AppearanceWallpaperE2eTest, ASavedBackgroundPhotoShowsAfterARestart)
{
    const test::SignedUpClient account = test::signedUpClient("wallpaper");
    auto geolocation = std::make_shared<FakeGeolocation>();
    geolocation->setHold(true);
    // DesktopLocation is shared by the whole process, so it is reset before the fake goes in and
    // again at the end, to keep the fake from later tests.
    DesktopLocation::resetForTests();
    DesktopLocation::setGeolocation(geolocation);
    QTemporaryDir folder;
    FilePicker picker;
    picker.path = photoFile(folder);
    AppLifecycle lifecycle;
    // What a restart keeps: the device's settings and the session in the secure store.
    StartEnvironment start = test::standInStart(lifecycle);

    {
        std::unique_ptr<OrvantaApp> root(supabase::test::await(startApplication(start)));
        root->resize(900, 700);
        root->show();
        supabase::test::await(
            root->backendClient()->auth().signInWithPassword(account.email, test::StandInAccount::kPassword));
        ASSERT_TRUE(test::spinUntil([&] { return qobject_cast<HomeShell*>(root->homePage()) != nullptr; }));
        // Installed on the root before the page is made beneath it, so that switching on reaches
        // this picker.
        Scope<ImagePicker>::install(root.get(), &picker);
        auto* page = new AppearancePage(nullptr, root->navigator());
        root->navigator()->pushRoute(new Route(page, Route::Kind::page, QStringLiteral("appearance")));
        ASSERT_TRUE(test::spinUntil([&] { return page->wallpaperSettings() && page->isVisible(); }));
        AppearanceWallpaperSettings* card = page->wallpaperSettings();
        ASSERT_TRUE(card->toggle()->isEnabled());
        card->toggle()->click();
        // Both conditions are needed: picking() is also false before a pick starts and after a
        // cancelled one, while the checked switch shows that a photo was taken.
        ASSERT_TRUE(test::spinUntil([&] { return !card->picking() && card->toggle()->isChecked(); }));
        // Ends the first run completely before the second one starts from the same settings.
        root.reset();
    }

    std::unique_ptr<OrvantaApp> root(supabase::test::await(startApplication(start)));
    root->resize(900, 700);
    root->show();
    // The restored session opens the home; a store without one asks for the sign-in again.
    ASSERT_TRUE(test::spinUntil([&] {
        return qobject_cast<HomeShell*>(root->homePage()) != nullptr
            || root->home() == OrvantaApp::Home::signIn;
    }));
    // Signing in by hand is accepted here, because the test is about the photo kept on the device,
    // not about the session.
    if (!qobject_cast<HomeShell*>(root->homePage()))
        supabase::test::await(
            root->backendClient()->auth().signInWithPassword(account.email, test::StandInAccount::kPassword));
    ASSERT_TRUE(test::spinUntil([&] { return qobject_cast<HomeShell*>(root->homePage()) != nullptr; }));
    auto* backdrop = root->homePage()->findChild<AppearanceWallpaperBackdrop*>();
    ASSERT_NE(backdrop, nullptr);
    // Finding the backdrop does not mean that its photo is ready, hence a wait of its own.
    ASSERT_TRUE(test::spinUntil([&] { return backdrop->showsPhoto(); }));
    // A photo at opacity 0 would count as shown and still be invisible.
    EXPECT_GT(backdrop->photoOpacity(), 0);
    // The application goes before the location service is reset, so nothing is still running on
    // it.
    root.reset();
    DesktopLocation::resetForTests();
}
