// The list of archived gallery analyses on a scripted store: its lines for good and bad headers,
// paging with removals in between, failures, and the result of an opened analysis; a PNG of the page
// goes to the build folder.
#include "app_localizations.h"
#include "gallery/ui/gallery_history_page.h"
#include "localization_scope.h"
#include "services/places_store_fake.h"
#include "support/page_dump.h"
#include "support/spin_until.h"
#include "support/task_capture.h"
#include "toolkit/buttons.h"
#include "toolkit/list_row.h"
#include "toolkit/navigator.h"
#include "toolkit/snackbar.h"
#include "toolkit/theme.h"
#include "ui/theme/orvanta_theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLocale>
#include <QTest>
#include <gtest/gtest.h>

using namespace orvanta;
using orvanta::test::spinUntil;

namespace {

// Checks the text functions for history headers on their own, then drives the real page through
// its widgets. In the page tests a callback on the in-memory store plays the backend: it serves
// slices of the fixture's rows, removes rows, and throws while a failure flag is set. open() fills
// the rows, shows the page through the navigator and waits for the first load, so it comes first
// in each page test. Clicks start work that finishes on the event loop, which is why the tests
// spin until the page is no longer busy before they look at it.
const AppLocalizations& english()
{
    static const auto texts = lookupAppLocalizations(LocaleTag::parse(u"en"));
    return *texts;
}

TEST(GalleryHistoryLines, TitleAndSubtitleOfEveryHeader)
{
    // A fixed locale keeps the expected texts independent of the machine's settings.
    const QLocale locale(QLocale::English, QLocale::UnitedStates);
    const AppLocalizations& t = english();
    const struct {
        const char* name;
        const char* header;
        // Whether started_at can be read as a date; otherwise the title falls back to the text for
        // a previous analysis.
        bool dated;
        // The parts in display order. A null among the years stands for the undated group, and
        // counts that are missing or not numbers show as 0.
        QStringList subtitle;
    } cases[] = {
        { "years with an undated group",
            R"({"started_at":"2026-03-04T10:20:00Z","years":[2024,null],"done":3,"total":9})", true,
            { QStringLiteral("2024, ") + t.galleryUnknownYear(), t.galleryProgress(3, 9) } },
        { "picked photos name no years",
            R"({"selection_kind":"selected_photos","years":[2024],"done":1,"total":1})", false,
            { t.galleryHistorySelectedPhotos(), t.galleryProgress(1, 1) } },
        { "stopped", R"({"years":[],"interrupted":true,"done":2,"total":5})", false,
            { t.galleryStopped(), t.galleryProgress(2, 5) } },
        { "counts missing or not numbers", R"({"started_at":"yesterday","done":"many"})", false,
            { t.galleryProgress(0, 0) } },
        { "no header at all", "null", false, { t.galleryProgress(0, 0) } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The text "null" parses to a JSON null, so the last case passes a header that is not even
        // an object.
        const Json header = Json::parse(c.header);
        const QString title = galleryHistoryTitle(header, locale, t);
        if (c.dated) {
            // Only the year is checked, which holds in any time zone because the sample date lies
            // well inside 2026.
            EXPECT_TRUE(title.contains(QStringLiteral("2026"))) << title.toStdString();
            EXPECT_NE(title, t.galleryHistoryPreviousAnalysis());
        } else {
            EXPECT_EQ(title, t.galleryHistoryPreviousAnalysis());
        }
        EXPECT_EQ(galleryHistorySubtitle(header, locale, t), c.subtitle);
    }
}

// The backend's rows, served fifty at a time from the offset asked for.
struct HistoryPage : ::testing::Test {
    QWidget host;
    Navigator* navigator = nullptr;
    SnackbarMessenger* messenger = nullptr;
    InMemoryPlacesStore store;
    FakeClock clock;
    QStringList rows;
    // Read on each request, so a test can turn a failure on and off while the page is open.
    bool listFails = false;
    bool deleteFails = false;
    // Offsets of the listings that were answered; a listing that fails is not noted.
    QList<int> offsets;
    QStringList opened;
    bool openedSaves = false;
    GalleryHistoryPage* page = nullptr;
    std::shared_ptr<Captured<bool>> result;

    void SetUp() override
    {
        Theme::installStyle();
        installLocalizations(&host);
        Theme::apply(&host, orvantaTheme(Appearance {}));
        host.setAutoFillBackground(true);
        host.resize(420, 760);
        navigator = new Navigator(&host);
        navigator->resize(host.size());
        // A route underneath gives the history page something to return to when it is closed.
        navigator->pushRoute(new Route(new QWidget, Route::Kind::page, QStringLiteral("first")));
        messenger = new SnackbarMessenger(&host, &clock);
        store.onTravel = [this](TravelOperation operation, const Json& arguments) -> std::optional<Json> {
            if (operation != TravelOperation::galleryCheckpoint)
                return std::nullopt;
            // Within the checkpoint operation, any action other than list is treated as a removal.
            if (arguments["action"] == "list") {
                if (listFails)
                    throw StateError(QStringLiteral("unavailable"));
                const int offset = arguments["offset"].get<int>();
                offsets << offset;
                Json answer = Json::array();
                // The slice ends at the last row: offset 100 of 120 rows gives 20, and an offset
                // equal to the row count gives an empty list, not an error.
                for (int i = offset; i < std::min<int>(offset + 50, int(rows.size())); ++i)
                    answer.push_back(Json { { "device_id", toJson(rows[i]) },
                        { "header", { { "done", i }, { "total", 100 } } } });
                return answer;
            }
            if (deleteFails)
                throw StateError(QStringLiteral("Only an archived analysis can be removed"));
            // Removing a row moves the later ones up by one, as the paging test requires.
            rows.removeAll(toQString(arguments["checkpoint_id"]));
            return Json(nullptr);
        };
        host.show();
    }

    // Adds rows whose ids end in the zero-padded index, so their order is easy to follow, and
    // returns once the first page has loaded.
    void open(int count)
    {
        for (int i = 0; i < count; ++i)
            rows << QStringLiteral("00000000-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0'));
        GalleryImportArgs args;
        args.store = &store;
        GalleryHistoryEnvironment environment;
        environment.clock = &clock;
        // Takes the place of the real analysis page: it notes the id and finishes at once.
        environment.openEntry = [this](QWidget*, GalleryImportArgs, QString id) -> QCoro::Task<bool> {
            opened << id;
            co_return openedSaves;
        };
        // The task ends only when the page is left, so it is captured instead of awaited; awaiting
        // it here would block the test.
        result = capture(openGalleryHistory(navigator, args, environment));
        ASSERT_TRUE(spinUntil([&] {
            page = navigator->findChild<GalleryHistoryPage*>();
            return page && !page->busy();
        }));
    }

    // Several widgets may carry the same name while old rows wait to be deleted, so hidden ones
    // are skipped. Returns null when none is shown, which the tests also use to prove absence.
    template <typename T = QWidget> T* find(const QString& key) const
    {
        for (T* widget : page->findChildren<T*>(key))
            if (widget->isVisibleTo(page))
                return widget;
        return nullptr;
    }
    QStringList ids() const
    {
        QStringList ids;
        for (const GalleryHistoryPage::Entry& entry : page->entries())
            ids << entry.id;
        return ids;
    }
    // Serves for a retry as well, because after a failure the same button stays in place with
    // another text.
    void loadMore()
    {
        QAbstractButton* more = find<QAbstractButton>(QStringLiteral("gallery-history-more"));
        ASSERT_TRUE(more);
        more->click();
        ASSERT_TRUE(spinUntil([&] { return !page->busy(); }));
        // Rows made while the page is shown appear once the event loop turns.
        QApplication::processEvents();
    }
    ::testing::AssertionResult render()
    {
        return orvanta::test::matchesPageDump(host, QStringLiteral("gallery_history"));
    }
    // Presses a dialog button by name. It searches the whole host, since the dialog is not
    // expected inside the page, and waits because the dialog may not be up yet.
    void answer(const QString& button)
    {
        QAbstractButton* choice = nullptr;
        ASSERT_TRUE(spinUntil([&] {
            // A dialog answered before may linger until it is deleted: only the one shown counts.
            for (QAbstractButton* candidate : host.findChildren<QAbstractButton*>(button))
                if (candidate->isVisible())
                    choice = candidate;
            return choice != nullptr;
        }));
        choice->click();
        QApplication::processEvents();
    }
};

TEST_F(HistoryPage, EmptyHistoryOffersNothingToLoad)
{
    open(0);
    EXPECT_TRUE(find(QStringLiteral("gallery-history-empty")));
    EXPECT_FALSE(find(QStringLiteral("gallery-history-more")));
    EXPECT_FALSE(page->more());
}

TEST_F(HistoryPage, ExactlyOneFullPageThenNone)
{
    open(50);
    EXPECT_EQ(page->entries().size(), 50);
    // Fifty rows fill the page exactly, so the page cannot know yet that nothing follows and keeps
    // the button.
    EXPECT_TRUE(page->more());
    ASSERT_TRUE(find<QAbstractButton>(QStringLiteral("gallery-history-more")));
    EXPECT_EQ(find<QAbstractButton>(QStringLiteral("gallery-history-more"))->text(), english().loadMore());
    // The second request, at offset 50, brings no rows; that is what ends the list.
    loadMore();
    EXPECT_EQ(page->entries().size(), 50);
    EXPECT_FALSE(page->more());
    EXPECT_FALSE(find(QStringLiteral("gallery-history-more")));
    EXPECT_EQ(offsets, (QList<int> { 0, 50 }));
    EXPECT_TRUE(render());
}

TEST_F(HistoryPage, RemovalMovesTheNextPageUpByOne)
{
    open(120);
    // A copy, because the row is taken out of the list further down.
    const QString second = rows[1];
    find<QAbstractButton>(QStringLiteral("gallery-delete-") + second)->click();
    answer(QStringLiteral("gallery-remove-cancel"));
    EXPECT_EQ(page->entries().size(), 50) << "cancelled";
    find<QAbstractButton>(QStringLiteral("gallery-delete-") + second)->click();
    answer(QStringLiteral("gallery-remove-confirm"));
    ASSERT_TRUE(spinUntil([&] { return !page->busy() && page->entries().size() == 49; }));
    // After the removal the former row 50 stands at index 49. Asking from 50 would skip it, so the
    // offset has to drop along with the entry.
    EXPECT_EQ(page->offset(), 49);
    // The two loads bring rows 49 to 98 and then 99 to 118, which with the 49 kept make all 119.
    // The last page has only 20 rows and closes the list.
    loadMore();
    loadMore();
    EXPECT_EQ(ids(), rows) << "every remaining row once, in order";
    EXPECT_FALSE(page->more());
}

TEST_F(HistoryPage, FailuresKeepWhatWasLoaded)
{
    open(60);
    listFails = true;
    loadMore();
    EXPECT_TRUE(page->failed());
    EXPECT_EQ(page->entries().size(), 50);
    QAbstractButton* retry = find<QAbstractButton>(QStringLiteral("gallery-history-more"));
    ASSERT_TRUE(retry);
    // The button keeps its name and changes its text, so retrying asks for the page that failed.
    EXPECT_EQ(retry->text(), english().retry());
    listFails = false;
    loadMore();
    // The retry adds the missing ten rows without repeating the first fifty.
    EXPECT_EQ(page->entries().size(), 60);
    EXPECT_FALSE(page->failed());

    deleteFails = true;
    find<QAbstractButton>(QStringLiteral("gallery-delete-") + rows[0])->click();
    answer(QStringLiteral("gallery-remove-confirm"));
    ASSERT_TRUE(spinUntil([&] { return !page->busy(); }));
    EXPECT_EQ(page->entries().size(), 60) << "a refused removal keeps the entry";
    // The refusal is shown as a message only; it does not put the page into the failed state of a
    // listing.
    EXPECT_TRUE(spinUntil([&] { return messenger->currentText() == english().operationFailed(); }));
}

TEST_F(HistoryPage, AnOpenedAnalysisThatSavedMakesTheResultTrue)
{
    open(2);
    ListRow* row = find<ListRow>(QStringLiteral("gallery-history-") + rows[1]);
    ASSERT_TRUE(row);
    QTest::mouseClick(row, Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return opened.size() == 1; }));
    EXPECT_EQ(opened.first(), rows[1]);
    EXPECT_FALSE(page->changed()) << "nothing saved there";
    // Set between the two clicks, so the first opened analysis answers false and the second true.
    openedSaves = true;
    QTest::mouseClick(find<ListRow>(QStringLiteral("gallery-history-") + rows[0]), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return page->changed(); }));
    // The system back leaves with that answer.
    QTest::keyClick(navigator, Qt::Key_Escape);
    ASSERT_TRUE(spinUntil([&] { return result->done; }));
    // One saved analysis is enough: the earlier false does not cancel it, and leaving by key gives
    // the same answer to the caller.
    EXPECT_EQ(result->value, std::optional<bool>(true));
}

TEST_F(HistoryPage, TheBackButtonAnswersFalseWhenNothingWasSaved)
{
    open(1);
    find<QAbstractButton>(QStringLiteral("app-bar-back"))->click();
    ASSERT_TRUE(spinUntil([&] { return result->done; }));
    // The result is an explicit false, not an empty value, so the caller can tell a finished visit
    // from one without an answer.
    EXPECT_EQ(result->value, std::optional<bool>(false));
}

} // namespace
