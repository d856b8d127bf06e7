// The Photos tab: which places it lists, how its counts follow the strips, search, and the rows
// setting per user.
#include "localization_scope.h"
#include "places/ui/location_photos_page.h"
#include "platform/preferences.h"
#include "services/places_store_fake.h"
#include "state/places_state.h"
#include "support/scripted_image_loader.h"
#include "support/settle_events.h"
#include "support/spin_until.h"
#include "support/task_wait.h"
#include "toolkit/navigator.h"
#include "toolkit/refreshable_list.h"
#include "toolkit/snackbar.h"
#include "toolkit/theme.h"
#include "ui/place_pieces/place_photo_strips.h"
#include "ui/place_pieces/place_photos.h"
#include "ui/shared/archive_count_text.h"
#include "ui/theme/orvanta_theme.h"

#include <QAbstractButton>
#include <QAbstractItemModelTester>
#include <QDir>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace orvanta;
using orvanta::test::ScriptedLoader;
using orvanta::test::settleEvents;
using orvanta::test::spinUntil;
using orvanta::test::waitForTask;

namespace {

PlacePhotoRecords recordsOf(const QString& id, int count)
{
    PlacePhotoRecords photos;
    for (int i = 0; i < count; ++i)
        photos.append(Json { { "path", QStringLiteral("user-1/%1-%2.jpg").arg(id).arg(i).toStdString() } });
    return photos;
}

SavedPlace placeWith(const QString& id, const QString& name, int photos, QStringList links = {})
{
    SavedPlace place;
    place.id = id;
    place.name = name;
    place.point = { 48.2, 16.37 };
    place.photos = recordsOf(id, photos);
    Json list = Json::array();
    for (const QString& link : links)
        list.push_back(link.toStdString());
    if (!links.isEmpty())
        place.importMetadata = Json { { "photo_links", list } };
    return place;
}

TEST(LocationPhotoReferenceCount, CountsRelativeObjectPathsAndUsableLinks)
{
    struct Case {
        const char* name;
        const char* photos;
        const char* metadata;
        int expected;
    };
    const Case cases[] = {
        { "relative paths", R"([{"path":"u/a.jpg"},{"path":"u/b.png"}])", "{}", 2 },
        { "rooted", R"([{"path":"/x"}])", "{}", 0 },
        { "dot-dot segment", R"([{"path":"a/../b"}])", "{}", 0 },
        { "dots inside a name", R"([{"path":"u/a..b.jpg"}])", "{}", 1 },
        { "scheme", R"([{"path":"https://x"}])", "{}", 0 },
        { "blank", R"([{"path":"  "}])", "{}", 0 },
        { "not text", R"([{"path":7},{"path":null},{}])", "{}", 0 },
        { "not a map", R"(["u/a.jpg"])", "{}", 0 },
        { "links only, bad ones left out", "[]",
            R"({"photo_links":["https://a.example/1.jpg","http://a.example/2.jpg","https://a.example/1.jpg"]})",
            1 },
        { "both", R"([{"path":"u/a.jpg"},{"path":"/x"}])", R"({"photo_links":["https://a.example/1.jpg"]})",
            2 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SavedPlace place;
        place.id = QString::fromUtf8(c.name);
        place.name = QStringLiteral("P");
        for (const Json& record : Json::parse(c.photos))
            place.photos.append(record);
        place.importMetadata = Json::parse(c.metadata);
        EXPECT_EQ(locationPhotoReferenceCount(place), c.expected);
    }
}

TEST(LocationPhotoKey, IdElseNameAndPointInTheirTextForm)
{
    SavedPlace place;
    place.name = QStringLiteral("Hut");
    place.point = { 47.0, 11.25 };
    EXPECT_EQ(locationPhotoKey(place), QStringLiteral("Hut:47.0:11.25"));
    place.id = QStringLiteral("p-1");
    EXPECT_EQ(locationPhotoKey(place), QStringLiteral("p-1"));
}

TEST(LocationPhotoPass, KeepsReportedCountsOnlyForTheSamePhotoListsAndDropsUnseenKeys)
{
    QHash<QString, int> counts;
    QHash<QString, QString> signatures;
    SavedPlace rooted = placeWith(QStringLiteral("r"), QStringLiteral("Rooted"), 0);
    rooted.photos = { Json { { "path", "/x" } }, Json { { "path", "a/../b" } } };
    QList<SavedPlace> places { placeWith(QStringLiteral("a"), QStringLiteral("A"), 3), rooted };

    auto entries = LocationPhotosPage::photoPlacesOf(places, counts, signatures);
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].count, 3);

    counts.insert(QStringLiteral("a"), 2);
    counts.insert(QStringLiteral("gone"), 5);
    entries = LocationPhotosPage::photoPlacesOf(places, counts, signatures);
    EXPECT_EQ(entries[0].count, 2);
    EXPECT_FALSE(counts.contains(QStringLiteral("gone")));
    EXPECT_FALSE(signatures.contains(QStringLiteral("gone")));

    places[0] = places[0].withPhotos(recordsOf(QStringLiteral("a"), 4));
    entries = LocationPhotosPage::photoPlacesOf(places, counts, signatures);
    EXPECT_EQ(entries[0].count, 4) << "new photo lists: the records count again";
    EXPECT_FALSE(counts.contains(QStringLiteral("a")));

    // The links the rows hand their strips are read again when the record's links change.
    const QString link = QStringLiteral("https://img.example/a.jpg");
    places[0].importMetadata = Json { { "photo_links", Json::array({ link.toStdString() }) } };
    entries = LocationPhotosPage::photoPlacesOf(places, counts, signatures);
    EXPECT_EQ(entries[0].links, QStringList { link });
    EXPECT_EQ(entries[0].count, 5);

    counts.insert(QStringLiteral("a"), 0);
    EXPECT_TRUE(LocationPhotosPage::photoPlacesOf(places, counts, signatures).isEmpty())
        << "a place whose strip shows nothing leaves the tab";
}

TEST(LocationPhotoSearch, FoldedTermsMustAllOccur)
{
    QList<LocationPhotoEntry> entries;
    for (const char* name : { "Café Central", "Zen Cafe", "Museum" })
        entries.append({ placeWith(QString::fromUtf8(name), QString::fromUtf8(name), 1),
            QString::fromUtf8(name), {}, 1 });
    struct Case {
        const char* search;
        QStringList names;
    };
    const Case cases[] = {
        { "cafe", { QStringLiteral("Café Central"), QStringLiteral("Zen Cafe") } },
        { "  CAFÉ   zen ", { QStringLiteral("Zen Cafe") } },
        { "cafe museum", {} },
        { "", { QStringLiteral("Café Central"), QStringLiteral("Museum"), QStringLiteral("Zen Cafe") } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.search);
        QStringList names;
        for (const LocationPhotoEntry& entry :
            LocationPhotosPage::listedOf(entries, QString::fromUtf8(c.search), NameOrder::ascending))
            names.append(entry.place.name);
        EXPECT_EQ(names, c.names);
    }
}

LocationPhotoEntry entryOf(const QString& key, int count = 1)
{
    return { placeWith(key, key, count), key, QString::number(count), count };
}

QList<LocationPhotoEntry> entriesOf(const QStringList& keys)
{
    QList<LocationPhotoEntry> entries;
    for (const QString& key : keys)
        entries.append(key.endsWith(QLatin1Char('*')) ? entryOf(key.chopped(1), 2) : entryOf(key));
    return entries;
}

// Rows follow a new list by key: a changed, added, removed or moved place is that row alone; only
// a list that shares little with the last starts the rows over.
TEST(LocationPhotosModel, FollowsANewListRowByRow)
{
    QStringList many, others;
    for (int i = 0; i < 100; ++i) {
        many << QStringLiteral("m%1").arg(i);
        others << QStringLiteral("o%1").arg(i);
    }
    struct Case {
        const char* name;
        QStringList before, after; // "b*": b with other photo lists
        int inserted, removed, changed;
        bool reset;
    };
    const Case cases[] = {
        { "the same list", { "a", "b", "c" }, { "a", "b", "c" }, 0, 0, 0, false },
        { "one changed", { "a", "b", "c" }, { "a", "b*", "c" }, 0, 0, 1, false },
        { "one added", { "a", "b", "c" }, { "a", "x", "b", "c" }, 1, 0, 0, false },
        { "one removed", { "a", "b", "c" }, { "a", "c" }, 0, 1, 0, false },
        { "one moved (renamed)", { "a", "b", "c" }, { "b", "c", "a*" }, 1, 1, 0, false },
        { "another list", many, others, 0, 0, 0, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LocationPhotosModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        model.setEntries(entriesOf(c.before));
        int inserted = 0, removed = 0, changed = 0;
        bool reset = false;
        QObject::connect(&model, &QAbstractItemModel::rowsInserted,
            [&](const QModelIndex&, int first, int last) { inserted += last - first + 1; });
        QObject::connect(&model, &QAbstractItemModel::rowsRemoved,
            [&](const QModelIndex&, int first, int last) { removed += last - first + 1; });
        QObject::connect(&model, &QAbstractItemModel::dataChanged,
            [&](const QModelIndex& from, const QModelIndex& to) { changed += to.row() - from.row() + 1; });
        QObject::connect(&model, &QAbstractItemModel::modelReset, [&] { reset = true; });
        model.setEntries(entriesOf(c.after));
        EXPECT_EQ(inserted, c.inserted);
        EXPECT_EQ(removed, c.removed);
        EXPECT_EQ(changed, c.changed);
        EXPECT_EQ(reset, c.reset);
        EXPECT_EQ(model.entries(), entriesOf(c.after));
    }
}

// The strip's thumbnails stand from the reading side and as many as fit whole.
TEST(LocationPhotosDelegate, ThumbnailsStartOnTheReadingSide)
{
    const QRect area(10, 0, 300, 84); // room for two of 112 with the gap
    struct Case {
        Qt::LayoutDirection direction;
        int count;
        QList<int> lefts;
    };
    const Case cases[] = {
        { Qt::LeftToRight, 1, { 10 } },
        { Qt::LeftToRight, 5, { 10, 130 } },
        { Qt::RightToLeft, 1, { 198 } },
        { Qt::RightToLeft, 5, { 198, 78 } },
        { Qt::LeftToRight, 0, {} },
    };
    for (const Case& c : cases) {
        QList<int> lefts;
        for (const QRect& box : LocationPhotosDelegate::thumbnailBoxes(area, c.direction, c.count))
            lefts.append(box.left());
        EXPECT_EQ(lefts, c.lefts) << (c.direction == Qt::RightToLeft ? "rtl " : "ltr ") << c.count;
    }
}

struct PhotosTab : ::testing::Test {
    QWidget host;
    Navigator* navigator = nullptr;
    InMemoryPlacesStore store;
    ScriptedLoader loader;
    MemoryPreferences preferences;
    std::unique_ptr<PlacesState> places;
    LocationPhotosPage* page = nullptr;
    QStringList opened; // the places the page opened, by id

    void SetUp() override
    {
        Theme::installStyle();
        installLocalizations(&host);
        Theme::apply(&host, orvantaTheme(Appearance {}));
        host.setAutoFillBackground(true);
        ImageLoader::install(&host, &loader);
        host.resize(700, 2400);
        navigator = new Navigator(&host);
        navigator->resize(host.size());
        new SnackbarMessenger(&host);
        store.places = { placeWith(QStringLiteral("a"), QStringLiteral("Café Central"), 3),
            placeWith(QStringLiteral("b"), QStringLiteral("Museum"), 0,
                { QStringLiteral("https://img.example/m.jpg") }),
            placeWith(QStringLiteral("c"), QStringLiteral("Plain"), 0) };
        places = std::make_unique<PlacesState>(&store);
        ASSERT_TRUE(spinUntil([&] { return !places->loading() && places->places().size() == 3; }, 5000));
    }
    void TearDown() override
    {
        delete navigator; // the page goes with its route, before the cache it listens to
        places.reset();
    }

    void open()
    {
        page = new LocationPhotosPage(places.get(),
            [this](QWidget*, const SavedPlace& place) { opened.append(place.id.value_or(QString())); }, {});
        page->setRowsPreferenceFactory([this](const PlacesState&) {
            auto access = [this]() -> QCoro::Task<PreferencesStore*> { co_return &preferences; };
            return PlaceInfoRowsPreference(PlaceInfoRowsPreference::kPhotos, store.currentUser(), access);
        });
        navigator->pushRoute(new Route(page, Route::Kind::page, QStringLiteral("photos")));
        host.show();
        QCoreApplication::processEvents();
    }
    // The strip of a listed place, in the live row the list puts over it as pointing at it would.
    PlacePhotos* stripOf(const QString& id) const
    {
        if (!page->view()->openKey(id))
            return nullptr;
        QWidget* below = page->view()->rowWidget()->belowWidget();
        return below ? below->findChild<PlacePhotos*>(QStringLiteral("photo-group-") + id) : nullptr;
    }
    QString text(const QString& key) const
    {
        if (auto* count = host.findChild<ArchiveCountText*>(key))
            return count->text();
        if (auto* label = host.findChild<QLabel*>(key))
            return label->text();
        return QStringLiteral("<none>");
    }
    void settle(const QStringList& failing = {})
    {
        for (int i = 0; i < 3; ++i) {
            loader.answerAll(failing);
            settleEvents();
        }
    }
};

TEST_F(PhotosTab, CountsFollowWhatTheStripsShowForTheCurrentPhotoLists)
{
    open();
    EXPECT_EQ(text(QStringLiteral("photos-total-count")), QStringLiteral("4"));
    EXPECT_EQ(text(QStringLiteral("photos-locations-count")), QStringLiteral("2"));
    ASSERT_NE(stripOf(QStringLiteral("a")), nullptr);
    EXPECT_EQ(page->view()->photosModel()->rowOf(QStringLiteral("c")), -1);
    EXPECT_EQ(host.findChild<QWidget*>(QStringLiteral("photo-location-c")), nullptr);

    settle({ QStringLiteral("user-1/a-1.jpg") });
    ASSERT_TRUE(spinUntil([&] { return page->totalPhotos() == 3; }, 5000));
    EXPECT_EQ(text(QStringLiteral("photos-total-count")), QStringLiteral("3"));

    // New photo lists: the records count until the strip reports for them, and a report made for
    // the old lists is not taken.
    const QString oldSignature = locationPhotoSignature(places->places()[0]);
    store.places[0] = store.places[0].withPhotos(recordsOf(QStringLiteral("a"), 5));
    waitForTask(places->refresh());
    QCoreApplication::processEvents();
    EXPECT_EQ(page->totalPhotos(), 6);
    page->reportShown(QStringLiteral("a"), oldSignature, 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(page->totalPhotos(), 6);
    settle({ QStringLiteral("user-1/a-4.jpg") });
    ASSERT_TRUE(spinUntil([&] { return page->totalPhotos() == 5; }, 5000));
}

TEST_F(PhotosTab, SearchNarrowsTheListedCountButNotTheHeader)
{
    open();
    page->setSearchText(QStringLiteral("cafe"));
    EXPECT_EQ(text(QStringLiteral("photo-location-list-count")), QStringLiteral("1"));
    EXPECT_EQ(text(QStringLiteral("photos-locations-count")), QStringLiteral("2"));
    EXPECT_EQ(text(QStringLiteral("photos-total-count")), QStringLiteral("4"));
    EXPECT_FALSE(host.findChild<QLabel*>(QStringLiteral("location-photos-empty"))->isVisibleTo(page));

    page->setSearchText(QStringLiteral("cafe museum"));
    EXPECT_EQ(text(QStringLiteral("photo-location-list-count")), QStringLiteral("0"));
    EXPECT_TRUE(host.findChild<QLabel*>(QStringLiteral("location-photos-empty"))->isVisibleTo(page));
}

TEST_F(PhotosTab, AnotherUsersSignInBringsTheirRowsAndRecountedPhotos)
{
    waitForTask(preferences.setValue(
        PlaceInfoRowsPreference::keyFor(QStringLiteral("user-2"), QStringLiteral("photos")), 1));
    open();
    settle({ QStringLiteral("user-1/a-0.jpg") });
    ASSERT_TRUE(spinUntil([&] { return page->totalPhotos() == 3; }, 5000));
    EXPECT_EQ(page->rows(), 3);

    store.setUser(QStringLiteral("user-2"));
    ASSERT_TRUE(spinUntil([&] { return page->rows() == 1; }, 2000));
    EXPECT_EQ(page->totalPhotos(), 4) << "counts of the previous user are forgotten";
}

TEST_F(PhotosTab, RemovalsGoThroughTheStoreThenTheListsReload)
{
    struct Case {
        const char* name;
        const char* strip; // the place's id
        int index;
        TravelOperation operation;
        Json arguments;
    };
    const Case cases[] = {
        { "stored photo", "a", 1, TravelOperation::removePhoto,
            Json { { "id", "a" }, { "path", "user-1/a-1.jpg" } } },
        { "link", "b", 0, TravelOperation::removeImportedPhoto,
            Json { { "id", "b" }, { "url", "https://img.example/m.jpg" } } },
    };
    store.onTravel = [this](TravelOperation operation, const Json& arguments) -> std::optional<Json> {
        if (operation != TravelOperation::removePhoto && operation != TravelOperation::removeImportedPhoto)
            return std::nullopt;
        const QString id = QString::fromStdString(arguments["id"].get<std::string>());
        for (SavedPlace& place : store.places) {
            if (place.id != id)
                continue;
            if (operation == TravelOperation::removeImportedPhoto)
                place
                    = place.withoutImportedPhoto(QString::fromStdString(arguments["url"].get<std::string>()));
            else
                place = place.withPhotos(place.photos.mid(0, place.photos.size() - 1));
        }
        return arguments["id"];
    };
    open();
    settle();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store.travels.clear();
        const auto removals = [&] {
            std::vector<std::pair<TravelOperation, Json>> found;
            for (const auto& travel : store.travels)
                if (travel.first == TravelOperation::removePhoto
                    || travel.first == TravelOperation::removeImportedPhoto)
                    found.push_back(travel);
            return found;
        };
        auto* strip = stripOf(QString::fromUtf8(c.strip));
        ASSERT_NE(strip, nullptr);
        const int total = page->totalPhotos();
        QCoro::Task<void> removal = strip->removePhoto(c.index);
        ASSERT_TRUE(spinUntil(
            [&] { return host.findChild<QAbstractButton*>(QStringLiteral("confirm-photo-removal")); }, 5000));
        host.findChild<QAbstractButton*>(QStringLiteral("confirm-photo-removal"))->click();
        ASSERT_TRUE(spinUntil([&] { return page->totalPhotos() == total - 1; }, 5000));
        const auto sent = removals();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].first, c.operation);
        EXPECT_EQ(sent[0].second, c.arguments);
        settle();
    }
    EXPECT_EQ(text(QStringLiteral("photos-locations-count")), QStringLiteral("1"))
        << "the museum had only its link";
}

