// The symbol picker: which tab it opens on, the photos it offers and which one is marked, and the
// kind of choice each tap hands back.
#include "localization_scope.h"
#include "places/ui/place_symbol_picker.h"
#include "services/places_store_fake.h"
#include "support/spin_until.h"
#include "support/task_capture.h"
#include "toolkit/navigator.h"
#include "ui/place_pieces/icon_library_page.h"
#include "ui/place_pieces/place_photo_symbol.h"
#include "ui/shared/image_loader.h"

#include <QAbstractButton>
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

using namespace orvanta;
using orvanta::test::spinUntil;

namespace {

// Every photo loads at once as a small tile.
struct TileLoader : ImageLoader {
    // Keeps one entry per request, in call order and with repeats, so a test can count the loads
    // as well as look for a certain key.
    QStringList keys;
    QCoro::Task<QImage> load(ImageRequest request) override
    {
        keys.append(request.key);
        QImage image(32, 32, QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
        co_return image;
    }
};

// Both arguments are JSON text. The photos text has to be an array, because its elements are
// appended one by one; "[]" gives a place without photos. The metadata defaults to an empty
// object, which means no imported links.
SavedPlace placeWith(const char* photos, const char* metadata = "{}")
{
    SavedPlace place;
    place.id = QStringLiteral("p1");
    place.name = QStringLiteral("Old harbour");
    for (const Json& photo : Json::parse(photos))
        place.photos.append(photo);
    place.importMetadata = Json::parse(metadata);
    return place;
}

const char* kLinks = R"({"photo_links":["https://x.example/a.jpg","https://x.example/b.jpg"],
                         "list_icon_photo_link":"https://x.example/b.jpg"})";

