/*
 * Covers the parts of the tour creation page: the days chooser, the fields for name, days,
 * destination and notes, the date and start cards, and the two buttons for drawing a tour or
 * proposing one. EditorValues plays the editor. Its text controllers are shared with the fields,
 * so typing changes them and setting them changes the fields, while its counters record the
 * callbacks. Most tests build a host with a density, text scale and language, show the fields
 * through showFields, act on widgets found by object name, and then compare texts, counters and
 * geometry.
 */
#include "toolkit/buttons.h"
#include "toolkit/dialogs.h"
#include "toolkit/motion.h"
#include "toolkit/navigator.h"
#include "toolkit/progress.h"
#include "toolkit/text_field.h"
#include "toolkit/theme.h"
#include "tour_support.h"
#include "tours/ui/tour_creation.h"
#include "ui/theme/typefaces.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace orvanta;
using namespace orvanta::tour_test;

namespace {

// The editor's values, as the fields see them.
struct EditorValues {
    TourTextController name, days { QStringLiteral("3") }, destination, notes;
    int daysChanged = 0, datesChosen = 0, datesCleared = 0, startsChosen = 0, startsCleared = 0;

    // The options point to this object's controllers and counters, so what the fields do can be
    // read here afterwards. Two sets of fields built from the same values share their text.
    TourCreationFields::Options options()
    {
        TourCreationFields::Options o;
        o.nameText = &name;
        o.daysText = &days;
        o.destinationText = &destination;
        o.notesText = &notes;
        o.onDaysChanged = [this] { ++daysChanged; };
        o.onChooseDate = [this] { ++datesChosen; };
        o.onClearDate = [this] { ++datesCleared; };
        o.onChooseStart = [this] { ++startsChosen; };
        o.onClearStart = [this] { ++startsCleared; };
        return o;
    }
};

// Installs the window's layout, and a widget can have only one, so call it once per host. A test
// that needs a second set of fields adds it to the existing layout or uses another host.
TourCreationFields* showFields(Host& host, TourCreationFields::Options options, int width = 720)
{
    auto* layout = new QVBoxLayout(&host.window);
    auto* fields = new TourCreationFields(std::move(options), &host.window);
    layout->addWidget(fields);
    // Takes up the spare height of the 900 pixel window, so the fields are not stretched to fill
    // it.
    layout->addStretch();
    host.window.resize(width, 900);
    host.window.show();
    settle();
    return fields;
}

QAbstractButton* buttonIn(QWidget* within, const char* key)
{
    return within->findChild<QAbstractButton*>(key);
}

} // namespace

TEST(TourDaysTest, ButtonsStepWithinTheRangeAndTypingIsFree)
{
    struct Case {
        const char* text;
        const char* button;
        const char* expected;
    };
    // The step comes first and the limits 1 to 3650 after it: 5000 minus one is 4999 and becomes
    // 3650, and -4 plus one is -3 and becomes 1. Empty or unreadable text counts as 1, so plus
    // gives 2. Spaces around a number are ignored.
    const Case cases[] = {
        { "1", "tour-days-minus", "1" },
        { "3650", "tour-days-plus", "3650" },
        { "", "tour-days-plus", "2" },
        { "", "tour-days-minus", "1" },
        { "abc", "tour-days-plus", "2" },
        { " 7 ", "tour-days-plus", "8" },
        { "5000", "tour-days-minus", "3650" },
        { "-4", "tour-days-plus", "1" },
        { "12", "tour-days-minus", "11" },
    };
    for (const Case& c : cases) {
        Host host;
        TourTextController days { QString::fromUtf8(c.text) };
        int changed = 0;
        auto* dialog = new TourDaysDialog(
            &days, [&] { ++changed; }, &host.window);
        host.window.show();
        buttonIn(dialog, c.button)->click();
        EXPECT_EQ(days.value(), QString::fromUtf8(c.expected)) << c.text << c.button;
        EXPECT_EQ(dialog->findChild<QLineEdit*>("tour-days-dialog")->text(), days.value());
        // One click reports one change even where the limit leaves the number as it was, as with
        // minus at 1.
        EXPECT_EQ(changed, 1);
    }

    Host host;
    EditorValues values;
    auto* fields = showFields(host, values.options());
    auto* field = fields->findChild<QLineEdit*>("tour-days");
    ASSERT_NE(field, nullptr);
    // Selecting the text makes the first key replace the initial "3" instead of adding to it.
    field->selectAll();
    QTest::keyClicks(field, "5000");
    // Typing is not held to the 3650 limit that the buttons keep. Each of the four keys reports a
    // change of its own.
    EXPECT_EQ(values.days.value(), "5000");
    EXPECT_EQ(values.daysChanged, 4);
}

