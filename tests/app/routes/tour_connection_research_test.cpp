// Connection research: what the sheet keeps of an AI answer, and when it shows nothing at all.
#include "core/clock.h"
#include "core/errors.h"
#include "localization_scope.h"
#include "routes/ui/tour_connection_research.h"
#include "routes_test_support.h"
#include "services/places_store_fake.h"
#include "support/page_dump.h"
#include "support/program_look.h"
#include "toolkit/navigator.h"
#include "toolkit/snackbar.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QTimeZone>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace orvanta;

namespace {

using routes_test::settle;
using routes_test::track;

Json flight(const char* source, Json number = "TL 12")
{
    return Json { { "carrier", "Test Line" }, { "number", number }, { "origin", "Alpha" },
        { "destination", "Beta" }, { "departure", "2026-03-01T08:00" }, { "arrival", "2026-03-01T09:30" },
        { "source", source } };
}

Json answer(Json sources, Json flights = Json::array(), std::string summary = "Two daily departures.")
{
    return Json { { "summary", summary }, { "sources", std::move(sources) },
        { "flights", std::move(flights) }, { "checked_at", "2025-03-01T10:00:00Z" } };
}

// A data layer whose AI requests wait until the test answers them.
class PendingAiStore : public InMemoryPlacesStore {
public:
    std::vector<std::pair<Json, Completion<Json>>> requests;

    QCoro::Task<Json> aiRequest(Json request) override
    {
        Completion<Json> answer;
        requests.emplace_back(request, answer);
        co_return co_await answer;
    }
};

TourConnectionResearchArgs research(PlacesStore* store)
{
    SavedPlace from;
    from.name = QStringLiteral("Alpha");
    from.point = { 44.4, 8.9 };
    SavedPlace to;
    to.name = QStringLiteral("Beta");
    to.point = { 43.3, 5.4 };
    TourConnectionResearchArgs args;
    args.store = store;
    args.from = TourStop(from, QStringLiteral("a"));
    args.to = TourStop(to, QStringLiteral("b"));
    args.connection.mode = QStringLiteral("flight");
    args.connection.target = to.point;
    args.connection.departureDate = QDate(2026, 3, 1);
    return args;
}

struct Host {
    QWidget window;
    Navigator* navigator = nullptr;
    QWidget* page = nullptr;
    SnackbarMessenger* messenger = nullptr;

    Host()
    {
        installLocalizations(&window, LocaleTag { QStringLiteral("en") });
        orvanta::test::applyProgramLook(window);
        window.resize(600, 800);
        navigator = new Navigator(&window);
        navigator->resize(window.size());
        page = new QWidget;
        new QVBoxLayout(page);
        navigator->pushRoute(new Route(page, Route::Kind::page, QStringLiteral("first")));
        messenger = new SnackbarMessenger(&window);
        window.show();
    }

    QWidget* sheet() const { return window.findChild<QWidget*>(QStringLiteral("connection-research-sheet")); }
};

} // namespace

TEST(ConnectionResearch, SourceFilter)
{
    const QString longPath = QStringLiteral("https://example.org/") + QString(1980, QLatin1Char('a'));
    const struct {
        QString source;
        bool accepted;
    } cases[] = {
        { QStringLiteral("https://example.org/timetable"), true },
        { QStringLiteral("http://example.org/timetable"), false },
        { QStringLiteral("https://user:secret@example.org/"), false },
        { QStringLiteral("https:///no-host"), false },
        { longPath, true },
        { longPath + QLatin1Char('a'), false },
    };
    ASSERT_EQ(longPath.size(), 2000);
    for (const auto& c : cases)
        EXPECT_EQ(ConnectionResearchAnswer::acceptedSource(c.source).has_value(), c.accepted)
            << c.source.left(40).toStdString();

    Json nine = Json::array();
    for (int i = 0; i < 9; ++i)
        nine.push_back("https://example.org/" + std::to_string(i));
    EXPECT_EQ(ConnectionResearchAnswer::read(answer(nine)).sources.size(), 8);
}

