/*
 * Exercises the parts of a tour list from the inside out: the icon taken from a title, the
 * destination line, the days badge, sections, cards, whole rows and the icon chooser. The text
 * rules run as plain tables of input and expected result, while most widget tests put pieces into
 * a Host window, show it and call settle before reading text, geometry or accessibility data. The
 * chooser tests share a fixture that fakes the icon catalogue and drives a Navigator until the
 * choice task finishes. Tests of whole rows load the country labels first, because a row can show
 * a country name in place of a destination.
 */
#include "app_localizations.h"
#include "core/text.h"
#include "support/spin_until.h"
#include "support/task_capture.h"
#include "support/task_wait.h"
#include "toolkit/list_row.h"
#include "toolkit/navigator.h"
#include "tour_support.h"
#include "tours/ui/tour_list.h"
#include "ui/place_pieces/icon_catalog.h"
#include "ui/place_pieces/icon_library_page.h"
#include "ui/shared/collection_icon.h"
#include "ui/shared/texts_of.h"

#include <QAccessible>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace orvanta;
using namespace orvanta::tour_test;
using orvanta::test::spinUntil;
using orvanta::test::waitForTask;

// A leading emoji must come back with its whole sequence, not just its first code point: both
// halves of a flag, the joiners of a family, the variation selector after a mountain. Blanks
// before it are skipped, so two spaces followed by U+26F0 U+FE0F give exactly those two code
// points. A bare digit gives the fallback, yet the same digit followed by U+FE0F U+20E3 is a
// keycap and counts as an icon.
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

// The destination is shown only when it tells more than the tour's name; otherwise the line falls
// back to the country, provided the stops agree on one. In the first case " Rome" and "Rome "
// match once trimmed, and the stops reduce to IT, because the repeat, the empty code, the bare 7
// and the numeric country add nothing. Two different countries, or no stops, give no line at all.
TEST(TourDestinationLine, DestinationElseTheOneCountry)
{
    // Knows a single country, so the CH case reaches the branch where a code has no name and is
    // shown as it is.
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
    // The last field holds the rows. With none given, the section shows its empty text, which is
    // why emptyView must exist below.
    auto* empty
        = new TourListSection({ QStringLiteral("My tours"), 0xeaf6, QStringLiteral("No saved tours"), {} });
    layout->addWidget(empty);
    auto* days = new TourListDays(Json(3), QStringLiteral("t1"));
    layout->addWidget(days);
    host.window.show();
    settle();

    EXPECT_EQ(empty->titleView()->text(), QStringLiteral("My tours"));
    // Assistive tools have to meet the title as a heading with the same words as the visible
    // label, so the role and the name are both read through the accessibility interface.
    QAccessibleInterface* heading = QAccessible::queryAccessibleInterface(
        empty->findChild<QWidget*>(QStringLiteral("tour-section-heading")));
    ASSERT_NE(heading, nullptr);
    EXPECT_EQ(heading->role(), QAccessible::Heading);
    EXPECT_EQ(heading->text(QAccessible::Name), QStringLiteral("My tours"));
    ASSERT_NE(empty->emptyView(), nullptr);
    EXPECT_EQ(empty->emptyView()->text(), QStringLiteral("No saved tours"));
    EXPECT_EQ(empty->layout()->contentsMargins().bottom(), 12);
    // The id passed to the badge becomes the tail of its object name: "t1" gives
    // "tour-list-days-t1". Other tests find badges in the same way.
    EXPECT_EQ(host.window.findChild<TourListDays*>(QStringLiteral("tour-list-days-t1")), days);
    EXPECT_EQ(days->text(), QStringLiteral("3 Days"));
}