TEST_F(PhotosTab, APlaceChangedOrAddedIsItsRowAlone)
{
    open();
    settle();
    LocationPhotosModel* model = page->view()->photosModel();
    QSignalSpy reset(model, &QAbstractItemModel::modelReset);
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
    QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);

    store.places[1].name = QStringLiteral("Museum of Art"); // keeps its place in the order
    waitForTask(places->refresh());
    settleEvents();
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed[0][0].value<QModelIndex>().row(), 1);
    EXPECT_EQ(model->entryAt(1).place.name, QStringLiteral("Museum of Art"));

    store.places.append(placeWith(QStringLiteral("d"), QStringLiteral("Basilica"), 2));
    waitForTask(places->refresh());
    settleEvents();
    ASSERT_EQ(inserted.size(), 1);
    EXPECT_EQ(inserted[0][1].toInt(), 0) << "Basilica sorts first";
    EXPECT_EQ(reset.size(), 0);
}

TEST_F(PhotosTab, TheLiveRowKeepsItsPicturesWhileItsStripLoads)
{
    open();
    ASSERT_TRUE(spinUntil(
        [&] {
            loader.answerAll();
            return page->strips()->cachedCount() == 2;
        },
        5000));
    const size_t answered = loader.calls.size();
    PlacePhotos* strip = stripOf(QStringLiteral("b"));
    ASSERT_NE(strip, nullptr);
    ASSERT_TRUE(spinUntil([&] { return loader.calls.size() > answered || !strip->isLoading(); }, 5000));
    ASSERT_TRUE(strip->isLoading()) << "left unanswered: the live strip is still loading";
    QWidget* below = page->view()->rowWidget()->belowWidget();
    const QImage shown = below->grab().toImage();
    const QPoint firstPicture(
        LocationPhotosDelegate::kStripIndent + 20, LocationPhotosDelegate::kThumbnail.height() / 2);
    EXPECT_EQ(QColor(shown.pixel(firstPicture)), orvanta::test::tile().pixelColor(0, 0));
}

