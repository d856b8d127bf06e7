/*
 * Runs the administrators' user list against the real Supabase store, with a fake HTTP transport
 * underneath, so both the request bodies and the handling of answers are covered. The fixture
 * signs in first; a test then either installs a handler that answers each list request, queues one
 * reply, or leaves requests waiting and answers them by hand. After each action that loads,
 * settled() waits for the page before labels, buttons and the last request are compared. The last
 * two tests need no page and check the date, the parsing and the range text alone.
 */
#include "account/ui/admin_users_page.h"
#include "auth_support.h"
#include "l10n/localization_scope.h"
#include "services/places_store.h"
#include "support/settle_events.h"
#include "toolkit/buttons.h"
#include "toolkit/text_field.h"

#include <QBoxLayout>
#include <QDir>
#include <QLabel>

using namespace orvanta;
using namespace orvanta::test;
using supabase::FakeHttpTransport;

namespace {

// One answer of `admin_users` for a list of `filtered` users, the page starting at `offset`.
Json usersAnswer(int filtered, int offset, int registered = 80)
{
    // The rows run from the offset to the smaller of filtered and offset + 50: 130 users from
    // offset 100 give u-100 to u-129, and an offset past the end gives an empty list. Only user 0
    // is an administrator.
    Json users = Json::array();
    for (int i = offset; i < std::min(filtered, offset + 50); ++i)
        users.push_back({ { "id", QStringLiteral("u-%1").arg(i).toStdString() },
            { "email", QStringLiteral("user%1@example.org").arg(i).toStdString() }, { "is_admin", i == 0 },
            { "created_at", "2026-01-02T12:00:00Z" }, { "place_count", i }, { "tour_count", 1 } });
    return { { "registered", registered }, { "filtered", filtered }, { "users", users } };
}

// Sign-in and sign-out go through the same transport, so list requests have to be told apart by
// their path.
bool isAdminCall(const supabase::HttpRequest& request)
{
    return request.url.path() == QLatin1String("/rest/v1/rpc/admin_users");
}

struct AdminList : ClientFixture {
    QWidget host;
    std::unique_ptr<SupabasePlacesStore> store;
    // A QPointer turns null when a test deletes the page itself, which makes the delete in
    // TearDown harmless.
    QPointer<AdminUsersPage> page;
    int filtered = 51;

    void SetUp() override
    {
        ClientFixture::SetUp();
        // The reply is queued before the sign-in is started, so the sign-in is already finished
        // when the next check looks at it.
        http->enqueueJson(200, sessionAnswer(QStringLiteral("admin-1"), now()));
        auto in = capture(
            client->auth().signInWithPassword(QStringLiteral("ada@example.com"), QStringLiteral("pw")));
        ASSERT_TRUE(in->done && !in->error);
        store = std::make_unique<SupabasePlacesStore>(
            client.get(), QUrl(QStringLiteral("https://project.example.co")));
        installLocalizations(&host);
        host.resize(800, 900);
        new QVBoxLayout(&host);
        host.show();
    }
    // The page holds a reference to the store, so it is deleted here, before the members are
    // destroyed.
    void TearDown() override { delete page.data(); }

    // Answers every user list request from `filtered` users.
    void answerFromList()
    {
        // The count is read when a request arrives, not when the handler is installed, so a test
        // may change filtered between two openings.
        http->setHandler(
            [this](const supabase::HttpRequest& request) -> std::optional<FakeHttpTransport::Reply> {
                if (!isAdminCall(request))
                    return std::nullopt;
                const Json body = supabase::requestJson(request);
                return FakeHttpTransport::json(200, usersAnswer(filtered, body.value("p_offset", 0)));
            });
    }

    void open()
    {
        page = new AdminUsersPage(*store); // placed afterwards, as a pushed page is
        host.layout()->addWidget(page);
        page->show();
    }

    // Returns at once when nothing is loading, so it is only useful after a call that has already
    // set loading(). A false result means the time ran out, which is why the tests assert it.
    bool settled()
    {
        return spinUntil([this] { return !page->loading(); }, 2000);
    }

    // Searches from the newest request backwards and skips those for authentication. Without a
    // list request the result is JSON null, which equals none of the expected bodies.
    Json lastCall() const
    {
        for (auto it = http->requests().rbegin(); it != http->requests().rend(); ++it)
            if (isAdminCall(*it))
                return supabase::requestJson(*it);
        return nullptr;
    }