// Handling one event can post others, hence several rounds. processEvents does not by itself carry
// out a deleteLater requested at this level, so those deletions are flushed by hand.
void settle()
{
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

struct Picker : ::testing::Test {
    QWidget host;
    InMemoryPlacesStore store;
    TileLoader loader;

    // The host is prepared before a test builds a picker, so that widgets created under it can
    // look up both the texts and the loader through their parents.
    Picker()
    {
        installLocalizations(&host);
        // Pages opened through a navigator find the loader above them.
        ImageLoader::install(&host, &loader);
        host.resize(640, 720);
        host.show();
    }

    // The returned pointer owns the picker although the host is its Qt parent. It has to go out of
    // scope before the fixture ends; its destructor then detaches it from the host, which would
    // otherwise delete it a second time. Passing a null store stands for a missing data layer.
    std::unique_ptr<PlaceSymbolPicker> open(
        const SavedPlace& place, PlacesStore* on, std::function<void(const PlaceSymbolChoice&)> onChosen = {})
    {
        auto picker = std::make_unique<PlaceSymbolPicker>(place, on, std::move(onChosen), &host);
        picker->setImageLoader(&loader);
        picker->resize(host.size());
        picker->show();
        settle();
        return picker;
    }
    static QAbstractButton* tab(QWidget* picker, const char* key)
    {
        return picker->findChild<QAbstractButton*>(QString::fromLatin1(key));
    }
    // The index counts from zero in the order of photoChoices(). The result is null while the cell
    // does not exist, and tests use that to show that no photo grid was built.
    static QAbstractButton* cell(QWidget* picker, int index)
    {
        return picker->findChild<QAbstractButton*>(QStringLiteral("location-symbol-photo-%1").arg(index));
    }
    // A label that exists but is hidden does not count. The text is compared in full, so a change
    // of the English wording has to be repeated here.
    static bool showsEmptyText(QWidget* picker)
    {
        for (auto* label : picker->findChildren<QLabel*>())
            if (label->isVisible()
                && label->text() == QStringLiteral("This location has no photos in its archive."))
                return true;
        return false;
    }
};

TEST_F(Picker, OpensOnThePhotosTabWithTheCurrentPhotoMarked)
{
    struct Case {
        const char* name;
        SavedPlace place;
        bool photos;
        int marked; // -1: none
    };
    // In the second case the flagged t.jpg is the second stored photo, hence index 1. In the last
    // case neither a stored photo nor a link is flagged as the symbol, so the picker opens on the
    // icons.
    const Case cases[] = {
        { "imported link as symbol", placeWith(R"([{"path":"user-1/s.jpg"}])", kLinks), true, 2 },
        { "stored photo as symbol",
            placeWith(R"([{"path":"user-1/s.jpg"},{"path":"user-1/t.jpg","list_icon":true}])"), true, 1 },
        { "emoji as symbol", placeWith(R"([{"path":"user-1/s.jpg"}])"), false, -1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto picker = open(c.place, &store);
        EXPECT_EQ(picker->photosShown(), c.photos);
        EXPECT_EQ(tab(picker.get(), "location-symbol-photos-tab")->isChecked(), c.photos);
        EXPECT_EQ(tab(picker.get(), "location-symbol-icons-tab")->isChecked(), !c.photos);
        // The absence of cells has to be checked before the click, because opening the tab creates
        // them. After it, the loop below can check the cells in this case too.
        if (!c.photos) {
            EXPECT_EQ(cell(picker.get(), 0), nullptr) << "the photos tab is built when first shown";
            tab(picker.get(), "location-symbol-photos-tab")->click();
            settle();
            EXPECT_TRUE(picker->photosShown());
        }
        for (int i = 0; i < picker->photoChoices().size(); ++i) {
            SCOPED_TRACE(i);
            QAbstractButton* shown = cell(picker.get(), i);
            ASSERT_NE(shown, nullptr);
            EXPECT_EQ(shown->accessibleName(), QStringLiteral("Location photos %1").arg(i + 1));
            // With marked at -1 no index matches, so the same line demands that every cell is
            // unchecked.
            EXPECT_EQ(shown->isChecked(), i == c.marked);
            EXPECT_LE(shown->width(), PlaceSymbolPicker::photoCellMax);
            EXPECT_EQ(shown->width(), shown->height());
        }
    }
}

TEST_F(Picker, PhotosAreStoredOnesWithAPathThenTheLinks)
{
    // Two of the four stored entries are unusable, one without a path and one with an empty path.
    // Two stored photos and two links remain, which makes four choices.
    const SavedPlace place = placeWith(
        R"([{"path":"user-1/s.jpg"},{"latitude":1},{"path":""},{"path":"user-1/t.jpg","list_icon":true}])",
        kLinks);
    auto picker = open(place, &store);
    QStringList shown;
    // A choice carries either a link or a stored photo. The link is tested first, since the stored
    // photo is read only when there is none.
    for (const PlaceSymbolPhoto& photo : picker->photoChoices())
        shown.append(photo.link ? *photo.link : toQString(photo.photo->at("path")));
    EXPECT_EQ(shown,
        (QStringList {
            "user-1/s.jpg", "user-1/t.jpg", "https://x.example/a.jpg", "https://x.example/b.jpg" }));
    settle();
    // Each cell loads its own photo at the picker's width; stored photos under their path.
    EXPECT_EQ(loader.keys.size(), 4);
    EXPECT_TRUE(loader.keys.contains(QStringLiteral("user-1/t.jpg")));
}

TEST_F(Picker, WithoutPhotosOrWithoutADataLayerThePhotosTabSaysSo)
{
    const struct {
        const char* name;
        SavedPlace place;
        bool withStore;
    } cases[] = {
        { "photos but no data layer", placeWith(R"([{"path":"user-1/s.jpg","list_icon":true}])", kLinks),
            false },
        { "no photos", placeWith("[]"), true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The first place has a stored photo and links, yet with a null store even the links must
        // not be offered.
        auto picker = open(c.place, c.withStore ? &store : nullptr);
        // Switching explicitly makes the check independent of the tab the picker opens on; the
        // place without photos has no photo symbol to open on.
        picker->showPhotos(true);
        settle();
        EXPECT_TRUE(showsEmptyText(picker.get()));
        EXPECT_EQ(cell(picker.get(), 0), nullptr);
    }
}

TEST_F(Picker, EachTapHandsBackItsKindOfChoiceAndClosesThePage)
{
    // One stored photo precedes the links, so cell 0 is s.jpg and cell 1 is a.jpg, as the first
    // two taps expect.
    const SavedPlace place = placeWith(R"([{"path":"user-1/s.jpg"}])", kLinks);
    const struct {
        const char* name;
        std::function<void(PlaceSymbolPicker*)> tap;
        PlaceSymbolChoice expected;
    } cases[] = {
        { "stored photo", [](PlaceSymbolPicker* p) { cell(p, 0)->click(); },
            PlaceSymbolChoice::ofPhotoPath(QStringLiteral("user-1/s.jpg")) },
        { "imported link", [](PlaceSymbolPicker* p) { cell(p, 1)->click(); },
            PlaceSymbolChoice::ofPhotoLink(QStringLiteral("https://x.example/a.jpg")) },
        { "library emoji",
            [](PlaceSymbolPicker* p) {
                // The link symbol makes the picker open on the photos, so the icons tab has to be
                // shown before its library page is looked up.
                p->showPhotos(false);
                p->findChild<IconLibraryPage*>()->choose(QStringLiteral("\u2615"));
            },
            PlaceSymbolChoice::ofIcon(QStringLiteral("\u2615")) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Navigator navigator(&host);
        navigator.resize(host.size());
        navigator.show();
        // A page underneath gives the navigator a depth of 1 before the picker opens. The same
        // depth at the end shows that the picker alone was closed.
        navigator.pushRoute(new Route(new QWidget, Route::Kind::page, QStringLiteral("first")));
        auto result = capture(choosePlaceSymbol(&navigator, place, &store));
        settle();
        auto* picker = navigator.findChild<PlaceSymbolPicker*>();
        ASSERT_NE(picker, nullptr);
        c.tap(picker);
        ASSERT_TRUE(spinUntil([&] { return result->done; }, 5000));
        // There are two layers of optional: the outer one is filled when the task returns, the
        // inner one when a choice was made. Both are checked before the double dereference below.
        ASSERT_TRUE(result->value && result->value->has_value());
        EXPECT_EQ(**result->value, c.expected);
        EXPECT_EQ(navigator.depth(), 1);
    }
}

TEST_F(Picker, LeavingWithoutATapAnswersNothing)
{
    Navigator navigator(&host);
    navigator.resize(host.size());
    navigator.show();
    navigator.pushRoute(new Route(new QWidget, Route::Kind::page, QStringLiteral("first")));
    auto result = capture(choosePlaceSymbol(&navigator, placeWith("[]"), &store));
    settle();
    // The first page and the picker make 2. This confirms that the pop below removes the picker
    // and not the page under it.
    ASSERT_EQ(navigator.depth(), 2);
    navigator.pop();
    ASSERT_TRUE(spinUntil([&] { return result->done; }, 5000));
    // The outer value must be present and the inner one empty: the task ended normally, but
    // without a choice.
    ASSERT_TRUE(result->value.has_value());
    EXPECT_FALSE(result->value->has_value());
}

} // namespace