TEST(TourListPieces, DaysBadgeCountsInTheLanguage)
{
    // A whole number takes the language's plural form; anything else stays as stored beside the word.
    const struct {
        // The form depends on the language's own plural rules, not on one versus many: in Russian
        // 21 and 11 take different words, and in Arabic 2 is a word of its own with no digit
        // beside it.
        const char* language;
        // JSON source text, parsed for each case, so the type matters as well as the value: 2.0
        // arrives as a fraction type but counts as whole, \"12\" arrives as a string and still
        // gives 12 Days, while 1.5 is kept as stored.
        const char* stored;
        const char* text;
    } cases[] = {
        { "en", "1", "1 Day" },
        { "en", "2.0", "2 Days" },
        { "en", "0", "0 Days" },
        { "en", "\"12\"", "12 Days" },
        { "en", "1.5", "1.5 Days" },
        { "de", "1", "1 Tag" },
        { "ru", "21", "21 день" },
        { "ru", "3", "3 дня" },
        { "ru", "11", "11 дней" },
        { "pl", "1", "1 dzień" },
        { "ar", "2", "يومان" },
        { "ar", "3", "3 أيام" },
        { "ar", "11", "11 يومًا" },
        { "ja", "1", "1日" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.language) + " " + c.stored);
        Host host(false, 1.0, QString::fromLatin1(c.language));
        auto* days = new TourListDays(Json::parse(c.stored), std::nullopt, &host.window);
        host.window.show();
        settle();
        EXPECT_EQ(days->text(), QString::fromUtf8(c.text));
    }
}

TEST(TourListPieces, StartAndEndPaddingsTurnWithTheDirection)
{
    // The empty text stands under the title, not under the symbol before it; the card's icon sits
    // 12 pixels in from the start and its chevron 8 from the end; on an Arabic page too, and when the
    // page turns after the pieces were made.
    for (const bool turned : { false, true }) {
        for (const Qt::LayoutDirection direction : { Qt::LeftToRight, Qt::RightToLeft }) {
            SCOPED_TRACE(std::string(direction == Qt::RightToLeft ? "right to left" : "left to right")
                + (turned ? ", turned after" : ""));
            Host host;
            if (!turned)
                host.window.setLayoutDirection(direction);
            auto* layout = new QVBoxLayout(&host.window);
            auto* section = new TourListSection(
                { QStringLiteral("Shared with me"), 0xe80d, QStringLiteral("No saved tours"), {} });
            auto* card = new TourListCard({ QStringLiteral("Alps"), new TourIcon(Json("tour:default")) });
            layout->addWidget(section);
            layout->addWidget(card);
            host.window.resize(360, 300);
            host.window.show();
            if (turned)
                host.window.setLayoutDirection(direction);
            settle();

            // Gives the widget's rectangle in the frame's coordinates. The frame must be an
            // ancestor of the widget, as mapTo requires.
            const auto in = [](QWidget* widget, QWidget* frame) {
                return QRect(widget->mapTo(frame, QPoint(0, 0)), widget->size());
            };
            const QRect title = in(section->titleView(), section);
            const QRect empty = in(section->emptyView(), section);
            // The box around the icon is measured, not the icon itself, since the 12 pixel inset
            // belongs to that box.
            const QWidget* icon = card->findChild<TourIcon*>()->parentWidget();
            const QRect iconBox = in(const_cast<QWidget*>(icon), card);
            const QRect chevron = in(card->chevron(), card);
            if (direction == Qt::LeftToRight) {
                EXPECT_EQ(empty.left(), title.left());
                EXPECT_EQ(iconBox.left(), 12);
                // QRect::right() is left + width - 1, the last pixel inside, hence the extra 1. On
                // a card 336 wide, a chevron whose right is 327 leaves 336 - 1 - 327 = 8.
                EXPECT_EQ(card->width() - 1 - chevron.right(), 8);
            } else {
                EXPECT_EQ(empty.right(), title.right());
                EXPECT_EQ(card->width() - 1 - iconBox.right(), 12);
                EXPECT_EQ(chevron.left(), 8);
            }
        }
    }
}