    QString range() const { return page->findChild<QLabel*>(QStringLiteral("admin-range"))->text(); }
    QString message() const { return page->findChild<QLabel*>(QStringLiteral("admin-message"))->text(); }
};

TEST_F(AdminList, PagesOfFiftyWithTheRangeAndBothButtons)
{
    // 50 users fill one page exactly and need no paging; 51 is the smallest count with a second
    // page, which then holds one row, 51 to 51. With 130 users, two steps forward lead to offset
    // 100 and the rows 101 to 130.
    const struct {
        int filtered;
        int pagesForward;
        bool paging;
        const char* range;
        bool previous, next;
    } cases[] = {
        { 50, 0, false, "", false, false },
        { 51, 0, true, "1\u201350 / 51", false, true },
        { 51, 1, true, "51\u201351 / 51", true, false },
        { 130, 2, true, "101\u2013130 / 130", true, false },
    };
    answerFromList();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filtered);
        filtered = c.filtered;
        open();
        ASSERT_TRUE(settled());
        // Each step waits for its answer, so the next click starts from the offset the last one
        // reached.
        for (int i = 0; i < c.pagesForward; ++i) {
            page->findChild<IconButton*>(QStringLiteral("admin-next"))->click();
            ASSERT_TRUE(settled());
        }
        EXPECT_EQ(lastCall(),
            Json::parse(QStringLiteral(R"({"p_filter":"all","p_search":"","p_offset":%1})")
                            .arg(50 * c.pagesForward)
                            .toStdString()));
        EXPECT_EQ(page->pagingShown(), c.paging);
        if (c.paging)
            EXPECT_EQ(range(), QString::fromUtf8(c.range));
        // The buttons are checked even where paging is not shown; both are then disabled.
        EXPECT_EQ(page->findChild<IconButton*>(QStringLiteral("admin-previous"))->isEnabled(), c.previous);
        EXPECT_EQ(page->findChild<IconButton*>(QStringLiteral("admin-next"))->isEnabled(), c.next);
        delete page.data();
    }
}

TEST_F(AdminList, ATrimmedSearchStartsAgainAtTheFirstPage)
{
    answerFromList();
    open();
    ASSERT_TRUE(settled());
    page->nextPage();
    ASSERT_TRUE(settled());
    ASSERT_EQ(page->offset(), 50);
    page->searchField()->setText(QStringLiteral("  Ada@Example "));
    // The signal carries the text with its spaces. The request shows them cut off at both ends,
    // the capitals kept and the offset back at 0.
    emit page->searchField()->submitted(page->searchField()->text());
    ASSERT_TRUE(settled());
    EXPECT_EQ(lastCall(), Json::parse(R"({"p_filter":"all","p_search":"Ada@Example","p_offset":0})"));
    EXPECT_EQ(page->offset(), 0);

    // The field stops at 200 characters.
    page->searchField()->input()->setText(QString(199, QLatin1Char('a')));
    page->searchField()->input()->end(false);
    // 199 and 2 characters make 201, one too many. The text stays at 199, so an insertion that
    // does not fit is refused whole and not cut to the one letter that would.
    page->searchField()->input()->insert(QStringLiteral("bc"));
    EXPECT_EQ(page->searchField()->text().size(), 199);

    // The list is loaded once more without a search and drawn to a picture. Only the saving is
    // checked, not the content of the picture.
    QDir().mkpath(QStringLiteral(ORVANTA_RENDER_DIR));
    page->searchField()->setText(QString());
    page->search();
    ASSERT_TRUE(settled());
    settleEvents();
    EXPECT_TRUE(host.grab().save(QStringLiteral(ORVANTA_RENDER_DIR "/admin-users.png")));
}

