// The sea connection page: which speeds and ports may be confirmed, the port fields' suggestions
// and the presets from stored codes or the nearest ports.
#include "localization_scope.h"
#include "routes/ui/marine_connection_page.h"
#include "routes_test_support.h"
#include "services/places_store_fake.h"
#include "support/page_dump.h"
#include "support/program_look.h"
#include "toolkit/navigator.h"
#include "toolkit/readable_column.h"
#include "toolkit/text_field.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace orvanta;

namespace {

using routes_test::settle;

// The country is fixed to "XX", so nothing tested with these ports can depend on it.
MarinePort port(const char* code, const char* name, double latitude, double longitude)
{
    return MarinePort { QString::fromLatin1(code), QString::fromLatin1(name), QStringLiteral("XX"),
        PlacePoint { latitude, longitude } };
}

// Of these three only Marseille has an "m" in its name or code, so typing that letter later leaves
// exactly one suggestion.
Json portsAnswer()
{
    return Json::parse(R"({"ports":[
        {"code":"ITGOA","name":"Genova","country":"IT","latitude":44.41,"longitude":8.93},
        {"code":"FRMRS","name":"Marseille","country":"FR","latitude":43.3,"longitude":5.37},
        {"code":"ESBCN","name":"Barcelona","country":"ES","latitude":41.35,"longitude":2.16}]})");
}

} // namespace

TEST(MarineConnectionPage, WhatMayBeConfirmed)
{
    const std::optional<MarinePort> genova = port("ITGOA", "Genova", 44.41, 8.93);
    const std::optional<MarinePort> marseille = port("FRMRS", "Marseille", 43.3, 5.37);
    // Speeds run from 1 to 60 with both ends allowed, and a comma serves as the decimal sign.
    // Empty or blank text passes because the speed is optional. The last row is the Arabic-Indic
    // digit three: its value would be in range, yet it is refused.
    const struct {
        const char* speed;
        bool valid;
    } speeds[] = { { "12,5", true }, { "0.5", false }, { "61", false }, { "abc", false },
        { "Infinity", false }, { "1", true }, { "60", true }, { "", true }, { "  ", true }, { "1e2", false },
        { "\u0663", false } };
    for (const auto& c : speeds)
        EXPECT_EQ(marineConnectionValid(genova, marseille, QString::fromUtf8(c.speed)), c.valid) << c.speed;
    EXPECT_EQ(marineSpeedKnots(QStringLiteral("12,5")), 12.5);
    // An empty speed is valid by the table above, so these two refusals come from the ports alone:
    // the same port at both ends, then no arrival port.
    EXPECT_FALSE(marineConnectionValid(genova, genova, QString()));
    EXPECT_FALSE(marineConnectionValid(genova, std::nullopt, QString()));
}

TEST(MarineConnectionPage, SuggestionsContainTheTextAndStopAtForty)
{
    QList<MarinePort> ports;
    // Codes run from P000 to P049. The one Genova sits at index 45, past the limit of forty, so it
    // is found only if the whole list is searched before the result is cut. The temporary byte
    // array lives until the append ends, and port() has copied the text by then.
    for (int i = 0; i < 50; ++i)
        ports.append(port(QStringLiteral("P%1").arg(i, 3, 10, QLatin1Char('0')).toLatin1().constData(),
            i == 45 ? "Genova" : "Harbour", 0, 0));
    EXPECT_EQ(marinePortSuggestions(ports, QString()).size(), 40);
    // The padding and capitals check that the search trims the text and ignores case.
    const QList<MarinePort> genova = marinePortSuggestions(ports, QStringLiteral("  GEN "));
    ASSERT_EQ(genova.size(), 1);
    EXPECT_EQ(genova.first().name, QStringLiteral("Genova"));
}

