// The place detail page opened through its entry, as the home opens it: what it shows for a place,
// and how each action changes the place, reports failures and leaves the page.
#include "app_localizations.h"
#include "core/errors.h"
#include "links/neighbour_links.h"
#include "links/routes.h"
#include "links/sharing.h"
#include "localization_scope.h"
#include "map/map_scene.h"
#include "models/collection_presentation.h"
#include "places/ui/place_detail.h"
#include "platform/file_selector.h"
#include "root/fill_neighbour_links.h"
#include "services/automatic_place_information.h"
#include "services/places_store_fake.h"
#include "services/travel_operation.h"
#include "support/recording_map.h"
#include "support/scripted_image_loader.h"
#include "support/spin_until.h"
#include "toolkit/dialogs.h"
#include "toolkit/navigator.h"
#include "toolkit/snackbar.h"
#include "ui/place_pieces/place_photos.h"
#include "ui/shared/texts_of.h"

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace orvanta;
using orvanta::test::RecordingMap;
using orvanta::test::settleEvents;
using orvanta::test::spinUntil;

namespace {

// Carried by each storedPlace(), so the tests can tell the page's own place from "another" or from
// the "queued-1" ids that publish() makes.
const QString kId = QStringLiteral("5b0c5a4e-8d1f-4c53-9a44-0f6e2a7d9c11");

// Records the language of every save; a save can be held until the test lets it go.
class RecordingStore : public InMemoryPlacesStore {
public:
    QStringList languages;
    // Empty lets saves run straight through. Once set, a save waits until the test calls
    // setValue() on it, which keeps the page in its busy state for as long as a test needs.
    std::optional<Completion<void>> gate;

    QCoro::Task<SavedPlace> save(SavedPlace place, QString language) override
    {
        // Noted before the gate and before the base class can fail, so a refused save counts too:
        // one failed and one held save leave two entries.
        languages.append(language);
        if (gate) {
            // A copy shares its state with the gate, so setValue() on the member still wakes this
            // one, and the coroutine waits on an object in its own frame.
            Completion<void> wait = *gate;
            co_await wait;
        }
        co_return co_await InMemoryPlacesStore::save(std::move(place), std::move(language));
    }
};

// Returns an equal value on each call, so "the page kept its place" can be checked by comparing
// with a new call. It has an id and an icon, but no status, rating, photos or notes.
SavedPlace storedPlace()
{
    SavedPlace place;
    place.id = kId;
    place.name = QStringLiteral("Duomo di Milano");
    place.point = PlacePoint { 45.4642, 9.1916 };
    place.address = QStringLiteral("Piazza del Duomo");
    place.city = QStringLiteral("Milano");
    place.country = QStringLiteral("IT");
    place.icon = QStringLiteral("⛪");
    return place;
}

// Only records, with no image files behind them. photos(2) gives user-1/photo-0.png and
// user-1/photo-1.png, so a path tells which index an action took.
PlacePhotoRecords photos(int count)
{
    PlacePhotoRecords records;
    for (int i = 0; i < count; ++i)
        records.append(Json { { "path", QStringLiteral("user-1/photo-%1.png").arg(i).toStdString() } });
    return records;
}

// Opens the page through its entry above a home route, with the store, picker, editor, icon
// chooser and cover replaced by parts that a test scripts or that note what they were given. A
// test sets the answers, calls args() and then open(), presses widgets by object name, lets the
// events settle and reads the page, the store and the lists below.
struct PlaceDetailPage : ::testing::Test {
    QWidget host;
    Navigator* navigator = nullptr;
    QWidget* home = nullptr;
    SnackbarMessenger* messenger = nullptr;
    test::ScriptedLoader loader;
    NeighbourLinks links;
    RecordingStore store;
    std::shared_ptr<FakeImagePicker> picker = std::make_shared<FakeImagePicker>();
    QTemporaryDir files;

    // The background information queue: a published place is whatever `persisted` holds.
    std::optional<SavedPlace> persisted;
    // Its three functions give the account, the found information and the stored result. The last
    // one ignores the job and answers with `persisted`, so a test decides what is published
    // whatever was queued.
    AutomaticPlaceInformation updates {
        [] { return std::optional<QString>(QStringLiteral("user-1")); },
        [](PlaceInformationJob) -> QCoro::Task<Json> { co_return Json::object(); },
        [this](PlaceInformationJob, Json) -> QCoro::Task<std::optional<SavedPlace>> { co_return persisted; },
    };

    QList<std::optional<QString>> iconAnswers; // what the icon chooser answers, in turn
    int iconRequests = 0;
    QList<QString> deleted;
    // Thrown by one deletion and then cleared, so the next attempt succeeds without further
    // set-up.
    std::exception_ptr deleteFailure;
    // Empty stands for an editor left without saving; a place stands for a saved edit.
    std::optional<SavedPlace> editAnswer;
    QList<SavedPlace> photosChanged;
    QList<TourSharingArgs> shared;
    QList<TourDestinationCoverArgs> covers;