TEST(TourCreationFieldsTest, DaysCardOpensTheChooserAndReportsAfterItCloses)
{
    ReducedMotionOverride calm;
    Host host;
    auto* layout = new QVBoxLayout(&host.window);
    // The chooser opens as a route of the navigator, so the page has to be pushed there first. The
    // bare layout on page gives the fields a place to go.
    auto* navigator = new Navigator(&host.window);
    layout->addWidget(navigator);
    host.window.resize(720, 900);
    host.window.show();
    EditorValues values;
    auto* page = new QWidget;
    new QVBoxLayout(page);
    auto* fields = new TourCreationFields(values.options(), page);
    page->layout()->addWidget(fields);
    (void)navigator->pushPage(page, "editor");
    settle();

    buttonIn(fields, "tour-days-card")->click();
    settle();
    // Searched from the navigator, because the chooser is not a child of the fields.
    QAbstractButton* plus = buttonIn(navigator, "tour-days-plus");
    ASSERT_NE(plus, nullptr);
    plus->click();
    plus->click();
    EXPECT_EQ(values.days.value(), "5");
    EXPECT_EQ(fields->findChild<QLineEdit*>("tour-days")->text(), "5") << "the card shows the same count";
    EXPECT_EQ(values.daysChanged, 2);
    QAbstractButton* confirm = nullptr;
    // The confirm button is picked by its text among the navigator's buttons, so this relies on
    // the English texts of the default host.
    for (QAbstractButton* button : navigator->findChildren<QAbstractButton*>())
        if (button->text() == "Confirm")
            confirm = button;
    ASSERT_NE(confirm, nullptr);
    QPointer<QAbstractButton> shown(plus);
    confirm->click();
    settle();
    // Objects released with deleteLater go away only when their deferred delete event is handled.
    // Sending those events here makes the null check below reliable.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(shown.isNull()) << "the dialog closed";
    // Two steps and the closing of the dialog make three reports. The days card thus tells the
    // editor once more after the chooser has gone.
    EXPECT_EQ(values.daysChanged, 3);
}

TEST(TourCreationFieldsTest, NameStopsAtTheLimitOfItsKind)
{
    for (bool group : { false, true }) {
        Host host;
        EditorValues values;
        auto options = values.options();
        options.group = group;
        auto* fields = showFields(host, options);
        // 210 letters exceed both limits, so the field must stop by itself at 120 for a group and
        // at 200 otherwise.
        QTest::keyClicks(fields->nameField(), QString(210, QLatin1Char('a')));
        EXPECT_EQ(values.name.value().size(), group ? 120 : 200);
        EXPECT_EQ(values.name.value().front(), QLatin1Char('A')) << "first letter upper-cased";
        fields->setGroup(!group);
        // Emptied first, so that the second round measures the new limit from zero and not the
        // letters left over from the first.
        values.name.setValue({});
        QTest::keyClicks(fields->nameField(), QString(210, QLatin1Char('b')));
        EXPECT_EQ(values.name.value().size(), group ? 200 : 120);
    }
}