// The whole card acts as a single button: mouse, keyboard and accessibility press must all run the
// same action. A help widget replaces the chevron, and a card without an action has to survive a
// click.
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

        // The compact layout lowers the minimum height from 76 to 60.
        EXPECT_EQ(plain->minimumHeight(), compact ? 60 : 76);
        EXPECT_EQ(host.window.findChild<QLabel*>(QStringLiteral("name-a")), plain->nameView());
        EXPECT_NE(plain->chevron(), nullptr);
        EXPECT_EQ(helped->chevron(), nullptr) << "help takes the chevron's place";

        QTest::mouseClick(plain, Qt::LeftButton);
        plain->setFocus();
        QTest::keyClick(plain, Qt::Key_Return);
        QAccessibleInterface* button = QAccessible::queryAccessibleInterface(plain);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->role(), QAccessible::Button);
        button->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        // One tap from the mouse click, one from the Return key and one from the accessibility
        // press. A lower count means a path is not connected, a higher one that a path fires
        // twice.
        EXPECT_EQ(taps, 3);
        QTest::mouseClick(helped, Qt::LeftButton); // no action: nothing happens
    }
}

// Only the stored value tour:pin, trimmed, selects the pin symbol. The pin emoji itself, null, a
// number or an unknown tour: value all fall back to the route symbol, so odd stored data still
// draws something.
TEST(TourIcon, RouteOrPinSymbolElseTheEmoji)
{
    const struct {
        const char* name;
        Json icon;
        // 0 means that there is no symbol and the emoji is drawn instead; the presence of a
        // CollectionIcon child must agree with it.
        char32_t symbol;
    } cases[] = {
        { "pin with spaces", Json(" tour:pin "), TourIcon::kPinSymbol },
        { "default", Json("tour:default"), TourIcon::kRouteSymbol },
        { "empty", Json(""), TourIcon::kRouteSymbol },
        { "pin emoji", Json("\U0001F4CD"), TourIcon::kRouteSymbol },
        { "null", Json(), TourIcon::kRouteSymbol },
        { "a number", Json(7), TourIcon::kRouteSymbol },
        { "another tour value", Json("tour:x"), TourIcon::kRouteSymbol },
        { "an emoji", Json("\u26F0\uFE0F"), 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TourIcon::symbolOf(c.icon), c.symbol);
        const TourIcon icon(c.icon);
        EXPECT_EQ(icon.findChild<CollectionIcon*>() != nullptr, c.symbol == 0);
    }
}

namespace {

// Provides a shown window whose navigator already holds a home page, plus a catalogue of two
// entries, so that the chooser can be opened and its page reached without the real icon data.
struct IconChoice : ::testing::Test {
    Host host;
    Navigator* navigator = nullptr;

    void SetUp() override
    {
        // The escapes sit in a raw string, so they are JSON escapes decoded by the catalogue's
        // parser. The surrogate pair D83D DCCD is U+1F4CD, the pin emoji that the first case
        // chooses.
        resetIconCatalogForTesting([] {
            return QByteArray(
                R"({"items":[{"icon":"\u26F0\uFE0F","group":"Travel & Places","labels":{"en":"mountain"}},
                {"icon":"\uD83D\uDCCD","group":"Travel & Places","labels":{"en":"round pushpin"}}]})");
        });
        auto* layout = new QVBoxLayout(&host.window);
        navigator = new Navigator(&host.window);
        layout->addWidget(navigator);
        // Home makes the depth 1, so a chooser page on top makes it 2, the value openedPage waits
        // for, and popping that page leaves a route behind.
        navigator->pushRoute(new Route(new QWidget, Route::Kind::page, QStringLiteral("home")));
        host.window.resize(480, 640);
        host.window.show();
    }
    // The catalogue source outlives the fixture, so the fake one is replaced here to keep it out
    // of later tests.
    void TearDown() override { resetIconCatalogForTesting({}); }

    // Waits for the chooser page to be pushed and then for its icons to load. Returns null if
    // either wait fails or if the top page is of another type, so callers must check before using
    // it.
    IconLibraryPage* openedPage() const
    {
        if (!spinUntil([this] { return navigator->depth() == 2; }))
            return nullptr;
        auto* page = qobject_cast<IconLibraryPage*>(navigator->currentRoute()->content());
        if (page && !spinUntil([page] { return page->phase() == IconLibraryPage::Phase::loaded; }))
            return nullptr;
        return page;
    }
};

} // namespace

