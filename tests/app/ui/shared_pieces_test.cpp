/*
 * Checks the small pieces that several screens share, from date texts, action rows and text input
 * to flags, app bars, settings tiles and icons. Pure functions are fed tables of values that
 * include the borders where the result changes. Widgets are built under a host, shown, and then
 * changed through size, direction, text scale or appearance, after which the same widget must have
 * followed. Time comes from a fake clock and appearance settings from memory, so no test waits or
 * depends on stored settings. The icon and avatar tests count painted pixels instead of asking for
 * sizes.
 */
#include "app_localizations.h"
#include "core/clock.h"
#include "localization_lookup.h"
#include "localization_scope.h"
#include "platform/preferences.h"
#include "state/appearance_state.h"
#include "support/task_capture.h"
#include "toolkit/buttons.h"
#include "toolkit/list_row.h"
#include "toolkit/text_scale.h"
#include "toolkit/theme.h"
#include "ui/shared/action_group.h"
#include "ui/shared/archive_count_text.h"
#include "ui/shared/bordered_list_entry.h"
#include "ui/shared/button_help.h"
#include "ui/shared/collection_icon.h"
#include "ui/shared/country_flag.h"
#include "ui/shared/initial_capitalization.h"
#include "ui/shared/labeled_input.h"
#include "ui/shared/lifecycle_bridge.h"
#include "ui/shared/name_order_menu.h"
#include "ui/shared/profile_avatar.h"
#include "ui/shared/readable_app_bar.h"
#include "ui/shared/settings_body.h"
#include "ui/shared/texts_of.h"
#include "ui/theme/card_surface.h"

#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace orvanta;