TEST(TourCreationFieldsTest, DateAndStartCardsOfferClearOnlyWhenSetAndEnabled)
{
    Host host;
    EditorValues values;
    auto* fields = showFields(host, values.options());
    // Cards are addressed by index: 0 is days, 1 the departure date and 2 the starting point.
    TourCreationTile* date = fields->card(1);
    TourCreationTile* start = fields->card(2);
    EXPECT_EQ(date->valueView()->text(), "Optional");
    EXPECT_EQ(start->valueView()->text(), "Optional");
    EXPECT_EQ(date->clearButton(), nullptr);
    EXPECT_EQ(start->clearButton(), nullptr);
    buttonIn(fields, "tour-start-date")->click();
    buttonIn(fields, "tour-start-point")->click();
    EXPECT_EQ(values.datesChosen, 1);
    EXPECT_EQ(values.startsChosen, 1);

    fields->setStartsOn(QDate(2025, 3, 12));
    fields->setStartName(QStringLiteral("Lisbon"));
    settle();
    // Fetched again after the values were set, so the test does not depend on the same tile
    // objects surviving the change.
    date = fields->card(1);
    start = fields->card(2);
    EXPECT_EQ(date->valueView()->text(), "Mar 12, 2025");
    EXPECT_EQ(start->valueView()->text(), "Lisbon");
    ASSERT_NE(date->clearButton(), nullptr);
    EXPECT_EQ(date->clearButton()->accessibleName(), "Remove");
    // The clear button clears and nothing else.
    date->clearButton()->click();
    start->clearButton()->click();
    EXPECT_EQ(values.datesCleared, 1);
    EXPECT_EQ(values.startsCleared, 1);
    EXPECT_EQ(values.datesChosen, 1);
    EXPECT_EQ(values.startsChosen, 1);

    // Disabled: no card reacts and nothing can be cleared.
    fields->setEnabledFields(false);
    settle();
    for (const char* key : { "tour-days-card", "tour-start-date", "tour-start-point" }) {
        QAbstractButton* card = buttonIn(fields, key);
        ASSERT_NE(card, nullptr) << key;
        EXPECT_FALSE(card->isEnabled()) << key;
        // Sends a real press and release to the disabled card. The counters must stay at the 1
        // they reached while the cards were enabled.
        QTest::mouseClick(card, Qt::LeftButton);
    }
    EXPECT_EQ(values.datesChosen, 1);
    EXPECT_EQ(values.startsChosen, 1);
    // The date is still set at this point, so its clear button has gone because the fields are
    // disabled and not because there is nothing to clear.
    EXPECT_EQ(fields->card(1)->clearButton(), nullptr);
    EXPECT_FALSE(fields->nameField()->isEnabled());
    EXPECT_FALSE(fields->findChild<QLineEdit*>("tour-days")->isEnabled());
}

TEST(TourCreationTileTest, RegularHeightFollowsTheTextScaleWithinItsBounds)
{
    struct Case {
        double scale;
        int height;
    };
    // Between 1.0 and 1.5 the height grows by 56. At that rate 4.0 would give 500 and 0.5 would
    // give 108, so 340 and 156 are the upper and lower bounds taking over.
    for (const Case& c : { Case { 1.0, 164 }, Case { 1.5, 220 }, Case { 4.0, 340 }, Case { 0.5, 156 } }) {
        Host host(false, c.scale);
        auto* tile
            = new TourCreationTile({ "tour-start-date", 0xe878, "Departure date", "Optional" }, &host.window);
        EXPECT_EQ(tile->height(), c.height) << c.scale;
        // Height and minimum height agree, so a layout cannot press the tile below the size its
        // text needs.
        EXPECT_EQ(tile->minimumHeight(), c.height) << c.scale;
    }
}

TEST(TourCreationTileTest, CompactLabelBoxesRiseTogetherForOneLongLabel)
{
    // At this width the Finnish days label needs two lines; the short start label's box follows it.
    auto boxHeights = [](const char* language) {
        // The host lives only inside the lambda, so each language starts from a new window. The
        // heights are returned as plain numbers because the widgets are gone by then.
        Host host(true, 1.0, QString::fromLatin1(language));
        EditorValues values;
        auto* fields = showFields(host, values.options(), 420);
        // The shared label height matters only while the cards stand side by side, so this
        // confirms that 420 pixels are enough for one row.
        EXPECT_TRUE(fields->cardsInOneRow());
        QList<int> heights;
        for (int i = 0; i < 3; ++i)
            heights << fields->card(i)->labelBox()->height();
        return heights;
    };
    const QList<int> english = boxHeights("en");
    const QList<int> finnish = boxHeights("fi");
    EXPECT_EQ(english[0], english[2]);
    EXPECT_EQ(finnish[0], finnish[1]);
    EXPECT_EQ(finnish[0], finnish[2]);
    // The start card's own label is short in Finnish too. Its box is higher than in English only
    // because it follows the longest label of the row.
    EXPECT_GT(finnish[2], english[2]);
}

