// Matches the information section, the action strip, rows and symbols with stored dumps of what they
// show: texts, roles, sizes and theme colours.
#include "core/errors.h"
#include "localization_scope.h"
#include "places/ui/place_symbol_picker.h"
#include "platform/url_launcher.h"
#include "services/places_store_fake.h"
#include "support/page_dump.h"
#include "support/spin_until.h"
#include "toolkit/buttons.h"
#include "toolkit/icons.h"
#include "toolkit/theme.h"
#include "ui/place_pieces/collection_list_tile.h"
#include "ui/place_pieces/icon_library_page.h"
#include "ui/place_pieces/place_information.h"
#include "ui/place_pieces/place_list_tile.h"
#include "ui/place_pieces/place_location_text.h"
#include "ui/place_pieces/place_photo_symbol.h"
#include "ui/place_pieces/place_quick_actions.h"
#include "ui/place_pieces/place_status_icon.h"
#include "ui/shared/image_loader.h"
#include "ui/theme/orvanta_theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace orvanta;

namespace {

// A themed page of `width` holding `content`, matched with its stored dump `name`.
::testing::AssertionResult render(QWidget* content, int width, const QString& name)
{
    // Style, localizations and theme are in place before the content joins the page, so that it is
    // laid out and shown with them.
    Theme::installStyle();
    QWidget page;
    installLocalizations(&page);
    Theme::apply(&page, orvantaTheme(Appearance {}));
    page.setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(&page);
    layout->setContentsMargins(16, 16, 16, 16);
    content->setParent(&page);
    layout->addWidget(content);
    // The stretch takes up the spare height, so the content keeps its own height and is not pulled
    // to the bottom of the page.
    layout->addStretch();
    // The height of 100 is only a start. The page has to be shown at its real width first, because
    // wrapped text decides how tall the content becomes.
    page.resize(width, 100);
    page.show();
    QApplication::processEvents();
    // The final height follows the layout but is at least 120: a hint of 80 gives 120, a hint of
    // 300 gives 300.
    page.resize(width, std::max(120, page.sizeHint().height()));
    auto result = test::matchesPageDump(page, name);
    // The page lives on the stack and deletes its children, while the callers own the content
    // through a unique_ptr. Without this line the content would be deleted twice.
    content->setParent(nullptr);
    return result;
}

TEST(PlaceRenders, InformationSectionCollapsedAndExpanded)
{
    InMemoryPlacesStore store;
    // Each request gets the same answer, whatever it asks, so the expanded section has fixed texts
    // to compare with the dump.
    store.onAiRequest = [](const Json&) {
        return Json::parse(R"({"opening_hours":"Mon–Sun 8:00–19:00","phone":"+39 02 7202 2656",
            "phone_source":"https://duomomilano.it/c","website":"https://duomomilano.it/",
            "sources":["https://duomomilano.it/c","https://duomomilano.it/"],"checked_at":"2026-03-01T10:00:00Z",
            "description":"Gothic cathedral"})");
    };
    FakeUrlLauncher launcher;
    PlaceInformationOptions options;
    // The options carry plain pointers to the store and the launcher. Both are declared before the
    // widgets, so they are destroyed after them.
    options.store = &store;
    options.name = QStringLiteral("Duomo di Milano");
    options.point = PlacePoint { 45.4642, 9.1916 };
    options.launcher = &launcher;
    options.onApplyDescription = [](QString) {};
    auto collapsed = std::make_unique<PlaceInformation>(options);
    EXPECT_TRUE(render(collapsed.get(), 480, QStringLiteral("place-information-collapsed")));

    auto expanded = std::make_unique<PlaceInformation>(options);
    // The clicks need a shown widget, and render() only shows its content to compare it, so this
    // window holds the section in the meantime.
    QWidget holder;
    expanded->setParent(&holder);
    holder.show();
    expanded->findChild<QAbstractButton*>(QStringLiteral("recover-place-information"))->click();
    // Events run between the two clicks to let the request started by the first one finish before
    // the options button is looked up and pressed.
    QApplication::processEvents();
    expanded->findChild<QAbstractButton*>(QStringLiteral("place-information-options"))->click();
    // Taken out of the holder again, which would otherwise delete a widget that the unique_ptr
    // owns.
    expanded->setParent(nullptr);
    EXPECT_TRUE(render(expanded.get(), 480, QStringLiteral("place-information-expanded")));
}

