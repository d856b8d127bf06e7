/*
 * Drives the photo card of a place against a fake web view and a clock that the tests move by
 * hand. The fixture sets up DesktopMaps with a photo page host, opens a card in a window, and
 * plays the page by choosing what its script function answers. The tests then check whether the
 * card shows the photo or its fallback, and how it treats time limits, the credits handler and
 * links. Almost every action is followed by settle(), because the card finishes its work through
 * the event loop. The last test needs no fixture and examines the served page directly.
 */
#include "core/scope.h"
#include "map/desktop_maps.h"
#include "map/windows_home_photo.h"
#include "platform/url_launcher.h"
#include "platform/web_view_fake.h"
#include "support/supabase.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <gtest/gtest.h>

using namespace orvanta;

namespace {

// The .invalid ending is reserved and never resolves, so a real request to this name could not
// reach a host.
const QString kPhotoHost = QStringLiteral("photo.orvanta.invalid");

// Runs the event loop by hand. One event can post the next, hence several rounds; the count is
// fixed, so a chain longer than eight steps would still be pending afterwards. Deferred deletions
// are sent explicitly because processEvents does not run deleteLater when no event loop is active.
void settle()
{
    for (int i = 0; i < 8; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

struct PhotoCardFixture : supabase::test::ClientFixture {
    std::shared_ptr<FakeWebViewService> web = std::make_shared<FakeWebViewService>();
    MapSettings settings;

    void SetUp() override
    {
        ClientFixture::SetUp();
        signIn();
        DesktopMapsOptions options;
        options.webView = web;
        settings.webAppOrigin = QStringLiteral("orvanta-app://maps.orvanta.invalid");
        settings.photoPageHost = kPhotoHost;
        settings.photoDomain = QStringLiteral("photos.example");
        options.settings = settings;
        options.clock = &clock;
        options.userDataFolder = QStringLiteral("/tmp/orvanta-test/MapBrowser");
        DesktopMaps::initialize(*client, options);
    }
    // The window goes first, then settle() lets deletions and pending work finish, and only then
    // is DesktopMaps released, which the card may still use until that point. Deleting a null
    // window is harmless, so tests may have closed it already.
    void TearDown() override
    {
        delete window;
        settle();
        DesktopMaps::release(*client);
    }

    SavedPlace oslo()
    {
        SavedPlace place;
        place.id = QStringLiteral("p1");
        place.name = QStringLiteral("Opera");
        place.point = { 59.9, 10.75 };
        return place;
    }
    // A card in a window of its own, its page created.
    WindowsHomePhoto* open()
    {
        window = new QWidget;
        window->resize(600, 400);
        fallback = new QWidget;
        // Takes the fixture's clock, so the card's time limits pass when a test calls advance()
        // and not in real time.
        card = new WindowsHomePhoto(oslo(), QStringLiteral("Oslo"), fallback, &clock, window);
        card->resize(352, 100);
        window->show();
        // The page is created through queued events; page() has nothing to return before this.
        settle();
        return card;
    }
    // Returns the newest controller, so after a second open() in one test it is the new card's
    // page and not the old one's. It is null while no environment exists.
    FakeWebController* page()
    {
        return web->environments.empty() ? nullptr : web->environments[0]->controllers.back();
    }
    // Loads the page, whose function answers `answer` (or holds it when none).
    void load(std::optional<ScriptResult> answer)
    {
        // Set before finishLoad() below, because the finished load is what makes the card call the
        // page.
        page()->setResponder([answer](const QString&, const Json&) -> QCoro::Task<ScriptResult> {
            if (answer)
                co_return *answer;
            // Nobody completes this, so the call hangs until the card's own time limit ends it.
            Completion<ScriptResult> never;
            co_return co_await never;
        });
        page()->setUrl(WindowsHomePhoto::pageUrl());
        page()->finishLoad(WindowsHomePhoto::pageUrl());
        settle();
    }

    // A test that deletes the window early must set this back to null, or TearDown deletes it a
    // second time.
    QWidget* window = nullptr;
    QWidget* fallback = nullptr;
    WindowsHomePhoto* card = nullptr;
};

} // namespace

TEST_F(PhotoCardFixture, PageAnswersDecideBetweenPhotoAndFallback)
{
    struct Case {
        const char* name;
        ScriptResult answer;
        bool shown;
    };
    // Only a non-empty text counts as a photo. The second member of an answer is the error, so "no
    // value" and "a throw" differ in that member alone, and both end in the fallback.
    const Case cases[] = {
        { "name", { Json("Opera"), std::nullopt }, true },
        { "empty text", { Json(""), std::nullopt }, false },
        { "true", { Json(true), std::nullopt }, false },
        { "no value", { std::nullopt, std::nullopt }, false },
        { "a throw", { std::nullopt, QStringLiteral("Error: boom") }, false },
    };
    for (const Case& c : cases) {
        open();
        ASSERT_NE(page(), nullptr);
        load(c.answer);
        EXPECT_EQ(card->failed(), !c.shown) << c.name;
        EXPECT_EQ(card->label().has_value(), c.shown) << c.name;
        EXPECT_EQ(fallback->isVisible(), !c.shown) << c.name;
        // Every case needs a fresh card, since an answered or failed one does not start over.
        delete window;
        window = nullptr;
    }
}

TEST_F(PhotoCardFixture, ConfigurationAndSingleCall)
{
    open();
    load(ScriptResult { Json("Opera"), std::nullopt });
    page()->finishLoad(WindowsHomePhoto::pageUrl());
    settle();
    ASSERT_EQ(page()->calls().size(), 1u) << "a second load does not call the page again";
    EXPECT_EQ(page()->calls()[0].body, QStringLiteral("return await showPlacePhoto(config);"));
    // Name and coordinates come from oslo(), the city from the card's second argument.
    EXPECT_EQ(dumpJson(page()->calls()[0].arguments["config"]),
        QStringLiteral(
            R"({"key":"","name":"Opera","city":"Oslo","latitude":59.9,"longitude":10.75,"language":"en","dark":false})"));
    EXPECT_EQ(card->view()->accessibleName(), QStringLiteral("Opera"));
}

TEST_F(PhotoCardFixture, TimeLimitsEndInTheFallback)
{
    // The page function takes longer than 15 s.
    open();
    load(std::nullopt);
    clock.advance(15000);
    settle();
    EXPECT_TRUE(card->failed());
    delete window;
    window = nullptr;

    // The page never finishes loading: 18 s after the card appeared it gives up, and a late load
    // calls nothing.
    open();
    // 17999 ms and then 1 ms more pin the limit to exactly 18000 ms.
    clock.advance(17999);
    settle();
    EXPECT_FALSE(card->failed());
    clock.advance(1);
    settle();
    EXPECT_TRUE(card->failed());
    load(ScriptResult { Json("Opera"), std::nullopt });
    // page() is the second card's controller here, so the call made for the first card is not in
    // this list.
    EXPECT_TRUE(page()->calls().empty());
    EXPECT_FALSE(card->label());
}

TEST_F(PhotoCardFixture, CreditsHandlerTakesOneBoolFromItsOwnPage)
{
    open();
    load(ScriptResult { Json("Opera"), std::nullopt });
    struct Case {
        const char* name;
        Json arguments;
        bool open;
    };
    // The cases run on one card and its state carries over, so their order matters: the malformed
    // calls must come while the credits are still closed, and "true again" must find them open.
    const Case cases[] = {
        { "two arguments", Json::array({ true, true }), false },
        { "a text", Json::array({ "true" }), false },
        { "true", Json::array({ true }), true },
        { "true again", Json::array({ true }), true },
        { "false", Json::array({ false }), false },
    };
    // Looked up while the credits are closed. This widget holds the web view and moves as a whole
    // between card and window.
    QWidget* stack = card->view()->parentWidget();
    for (const Case& c : cases) {
        runDetached(page()
                        ->callHandler(QStringLiteral("homePhotoCredits"), c.arguments)
                        .then([](std::optional<Json>) {}));
        settle();
        EXPECT_EQ(card->creditsOpen(), c.open) << c.name;
        // Qt clips a child to its parent, so the credits can reach past the card's 352 by 100
        // pixels only while the stack belongs to the window.
        EXPECT_EQ(stack->parentWidget(), c.open ? window : static_cast<QWidget*>(card)) << c.name;
    }
    EXPECT_EQ(page()->loads().size(), 1u) << "moving into the overlay keeps the page";

    // The credits are closed after the last case, so staying closed shows that a valid call from
    // another address was ignored.
    page()->setUrl(QUrl(QStringLiteral("https://elsewhere.example/")));
    runDetached(page()
                    ->callHandler(QStringLiteral("homePhotoCredits"), Json::array({ true }))
                    .then([](std::optional<Json>) {}));
    settle();
    EXPECT_FALSE(card->creditsOpen());
}

TEST_F(PhotoCardFixture, LinksFollowTheCreditRule)
{
    FakeUrlLauncher launcher;
    open();
    Scope<UrlLauncher>::install(card, &launcher);
    const QUrl credit(QStringLiteral("https://www.photos.example/contrib/1"));
    EXPECT_EQ(page()->navigate({ WindowsHomePhoto::pageUrl(), true, false }), NavigationDecision::allow);
    // Cancel only keeps the web view where it is. The link itself is handed to the launcher, as
    // the list of opened links shows.
    EXPECT_EQ(page()->navigate({ credit, true, true }), NavigationDecision::cancel);
    EXPECT_EQ(page()->navigate({ QUrl(QStringLiteral("http://photos.example/")), true, true }),
        NavigationDecision::cancel);
    // An allowed host with the last flag false, which stands for no click: it is cancelled and
    // also not opened outside.
    EXPECT_EQ(page()->navigate({ QUrl(QStringLiteral("https://photos.example/auto")), true, false }),
        NavigationDecision::cancel);
    page()->requestNewWindow({ QUrl(QStringLiteral("https://evil.test/")), true });
    settle();
    EXPECT_EQ(launcher.opened(), QList<QUrl> { credit });
    EXPECT_FALSE(card->failed());
}

// Notes are not part of a card's identity, but the city is: "Oslo" and "Bergen" give different
// identities for the same place.
TEST(PlacePhotoCard, IdentityAndPage)
{
    SavedPlace place;
    place.name = QStringLiteral("Opera");
    place.point = { 59.9, 10.75 };
    SavedPlace edited = place;
    edited.notes = QStringLiteral("new notes");
    EXPECT_EQ(WindowsHomePhoto::identityOf(place, QStringLiteral("Oslo")),
        WindowsHomePhoto::identityOf(edited, QStringLiteral("Oslo")));
    EXPECT_NE(WindowsHomePhoto::identityOf(place, QStringLiteral("Oslo")),
        WindowsHomePhoto::identityOf(place, QStringLiteral("Bergen")));

    MapSettings settings;
    settings.photoPageHost = kPhotoHost;
    // The settings are passed in explicitly, so this works without DesktopMaps being initialized.
    const QUrl url = WindowsHomePhoto::pageUrl(settings);
    const auto response = WindowsHomePhoto::pageResource(url, settings);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->contentType, QStringLiteral("text/html"));
    const QString html = QString::fromUtf8(response->body);
    // The policy allows exactly the page's own script: an edit of the script must renew the hash.
    const int start = html.indexOf(QLatin1String("<script>")) + 8;
    const QString script = html.mid(start, html.indexOf(QLatin1String("</script>")) - start);
    // A content security policy hash covers the exact bytes between the tags, white space
    // included, so nothing may be trimmed here.
    const QByteArray hash = QCryptographicHash::hash(script.toUtf8(), QCryptographicHash::Sha256).toBase64();
    EXPECT_TRUE(html.contains(QStringLiteral("script-src 'sha256-%1'").arg(QString::fromLatin1(hash))));
    EXPECT_TRUE(html.contains(QLatin1String("img-src data:")));
    EXPECT_TRUE(html.contains(QLatin1String("Natural Earth")));
    // Only the page's own path is served; another path on the same host gets no resource.
    EXPECT_FALSE(WindowsHomePhoto::pageResource(url.resolved(QUrl(QStringLiteral("/other.html"))), settings));
}
