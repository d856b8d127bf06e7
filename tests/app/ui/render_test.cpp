// Renders the components and a themed sample screen in every layout to PNG files in the build folder,
// so a person can look at them; the checks below catch a theme that does not reach the widgets.
#include "localization_scope.h"
#include "platform/preferences.h"
#include "state/appearance_state.h"
#include "support/widget_fixtures.h"
#include "toolkit/buttons.h"
#include "toolkit/controls.h"
#include "toolkit/dialogs.h"
#include "toolkit/list_row.h"
#include "toolkit/motion.h"
#include "toolkit/navigation_bar.h"
#include "toolkit/navigator.h"
#include "toolkit/progress.h"
#include "toolkit/snackbar.h"
#include "toolkit/text_direction.h"
#include "toolkit/text_field.h"
#include "toolkit/theme.h"
#include "ui/shared/action_group.h"
#include "ui/shared/archive_count_text.h"
#include "ui/shared/country_flag.h"
#include "ui/shared/labeled_input.h"
#include "ui/shared/readable_app_bar.h"
#include "ui/shared/settings_body.h"
#include "ui/theme/orvanta_theme.h"
#include "ui/theme/typefaces.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QSlider>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace orvanta;

namespace {

QString outputFolder()
{
    return test::renderOutputFolder();
}

// The row is returned without a parent, so whoever places it takes ownership. The buttons become
// its children when the layout takes them in.
QWidget* buttonsRow()
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->addWidget(new AppButton(ButtonVariant::filled, "Save"));
    layout->addWidget(new AppButton(ButtonVariant::tonal, "Tonal"));
    layout->addWidget(new AppButton(ButtonVariant::outlined, "Outlined"));
    layout->addWidget(new AppButton(ButtonVariant::text, "Text"));
    auto* disabled = new AppButton(ButtonVariant::filled, "Disabled");
    disabled->setEnabled(false);
    layout->addWidget(disabled);
    layout->addWidget(new IconButton(0xe8b8, "Settings"));
    return row;
}

// Puts the controls into differing states, such as on beside off and plain beside failing, so that
// one picture shows how the theme colours each of them.
QWidget* controlsColumn()
{
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    auto* density = new SegmentedChoice(
        { { "normal", "Classic", 0, "appearance-density-normal" }, { "compact", "Compact" } });
    // The selection goes by the id of the option, the first string of its entry, and not by the
    // visible label "Classic".
    density->setSelected({ "normal" });
    layout->addWidget(density);
    auto* chips = new QWidget;
    auto* chipRow = new QHBoxLayout(chips);
    auto* choice = new Chip(Chip::Kind::choice, "Wish");
    choice->setChecked(true);
    auto* filter = new Chip(Chip::Kind::filter, "Visited");
    filter->setChecked(true);
    chipRow->addWidget(choice);
    chipRow->addWidget(filter);
    chipRow->addWidget(new Chip(Chip::Kind::input, "Beaches"));
    chipRow->addStretch();
    layout->addWidget(chips);
    auto* toggles = new QWidget;
    auto* toggleRow = new QHBoxLayout(toggles);
    auto* on = new Switch;
    on->setChecked(true);
    toggleRow->addWidget(on);
    toggleRow->addWidget(new Switch);
    auto* check = new QCheckBox("Remember");
    check->setChecked(true);
    toggleRow->addWidget(check);
    toggleRow->addWidget(new QRadioButton("Option"));
    auto* slider = new QSlider(Qt::Horizontal);
    slider->setRange(5, 40);
    slider->setValue(18);
    toggleRow->addWidget(slider, 1);
    layout->addWidget(toggles);
    auto* field = new TextField;
    field->setHint("Search places");
    field->setHelperText("Names and cities");
    field->setMaxLength(40);
    layout->addWidget(new LabeledInput("Place name", field));
    auto* failing = new TextField;
    failing->setText("x");
    failing->setErrorText("Invalid name");
    layout->addWidget(failing);
    auto* progress = new LinearProgress;
    progress->setValue(0.6);
    layout->addWidget(progress);
    auto* spinner = new CircularProgress;
    spinner->setValue(0.3);
    layout->addWidget(spinner);
    return column;
}

// The navigator and the app bar live inside the window, so these pointers are valid only until the
// window is deleted. The caller has to delete the window, and only that.
struct Sample {
    QWidget* window;
    Navigator* navigator;
    AppBar* bar;
};