    void SetUp() override
    {
        installLocalizations(&host);
        ImageLoader::install(&host, &loader);
        NeighbourLinks::install(&host, &links);
        host.resize(700, 900);
        navigator = new Navigator(&host);
        navigator->resize(host.size());
        messenger = new SnackbarMessenger(&host);
        home = new QWidget;
        new QVBoxLayout(home);
        // The home page is the bottom route, so a depth of 1 means that everything above it has
        // closed.
        navigator->pushRoute(new Route(home, Route::Kind::page, QStringLiteral("home")));
        host.show();
        // Fills the links first, so that the cover set below replaces the real one; in the other
        // order the recorder would be overwritten. The host was given the address of `links`, so
        // filling it after the install still counts.
        fillNeighbourLinks(links);
        // The card itself asks public photo services; here it only records what the page hands it.
        links.compactTourDestinationCover = [this](const TourDestinationCoverArgs& cover) -> QWidget* {
            covers.append(cover);
            // Parented as the real card would be, so it lives and dies with the page and can be
            // found below it.
            auto* card = new QWidget(cover.parent);
            card->setObjectName(QStringLiteral("cover-stand-in"));
            return card;
        };
    }
    void TearDown() override
    {
        // `host` is the first member and thus destroyed last, after the store, the queue and the
        // lists that the page's callbacks use. The routes have to close here, while all of those
        // still exist.
        navigator->closeAll();
        settleEvents();
    }

    PlaceDetailArgs args(const SavedPlace& place)
    {
        // The store holds exactly this place afterwards, so a second args() in one test replaces
        // the earlier content. The recording lists are not reset and go on growing.
        store.places = { place };
        PlaceDetailArgs a;
        a.place = place;
        a.collections = { PlaceCollection {
            QStringLiteral("c-1"), QStringLiteral("Churches"), {}, QStringLiteral("⛪") } };
        a.tags = { PlaceTag { QStringLiteral("t-2"), QStringLiteral("Art"), QStringLiteral("🎨") },
            PlaceTag { QStringLiteral("t-1"), QStringLiteral("Rooftops"), QStringLiteral("🏙") } };
        a.mapBuilder = [](const MapScene& scene) { return new RecordingMap(scene); };
        a.store = &store;
        a.onEdit = [this](SavedPlace) -> QCoro::Task<std::optional<SavedPlace>> { co_return editAnswer; };
        a.onDelete = [this](QString id) -> QCoro::Task<void> {
            // Noted before the failure is thrown, so `deleted` counts attempts and not successes.
            deleted.append(id);
            if (deleteFailure)
                std::rethrow_exception(std::exchange(deleteFailure, nullptr));
            co_return;
        };
        a.collectionName = [](const QString& id) -> std::optional<QString> {
            if (id == QStringLiteral("c-1"))
                return QStringLiteral("Churches");
            return std::nullopt;
        };
        a.onPhotosChanged = [this](const SavedPlace& changed) { photosChanged.append(changed); };
        // Counts each request, then takes the next scripted answer. With the list used up it
        // answers nothing, which is the same as a cancelled choice.
        a.chooseIcon = [this](QWidget*) -> QCoro::Task<std::optional<QString>> {
            ++iconRequests;
            co_return iconAnswers.isEmpty() ? std::nullopt : iconAnswers.takeFirst();
        };
        a.imagePicker = picker;
        a.informationUpdates = &updates;
        return a;
    }

    // Opens the page through its entry, as the home does, and answers it.
    PlaceDetail* open(PlaceDetailArgs a)
    {
        // The entry's task lasts as long as the page is open, so it runs detached and the settling
        // lets the page be built. Null is returned if no active page came of it.
        runDetached(links.placeDetail(home, a));
        settleEvents();
        return page();
    }
    PlaceDetail* page() const
    {
        // deleteLater() only posts an event, so pending deletions are carried out first; otherwise
        // a page that has just closed could still be found.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        auto* found = navigator->findChild<PlaceDetail*>(QStringLiteral("place-detail"));
        // Being found in the tree is not enough: a page whose route is no longer active gives
        // null, which is how the tests see that it was left.
        return found && Navigator::routeOf(found) && Navigator::routeOf(found)->isActive() ? found : nullptr;
    }
    template <typename T = QWidget> T* find(const QString& key) const
    {
        // Searches the whole window, dialogs included, and returns the first match. Widgets
        // already given up are deleted first, so that one of them is not returned in place of its
        // successor.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return host.findChild<T*>(key);
    }
    QString text(const QString& key) const
    {
        auto* label = find<QLabel>(key);
        // A missing or hidden label gives an empty text, so comparing with a real text also proves
        // that the label is shown. Visibility is judged relative to the host, so a label scrolled
        // out of view still counts.
        return label && label->isVisibleTo(&host) ? label->text() : QString();
    }
    bool visible(const QString& key) const
    {
        auto* widget = find(key);
        return widget && widget->isVisibleTo(&host);
    }
    // Sends a real mouse click, which a disabled button ignores; tests rely on this to show that
    // an action is not offered.
    void press(const QString& key) { QTest::mouseClick(find<QAbstractButton>(key), Qt::LeftButton); }
    QString snack() const { return messenger->currentText(); }