TEST_F(AdminList, ANewerLoadWinsAndAnAnswerAfterSignOutIsDropped)
{
    open(); // its first load waits
    page->searchField()->setText(QStringLiteral("second"));
    page->search();
    // Neither a handler nor a reply is set up, so the first load and the search both stay open.
    ASSERT_EQ(http->pending(), 2);
    // Replies go to the oldest request first. The registered count marks them: 1 answers the first
    // load, 2 the search, and the older answer must neither show nor end the loading.
    http->respond(FakeHttpTransport::json(200, usersAnswer(51, 0, 1)));
    QCoreApplication::processEvents();
    EXPECT_TRUE(page->loading());
    EXPECT_FALSE(page->answer());
    http->respond(FakeHttpTransport::json(200, usersAnswer(2, 0, 2)));
    ASSERT_TRUE(settled());
    ASSERT_TRUE(page->answer());
    EXPECT_EQ(page->answer()->registered, 2);

    // Signed out: the reload fails at once, and nothing of the former answer stays.
    page->reload();
    ASSERT_EQ(http->pending(), 1);
    // This queued reply is for the sign-out; the reload sent before it keeps waiting for its own.
    http->enqueue(FakeHttpTransport::empty(204));
    auto out = capture(client->auth().signOut());
    ASSERT_TRUE(spinUntil([out] { return out->done; }, 2000));
    // The answer is well formed and full of users, so the failure comes from the ended session and
    // not from its content.
    http->respond(FakeHttpTransport::json(200, usersAnswer(51, 0)));
    ASSERT_TRUE(settled());
    EXPECT_FALSE(page->answer());
    EXPECT_TRUE(page->failed());
    EXPECT_EQ(message(), QStringLiteral("Unable to load users. Check your permissions and try again."));
}

TEST_F(AdminList, EmptyRefusedAndMalformedAnswersShowTheirTexts)
{
    // An answer with status 200 but the wrong shape gets the same text as a refusal. Only a proper
    // empty list says that there are no users.
    const struct {
        const char* name;
        FakeHttpTransport::Reply reply;
        const char* text;
    } cases[] = {
        { "no users", FakeHttpTransport::json(200, usersAnswer(0, 0)), "No users found." },
        { "refused",
            FakeHttpTransport::json(
                403, Json { { "code", "42501" }, { "message", "Administrator required" } }),
            "Unable to load users. Check your permissions and try again." },
        { "users not a list",
            FakeHttpTransport::json(200, Json { { "registered", 1 }, { "filtered", 1 }, { "users", "x" } }),
            "Unable to load users. Check your permissions and try again." },
        { "a list", FakeHttpTransport::json(200, Json::array()),
            "Unable to load users. Check your permissions and try again." },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        http->enqueue(c.reply);
        open();
        ASSERT_TRUE(settled());
        EXPECT_EQ(message(), QString::fromUtf8(c.text));
        delete page.data();
    }
}

TEST(AdminRegistrationDate, TheLocalesNumericDateOrAnEnDash)
{
    // Noon UTC stays on the same day in every zone the tests run in.
    const struct {
        // Held as raw JSON because the date may be missing or of another type. The number 20260102
        // reads like a date but is not text, so it gives the dash too.
        Json value;
        const char* locale;
        const char* text;
    } cases[] = {
        { "2026-01-02T12:00:00Z", "en", "1/2/2026" },
        { "2026-01-02T12:00:00.123456+00:00", "de", "2.1.2026" },
        { nullptr, "en", "\u2013" },
        { Json(), "en", "\u2013" },
        { "not a date", "en", "\u2013" },
        { 20260102, "en", "\u2013" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(
            adminRegistrationDate(c.value, QLocale(QString::fromLatin1(c.locale))), QString::fromUtf8(c.text))
            << c.value.dump();
}

TEST(AdminUsersAnswer, CardsReadTheRowsAndFallBackToTheId)
{
    // The first user has a null address and the text "true" where a boolean belongs, the second
    // has both in the proper form. Fields absent from a row do not make the answer fail.
    const AdminUsersAnswer answer = AdminUsersAnswer::fromJson(Json::parse(
        R"({"registered":3,"filtered":2,"users":[{"id":"u1","email":null,"is_admin":"true"},
                                                {"id":"u2","email":"b@example.org","is_admin":true,"place_count":4}]})"));
    ASSERT_EQ(answer.users.size(), 2);
    EXPECT_FALSE(answer.users[0].email);
    EXPECT_FALSE(answer.users[0].isAdmin); // only the boolean counts
    EXPECT_TRUE(answer.users[1].isAdmin);
    EXPECT_EQ(answer.users[1].placeCount, 4);
    // Offset 50 with 1 row of 51 gives 50 + 1 as the first number and 50 + 1 as the last.
    EXPECT_EQ(adminPagingRange(50, 1, 51), QStringLiteral("51\u201351 / 51"));
}

} // namespace
