/*
 * Checks which tiles the account settings page offers, which action each one calls, how the
 * duplicate check guards itself and how the page follows a change of language. The page receives
 * its work as callbacks, so the tests pass lambdas that record the call or hold it open.
 * Appearance, neighbour links and localizations reach it through the host widget instead, and are
 * installed there before the page is built.
 */
#include "account/ui/account_settings_page.h"
#include "core/async.h"
#include "links/home.h"
#include "links/neighbour_links.h"
#include "localization_scope.h"
#include "platform/preferences.h"
#include "services/app_languages.h"
#include "state/appearance_state.h"
#include "toolkit/app_bar.h"
#include "toolkit/icons.h"
#include "toolkit/list_row.h"
#include "toolkit/snackbar.h"
#include "toolkit/text_direction.h"
#include "toolkit/theme.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

using namespace orvanta;

namespace {

// Gives the names of the offered tiles in child order. A row is left out when it or its direct
// parent is hidden; isHidden() is used because it also works under a host that was never shown,
// where isVisible() would be false for every row.
QStringList tileKeys(QWidget* page)
{
    QStringList keys;
    for (ListRow* row : page->findChildren<ListRow*>())
        if (row->objectName().startsWith(QStringLiteral("settings-")) && !row->isHidden()
            && !row->parentWidget()->isHidden())
            keys << row->objectName();
    return keys;
}

} // namespace

TEST(AccountSettingsPageTest, AppearanceEntryOnlyUnderAPublishedAppearanceWithItsLink)
{
    // These five are offered even though the page gets no actions at all here. The lists are
    // compared with their order, so the appearance tile also has to come first.
    const QStringList dataTools { "settings-import-data", "settings-complete-geography",
        "settings-share-archive", "settings-export-archive", "settings-nearby-users" };
    MemoryPreferences preferences;
    AppearanceState state(
        nullptr, [] { return std::optional<QString>("user-1"); }, &preferences);
    NeighbourLinks links;
    links.appearancePage = [](const AppearancePageArgs&) -> QWidget* { return new QWidget; };
    const struct {
        bool appearance;
        bool entry;
        bool offered;
    } cases[]
        = { { false, false, false }, { false, true, false }, { true, false, false }, { true, true, true } };
    for (const auto& c : cases) {
        // Each case gets its own host, since a scope installed on a shared one would still be
        // there for the next case. The page is a child and goes with it.
        QWidget host;
        installLocalizations(&host);
        if (c.appearance)
            AppearanceScope::install(&host, &state);
        if (c.entry)
            NeighbourLinks::install(&host, &links);
        auto* page = new AccountSettingsPage({}, &host);
        const std::string label
            = "appearance " + std::to_string(c.appearance) + ", entry " + std::to_string(c.entry);
        EXPECT_EQ(page->offersAppearance(), c.offered) << label;
        EXPECT_EQ(
            tileKeys(page), (c.offered ? QStringList { "settings-appearance" } : QStringList()) + dataTools)
            << label;
    }
}

TEST(AccountSettingsPageTest, TilesCallTheirActionsAndTheLanguageMenuListsReleasedLanguages)
{
    QStringList called;
    QString chosenLanguage;
    AccountSettingsActions actions;
    actions.importData = [&] { called << "import"; };
    actions.completeGeography = [&] { called << "geography"; };
    actions.shareWholeArchive = [&] { called << "share"; };
    actions.exportArchive = [&] { called << "export"; };
    actions.nearbyUsers = [&] { called << "nearby"; };
    actions.changeLanguage = [&](const QString& code) { chosenLanguage = code; };
    QWidget host;
    installLocalizations(&host, LocaleTag::parse(u"de_AT"));
    auto* page = new AccountSettingsPage(actions, &host);
    // The tiles are clicked in a fixed order and each action adds its own word, so two swapped
    // callbacks would show up as a wrong order in the list.
    for (const char* key : { "settings-import-data", "settings-complete-geography", "settings-share-archive",
             "settings-export-archive", "settings-nearby-users" })
        QTest::mouseClick(page->findChild<ListRow*>(key), Qt::LeftButton);
    EXPECT_EQ(called, QStringList({ "import", "geography", "share", "export", "nearby" }));

    // Menu positions follow this list, which is why an index found in it can be used for the combo
    // box below.
    QStringList released;
    for (const AppLanguage& language : AppLanguages::released())
        released << language.code;
    EXPECT_EQ(page->languageCodes(), released) << "catalogue order";
    EXPECT_EQ(page->selectedLanguage(), "de") << "the region is ignored";
    auto* drop = page->findChild<QComboBox*>("settings-language");
    EXPECT_EQ(
        drop->itemText(int(released.indexOf("de"))), AppLanguages::find(QStringLiteral("de"))->nativeName);
    const int french = int(released.indexOf("fr"));
    // Setting the index from code does not emit activated(), which Qt keeps for a choice made by
    // the user, so the signal is sent by hand.
    drop->setCurrentIndex(french);
    emit drop->activated(french);
    EXPECT_EQ(chosenLanguage, "fr");
}

