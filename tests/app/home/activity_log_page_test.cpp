/*
 * Drives the activity feed, its row texts, its model and the page's tabs without a backend.
 * ScriptedJournal stands in for the data layer: a history request is recorded and then suspended
 * on a reply that the test settles with answer() or fail(), so the feed can be observed while a
 * page is loading. FeedTest joins that store to a host widget, and open() has to run first because
 * constructing the feed sends the first request. The row text and model tests use no store and
 * pass entries straight in.
 */
#include "app_localizations.h"
#include "home/ui/activity_log_page.h"
#include "links/neighbour_links.h"
#include "links/sharing.h"
#include "localization_scope.h"
#include "services/places_store_fake.h"
#include "support/spin_until.h"

#include <QLabel>
#include <QListView>
#include <QTabWidget>
#include <QTimeZone>
#include <deque>
#include <gtest/gtest.h>

using namespace orvanta;

namespace {

// A data layer whose history answers the test hands out one by one.
class ScriptedJournal : public InMemoryPlacesStore {
public:
    // Arguments of the history requests in the order sent. Nothing is taken out, so back() is the
    // latest request even after its answer.
    std::vector<Json> requests;
    // Requests still waiting, oldest first. answer() and fail() take the front, so they may be
    // called only while a request waits: front() of an empty deque is undefined.
    std::deque<Completion<Json>> replies;

    QCoro::Task<Json> travel(TravelOperation operation, Json arguments, TravelCallbacks) override
    {
        // Other operations finish with null at once and leave no trace, so the counts in the tests
        // are of history calls alone.
        if (operation != TravelOperation::activityHistory)
            co_return Json(nullptr);
        requests.push_back(arguments);
        // The coroutine awaits this object while the test settles a copy from the queue, so the
        // script relies on copies sharing one result.
        Completion<Json> reply;
        replies.push_back(reply);
        co_return co_await reply;
    }

    // Answers the oldest waiting request.
    void answer(Json rows)
    {
        Completion<Json> reply = replies.front();
        replies.pop_front();
        reply.setValue(std::move(rows));
        // Lets the resumed work run before returning, so a test can check the feed right after the
        // call.
        QCoreApplication::processEvents();
    }
    void fail()
    {
        Completion<Json> reply = replies.front();
        replies.pop_front();
        // The error comes out of the co_await in travel() as an exception, which is how the feed
        // meets a failed call.
        reply.setError(std::make_exception_ptr(std::runtime_error("offline")));
        QCoreApplication::processEvents();
    }
};

// Rows share one time by default, so the id alone tells them apart. Keys in extra replace the
// defaults.
Json entry(int id, Json extra = Json::object())
{
    Json row { { "id", id }, { "occurred_at", "2026-03-01T10:00:00Z" }, { "kind", "place" },
        { "verb", "opened" } };
    row.update(extra);
    return row;
}

// Ids rise from first to last: rows(100, 50) holds 100 to 149, so 149 is the entry a following
// page starts from.
Json rows(int from, int count)
{
    Json list = Json::array();
    for (int i = 0; i < count; ++i)
        list.push_back(entry(from + i));
    return list;
}

struct FeedTest : ::testing::Test {
    ScriptedJournal store;
    // Owns the feed. Declared after store, it is destroyed first, so the feed never outlives the
    // store it points to.
    QWidget host;
    ActivityFeed* feed = nullptr;

    void open()
    {
        installLocalizations(&host);
        feed = new ActivityFeed(&store, &host);
    }
};

} // namespace

// Fifty rows make a full page and leave more to ask for; a shorter answer ends the list.
TEST_F(FeedTest, PagesOnlyAfterAFullPageAndSendsTheLastEntryAsCursor)
{
    open();
    ASSERT_EQ(store.requests.size(), 1u);
    EXPECT_EQ(store.requests[0], Json::object()) << "the first page has no cursor";
    EXPECT_TRUE(feed->loading());
    EXPECT_FALSE(feed->showsMore());
    store.answer(rows(100, 50));
    EXPECT_EQ(feed->entries().size(), 50);
    EXPECT_TRUE(feed->showsMore());

    feed->load();
    // All fifty rows carry the same time, so before_at alone could not tell where the page ended;
    // before_id does.
    EXPECT_EQ(store.requests[1], (Json { { "before_at", "2026-03-01T10:00:00Z" }, { "before_id", 149 } }));
    EXPECT_FALSE(feed->showsMore()) << "no \"Show more\" while a page loads";
    EXPECT_FALSE(feed->refresh()) << "no pull while a page loads";
    feed->load();
    EXPECT_EQ(store.requests.size(), 2u) << "a second load is dropped, not queued";

    // The next page repeats the last entry: it is shown once; 49 rows mean the end.
    Json next = rows(150, 48);
    next.insert(next.begin(), entry(149));
    store.answer(next);
    // 50 entries held plus 49 answered, less the repeated 149, make 98. The end is judged by the
    // rows answered, not by the rows added.
    EXPECT_EQ(feed->entries().size(), 98);
    EXPECT_FALSE(feed->showsMore()) << "49 rows answered";
    EXPECT_EQ(feed->model()->rowCount(), 98);
}