TEST(TourCreationTileTest, ClearRunsOnlyOnClearInBothLayouts)
{
    for (bool compact : { false, true }) {
        Host host(compact);
        int pressed = 0, cleared = 0;
        auto* tile = new TourCreationTile({ "tour-start-point", 0xe57b, "Starting point", "Porto", nullptr,
                                              [&] { ++pressed; }, [&] { ++cleared; } },
            &host.window);
        // No layout manages the tile here, so it gets its size by hand. Otherwise the mouse click
        // below might not land where the button is drawn.
        tile->resize(240, tile->sizeHint().height());
        host.window.resize(300, 400);
        host.window.show();
        settle();
        ASSERT_NE(tile->clearButton(), nullptr);
        // A real mouse click rather than click(), so the event takes the usual way through the
        // widgets. It must not also count as a press of the tile around the clear button.
        QTest::mouseClick(tile->clearButton(), Qt::LeftButton);
        EXPECT_EQ(cleared, 1) << compact;
        EXPECT_EQ(pressed, 0) << compact;
        tile->pressable()->click();
        EXPECT_EQ(pressed, 1) << compact;
        EXPECT_EQ(tile->keyed()->objectName(), "tour-start-point");
    }
}

TEST(TourCreationActionsTest, AiButtonShowsItsWorkingState)
{
    Host host;
    int draws = 0, proposals = 0;
    auto* actions = new TourCreationActions([&] { ++draws; }, [&] { ++proposals; }, false, &host.window);
    actions->resize(600, actions->heightForWidth(600));
    // isVisible() is true only when the parents are shown too, so the checks on the progress ring
    // need a shown window.
    host.window.show();
    settle();
    EXPECT_EQ(actions->aiButton()->label(), "Create tour with AI");
    EXPECT_EQ(actions->aiButton()->helpText(), "Preferences");
    EXPECT_EQ(actions->drawButton()->helpText(), "Tap the map to add stops.");
    EXPECT_FALSE(actions->aiButton()->findChild<CircularProgress*>()->isVisible());
    buttonIn(actions, "draw-tour")->click();
    buttonIn(actions, "propose-tour-ai")->click();
    EXPECT_EQ(draws, 1);
    EXPECT_EQ(proposals, 1);

    // While the composition runs the editor takes both actions away.
    actions->setAiWorking(true);
    // Empty callbacks are how the editor withdraws the actions. The working state adds the label
    // and the ring on top of that.
    actions->setActions({}, {});
    settle();
    EXPECT_EQ(actions->aiButton()->label(), "AI is working");
    EXPECT_TRUE(actions->aiButton()->isBusy());
    EXPECT_TRUE(actions->aiButton()->findChild<CircularProgress*>()->isVisible());
    EXPECT_FALSE(buttonIn(actions, "draw-tour")->isEnabled());
    EXPECT_FALSE(buttonIn(actions, "propose-tour-ai")->isEnabled());
}

