// The emoji library: one read of the catalogue per process (a failure sticks), the search and group
// rules in the interface language, the grid's labels, and choosing an icon through the page, the
// full-page entry and the chooser button.
#include "app_localizations.h"
#include "localization_lookup.h"
#include "localization_scope.h"
#include "support/spin_until.h"
#include "support/task_capture.h"
#include "toolkit/buttons.h"
#include "toolkit/controls.h"
#include "toolkit/navigator.h"
#include "toolkit/readable_column.h"
#include "toolkit/text_field.h"
#include "toolkit/theme.h"
#include "ui/place_pieces/icon_catalog.h"
#include "ui/place_pieces/icon_library_page.h"
#include "ui/place_pieces/place_styles.h"
#include "ui/theme/orvanta_theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QListView>
#include <QStackedWidget>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace orvanta;
using orvanta::test::spinUntil;

namespace {

// Italian and English texts, one item with only an Italian label, one without any, and a group
// outside the nine known ones.
const char* const fixture = R"({"items":[
  {"icon":"🐱","group":"Animals & Nature","labels":{"en":"cat face","it":"muso di gatto"},"search":{"it":"gatto, animale","en":"face, pet"}},
  {"icon":"🐈","group":"Animals & Nature","labels":{"en":"cat"},"search":{}},
  {"icon":"🍕","group":"Food & Drink","labels":{"en":"pizza","it":"pizza"},"search":{"it":"formaggio"}},
  {"icon":"🚗","group":"Travel & Places","labels":{"it":"automobile"},"search":{"it":"macchina"}},
  {"icon":"🧭","group":"Wayfinding","labels":{},"search":{}}
]})";

// Takes the fixture through the real parser. The tests dereference the result and rely on the
// fixture's order: row 0 is 🐱, 1 is 🐈, 2 is 🍕, 3 is 🚗 and 4 is 🧭.
IconCatalog fixtureCatalog()
{
    return parseIconCatalog(QByteArray(fixture));
}

// Gives each test a themed, localised window whose navigator already holds a home route, so an
// opened library shows as depth 2 and leaving it as depth 1. The catalogue comes from a reader
// that counts its calls in reads.
struct IconLibrary : ::testing::Test {
    QWidget host;
    Navigator* navigator = nullptr;
    int reads = 0;

    void SetUp() override
    {
        Theme::installStyle();
        installLocalizations(&host);
        Theme::apply(&host, orvantaTheme(Appearance {}));
        auto* layout = new QVBoxLayout(&host);
        layout->setContentsMargins(0, 0, 0, 0);
        navigator = new Navigator(&host);
        layout->addWidget(navigator);
        // The home route makes the starting depth 1; the tests that open a full page wait for 2.
        navigator->pushRoute(new Route(new QWidget, Route::Kind::page, QStringLiteral("home")));
        host.resize(480, 640);
        host.show();
        // Set up per test because the catalogue is kept for the whole process; without it a result
        // loaded by an earlier test would be served and reads would stay 0.
        useReader([this] {
            ++reads;
            return QByteArray(fixture);
        });
    }

    // The installed reader captures this, so it is replaced before the fixture object goes away.
    void TearDown() override { resetIconCatalogForTesting({}); }

    // Swaps the reader and forgets the result kept so far, a success or a failure, so the next
    // load reads again. An empty reader brings back the shipped catalogue.
    void useReader(IconCatalogReader reader) { resetIconCatalogForTesting(std::move(reader)); }

    // Adds a page to the window's layout next to the navigator and waits until it has left the
    // loading phase. A failed load ends the wait as well, so callers check the phase themselves.
    // The host owns the page; a test that opens several deletes each before the next.
    IconLibraryPage* openEmbedded(IconLibraryPage::SelectionCallback onSelected = {})
    {
        auto* page = new IconLibraryPage({}, true, std::move(onSelected), &host);
        host.layout()->addWidget(page);
        page->show();
        EXPECT_TRUE(spinUntil([page] { return page->phase() != IconLibraryPage::Phase::loading; }));
        // Lets pending layout and paint events run, so that callers can rely on geometry and
        // visibility.
        QApplication::processEvents();
        return page;
    }

