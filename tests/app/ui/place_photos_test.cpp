// The place photo strip and its viewer: which photos show, how they load, removal, and paging.
#include "localization_scope.h"
#include "services/places_store_fake.h"
#include "support/page_dump.h"
#include "support/scripted_image_loader.h"
#include "support/spin_until.h"
#include "toolkit/navigator.h"
#include "toolkit/snackbar.h"
#include "toolkit/theme.h"
#include "ui/place_pieces/place_photo_gallery.h"
#include "ui/place_pieces/place_photos.h"
#include "ui/theme/orvanta_theme.h"

#include <QAbstractButton>
#include <QDir>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace orvanta;
using orvanta::test::ScriptedLoader;
using orvanta::test::spinUntil;
using orvanta::test::tile;

namespace {

// Paths count from 0, so records(2) gives user-1/p0.jpg and user-1/p1.jpg. The owner in the path
// matches the user the signing test signs in.
PlacePhotoRecords records(int count)
{
    PlacePhotoRecords photos;
    for (int i = 0; i < count; ++i)
        photos.append(Json { { "path", QStringLiteral("user-1/p%1.jpg").arg(i).toStdString() } });
    return photos;
}

// linksOf(2) gives the addresses ending in l0.jpg and l1.jpg. In a strip, links follow the stored
// photos, so with two photos the first link has index 2.
QStringList linksOf(int count)
{
    QStringList links;
    for (int i = 0; i < count; ++i)
        links.append(QStringLiteral("https://images.example/l%1.jpg").arg(i));
    return links;
}

TEST(ImportedPhotoLinks, KeepsHttpsLinksWithHostOnceInOrder)
{
    struct Case {
        const char* name;
        const char* metadata;
        QStringList links;
    };
    // In the mixed case the http link, the link with a user name and password, and the number are
    // dropped, and the last entry repeats the first, so one link remains of five. A value that is
    // not a list counts as no links, even if it contains a good address.
    const Case cases[] = {
        { "mixed", R"({"photo_links":["https://a.example/1.jpg","http://a.example/2.jpg",
                       "https://me:pw@a.example/3.jpg",7,"https://a.example/1.jpg"]})",
            { QStringLiteral("https://a.example/1.jpg") } },
        { "order", R"({"photo_links":["https://b.example/x","https://a.example/y","https://b.example/x"]})",
            { QStringLiteral("https://b.example/x"), QStringLiteral("https://a.example/y") } },
        { "no host", R"({"photo_links":["https:///x.jpg","https:x.jpg",""]})", {} },
        { "not a list", R"({"photo_links":"https://a.example/1.jpg"})", {} },
        { "object", R"({"photo_links":{"a":"https://a.example/1.jpg"}})", {} },
        { "absent", R"({})", {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SavedPlace place;
        place.importMetadata = Json::parse(c.metadata);
        EXPECT_EQ(importedPhotoLinks(place), c.links);
    }
}

// The strip sits on a page inside a navigator because it opens its confirmation and its viewer as
// further routes. Time stands still unless a test advances the clock, and loads wait for the
// scripted loader, so a test decides the order of answers, failures and time-outs.
struct PhotoStrip : ::testing::Test {
    QWidget host;
    Navigator* navigator = nullptr;
    SnackbarMessenger* messenger = nullptr;
    InMemoryPlacesStore store;
    ScriptedLoader loader;
    FakeClock clock;
    PlacePhotos* strip = nullptr;
    QList<int> loadedCounts;
    QList<int> removedPhotos;
    QStringList removedLinks;
    std::exception_ptr removeFailure;

    void SetUp() override
    {
        installLocalizations(&host);
        ImageLoader::install(&host, &loader);
        host.resize(800, 600);
        navigator = new Navigator(&host);
        // No layout manages the navigator, so it has to be given the host's size by hand.
        navigator->resize(host.size());
        auto* page = new QWidget;
        auto* column = new QVBoxLayout(page);
        strip = new PlacePhotos(&store, page);
        strip->setClock(&clock);
        // Every report is kept, not just the last, so that tests can see a repeated or superfluous
        // one.
        strip->setOnLoaded([this](int count) { loadedCounts.append(count); });
        column->addWidget(strip);
        column->addStretch(1);
        navigator->pushRoute(new Route(page, Route::Kind::page, QStringLiteral("first")));
        messenger = new SnackbarMessenger(&host);
        host.show();
    }

    // Sets handlers that record what they were asked to remove and then fail if removeFailure is
    // set. The recording comes first, so a failing removal still shows which photo was passed on.
    void removable()
    {
        strip->setOnRemovePhoto([this](int index) -> QCoro::Task<void> {
            removedPhotos.append(index);
            if (removeFailure)
                std::rethrow_exception(removeFailure);
            co_return;
        });
        strip->setOnRemoveLink([this](QString link) -> QCoro::Task<void> {
            removedLinks.append(link);
            if (removeFailure)
                std::rethrow_exception(removeFailure);
            co_return;
        });
    }

    // Photos and links are set before events run, so that both go into one load and one report.
    void show(int photos, int links, const QStringList& failing = {})
    {
        strip->setPhotos(records(photos));
        strip->setLinks(linksOf(links));
        settle(failing);
    }
    // Answers what is requested with the given keys failing, waits for the load to end, and then
    // runs the event loop once more for work still queued. A failed wait returns from this helper
    // alone; the test goes on.
    void settle(const QStringList& failing = {})
    {
        loader.answerAll(failing);
        ASSERT_TRUE(spinUntil([&] { return !strip->isLoading(); }, 5000));
        QCoreApplication::processEvents();
    }
    template <typename T = QWidget> T* find(const QString& name) const { return host.findChild<T*>(name); }
};

TEST_F(PhotoStrip, ShowsStoredPhotosThenLinksKeyedByPathAtFiveHundred)
{
    show(2, 1);
    EXPECT_EQ(strip->shownIndexes(), (QList<int> { 0, 1, 2 }));
    // Requests follow the order of the strip, so the link comes third. The stored photos are keyed
    // by path and not by signed address.
    ASSERT_EQ(loader.calls.size(), 3u);
    EXPECT_EQ(loader.calls[0].request.key, QStringLiteral("user-1/p0.jpg"));
    EXPECT_EQ(loader.calls[2].request.key, linksOf(1)[0]);
    EXPECT_EQ(loader.calls[0].request.width, 500);
    EXPECT_TRUE(find(QStringLiteral("place-photo-thumbnail-2")));
    EXPECT_EQ(loadedCounts, QList<int> { 3 });
    // Both stored photos are signed in one request, and the link needs no signing.
    EXPECT_EQ(store.calls.count(QStringLiteral("photoUrls")), 1);
}

TEST_F(PhotoStrip, SigningFailuresLeaveStoredPhotosOutOrListThemMissing)
{
    struct Case {
        const char* name;
        bool signedIn;
        bool showUnavailable;
        QList<int> missing;
    };
    // Two stored photos take indexes 0 and 1, so the link is 2 and must show in every case. The
    // unsigned photos are listed as missing only when unavailable ones are wanted; otherwise they
    // are silently left out.
    const Case cases[] = {
        { "signed out", false, false, {} },
        { "refused, detail", true, false, {} },
        { "refused, editor", true, true, { 0, 1 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store.setUser(c.signedIn ? std::optional<QString>(QStringLiteral("user-1")) : std::nullopt);
        if (c.signedIn)
            store.failNext(QStringLiteral("photoUrls"), StateError(QStringLiteral("Object not found")));
        strip->setShowUnavailable(c.showUnavailable);
        // The handlers make photos removable, which the last loop relies on: a missing photo must
        // still offer its delete button, or it could not be taken out of the place.
        removable();
        show(2, 1);
        EXPECT_EQ(strip->shownIndexes(), QList<int> { 2 });
        EXPECT_EQ(strip->missingIndexes(), c.missing);
        for (int index : c.missing)
            EXPECT_TRUE(find<QAbstractButton>(QStringLiteral("delete-place-photo-%1").arg(index)));
    }
}

TEST_F(PhotoStrip, LoadsInBatchesOfThreeAndLeavesOutFailuresAndTimeOuts)
{
    strip->setPhotos(records(2));
    // Two photos, three good links and one http link take indexes 0 to 5. The first batch is 0, 1
    // and 2: the first loads, the second fails and the third is left without an answer. The second
    // batch is 3 and 4, so 0, 3 and 4 remain.
    strip->setLinks(linksOf(3) << QStringLiteral("http://plain.example/x.jpg"));
    ASSERT_TRUE(spinUntil([&] { return loader.calls.size() == 3; }, 5000));
    QCoreApplication::processEvents();
    EXPECT_EQ(loader.pending(), 3);
    loader.calls[0].result.setValue(tile());
    loader.calls[1].result.setError(std::make_exception_ptr(FormatError(QStringLiteral("Not an image"))));
    QCoreApplication::processEvents();
    EXPECT_EQ(loader.calls.size(), 3u) << "the next batch waits for the whole batch";
    // Index 2 has no answer, and this time-out is what ends it and with it the batch.
    clock.advance(PlacePhotos::loadTimeoutMs);
    // Five requests and not six, because the http link is refused before it reaches the loader.
    ASSERT_TRUE(spinUntil([&] { return loader.calls.size() == 5; }, 5000));
    settle();
    // Index 5 (the http link) never loads.
    EXPECT_EQ(strip->shownIndexes(), (QList<int> { 0, 3, 4 }));
    EXPECT_EQ(loadedCounts, QList<int> { 3 });
}

TEST_F(PhotoStrip, ANewerLoadDiscardsTheOlder)
{
    strip->setPhotos(records(2));
    ASSERT_TRUE(spinUntil([&] { return loader.calls.size() == 2; }, 5000));
    // Replaces the list while both loads of the first one are still open. The answers given below
    // reach the old requests as well.
    strip->setPhotos(records(1));
    strip->setLinks(linksOf(1));
    loader.answerAll();
    ASSERT_TRUE(spinUntil([&] { return !strip->isLoading(); }, 5000));
    QCoreApplication::processEvents();
    EXPECT_EQ(strip->shownIndexes(), (QList<int> { 0, 1 }));
    // Both loads would have counted two photos, so it is the single entry that shows the older one
    // reported nothing.
    EXPECT_EQ(loadedCounts, QList<int> { 2 });
}

TEST_F(PhotoStrip, NothingToShowTakesNoSpace)
{
    show(0, 0);
    EXPECT_FALSE(strip->isVisible());
    // One photo that fails must leave the strip as hidden as an empty list does.
    show(1, 0, { QStringLiteral("user-1/p0.jpg") });
    EXPECT_FALSE(strip->isVisible());
}

TEST_F(PhotoStrip, RemovalAsksFirstAndLeavesTheListsToTheOwner)
{
    struct Case {
        const char* name;
        int index;
        bool confirm;
        bool fails;
        QList<int> photos;
        QStringList links;
    };
    // With two stored photos, index 2 is the first link and is passed on as its text, while index
    // 1 is passed as a number. A cancelled removal calls no handler; a failing one has called it
    // before the error is shown.
    const Case cases[] = {
        { "first link passes its text", 2, true, false, {}, { linksOf(1)[0] } },
        { "stored photo passes its index", 1, true, false, { 1 }, {} },
        { "cancelled", 0, false, false, {}, {} },
        { "failing", 0, true, true, { 0 }, {} },
    };
    removable();
    show(2, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        removedPhotos.clear();
        removedLinks.clear();
        // Set for each case, and reset to null by the others, so that a failure does not carry
        // over to the next one.
        removeFailure
            = c.fails ? std::make_exception_ptr(supabase::NetworkError(QStringLiteral("offline"))) : nullptr;
        auto* remove = find<QAbstractButton>(QStringLiteral("delete-place-photo-%1").arg(c.index));
        ASSERT_TRUE(remove);
        remove->click();
        ASSERT_TRUE(spinUntil([&] { return find(QStringLiteral("confirm-photo-removal")); }, 5000));
        if (c.confirm) {
            find<QAbstractButton>(QStringLiteral("confirm-photo-removal"))->click();
        } else {
            // Leaving the confirmation without pressing its button counts as a refusal.
            navigator->pop();
        }
        // The confirmation has to be gone as well as the work finished, or the next round could
        // find the old button and press it.
        ASSERT_TRUE(spinUntil(
            [&] { return !strip->isBusy() && !find(QStringLiteral("confirm-photo-removal")); }, 5000));
        QCoreApplication::processEvents();
        EXPECT_EQ(removedPhotos, c.photos);
        EXPECT_EQ(removedLinks, c.links);
        if (c.fails)
            EXPECT_TRUE(spinUntil(
                [&] { return messenger->currentText() == QStringLiteral("Operation failed. Try again."); },
                5000))
                << messenger->currentText().toStdString();
        else
            EXPECT_TRUE(messenger->currentText().isEmpty());
        // Even a successful removal leaves three photos in the strip: it changes when its owner
        // sets new lists, which this test does not do.
        EXPECT_EQ(strip->shownIndexes(), (QList<int> { 0, 1, 2 }));
        // The message would otherwise still be there when the next case expects an empty text.
        messenger->clear();
    }
}

TEST_F(PhotoStrip, APhotoThatCannotBeDrawnIsHidden)
{
    strip->setPhotos(records(2));
    ASSERT_TRUE(spinUntil([&] { return loader.calls.size() == 2; }, 5000));
    loader.calls[0].result.setValue(tile());
    // A null image arrives as a success, so it is counted at first and turns out to be unusable
    // only when it is to be drawn. This gives two reports, 2 and then 1.
    loader.calls[1].result.setValue(QImage());
    ASSERT_TRUE(spinUntil([&] { return loadedCounts.size() == 2; }, 5000));
    EXPECT_EQ(loadedCounts, (QList<int> { 2, 1 }));
    EXPECT_EQ(strip->shownIndexes(), QList<int> { 0 });
}

TEST_F(PhotoStrip, TheOnlyPhotoUnavailableInTheViewerClosesItAndHidesIt)
{
    show(1, 0);
    strip->openPhoto(0);
    // The first call was the thumbnail. The second is the viewer's own load, and depth 2 means
    // that the viewer's route lies over the page.
    ASSERT_TRUE(spinUntil([&] { return navigator->depth() == 2 && loader.calls.size() == 2; }, 5000));
    EXPECT_EQ(store.calls.count(QStringLiteral("photoUrls")), 2) << "a fresh signed address";
    loader.calls[1].result.setError(std::make_exception_ptr(supabase::NetworkError(QStringLiteral("404"))));
    // The viewer had one photo, so losing it leaves nothing to page through and the route closes.
    // The strip drops the photo too and reports 0 after its earlier 1.
    ASSERT_TRUE(spinUntil([&] { return navigator->depth() == 1 && strip->shownIndexes().isEmpty(); }, 5000));
    EXPECT_EQ(loadedCounts, (QList<int> { 1, 0 }));
}

// Opens the gallery directly, without a strip, so that paging, zoom and closing are tested apart
// from loading the list. The gallery belongs to its route, and the helpers below need open() to
// have been called first.
struct PhotoViewer : ::testing::Test {
    QWidget host;
    Navigator* navigator = nullptr;
    ScriptedLoader loader;
    InMemoryPlacesStore store;
    PlacePhotoGallery* gallery = nullptr;
    QList<int> unavailable;

    void SetUp() override
    {
        installLocalizations(&host);
        ImageLoader::install(&host, &loader);
        host.resize(900, 700);
        navigator = new Navigator(&host);
        navigator->resize(host.size());
        navigator->pushRoute(new Route(new QWidget, Route::Kind::page, QStringLiteral("first")));
        host.show();
    }

    void open(int count, int initial = 0)
    {
        QList<PlaceGalleryPhoto> photos;
        for (int i = 0; i < count; ++i) {
            const QString link = QStringLiteral("https://images.example/%1.jpg").arg(i);
            // Indexes start at 10 so that they cannot be mistaken for page numbers: page 1 holds
            // photo 11. The address comes from a coroutine, as a signed one would, and the link is
            // captured by value because it is asked for after this loop has ended.
            photos.append({ 10 + i, tile(), [link]() -> QCoro::Task<QString> { co_return QString(link); } });
        }
        // The session changes are what tells the gallery that its user has signed out.
        gallery = new PlacePhotoGallery(
            photos, initial, [this](int index) { unavailable.append(index); }, store.sessionChanges());
        navigator->pushRoute(new Route(gallery, Route::Kind::page, QStringLiteral("place-photo-gallery")));
        QCoreApplication::processEvents();
    }
    QString counter() const
    {
        return gallery->findChild<QLabel*>(QStringLiteral("photo-gallery-counter"))->text();
    }
    QAbstractButton* button(const char* key) const
    {
        return gallery->findChild<QAbstractButton*>(QString::fromLatin1(key));
    }
    void key(Qt::Key k) { QTest::keyClick(gallery, k); }
    // The first page stays on the navigator, so a depth of 1 means that the gallery's route is
    // gone.
    bool closed() const { return navigator->depth() == 1; }
};

TEST_F(PhotoViewer, OnePhotoHasNoArrows)
{
    open(1);
    EXPECT_EQ(counter(), QStringLiteral("1 / 1"));
    EXPECT_FALSE(button("photo-gallery-previous")->isVisible());
    EXPECT_FALSE(button("photo-gallery-next")->isVisible());
}

TEST_F(PhotoViewer, ArrowsAndKeysStopAtTheEnds)
{
    open(3);
    // The arrow keys and Escape go to the widget with focus, so the gallery must take it on
    // opening.
    EXPECT_TRUE(gallery->hasFocus());
    EXPECT_FALSE(button("photo-gallery-previous")->isEnabled());
    key(Qt::Key_Left);
    EXPECT_EQ(counter(), QStringLiteral("1 / 3"));
    // One key press and one click lead from the first photo to the third, which checks both ways
    // of paging.
    key(Qt::Key_Right);
    button("photo-gallery-next")->click();
    EXPECT_EQ(counter(), QStringLiteral("3 / 3"));
    EXPECT_FALSE(button("photo-gallery-next")->isEnabled());
    key(Qt::Key_Right);
    // Pages count from 0 and the counter from 1, so page 2 reads "3 / 3", and another key press
    // leaves it there.
    EXPECT_EQ(gallery->page(), 2);
    key(Qt::Key_Escape);
    EXPECT_TRUE(spinUntil([&] { return closed(); }, 5000));
}

TEST_F(PhotoViewer, ZoomedPhotoHoldsThePageUntilDoubleClicked)
{
    open(3, 1);
    GalleryImage* image = gallery->currentImage();
    ASSERT_TRUE(image);
    EXPECT_EQ(image->objectName(), QStringLiteral("gallery-photo-11"));
    QTest::mouseDClick(image, Qt::LeftButton, {}, image->rect().center());
    ASSERT_TRUE(gallery->isZoomed());
    EXPECT_FALSE(button("photo-gallery-next")->isEnabled());
    // While zoomed, both keys must be ignored. Each is tried, since the opened page has a
    // neighbour on either side.
    key(Qt::Key_Right);
    key(Qt::Key_Left);
    const QPoint centre = image->rect().center();
    QTest::mousePress(image, Qt::LeftButton, {}, centre);
    // Ten steps of 40 pixels drag the photo 400 pixels to the left, far enough that the movement
    // has to be taken by the photo and not by the page.
    for (int step = 1; step <= 10; ++step)
        QTest::mouseMove(image, centre - QPoint(step * 40, 0), 10);
    QTest::mouseRelease(image, Qt::LeftButton, {}, centre - QPoint(400, 0), 10);
    QCoreApplication::processEvents();
    EXPECT_EQ(gallery->page(), 1);
    EXPECT_EQ(image->x(), 0) << "the page stays put while its photo pans";
    // Panning stops at the photo's edges, and scale stays within 1..5.
    image->setTransformation(QTransform(9, 0, 0, 9, 1e6, 1e6));
    // A scale of 9 is brought down to 5. The offset of a million would push the photo far to the
    // right and leave a gap, so its left edge must be back at or before 0.
    const QRectF shown = image->transformation().mapRect(QRectF(image->rect()));
    EXPECT_DOUBLE_EQ(image->transformation().m11(), 5.0);
    EXPECT_LE(shown.left(), 0.0);
    // The second double click undoes the zoom, after which the same key that was ignored above
    // turns the page.
    QTest::mouseDClick(image, Qt::LeftButton, {}, image->rect().center());
    EXPECT_FALSE(gallery->isZoomed());
    key(Qt::Key_Right);
    EXPECT_EQ(gallery->page(), 2);
}

TEST_F(PhotoViewer, AnUnavailablePhotoLeavesAndThePageFollowsTheShownPhoto)
{
    // The pages hold photos 10 to 14 and the gallery opens on page 3, photo 13. When photo 12
    // before it fails, four remain and photo 13 moves to page 2, so the counter goes from "4 / 5"
    // to "3 / 4" with the same picture in view.
    open(5, 3);
    EXPECT_EQ(counter(), QStringLiteral("4 / 5"));
    // Pages beside the current one load too; fail page 3's full-size photo.
    auto call = std::find_if(loader.calls.begin(), loader.calls.end(),
        [](const ScriptedLoader::Call& c) { return c.request.key.endsWith(QStringLiteral("/2.jpg")); });
    // Stops the test if the neighbour was not requested, since the iterator could then not be used
    // below.
    ASSERT_NE(call, loader.calls.end());
    call->result.setError(std::make_exception_ptr(FormatError(QStringLiteral("Not an image"))));
    ASSERT_TRUE(spinUntil([&] { return counter() == QStringLiteral("3 / 4"); }, 5000));
    EXPECT_EQ(gallery->currentImage()->photo().index, 13);
    EXPECT_EQ(unavailable, QList<int> { 12 });
    // Photo 12 has already left the gallery, so a second report must not reach the owner again.
    gallery->reportUnavailable(12);
    QCoreApplication::processEvents();
    EXPECT_EQ(unavailable, QList<int> { 12 }) << "reported once";
}

TEST_F(PhotoViewer, SignOutClosesIt)
{
    open(2);
    // Another user signing in does not close the viewer; losing the user does.
    store.setUser(QStringLiteral("user-2"));
    QCoreApplication::processEvents();
    EXPECT_FALSE(closed());
    store.setUser(std::nullopt);
    EXPECT_TRUE(spinUntil([&] { return closed(); }, 5000));
    // The closed gallery must have let go of the store, or later session changes would be
    // delivered to it.
    EXPECT_EQ(store.listenerCount(), 0);
}

} // namespace

namespace {

// Matches what the page shows with its stored dump.
void expectShown(QWidget& widget, const QString& name)
{
    EXPECT_TRUE(orvanta::test::matchesPageDump(widget, name));
}

TEST(PhotoRenders, StripWithAMissingPhotoAndTheViewer)
{
    // The style is installed before the widgets are made and the theme applied before the strip is
    // built, so that the dumps are taken with the app's own look.
    Theme::installStyle();
    QWidget page;
    installLocalizations(&page);
    Theme::apply(&page, orvantaTheme(Appearance {}));
    page.setAutoFillBackground(true);
    ScriptedLoader loader;
    ImageLoader::install(&page, &loader);
    InMemoryPlacesStore store;
    auto* navigator = new Navigator(&page);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 16);
    auto* strip = new PlacePhotos(&store, content);
    // Keeps the photo that fails below in the strip as a missing one, so the first dump covers
    // both loaded and missing photos.
    strip->setShowUnavailable(true);
    strip->setOnRemovePhoto([](int) -> QCoro::Task<void> { co_return; });
    strip->setPhotos(records(3));
    column->addWidget(strip);
    column->addStretch(1);
    navigator->pushRoute(new Route(content, Route::Kind::page, QStringLiteral("first")));
    // The dumps are taken at set sizes, 560 x 260 here and 720 x 480 for the viewer, so that the
    // layout is the same on each run.
    page.resize(560, 260);
    navigator->resize(page.size());
    page.show();
    ASSERT_TRUE(spinUntil([&] { return loader.calls.size() == 3; }, 5000));
    // Two different colours let the dump show which picture stands in which place.
    loader.calls[0].result.setValue(tile(QColor(200, 120, 40)));
    loader.calls[1].result.setValue(tile(QColor(40, 120, 200)));
    loader.calls[2].result.setError(std::make_exception_ptr(FormatError(QStringLiteral("Not an image"))));
    ASSERT_TRUE(spinUntil([&] { return !strip->isLoading(); }, 5000));
    QCoreApplication::processEvents();
    EXPECT_EQ(strip->missingIndexes(), QList<int> { 2 });
    expectShown(page, QStringLiteral("place-photo-strip"));

    page.resize(720, 480);
    navigator->resize(page.size());
    // No load is answered after this, so the second dump holds the viewer as it is before a
    // full-size photo arrives.
    strip->openPhoto(1);
    ASSERT_TRUE(spinUntil([&] { return navigator->depth() == 2; }, 5000));
    QCoreApplication::processEvents();
    expectShown(page, QStringLiteral("place-photo-gallery"));
}

} // namespace
