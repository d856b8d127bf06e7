// The gallery page against the local stand-in backend, driven through its own controls: a generated
// folder is indexed, its years analysed and the results shown; closing and reopening restores them;
// a second analysis archives the first, which the history lists, opens and removes without touching
// saved places. Chosen places are saved with their photos; a photo two places hold goes only to the
// one it was given to, a choice the reopened page still knows. Each view is compared with its stored dump.
#include "app_localizations.h"
#include "core/app_lifecycle.h"
#include "core/ids.h"
#include "gallery/gallery_session.h"
#include "gallery/gallery_source.h"
#include "gallery/ui/gallery_history_page.h"
#include "gallery/ui/gallery_import_page.h"
#include "gallery/ui/gallery_results_model.h"
#include "gallery/ui/gallery_results_view.h"
#include "localization_scope.h"
#include "platform/file_selector.h"
#include "platform/preferences.h"
#include "services/ai_data_consent.h"
#include "services/travel_operation.h"
#include "shared_backend.h"
#include "support/page_dump.h"
#include "support/photo_fixtures.h"
#include "support/spin_until.h"
#include "support/stand_in_account.h"
#include "support/task_capture.h"
#include "toolkit/navigator.h"
#include "toolkit/theme.h"
#include "ui/shared/texts_of.h"
#include "ui/theme/orvanta_theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>

using namespace orvanta;
using namespace orvanta::test;
using orvanta::testing::TestBackend;
using supabase::test::await;

namespace {

// A reference to the shared pointer, not a copy of it, so a backend assigned after this line has
// run is seen here too.
TestBackend*& server = orvanta::testing::sharedBackend();

// A failed ASSERT in a void helper returns from the helper alone: the failure is recorded with the
// database's message, but the calling test goes on.
void sql(const QString& statement)
{
    QString error;
    ASSERT_TRUE(server->runSql(statement, &error)) << error.toStdString();
}

// 60 photos in two cities: London in 2024, Rome in 2023.
void writeFolder(const QTemporaryDir& folder)
{
    // The image is encoded once, so the photos of one city share both pixels and tags and differ
    // by file name alone. The first test still expects 60 photos, so equal content must not be
    // merged into one.
    const QByteArray image = encoded(filled(32, 24), "JPG");
    for (int i = 0; i < 60; ++i) {
        // Even numbers are London and odd ones Rome, 30 of each. The second analysis in the first
        // test relies on that half when it waits for 30 photos.
        const bool london = i % 2 == 0;
        // Positions are degrees, minutes and seconds as fractions, with the hemisphere in its own
        // tag. London is 51 + 30/60 + 26/3600 = 51.507 north and 7/60 + 39/3600 = 0.1275 west;
        // Rome is about 41.89 north and 12.49 east.
        const std::vector<std::pair<std::string, std::string>> tags = {
            { "Exif.GPSInfo.GPSLatitudeRef", "N" },
            { "Exif.GPSInfo.GPSLatitude", london ? "51/1 30/1 26/1" : "41/1 53/1 24/1" },
            { "Exif.GPSInfo.GPSLongitudeRef", london ? "W" : "E" },
            { "Exif.GPSInfo.GPSLongitude", london ? "0/1 7/1 39/1" : "12/1 29/1 32/1" },
            { "Exif.Photo.DateTimeOriginal", london ? "2024:05:01 10:20:30" : "2023:03:03 12:00:00" },
        };
        QFile file(folder.filePath(QStringLiteral("photo-%1.jpg").arg(i, 3, 10, QLatin1Char('0'))));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(withExif(image, tags));
    }
}

// Member order matters: members are destroyed in reverse, so the host goes first and takes the
// navigator and its pages with it, while the selector, lifecycle, clock and preferences they were
// given pointers to still exist.
struct GalleryPageE2E : ::testing::Test {
    std::shared_ptr<MemoryPreferences> preferences = std::make_shared<MemoryPreferences>();
    FakeClock clock;
    AppLifecycle lifecycle;
    FakeFileSelector files;
    QWidget host;
    Navigator* navigator = nullptr;
    GalleryAiChooser chooseAi; // the photos an AI review takes, when a test starts one