TEST(MarineConnectionPage, PresetsByCodeAndNearestAndTypingClearsThePort)
{
    QWidget window;
    orvanta::test::applyProgramLook(window);
    installLocalizations(&window, LocaleTag { QStringLiteral("en") });
    window.resize(600, 800);
    auto* navigator = new Navigator(&window);
    navigator->resize(window.size());
    auto* first = new QWidget;
    new QVBoxLayout(first);
    navigator->pushRoute(new Route(first, Route::Kind::page, QStringLiteral("first")));
    window.show();

    InMemoryPlacesStore store;
    store.onAiRequest = [](const Json&) { return portsAnswer(); };
    MarineRoutes routes(store);
    MarineConnectionPageArgs args;
    args.connection.mode = QStringLiteral("boat");
    // Only the arrival has a stored code. The departure has none and must be filled from the port
    // nearest to the start point.
    args.connection.toPort = QStringLiteral("ESBCN");
    args.connection.speedKnots = 20;
    args.from = { 44.40, 8.95 }; // by Genova
    // This point lies by Marseille, so an arrival of ESBCN below shows that a stored code wins
    // over the nearest port.
    args.to = { 43.3, 5.4 };
    args.routes = &routes;
    // The outer optional stays empty until the page's coroutine has finished; the inner one tells
    // whether it returned a connection.
    std::optional<std::optional<TourConnection>> result;
    // The lambda captures nothing and takes parameters instead. Those are copied into the
    // coroutine frame, while captures would die with the temporary lambda at the end of this
    // statement, before the page is answered.
    [](QWidget* context, MarineConnectionPageArgs args,
        std::optional<std::optional<TourConnection>>* out) -> QCoro::Task<void> {
        *out = co_await openMarineConnectionPage(context, args);
    }(first, args, &result);
    settle();
    auto* page = window.findChild<MarineConnectionPage*>();
    ASSERT_NE(page, nullptr);
    ASSERT_NE(page->departureField(), nullptr);
    EXPECT_EQ(page->departureField()->port()->code, QStringLiteral("ITGOA"));
    EXPECT_EQ(page->arrivalField()->port()->code, QStringLiteral("ESBCN"));
    EXPECT_EQ(page->findChild<QLineEdit*>("marine-speed")->text(), QStringLiteral("20.0"));
    auto* confirm = page->findChild<QAbstractButton*>("confirm-marine-route");
    EXPECT_TRUE(confirm->isEnabled());
    EXPECT_TRUE(orvanta::test::matchesPageDump(window, QStringLiteral("marine-connection-page")));
    // A wide window keeps the fields in the readable column, centred.
    window.resize(1920, 800);
    // No layout is set on the window here, so the navigator gets each new size by hand.
    navigator->resize(window.size());
    settle();
    const QRect field = page->departureField()->geometry();
    EXPECT_LE(field.width(), kReadableColumnWidth);
    // The middle of the field is mapped to window coordinates and compared with 960, half of 1920.
    const QPoint centre = page->departureField()->mapTo(&window, QPoint(field.width() / 2, 0));
    EXPECT_NEAR(centre.x(), 960, 30);
    window.resize(600, 800);
    navigator->resize(window.size());
    settle();

    page->departureField()->input()->setFocus();
    // With everything selected, the key replaces the preset text instead of adding to it.
    page->departureField()->input()->selectAll();
    QTest::keyClick(page->departureField()->input(), Qt::Key_M);
    settle();
    // Editing drops the chosen port and blocks confirming, even when a single suggestion remains:
    // a port has to be chosen.
    EXPECT_FALSE(page->departureField()->port());
    EXPECT_FALSE(confirm->isEnabled());
    ASSERT_EQ(page->departureField()->suggestions().size(), 1);
    EXPECT_FALSE(page->departureField()->notFound()->isVisibleTo(page));
    // A port the list lacks says so instead of showing an empty list.
    QTest::keyClicks(page->departureField()->input(), QStringLiteral("ykonos"));
    // The field now reads "mykonos", which none of the three ports contains.
    EXPECT_TRUE(page->departureField()->suggestions().isEmpty());
    EXPECT_TRUE(page->departureField()->notFound()->isVisibleTo(page));
    EXPECT_EQ(page->departureField()->notFound()->text(), QStringLiteral("No port found"));
    page->departureField()->input()->selectAll();
    QTest::keyClick(page->departureField()->input(), Qt::Key_M);
    EXPECT_FALSE(page->departureField()->notFound()->isVisibleTo(page));
    ASSERT_EQ(page->departureField()->suggestions().size(), 1);
    page->departureField()->choose(page->departureField()->suggestions().first());
    settle();
    EXPECT_TRUE(confirm->isEnabled());
    confirm->click();
    settle();
    // The outer optional is tested before the inner one is read, and a failure stops the test
    // before the dereferences below.
    ASSERT_TRUE(result && *result);
    EXPECT_EQ((*result)->fromPort, QStringLiteral("FRMRS"));
    EXPECT_EQ((*result)->toPort, QStringLiteral("ESBCN"));
    // The speed went through the field as "20.0" and comes back as the same number.
    EXPECT_EQ((*result)->speedKnots, 20.0);
}
