// The photo identification page on a scripted map page, an in-memory store and a fake clock: what
// it offers after each outcome, how it closes, which failures it reports, and which links it opens.
#include "core/app_lifecycle.h"
#include "core/errors.h"
#include "links/neighbour_links.h"
#include "localization_scope.h"
#include "places/ui/photo_compare_page.h"
#include "places/ui/place_search_page.h"
#include "places/ui/point_picker.h"
#include "platform/file_selector.h"
#include "platform/geolocation.h"
#include "platform/url_launcher.h"
#include "root/fill_neighbour_links.h"
#include "services/ai_data_consent.h"
#include "services/desktop_location.h"
#include "services/outside_link.h"
#include "services/places_store_fake.h"
#include "shell/app_activity_scope.h"
#include "supabase/http.h"
#include "support/photo_fixtures.h"
#include "support/recording_map.h"
#include "support/spin_until.h"
#include "support/task_capture.h"
#include "toolkit/clamped_text.h"
#include "toolkit/navigator.h"
#include "toolkit/snackbar.h"
#include "toolkit/text_field.h"
#include "toolkit/theme.h"
#include "ui/theme/orvanta_theme.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace orvanta;
using orvanta::test::RecordingMap;
using orvanta::test::settleEvents;
using orvanta::test::spinUntil;

namespace {

// The map page's "nearby": a JSON answer at once, or none ever for "hang".
struct ScriptedNearby {
    const char* answer = "[]";
    int requests = 0;
    Completion<std::optional<Json>> never;

    MapRequest request()
    {
        return [this](QString method, Json) -> QCoro::Task<std::optional<Json>> {
            EXPECT_EQ(method, "nearby");
            ++requests;
            if (QByteArray(answer) == "hang")
                co_return co_await Completion<std::optional<Json>>(never);
            co_return parseJson(QByteArray(answer));
        };
    }
};

constexpr PlacePoint kHarbour { 60.1695, 24.9354 };

PhotoDraft jpegPhoto(std::optional<PlacePoint> point)
{
    PhotoDraft photo;
    photo.bytes = test::encoded(test::cameraLike(320, 240), "JPEG");
    photo.extension = QStringLiteral("jpg");
    photo.mimeType = QStringLiteral("image/jpeg");
    photo.point = point;
    return photo;
}

SavedPlace savedPlace(const char* id, const char* name, PlacePoint point)
{
    SavedPlace place;
    place.id = QString::fromLatin1(id);
    place.name = QString::fromUtf8(name);
    place.point = point;
    return place;
}

struct ComparePage : ::testing::Test {
    void SetUp() override
    {
        DesktopLocation::resetForTests();
        DesktopLocation::setGeolocation(std::make_shared<FakeGeolocation>());
        AppLifecycle::instance().resetForTesting();
        installLocalizations(&host);
        host.resize(600, 1000);
        navigator = new Navigator(&host);
        navigator->resize(host.size());
        messenger = new SnackbarMessenger(&host);
        AppActivityScope::install(&host, &store);
        navigator->pushRoute(new Route(new QWidget)); // the screen that opens the page
        host.show();
        store.onAiRequest = [](const Json&) {
            return Json { { "name", "Market Square" }, { "description", "Helsinki, Finland" },
                { "sources", Json::array() } };
        };
    }
    void TearDown() override
    {
        navigator->closeAll();
        settleEvents();
        delete navigator;
        DesktopLocation::resetForTests();
        AppLifecycle::instance().resetForTesting();
    }

    PhotoCompareArgs args(std::optional<PhotoDraft> photo, bool autoIdentify = false)
    {
        PhotoCompareArgs a;
        a.store = &store;
        a.places = { savedPlace("s1", "Home", { 60.2, 24.9 }) };
        a.mapBuilder = [](const MapScene& scene) { return new RecordingMap(scene); };
        a.photo = std::move(photo);
        a.autoIdentify = autoIdentify;
        a.search = std::make_shared<PlaceSearchService>(map.request());
        a.imagePicker = picker;
        a.clock = &clock;
        a.launcher = &launcher;
        return a;
    }
    PhotoComparePage* open(PhotoCompareArgs a)
    {
        closed = capture(openPhotoCompare(navigator, std::move(a)));
        settleEvents();
        page = navigator->findChild<PhotoComparePage*>();
        return page;
    }
    QAbstractButton* button(const char* key) const
    {
        return page ? page->findChild<QAbstractButton*>(QString::fromLatin1(key)) : nullptr;
    }
    void click(const char* key)
    {
        QAbstractButton* target = button(key);
        ASSERT_NE(target, nullptr) << key;
        ASSERT_TRUE(target->isEnabled()) << key;
        target->click();
        settleEvents();
    }
    QString snackbar() const { return messenger->isShowing() ? messenger->currentText() : QString(); }
    QString shownText(const char* key) const
    {
        auto* text = page->findChild<ClampedText*>(QString::fromLatin1(key));
        return text ? text->text() : QStringLiteral("<none>");
    }
    QStringList sourceButtons() const
    {
        QStringList shown;
        for (int i = 0;
             auto* source = button(QStringLiteral("photo-source-%1").arg(i).toLatin1().constData()); ++i)
            shown << source->text();
        return shown;
    }