    static QStringList chipTexts(IconLibraryPage* page)
    {
        QStringList texts;
        for (auto* chip : page->findChildren<Chip*>())
            texts << chip->text();
        return texts;
    }

    // Looks a chip up by the text it shows, not by the catalogue's group name: "Nature" finds the
    // chip of "Animals & Nature". Null when no chip has that text.
    static Chip* chip(IconLibraryPage* page, const QString& text)
    {
        for (auto* chip : page->findChildren<Chip*>())
            if (chip->text() == text)
                return chip;
        return nullptr;
    }

    // True only when the label exists and is really on screen. isVisible is also false while a
    // parent is hidden, so the page has to be shown first.
    static bool showsNoResults(IconLibraryPage* page)
    {
        auto* label = page->findChild<QLabel*>(QStringLiteral("icon-library-no-results"));
        return label && label->isVisible();
    }
};

TEST_F(IconLibrary, TwoPagesOneAfterTheOtherReadTheCatalogueOnce)
{
    auto* first = openEmbedded();
    EXPECT_EQ(first->phase(), IconLibraryPage::Phase::loaded);
    // The first page is gone before the second opens, so the second can only be served by a result
    // that outlives the page.
    delete first;
    auto* second = openEmbedded();
    EXPECT_EQ(second->phase(), IconLibraryPage::Phase::loaded);
    EXPECT_EQ(second->shownIcons().size(), 5);
    EXPECT_EQ(reads, 1);

    // Callers while the load runs share it.
    useReader([this] {
        ++reads;
        return QByteArray(fixture);
    });
    // Both tasks are started before the event loop runs for either, so the second call meets a
    // load still under way.
    auto a = capture(loadIconCatalog());
    auto b = capture(loadIconCatalog());
    ASSERT_TRUE(spinUntil([&] { return a->done && b->done; }));
    ASSERT_TRUE(a->value && b->value);
    // Compares addresses, not contents: both callers must hold the very same catalogue object.
    EXPECT_EQ(a->value->get(), b->value->get());
    EXPECT_EQ(reads, 2);
}

TEST_F(IconLibrary, AFailedLoadFailsEveryLaterPageWithoutReadingAgain)
{
    // Two ways to fail: the reader throws, or it delivers bytes that break off in the middle of
    // the JSON. Both must end in the same phase and message.
    const struct {
        const char* name;
        IconCatalogReader reader;
    } cases[] = {
        { "unreadable",
            [this]() -> QByteArray {
                ++reads;
                throw FormatError(QStringLiteral("Icon catalogue unavailable"));
            } },
        { "not JSON",
            [this] {
                ++reads;
                return QByteArray("{\"items\":[");
            } },
    };
    for (const auto& c : cases) {
        reads = 0;
        // Also clears the failure kept from the case before; otherwise the second case would never
        // call its own reader.
        useReader(c.reader);
        // The first round does the read and fails; the second must fail from the kept result,
        // which is why the count after both is 1.
        for (int i = 0; i < 2; ++i) {
            auto* page = openEmbedded();
            EXPECT_EQ(page->phase(), IconLibraryPage::Phase::failed) << c.name;
            auto* failed = page->findChild<QLabel*>(QStringLiteral("icon-library-failed"));
            ASSERT_TRUE(failed) << c.name;
            EXPECT_TRUE(failed->isVisible()) << c.name;
            EXPECT_EQ(failed->text(), QStringLiteral("Operation failed. Try again.")) << c.name;
            delete page;
        }
        EXPECT_EQ(reads, 1) << c.name;
    }
}