TEST(DisplayDateTest, OneStylePerKindInTheCataloguesLanguageAndDigits)
{
    // 19 December 2026 is a Saturday. Arabic keeps the Western digits its catalogue inserts.
    const QDate day(2026, 12, 19);
    const struct {
        const char* language;
        const char16_t* date;
        const char16_t* withWeekday;
    } cases[] = {
        { "en", u"Dec 19, 2026", u"Sat, Dec 19, 2026" },
        { "de", u"19. Dez. 2026", u"Sa., 19. Dez. 2026" },
        { "ar", u"19 \u062F\u064A\u0633\u0645\u0628\u0631 2026",
            u"\u0627\u0644\u0633\u0628\u062A\u060C 19 \u062F\u064A\u0633\u0645\u0628\u0631 2026" },
        { "ja", u"2026\u5E7412\u670819\u65E5", u"2026\u5E7412\u670819\u65E5(\u571F)" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        // The lookup goes by language tag and needs no widget, so one loop can compare several
        // languages.
        const auto texts = lookupAppLocalizations(LocaleTag { QString::fromLatin1(c.language) });
        ASSERT_TRUE(texts);
        EXPECT_EQ(displayDate(day, *texts), QString::fromUtf16(c.date));
        EXPECT_EQ(displayDateWithWeekday(day, *texts), QString::fromUtf16(c.withWeekday));
        // An invalid date gives an empty string, so callers can pass on a missing date without a
        // check of their own.
        EXPECT_EQ(displayDate(QDate(), *texts), QString());
        EXPECT_EQ(displayDateWithWeekday(QDate(), *texts), QString());
    }
}

// A row needs count x minimum width x text scale plus a gap of 16 between neighbours, and an exact
// fit still counts as a row. A single child has no gap: 72 fits 72, while a width of 1 does not.
TEST(ActionGroupTest, RowWhenTheScaledMinimumWidthsFitElseColumn)
{
    struct Case {
        double width;
        int count;
        double minWidth;
        double scale;
        bool row;
    } cases[] = {
        { 420, 3, 72, 1.0, true }, // 3 × 72 + 2 × 16 = 248
        { 248, 3, 72, 1.0, true }, // exactly fits
        { 247, 3, 72, 1.0, false },
        { 172, 3, 72, 2.0, false }, // 300-wide window with large text
        { 420, 3, 72, 2.0, true }, // 3 × 144 + 32 = 464 > 420? no: see next line
        { 1, 1, 72, 1.0, false },
        { 72, 1, 72, 1.0, true },
    };
    // This replaces the value in the fifth entry before the loop reads it, and it is why the table
    // is not const. The index must be adapted if entries are added or moved above that one.
    cases[4].row = false; // 464 needed
    for (const auto& c : cases)
        EXPECT_EQ(actionGroupFitsRow(c.width, c.count, c.minWidth, c.scale), c.row)
            << c.width << " " << c.count << " x" << c.scale;
    // The three results fit the window width less 128, held between 1 and 420: 600 gives 472 and
    // is capped at 420, 300 gives 172, and 100 would be negative and becomes 1.
    EXPECT_EQ(dialogActionsAvailableWidth(600), 420);
    EXPECT_EQ(dialogActionsAvailableWidth(300), 172);
    EXPECT_EQ(dialogActionsAvailableWidth(100), 1);
}

TEST(ActionGroupTest, RowChildrenShareTheWidthAndColumnChildrenTakeItAll)
{
    QWidget host;
    auto* a = new QPushButton("Cancel");
    auto* b = new QPushButton("Delete everything");
    auto* group = new ActionGroup({ a, b }, std::nullopt, 100, &host);
    // Row and column differ in height, so the height is asked again for each new width before the
    // group is resized.
    group->resize(400, group->heightForWidth(400));
    host.show();
    // Two children of at least 100 and one gap need 216. That fits into 400 but not into the 150
    // used further down.
    ASSERT_TRUE(group->usesRow());
    EXPECT_EQ(a->width() + b->width() + ActionGroup::kGap, 400);
    // The children share 400 - 16 = 384 evenly, whatever the length of their texts. The one pixel
    // allows for an odd remainder.
    EXPECT_LE(std::abs(a->width() - b->width()), 1);
    EXPECT_EQ(a->height(), b->height());
    EXPECT_EQ(a->y(), b->y());

    group->resize(150, group->heightForWidth(150));
    ASSERT_FALSE(group->usesRow());
    EXPECT_EQ(a->width(), 150);
    EXPECT_EQ(b->width(), 150);
    EXPECT_EQ(b->y(), a->geometry().bottom() + 1 + ActionGroup::kGap) << "stacked in order, 16 apart";

    // One child takes the full width either way.
    auto* single = new ActionGroup({ new QPushButton("OK") }, std::nullopt, 72, &host);
    single->resize(300, 60);
    // Qt leaves a child hidden when it is added to a parent that is already visible, so this one
    // must be shown explicitly.
    single->show();
    EXPECT_EQ(single->children().first()->width(), 300);

    // Right to left: the first child stands at the right.
    group->setLayoutDirection(Qt::RightToLeft);
    group->resize(400, group->heightForWidth(400));
    EXPECT_GT(a->x(), b->x());
}

// The group itself is sized only once. In the loop just the window width and the text scale
// change, so a new result shows that the actions watch both of them.
TEST(ActionGroupTest, DialogActionsFollowTheWindowAndTheTextScale)
{
    QWidget window;
    window.resize(600, 400);
    auto* actions = new DialogActions(
        { new QPushButton("No"), new QPushButton("Maybe"), new QPushButton("Yes") }, &window);
    actions->resize(420, 50);
    window.show();
    EXPECT_TRUE(actions->usesRow());
    EXPECT_LE(actions->maximumWidth(), 420);

    // The outcomes follow the rule tested above with a minimum width of 72. At scale 1 three
    // buttons need 248, which fits the 272 of a 400 window but not the 172 of a 300 one. At scale
    // 2 they need 464, more than the cap of 420.
    struct Case {
        int windowWidth;
        double scale;
        bool row;
    } cases[] = { { 600, 1.0, true }, { 600, 2.0, false }, { 400, 1.0, true }, { 400, 2.0, false },
        { 300, 1.0, false }, { 300, 2.0, false } };
    for (const auto& c : cases) {
        window.resize(c.windowWidth, 400);
        TextScaler::install(&window, c.scale);
        EXPECT_EQ(actions->usesRow(), c.row) << c.windowWidth << " x" << c.scale;
    }
}

TEST(InitialCapitalizationTest, OnlyTheFirstLetterAfterLeadingBlanksIsRaised)
{
    InitialCapitalization rule;
    // Carets count UTF-16 units, so the accent in the cluster case is a unit of its own and the
    // word has six. No-break and ideographic spaces count as leading blanks too, and a digit in
    // first place ends the search without a change.
    struct Case {
        QString text;
        int caret;
        QString expected;
        int expectedCaret;
    } cases[] = {
        { "a", 1, "A", 1 }, { "  a", 3, "  A", 3 }, { "\u00a0\u3000x", 3, "\u00a0\u3000X", 3 },
        { "1st place", 1, "1st place", 1 }, { "Already", 7, "Already", 7 },
        { "hello world", 11, "Hello world", 11 },
        { "\u00dfe", 2, "SSe", 3 }, // ß upper-cases to two letters: the caret moves by one
        { "\u00dfe", 0, "SSe", 0 }, // before the replaced letter: stays
        { "e\u0301cole", 6, "E\u0301cole", 6 }, // a cluster keeps its accent
        { "   ", 3, "   ", 3 }, { "", 0, "", 0 },
        { "\u05e9\u05dc\u05d5\u05dd", 4, "\u05e9\u05dc\u05d5\u05dd", 4 }, // no case in Hebrew
    };
    for (const auto& c : cases) {
        TextEditingValue value { c.text, TextSelection::collapsed(c.caret), {} };
        // The old value is left empty, so the result has to come from the new text alone.
        const TextEditingValue out = rule.formatEditUpdate({}, value);
        EXPECT_EQ(out.text, c.expected) << c.text.toStdString();
        // A caret is a selection whose two ends are equal. Both ends are checked, because moving
        // only one would leave text selected.
        EXPECT_EQ(out.selection.extentOffset, c.expectedCaret) << c.text.toStdString();
        EXPECT_EQ(out.selection.baseOffset, c.expectedCaret) << c.text.toStdString();
    }
    // A selection that spans the letter: its start stays, its end moves.
    const TextEditingValue spanning { "\u00dfx", TextSelection { 0, 2 }, {} };
    // The text grows from two units to three when ß becomes SS. The start at 0 lies before the
    // letter and stays, and the end moves from 2 to 3.
    EXPECT_EQ(rule.formatEditUpdate({}, spanning).selection, (TextSelection { 0, 3 }));
    // While an input method composes, nothing changes; the composing range is cleared when it does.
    const TextEditingValue composing { "a", TextSelection::collapsed(1), TextRange { 0, 1 } };
    EXPECT_EQ(rule.formatEditUpdate({}, composing), composing);
    // A composing range from 1 to 1 is empty and does not count as composing, so the rule applies
    // here although the range is set.
    const TextEditingValue collapsedComposing { "a", TextSelection::collapsed(1), TextRange { 1, 1 } };
    const auto out = rule.formatEditUpdate({}, collapsedComposing);
    EXPECT_EQ(out.text, "A");
    EXPECT_FALSE(out.composing.isValid());
}

TEST(InitialCapitalizationTest, TypingIntoAFieldCapitalisesOnceTheInputMethodCommits)
{
    FormattedLineEdit field;
    field.addFormatter(std::make_shared<InitialCapitalization>());
    field.show();
    // The keys arrive one at a time, so the rule runs after each of them. The two blanks pass
    // unchanged, p becomes P, and the later letters find a capital already in place.
    QTest::keyClicks(&field, "  paris");
    EXPECT_EQ(field.text(), "  Paris");
    EXPECT_EQ(field.cursorPosition(), 7);

    FormattedLineEdit composed;
    composed.addFormatter(std::make_shared<InitialCapitalization>());
    composed.show();
    // An input method first sends text as a preview. Qt keeps this outside text() until it is
    // committed, so the formatter has nothing to raise yet.
    QInputMethodEvent preedit("r", {});
    QApplication::sendEvent(&composed, &preedit);
    EXPECT_TRUE(composed.isComposing());
    EXPECT_EQ(composed.text(), "") << "composing text is not the field's text yet";
    // An event built without arguments has an empty preview, which ends the composition. The
    // commit string set on it is inserted in the same step.
    QInputMethodEvent commit;
    commit.setCommitString("rome");
    QApplication::sendEvent(&composed, &commit);
    EXPECT_FALSE(composed.isComposing());
    EXPECT_EQ(composed.text(), "Rome");
}

TEST(CountryFlagTest, CodesAreNormalisedAndMissingFlagsShowTheGlobe)
{
    QTemporaryDir assets;
    QDir(assets.path()).mkpath("countries");
    // Only gb.png is put into the folder, so another well-formed code has no picture to find. At
    // 72 x 54 it is twice the size of the flag widget.
    QImage gb(72, 54, QImage::Format_RGB32);
    gb.fill(Qt::blue);
    ASSERT_TRUE(gb.save(assets.path() + "/countries/gb.png"));
    CountryFlag::setAssetFolder(assets.path());

    // Codes are trimmed, put in lower case and mapped from uk to gb and from el to gr. What is not
    // exactly two letters, such as FRA or 1A, gives an empty code.
    EXPECT_EQ(CountryFlag::flagCode(" uk "), "gb");
    EXPECT_EQ(CountryFlag::flagCode("el"), "gr");
    EXPECT_EQ(CountryFlag::flagCode("Fr"), "fr");
    EXPECT_EQ(CountryFlag::flagCode("FRA"), "");
    EXPECT_EQ(CountryFlag::flagCode("1A"), "");
    for (const char* code : { "UK", "uk", "Gb", " gb" })
        EXPECT_EQ(CountryFlag::flagPath(code), assets.path() + "/countries/gb.png") << code;

    CountryFlag united("uk");
    EXPECT_FALSE(united.showsGlobe());
    EXPECT_EQ(united.size(), QSize(36, 27));
    // QQ has the right form but no file in the folder, while the empty text below fails on its
    // form. Both end at the globe.
    CountryFlag nowhere("QQ");
    EXPECT_TRUE(nowhere.showsGlobe());
    CountryFlag empty("");
    EXPECT_TRUE(empty.showsGlobe());
    // The folder is set through a static function and outlives this test, while the temporary
    // directory is deleted at its end. It is therefore reset for the tests that follow.
    CountryFlag::setAssetFolder({});
}

TEST(ReadableAppBarTest, SideSpaceAndHeightFollowTheActionsAndTheTitle)
{
    EXPECT_EQ(readableAppBarSideSpace(0), 56);
    EXPECT_EQ(readableAppBarSideSpace(1), 56);
    EXPECT_EQ(readableAppBarSideSpace(3), 144);
    // Each side keeps its action space and 16 more: 800 - 2 x (144 + 16) = 480. For a width of 200
    // this would be -120, and the result is held at 1.
    EXPECT_EQ(readableAppBarTitleWidth(800, 3), 800 - 2 * 160);
    EXPECT_EQ(readableAppBarTitleWidth(200, 3), 1);
    QFont font;
    font.setPixelSize(22);
    const int oneLine = readableAppBarHeight("Rome", font, 400, Qt::LeftToRight);
    EXPECT_EQ(oneLine, 56);
    const QString longName = QString("Santa Maria della Salute ").repeated(6);
    const int wrapped = readableAppBarHeight(longName, font, 200, Qt::LeftToRight);
    EXPECT_GT(wrapped, oneLine) << "a long title is shown whole on several lines";
    // This is an upper bound of 20 lines of text plus a little padding, so a long name cannot make
    // the bar grow without end.
    EXPECT_LE(wrapped, 20 * QFontMetrics(font).lineSpacing() + 21);

    QWidget window;
    window.resize(500, 300);
    auto* bar = readableAppBar(longName, { new IconButton(0xe8b8, "Settings") }, &window);
    // The height of 56 is deliberately too low for this title. The bar has to work out the larger
    // height itself from its width.
    bar->resize(500, 56);
    window.show();
    EXPECT_GT(bar->barHeight(), 56);
    // With one action the side space is 56, so the title gets at most 500 - 144 = 356.
    EXPECT_LE(bar->titleLabel()->width(), 500 - 2 * (56 + 16));
}

TEST(NameOrderMenuTest, EntriesInOrderWithTheCurrentOneMarked)
{
    QWidget host;
    installLocalizations(&host);
    // Starts empty, so a value in it later proves that the callback ran.
    std::optional<NameOrder> chosen;
    auto* menu = new NameOrderMenu(
        NameOrder::ascending, [&](NameOrder order) { chosen = order; }, std::nullopt, &host);
    host.show();
    const QStringList labels = menu->entryLabels();
    ASSERT_EQ(labels.size(), 3);
    EXPECT_EQ(labels[0], AppLocalizations::of(&host)->defaultOrder());
    EXPECT_EQ(labels[1], AppLocalizations::of(&host)->alphabeticalAscending());
    EXPECT_EQ(menu->toolTip(), AppLocalizations::of(&host)->sortOrder());
    // The actions stand in the same order as the labels, so index 1 is the ascending entry the
    // menu was built with.
    EXPECT_TRUE(menu->orderMenu()->actions()[1]->isChecked());
    // trigger() runs the action as a click would, without opening the popup, which would need an
    // event loop of its own.
    menu->orderMenu()->actions()[2]->trigger();
    EXPECT_EQ(chosen, NameOrder::descending);

    // A given label replaces the text of the first entry only in this menu.
    auto* labelled = new NameOrderMenu(
        NameOrder::original, [](NameOrder) {}, QString("By date"), &host);
    EXPECT_EQ(labelled->entryLabels().first(), "By date");
}

TEST(ButtonHelpTest, HelpShowsOnlyAfterALongPressOrARestingPointer)
{
    // Declared before the host, so that the clock is destroyed after the help that holds a pointer
    // to it.
    FakeClock clock;
    QWidget host;
    auto* button = new QPushButton("Locate");
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
    auto* help = new ButtonHelp("Shows where you are", button, &host, &clock);
    help->resize(120, 50);
    host.show();
    HelpHint* hint = help->hint();

    QTest::mouseClick(button, Qt::LeftButton);
    // Far more time passes than a long press takes. A timer left running after the release would
    // show the hint here.
    clock.advance(10000);
    EXPECT_EQ(clicks, 1);
    EXPECT_FALSE(hint->isShowing()) << "a tap never shows the help";

    QTest::mousePress(button, Qt::LeftButton);
    // Stops one millisecond short of the limit and then takes the last step, which fixes the
    // moment at which the hint appears.
    clock.advance(ButtonHelp::kLongPressMs - 1);
    EXPECT_FALSE(hint->isShowing());
    clock.advance(1);
    EXPECT_TRUE(hint->isShowing());
    QTest::mouseRelease(button, Qt::LeftButton);
    EXPECT_EQ(clicks, 1) << "the long press was for the help, not a click";
    // The clock has not moved since the hint appeared, so this is exactly its full showing time.
    clock.advance(ButtonHelp::kShowMs);
    EXPECT_FALSE(hint->isShowing());

    // A hover event is sent straight to the button, with an old position outside it, as if the
    // pointer had just come in. No mouse button is involved, so only the waiting time can bring up
    // the hint.
    QHoverEvent enter(QEvent::HoverEnter, QPointF(5, 5), QPointF(5, 5), QPointF(-1, -1));
    QApplication::sendEvent(button, &enter);
    clock.advance(ButtonHelp::kWaitMs);
    EXPECT_TRUE(hint->isShowing());
}

TEST(LabeledInputTest, TheInputCarriesTheLabelAndTheGapFollowsTheDensity)
{
    MemoryPreferences preferences;
    std::optional<QString> user = QString("A");
    // The state keeps a pointer to the preferences and reads the user through the callback. Both
    // are declared before it, and the root after it, so the widgets go first when the test ends.
    AppearanceState state(
        nullptr, [&] { return user; }, &preferences);
    QWidget root;
    AppearanceScope::install(&root, &state);
    auto* field = new QLineEdit;
    auto* input = new LabeledInput("First name", field, QMargins(), new QPushButton("?"), true, &root);
    root.show();
    EXPECT_EQ(field->accessibleName(), "First name");
    EXPECT_EQ(input->gap(), 10);
    state.start();
    // The input is already on screen, so the smaller gap must reach it through a change of the
    // state and not through a rebuild.
    capture(state.selectCompact(true));
    EXPECT_EQ(input->gap(), 4);
    // gap() alone could be a stored number; this checks that the layout uses it.
    EXPECT_EQ(input->layout()->spacing(), 4);
}

TEST(SettingsPiecesTest, CompactShrinksTheDefaultSpacingAndTilesRunTheirAction)
{
    MemoryPreferences preferences;
    std::optional<QString> user = QString("A");
    // Compact is stored for user A before the state exists. Even so, the card still has its normal
    // padding until start() is called, because only then is the stored choice applied.
    preferences.setBool(AppearanceState::compactKey("A"), true);
    AppearanceState state(
        nullptr, [&] { return user; }, &preferences);
    QWidget root;
    root.resize(900, 600);
    AppearanceScope::install(&root, &state);
    int taps = 0;
    auto* tile = new SettingsMenuTile(
        0xe8b8, "Appearance", 0xe5cc, [&] { ++taps; }, "settings-appearance");
    auto* card = new SettingsCard(new QLabel("Body"));
    auto* custom = new SettingsCard(new QLabel("Body"), QMargins(8, 8, 8, 8));
    auto* body = new SettingsBody(QList<QWidget*> { tile, card, custom }, &root);
    body->resize(900, 600);
    root.show();
    EXPECT_EQ(card->effectivePadding(), QMargins(16, 16, 16, 16));
    state.start();
    EXPECT_EQ(card->effectivePadding(), QMargins(10, 10, 10, 10));
    EXPECT_EQ(custom->effectivePadding(), QMargins(8, 8, 8, 8)) << "only the default spacing shrinks";
    EXPECT_TRUE(tile->row()->isDense());
    EXPECT_LE(body->column()->width(), SettingsBody::kMaxWidth);

    auto* row = root.findChild<QWidget*>("settings-appearance");
    ASSERT_NE(row, nullptr);
    row->setFocus();
    // The Return key and the mouse click must each run the action once, which makes two taps.
    QTest::keyClick(row, Qt::Key_Return);
    QTest::mouseClick(row, Qt::LeftButton);
    EXPECT_EQ(taps, 2);
}

TEST(SurfaceTest, CardsTurnTranslucentOnlyWhileAPhotoShows)
{
    QWidget root;
    auto* entry = new BorderedListEntry(new QLabel("Rome"), 8, std::nullopt, &root);
    const QColor surface = Theme::of(entry).colors.surface;
    EXPECT_EQ(entry->cardColor(), surface);
    // Both sides are read back from a QColor, so they carry the same rounding and can be compared
    // exactly.
    EXPECT_EQ(cardSurfaceOf(entry, true).alphaF(), withOpacity(surface, 0.64).alphaF());
    WallpaperVisibility::install(&root, true);
    EXPECT_LT(entry->cardColor().alphaF(), 1.0);
    // Two translucent layers add up: the first covers 0.64, and the second adds 0.34 of the 0.36
    // still showing through, together about 0.76.
    EXPECT_NEAR(entry->cardColor().alphaF(), 0.64 + 0.34 * 0.36, 0.01);
    // A colour given by the caller is kept as it is and stays opaque, even while a photo shows.
    auto* coloured = new BorderedListEntry(new QLabel("Oslo"), 0, QColor(Qt::yellow), &root);
    EXPECT_EQ(coloured->cardColor(), QColor(Qt::yellow));
}

TEST(ArchiveCountTextTest, ScalesDownToFitButNeverUp)
{
    ArchiveCountText count("1,234,567 places", "places-count");
    EXPECT_EQ(count.objectName(), "places-count");
    // The size hint is the width at the full font size of 25. Three times that width must not
    // enlarge the text, and half of it must shrink the text without falling to 5.
    const int natural = count.sizeHint().width();
    EXPECT_EQ(count.fittedSizeFor(natural * 3), 25);
    EXPECT_LT(count.fittedSizeFor(natural / 2), 25);
    EXPECT_GT(count.fittedSizeFor(natural / 2), 5);
}

TEST(LifecycleBridgeTest, EngineStatesReachToolkitObservers)
{
    Lifecycle engine;
    AppLifecycle toolkit;
    // Reported before the bridge exists. A bridge that only passed on later changes would leave
    // the toolkit without this state.
    engine.report(AppLifecycleState::inactive);
    bridgeLifecycle(engine, toolkit);
    EXPECT_EQ(toolkit.state(), LifecycleState::inactive) << "the state already known is handed over";
    engine.report(AppLifecycleState::resumed);
    EXPECT_EQ(toolkit.state(), LifecycleState::resumed);
    engine.report(AppLifecycleState::paused);
    EXPECT_EQ(toolkit.state(), LifecycleState::paused);
}

// The avatar is a whole circle: a layout short of room cannot make it lower than wide, and a box
// lower than the circle still shows it round, never cut flat at its top and bottom.
TEST(AvatarCircleTest, StaysAWholeCircle)
{
    AvatarCircle circle(44, 36);
    EXPECT_EQ(circle.minimumSize(), QSize(88, 88));
    EXPECT_EQ(circle.maximumSize(), QSize(88, 88));

    // A red photo fills the circle. The painted row at the top of a box of `height`: how many of its
    // pixels the circle covers.
    QImage red(40, 40, QImage::Format_RGB32);
    red.fill(Qt::red);
    circle.setPhoto(red);
    const auto coveredOnTopRow = [&circle](int height) {
        // setFixedSize() replaces the limits of 88 that the circle set for itself, which is the
        // only way to force it into a lower box here.
        circle.setFixedSize(88, height);
        const QImage picture = circle.grab().toImage().convertToFormat(QImage::Format_ARGB32);
        int covered = 0;
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb pixel = picture.pixel(x, 0);
            // The limits leave room for blended edge pixels: mostly red counts as covered, while a
            // pale or dark mixture does not.
            covered += qRed(pixel) > 200 && qGreen(pixel) < 80 && qBlue(pixel) < 80 ? 1 : 0;
        }
        return covered;
    };
    // A round top touches its edge over a few pixels only; a circle cut flat covers most of the row.
    for (const int height : { 88, 60 }) {
        SCOPED_TRACE(height);
        // At height 88 the top row crosses the circle over about 13 pixels. If an 88 circle were
        // cut to 60 around its middle, the row would lie 14 below its top and cross about 64
        // pixels. The limit of 20 separates the two.
        EXPECT_LT(coveredOnTopRow(height), 20);
    }
}