TEST_F(FeedTest, BadAnswersFailAndKeepTheEntriesShown)
{
    open();
    store.answer(rows(1, 50));
    // The second case puts a good row before the bad one: the page is refused whole, so the count
    // stays at 50 rather than 51.
    const std::vector<std::pair<const char*, Json>> cases {
        { "not a list", Json { { "rows", Json::array() } } },
        { "a non-object element", Json::array({ entry(60), 7 }) },
        { "a failed call", Json() },
    };
    // The cases run on one feed, so from the second on load() also has to work from a failed
    // state.
    for (const auto& [name, answer] : cases) {
        feed->load();
        // The Json of this case is not used; its name selects fail().
        if (std::string(name) == "a failed call")
            store.fail();
        else
            store.answer(answer);
        EXPECT_TRUE(feed->failed()) << name;
        EXPECT_TRUE(feed->showsRetry()) << name;
        EXPECT_EQ(feed->entries().size(), 50) << name;
        EXPECT_TRUE(feed->showsMore()) << name << ": more stays available";
        EXPECT_FALSE(feed->showsEmptyText()) << name;
    }
    // Retry starts again from the newest entry and keeps the old entries until the answer.
    feed->findChild<QPushButton*>("activity-retry")->click();
    EXPECT_EQ(store.requests.back(), Json::object());
    EXPECT_EQ(feed->entries().size(), 50);
    store.answer(rows(500, 3));
    EXPECT_EQ(feed->entries().size(), 3);
    EXPECT_FALSE(feed->failed());

    // A refresh replaces the list instead of adding to it, so the three entries are gone after an
    // empty answer.
    ASSERT_TRUE(feed->refresh());
    store.answer(Json());
    EXPECT_TRUE(feed->entries().isEmpty()) << "null is an empty list";
    EXPECT_TRUE(feed->showsEmptyText());
}

TEST_F(FeedTest, FollowsTheSignedInUser)
{
    open();
    store.answer(rows(1, 50));
    feed->load(); // in flight when the user signs out
    // Signing out clears the list and ends the loading state at once, although the reply of the
    // former user is still open.
    store.setUser(std::nullopt);
    EXPECT_TRUE(feed->entries().isEmpty());
    EXPECT_FALSE(feed->loading());
    EXPECT_FALSE(feed->showsMore());
    EXPECT_FALSE(feed->showsRetry());
    store.fail(); // the late answer of the former user
    EXPECT_FALSE(feed->failed()) << "a superseded answer leaves the list alone";
    EXPECT_TRUE(feed->entries().isEmpty());

    store.setUser(QStringLiteral("user-2"));
    // fail() has already taken the former user's reply out of the queue, so the one left belongs
    // to the new request.
    ASSERT_EQ(store.replies.size(), 1u) << "signing in loads the first page";
    EXPECT_EQ(store.requests.back(), Json::object());
    store.answer(rows(900, 2));
    EXPECT_EQ(feed->entries().size(), 2);
}