// Builds the whole screen under one window and returns it shown and laid out, ready to be grabbed.
// Texts and theme are installed on the window before the navigator and the page are created. The
// direction changes the mirroring only: the sample strings stay English.
Sample buildSample(const ThemeData& theme, Qt::LayoutDirection direction = Qt::LeftToRight)
{
    auto* window = new QWidget;
    window->setLayoutDirection(direction);
    window->resize(720, 1100);
    installLocalizations(window);
    Theme::apply(window, theme);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* navigator = new Navigator(window);
    layout->addWidget(navigator, 1);
    auto* bar = new NavigationBar(
        { { 0xe55b, 0, "Map", "nav-map" }, { 0xe896, 0, "Collections" }, { 0xe0c8, 0, "Locations" } });
    layout->addWidget(bar);

    auto* page = new QWidget;
    // A plain child widget does not paint its own background, so the page has to ask for it.
    page->setAutoFillBackground(true);
    auto* pageLayout = new QVBoxLayout(page);
    // Without margins the app bar starts in the very corner of the page, so that a point close to
    // its own corner shows plain bar colour.
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->setSpacing(0);
    auto* appBar = readableAppBar("Santa Maria della Salute and the Punta della Dogana, Venice",
        { new IconButton(0xe8b6, "Search"), new IconButton(0xe8b8, "Settings") });
    pageLayout->addWidget(appBar);
    auto* flagRow = new QWidget;
    auto* flags = new QHBoxLayout(flagRow);
    // The codes mix upper and lower case. The flag widget maps "uk" and "el" to gb and gr, and
    // "QQ" is there to show the globe that stands in for a missing flag.
    for (const char* code : { "IT", "uk", "el", "JP", "QQ" })
        flags->addWidget(new CountryFlag(code));
    flags->addWidget(new ArchiveCountText("1,284", "places-count"));
    flags->addStretch();
    auto* tile = new SettingsMenuTile(
        0xe40a, "Appearance", 0xe5cc, [] {}, "settings-appearance");
    // Here the actions stand in a card on the page, outside a dialog, so that their row or column
    // form can be seen in each layout too.
    auto* actions = new DialogActions(
        { new AppButton(ButtonVariant::text, "Cancel"), new AppButton(ButtonVariant::outlined, "Delete") });
    auto* body = new SettingsBody({ new SettingsCard(buttonsRow()), new SettingsCard(controlsColumn()), tile,
        new SettingsCard(flagRow), new SettingsCard(actions) });
    // The stretch gives the body the height that the app bar leaves over.
    pageLayout->addWidget(body, 1);
    navigator->pushRoute(new Route(page, Route::Kind::page, "sample"));
    // The messenger hangs on the window, where the dialog test finds it again by its type to clear
    // the message.
    auto* messenger = new SnackbarMessenger(window);
    messenger->show({ "The photo could not be saved. Try again.", "Retry", [] {}, 4000, {} });
    window->show();
    // Let pending layout requests run, as a frame would, before anything is measured or drawn.
    QCoreApplication::processEvents();
    // The second pass handles what the first one left in the queue, such as layout requests raised
    // by other layout changes.
    QCoreApplication::processEvents();
    return { window, navigator, appBar };
}

} // namespace

// Builds a fresh window for each pair of layout and density, so nothing from one theme can carry
// over into the next picture. The file name holds both values, which keeps the pictures from
// overwriting each other.
TEST(RenderTest, ThemedSampleScreenInEveryLayout)
{
    // Set before a widget exists, so that the pushed route and the snackbar are not caught in the
    // middle of a movement.
    ReducedMotionOverride calm;
    Theme::installStyle();
    installTypefaces();
    for (AppLayout layout : kAppLayouts) {
        for (bool compact : { false, true }) {
            const ThemeData theme = orvantaTheme({ layout, AppTypeface::inter }, compact);
            Sample sample = buildSample(theme);
            const QImage image = sample.window->grab().toImage();
            const QString name = QStringLiteral("%1/sample-%2%3.png")
                                     .arg(outputFolder(), storedName(layout), compact ? "-compact" : "");
            // QImage::save() returns false when the folder is absent or cannot be written. The
            // assertion then ends the test at the first such picture.
            ASSERT_TRUE(image.save(name)) << name.toStdString();
            // The app bar is painted in the theme's app-bar colour (background, or surface when compact).
            const QPoint inBar = sample.bar->mapTo(sample.window, QPoint(2, 2));
            // The point (2, 2) of the bar is clear of its title and buttons. It is mapped to the
            // window because the picture was taken of the window. Only red, green and blue are
            // compared, since QColor built from a QRgb ignores the alpha.
            EXPECT_EQ(QColor(image.pixel(inBar)).rgb(), theme.appBarBackground.rgb()) << name.toStdString();
            // Frees the navigator, the page and the messenger with it, as they are children of the
            // window.
            delete sample.window;
        }
    }
}

TEST(RenderTest, RightToLeftSampleAndDialogOverThePage)
{
    ReducedMotionOverride calm;
    Theme::installStyle();
    const ThemeData theme = orvantaTheme({ AppLayout::sage, AppTypeface::system });
    Sample sample = buildSample(theme, layoutDirectionFor("ar"));
    // Takes the sample's own message away first, so that the picture shows only the dialog above
    // the page.
    sample.window->findChild<SnackbarMessenger*>()->clear();
    auto* dialog = new AppDialog("Delete this place?");
    dialog->setText("The place and its photos are removed from your archive.");
    dialog->setActionsWidget(new DialogActions(
        { new AppButton(ButtonVariant::text, "Cancel"), new AppButton(ButtonVariant::outlined, "Delete") }));
    // Nobody answers the dialog in this test, so the result that the call returns is dropped on
    // purpose.
    Q_UNUSED(showAppDialog(sample.navigator, dialog));
    // The dialog was added after buildSample() had run the layout, so it needs a pass of its own
    // before the grab and before positions are compared.
    QCoreApplication::processEvents();
    const QImage image = sample.window->grab().toImage();
    ASSERT_TRUE(image.save(outputFolder() + "/sample-sage-rtl-dialog.png"));
    // The back-facing leading edge is on the right: the first action sits right of the last one.
    auto* actions = sample.navigator->findChild<ActionGroup*>("dialog-actions");
    ASSERT_NE(actions, nullptr);
    // In a column the children stand below each other and their x says nothing about their order.
    // The mirrored order can be checked only when a row was chosen.
    if (actions->usesRow()) {
        EXPECT_GT(actions->children().first()->x(), actions->children().last()->x());
    }
    delete sample.window;
}
