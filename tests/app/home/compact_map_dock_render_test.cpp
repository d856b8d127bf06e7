// What the compact map dock (narrow, regular with a cover photo, wide card) and the background photo
// card show, compared with their stored dumps.
#include "home/ui/appearance_wallpaper_settings.h"
#include "home/ui/compact_map_dock.h"
#include "localization_scope.h"
#include "services/places_store_fake.h"
#include "support/page_dump.h"
#include "support/task_capture.h"
#include "support/widget_fixtures.h"
#include "toolkit/theme.h"
#include "ui/shared/image_loader.h"
#include "ui/theme/orvanta_theme.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace orvanta;

namespace {

// Answers every load at once with a sunset-like gradient at the asked width.
struct GradientLoader : ImageLoader {
    // Finishes without suspending, so the dumps do not depend on a network or on timing. A request
    // without a width gets 400, and the height is three quarters of the width: 400 by 300.
    QCoro::Task<QImage> load(ImageRequest request) override
    {
        const int width = request.width > 0 ? request.width : 400;
        QImage image(width, width * 3 / 4, QImage::Format_RGB32);
        QPainter painter(&image);
        QLinearGradient gradient(0, 0, 0, image.height());
        gradient.setColorAt(0, QColor(250, 170, 90));
        gradient.setColorAt(1, QColor(60, 70, 140));
        painter.fillRect(image.rect(), gradient);
        co_return image;
    }
};

// Builds the photo in memory as encoded JPEG bytes, the form in which selectWallpaper() is given
// it below, so the test needs no picture file.
QByteArray wallpaperJpeg()
{
    QImage image(320, 200, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, image.width(), image.height());
    gradient.setColorAt(0, QColor(30, 120, 160));
    gradient.setColorAt(1, QColor(230, 200, 120));
    painter.fillRect(image.rect(), gradient);
    // Drawing has to be finished before the image is encoded.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG");
    return bytes;
}

// A themed and localized root of a fixed size. Style, theme and texts are in place before a test
// adds its widget, so the widget is built with them from the start.
struct Window : test::AppearanceRoot {
    explicit Window(QSize size)
        : AppearanceRoot(true, size)
    {
        Theme::installStyle();
        Theme::apply(&root, orvantaTheme({ AppLayout::classic, AppTypeface::system }, true));
        // A plain widget does not fill its own background by default; this gives the dump the
        // theme's window colour behind the content.
        root.setAutoFillBackground(true);
        installLocalizations(&root);
    }
};

// Several passes, because handling one event can queue further work such as a layout or a repaint.
// The fixed count keeps the wait bounded.
void settle()
{
    for (int i = 0; i < 6; ++i)
        QCoreApplication::processEvents();
}

TEST(CompactMapDockRender, NarrowRegularAndWideDocks)
{
    InMemoryPlacesStore store;
    GradientLoader loader;
    SavedPlace poi;
    poi.name = QStringLiteral("Zytglogge clock tower");
    poi.point = PlacePoint { 46.948, 7.448 };
    SavedPlace photographed = poi;
    // The id makes this a saved place, and it decides below whether the dock gets the action to
    // open or the one to save. `poi` has no id.
    photographed.id = QStringLiteral("p-1");
    photographed.city = QStringLiteral("Bern");
    photographed.photos = { Json { { "path", "A/tower.jpg" } } };
    struct Variant {
        const char* name;
        SavedPlace place;
        int width;
    };
    // Each width falls in another arrangement at text scale 1: 250 is under the narrow limit of
    // 260, 420 is regular, and 640 is past the 560 from which a place without photos gets the wide
    // card.
    for (const Variant& variant : { Variant { "dock-narrow", photographed, 250 },
             Variant { "dock-regular", photographed, 420 }, Variant { "dock-wide-card", poi, 640 } }) {
        Window window(QSize(variant.width, CompactMapDock::kHeight));
        // The loader goes on the root before the dock is created beneath it, so that the cover's
        // first request already finds it.
        ImageLoader::install(&window.root, &loader);
        auto* column = new QVBoxLayout(&window.root);
        column->setContentsMargins(0, 0, 0, 0);
        CompactMapDockOptions options;
        options.place = variant.place;
        options.store = &store;
        options.lookedUpCity = QStringLiteral("Bern");
        if (variant.place.id)
            options.onOpen = [] {};
        else
            options.onSave = [] {};
        options.onAdd = [] {};
        column->addWidget(new CompactMapDock(options, &window.root));
        window.root.show();
        settle();
        EXPECT_TRUE(orvanta::test::matchesPageDump(window.root, QString::fromLatin1(variant.name)))
            << variant.name;
    }
}

TEST(CompactMapDockRender, BackgroundPhotoCard)
{
    Window window(QSize(460, 420));
    // The photo is saved before the card exists. If saving fails the test stops here, since the
    // dump would otherwise compare a card without its photo.
    const auto saved
        = capture(window.appearance.selectWallpaper({ wallpaperJpeg(), true, 30 }, QStringLiteral("A")));
    settle();
    ASSERT_EQ(saved->value, std::optional<bool>(true));
    auto* column = new QVBoxLayout(&window.root);
    column->setContentsMargins(20, 20, 20, 20);
    column->addWidget(new AppearanceWallpaperSettings(&window.appearance, &window.root));
    // The stretch takes the spare height, so the card keeps its natural height at the top.
    column->addStretch(1);
    window.root.show();
    settle();
    EXPECT_TRUE(orvanta::test::matchesPageDump(window.root, QStringLiteral("appearance-wallpaper-card")));
}

} // namespace