TEST(ActivityRowTextTest, TitlesLinesAndTimes)
{
    const auto texts = lookupAppLocalizations(LocaleTag { QStringLiteral("en") });
    const QLocale locale(QStringLiteral("en_US"));
    // An empty title skips the title check, for cases that are about the lines or the failure
    // mark.
    struct Case {
        const char* name;
        Json entry;
        QString title;
        int lines;
        bool failed;
    };
    // A null or missing kind and verb take the defaults "Application" and "Opened", while an
    // unknown word becomes "Activity". A time that cannot be parsed gives no line at all.
    const std::vector<Case> cases {
        { "null kind and verb", Json { { "id", 1 }, { "kind", nullptr }, { "verb", nullptr } },
            "Application · Opened", 0, false },
        { "missing kind and verb", Json { { "id", 1 } }, "Application · Opened", 0, false },
        { "unknown words", Json { { "id", 1 }, { "kind", "zeppelin" }, { "verb", "flew" } },
            "Activity · Activity", 0, false },
        { "failure", Json { { "id", 1 }, { "kind", "place" }, { "verb", "failed" }, { "succeeded", false } },
            "", 0, true },
        { "succeeded null is no failure", Json { { "id", 1 }, { "succeeded", nullptr } }, "", 0, false },
        { "unparsable time", Json { { "id", 1 }, { "occurred_at", "yesterday" } }, "", 0, false },
        { "all lines",
            Json { { "id", 1 }, { "subject_name", "Zermatt" }, { "detail", "visit_status" },
                { "fields", Json::array({ "name", "notes" }) }, { "occurred_at", "2026-03-01T10:05:00Z" } },
            "", 4, false },
    };
    for (const Case& c : cases) {
        const ActivityRowText row = activityRowText(c.entry, *texts, locale);
        if (!c.title.isEmpty())
            EXPECT_EQ(row.title, c.title) << c.name;
        EXPECT_EQ(row.lines.size(), c.lines) << c.name;
        EXPECT_EQ(row.failed, c.failed) << c.name;
    }
    // The full entry gives four lines: the subject's name first, then the detail, the fields
    // joined with " · ", and the time last.
    const ActivityRowText full = activityRowText(cases.back().entry, *texts, locale);
    EXPECT_EQ(full.lines[0], "Zermatt");
    EXPECT_TRUE(full.lines[2].contains(QStringLiteral(" · "))) << full.lines[2].toStdString();
    // Rows show local time, so the expected minute is converted too: 05 in a zone of whole hours,
    // 35 in one that is half an hour off.
    const QDateTime local = QDateTime(QDate(2026, 3, 1), QTime(10, 5), QTimeZone::utc()).toLocalTime();
    EXPECT_TRUE(full.lines[3].contains(QString::number(local.time().minute()).rightJustified(2, '0')))
        << full.lines[3].toStdString();
}

// What the census reads of a row is what it paints: the title, then each line whole.
TEST(ActivityRowTextTest, RowsTellTheTextsTheyPaint)
{
    const auto texts = lookupAppLocalizations(LocaleTag { QStringLiteral("en") });
    ActivityFeedModel model;
    // The model is handed a pointer to the texts, which are declared before it and so outlive it.
    model.setTexts(&*texts, QLocale(QStringLiteral("en_US")));
    model.append({ Json { { "id", 1 } },
        Json { { "id", 2 }, { "subject_name", "Zermatt" }, { "detail", "visit_status" },
            { "fields", Json::array({ "name", "notes" }) }, { "occurred_at", "2026-03-01T10:05:00Z" } } });
    // The role is looked up by its name, and -1 means that the model offers no such role.
    const int painted = model.roleNames().key(QByteArrayLiteral("paintedTexts"), -1);
    ASSERT_GE(painted, 0);
    EXPECT_EQ(
        model.index(0).data(painted).toStringList(), QStringList { QStringLiteral("Application · Opened") });
    const QStringList full = model.index(1).data(painted).toStringList();
    // One title and the four lines of a full entry.
    ASSERT_EQ(full.size(), 5);
    EXPECT_EQ(full.first(), model.index(1).data(ActivityFeedModel::TitleRole).toString());
    EXPECT_EQ(full.mid(1), model.index(1).data(ActivityFeedModel::LinesRole).toStringList());
    EXPECT_EQ(full.at(1), QStringLiteral("Zermatt"));
}

TEST(ActivityLogPageTest, SharingHistoryTabOnlyWithItsEntry)
{
    InMemoryPlacesStore store;
    {
        QWidget host;
        installLocalizations(&host);
        auto* page = new ActivityLogPage(&store, &host);
        EXPECT_EQ(page->tabs()->count(), 1);
    }
    NeighbourLinks links;
    std::optional<SharingHistoryArgs> asked;
    links.sharingHistoryPage = [&asked](const SharingHistoryArgs& args) -> QWidget* {
        asked = args;
        return new QLabel(QStringLiteral("history"));
    };
    QWidget host;
    installLocalizations(&host);
    // Has to come before the page is made: the page asks for the history widget while it is
    // constructed, as the check of asked right afterwards shows.
    NeighbourLinks::install(&host, &links);
    auto* page = new ActivityLogPage(&store, &host);
    ASSERT_EQ(page->tabs()->count(), 2);
    EXPECT_EQ(page->tabs()->currentIndex(), 0);
    EXPECT_EQ(page->tabs()->tabText(1), "Sharing history");
    ASSERT_TRUE(asked.has_value());
    EXPECT_EQ(asked->store, &store);
    EXPECT_TRUE(asked->insideTab);
}