    QWidget host;
    Navigator* navigator = nullptr;
    SnackbarMessenger* messenger = nullptr;
    InMemoryPlacesStore store;
    ScriptedNearby map;
    FakeClock clock;
    FakeUrlLauncher launcher;
    std::shared_ptr<FakeImagePicker> picker = std::make_shared<FakeImagePicker>();
    QPointer<PhotoComparePage> page;
    std::shared_ptr<Captured<std::optional<SavedPlace>>> closed;
};

TEST_F(ComparePage, OneNearbyPlaceIsOfferedForConfirmationWithoutTheAi)
{
    map.answer
        = R"([{"name":"Old Market Hall","latitude":60.1695,"longitude":24.9355,"address":"Eteläranta"}])";
    const PhotoDraft photo = jpegPhoto(kHarbour);
    open(args(photo));
    EXPECT_EQ(map.requests, 0) << "the editor's photo waits for the user";
    click("photo-identify-ai");

    EXPECT_TRUE(store.aiRequests.empty());
    ASSERT_TRUE(page->found());
    EXPECT_FALSE(page->pending()) << "a successful identification clears the pending photo";
    EXPECT_EQ(button("photo-identify-ai"), nullptr);
    EXPECT_EQ(shownText("photo-reply-name"), "Old Market Hall");
    EXPECT_EQ(shownText("photo-reply-description"), "Eteläranta");
    EXPECT_NE(button("photo-refine-ai"), nullptr);
    EXPECT_EQ(button("photo-search-place"), nullptr);

    click("photo-confirm");
    ASSERT_TRUE(closed->done);
    ASSERT_TRUE(*closed->value);
    const SavedPlace& place = **closed->value;
    EXPECT_EQ(place.name, "Old Market Hall");
    EXPECT_EQ(place.provider, "apple");
    EXPECT_EQ(place.pendingPhoto, photo);
}

TEST_F(ComparePage, RefiningGoesStraightToTheAiAndTheAnswerLeadsToTheSearch)
{
    map.answer = R"([{"name":"Old Market Hall","latitude":60.1695,"longitude":24.9354}])";
    open(args(jpegPhoto(kHarbour)));
    click("photo-identify-ai");
    ASSERT_EQ(map.requests, 1);
    click("photo-refine-ai");
    EXPECT_EQ(map.requests, 1) << "the refine button does not look at the map again";
    ASSERT_EQ(store.aiRequests.size(), 1u);
    EXPECT_FALSE(page->found());
    EXPECT_EQ(shownText("photo-reply-name"), "Market Square");
    EXPECT_EQ(button("photo-confirm"), nullptr);

    click("photo-search-place");
    auto* search = navigator->findChild<PlaceSearchPage*>();
    ASSERT_NE(search, nullptr);
    EXPECT_EQ(search->arguments().initialQuery, "Market Square");
    SavedPlace chosen = savedPlace("s9", "Kauppatori", kHarbour);
    search->finish(chosen);
    settleEvents();
    ASSERT_TRUE(closed->done);
    ASSERT_TRUE(*closed->value);
    EXPECT_EQ((*closed->value)->name, "Kauppatori");
    EXPECT_TRUE((*closed->value)->pendingPhoto);
}

TEST_F(ComparePage, FailuresKeepThePreviousResult)
{
    const struct {
        const char* name;
        std::exception_ptr failure;
        const char* snackbar;
    } cases[] = {
        { "declined consent: the consent dialog said it all", std::make_exception_ptr(AiConsentDeclined()),
            "" },
        { "the function refuses",
            std::make_exception_ptr(FunctionError(422, Json::object(), QStringLiteral("Unprocessable"))),
            "AI service unavailable. Check the configuration and try again." },
        { "offline", std::make_exception_ptr(supabase::NetworkError(QStringLiteral("Offline"))),
            "AI service unavailable. Check the configuration and try again." },
        { "the time-out", std::make_exception_ptr(TimeoutError()),
            "AI service unavailable. Check the configuration and try again." },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        messenger->clear();
        open(args(jpegPhoto(std::nullopt)));
        click("photo-identify-ai");
        ASSERT_EQ(shownText("photo-reply-name"), "Market Square");
        store.failNext(QStringLiteral("aiRequest"), c.failure);
        runDetached(page->identify(false));
        settleEvents();
        EXPECT_EQ(snackbar(), QString::fromUtf8(c.snackbar));
        EXPECT_EQ(shownText("photo-reply-name"), "Market Square") << "the previous result stays";
        EXPECT_FALSE(page->busy());
        click("photo-cancel");
    }
}

TEST_F(ComparePage, ChoosingTheSpotOnTheMap)
{
    const SavedPlace home = savedPlace("s1", "Home", { 60.2, 24.9 });
    const struct {
        const char* name;
        std::optional<PlacePoint> photoPoint;
        std::optional<SavedPlace> tapped; // none: a bare point
    } cases[] = {
        { "a bare point becomes a manual place", kHarbour, std::nullopt },
        { "a saved place comes back as it is", std::nullopt, home },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PhotoDraft photo = jpegPhoto(c.photoPoint);
        PhotoCompareArgs a = args(photo);
        store.places = a.places; // what the picker's own load finds
        open(a);
        EXPECT_EQ(page->findChild<QLabel*>(QStringLiteral("photo-gps-line"))->text(),
            c.photoPoint ? "Photo GPS location"
                         : "This photo has no usable GPS coordinates. Search for the place or choose its "
                           "location on the map.");
        click("photo-choose-position");
        auto* picker = navigator->findChild<PointPicker*>();
        ASSERT_NE(picker, nullptr);
        EXPECT_EQ(picker->point(), c.photoPoint) << "the picker starts at the photo's point";
        EXPECT_EQ(picker->saved().size(), 1);
        if (c.tapped)
            picker->selectPlace(*c.tapped);
        else
            picker->selectPoint(PlacePoint { 60.17, 24.95 });
        picker->confirm();
        settleEvents();
        ASSERT_TRUE(closed->done);
        ASSERT_TRUE(*closed->value);
        SavedPlace expected = c.tapped ? *c.tapped : [] {
            SavedPlace p;
            p.point = PlacePoint { 60.17, 24.95 };
            return p;
        }();
        EXPECT_EQ(**closed->value, expected.withPendingPhoto(photo));
        if (!c.tapped) {
            EXPECT_EQ((*closed->value)->provider, "manual");
            EXPECT_EQ((*closed->value)->category, "other");
            EXPECT_EQ((*closed->value)->icon, QString::fromUtf8("\U0001F4CD"));
            EXPECT_FALSE((*closed->value)->id);
        }
    }
}

TEST_F(ComparePage, CancelReturnsNothingAndTheWebSearchWorksWhileIdentifying)
{
    map.answer = "hang";
    open(args(jpegPhoto(kHarbour), true));
    ASSERT_TRUE(page->identifying()) << "a handed-in photo is identified at once";
    EXPECT_EQ(map.requests, 1);
    EXPECT_NE(page->findChild<QLabel*>(QStringLiteral("photo-ai-running-status")), nullptr);
    EXPECT_FALSE(button("photo-choose-position")->isEnabled());
    EXPECT_FALSE(button("photo-cancel")->isEnabled());

    click("photo-web-search");
    ASSERT_EQ(launcher.opened().size(), 1);
    EXPECT_EQ(launcher.opened()[0], webPhotoSearchUrl());
    EXPECT_TRUE(isOpenableLink(webPhotoSearchUrl()));
    EXPECT_FALSE(launcher.opened()[0].hasQuery()) << "nothing of the photo goes along";

    clock.advance(12'000);
    settleEvents();
    EXPECT_FALSE(page->busy());
    EXPECT_EQ(store.aiRequests.size(), 1u);
    EXPECT_EQ(map.requests, 1) << "identified once, not again on later shows";
    click("photo-cancel");
    ASSERT_TRUE(closed->done);
    EXPECT_FALSE(*closed->value);
}

TEST_F(ComparePage, OnlySafeSourcesBecomeButtons)
{
    store.onAiRequest = [](const Json&) {
        return Json::parse(R"json({"name": 5, "description": ["not text"], "sources": [
            "https://example.org/market", "http://example.org/plain", "javascript:alert(1)", "file:///etc/passwd",
            42, null, "https://user:secret@example.org/", "https://", "orvanta://invite/1", "ftp://example.org/x",
            "https://fi.wikipedia.org/wiki/Kauppatori"]})json");
    };
    open(args(jpegPhoto(std::nullopt)));
    click("photo-identify-ai");
    EXPECT_EQ(shownText("photo-reply-name"), "");
    EXPECT_EQ(shownText("photo-reply-description"), "");
    EXPECT_EQ(sourceButtons(),
        (QStringList { "https://example.org/market", "https://fi.wikipedia.org/wiki/Kauppatori" }));
    click("photo-source-1");
    ASSERT_EQ(launcher.opened().size(), 1);
    EXPECT_EQ(launcher.opened()[0], QUrl("https://fi.wikipedia.org/wiki/Kauppatori"));