    QString imageFile()
    {
        // Each call writes the same path again, inside a directory that is removed with the
        // fixture.
        const QString path = files.filePath(QStringLiteral("photo.png"));
        QImage image(24, 16, QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
        image.save(path);
        return path;
    }
    // Publishes a place from the background queue.
    void publish(const SavedPlace& place)
    {
        SavedPlace pending = storedPlace();
        // The queued place is only a carrier and gets a new id each time: "queued-1", then
        // "queued-2". What reaches the page is `persisted`, under that place's own id.
        pending.id = QStringLiteral("queued-%1").arg(++published);
        pending.webInfo
            = Json::parse(R"({"_automatic_information":{"version":1,"status":"pending","language":"en"}})");
        // Set before enqueue(), because the job reads it when it stores its result.
        persisted = place;
        updates.enqueue(pending);
        settleEvents();
    }
    int published = 0;
};

} // namespace

// Tests the line helpers without a page; all they need is the localizations, installed on the
// application itself.
TEST(PlaceDetailLines, StatusLineAndImportedRating)
{
    installLocalizations(qApp);
    const AppLocalizations& texts = textsOf(qApp);
    struct Case {
        const char* name;
        std::optional<QString> status;
        std::optional<int> rating;
        std::optional<QDate> visited;
        PlaceStatusLine expected;
    };
    // A rating of 4 reads "★ 4/5", while 0 and 9 give no text. A place without a status reads as
    // one still to visit.
    const Case cases[] = {
        { "visited with rating and date", QStringLiteral("visited"), 4, QDate(2025, 3, 12),
            { true, QStringLiteral("Visited"), QStringLiteral("★ 4/5"), QStringLiteral("Mar 12, 2025") } },
        { "wish without either", QStringLiteral("wish"), std::nullopt, std::nullopt,
            { false, QStringLiteral("To visit"), {}, {} } },
        { "no status, rating off the scale", std::nullopt, 9, std::nullopt,
            { false, QStringLiteral("To visit"), {}, {} } },
        { "a date far ahead is shown as stored", QStringLiteral("visited"), 0, QDate(9999, 12, 31),
            { true, QStringLiteral("Visited"), {}, QStringLiteral("Dec 31, 9999") } },
    };
    for (const Case& c : cases) {
        SavedPlace place = storedPlace();
        place.visitStatus = c.status;
        place.rating = c.rating;
        place.visitedOn = c.visited;
        const PlaceStatusLine line = placeStatusLine(place, texts);
        EXPECT_EQ(line.label, c.expected.label) << c.name;
        EXPECT_EQ(line.visited, c.expected.visited) << c.name;
        EXPECT_EQ(line.rating, c.expected.rating) << c.name;
        EXPECT_EQ(line.visitDate, c.expected.visitDate) << c.name;
    }

    // Only a JSON number counts as an imported rating: the string "4.5", true and null give
    // nothing. A whole number is written without decimals, so 4 becomes "4/5" and 4.5 becomes
    // "4.5/5".
    const std::pair<const char*, std::optional<QString>> ratings[] = {
        { R"({"source_rating":4.5})", QStringLiteral("4.5/5") },
        { R"({"source_rating":4})", QStringLiteral("4/5") },
        { R"({"source_rating":"4.5"})", std::nullopt },
        { R"({"source_rating":true})", std::nullopt },
        { R"({"source_rating":null})", std::nullopt },
        { R"({})", std::nullopt },
    };
    for (const auto& [metadata, expected] : ratings) {
        SavedPlace place = storedPlace();
        place.importMetadata = Json::parse(metadata);
        EXPECT_EQ(importedRatingText(place), expected) << metadata;
    }
}

// Collections are resolved through the name function and shown once each, the single collection
// ahead of the list. Tags follow in the order of the tag list and not in the order the place names
// them.
TEST(PlaceDetailLines, ChipsTakeNamedCollectionsOnceThenTagsInListOrder)
{
    // Holds only c-2. c-3 gets its name from `names` below but has no entry here, so its chip
    // needs a fallback icon.
    const QList<PlaceCollection> collections { { QStringLiteral("c-2"), QStringLiteral("Food"), {},
        QStringLiteral("🍝") } };
    const QList<PlaceTag> tags { { QStringLiteral("t-2"), QStringLiteral("Art"), QStringLiteral("🎨") },
        { QStringLiteral("t-1"), QStringLiteral("Roofs"), QStringLiteral("🏙") } };
    const auto names = [](const QString& id) -> std::optional<QString> {
        if (id == QStringLiteral("c-2"))
            return QStringLiteral("Food");
        if (id == QStringLiteral("c-3"))
            return QStringLiteral("Later");
        return std::nullopt;
    };
    SavedPlace place = storedPlace();
    place.collectionId = QStringLiteral("c-3");
    // c-3 repeats the single collection and is dropped, and c-unknown has no name and is dropped
    // too. That leaves c-3 and c-2.
    place.collectionIds = { QStringLiteral("c-2"), QStringLiteral("c-3"), QStringLiteral("c-unknown") };
    // The place names t-1 first, yet Art (t-2) comes out before Roofs (t-1), as in the list.
    // t-missing gives no chip, so the total is two collections and two tags.
    place.tagIds = { QStringLiteral("t-1"), QStringLiteral("t-2"), QStringLiteral("t-missing") };
    const QList<PlaceDetailChip> chips = placeDetailChips(place, collections, tags, names);
    ASSERT_EQ(chips.size(), 4);
    EXPECT_EQ(chips[0].id, QStringLiteral("c-3")); // the single collection first
    // Not among the collections: shown as a collection with the pushpin would be.
    EXPECT_EQ(chips[0].icon, collectionDisplayIcon(QStringLiteral("Later"), kDefaultPlaceIcon));
    EXPECT_EQ(chips[1],
        (PlaceDetailChip { QStringLiteral("c-2"), QStringLiteral("🍝"), QStringLiteral("Food"), false }));
    EXPECT_EQ(chips[2].label, QStringLiteral("Art"));
    EXPECT_EQ(chips[3].label, QStringLiteral("Roofs"));

    SavedPlace unnamed = storedPlace();
    unnamed.collectionIds = { QStringLiteral("c-unknown") };
    unnamed.tagIds = { QStringLiteral("t-missing") };
    EXPECT_TRUE(placeDetailChips(unnamed, collections, tags, names).isEmpty());
}

TEST_F(PlaceDetailPage, ShowsAnEmptyPlaceWithItsPlaceholders)
{
    SavedPlace place = storedPlace();
    place.collectionIds = { QStringLiteral("c-unknown") };
    // Both values have the wrong type, a string for the rating and a string where a list of links
    // belongs, and both have to be left out without disturbing the page.
    place.importMetadata = Json::parse(R"({"source_rating":"4.5","photo_links":"https://a.example/x.jpg"})");
    ASSERT_TRUE(open(args(place)));

    EXPECT_EQ(text(QStringLiteral("detail-description-text")), QStringLiteral("No description yet"));
    EXPECT_EQ(text(QStringLiteral("detail-notes-text")), QStringLiteral("No notes yet"));
    // Six decimals, so 45.4642 becomes 45.464200. The two invisible marks open and close a
    // left-to-right run, which keeps the latitude first inside right-to-left text.
    EXPECT_EQ(text(QStringLiteral("detail-coordinates")), QStringLiteral("\u202A45.464200, 9.191600\u202C"))
        << "latitude first, in either direction";
    EXPECT_EQ(text(QStringLiteral("detail-status-label")), QStringLiteral("To visit"));
    EXPECT_FALSE(visible(QStringLiteral("detail-rating")));
    EXPECT_FALSE(visible(QStringLiteral("detail-photos")));
    EXPECT_TRUE(visible(QStringLiteral("detail-add-photo")));
    EXPECT_TRUE(visible(QStringLiteral("detail-image-search")));
    EXPECT_FALSE(visible(QStringLiteral("detail-collections")));
    EXPECT_FALSE(visible(QStringLiteral("detail-imported-rating")));
    // A saved place can be shared: the sharing page's entry is filled.
    EXPECT_NE(find(QStringLiteral("share-venue")), nullptr);
    // Opening the page shows the place it was given and asks the store for nothing.
    EXPECT_TRUE(store.calls.isEmpty());
}

TEST_F(PlaceDetailPage, ShowsStatusChipsRatingPhotosAndTexts)
{
    SavedPlace place = storedPlace();
    place.visitStatus = QStringLiteral("visited");
    place.rating = 4;
    place.description = QStringLiteral("Gothic cathedral");
    place.collectionIds = { QStringLiteral("c-1") };
    place.tagIds = { QStringLiteral("t-1") };
    place.photos = photos(2);
    place.importMetadata
        = Json::parse(R"({"source_rating":4.5,"photo_links":["https://img.example/a.jpg"]})");
    ASSERT_TRUE(open(args(place)));

    ASSERT_FALSE(covers.isEmpty()); // the cover writes the name
    EXPECT_EQ(covers.last().title, QStringLiteral("Duomo di Milano"));
    EXPECT_EQ(text(QStringLiteral("detail-status-label")), QStringLiteral("Visited"));
    EXPECT_EQ(text(QStringLiteral("detail-rating")), QStringLiteral("★ 4/5"));
    EXPECT_EQ(text(QStringLiteral("detail-description-text")), QStringLiteral("Gothic cathedral"));
    EXPECT_EQ(text(QStringLiteral("detail-imported-rating-text")), QStringLiteral("4.5/5"));
    EXPECT_EQ(text(QStringLiteral("detail-collection-c-1")), QStringLiteral("⛪  Churches"));
    EXPECT_EQ(text(QStringLiteral("detail-tag-t-1")), QStringLiteral("🏙  Rooftops"));
    // The tag list also holds t-2, but this place does not name it, so no chip is built for it.
    EXPECT_EQ(find(QStringLiteral("detail-tag-t-2")), nullptr);
    // The photos are answered before the strip is checked, since shownIndexes() is about images
    // that can be shown.
    loader.answerAll();
    settleEvents();
    auto* strip = find<PlacePhotos>(QStringLiteral("detail-photos"));
    ASSERT_TRUE(strip && strip->isVisibleTo(&host));
    // Stored photos come first and links after them in one numbering: 0 and 1 are the two photos,
    // 2 is the link.
    EXPECT_EQ(strip->shownIndexes(), (QList<int> { 0, 1, 2 }));
    EXPECT_EQ(strip->photos().size(), 2);
    EXPECT_EQ(strip->links(), QStringList { QStringLiteral("https://img.example/a.jpg") });
}

TEST_F(PlaceDetailPage, AddsAPhotoUpToTheLimit)
{
    SavedPlace full = storedPlace();
    // Ten photos are the limit, so the button is disabled from the start; with nine, one more is
    // allowed.
    full.photos = photos(10);
    PlaceDetail* first = open(args(full));
    ASSERT_TRUE(first);
    EXPECT_FALSE(find<QAbstractButton>(QStringLiteral("detail-add-photo"))->isEnabled());
    // Closed before the second page opens, because find() takes the first match in the window and
    // could return this page's button.
    first->backToMap();
    settleEvents();

    SavedPlace nine = storedPlace();
    nine.photos = photos(9);
    PlaceDetail* detail = open(args(nine));
    ASSERT_TRUE(detail);
    auto* add = find<QAbstractButton>(QStringLiteral("detail-add-photo"));
    ASSERT_TRUE(add->isEnabled());
    picker->answer(imageFile());
    press(QStringLiteral("detail-add-photo"));
    ASSERT_TRUE(spinUntil([&] { return !detail->busy(); }, 10'000));

    EXPECT_EQ(snack(), QStringLiteral("Photo added."));
    EXPECT_EQ(detail->place().photos.size(), 10);
    EXPECT_EQ(store.places.first().photos.size(), 10);
    ASSERT_EQ(photosChanged.size(), 1);
    // The callback receives the same place the page shows, the new photo included, so the home can
    // take it over without loading again.
    EXPECT_EQ(photosChanged.first(), detail->place());
    // `add` is still the button found before the upload: it is updated in place, and the tenth
    // photo turns it off.
    EXPECT_FALSE(add->isEnabled());
    EXPECT_FALSE(detail->addingPhoto());
    EXPECT_EQ(store.languages, QStringList { QStringLiteral("en") });
}

TEST_F(PlaceDetailPage, PhotoFailuresKeepThePlace)
{
    // The first case fails before anything is saved, the second only in the save itself, and each
    // has its own message. In both the page, its place and the caller's cache stay as they were.
    struct Case {
        const char* name;
        bool validFile;
        bool saveFails;
        QString snack;
    };
    const Case cases[] = {
        { "unreadable file", false, false,
            QStringLiteral(
                "Photo not imported. Check the format or permissions and try again. Maximum size: 20 MB.") },
        { "account changed while storing", true, true,
            QStringLiteral("The photo could not be saved. Try again.") },
    };
    for (const Case& c : cases) {
        PlaceDetail* detail = open(args(storedPlace()));
        ASSERT_TRUE(detail) << c.name;
        if (c.validFile) {
            picker->answer(imageFile());
        } else {
            const QString broken = files.filePath(QStringLiteral("broken.png"));
            QFile file(broken);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("not an image");
            file.close();
            picker->answer(broken);
        }
        // Armed only for the case that gets as far as saving. The unreadable file never does, so a
        // failure armed there would wait for the next save.
        if (c.saveFails)
            store.failNext(QStringLiteral("save"), AuthError(QStringLiteral("Account changed")));
        press(QStringLiteral("detail-add-photo"));
        ASSERT_TRUE(spinUntil([&] { return !detail->busy(); }, 10'000)) << c.name;
        EXPECT_EQ(snack(), c.snack) << c.name;
        EXPECT_EQ(detail->place(), storedPlace()) << c.name;
        EXPECT_TRUE(photosChanged.isEmpty()) << c.name;
        // Without this the message of one case could be read in the next, and the cancelled pick
        // at the end could not be told to be silent.
        messenger->clear();
        detail->backToMap();
        settleEvents();
    }

    // A cancelled pick ends quietly.
    store.calls.clear();
    PlaceDetail* detail = open(args(storedPlace()));
    // Picking nothing is an answer too: the page must become idle again, with no message and no
    // save.
    picker->answer(std::nullopt);
    press(QStringLiteral("detail-add-photo"));
    ASSERT_TRUE(spinUntil([&] { return !detail->busy(); }, 10'000));
    EXPECT_FALSE(messenger->isShowing());
    EXPECT_FALSE(store.calls.contains(QStringLiteral("save")));
}

TEST_F(PlaceDetailPage, MarkerIconIsStoredOnlyWhenItChanges)
{
    PlaceDetail* detail = open(args(storedPlace()));
    ASSERT_TRUE(detail);

    // First the icon the place already has, then a cancelled choice. Both times the chooser is
    // asked, and neither leads to a save.
    iconAnswers = { QStringLiteral("⛪"), std::nullopt };
    press(QStringLiteral("detail-marker-icon"));
    settleEvents();
    press(QStringLiteral("detail-marker-icon"));
    settleEvents();
    EXPECT_EQ(iconRequests, 2);
    EXPECT_FALSE(store.calls.contains(QStringLiteral("save")));

    // Fails one save only, so the attempt after it goes through without a reset.
    store.failNext(
        QStringLiteral("save"), BackendError(500, QStringLiteral("XX000"), QStringLiteral("down")));
    iconAnswers = { QStringLiteral("🏰") };
    press(QStringLiteral("detail-marker-icon"));
    ASSERT_TRUE(spinUntil([&] { return !detail->busy() && messenger->isShowing(); }, 5'000));
    EXPECT_EQ(snack(), QStringLiteral("The place was not saved. Please try again."));
    // The page takes the new icon only from a successful save, so after the failure the old one
    // still stands.
    EXPECT_EQ(detail->place().icon, QStringLiteral("⛪"));

    store.gate = Completion<void>();
    iconAnswers = { QStringLiteral("🏰") };
    press(QStringLiteral("detail-marker-icon"));
    // Settling is used here and not spinUntil: the save is held at the gate, so the page would not
    // become idle.
    settleEvents();
    // While it stores, the actions that change the place wait.
    EXPECT_TRUE(detail->busy());
    for (const char* key : { "detail-marker-icon", "detail-edit", "detail-delete", "detail-add-photo" })
        EXPECT_FALSE(find<QAbstractButton>(QString::fromLatin1(key))->isEnabled()) << key;
    store.gate->setValue();
    ASSERT_TRUE(spinUntil([&] { return !detail->busy(); }, 5'000));
    EXPECT_EQ(detail->place().icon, QStringLiteral("🏰"));
    EXPECT_EQ(store.places.first().icon, QStringLiteral("🏰"));
    // Two saves in all, the failed one and the held one; the unchanged and the cancelled choice
    // added none.
    EXPECT_EQ(store.languages, (QStringList { QStringLiteral("en"), QStringLiteral("en") }));
}

TEST_F(PlaceDetailPage, APlaceWithoutIdOffersNoChanges)
{
    // Replaced before any page opens, so that pressing the share tile records its arguments and
    // opens no sharing page.
    links.tourSharingPage = [this](QWidget*, const TourSharingArgs& a) -> QCoro::Task<void> {
        shared.append(a);
        co_return;
    };
    SavedPlace unsaved = storedPlace();
    // The id is what marks a place as stored; all else about this one is complete.
    unsaved.id.reset();
    unsaved.importMetadata = Json::parse(R"({"photo_links":["https://img.example/a.jpg"]})");
    PlaceDetail* detail = open(args(unsaved));
    ASSERT_TRUE(detail);
    EXPECT_EQ(find(QStringLiteral("share-venue")), nullptr);
    EXPECT_FALSE(find<QAbstractButton>(QStringLiteral("detail-add-photo"))->isEnabled());
    iconAnswers = { QStringLiteral("🏰") };
    // The press ends before the chooser is asked, which the request count of 0 shows.
    press(QStringLiteral("detail-marker-icon"));
    settleEvents();
    EXPECT_EQ(iconRequests, 0);

    // Confirming the deletion of a place that was never stored does nothing.
    press(QStringLiteral("detail-delete"));
    settleEvents();
    // The question still opens for such a place. Confirming it never reaches onDelete, and the
    // page stays open and idle.
    press(QStringLiteral("delete-place-confirm"));
    settleEvents();
    EXPECT_TRUE(deleted.isEmpty());
    EXPECT_FALSE(detail->busy());
    EXPECT_TRUE(page());

    // A stored place gets the share tile, which opens the sharing page for it.
    detail->backToMap();
    settleEvents();
    // args() puts the stored place into the store in place of the unsaved one, so this is a
    // separate second page.
    ASSERT_TRUE(open(args(storedPlace())));
    press(QStringLiteral("share-venue"));
    settleEvents();
    ASSERT_EQ(shared.size(), 1);
    EXPECT_EQ(shared.first().contentId, kId);
    EXPECT_EQ(shared.first().contentKind, QStringLiteral("place"));
}

TEST_F(PlaceDetailPage, DeleteAsksAndKeepsThePageOnFailure)
{
    PlaceDetail* detail = open(args(storedPlace()));
    ASSERT_TRUE(detail);

    // Declined, then dismissed with the back action.
    press(QStringLiteral("detail-delete"));
    settleEvents();
    // The page counts as busy while the question is open, not only while the deletion runs.
    EXPECT_TRUE(detail->busy());
    press(QStringLiteral("delete-place-cancel"));
    settleEvents();
    press(QStringLiteral("detail-delete"));
    settleEvents();
    // The back action closes the top route, which is the question and not the page. Leaving it
    // this way has to count as a refusal.
    runDetached([](Navigator* nav) -> QCoro::Task<void> { co_await nav->maybePop(); }(navigator));
    settleEvents();
    EXPECT_TRUE(deleted.isEmpty());
    EXPECT_FALSE(detail->busy());

    deleteFailure = std::make_exception_ptr(StateError(QStringLiteral("Deletion not confirmed")));
    press(QStringLiteral("detail-delete"));
    settleEvents();
    press(QStringLiteral("delete-place-confirm"));
    ASSERT_TRUE(spinUntil([&] { return messenger->isShowing(); }, 5'000));
    EXPECT_EQ(snack(), QStringLiteral("The place could not be deleted."));
    // The same page object remains after the failure, so the user can try again from where they
    // were.
    EXPECT_EQ(page(), detail);
    EXPECT_FALSE(detail->busy());

    // The failure was used up by the first attempt, so this one succeeds on the same page.
    press(QStringLiteral("detail-delete"));
    settleEvents();
    press(QStringLiteral("delete-place-confirm"));
    settleEvents();
    // Only the two confirmed attempts, the failed and the successful one; the declined and the
    // dismissed question left no entry.
    EXPECT_EQ(deleted, (QList<QString> { kId, kId }));
    EXPECT_EQ(page(), nullptr);
    EXPECT_EQ(navigator->depth(), 1);
}

TEST_F(PlaceDetailPage, ASavedEditReturnsToTheHomePage)
{
    PlaceDetail* detail = open(args(storedPlace()));
    ASSERT_TRUE(detail);
    // Left without saving: the page stays.
    press(QStringLiteral("detail-edit"));
    settleEvents();
    EXPECT_EQ(page(), detail);

    // A page above the detail (the editor's own) goes too.
    editAnswer = storedPlace();
    // Fetched before another page covers the detail. It is used with click() below, which needs no
    // mouse position and so works under the covering page.
    const auto onEdit = detail->findChild<QAbstractButton*>(QStringLiteral("detail-edit"));
    runDetached([](Navigator* nav) -> QCoro::Task<void> {
        co_await nav->pushPage(new QWidget, QStringLiteral("editor"));
    }(navigator));
    settleEvents();
    // Home, detail and editor. The saved edit must close both upper pages at once and not just the
    // top one.
    EXPECT_EQ(navigator->depth(), 3);
    onEdit->click();
    settleEvents();
    EXPECT_EQ(navigator->depth(), 1);
    EXPECT_EQ(page(), nullptr);
}

TEST_F(PlaceDetailPage, BackgroundInformationReplacesOnlyThisPlace)
{
    PlaceDetail* detail = open(args(storedPlace()));
    ASSERT_TRUE(detail);
    EXPECT_TRUE(detail->listensForInformation());

    SavedPlace other = storedPlace();
    // A publication reaches each listener, so the page has to compare ids; this place differs and
    // must leave it untouched.
    other.id = QStringLiteral("another");
    other.name = QStringLiteral("Other");
    publish(other);
    EXPECT_EQ(detail->place(), storedPlace());

    // Also while an action runs; that action's own result then replaces it in turn.
    store.gate = Completion<void>();
    // Keeps the icon's save waiting, so that the publication below arrives in the middle of a
    // running action.
    iconAnswers = { QStringLiteral("🏰") };
    press(QStringLiteral("detail-marker-icon"));
    settleEvents();
    ASSERT_TRUE(detail->busy());
    SavedPlace filled = storedPlace();
    filled.webInfo = Json::parse(R"({"opening_hours":"Daily 9-19"})");
    publish(filled);
    // Taken over at once, though the page is still busy with the held save.
    EXPECT_EQ(detail->place().webInfo, filled.webInfo);
    store.gate->setValue();
    ASSERT_TRUE(spinUntil([&] { return !detail->busy(); }, 5'000));
    EXPECT_EQ(detail->place().icon, QStringLiteral("🏰"));

    detail->backToMap();
    // Checked without settling first: leaving the page ends the subscription at once and does not
    // wait for the widget to be deleted.
    EXPECT_FALSE(detail->listensForInformation());
}

TEST_F(PlaceDetailPage, RemovingPhotosAndLinksFollowsTheBackend)
{
    SavedPlace place = storedPlace();
    place.photos = photos(2);
    place.importMetadata
        = Json::parse(R"({"photo_links":["https://img.example/a.jpg","https://img.example/b.jpg"]})");
    PlaceDetail* detail = open(args(place));
    ASSERT_TRUE(detail);

    runDetached(detail->removePhoto(0));
    settleEvents();
    ASSERT_EQ(store.travels.size(), 1u);
    EXPECT_EQ(store.travels[0].first, TravelOperation::removePhoto);
    // The backend gets the photo's path and not its index: index 0 of photos(2) is photo-0.png.
    EXPECT_EQ(
        store.travels[0].second, (Json { { "id", kId.toStdString() }, { "path", "user-1/photo-0.png" } }));
    // mid(1) drops the first of the two records, so photo-1.png is what remains.
    EXPECT_EQ(detail->place().photos, photos(2).mid(1));
    ASSERT_EQ(photosChanged.size(), 1);

    runDetached(detail->removeLink(QStringLiteral("https://img.example/a.jpg")));
    settleEvents();
    ASSERT_EQ(store.travels.size(), 2u);
    EXPECT_EQ(store.travels[1].first, TravelOperation::removeImportedPhoto);
    // A list of one remains, with the metadata still in its old shape; only the named link has
    // gone.
    EXPECT_EQ(detail->place().importMetadata["photo_links"], Json::parse(R"(["https://img.example/b.jpg"])"));
    EXPECT_EQ(photosChanged.size(), 1); // the cache catches up after the page closes

    // A refused removal leaves the place as it was and goes back to the strip.
    const SavedPlace before = detail->place();
    store.failNext(QStringLiteral("travel"), StateError(QStringLiteral("Photo removal not confirmed")));
    bool failed = false;
    // The second argument receives what the task throws, so the test can see that the error comes
    // back to the caller.
    runDetached(detail->removeLink(QStringLiteral("https://img.example/b.jpg")),
        [&](std::exception_ptr) { failed = true; });
    settleEvents();
    EXPECT_TRUE(failed);
    EXPECT_EQ(detail->place(), before);
}

TEST_F(PlaceDetailPage, StoredInformationReplacesThePlaceAndFailuresGoBack)
{
    PlaceDetail* detail = open(args(storedPlace()));
    ASSERT_TRUE(detail);
    const Json document = Json::parse(R"({"opening_hours":"Daily 9-19","sources":[]})");
    // The document replaces the place's information as a whole, and the page shows it once the
    // save has succeeded.
    runDetached(detail->storeInformation(document));
    settleEvents();
    EXPECT_EQ(detail->place().webInfo, document);
    EXPECT_FALSE(detail->busy());

    store.failNext(
        QStringLiteral("save"), BackendError(500, QStringLiteral("XX000"), QStringLiteral("down")));
    bool failed = false;
    runDetached(detail->storeInformation(Json::parse(R"({"opening_hours":"Closed"})")),
        [&](std::exception_ptr) { failed = true; });
    settleEvents();
    EXPECT_TRUE(failed);
    EXPECT_EQ(detail->place().webInfo, document);
    // The busy state has to end on failure as well, or the page's actions would stay disabled.
    EXPECT_FALSE(detail->busy());
}

TEST_F(PlaceDetailPage, TheMapRowOpensTheFullMapOnThePlace)
{
    RecordingMap* shownMap = nullptr;
    PlaceDetailArgs a = args(storedPlace());
    // Set after args(), which installs its own builder, and before open(), which hands the
    // arguments over. It keeps the map built last.
    a.mapBuilder = [&](const MapScene& scene) { return shownMap = new RecordingMap(scene); };
    ASSERT_TRUE(open(a));
    // The row is fetched as a plain widget with find(), since press() looks only for buttons.
    QTest::mouseClick(find(QStringLiteral("detail-open-map")), Qt::LeftButton);
    settleEvents();
    ASSERT_TRUE(shownMap);
    EXPECT_EQ(shownMap->scene().center, storedPlace().point);
    // The map carries this place as its selection and not in the list of places, so it shows no
    // other markers.
    EXPECT_TRUE(shownMap->scene().places.isEmpty());
    EXPECT_EQ(shownMap->scene().selectedPoint, storedPlace().point);
    EXPECT_EQ(shownMap->scene().selectedPlace, storedPlace());
    // On the point, near enough to see its streets: not the whole world.
    const std::optional<MapCameraSnapshot> camera = shownMap->scene().camera();
    ASSERT_TRUE(camera);
    EXPECT_EQ(camera->center, storedPlace().point);
    EXPECT_LE(camera->distance, 20000);
}

TEST_F(PlaceDetailPage, TheCoverTakesTheNamesPlaceAndFollowsThePlace)
{
    PlaceDetail* detail = open(args(storedPlace()));
    ASSERT_TRUE(detail);
    // One card for one opening: the cover is not built a second time while the page settles.
    ASSERT_EQ(covers.size(), 1);
    EXPECT_EQ(covers.last().title, storedPlace().name);
    ASSERT_TRUE(covers.last().place);
    EXPECT_EQ(*covers.last().place, storedPlace());
    // The list holds just this place, and the empty destination below leaves the place itself as
    // the cover's subject.
    EXPECT_EQ(covers.last().places, QList<SavedPlace>({ storedPlace() }));
    EXPECT_TRUE(covers.last().destination.isEmpty());
    EXPECT_TRUE(visible(QStringLiteral("cover-stand-in")));
    // The cover writes the name, so the page's own name label stays hidden and the name is not
    // shown twice.
    EXPECT_FALSE(visible(QStringLiteral("detail-name")));

    SavedPlace moved = storedPlace();
    moved.notes = QStringLiteral("only a note");
    // It keeps the id of the page's place, so the page takes it over; a changed note alone must
    // not cost a new cover.
    publish(moved);
    EXPECT_EQ(covers.size(), 1); // nothing the cover looks at changed
    moved.city = QStringLiteral("Monza");
    publish(moved);
    // The city is something the cover depends on, so its change builds a second card with the new
    // place.
    ASSERT_EQ(covers.size(), 2);
    EXPECT_EQ(covers.last().place->city, QStringLiteral("Monza"));
    const QList<QWidget*> cards = detail->findChildren<QWidget*>(QStringLiteral("cover-stand-in"));
    // The replaced card may still be a child of the page, so the cards not hidden are counted and
    // not the children; exactly one may be left showing.
    EXPECT_EQ(std::count_if(cards.begin(), cards.end(), [](QWidget* card) { return !card->isHidden(); }), 1);
}