TEST(AccountSettingsPageTest, DuplicateCheckRunsOnceAndComesBackAfterAFailure)
{
    int runs = 0;
    std::optional<Completion<void>> pending;
    AccountSettingsActions actions;
    // The copy in pending settles the same completion the coroutine waits on, so the test decides
    // when and how a run ends. Each new run replaces it.
    actions.checkDuplicates = [&]() -> QCoro::Task<void> {
        ++runs;
        Completion<void> done;
        pending = done;
        co_await done;
    };
    QWidget host;
    installLocalizations(&host);
    SnackbarMessenger messenger(&host);
    auto* page = new AccountSettingsPage(actions, &host);
    auto* button = page->findChild<DuplicateCheckButton*>("settings-check-duplicates");
    // The second call arrives while the first run is still suspended, and is dropped: runs stays
    // at 1.
    button->check();
    button->check();
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(button->checking());
    EXPECT_FALSE(button->isEnabled());

    // The error is thrown out of the action's co_await. The button has to catch it, report it and
    // become usable again.
    pending->setError(std::make_exception_ptr(std::runtime_error("no network")));
    QCoreApplication::processEvents();
    EXPECT_FALSE(button->checking());
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(messenger.currentText(), "Operation failed. Try again.");

    // A disabled button ignores click(), so the second run also proves that the button came back.
    // From here pending belongs to that second run and is settled without an error.
    button->click();
    EXPECT_EQ(runs, 2);
    pending->setValue();
    QCoreApplication::processEvents();
    EXPECT_TRUE(button->isEnabled());
}

// The language is chosen on this page, which stays open: it speaks the new language at once, in its
// direction, with its chevrons pointing the new way and the keyboard still on the choice.
TEST(AccountSettingsPageTest, FollowsTheLanguageChosenOnIt)
{
    QWidget host;
    installLocalizations(&host);
    AccountSettingsActions actions;
    // As the root does: the new catalogue, the direction, then the change sent down the tree.
    actions.changeLanguage = [&host](const QString& code) {
        installLocalizations(&host, LocaleTag::parse(code));
        applyLayoutDirection(code);
        // sendEvent() runs the handlers before it returns, so the catalogue and the direction have
        // to be in place by now, or the page would build its texts from the old ones.
        QEvent change(QEvent::LanguageChange);
        QCoreApplication::sendEvent(&host, &change);
    };
    // One tile is left out from the start, to see that it stays out each time the page follows a
    // new language.
    actions.absent = QStringList { "settings-share-archive" };
    auto* page = new AccountSettingsPage(actions, &host);
    host.resize(480, 800);
    host.show();
    host.activateWindow();
    // A widget has keyboard focus only in an active window, so the focus check at the end of each
    // step depends on this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
    // Right-to-left and left-to-right take turns, so no step can pass with the direction left by
    // the one before.
    const struct {
        const char* code;
        Qt::LayoutDirection direction;
    } steps[] = { { "ar", Qt::RightToLeft }, { "de", Qt::LeftToRight }, { "he", Qt::RightToLeft },
        { "en", Qt::LeftToRight } };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.code);
        // Looked up again in each step, because a change of language replaces the controls and the
        // pointer from the last step would dangle.
        auto* drop = page->findChild<QComboBox*>("settings-language");
        drop->setFocus();
        const int item = int(page->languageCodes().indexOf(QString::fromLatin1(step.code)));
        ASSERT_GE(item, 0);
        drop->setCurrentIndex(item);
        emit drop->activated(item);
        // Widgets released with deleteLater() stay in the tree until this event is delivered.
        // Without it the lookups below could find the old controls.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        const auto texts = lookupAppLocalizations(LocaleTag::parse(QString::fromLatin1(step.code)));
        EXPECT_EQ(page->findChild<AppBar*>()->title(), texts->configuration());
        EXPECT_EQ(page->selectedLanguage(), step.code);
        EXPECT_EQ(page->layoutDirection(), step.direction);
        auto* importRow = page->findChild<ListRow*>("settings-import-data");
        ASSERT_TRUE(importRow);
        EXPECT_EQ(importRow->title(), texts->importData());
        const auto* chevron = qobject_cast<QLabel*>(importRow->trailingWidget());
        ASSERT_TRUE(chevron);
        // The expected icon is drawn after the change, with the row's own colour, the same size
        // and the same pixel ratio. A chevron kept from the opposite direction would not match.
        const QImage drawn = chevron->pixmap().toImage();
        EXPECT_EQ(drawn,
            materialIconPixmap(MaterialIcons::chevronRight, Theme::of(importRow).colors.onSurfaceVariant, 20,
                chevron->devicePixelRatioF())
                .toImage())
            << "the chevron points along the reading direction";
        EXPECT_FALSE(page->findChild<ListRow*>("settings-share-archive")->isVisibleTo(page))
            << "still left out";
        EXPECT_EQ(page->findChildren<QComboBox*>("settings-language").size(), 1) << "the old page is gone";
        EXPECT_TRUE(page->findChild<QComboBox*>("settings-language")->hasFocus());
    }
    // The direction belongs to the whole application and not to the host, so it is set back to
    // that of English for the tests that follow.
    applyLayoutDirection(QStringLiteral("en"));
}