TEST(ConnectionResearch, ManySourcesStopAfterEightAccepted)
{
    Json many = Json::array();
    for (int i = 0; i < 100000; ++i)
        many.push_back("https://example.org/" + std::to_string(i));
    const ConnectionResearchAnswer read = ConnectionResearchAnswer::read(answer(many));
    EXPECT_EQ(read.sources.size(), 8);
    EXPECT_EQ(read.sources.last().path(), QStringLiteral("/7"));
}

TEST(ConnectionResearch, SummaryAndConnectionFilters)
{
    const Json sources = Json::array({ "https://example.org/a" });
    EXPECT_TRUE(ConnectionResearchAnswer::read(answer(sources)).valid());
    EXPECT_FALSE(
        ConnectionResearchAnswer::read(answer(sources, Json::array(), std::string(4001, 'x'))).valid());
    EXPECT_TRUE(
        ConnectionResearchAnswer::read(answer(sources, Json::array(), std::string(4000, 'x'))).valid());
    EXPECT_FALSE(ConnectionResearchAnswer::read(answer(sources, Json::array(), "   ")).valid());
    EXPECT_FALSE(ConnectionResearchAnswer::read(answer(Json::array({ "http://example.org/a" }))).valid());

    Json flights = Json::array({ flight("https://example.org/a", 12), flight("https://example.org/other") });
    for (int i = 0; i < 7; ++i)
        flights.push_back(flight("https://example.org/a"));
    const ConnectionResearchAnswer read = ConnectionResearchAnswer::read(answer(sources, flights));
    ASSERT_EQ(read.connections.size(), 6);
    EXPECT_EQ(read.connections.first().carrier, QStringLiteral("Test Line"));
    EXPECT_EQ(read.checkedAt->toUTC(), QDateTime(QDate(2025, 3, 1), QTime(10, 0), Qt::UTC));
}

TEST(ConnectionResearch, WrongShapesFail)
{
    const Json shapes[] = {
        Json { { "summary", "x" }, { "sources", "https://example.org/" } },
        Json { { "summary", "x" }, { "flights", Json::object() } },
        Json { { "summary", "x" }, { "checked_at", 5 } },
    };
    for (const Json& shape : shapes)
        EXPECT_THROW(ConnectionResearchAnswer::read(shape), FormatError) << shape.dump();
    EXPECT_NO_THROW(ConnectionResearchAnswer::read(Json { { "summary", "x" } }));
}

TEST(ConnectionResearch, UnreadableAnswersGiveTheEmptySheet)
{
    const Json good = Json::array({ "https://example.org/a" });
    const Json answers[] = {
        Json(),
        Json::object(),
        Json::array(),
        Json("Two daily departures."),
        Json { { "sources", good } },
        Json { { "summary", nullptr }, { "sources", good } },
        Json { { "summary", 12 }, { "sources", good } },
        Json { { "summary", Json::object() }, { "sources", good } },
        Json { { "summary", "x" }, { "sources", Json::array({ 1, nullptr, Json::object() }) } },
        Json { { "summary", "x" }, { "sources", Json::array() },
            { "flights", Json::array({ 1, "a", nullptr }) } },
    };
    for (const Json& reply : answers) {
        ConnectionResearchAnswer read;
        ASSERT_NO_THROW(read = ConnectionResearchAnswer::read(reply)) << reply.dump();
        EXPECT_FALSE(read.valid()) << reply.dump();
        EXPECT_TRUE(read.summary.isEmpty()) << reply.dump();
        EXPECT_TRUE(read.connections.isEmpty()) << reply.dump();
    }
    // A flight of the wrong shape is skipped, the rest of the answer still reads.
    Json flights = Json::array(
        { Json { { "carrier", 1 } }, flight("https://example.org/a", 12), flight("https://example.org/a") });
    const ConnectionResearchAnswer mixed = ConnectionResearchAnswer::read(answer(good, flights));
    EXPECT_TRUE(mixed.valid());
    EXPECT_EQ(mixed.connections.size(), 1);

    Host host;
    InMemoryPlacesStore store;
    store.onAiRequest = [](const Json&) { return Json::object(); };
    auto done = track(researchTourConnection(host.page, research(&store)));
    settle();
    ASSERT_NE(host.sheet(), nullptr);
    EXPECT_EQ(host.sheet()->findChild<QLabel*>("connection-research-summary")->text(),
        QStringLiteral("No verifiable connection for this route and date."));
    EXPECT_EQ(host.sheet()->findChild<QWidget*>("connection-research-scope"), nullptr);
    host.navigator->pop();
    settle();
    EXPECT_TRUE(*done);
}

