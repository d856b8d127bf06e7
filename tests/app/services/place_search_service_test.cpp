// The map page's place search and geography as the services send and read them, on a scripted page.
#include "core/errors.h"
#include "core/json.h"
#include "services/place_geography_service.h"
#include "services/place_search_service.h"
#include "support/task_wait.h"

#include <QCoreApplication>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using namespace orvanta;
using orvanta::test::waitForTask;

namespace {

// Records every request and answers from a script (a JSON text, "none" for no value, or "throw").
struct ScriptedPage {
    std::vector<std::pair<QString, Json>> requests;
    QString answer = QStringLiteral("null");

    MapRequest request()
    {
        return [this](QString method, Json args) -> QCoro::Task<std::optional<Json>> {
            requests.emplace_back(method, args);
            if (answer == QLatin1String("throw"))
                throw StateError(QStringLiteral("Map request unavailable"));
            if (answer == QLatin1String("none"))
                co_return std::nullopt;
            co_return parseJson(answer.toUtf8());
        };
    }
};

template <typename T> QString failureOf(QCoro::Task<T>&& task)
{
    try {
        waitForTask(std::move(task));
    } catch (const Error& error) {
        return error.message();
    }
    return {};
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();

} // namespace

TEST(PlaceSearchService, ShortQueriesSendNothingAndTheTrimmedQueryIsSent)
{
    struct Case {
        const char* query;
        const char* sent; // nullptr: nothing sent
    };
    const Case cases[] = {
        { "", nullptr },
        { "ab", nullptr },
        { "  ab  ", nullptr },
        { "abc", "abc" },
        { "  abc  ", "abc" },
        { "東京", "東京" },
        { " 서울 ", "서울" },
        { "カフ", "カフ" },
        { "東", nullptr },
        { "é1", nullptr },
        { "\U00020BB7", nullptr }, // one Han character outside the BMP: two units, one code point
        { "\U00020BB7\U00020BB7", "\U00020BB7\U00020BB7" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        ScriptedPage page;
        page.answer = QStringLiteral(R"([{"name":"Tokyo","latitude":35.68,"longitude":139.69}])");
        PlaceSearchService service(page.request());
        const QList<SavedPlace> found
            = waitForTask(service.search(QString::fromUtf8(c.query), QStringLiteral("ja")));
        EXPECT_EQ(searchableQuery(QString::fromUtf8(c.query)), c.sent != nullptr);
        if (!c.sent) {
            EXPECT_TRUE(page.requests.empty());
            EXPECT_TRUE(found.isEmpty());
            continue;
        }
        ASSERT_EQ(page.requests.size(), 1u);
        EXPECT_EQ(page.requests[0].first, QStringLiteral("search"));
        EXPECT_EQ(dumpJson(page.requests[0].second),
            QStringLiteral(R"({"query":"%1","language":"ja","pointsOfInterestOnly":false})")
                .arg(QString::fromUtf8(c.sent)));
        ASSERT_EQ(found.size(), 1);
        EXPECT_EQ(found[0].provider, QStringLiteral("apple"));
    }
}

TEST(PlaceSearchService, AnswersMapToPlacesOrFailTheCall)
{
    ScriptedPage page;
    PlaceSearchService service(page.request());
    struct Case {
        const char* answer;
        int places; // -1: the call fails
    };
    const Case cases[] = {
        { "null", 0 },
        { "none", 0 },
        { R"([{"name":"Rome","latitude":41.9,"longitude":12.5},{"name":" ","latitude":1,"longitude":1},
              {"name":"Pole","latitude":91,"longitude":0}])",
            1 },
        { R"([{"name":"Rome","latitude":41.9,"longitude":12.5},{"latitude":1,"longitude":1}])", -1 },
        { R"({"name":"Rome","latitude":41.9,"longitude":12.5})", -1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        page.answer = QString::fromUtf8(c.answer);
        if (c.places < 0) {
            EXPECT_EQ(failureOf(service.search(QStringLiteral("Rome"), QStringLiteral("en"))),
                QStringLiteral("Invalid map answer"));
            EXPECT_EQ(failureOf(service.nearby({ 41.9, 12.5 })), QStringLiteral("Invalid map answer"));
            continue;
        }
        EXPECT_EQ(
            waitForTask(service.search(QStringLiteral("Rome"), QStringLiteral("en"), true)).size(), c.places);
        EXPECT_EQ(page.requests.back().second["pointsOfInterestOnly"], Json(true));
        EXPECT_EQ(waitForTask(service.nearby({ 41.9, 12.5 })).size(), c.places);
        EXPECT_EQ(page.requests.back().first, QStringLiteral("nearby"));
        EXPECT_EQ(
            dumpJson(page.requests.back().second), QStringLiteral(R"({"latitude":41.9,"longitude":12.5})"));
    }

    // The page's failures reach the caller unchanged.
    page.answer = QStringLiteral("throw");
    EXPECT_EQ(failureOf(service.search(QStringLiteral("Rome"), QStringLiteral("en"))),
        QStringLiteral("Map request unavailable"));
    EXPECT_EQ(failureOf(PlaceGeographyService(page.request()).resolve({ 1, 1 })),
        QStringLiteral("Map request unavailable"));
}

TEST(PlaceSearchService, InvalidPointsSendNothing)
{
    ScriptedPage page;
    PlaceSearchService search(page.request());
    PlaceGeographyService geography(page.request());
    for (const PlacePoint& point : { PlacePoint { kNaN, 0 }, PlacePoint { 0, 181 }, PlacePoint { 90.5, 0 },
             PlacePoint { 0, std::numeric_limits<double>::infinity() } }) {
        EXPECT_EQ(failureOf(search.nearby(point)), QStringLiteral("Invalid point"));
        EXPECT_EQ(failureOf(geography.resolve(point)), QStringLiteral("Invalid point"));
    }
    EXPECT_TRUE(page.requests.empty());
}

TEST(PlaceSearchService, AppleIdentifiersAreMatchedWhole)
{
    struct Case {
        const char* identifier;
        bool sent;
    };
    const Case cases[] = {
        { "I1", true },
        { "I0123456789ABCDEF", true },
        { "I", false },
        { "i1", false },
        { "Iabc", false },
        { "I0123456789ABCDEF0", false },
        { " I1", false },
        { "I1 ", false },
        { "I1\n", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.identifier);
        ScriptedPage page;
        page.answer
            = QStringLiteral(R"({"name":"Zurich","latitude":47.37,"longitude":8.55,"providerId":"I1"})");
        PlaceSearchService service(page.request());
        if (!c.sent) {
            EXPECT_EQ(failureOf(service.resolveApplePlace(QString::fromUtf8(c.identifier))),
                QStringLiteral("Invalid Apple identifier"));
            EXPECT_TRUE(page.requests.empty());
            continue;
        }
        EXPECT_EQ(waitForTask(service.resolveApplePlace(QString::fromUtf8(c.identifier)))->name,
            QStringLiteral("Zurich"));
        ASSERT_EQ(page.requests.size(), 1u);
        EXPECT_EQ(page.requests[0].first, QStringLiteral("resolve"));
        EXPECT_EQ(page.requests[0].second["identifier"], Json(c.identifier));
    }

    ScriptedPage page;
    PlaceSearchService service(page.request());
    for (const char* notFound :
        { "[]", "\"I1\"", "null", "none", R"({"name":"","latitude":1,"longitude":1})" }) {
        page.answer = QString::fromUtf8(notFound);
        EXPECT_FALSE(waitForTask(service.resolveApplePlace(QStringLiteral("IA1")))) << notFound;
    }
    page.answer = QStringLiteral("7");
    waitForTask(service.cancelAppleResolution());
    EXPECT_EQ(page.requests.back().first, QStringLiteral("cancelResolve"));
    EXPECT_EQ(page.requests.back().second, Json::object());
}

TEST(PlaceGeographyService, SendsThePointAndChecksTheAnswer)
{
    const QString city200(200, u'a');
    struct Case {
        QString answer;
        PlaceGeography expected;
        bool fails;
    };
    const Case cases[] = {
        { QStringLiteral(R"({"city":" Rome ","country":"de "})"),
            { QStringLiteral("Rome"), QStringLiteral("DE") }, false },
        { QStringLiteral("none"), {}, false },
        { QStringLiteral("{}"), {}, false },
        { QStringLiteral(R"({"city":" %1 "})").arg(city200), { city200, QString() }, false },
        { QStringLiteral(R"({"city":"%1a"})").arg(city200), {}, true },
        { QStringLiteral(R"({"city":12})"), {}, true },
        { QStringLiteral(R"({"country":"DEU"})"), {}, true },
        { QStringLiteral(R"({"country":"D1"})"), {}, true },
        { QStringLiteral("[]"), {}, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer.left(40).toStdString());
        ScriptedPage page;
        page.answer = c.answer;
        PlaceGeographyService service(page.request());
        if (c.fails) {
            EXPECT_EQ(failureOf(service.resolve({ 48.85, 2.35 })), QStringLiteral("Invalid geography"));
        } else {
            const PlaceGeography geography = waitForTask(service.resolve({ 48.85, 2.35 }));
            EXPECT_EQ(geography, c.expected);
            EXPECT_EQ(geography.hasData(), c.expected != PlaceGeography {});
        }
        ASSERT_EQ(page.requests.size(), 1u);
        EXPECT_EQ(page.requests[0].first, QStringLiteral("geography"));
        EXPECT_EQ(
            dumpJson(page.requests[0].second), QStringLiteral(R"({"latitude":48.85,"longitude":2.35})"));
    }
}