    void SetUp() override
    {
        setTravelPreferences(preferences);
        lifecycle.report(LifecycleState::resumed);
        // The backend is shared between tests, so this setting would outlast the test; TearDown
        // puts it back to 25.
        sql(QStringLiteral("UPDATE dev.gallery_settings SET step = 120"));
        Theme::installStyle();
        // Texts and theme are installed on the host before the navigator is created, so the pages
        // built under it find them from the start.
        installLocalizations(&host);
        Theme::apply(&host, orvantaTheme(Appearance {}));
        host.setAutoFillBackground(true);
        host.resize(480, 900);
        navigator = new Navigator(&host);
        // The host has no layout, so the navigator must be given its size by hand.
        navigator->resize(host.size());
        // A plain bottom route stands in for the home, so closing the gallery leaves something on
        // the stack.
        navigator->pushRoute(new Route(new QWidget, Route::Kind::page, QStringLiteral("home")));
        host.show();
    }
    // Runs even when an ASSERT ended the test early, so neither the changed step nor the review
    // fixtures reach the next test. The global preferences pointer is cleared before the fixture's
    // own preferences are destroyed.
    void TearDown() override
    {
        setTravelPreferences(nullptr);
        sql(QStringLiteral("UPDATE dev.gallery_settings SET step = 25; DELETE FROM dev.gallery_fixtures"));
    }