TEST(ConnectionResearch, RequestKeysInOrder)
{
    InMemoryPlacesStore store;
    const Json request = connectionResearchRequest(research(&store), QStringLiteral("en"));
    QStringList keys;
    for (auto it = request.begin(); it != request.end(); ++it)
        keys << QString::fromStdString(it.key());
    EXPECT_EQ(keys, (QStringList { "action", "mode", "date", "from", "to", "language" }));
    EXPECT_EQ(request["date"], "2026-03-01");
    EXPECT_EQ(request["from"]["name"], "Alpha");
}

TEST(ConnectionResearch, SheetShowsSummaryCardsAndSources)
{
    Host host;
    InMemoryPlacesStore store;
    store.onAiRequest = [](const Json&) {
        Json flights = Json::array();
        for (int i = 0; i < 7; ++i)
            flights.push_back(flight("https://example.org/a"));
        return answer(Json::array({ "https://example.org/a", "https://example.org/b" }), flights);
    };
    auto done = track(researchTourConnection(host.page, research(&store)));
    settle();
    QWidget* sheet = host.sheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->findChild<QLabel*>("connection-research-summary")->text(),
        QStringLiteral("Two daily departures."));
    EXPECT_EQ(sheet->findChild<QLabel*>("connection-research-date")->text(), QStringLiteral("Mar 1, 2026"));
    EXPECT_EQ(sheet->findChild<QLabel*>("connection-research-checked")->text(),
        QStringLiteral("Researched on Mar 1, 2025"));
    EXPECT_NE(sheet->findChild<QWidget*>("connection-card-5"), nullptr);
    EXPECT_EQ(sheet->findChild<QWidget*>("connection-card-6"), nullptr);
    EXPECT_EQ(
        sheet->findChild<QAbstractButton*>("connection-source-1")->text(), QStringLiteral("example.org"));
    EXPECT_FALSE(*done);
    EXPECT_TRUE(orvanta::test::matchesPageDump(host.window, QStringLiteral("connection-research-sheet")));
    host.navigator->pop();
    settle();
    EXPECT_TRUE(*done);
}

TEST(ConnectionResearch, SignOutDuringTheRequestShowsNothing)
{
    Host host;
    PendingAiStore store;
    auto done = track(researchTourConnection(host.page, research(&store)));
    ASSERT_EQ(store.requests.size(), 1u);
    store.setUser(std::nullopt);
    store.requests[0].second.setError(std::make_exception_ptr(AuthError(QStringLiteral("Sign in required"))));
    settle();
    EXPECT_TRUE(*done);
    EXPECT_EQ(host.sheet(), nullptr);
    EXPECT_FALSE(host.messenger->isShowing());
}

TEST(ConnectionResearch, FailureAndTimeOutShowAiUnavailable)
{
    Host host;
    PendingAiStore store;
    FakeClock clock;
    auto done = track(researchTourConnection(host.page, research(&store), &clock));
    clock.advance(74999);
    settle();
    EXPECT_FALSE(*done);
    clock.advance(1);
    settle();
    EXPECT_TRUE(*done);
    EXPECT_EQ(host.messenger->currentText(),
        QStringLiteral("AI service unavailable. Check the configuration and try again."));
}