TEST(TourCreationFieldsTest, CompactCardsShareARowFromTheScaledWidth)
{
    Host host(true, 1.5);
    EditorValues values;
    auto* fields = showFields(host, values.options(), 700);
    // What the fields take up around the cards. Adding it to the wanted card width makes the cards
    // come out at exactly that width, which the assertion in the loop confirms.
    const int frame = fields->width() - fields->cardsBox()->width();
    struct Case {
        int cardsWidth;
        bool oneRow;
    };
    // The limit is 330 pixels times the text scale. At 1.5 that is 495, so 495 keeps one row and
    // 494 does not.
    for (const Case& c :
        { Case { 495, true }, Case { 494, false }, Case { 600, true }, Case { 300, false } }) {
        fields->setFixedWidth(c.cardsWidth + frame);
        settle();
        ASSERT_EQ(fields->cardsBox()->width(), c.cardsWidth);
        EXPECT_EQ(fields->cardsInOneRow(), c.oneRow) << c.cardsWidth;
        // Compares where the first and third cards really are, so the reported state cannot drift
        // from the layout.
        const bool sameRow = fields->card(2)->y() == fields->card(0)->y();
        EXPECT_EQ(sameRow, c.oneRow) << c.cardsWidth;
    }
    // The scale is held between 1 and 2 before it is multiplied: 3.0 counts as 2 and needs 660,
    // while 0.5 counts as 1 and needs 330, which is why 329 falls short.
    EXPECT_EQ(tourPlanningCardsInOneRow(660, 3.0), true) << "the scale counts up to 2";
    EXPECT_EQ(tourPlanningCardsInOneRow(330, 0.5), true) << "and down to 1";
    EXPECT_EQ(tourPlanningCardsInOneRow(329, 0.5), false);
}

TEST(TourCreationFieldsTest, CompactNotesOpenByThemselvesOnlyWithText)
{
    struct Case {
        const char* notes;
        bool open;
    };
    // Notes made of spaces and line breaks count as empty and leave the section closed.
    for (const Case& c : { Case { "", false }, Case { "  \n ", false }, Case { "Bring a jacket", true } }) {
        Host host(true);
        EditorValues values;
        values.notes.setValue(QString::fromUtf8(c.notes));
        auto* fields = showFields(host, values.options());
        EXPECT_EQ(fields->notesOpen(), c.open) << c.notes;
        EXPECT_EQ(fields->notesField()->isVisible(), c.open) << c.notes;
    }

    // The user's choice outlives a rebuild of the fields on the same page.
    Host host(true);
    EditorValues values;
    auto* fields = showFields(host, values.options());
    // The notes are empty here, so the section is open because of the toggle alone.
    buttonIn(fields, "tour-notes-toggle")->click();
    EXPECT_TRUE(fields->notesOpen());
    delete fields;
    // Built under the same window after the first set was deleted, so the choice must have been
    // kept outside the fields object.
    auto* again = new TourCreationFields(values.options(), &host.window);
    host.window.layout()->addWidget(again);
    settle();
    EXPECT_TRUE(again->notesOpen());

    // The regular layout always shows the notes field.
    Host regular;
    EXPECT_TRUE(showFields(regular, values.options())->notesField()->isVisible());
}

TEST(TourCreationFieldsTest, NotesKeepTheirLimitAndFollowTheEditor)
{
    Host host;
    EditorValues values;
    auto* fields = showFields(host, values.options());
    QTest::keyClicks(fields->notesField(), "pack light");
    EXPECT_EQ(values.notes.value(), "Pack light");
    // Fills the notes exactly to the limit from the editor's side. The field must show the whole
    // text, and the key typed next must not make it longer.
    values.notes.setValue(QString(kTourNotesMaxLength, QLatin1Char('x')));
    EXPECT_EQ(fields->notesField()->toPlainText().size(), kTourNotesMaxLength);
    QTest::keyClicks(fields->notesField(), "y");
    EXPECT_EQ(values.notes.value().size(), kTourNotesMaxLength);
}

TEST(TourCreationRenderTest, CompactFields)
{
    ReducedMotionOverride calm;
    Theme::installStyle();
    installTypefaces();
    Host host(true);
    EditorValues values;
    values.name.setValue(QStringLiteral("Alentejo coast"));
    values.destination.setValue(QStringLiteral("Portugal"));
    values.notes.setValue(QStringLiteral("Book the ferry to Tróia a day ahead."));
    auto options = values.options();
    // Date and start name are given before the fields are built, so the picture shows both cards
    // filled from the first layout on.
    options.startsOn = QDate(2025, 5, 3);
    options.startName = QStringLiteral("Lisbon");
    auto* fields = showFields(host, options, 420);
    const QString name = renderFolder() + QStringLiteral("/tour-fields-compact.png");
    EXPECT_TRUE(fields->grab().toImage().save(name)) << name.toStdString();
}