// Only a FormatError counts as a refusal; an exception of another type would escape the loop and
// fail the test. An empty list and an item without search words are both accepted, while icon,
// group and labels are required.
TEST(IconCatalogShape, DocumentsWithoutTheRequiredTextsFailTheLoad)
{
    const struct {
        const char* name;
        const char* document;
        bool valid;
    } cases[] = {
        { "no items", R"({"icons":[]})", false },
        { "items not a list", R"({"items":{}})", false },
        { "item without icon", R"({"items":[{"group":"Objects","labels":{"en":"x"},"search":{}}]})", false },
        { "item without group", R"({"items":[{"icon":"🔑","labels":{"en":"key"},"search":{}}]})", false },
        { "item without labels", R"({"items":[{"icon":"🔑","group":"Objects","search":{}}]})", false },
        { "icon not a text", R"({"items":[{"icon":1,"group":"Objects","labels":{},"search":{}}]})", false },
        { "empty list", R"({"items":[]})", true },
        { "item without search words", R"({"items":[{"icon":"🔑","group":"Objects","labels":{"en":"key"}}]})",
            true },
    };
    for (const auto& c : cases) {
        // Assumes success and is turned to false only by the catch, so the parsed value itself is
        // not needed.
        bool valid = true;
        try {
            parseIconCatalog(QByteArray(c.document));
        } catch (const FormatError&) {
            valid = false;
        }
        EXPECT_EQ(valid, c.valid) << c.name;
    }
}

// Each case builds an index for one language and compares the icons found, in order. " CAT " is
// trimmed and matched without regard to case, so it finds the English labels "cat face" and "cat"
// even under Italian. "pet" stands only in English search words, so Italian finds nothing with it.
TEST(IconLibraryMatching, SearchAndGroupsInTheDisplayLanguage)
{
    const IconCatalog catalog = fixtureCatalog();
    const struct {
        const char* name;
        const char* language;
        const char* search;
        const char* group;
        QStringList icons;
    } cases[] = {
        { "blank search shows all", "it", "  ", "", { "🐱", "🐈", "🍕", "🚗", "🧭" } },
        { "upper case with blanks, English label under Italian", "it", " CAT ", "", { "🐱", "🐈" } },
        { "the same under German", "de", " CAT ", "", { "🐱", "🐈" } },
        { "search words of the display language", "it", "formaggio", "", { "🍕" } },
        { "search words of another language do not count", "it", "pet", "", {} },
        { "English search words count under English", "en", "pet", "", { "🐱" } },
        { "the emoji itself", "it", "🚗", "", { "🚗" } },
        { "a group alone", "it", "", "Food & Drink", { "🍕" } },
        { "a group then a search narrows within it", "it", "gatto", "Food & Drink", {} },
        { "search within the right group", "it", "muso", "Animals & Nature", { "🐱" } },
        { "an unknown group", "it", "", "Wayfinding", { "🧭" } },
    };
    for (const auto& c : cases) {
        const IconLibraryIndex index(*catalog, QString::fromLatin1(c.language));
        QStringList icons;
        // The matches are row numbers into entries(), not icons. Search and group must both hold:
        // "gatto" fits only 🐱, which lies in "Animals & Nature", so within "Food & Drink" nothing
        // is left.
        for (int row : index.matches(QString::fromUtf8(c.search), QString::fromUtf8(c.group)))
            icons << index.entries()[std::size_t(row)].icon;
        EXPECT_EQ(icons, c.icons) << c.name;
    }
    const IconLibraryIndex italian(*catalog, QStringLiteral("it"));
    // Two items share "Animals & Nature", yet it is listed once, and a group outside the known
    // nine still gets its place.
    EXPECT_EQ(italian.groups(),
        (QStringList { "Animals & Nature", "Food & Drink", "Travel & Places", "Wayfinding" }));
}

// Under Italian 🐱 has its own label, 🐈 falls back to the English "cat", and 🧭, which has no label
// at all, shows the emoji itself. No entry is left with an empty label.
TEST(IconLibraryMatching, LabelsFallBackFromTheDisplayLanguageToEnglishToTheEmoji)
{
    const IconLibraryIndex index(*fixtureCatalog(), QStringLiteral("it"));
    QStringList labels;
    for (const auto& entry : index.entries())
        labels << entry.label;
    EXPECT_EQ(labels, (QStringList { "muso di gatto", "cat", "pizza", "automobile", "🧭" }));
}