TEST(PlaceRenders, ActionStripLayouts)
{
    // The strips share this one place, so their dumps differ only through the handlers, the flags
    // and the width of each case.
    SavedPlace place;
    place.id = QStringLiteral("33333333-3333-4333-8333-333333333333");
    place.point = PlacePoint { 45.4642, 9.1916 };
    place.webInfo = Json::parse(
        R"({"phone":"+39 02 7202 2656","phone_source":"https://a.it","sources":["https://a.it"]})");
    // A widget can sit in only one parent, so each strip with a trailing button needs a button of
    // its own.
    const auto addButton = [] { return new IconButton(MaterialIcons::add, QStringLiteral("Add")); };
    // The options are functions so that a trailing button is created only when its strip is built.
    // They refer to the locals above and are called within this test.
    const struct {
        const char* name;
        int width;
        std::function<ui::PlaceQuickActionsOptions()> options;
    } strips[] = {
        { "quick-actions-detail-group", 480, [&] { return ui::PlaceQuickActionsOptions { place }; } },
        { "quick-actions-detail-tiles", 480,
            [&] {
                ui::PlaceQuickActionsOptions o { place };
                // This handler is the only difference from the strip before it, at the same width
                // of 480, so it is what turns the group into tiles.
                o.onShare = [] {};
                return o;
            } },
        { "quick-actions-dock-icons", 160,
            [&] {
                ui::PlaceQuickActionsOptions o { place };
                o.onSave = [] {};
                o.trailing = addButton();
                o.iconOnly = true;
                return o;
            } },
        { "quick-actions-dock-row", 420,
            [&] {
                ui::PlaceQuickActionsOptions o { place };
                o.onDetails = [] {};
                o.trailing = addButton();
                return o;
            } },
        { "quick-actions-dock-column-saving", 220,
            [&] {
                ui::PlaceQuickActionsOptions o { place };
                o.onSave = [] {};
                // The save handler stays set while saving is on, so the dump shows the button in
                // its busy state and not a strip without it.
                o.saving = true;
                o.trailing = addButton();
                return o;
            } },
    };
    for (const auto& s : strips) {
        auto strip = std::make_unique<ui::PlaceQuickActions>(s.options());
        // The case name is also the name of the stored dump, so renaming a case means renaming its
        // dump.
        EXPECT_TRUE(render(strip.get(), s.width, QString::fromLatin1(s.name))) << s.name;
    }
}

// The name doubles as the id, so places in one column need different names. An empty status is
// stored as an empty text here, where symbolPlace leaves it unset.
SavedPlace renderedPlace(const char* name, const char* city, const char* address, const char* status)
{
    SavedPlace place;
    place.id = QString::fromUtf8(name);
    place.name = QString::fromUtf8(name);
    place.city = QString::fromUtf8(city);
    place.country = QStringLiteral("IT");
    place.address = QString::fromUtf8(address);
    place.visitStatus = QString::fromUtf8(status);
    return place;
}

// A column of place rows: each number of lines, a row without city, and the compact header the
// swipe panel shows.
TEST(PlaceRenders, PlaceRows)
{
    // The location texts are given the address of this table, so it is static and outlives the
    // widgets that use it.
    static const CountryLabels labels { { QStringLiteral("en"),
        { { QStringLiteral("IT"), QStringLiteral("Italy") } } } };
    for (const int rows : { 1, 2, 3 }) {
        auto column = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(column.get());
        layout->setContentsMargins(0, 0, 0, 0);
        // The second name is long enough to wrap at this width, and the third place has no city,
        // so its line is built from the country alone.
        const SavedPlace places[] = {
            renderedPlace("Duomo di Milano", "Milan", "Piazza del Duomo, 20122 Milano MI", "visited"),
            renderedPlace("Trattoria with a rather long name that wraps onto a second line", "Bergamo",
                "Via Gombito 1", "wish"),
            renderedPlace("Lake shore", "", "Lungolago, Como", ""),
        };
        for (const SavedPlace& place : places) {
            PlaceListTileOptions options;
            options.place = place;
            options.rows = rows;
            options.onTap = [] {};
            auto* tile = new PlaceListTile(options);
            // A header for one row has no location text, so the pointer is null in the first
            // round.
            if (auto* location = tile->header()->location())
                location->setLabels(&labels);
            layout->addWidget(tile);
        }
        EXPECT_TRUE(render(column.get(), 420, QStringLiteral("place-rows-%1").arg(rows)));
    }
    PlaceListTileOptions options;
    options.place = renderedPlace("Duomo di Milano, the cathedral of the city of Milan in Lombardy", "Milan",
        "Piazza del Duomo, 20122 Milano MI", "visited");
    // The options leave the rows unset, which keeps the location text in the header, so the next
    // line can use it without a check.
    auto compact = std::make_unique<PlaceRowHeader>(options, true);
    compact->location()->setLabels(&labels);
    EXPECT_TRUE(render(compact.get(), 260, QStringLiteral("place-row-compact")));
}

TEST(PlaceRenders, CollectionRows)
{
    auto column = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(column.get());
    layout->setContentsMargins(0, 0, 0, 0);
    // Colours are written as alpha, red, green and blue: 0xFF2463EB is opaque with red 0x24, green
    // 0x63 and blue 0xEB. The rows without a value show how a collection without a colour looks.
    const std::tuple<const char*, const char*, int, std::optional<qint64>, bool> rows[] = {
        { "Beaches of Sardinia", "🏖️", 14, 0xFF2463EB, false },
        { "Wine bars", "☕", 3, 0xFFD97706, false },
        { "Museums (tag)", "🏛️", 27, std::nullopt, false },
        { "A collection with a long name shown compact while its swipe panel is open", "🗂️", 1,
            std::nullopt, true },
    };
    for (const auto& [name, icon, count, color, compact] : rows) {
        CollectionListTile::Options options;
        options.name = QString::fromUtf8(name);
        options.icon = QString::fromUtf8(icon);
        options.count = count;
        options.color = color;
        options.compact = compact;
        layout->addWidget(new CollectionListTile(options));
    }
    EXPECT_TRUE(render(column.get(), 420, QStringLiteral("collection-rows")));
}

// Photos drawn on the spot: a coloured landscape per key, and a failure for keys naming "broken".
struct PaintedLoader : ImageLoader {
    // Being a coroutine, it delivers the failure through the task, so the widget meets it where it
    // awaits the picture and not at the call.
    QCoro::Task<QImage> load(ImageRequest request) override
    {
        if (request.key.contains(QLatin1String("broken")))
            throw FormatError(QStringLiteral("Not an image"));
        QImage image(160, 120, QImage::Format_RGB32);
        // The hue comes from the key, so a photo keeps its colour wherever it is drawn and
        // different keys can be told apart. The remainder is taken before the cast, so the number
        // is 0 to 359 and fits an int.
        const int hue = int(qHash(request.key) % 360);
        QPainter painter(&image);
        QLinearGradient sky(0, 0, 0, 120);
        sky.setColorAt(0, QColor::fromHsv(hue, 90, 250));
        // The remainder keeps the hue on the colour circle: 350 becomes 390 and then 30.
        sky.setColorAt(1, QColor::fromHsv((hue + 40) % 360, 160, 170));
        painter.fillRect(image.rect(), sky);
        painter.setBrush(QColor::fromHsv((hue + 180) % 360, 120, 110));
        painter.setPen(Qt::NoPen);
        // The centre lies 20 pixels below the lower edge of the picture. With a vertical radius of
        // 60 the ellipse reaches up to y = 80, so only its top shows, like a hill.
        painter.drawEllipse(QPointF(60, 140), 90, 60);
        co_return image;
    }
};

SavedPlace symbolPlace(
    const char* icon, const char* status, PlacePhotoRecords photos, const char* metadata = "{}")
{
    SavedPlace place;
    place.name = QStringLiteral("Faro");
    place.icon = QString::fromUtf8(icon);
    // An empty text leaves the status unset, so a case can ask for a place that has no status at
    // all.
    if (*status)
        place.visitStatus = QString::fromLatin1(status);
    place.photos = std::move(photos);
    place.importMetadata = Json::parse(metadata);
    return place;
}

TEST(PlaceRenders, StatusIconsAndYellowPin)
{
    auto row = std::make_unique<QWidget>();
    auto* layout = new QHBoxLayout(row.get());
    layout->setSpacing(24);
    // The first two share their icon and differ only in status. The third has an icon of its own
    // and no status.
    layout->addWidget(new PlaceStatusIcon(symbolPlace("\U0001F4CD", "wish", {})));
    layout->addWidget(new PlaceStatusIcon(symbolPlace("\U0001F4CD", "visited", {})));
    layout->addWidget(new PlaceStatusIcon(symbolPlace("\u2B50", "", {})));
    layout->addStretch();
    EXPECT_TRUE(render(row.get(), 240, QStringLiteral("place-status-icons")));

    QImage pin(180, 240, QImage::Format_ARGB32);
    pin.fill(Qt::white);
    {
        // The inner block ends the painter before the picture is used, since painting on the image
        // has to be finished by then.
        QPainter painter(&pin);
        paintYellowPin(painter, QRectF(0, 0, 180, 240));
    }
    // The pin is only saved as a picture to look at. No comparison is made, so a change in its
    // drawing does not fail this test.
    test::savePicture(pin, QStringLiteral("yellow-pin"));
}

TEST(PlaceRenders, RowOfPhotoSymbols)
{
    InMemoryPlacesStore store;
    PaintedLoader loader;
    const Json icon { { "path", "user-1/harbour.jpg" }, { "list_icon", true } };
    const Json other { { "path", "user-1/cliff.jpg" } };
    const Json broken { { "path", "user-1/broken.jpg" }, { "list_icon", true } };
    // The cases in order: a flagged photo beside a plain one, a plain photo with a photo link
    // named in the metadata, a flagged photo that fails to load under a custom icon and under the
    // pin, and a place without photos.
    const SavedPlace places[] = {
        symbolPlace("\U0001F4CD", "visited", { icon, other }),
        symbolPlace("\U0001F4CD", "", { other }, R"({"photo_links":["https://x.example/l.jpg"],
            "list_icon_photo_link":"https://x.example/l.jpg"})"),
        symbolPlace("\U0001F3D6\uFE0F", "visited", { broken }),
        symbolPlace("\U0001F4CD", "", { broken }),
        symbolPlace("\u2615", "visited", {}),
    };
    auto row = std::make_unique<QWidget>();
    auto* layout = new QHBoxLayout(row.get());
    layout->setSpacing(16);
    for (const SavedPlace& place : places) {
        auto* symbol = new PlacePhotoSymbol(&store, place, 46, true);
        // The loader is set before the row is shown, so the pictures come from PaintedLoader and
        // the dump depends on no real photo.
        symbol->setImageLoader(&loader);
        layout->addWidget(symbol);
    }
    layout->addStretch();
    EXPECT_TRUE(render(row.get(), 360, QStringLiteral("place-photo-symbols")));
}