TEST_F(PhotosTab, ARefreshKeepsNoStripFromALoadStartedBeforeIt)
{
    open();
    // The painted rows' loads (a's three photos, b's link) are held until the refresh has ended.
    ASSERT_TRUE(spinUntil([&] { return loader.calls.size() == 4; }, 5000));
    waitForTask(page->refresh());
    QCoreApplication::processEvents();
    for (size_t i = 0; i < 4; ++i)
        loader.calls[i].result.setValue(orvanta::test::tile(Qt::red));
    ASSERT_TRUE(spinUntil(
        [&] {
            loader.answerAll({}, orvanta::test::tile(Qt::blue));
            return page->strips()->cachedCount() == 2;
        },
        5000));
    for (const LocationPhotoEntry& entry : page->listedPlaces()) {
        SCOPED_TRACE(entry.key.toStdString());
        const auto strip = page->strips()->strip(entry.key, entry.signature, entry.place.photos, entry.links);
        ASSERT_TRUE(strip);
        ASSERT_FALSE(strip->images.isEmpty());
        EXPECT_EQ(strip->images[0].pixelColor(0, 0).name(), QColor(Qt::blue).name())
            << "the answer from after the refresh";
    }
    EXPECT_EQ(loader.calls.size(), 8u) << "each row loaded once more";
}