TEST_F(IconLibrary, ChipsNarrowAndWidenTheGridAndKeepTheSearchText)
{
    auto* page = openEmbedded();
    // Known groups show a shorter translated name, while "Wayfinding", which has none, shows its
    // catalogue name. The selected group is still kept as the catalogue's text, as the check after
    // the first click shows.
    EXPECT_EQ(chipTexts(page),
        (QStringList { "All categories", "Nature", "Food and drink", "Travel and places", "Wayfinding" }));
    EXPECT_TRUE(chip(page, "All categories")->isChecked());

    QTest::mouseClick(chip(page, "Nature"), Qt::LeftButton);
    EXPECT_EQ(page->selectedGroup(), QStringLiteral("Animals & Nature"));
    EXPECT_TRUE(chip(page, "Nature")->isChecked());
    EXPECT_FALSE(chip(page, "All categories")->isChecked());
    // Tapping the selected chip again keeps it.
    QTest::mouseClick(chip(page, "Nature"), Qt::LeftButton);
    EXPECT_TRUE(chip(page, "Nature")->isChecked());

    auto* search = page->findChild<TextField*>(QStringLiteral("icon-library-search"));
    ASSERT_TRUE(search);
    QTest::keyClicks(search->input(), QStringLiteral("pizza"));
    // Empty because the "Nature" group still applies: 🍕 matches the text but belongs to "Food &
    // Drink".
    EXPECT_TRUE(page->shownIcons().isEmpty());
    EXPECT_TRUE(showsNoResults(page));
    EXPECT_EQ(page->findChild<QLabel*>(QStringLiteral("icon-library-no-results"))->text(),
        QStringLiteral("No places found. Try a more specific name or choose on the map."));

    QTest::mouseClick(chip(page, "All categories"), Qt::LeftButton);
    // An empty group stands for all categories. Dropping the group leaves the typed text in force,
    // so the grid goes from no icon to 🍕 alone.
    EXPECT_TRUE(page->selectedGroup().isEmpty());
    // The field capitalises the first letter; the match does not care.
    EXPECT_EQ(search->text(), QStringLiteral("Pizza"));
    EXPECT_EQ(page->shownIcons(), QStringList { "🍕" });
    EXPECT_FALSE(showsNoResults(page));
}

TEST_F(IconLibrary, TheSearchKeepsToTheReadableColumnOfAWideWindow)
{
    // Widened before the page is opened, so that the page is far wider than the column and the
    // margins can be measured.
    host.resize(2560, 1000);
    IconLibraryPage* page = openEmbedded();
    QApplication::processEvents();
    auto* search = page->findChild<QWidget*>(QStringLiteral("icon-library-search"));
    ASSERT_TRUE(search);
    // Moved into the page's coordinates, because the field's own position is relative to its
    // direct parent.
    const QRect rect(search->mapTo(page, QPoint(0, 0)), search->size());
    const int left = (page->width() - kReadableColumnWidth) / 2;
    EXPECT_GE(rect.left(), left);
    // QRect::right() is left + width - 1, so the strict comparison still admits a field exactly as
    // wide as the column.
    EXPECT_LT(rect.right(), left + kReadableColumnWidth);
    EXPECT_GT(page->findChild<QWidget*>(QStringLiteral("icon-library-grid"))->width(), kReadableColumnWidth)
        << "the icons use the whole width";
}