// The pin emoji is turned into tour:pin at the moment of choice; stored as an emoji it would be
// drawn with the route symbol. The cases share one navigator, so each depends on the previous
// chooser page having gone: were it still there, the next one would sit at depth 3.
TEST_F(IconChoice, PinEmojiBecomesThePinAndTheFirstRowTheDefault)
{
    const struct {
        const char* name;
        std::function<void(IconLibraryPage*)> act;
        std::optional<QString> result;
    } cases[] = {
        { "pin emoji", [](IconLibraryPage* page) { page->choose(QStringLiteral("\U0001F4CD")); },
            QStringLiteral("tour:pin") },
        { "another emoji", [](IconLibraryPage* page) { page->choose(QStringLiteral("\u26F0\uFE0F")); },
            QStringLiteral("\u26F0\uFE0F") },
        { "default row",
            [](IconLibraryPage* page) {
                auto* row = page->findChild<ListRow*>(QStringLiteral("tour-default-icon"));
                // ASSERT_NE returns from this lambda only. The outer loop goes on, and without a
                // click the wait for the task below then fails as well.
                ASSERT_NE(row, nullptr);
                EXPECT_NE(row->findChild<TourIcon*>(), nullptr);
                QTest::mouseClick(row, Qt::LeftButton);
            },
            QStringLiteral("tour:default") },
        { "left without a choice", [this](IconLibraryPage*) { navigator->pop(); }, std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto chosen = capture(chooseTourIcon(navigator));
        IconLibraryPage* page = openedPage();
        ASSERT_NE(page, nullptr);
        c.act(page);
        ASSERT_TRUE(spinUntil([&] { return chosen->done; }));
        // There are two levels of optional: the outer one says that the task delivered a result,
        // the inner one is empty when the page was left without a choice. The outer must be
        // checked before it is dereferenced.
        ASSERT_TRUE(chosen->value);
        EXPECT_EQ(*chosen->value, c.result);
    }
}

namespace {

// Builds a tour with one Italian stop and three days. The extra text goes in just before the
// closing brace, so it has to begin with a comma, as in , "planning": {...}. All three values are
// filled in by one arg call, so a percent sign in a name is not taken for a placeholder.
Json tour(const char* id, const char* name, const char* extra = "")
{
    return Json::parse(
        QStringLiteral(R"({"id": "%1", "name": "%2", "duration_days": 3, "icon": "tour:default",
        "tour_stops": [{"country": "IT"}]%3})")
            .arg(QLatin1String(id), QString::fromUtf8(name), QLatin1String(extra))
            .toStdString());
}

} // namespace

