// The transfer row between two stops on a scripted route cache and an in-memory store: what it shows
// per mode and leg, how a change is saved or reverted, and the layout switch.
#include "core/async.h"
#include "core/errors.h"
#include "localization_scope.h"
#include "route_fakes.h"
#include "routes/tour_route_cache.h"
#include "routes/ui/google_route_attribution.h"
#include "routes/ui/tour_connection_row.h"
#include "routes_test_support.h"
#include "services/places_store_fake.h"
#include "support/page_dump.h"
#include "support/program_look.h"
#include "toolkit/navigator.h"
#include "toolkit/snackbar.h"
#include "toolkit/text_scale.h"
#include "ui/shared/texts_of.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QLabel>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace orvanta;

namespace {

using routes_test::settle;
using routes_test::track;

enum class Leg { routed, unusable, failing };

// A route cache whose legs are answered at once as the test says.
class ScriptedCache : public TourRouteCache {
public:
    explicit ScriptedCache(TravelServices services)
        : TourRouteCache(std::move(services))
    { }
    Leg leg = Leg::routed;
    int requests = 0;

    QCoro::Task<TravelRoute> detailedRoute(PlacePoint, PlacePoint, QString mode) override
    {
        ++requests;
        if (leg == Leg::failing)
            throw UnsupportedError(QStringLiteral("Transit routing unavailable"));
        if (leg == Leg::unusable)
            co_return TravelRoute(1200, QStringLiteral("driving"), 860.0);
        co_return TravelRoute(1200, mode, 860.0);
    }
};

TourStop stopAt(const QString& key, double latitude, double longitude = 9.0)
{
    SavedPlace place;
    place.name = QStringLiteral("Stop ") + key;
    place.point = { latitude, longitude };
    return TourStop(place, key);
}

struct RowHost {
    test::ScriptedRouting routing;
    std::shared_ptr<ScriptedCache> cache = std::make_shared<ScriptedCache>(routing.services());
    InMemoryPlacesStore store;
    QWidget window;
    Navigator* navigator = nullptr;
    QWidget* page = nullptr;
    std::vector<TourConnection> saved;
    std::optional<Completion<void>> holdSave;
    bool failSave = false;

    RowHost()
    {
        installLocalizations(&window, LocaleTag { QStringLiteral("en") });
        orvanta::test::applyProgramLook(window);
        window.resize(600, 400);
        navigator = new Navigator(&window);
        navigator->resize(window.size());
        page = new QWidget;
        new QVBoxLayout(page);
        navigator->pushRoute(new Route(page, Route::Kind::page, QStringLiteral("first")));
        new SnackbarMessenger(&window);
        window.show();
    }

    TourConnectionRowArgs args(TourStop from, TourStop to, const QString& mode)
    {
        TourConnectionRowArgs args;
        args.from = std::move(from);
        args.to = std::move(to);
        args.mode = mode;
        args.routes = cache;
        args.store = &store;
        args.editable = true;
        args.onChanged = [this](TourConnection connection) -> QCoro::Task<void> {
            saved.push_back(connection);
            if (holdSave)
                co_await Completion<void>(*holdSave);
            if (failSave)
                throw StateError(QStringLiteral("Connection changed"));
        };
        args.onResearch = [](TourConnection) -> QCoro::Task<void> { co_return; };
        return args;
    }

    TourConnectionRow* row(TourConnectionRowArgs args)
    {
        auto* row = new TourConnectionRow(std::move(args), page);
        page->layout()->addWidget(row);
        settle();
        return row;
    }
};

template <typename T> T* part(QWidget* row, const QString& name)
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return row->findChild<T*>(name);
}

QString legText(QWidget* row)
{
    for (const char* name : { "connection-leg-text", "connection-unavailable", "connection-progress" })
        if (auto* label = part<QLabel>(row, QString::fromLatin1(name)))
            return label->text();
    return {};
}

QString snackbarText(RowHost& host)
{
    SnackbarMessenger* messenger = SnackbarMessenger::maybeOf(host.page);
    return messenger ? messenger->currentText() : QString();
}

} // namespace