TEST_F(IconLibrary, CellsCarryTheirKeyAndTheirLabelAsTooltipAndAccessibleName)
{
    // Replaces the fixture's default language before the page is created, so the expected labels
    // are the Italian ones with their fallbacks.
    installLocalizations(&host, LocaleTag { QStringLiteral("it") });
    auto* page = openEmbedded();
    auto* grid = page->findChild<QListView*>(QStringLiteral("icon-library-grid"));
    ASSERT_TRUE(grid);
    QStringList keys, tooltips, names;
    // The role number is looked up by its name; -1 means the model does not offer the role, and
    // the next line stops there.
    const int painted = grid->model()->roleNames().key(QByteArrayLiteral("paintedTexts"), -1);
    ASSERT_GE(painted, 0);
    for (int row = 0; row < grid->model()->rowCount(); ++row) {
        const QModelIndex index = grid->model()->index(row, 0);
        EXPECT_EQ(index.data(painted).toStringList(), QStringList()) << "a cell paints its emoji alone";
        keys << index.data(IconLibraryModel::KeyRole).toString();
        tooltips << index.data(Qt::ToolTipRole).toString();
        names << index.data(Qt::AccessibleTextRole).toString();
        // Caps a cell at 72 pixels in width, gap included, so the cells do not stretch with the
        // window.
        EXPECT_LE(grid->visualRect(index).width(), 64 + 8);
    }
    // The key is a fixed prefix followed by the emoji, which gives each cell a name that does not
    // depend on the language.
    EXPECT_EQ(keys.first(), QStringLiteral("library-icon-🐱"));
    EXPECT_EQ(tooltips, (QStringList { "muso di gatto", "cat", "pizza", "automobile", "🧭" }));
    EXPECT_EQ(names, tooltips);
}

TEST_F(IconLibrary, TappingACellHandsTheEmojiToTheCallbackByMouseAndKeyboard)
{
    QStringList chosen;
    auto* page = openEmbedded([&](const QString& emoji) { chosen << emoji; });
    auto* grid = page->findChild<QListView*>(QStringLiteral("icon-library-grid"));
    ASSERT_TRUE(grid);
    // Sent to the viewport because an item view takes its mouse events there and visualRect is
    // given in viewport coordinates. Row 2 is 🍕.
    QTest::mouseClick(
        grid->viewport(), Qt::LeftButton, {}, grid->visualRect(grid->model()->index(2, 0)).center());
    EXPECT_EQ(chosen, QStringList { "🍕" });

    // From the search field, Down moves into the grid, arrows move there and Return takes the icon.
    auto* search = page->findChild<TextField*>(QStringLiteral("icon-library-search"));
    search->input()->setFocus();
    QTest::keyClick(search->input(), Qt::Key_Down);
    EXPECT_TRUE(grid->hasFocus());
    // The click left 🍕 in row 2 as the current cell, so one step right reaches 🚗 in row 3. Return
    // then adds it to the list as a second choice.
    QTest::keyClick(grid, Qt::Key_Right);
    QTest::keyClick(grid, Qt::Key_Return);
    EXPECT_EQ(chosen, (QStringList { "🍕", "🚗" }));
}

TEST_F(IconLibrary, TheFullPageAnswersTheChosenEmojiOrNone)
{
    // Builds a header of the caller's own. The label is parented to the widget passed in, which
    // therefore owns it, and its object name lets the test find it inside the page.
    auto header = [](QWidget* parent) {
        auto* label = new QLabel(QStringLiteral("Tour symbol"), parent);
        label->setObjectName(QStringLiteral("own-header"));
        return label;
    };
    // The task ends only when the route is left, so it is captured and the event loop is run by
    // hand instead of being blocked on the result.
    auto picked = capture(chooseLibraryIcon(navigator, header));
    ASSERT_TRUE(spinUntil([this] { return navigator->depth() == 2; }));
    auto* page = qobject_cast<IconLibraryPage*>(navigator->currentRoute()->content());
    ASSERT_TRUE(page);
    ASSERT_TRUE(spinUntil([page] { return page->phase() == IconLibraryPage::Phase::loaded; }));
    EXPECT_TRUE(page->findChild<QLabel*>(QStringLiteral("own-header")));
    page->choose(QStringLiteral("🚗"));
    ASSERT_TRUE(spinUntil([&] { return picked->done; }));
    ASSERT_TRUE(picked->value);
    // Two layers: the outer value says that the task delivered a result, the inner optional
    // whether an icon was chosen.
    EXPECT_EQ(*picked->value, std::optional<QString>(QStringLiteral("🚗")));

    auto left = capture(chooseLibraryIcon(navigator));
    ASSERT_TRUE(spinUntil([this] { return navigator->depth() == 2; }));
    // Going back without a choice must still finish the task, with an empty optional and not with
    // an error.
    navigator->pop();
    ASSERT_TRUE(spinUntil([&] { return left->done; }));
    ASSERT_TRUE(left->value);
    EXPECT_EQ(*left->value, std::nullopt);
}