TEST(PlaceRenders, SymbolPickerTabs)
{
    InMemoryPlacesStore store;
    PaintedLoader loader;
    // Three photo records and one link: a plain photo, the flagged one and one whose load fails.
    // One dump thus covers the chosen, the unchosen and the broken photo.
    SavedPlace place = symbolPlace("\U0001F4CD", "",
        { Json { { "path", "user-1/harbour.jpg" } },
            Json { { "path", "user-1/cliff.jpg" }, { "list_icon", true } },
            Json { { "path", "user-1/broken.jpg" } } },
        R"({"photo_links":["https://x.example/pier.jpg"]})");
    place.name = QStringLiteral("Faro di Capo Testa");

    auto photos = std::make_unique<PlaceSymbolPicker>(place, &store);
    photos->setImageLoader(&loader);
    photos->setMinimumSize(480, 520);
    EXPECT_TRUE(render(photos.get(), 512, QStringLiteral("place-symbol-picker-photos")));

    auto icons = std::make_unique<PlaceSymbolPicker>(place, &store);
    // Both pickers get the same place, so this call alone makes the second dump show the icons.
    icons->showPhotos(false);
    icons->setMinimumSize(480, 520);
    // render() runs events only once, which need not be enough for the library to load. The picker
    // is therefore shown here first and waited for.
    QWidget holder;
    // The picker is not in the page of render() yet, so this window needs localizations of its
    // own.
    installLocalizations(&holder);
    icons->setParent(&holder);
    holder.resize(512, 560);
    holder.show();
    auto* library = icons->findChild<IconLibraryPage*>();
    ASSERT_NE(library, nullptr);
    // Any phase other than loading ends the wait, so it is the dump that tells whether the icons
    // really arrived.
    EXPECT_TRUE(test::spinUntil([&] { return library->phase() != IconLibraryPage::Phase::loading; }, 10'000));
    // Has to leave the holder before render() takes it, and before the holder goes and deletes its
    // children.
    icons->setParent(nullptr);
    EXPECT_TRUE(render(icons.get(), 512, QStringLiteral("place-symbol-picker-icons")));
}

} // namespace