    for (const Json& reply : { Json("text"), Json::array({ "https://example.org" }), Json(nullptr) })
        EXPECT_TRUE(photoReplySources(reply).isEmpty()) << reply.dump();
}

TEST_F(ComparePage, PickingAPhoto)
{
    QTemporaryDir folder;
    const QString good = folder.filePath(QStringLiteral("harbour.jpg"));
    const QString broken = folder.filePath(QStringLiteral("broken.jpg"));
    {
        QFile file(good);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(test::withGps(test::encoded(test::filled(64, 48), "JPEG")));
        QFile bad(broken);
        ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
        bad.write("not an image");
    }
    open(args(std::nullopt));
    EXPECT_EQ(button("photo-identify-ai"), nullptr);
    EXPECT_EQ(button("photo-choose-position"), nullptr);

    picker->answer(std::nullopt); // the user closes the dialog
    click("photo-pick");
    EXPECT_FALSE(page->photo());
    EXPECT_EQ(snackbar(), "");

    picker->answer(broken);
    click("photo-pick");
    ASSERT_TRUE(spinUntil([&] { return !page->busy(); }, 10'000));
    EXPECT_FALSE(page->photo());
    EXPECT_EQ(snackbar(),
        "Photo not imported. Check the format or permissions and try again. Maximum size: 20 MB.");

    picker->answer(good);
    click("photo-pick");
    ASSERT_TRUE(spinUntil([&] { return !page->busy(); }, 10'000));
    ASSERT_TRUE(page->photo());
    EXPECT_TRUE(page->pending());
    ASSERT_TRUE(page->photo()->point);
    EXPECT_NEAR(page->photo()->point->latitude, 51.51, 0.01);
    EXPECT_EQ(store.aiRequests.size(), 0u) << "a picked photo waits for the user";
    EXPECT_NE(button("photo-identify-ai"), nullptr);
    EXPECT_EQ(button("photo-pick"), nullptr);
}

TEST_F(ComparePage, TheEntryOpensThePageAndHandsBackItsPlace)
{
    NeighbourLinks links;
    fillNeighbourLinks(links);
    ASSERT_TRUE(links.photoCompare);
    const PhotoDraft photo = jpegPhoto(kHarbour);
    PhotoCompareArgs a = args(photo);
    std::optional<SavedPlace> heard;
    a.onFinished = [&heard](const SavedPlace& place) { heard = place; };
    bool done = false;
    [](QCoro::Task<void> opened, bool& done) -> QCoro::Task<void> {
        co_await std::move(opened);
        done = true;
    }(links.photoCompare(navigator, a), done);
    settleEvents();
    page = navigator->findChild<PhotoComparePage*>();
    ASSERT_TRUE(page);
    EXPECT_EQ(map.requests, 0) << "the editor's entry leaves the identification to the user";
    page->finish(savedPlace("s1", "Home", { 60.2, 24.9 }));
    settleEvents();
    EXPECT_TRUE(done);
    ASSERT_TRUE(heard);
    EXPECT_EQ(heard->id, "s1");
    EXPECT_EQ(heard->pendingPhoto, photo);
}

TEST_F(ComparePage, Renders)
{
    Theme::installStyle();
    Theme::apply(&host, orvantaTheme(Appearance {}));
    host.setAutoFillBackground(true);
    const QString folder = QStringLiteral(ORVANTA_RENDER_DIR);
    QDir().mkpath(folder);
    store.onAiRequest = [](const Json&) {
        return Json::parse(R"({"name":"Market Square","description":"Helsinki, Uusimaa, Finland",
            "sources":["https://fi.wikipedia.org/wiki/Kauppatori"]})");
    };
    map.answer = "hang";
    open(args(jpegPhoto(kHarbour)));
    ASSERT_TRUE(spinUntil([&] { return !page->preview().isNull(); }, 10'000));
    settleEvents();
    EXPECT_TRUE(host.grab().save(folder + QStringLiteral("/photo-compare-before.png")));
    click("photo-identify-ai");
    EXPECT_TRUE(host.grab().save(folder + QStringLiteral("/photo-compare-identifying.png")));
    clock.advance(12'000);
    settleEvents();
    EXPECT_TRUE(host.grab().save(folder + QStringLiteral("/photo-compare-after.png")));
}

} // namespace
