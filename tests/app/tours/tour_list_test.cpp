#include "core/text.h"
#include "tour_support.h"
#include "tours/ui/tour_list.h"

#include <QLabel>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace orvanta;
using namespace orvanta::tour_test;

TEST(TourTitleIcon, TakesALeadingEmojiWhole)
{
    const QString fallback = QStringLiteral("tour:default");
    const struct {
        const char* name;
        QString title;
        QString icon;
    } cases[] = {
        { "flag", QStringLiteral("\U0001F1EE\U0001F1F9 Italy"), QStringLiteral("\U0001F1EE\U0001F1F9") },
        { "mountain with VS16", QStringLiteral("  \u26F0\uFE0F Alps"), QStringLiteral("\u26F0\uFE0F") },
        { "keycap", QStringLiteral("1\uFE0F\u20E3 First"), QStringLiteral("1\uFE0F\u20E3") },
        { "joined family", QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467 trip"),
            QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467") },
        { "registered sign", QStringLiteral("\u00AE brand"), QStringLiteral("\u00AE") },
        { "letter", QStringLiteral("Rome"), fallback },
        { "digit", QStringLiteral("1 day"), fallback },
        { "blanks only", QStringLiteral(" \t "), fallback },
        { "empty", QString(), fallback },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tourTitleIcon(c.title, fallback), c.icon);
    }
}

TEST(TourDestinationLine, DestinationElseTheOneCountry)
{
    const auto names = [](const QString& code) -> std::optional<QString> {
        if (code == "IT")
            return QStringLiteral("Italy");
        return std::nullopt;
    };
    const struct {
        const char* name;
        const char* tour;
        std::optional<QString> line;
    } cases[] = {
        { "destination equal to the name, one country",
            R"({"name": "Rome ", "planning": {"destination": " Rome"},
                "tour_stops": [{"country": "IT"}, {"country": "IT"}, {"country": ""}, 7, {"country": 3}]})",
            QStringLiteral("Italy") },
        { "a different destination", R"({"name": "Spring", "planning": {"destination": "Tuscany"},
                "tour_stops": [{"country": "IT"}]})",
            QStringLiteral("Tuscany") },
        { "no planning: the name is the destination",
            R"({"name": "Spring", "tour_stops": [{"country": "IT"}]})", QStringLiteral("Italy") },
        { "a country without a name shows its code", R"({"name": "Alps", "tour_stops": [{"country": "CH"}]})",
            QStringLiteral("CH") },
        { "two countries", R"({"name": "Alps", "tour_stops": [{"country": "CH"}, {"country": "IT"}]})",
            std::nullopt },
        { "no stops", R"({"name": "Alps", "planning": {"destination": ""}})", std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tourDestinationLine(Json::parse(c.tour), names), c.line);
    }
}

TEST(TourListPieces, SectionAndDaysBadge)
{
    Host host;
    auto* layout = new QVBoxLayout(&host.window);
    auto* empty
        = new TourListSection({ QStringLiteral("My tours"), 0xeaf6, QStringLiteral("No saved tours"), {} });
    layout->addWidget(empty);
    auto* days = new TourListDays(Json(3), QStringLiteral("t1"));
    layout->addWidget(days);
    host.window.show();
    settle();

    EXPECT_EQ(empty->titleView()->text(), QStringLiteral("My tours"));
    ASSERT_NE(empty->emptyView(), nullptr);
    EXPECT_EQ(empty->emptyView()->text(), QStringLiteral("No saved tours"));
    EXPECT_EQ(empty->layout()->contentsMargins().bottom(), 12);
    EXPECT_EQ(host.window.findChild<TourListDays*>(QStringLiteral("tour-list-days-t1")), days);
    EXPECT_EQ(days->text(), QStringLiteral("3 Days"));
    EXPECT_EQ(TourListDays(Json("12"), std::nullopt).text(), QStringLiteral("12 Days"));
}

TEST(TourListPieces, CardIsOneButton)
{
    for (const bool compact : { false, true }) {
        SCOPED_TRACE(compact ? "compact" : "regular");
        Host host(compact);
        auto* layout = new QVBoxLayout(&host.window);
        int taps = 0;
        auto* help = new QLabel(QStringLiteral("?"));
        auto* plain = new TourListCard(
            { QStringLiteral("Alps"), nullptr, [&] { ++taps; }, QStringLiteral("name-a") }, &host.window);
        auto* helped = new TourListCard(
            { QStringLiteral("Coast"), nullptr, {}, std::nullopt, nullptr, nullptr, help }, &host.window);
        layout->addWidget(plain);
        layout->addWidget(helped);
        host.window.show();
        settle();

        EXPECT_EQ(plain->minimumHeight(), compact ? 60 : 76);
        EXPECT_EQ(host.window.findChild<QLabel*>(QStringLiteral("name-a")), plain->nameView());
        EXPECT_NE(plain->chevron(), nullptr);
        EXPECT_EQ(helped->chevron(), nullptr) << "help takes the chevron's place";

        QTest::mouseClick(plain, Qt::LeftButton);
        plain->setFocus();
        QTest::keyClick(plain, Qt::Key_Return);
        EXPECT_EQ(taps, 2);
        QTest::mouseClick(helped, Qt::LeftButton); // no action: nothing happens
    }
}