    // Spins while fake time runs twenty times faster than real time: polls pass quickly, file reads
    // stay within their limits.
    template <typename Predicate> bool spin(Predicate done, int ms = 300'000)
    {
        QElapsedTimer real;
        real.start();
        // Real milliseconds already handed on to the fake clock, so each pass adds just the time
        // since the one before.
        qint64 passed = 0;
        return spinUntil(
            [&] {
                // The condition is checked before the clock moves, so one that already holds costs
                // no fake time.
                if (done())
                    return true;
                const qint64 now = real.elapsed();
                // With 50 ms of real time since the last pass, the fake clock moves on by 1000 ms.
                clock.advance((now - passed) * 20);
                passed = now;
                return false;
            },
            ms);
    }

    GalleryImportEnvironment environment()
    {
        GalleryImportEnvironment environment;
        environment.files = &files;
        environment.clock = &clock;
        environment.lifecycle = &lifecycle;
        // Names are resolved offline: the map's search is not part of this test.
        environment.adjust = [this](GallerySessionOptions& options) {
            options.search
                = [](QString, QString) -> QCoro::Task<QList<SavedPlace>> { co_return QList<SavedPlace>(); };
            // Read when the adjustment runs, not when the environment is built. Without a chooser
            // the session keeps the one its options came with.
            if (chooseAi)
                options.chooseAiPhotos = chooseAi;
        };
        return environment;
    }

    std::shared_ptr<Captured<bool>> open(
        StandInAccount& account, std::optional<QString> history = std::nullopt)
    {
        GalleryImportArgs args;
        args.store = account.store.get();
        args.preferences = preferences.get();
        // Returns without waiting for the page to close. The captured result turns done when it
        // does, and its value then tells whether places were saved. The account's store is passed
        // as a raw pointer, so the account must outlive the page.
        return capture(openGalleryImport(navigator, args, history, environment()));
    }

    // The topmost page of that type, once it has restored its analysis.
    GalleryImportPage* page()
    {
        // Looked up afresh on each pass, because the page may not be pushed yet. With another kind
        // of page on top, such as the history, the cast gives null and the wait goes on. A timeout
        // records a failure but does not end the test.
        GalleryImportPage* top = nullptr;
        EXPECT_TRUE(spin([&] {
            Route* route = navigator->routes().empty() ? nullptr : navigator->routes().back();
            top = route ? qobject_cast<GalleryImportPage*>(route->content()) : nullptr;
            return top && top->session()->restored() && !top->session()->analysing();
        }));
        return top;
    }

    template <typename T = QWidget> T* shown(QWidget* in, const QString& key)
    {
        T* found = nullptr;
        spin(
            [&] {
                // Several widgets may carry the same key, so the first visible one is taken.
                // Visibility is judged relative to the given widget, and the assignment inside the
                // condition keeps the match. If none appears in time the result is null, which
                // callers have to check.
                for (T* widget : in->findChildren<T*>(key))
                    if (widget->isVisibleTo(in) && (found = widget))
                        return true;
                return false;
            },
            30'000);
        return found;
    }

    void click(QWidget* in, const QString& key)
    {
        QAbstractButton* button = shown<QAbstractButton>(in, key);
        ASSERT_TRUE(button) << key.toStdString();
        // Clicking a disabled button does nothing in Qt, so the click would be lost without this
        // wait.
        ASSERT_TRUE(spin([&] { return button->isEnabled(); }, 30'000)) << key.toStdString();
        button->click();
        // Delivers events the click has queued before the caller looks at the page again.
        QApplication::processEvents();
    }

    // The page's dump; times of day are left out, since the test's clock runs with real time.
    ::testing::AssertionResult render(const char* name)
    {
        QString dump = orvanta::test::pageDump(host);
        // Turns both 9:05 and 18:30 into hh:mm. Just the dump is changed; the picture keeps the
        // real times.
        dump.replace(QRegularExpression(QStringLiteral("\\b\\d{1,2}:\\d{2}\\b")), QStringLiteral("hh:mm"));
        // Saved before the comparison, so there is a picture to look at when the dump does not
        // match.
        orvanta::test::savePicture(host.grab().toImage(), QString::fromUtf8(name));
        return orvanta::test::matchesDump(dump, QString::fromUtf8(name));
    }
};

TEST_F(GalleryPageE2E, AnalysisRestoredArchivedReopenedAndRemoved)
{
    StandInAccount ada = signedInAccount("gallery-page");
    // A place that exists before any analysis and lies in neither photographed city. The end of
    // the test expects it to be the single place left.
    SavedPlace kept;
    kept.name = QStringLiteral("Kept place");
    kept.point = PlacePoint { 45.0, 9.0 };
    kept.country = QStringLiteral("IT");
    await(ada.store->save(kept, QStringLiteral("en")));
    QTemporaryDir folder;
    writeFolder(folder);

    // A folder, its years, the analysis, the results.
    auto first = open(ada);
    GalleryImportPage* gallery = page();
    ASSERT_TRUE(gallery);
    EXPECT_EQ(gallery->view(), GalleryView::start);
    EXPECT_TRUE(render("gallery_start"));
    // The answer is given before the click that asks for a folder, so the selector has it ready.
    files.answer({ folder.path() });
    click(gallery, QStringLiteral("gallery-all"));
    ASSERT_TRUE(spin([&] { return gallery->view() == GalleryView::years; }));
    EXPECT_TRUE(render("gallery_years"));
    click(gallery, QStringLiteral("gallery-all-years"));
    click(gallery, QStringLiteral("gallery-analyse-years"));
    // The results view alone is not enough: the counts below need a complete analysis, and the
    // archive check must have ended too.
    ASSERT_TRUE(spin([&] {
        return gallery->view() == GalleryView::results && gallery->progress().complete
            && !gallery->session()->checkingArchive();
    }));
    EXPECT_EQ(gallery->progress().total, 60);
    // One candidate per city: the 30 photos taken at the same point form one place.
    ASSERT_EQ(gallery->session()->analysis().candidates.size(), 2);
    ASSERT_TRUE(shown(gallery, QStringLiteral("gallery-review-summary")));
    // The candidates are painted rows of the results list.
    auto* results = shown<GalleryResultsView>(gallery, QStringLiteral("gallery-results-list"));
    ASSERT_TRUE(results);
    // Painted rows have no widgets of their own, so they are looked up in the model by name, the
    // prefix plus the candidate's origin digest. A negative row means not found.
    EXPECT_GE(results->resultsModel()->rowNamed(QStringLiteral("gallery-candidate-")
                  + gallery->session()->analysis().candidates.first()->originDigest),
        0);
    // Each row makes its thumbnail from the candidate's first photo once it is shown: the list
    // paints only the rows in view, so each is brought into view in turn.
    for (const auto& candidate : gallery->session()->analysis().candidates) {
        const int row = results->resultsModel()->rowNamed(
            QStringLiteral("gallery-candidate-") + candidate->originDigest);
        ASSERT_GE(row, 0);
        results->scrollTo(results->model()->index(row, 0));
        // A candidate without readable photos has nothing to make a thumbnail from, so waiting for
        // one would end in a timeout.
        EXPECT_TRUE(
            spin([&] { return candidate->thumbnail || candidate->readablePhotos().isEmpty(); }, 30'000))
            << candidate->originDigest.toStdString();
    }
    // The stored dump shows the list from its top, so the scrolling above must be undone first.
    results->scrollToTop();
    EXPECT_TRUE(render("gallery_results"));

    // Closing keeps the analysis; the next visit restores it and leads back to its results.
    click(gallery, QStringLiteral("gallery-close"));
    ASSERT_TRUE(spin([&] { return first->done; }));
    // False, because the analysis was closed without saving a place.
    EXPECT_EQ(first->value, std::optional<bool>(false));
    auto second = open(ada);
    // The second visit has a page of its own, so the pointer from the first must not be used any
    // more. No folder is given this time: the 60 photos come from the kept analysis.
    gallery = page();
    ASSERT_TRUE(gallery);
    EXPECT_EQ(gallery->session()->photos().size(), 60);
    click(gallery, QStringLiteral("gallery-previous-results"));
    ASSERT_TRUE(spin([&] { return gallery->view() == GalleryView::results; }));
    EXPECT_EQ(gallery->session()->analysis().candidates.size(), 2);

    // A second analysis of one year archives the first.
    click(gallery, QStringLiteral("gallery-back"));
    ASSERT_TRUE(spin([&] { return gallery->view() == GalleryView::years; }));
    click(gallery, QStringLiteral("gallery-year-2023"));
    click(gallery, QStringLiteral("gallery-analyse-years"));
    // The count of 30 tells this analysis, the Rome half from 2023, from the earlier one with its
    // 60 photos.
    ASSERT_TRUE(spin([&] {
        return gallery->view() == GalleryView::results && gallery->progress().complete
            && gallery->session()->photos().size() == 30;
    }));

    // The history lists the first analysis and opens it on its own page.
    click(gallery, QStringLiteral("gallery-history"));
    GalleryHistoryPage* history = nullptr;
    // The page can exist while it is still loading, so its entries are read once it is no longer
    // busy.
    ASSERT_TRUE(spin([&] {
        history = navigator->findChild<GalleryHistoryPage*>();
        return history && !history->busy();
    }));
    ASSERT_EQ(history->entries().size(), 1);
    // Copied, since the entry itself is gone once the analysis is removed further down.
    const QString archived = history->entries().first().id;
    EXPECT_TRUE(render("gallery_history"));
    QWidget* entry = shown(history, QStringLiteral("gallery-history-") + archived);
    ASSERT_TRUE(entry);
    // The entry above is just checked for being shown; opening goes through the page's own method.
    // It is started detached, so nothing has to be finished when this call returns, and the wait
    // below picks up the result.
    QMetaObject::invokeMethod(
        history, [history, archived] { runDetached(history->open(archived), QStringLiteral("test")); });
    GalleryImportPage* reopened = nullptr;
    // The current analysis stays open beneath the history, so the page found must be a different
    // one. The call to page() also spins until that page has restored its analysis.
    ASSERT_TRUE(spin([&] {
        reopened = page();
        return reopened && reopened != gallery && reopened->view() == GalleryView::results;
    }));
    // The identifier and the 60 photos both show that this is the archived analysis, not the
    // current one with 30.
    EXPECT_EQ(reopened->session()->historyCheckpointId(), std::optional<QString>(archived));
    EXPECT_EQ(reopened->session()->photos().size(), 60);
    // Back from an archived analysis closes it.
    click(reopened, QStringLiteral("gallery-back"));
    ASSERT_TRUE(spin([&] { return navigator->routes().back()->content() == history; }));

    // Removing it from the history keeps the saved places.
    click(history, QStringLiteral("gallery-delete-") + archived);
    // Looked for from the host, because the confirmation is not taken to be a child of the history
    // page.
    click(&host, QStringLiteral("gallery-remove-confirm"));
    ASSERT_TRUE(spin([&] { return !history->busy() && history->entries().isEmpty(); }));
    // Asks the backend itself, so an entry that had merely vanished from the page would still be
    // noticed.
    EXPECT_EQ(
        await(ada.travel(TravelOperation::galleryCheckpoint, Json { { "action", "list" } })).size(), 0u);
    EXPECT_EQ(await(ada.store->loadPlaces()).size(), 1);

    click(history, QStringLiteral("app-bar-back"));
    // The same page object as before the history was opened: it stayed on the stack, so its
    // pointer still holds.
    ASSERT_TRUE(spin([&] { return navigator->routes().back()->content() == gallery; }));
    click(gallery, QStringLiteral("gallery-close"));
    ASSERT_TRUE(spin([&] { return second->done; }));
}

TEST_F(GalleryPageE2E, ChosenPlacesAreSavedWithTheirPhotos)
{
    StandInAccount ada = signedInAccount("gallery-page-save");
    QTemporaryDir folder;
    writeFolder(folder);
    auto opened = open(ada);
    GalleryImportPage* gallery = page();
    ASSERT_TRUE(gallery);
    files.answer({ folder.path() });
    click(gallery, QStringLiteral("gallery-all"));
    click(gallery, QStringLiteral("gallery-all-years"));
    click(gallery, QStringLiteral("gallery-analyse-years"));
    ASSERT_TRUE(spin([&] {
        return gallery->view() == GalleryView::results && gallery->progress().complete
            && !gallery->session()->checkingArchive();
    }));
    // Counted before saving, as the number of places that must later be marked added and be found
    // in the store. It has to be above zero, or the wait below would succeed with nothing saved.
    int addable = 0;
    for (const GalleryCandidateRef& candidate : gallery->session()->analysis().locationResults())
        addable += candidate->canAdd() ? 1 : 0;
    ASSERT_GT(addable, 0);

    click(gallery, QStringLiteral("gallery-select-all"));
    click(gallery, QStringLiteral("gallery-save-selected"));
    // Waits for the end of the save as well as the marks, so the places are read from the store
    // after the work is over.
    ASSERT_TRUE(spin([&] {
        int added = 0;
        for (const GalleryCandidateRef& candidate : gallery->session()->analysis().locationResults())
            added += candidate->added ? 1 : 0;
        return added == addable && !gallery->session()->saving();
    }));
    const QList<SavedPlace> places = await(ada.store->loadPlaces());
    ASSERT_EQ(places.size(), addable);
    for (const SavedPlace& place : places) {
        EXPECT_EQ(place.visitStatus, QStringLiteral("visited"));
        ASSERT_FALSE(place.photos.empty()) << place.name.toStdString();
        // Photo paths begin with the account's identifier and a slash, so a photo stored under
        // another account would fail here.
        for (const Json& photo : place.photos)
            EXPECT_TRUE(toQString(photo["path"]).startsWith(ada.id + QLatin1Char('/')));
    }
    // Leaving reports the save, so the home refreshes its places.
    click(gallery, QStringLiteral("gallery-close"));
    ASSERT_TRUE(spin([&] { return opened->done; }));
    EXPECT_EQ(opened->value, std::optional<bool>(true));
}

// 58 photos a couple of hundred metres apart around London, each a place of its own, and one without
// a position, from another year, that the AI review finds two places in: 60 candidates, one photo
// held by two of them.
QString writeSixtyPlaces(const QTemporaryDir& folder)
{
    for (int i = 0; i < 58; ++i) {
        // A step of 0.002 degrees of latitude is about 220 metres. The longitude stays the same,
        // so the photos lie on a line from 51.45 to 51.564 north.
        const double latitude = 51.45 + i * 0.002;
        // Splits a decimal value into the fractions the tag needs. For 51.452 the whole part is
        // 51, 0.452 * 60 gives 27 minutes, and the remaining 0.12 minutes are 7.2 seconds, written
        // 720/100. Hundredths keep the rounding far below the distance between two photos.
        const auto degrees = [](double value) {
            const int whole = int(value);
            const int minutes = int((value - whole) * 60);
            const int seconds = qRound(((value - whole) * 60 - minutes) * 60 * 100);
            return QStringLiteral("%1/1 %2/1 %3/100").arg(whole).arg(minutes).arg(seconds).toStdString();
        };
        const std::vector<std::pair<std::string, std::string>> tags = {
            { "Exif.GPSInfo.GPSLatitudeRef", "N" },
            { "Exif.GPSInfo.GPSLatitude", degrees(latitude) },
            { "Exif.GPSInfo.GPSLongitudeRef", "W" },
            { "Exif.GPSInfo.GPSLongitude", "0/1 7/1 30/1" },
            { "Exif.Photo.DateTimeOriginal", "2024:05:01 10:20:30" },
        };
        QFile file(folder.filePath(QStringLiteral("london-%1.jpg").arg(i, 3, 10, QLatin1Char('0'))));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // Red changes with the index, which gives the photos different pixels. The last value is 4
        // * 57 = 228, still within the 255 a colour allows.
        file.write(withExif(encoded(filled(32, 24, QColor(4 * i, 100, 50)), "JPG"), tags));
    }
    const QString towers = folder.filePath(QStringLiteral("towers.jpg"));
    QFile file(towers);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    // Without position tags the photo cannot be placed by its coordinates, which leaves it for the
    // review.
    file.write(withExif(encoded(filled(40, 30, QColor(200, 30, 90)), "JPG"),
        { { "Exif.Photo.DateTimeOriginal", "2023:05:02 09:00:00" } }));
    return towers;
}

TEST_F(GalleryPageE2E, SixtyPlacesAreSavedAndASharedPhotoGoesOnlyWhereAssignedEvenAfterARestore)
{
    StandInAccount ada = signedInAccount("gallery-page-sixty");
    // Consent is answered with yes, so no question interrupts the review. The account's identifier
    // is copied into the callback rather than read through the account.
    ada.store->setAiConsent(std::make_shared<AiDataConsent>(
        preferences.get(), []() -> QCoro::Task<bool> { co_return true; },
        [id = ada.id] { return std::optional<QString>(id); }));
    QTemporaryDir folder;
    const QString towers = writeSixtyPlaces(folder);
    // The review sends the optimised photo: the stand-in knows two places in it.
    const PhotoDraft optimised = await(GallerySource::fromFile(towers)->read());
    const QString sent = sha256Hex(optimised.bytes);
    // Has to be stored before the review starts. The JSON sits inside a quoted SQL text, so its
    // names must not contain an apostrophe, and the %1 is replaced by the digest.
    sql(QStringLiteral(
        "INSERT INTO dev.gallery_fixtures (digest, locations) VALUES ('%1', '["
        R"({"name":"Tower Bridge","search_query":"Tower Bridge London","types":["monument"],"confirmed":true,)"
        R"("place":{"name":"Tower Bridge","latitude":51.5055,"longitude":-0.0754,"country":"GB"}},)"
        R"({"name":"Tower of London","search_query":"Tower of London","types":["castle"],"confirmed":true,)"
        R"("place":{"name":"Tower of London","latitude":51.5081,"longitude":-0.0759,"country":"GB"}}]'))")
            .arg(sent));
    // Takes all the photos the plan offers for review, without showing a choice. It is set before
    // the page is opened, since the session receives it through its options.
    chooseAi
        = [](std::optional<QString>,
              GalleryPlanPreparer prepare) -> QCoro::Task<std::optional<QList<GalleryUnidentifiedPhoto>>> {
        const GalleryRecognitionPlan plan = co_await prepare([] { return true; });
        co_return plan.reviewTargets();
    };
    const auto named = [](GallerySession* session, const QString& name) {
        for (const GalleryCandidateRef& candidate : session->analysis().candidates)
            if (candidate->name == name)
                return candidate;
        // An empty reference means no candidate has that name; the callers assert on it before
        // use.
        return GalleryCandidateRef();
    };

    auto first = open(ada);
    GalleryImportPage* gallery = page();
    ASSERT_TRUE(gallery);
    files.answer({ folder.path() });
    click(gallery, QStringLiteral("gallery-all"));
    click(gallery, QStringLiteral("gallery-all-years"));
    click(gallery, QStringLiteral("gallery-analyse-years"));
    ASSERT_TRUE(spin([&] {
        return gallery->view() == GalleryView::results && gallery->progress().complete
            && !gallery->session()->checkingArchive();
    }));
    // The 58 London photos have positions, so the towers photo is the one left over.
    ASSERT_EQ(gallery->session()->analysis().unidentifiedPhotos().size(), 1);
    const QString shared = gallery->session()->analysis().unidentifiedPhotos().first().digest;
    auto review = capture(gallery->session()->chooseAiReview());
    ASSERT_TRUE(spin([&] { return review->done; }));
    ASSERT_FALSE(review->error);
    const GalleryCandidateRef bridge = named(gallery->session(), QStringLiteral("Tower Bridge"));
    const GalleryCandidateRef castle = named(gallery->session(), QStringLiteral("Tower of London"));
    ASSERT_TRUE(bridge && castle);
    // Both places must hold the photo before it is assigned, or the later checks would say nothing
    // about sharing.
    ASSERT_TRUE(bridge->digests.contains(shared) && castle->digests.contains(shared));
    // The photo goes to the place the fixture lists second, so simply taking the first one listed
    // would fail the test.
    auto assigned = capture(gallery->session()->keepAssignments({ { shared, castle } }));
    ASSERT_TRUE(spin([&] { return assigned->done; }));

    // The choice is kept with the analysis: the next visit gives the photo to the same place.
    click(gallery, QStringLiteral("gallery-close"));
    ASSERT_TRUE(spin([&] { return first->done; }));
    auto second = open(ada);
    // The restored session is a new one, so the candidates found earlier belong to the closed
    // page. From here the place is recognised by its name.
    gallery = page();
    ASSERT_TRUE(gallery);
    click(gallery, QStringLiteral("gallery-previous-results"));
    ASSERT_TRUE(spin([&] { return gallery->view() == GalleryView::results; }));
    click(gallery, QStringLiteral("gallery-select-all"));
    const QList<GalleryCandidateRef> chosen = gallery->session()->chosenCandidates();
    // 58 places from positions plus the two from the review.
    ASSERT_EQ(chosen.size(), 60);
    // A photo missing from the plan gives an empty reference, which the next line catches.
    const GalleryCandidateRef holder = gallery->session()->photoPlan(chosen).assignments.value(shared);
    ASSERT_TRUE(holder);
    EXPECT_EQ(holder->name, QStringLiteral("Tower of London"));

    QStringList messages;
    // Connected before the save is started, so its message cannot be missed.
    QObject::connect(gallery->session(), &GallerySession::messageShown,
        [&messages](const QString& text) { messages << text; });
    click(gallery, QStringLiteral("gallery-save-selected"));
    ASSERT_TRUE(spin([&] {
        int added = 0;
        for (const GalleryCandidateRef& candidate : chosen)
            added += candidate->added ? 1 : 0;
        return added == 60 && !gallery->session()->saving();
    }));
    const QList<SavedPlace> places = await(ada.store->loadPlaces());
    ASSERT_EQ(places.size(), 60);
    for (const SavedPlace& place : places) {
        SCOPED_TRACE(place.name.toStdString());
        EXPECT_EQ(place.visitStatus, QStringLiteral("visited"));
        // The place that lost the shared photo is still saved, with no photo. The other 59 have
        // one each.
        EXPECT_EQ(place.photos.size(), place.name == QLatin1String("Tower Bridge") ? 0u : 1u);
        for (const Json& photo : place.photos)
            EXPECT_TRUE(toQString(photo["path"]).startsWith(ada.id + QLatin1Char('/')));
    }
    // The whole save reports once, not once per place, and the text is compared with the
    // translated one for 60 and 0.
    EXPECT_EQ(messages, QStringList { textsOf(nullptr).importResult(60, 0) });

    click(gallery, QStringLiteral("gallery-close"));
    ASSERT_TRUE(spin([&] { return second->done; }));
    EXPECT_EQ(second->value, std::optional<bool>(true));
}

} // namespace