TEST(TourListEntry, RowsInAndOutsideASection)
{
    // The first row expects Italien for the country code IT, and that name comes from these
    // labels, so they must be present before any row is built.
    ASSERT_FALSE(waitForTask(loadCountryLabels()).isEmpty());
    Host host(false, 1.0, QStringLiteral("de"));
    auto* layout = new QVBoxLayout(&host.window);
    int taps = 0;
    // The last two flags are read-only and inside a section. This row is editable and inside one,
    // so its days go into the detail line and it has no read-only mark; the next row has both
    // flags reversed.
    auto* own = new TourListEntry({ tour("a", "Rom"), [&] { ++taps; }, {}, false, true });
    auto* received = new TourListEntry(
        { tour("b", "\u26F0\uFE0F Alpen", R"(, "planning": {"destination": "Dolomiten"})"), {}, {}, true,
            false });
    Json nameless = tour("c", "x");
    // A number in place of the name stands for damaged data: the row must still be built, with an
    // empty name.
    nameless["name"] = 12;
    auto* bad = new TourListEntry({ nameless, {}, {}, false, false });
    // The casts give the list a single element type; three different pointer types would not let
    // the loop deduce one.
    for (QWidget* row :
        { static_cast<QWidget*>(own), static_cast<QWidget*>(received), static_cast<QWidget*>(bad) })
        layout->addWidget(row);
    host.window.show();
    settle();

    EXPECT_EQ(
        host.window.findChild<QLabel*>(QStringLiteral("tour-list-name-a"))->text(), QStringLiteral("Rom"));
    // The tour has no planning, so its name counts as the destination and the line shows the
    // country of its one stop.
    EXPECT_EQ(own->destinationView()->text(), QStringLiteral("Italien"));
    EXPECT_TRUE(own->card()->findChild<TourListSectionDetails*>() != nullptr)
        << "days sit in the detail line";
    EXPECT_EQ(own->readOnlyMark(), nullptr);
    QTest::mouseClick(own->card(), Qt::LeftButton);
    EXPECT_EQ(taps, 1);

    EXPECT_EQ(received->destinationView()->text(), QStringLiteral("Dolomiten"));
    EXPECT_EQ(received->card()->findChild<TourListSectionDetails*>(), nullptr);
    EXPECT_EQ(received->card()->findChild<TourListDays*>(QStringLiteral("tour-list-days-b"))->text(),
        QStringLiteral("3 Tage"));
    ASSERT_NE(received->readOnlyMark(), nullptr);
    EXPECT_EQ(received->readOnlyMark()->accessibleName(), textsOf(received).readOnlyTour());

    EXPECT_EQ(bad->card()->nameView()->text(), QString()) << "a bad name leaves the row standing";
}

// Draws sections with rows, an empty section and a row outside any section into one picture to be
// looked at. The checks cover only the loading of labels and the saving of the image, not how it
// looks.
TEST(TourListEntry, RenderSections)
{
    ASSERT_FALSE(waitForTask(loadCountryLabels()).isEmpty());
    Host host;
    auto* layout = new QVBoxLayout(&host.window);
    QList<QWidget*> ownRows {
        new TourListEntry({ tour("a", "Rome in spring"), [] {}, {}, false, true }),
        new TourListEntry(
            { tour("b", "\U0001F3D4\uFE0F Dolomites", R"(, "planning": {"destination": "South Tyrol"})"),
                [] {}, {}, false, true }),
    };
    layout->addWidget(
        new TourListSection({ QStringLiteral("My tours"), TourIcon::kRouteSymbol, std::nullopt, ownRows }));
    layout->addWidget(new TourListSection({ QStringLiteral("Shared with me"), 0xe80d, std::nullopt,
        { new TourListEntry({ tour("c", "Lakes", R"(, "icon": "tour:pin")"), [] {}, {}, true, true }) } }));
    layout->addWidget(new TourListSection(
        { QStringLiteral("Shared with me"), 0xe80d, QStringLiteral("No saved tours"), {} }));
    layout->addWidget(new TourListEntry({ tour("d", "Outside a section"), [] {}, {}, false, false }));
    // Takes up the spare height, so the sections keep to the top instead of being stretched over
    // the window.
    layout->addStretch(1);
    host.window.resize(420, 640);
    host.window.show();
    settle();
    const QString name = renderFolder() + QStringLiteral("/tour-list-sections.png");
    // save returns false when the file can't be written, for example if the folder does not exist,
    // and the path is then printed.
    EXPECT_TRUE(host.window.grab().toImage().save(name)) << name.toStdString();
}
