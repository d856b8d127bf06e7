// Matches the place detail page with stored dumps of what it shows: the whole page of a well-filled
// place, the page of a place without photos, and the delete question.
#include "localization_scope.h"
#include "places/ui/place_detail.h"
#include "services/places_store_fake.h"
#include "support/page_dump.h"
#include "support/recording_map.h"
#include "support/scripted_image_loader.h"
#include "toolkit/navigator.h"
#include "toolkit/theme.h"
#include "ui/theme/orvanta_theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QScrollArea>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace orvanta;
using orvanta::test::settleEvents;

namespace {

// Shows one place in a real window and compares what is painted with stored dumps. The constructor
// does the whole set-up in order: theme and image loader first, then a home route, then the page
// pushed on top, then an answer for its image requests, so that draw() meets a settled page. Each
// object serves one place at one window height, and its destructor closes the routes before the
// members go.
struct DetailRender {
    QWidget host;
    Navigator* navigator = nullptr;
    test::ScriptedLoader loader;
    // Members are destroyed in reverse order, so the store and the loader go before `host` and its
    // child widgets. The routes are therefore closed in the destructor's body, while both still
    // exist.
    InMemoryPlacesStore store;
    // A QPointer turns null by itself when the navigator's side deletes the page.
    QPointer<PlaceDetail> page;

    explicit DetailRender(const SavedPlace& place, int height)
    {
        Theme::installStyle();
        installLocalizations(&host);
        // Style, texts, theme and loader are in place before any page is built, so the page is
        // laid out with them from the start.
        Theme::apply(&host, orvantaTheme(Appearance {}));
        ImageLoader::install(&host, &loader);
        host.setAutoFillBackground(true);
        host.resize(720, height);
        navigator = new Navigator(&host);
        navigator->resize(host.size());
        auto* home = new QWidget;
        new QVBoxLayout(home);
        navigator->pushRoute(new Route(home, Route::Kind::page, QStringLiteral("home")));
        host.show();

        store.places = { place };
        PlaceDetailArgs args;
        args.place = place;
        args.collections = { PlaceCollection {
            QStringLiteral("c-1"), QStringLiteral("Churches"), {}, QStringLiteral("⛪") } };
        args.tags
            = { PlaceTag { QStringLiteral("t-1"), QStringLiteral("Rooftops"), QStringLiteral("🏙") } };
        args.mapBuilder = [](const MapScene& scene) { return new test::RecordingMap(scene); };
        // onEdit, onDelete and the image picker stay unset: the tests here open the delete
        // question but carry no action through.
        args.store = &store;
        args.collectionName = [](const QString& id) -> std::optional<QString> {
            return id == QStringLiteral("c-1") ? std::optional<QString>(QStringLiteral("Churches"))
                                               : std::nullopt;
        };
        page = new PlaceDetail(args, home);
        // The push runs detached because its task is not needed here and the constructor has to go
        // on to settle and answer images.
        runDetached([](Navigator* nav, QWidget* shown) -> QCoro::Task<void> {
            co_await nav->pushPage(shown, QStringLiteral("place-detail"));
        }(navigator, page));
        settleEvents();
        // The first settling lets the page ask for its images, this answer gives them one plain
        // colour so that the dump depends on no download, and the second settling lets them be
        // shown.
        loader.answerAll({}, test::tile(QColor(0x8a, 0x6d, 0x3b)));
        settleEvents();
    }

    // As the window's closing does: waiting dialogs learn first, while their pages still stand.
    ~DetailRender()
    {
        navigator->closeAll();
        settleEvents();
    }

    // Matches the window, or with `wholePage` the page's full scrolled content, with the stored dump `name`.
    ::testing::AssertionResult draw(const QString& name, bool wholePage)
    {
        // The widget inside the scroll area has the full content height, so parts below the
        // viewport are drawn too. A dialog lies outside that widget, which is why the delete
        // question is drawn from `host`.
        if (wholePage)
            return test::matchesPageDump(
                *page->findChild<QScrollArea*>(QStringLiteral("place-detail-scroll"))->widget(), name);
        return test::matchesPageDump(host, name);
    }
};

// The bare place: fixed id and texts keep the dumps equal between runs, and with no status, chips,
// notes or photos it shows the placeholders.
SavedPlace duomo()
{
    SavedPlace place;
    place.id = QStringLiteral("5b0c5a4e-8d1f-4c53-9a44-0f6e2a7d9c11");
    place.name = QStringLiteral("Duomo di Milano");
    place.point = PlacePoint { 45.4642, 9.1916 };
    place.address = QStringLiteral("Piazza del Duomo, 20122 Milano");
    place.city = QStringLiteral("Milano");
    place.country = QStringLiteral("IT");
    return place;
}

} // namespace

TEST(PlaceDetailRenders, FullPageWithoutPhotosAndDeleteDialog)
{
    SavedPlace full = duomo();
    full.visitStatus = QStringLiteral("visited");
    full.visitedOn = QDate(2025, 5, 3);
    full.rating = 5;
    full.description = QStringLiteral("Gothic cathedral with a marble roof walk above the square.");
    full.notes = QStringLiteral("Take the stairs to the terraces before ten.");
    full.collectionIds = { QStringLiteral("c-1") };
    full.tagIds = { QStringLiteral("t-1") };
    // Two stored photos and the one link in the metadata below fill the strip from both sources.
    full.photos = { Json { { "path", "user-1/a.png" } }, Json { { "path", "user-1/b.png" } } };
    full.importMetadata
        = Json::parse(R"({"source_rating":4.5,"photo_links":["https://img.example/roof.jpg"]})");
    {
        // Each case has its own scope, so its window is closed and destroyed before the next one
        // is built.
        DetailRender render(full, 1900);
        EXPECT_TRUE(render.draw(QStringLiteral("place_detail_full"), true));
    }
    {
        DetailRender render(duomo(), 1200);
        EXPECT_TRUE(render.draw(QStringLiteral("place_detail_without_photos"), true));
    }
    {
        DetailRender render(duomo(), 800);
        render.page->findChild<QAbstractButton*>(QStringLiteral("detail-delete"))->click();
        settleEvents();
        // Asserted before the comparison, so that a question that did not open is reported as such
        // and not as a differing dump.
        ASSERT_TRUE(render.host.findChild<QAbstractButton*>(QStringLiteral("delete-place-confirm")));
        EXPECT_TRUE(render.draw(QStringLiteral("place_detail_delete_dialog"), false));
    }
}
