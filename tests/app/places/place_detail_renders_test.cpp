// Draws the place detail page to PNG files in the build folder, so a person can look at it: the
// whole page of a well-filled place, the page of a place without photos, and the delete question.
// The checks catch a page that draws nothing.
#include "localization_scope.h"
#include "places/ui/place_detail.h"
#include "services/places_store_fake.h"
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

struct DetailRender {
    QWidget host;
    Navigator* navigator = nullptr;
    test::ScriptedLoader loader;
    InMemoryPlacesStore store;
    QPointer<PlaceDetail> page;

    explicit DetailRender(const SavedPlace& place, int height)
    {
        Theme::installStyle();
        installLocalizations(&host);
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
        args.store = &store;
        args.collectionName = [](const QString& id) -> std::optional<QString> {
            return id == QStringLiteral("c-1") ? std::optional<QString>(QStringLiteral("Churches"))
                                               : std::nullopt;
        };
        page = new PlaceDetail(args, home);
        runDetached([](Navigator* nav, QWidget* shown) -> QCoro::Task<void> {
            co_await nav->pushPage(shown, QStringLiteral("place-detail"));
        }(navigator, page));
        settleEvents();
        loader.answerAll({}, test::tile(QColor(0x8a, 0x6d, 0x3b)));
        settleEvents();
    }

    // As the window's closing does: waiting dialogs learn first, while their pages still stand.
    ~DetailRender()
    {
        navigator->closeAll();
        settleEvents();
    }

    // Draws the window, or with `wholePage` the page's full scrolled content, to `name`.png.
    int draw(const QString& name, bool wholePage)
    {
        QDir().mkpath(QStringLiteral(ORVANTA_RENDER_DIR));
        QImage image;
        if (wholePage) {
            QWidget* content = page->findChild<QScrollArea*>(QStringLiteral("place-detail-scroll"))->widget();
            image = content->grab().toImage();
        } else {
            image = host.grab().toImage();
        }
        EXPECT_TRUE(image.save(QStringLiteral(ORVANTA_RENDER_DIR "/") + name + QStringLiteral(".png")));
        QSet<QRgb> colours;
        for (int y = 0; y < image.height(); y += 3)
            for (int x = 0; x < image.width(); x += 3)
                colours.insert(image.pixel(x, y));
        return int(colours.size());
    }
};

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
    full.photos = { Json { { "path", "user-1/a.png" } }, Json { { "path", "user-1/b.png" } } };
    full.importMetadata
        = Json::parse(R"({"source_rating":4.5,"photo_links":["https://img.example/roof.jpg"]})");
    {
        DetailRender render(full, 1900);
        EXPECT_GT(render.draw(QStringLiteral("place_detail_full"), true), 8);
    }
    {
        DetailRender render(duomo(), 1200);
        EXPECT_GT(render.draw(QStringLiteral("place_detail_without_photos"), true), 4);
    }
    {
        DetailRender render(duomo(), 800);
        render.page->findChild<QAbstractButton*>(QStringLiteral("detail-delete"))->click();
        settleEvents();
        ASSERT_TRUE(render.host.findChild<QAbstractButton*>(QStringLiteral("delete-place-confirm")));
        EXPECT_GT(render.draw(QStringLiteral("place_detail_delete_dialog"), false), 4);
    }
}