TEST(TourConnectionRow, ShowsEachModeAndLegOutcome)
{
    const struct {
        const char* mode;
        bool samePoint;
        Leg leg;
        const char* text;
        bool retry, marine, dated;
    } cases[] = {
        { "walking", true, Leg::failing, "0.0 km · 0 min", false, false, false },
        { "driving", false, Leg::routed, "1.2 km · 15 min", false, false, false },
        { "walking", false, Leg::unusable, "To verify", true, false, false },
        { "walking", false, Leg::failing, "To verify", true, false, false },
        { "transit", false, Leg::failing, "To verify", true, false, false },
        { "flight", false, Leg::routed, "To verify", false, false, true },
        { "boat", false, Leg::routed, "To verify", false, true, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + c.text);
        RowHost host;
        host.cache->leg = c.leg;
        const TourStop from = stopAt(QStringLiteral("a"), 44.4);
        const TourStop to = stopAt(QStringLiteral("b"), c.samePoint ? 44.4 : 44.5);
        TourConnectionRow* row = host.row(host.args(from, to, QString::fromLatin1(c.mode)));
        EXPECT_EQ(legText(row), QString::fromUtf8(c.text));
        EXPECT_EQ(part<QAbstractButton>(row, "connection-retry") != nullptr, c.retry);
        EXPECT_EQ(part<QAbstractButton>(row, "connection-marine-a") != nullptr, c.marine);
        EXPECT_EQ(part<QAbstractButton>(row, "connection-date-a") != nullptr, c.dated);
        auto* research = part<QAbstractButton>(row, "connection-research-a");
        EXPECT_EQ(research != nullptr, c.dated);
        if (research)
            EXPECT_FALSE(research->isEnabled()) << "no travel date yet";
        EXPECT_NE(part<QComboBox>(row, QStringLiteral("connection-mode-a-") + c.mode), nullptr);
        if (c.samePoint)
            EXPECT_EQ(host.cache->requests, 0) << "a leg between equal points needs no request";
        EXPECT_EQ(row->accessibleName(), QStringLiteral("Stop a → Stop b"));
        EXPECT_TRUE(orvanta::test::matchesPageDump(
            *row, QStringLiteral("connection-row-%1-%2").arg(QString::fromLatin1(c.mode)).arg(&c - cases)));
    }
}

TEST(TourConnectionRow, DurationsRoundUpBeforeTheHourSplit)
{
    const AppLocalizations& texts = textsOf(nullptr);
    EXPECT_EQ(connectionLegText(0, 0.0, texts), QStringLiteral("0.0 km · 0 min"));
    EXPECT_EQ(connectionLegText(1234500, 59.5 * 60, texts), QStringLiteral("1,234.5 km · 1 h 0 min"));
    EXPECT_EQ(connectionLegText(12345, 125 * 60, texts), QStringLiteral("12.3 km · 2 h 5 min"));
    EXPECT_EQ(connectionLegText(500, std::nullopt, texts), QStringLiteral("0.5 km"));
}

TEST(TourConnectionRow, DatedFlightEnablesResearch)
{
    RowHost host;
    TourStop from = stopAt(QStringLiteral("a"), 44.4);
    const TourStop to = stopAt(QStringLiteral("b"), 48.8);
    TourConnection flight;
    flight.mode = QStringLiteral("flight");
    flight.target = to.place.point;
    flight.departureDate = QDate(2026, 3, 1);
    from.connection = flight;
    TourConnectionRow* row = host.row(host.args(from, to, QStringLiteral("walking")));
    auto* date = part<QAbstractButton>(row, "connection-date-a");
    ASSERT_NE(date, nullptr);
    EXPECT_EQ(date->text(), QStringLiteral("Mar 1, 2026"));
    EXPECT_TRUE(part<QAbstractButton>(row, "connection-research-a")->isEnabled());
}

TEST(TourConnectionRow, TheDatePickerOpensOnTheTravelDateElseTheArrivalDayElseToday)
{
    const TourStop to = stopAt(QStringLiteral("b"), 48.8);
    const struct {
        const char* what;
        std::optional<QDate> travel;
        std::optional<QDate> arrivalDay;
        QDate shown;
    } cases[] = {
        { "a stored travel date", QDate(2026, 3, 1), QDate(2026, 7, 2), QDate(2026, 3, 1) },
        { "an undated leg of a dated tour", std::nullopt, QDate(2026, 7, 2), QDate(2026, 7, 2) },
        { "an undated tour", std::nullopt, std::nullopt, QDate::currentDate() },
    };
    for (const auto& c : cases) {
        RowHost host;
        TourStop from = stopAt(QStringLiteral("a"), 44.4);
        TourConnection flight;
        flight.mode = QStringLiteral("flight");
        flight.target = to.place.point;
        flight.departureDate = c.travel;
        from.connection = flight;
        TourConnectionRowArgs args = host.args(from, to, QStringLiteral("walking"));
        args.arrivalDay = c.arrivalDay;
        TourConnectionRow* row = host.row(args);
        part<QAbstractButton>(row, "connection-date-a")->click();
        settle();
        auto* calendar = host.window.findChild<QCalendarWidget*>(QStringLiteral("date-picker-calendar"));
        ASSERT_NE(calendar, nullptr) << c.what;
        EXPECT_EQ(calendar->selectedDate(), c.shown) << c.what;
        host.window.findChild<QAbstractButton*>(QStringLiteral("date-picker-cancel"))->click();
        settle();
    }
}