TEST_F(PhotosTab, TheKeyboardMovesThroughTheRowsAndReturnOpensAPlace)
{
    store.places.append(placeWith(QStringLiteral("d"), QStringLiteral("Basilica"), 2));
    waitForTask(places->refresh());
    open();
    settle();
    LocationPhotosListView* view = page->view();
    ASSERT_EQ(view->photosModel()->rowCount(), 3);
    view->setFocus();
    struct Step {
        Qt::Key key;
        int row;
    };
    const Step steps[] = { { Qt::Key_End, 2 }, { Qt::Key_Home, 0 }, { Qt::Key_Down, 1 }, { Qt::Key_Up, 0 },
        { Qt::Key_PageDown, 2 }, { Qt::Key_PageUp, 0 } };
    for (const Step& step : steps) {
        QTest::keyClick(view, step.key);
        EXPECT_EQ(view->currentIndex().row(), step.row) << QKeySequence(step.key).toString().toStdString();
    }
    QTest::keyClick(view, Qt::Key_Down);
    QTest::keyClick(view, Qt::Key_Return);
    EXPECT_EQ(opened, QStringList { QStringLiteral("a") }) << "Basilica, Café Central, Museum";
}

// The view is as tall as all its rows, so a page is the page's own view of them: Page Down moves
// the current row by what shows and keeps it in sight, not to the end of a long list.
TEST_F(PhotosTab, PageDownStepsByWhatThePageShows)
{
    for (int i = 0; i < 40; ++i)
        store.places.append(placeWith(QStringLiteral("p%1").arg(i), QStringLiteral("Place %1").arg(i), 1));
    waitForTask(places->refresh());
    open();
    settle();
    LocationPhotosListView* view = page->view();
    const int rows = view->photosModel()->rowCount();
    ASSERT_EQ(rows, 42);
    view->setFocus();
    view->setCurrentIndex(view->photosModel()->index(0));
    QTest::keyClick(view, Qt::Key_PageDown);
    const int row = view->currentIndex().row();
    EXPECT_GT(row, 1);
    EXPECT_LT(row, rows - 1) << "a page, not the whole list";
    settleEvents();
    const QRect shown = page->list()->viewport()->rect();
    const QRect current(
        view->viewport()->mapTo(page->list()->viewport(), view->visualRect(view->currentIndex()).topLeft()),
        view->visualRect(view->currentIndex()).size());
    EXPECT_TRUE(shown.intersects(current)) << "the current row is brought into view";
    QTest::keyClick(view, Qt::Key_PageUp);
    EXPECT_EQ(view->currentIndex().row(), 0);
}

// Pictures for a person to look at: the tab with rows and the empty tab.
TEST_F(PhotosTab, RendersWithRowsAndEmpty)
{
    const QString folder = QStringLiteral(ORVANTA_RENDER_DIR);
    QDir().mkpath(folder);
    open();
    host.resize(420, 900);
    navigator->resize(host.size());
    settle();
    ASSERT_TRUE(spinUntil(
        [&] {
            loader.answerAll();
            return page->strips()->cachedCount() == 2;
        },
        5000));
    const QImage rows = host.grab().toImage();
    EXPECT_TRUE(rows.save(folder + QStringLiteral("/location_photos_rows.png")));
    page->setSearchText(QStringLiteral("nothing like this"));
    settleEvents();
    EXPECT_TRUE(host.grab().toImage().save(folder + QStringLiteral("/location_photos_empty.png")));
}

} // namespace