TEST_F(IconLibrary, TheChooserShowsTheLibraryAndTakesTheChosenEmoji)
{
    QStringList changes;
    AppButton* chooser = iconChooser(QStringLiteral("📍"), [&](const QString& icon) { changes << icon; });
    // The home route's widget comes without a layout, so it gets one here; adding the button hands
    // its ownership to that widget.
    navigator->currentRoute()->content()->setLayout(new QVBoxLayout);
    navigator->currentRoute()->content()->layout()->addWidget(chooser);
    EXPECT_EQ(chooser->text(), QStringLiteral("Icon library"));
    EXPECT_EQ(chooser->iconSize(), QSize(26, 26));

    chooser->click();
    ASSERT_TRUE(spinUntil([this] { return navigator->depth() == 2; }));
    auto* page = qobject_cast<IconLibraryPage*>(navigator->currentRoute()->content());
    ASSERT_TRUE(spinUntil([page] { return page->phase() == IconLibraryPage::Phase::loaded; }));
    page->choose(QStringLiteral("🍕"));
    // The change is reported only after the page has answered, so the event loop must run before
    // the list is compared.
    ASSERT_TRUE(spinUntil([&] { return !changes.isEmpty(); }));
    EXPECT_EQ(changes, QStringList { "🍕" });

    // Leaving without a choice changes nothing.
    chooser->click();
    ASSERT_TRUE(spinUntil([this] { return navigator->depth() == 2; }));
    navigator->pop();
    // Waits until the page has left and then handles what is still queued, so that a late,
    // unwanted change would be in the list before the comparison.
    ASSERT_TRUE(spinUntil([this] { return navigator->depth() == 1; }));
    QApplication::processEvents();
    EXPECT_EQ(changes, QStringList { "🍕" });
}

// Draws the library with the shipped catalogue to PNG files in the build folder, for a person to
// look at: all icons, then filtered by a search.
TEST_F(IconLibrary, RendersTheShippedCatalogueAllAndFiltered)
{
    useReader({});
    // Not embedded and without a callback: here the page is a route of its own that fills the
    // navigator.
    auto* page = new IconLibraryPage({}, false, {});
    navigator->pushRoute(new Route(page, Route::Kind::page, QStringLiteral("icon-library")));
    ASSERT_TRUE(spinUntil([page] { return page->phase() != IconLibraryPage::Phase::loading; }));
    ASSERT_EQ(page->phase(), IconLibraryPage::Phase::loaded);
    EXPECT_GT(page->shownIcons().size(), 1000);
    const QString folder = QStringLiteral(ORVANTA_RENDER_DIR);
    // Creates missing parent folders too and succeeds when the folder is already there; save()
    // does not create folders.
    QDir().mkpath(folder);
    QApplication::processEvents();
    EXPECT_TRUE(host.grab().save(folder + QStringLiteral("/icon-library-all.png")));

    page->setSearchText(QStringLiteral("Cat"));
    EXPECT_TRUE(page->shownIcons().contains(QStringLiteral("🐈")));
    // Lets the filtered grid lay itself out before the window is grabbed.
    QApplication::processEvents();
    EXPECT_TRUE(host.grab().save(folder + QStringLiteral("/icon-library-filtered.png")));
}

} // namespace