TEST(TourConnectionRow, SavingDisablesEverythingAndAFailureRevertsWithASnackbar)
{
    RowHost host;
    const TourStop from = stopAt(QStringLiteral("a"), 44.4);
    const TourStop to = stopAt(QStringLiteral("b"), 44.5);
    TourConnectionRow* row = host.row(host.args(from, to, QStringLiteral("walking")));
    host.holdSave.emplace();
    host.failSave = true;
    TourConnection flight;
    flight.mode = QStringLiteral("flight");
    flight.target = to.place.point;
    auto pending = track(row->change(flight));
    settle();
    EXPECT_TRUE(row->saving());
    EXPECT_EQ(row->choice().mode, QStringLiteral("flight"));
    EXPECT_EQ(legText(row), QStringLiteral("Calculating route…"));
    for (QWidget* control : row->findChildren<QWidget*>())
        if ((qobject_cast<QAbstractButton*>(control) || qobject_cast<QComboBox*>(control))
            && !control->isHidden() && control->parentWidget()->isVisible())
            EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
    host.holdSave->setValue();
    settle();
    EXPECT_TRUE(*pending);
    EXPECT_FALSE(row->saving());
    EXPECT_EQ(row->choice().mode, QStringLiteral("walking"));
    EXPECT_NE(part<QComboBox>(row, "connection-mode-a-walking"), nullptr);
    EXPECT_EQ(snackbarText(host), QStringLiteral("Operation failed. Try again."));
}

TEST(TourConnectionRow, StoredConnectionForAnOldPointGivesTheDefaultMode)
{
    RowHost host;
    TourStop from = stopAt(QStringLiteral("a"), 44.4);
    const TourStop to = stopAt(QStringLiteral("b"), 44.5);
    TourConnection old;
    old.mode = QStringLiteral("boat");
    old.target = { 40.0, 9.0 };
    from.connection = old;
    TourConnectionRow* row = host.row(host.args(from, to, QStringLiteral("driving")));
    EXPECT_EQ(row->choice().mode, QStringLiteral("driving"));
    EXPECT_NE(part<QComboBox>(row, "connection-mode-a-driving"), nullptr);
}

TEST(TourConnectionRow, ChangingModeDropsThePorts)
{
    RowHost host;
    TourStop from = stopAt(QStringLiteral("a"), 44.4);
    const TourStop to = stopAt(QStringLiteral("b"), 43.3);
    TourConnection boat;
    boat.mode = QStringLiteral("boat");
    boat.target = to.place.point;
    boat.fromPort = QStringLiteral("ITGOA");
    boat.toPort = QStringLiteral("FRMRS");
    from.connection = boat;
    TourConnectionRow* row = host.row(host.args(from, to, QStringLiteral("walking")));
    EXPECT_EQ(part<QLabel>(row, "connection-ports")->text(), QStringLiteral("ITGOA → FRMRS"));
    for (const char* mode : { "walking", "boat" }) {
        auto* selector = part<QComboBox>(row, QStringLiteral("connection-mode-a-") + row->choice().mode);
        ASSERT_NE(selector, nullptr);
        selector->setCurrentIndex(selector->findData(QString::fromLatin1(mode)));
        emit selector->activated(selector->currentIndex());
        settle();
        // The screen keeps what was saved and hands the row the new stop.
        TourStop changed = from;
        changed.connection = host.saved.back();
        row->setArgs(host.args(changed, to, QStringLiteral("walking")));
        settle();
    }
    ASSERT_EQ(host.saved.size(), 2u);
    EXPECT_EQ(host.saved.back().mode, QStringLiteral("boat"));
    EXPECT_FALSE(host.saved.back().fromPort);
    EXPECT_EQ(part<QLabel>(row, "connection-ports"), nullptr);
    EXPECT_EQ(legText(row), QStringLiteral("To verify"));
}

TEST(TourConnectionRow, StacksBelow285PixelsOrWithLargeText)
{
    EXPECT_TRUE(TourConnectionRow::shouldStack(284, 1.0));
    EXPECT_FALSE(TourConnectionRow::shouldStack(285, 1.0));
    EXPECT_FALSE(TourConnectionRow::shouldStack(400, 19.0 / 14));
    EXPECT_TRUE(TourConnectionRow::shouldStack(400, 1.4));

    RowHost host;
    TourConnectionRow* row = host.row(host.args(
        stopAt(QStringLiteral("a"), 44.4), stopAt(QStringLiteral("b"), 44.5), QStringLiteral("walking")));
    row->resize(284, row->height());
    EXPECT_TRUE(row->stacked());
    row->resize(285, row->height());
    EXPECT_FALSE(row->stacked());
}

TEST(GoogleRouteAttribution, OnlyGoogleLegsWithDistinctWarningsInOrder)
{
    const QList<TravelRoute> routes { TravelRoute(1, QStringLiteral("walking"), 1.0, {},
                                          QStringLiteral("osm"), { QStringLiteral("x") }),
        TravelRoute(1, QStringLiteral("walking"), 1.0, {}, QStringLiteral("google"),
            { QStringLiteral("b"), QStringLiteral("a") }),
        TravelRoute(1, QStringLiteral("driving"), 1.0, {}, QStringLiteral("google"),
            { QStringLiteral("a"), QStringLiteral("c") }) };
    GoogleRouteAttribution shown(routes);
    EXPECT_TRUE(shown.attributes());
    EXPECT_EQ(
        shown.warnings(), (QStringList { QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("c") }));
    GoogleRouteAttribution none(routes.mid(0, 1));
    EXPECT_FALSE(none.attributes());
}