TEST(CollectionIconTest, EveryEmojiFitsItsBoxWholeAndCentred)
{
    // What the glyphs cover, not what the fonts' metrics claim: a colour emoji's bitmap and a
    // variation selector taken from another font both move the drawing off the line box.
    const struct {
        const char* what;
        const char16_t* icon;
    } cases[] = {
        { "tall", u"\U0001F3D6\uFE0F" },
        { "flag", u"\U0001F1EE\U0001F1F9" },
        { "keycap", u"1\uFE0F\u20E3" },
        { "zwj sequence", u"\U0001F469\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466" },
        { "plain symbol", u"\u2605" },
        { "default", u"\U0001F5C2\uFE0F" },
    };
    // Returns the smallest rectangle around the pixels that are not fully transparent. It starts
    // as a null rectangle, which adds nothing when united with another, so an empty picture gives
    // an empty result.
    const auto inkOf = [](const QImage& image) {
        QRect ink;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(image.pixel(x, y)) > 0)
                    ink |= QRect(x, y, 1, 1);
        return ink;
    };
    constexpr int box = CollectionIcon::kBox;
    for (const qreal ratio : { 1.0, 2.0 }) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " at " + std::to_string(ratio));
            const QString icon = QString::fromUtf16(c.icon);
            // Painted rows: the box inside a larger picture, so that a cut shows as ink on its edge.
            QImage painted(QSize(2 * box, 2 * box) * ratio, QImage::Format_ARGB32_Premultiplied);
            // With the ratio set, the painter works in logical units, so the same paint call
            // serves both densities. The ink is still measured in real pixels.
            painted.setDevicePixelRatio(ratio);
            painted.fill(Qt::transparent);
            {
                QPainter painter(&painted);
                CollectionIcon::paintIcon(&painter, QPoint(box / 2, box / 2), icon, QFont(), Qt::black);
            }
            // The box starts at half its size inside a picture twice as large, which leaves free
            // space on each side. It is scaled by the ratio to match the measured pixels.
            const QRect inner = QRect(QPoint(box / 2, box / 2) * ratio, QSize(box, box) * ratio);
            const QRect ink = inkOf(painted);
            ASSERT_FALSE(ink.isEmpty());
            // The box is drawn in by one pixel on each side, so ink that touches the border
            // already fails: it could be the rest of a glyph that was cut.
            EXPECT_TRUE(inner.adjusted(1, 1, -1, -1).contains(ink))
                << ink.x() << "," << ink.y() << " " << ink.width() << "x" << ink.height();
            // The centre may be off by 1.5 pixels at ratio 1 and by 2 at ratio 2, which allows for
            // the rounding of odd sizes.
            EXPECT_LE(std::abs(ink.center().x() - inner.center().x()), 1 + ratio / 2);
            EXPECT_LE(std::abs(ink.center().y() - inner.center().y()), 1 + ratio / 2);

            // The live widget draws the same.
            CollectionIcon widget(icon);
            // This picture is no larger than the box, so a glyph that runs over would be cut at
            // the edge and fail the margin check below.
            QImage live(QSize(box, box) * ratio, QImage::Format_ARGB32_Premultiplied);
            live.setDevicePixelRatio(ratio);
            live.fill(Qt::transparent);
            // Drawn without the window background, which would otherwise fill the picture and
            // count as ink.
            widget.render(&live, QPoint(), QRegion(), QWidget::DrawChildren);
            const QRect liveInk = inkOf(live);
            ASSERT_FALSE(liveInk.isEmpty());
            EXPECT_TRUE(live.rect().adjusted(1, 1, -1, -1).contains(liveInk));
        }
    }
}
