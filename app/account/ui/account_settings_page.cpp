/*
 * Builds the account settings screen as a bar above a body of cards, and builds both again when
 * the catalogue in force changes its locale. The data tools, the language menu and the duplicate
 * check run callbacks handed in with the actions, so the page does none of that work itself. The
 * appearance entry depends on what lies above the page, so it is looked up again when the page is
 * placed or shown. The duplicate button runs its callback as a detached coroutine that may outlive
 * it, and holds itself through a guarded pointer.
 */
#include "account/ui/account_settings_page.h"

#include "app_localizations.h"
#include "core/async.h"
#include "links/home.h"
#include "links/neighbour_links.h"
#include "services/app_languages.h"
#include "state/appearance_state.h"
#include "toolkit/app_bar.h"
#include "toolkit/icons.h"
#include "toolkit/menus.h"
#include "toolkit/navigator.h"
#include "toolkit/snackbar.h"
#include "toolkit/theme.h"
#include "ui/shared/labeled_input.h"
#include "ui/shared/settings_body.h"
#include "ui/shared/texts_of.h"

#include <QPointer>
#include <QVBoxLayout>

namespace orvanta {

namespace {

constexpr char32_t kSettingsPaletteIcon = 0xe40a;
constexpr char32_t kSettingsDownloadIcon = 0xe2c4;
constexpr char32_t kSettingsLocationSearchingIcon = 0xe1b7;
constexpr char32_t kSettingsShareIcon = 0xe80d;
constexpr char32_t kSettingsUploadIcon = 0xe2c6;
constexpr char32_t kSettingsNearMeIcon = 0xe569;
constexpr char32_t kSettingsHourglassIcon = 0xe88b;
constexpr char32_t kSettingsFindReplaceIcon = 0xe881;

// A gap is a card of its own, so the body's spacing falls on both sides of it: height 0 already
// gives 12 + 0 + 12 = 24 between its neighbours.
QWidget* settingsGap(int height)
{
    auto* spacer = new QWidget;
    spacer->setFixedHeight(height);
    return spacer;
}

} // namespace

DuplicateCheckButton::DuplicateCheckButton(std::function<QCoro::Task<void>()> action, QWidget* parent)
    : QPushButton(parent)
    , m_action(std::move(action))
{
    setObjectName(QStringLiteral("settings-check-duplicates"));
    setText(textsOf(this).checkDuplicates());
    setFlat(false);
    setChecking(false);
    connect(this, &QPushButton::clicked, this, [this] { check(); });
}

// Flag, enabled state and icon change together here, so the button cannot look idle while a run is
// marked as under way.
void DuplicateCheckButton::setChecking(bool checking)
{
    m_checking = checking;
    setEnabled(!checking);
    setIcon(materialIcon(
        checking ? kSettingsHourglassIcon : kSettingsFindReplaceIcon, Theme::of(this).colors.primary, 18));
}

void DuplicateCheckButton::check()
{
    // A disabled button sends no clicks, but check() is public and can be called directly, so the
    // flag is tested as well.
    if (m_checking)
        return;
    setChecking(true);
    // The coroutine captures nothing and takes the button and the action as parameters. Parameters
    // are copied into the coroutine's frame, while captures would belong to a lambda object that
    // is gone once check() returns at the first suspension.
    auto run = [](QPointer<DuplicateCheckButton> button,
                   std::function<QCoro::Task<void>()> action) -> QCoro::Task<void> {
        // The failure is noted and reported later, because the button may have been deleted during
        // the wait and has to be tested first.
        bool failed = false;
        try {
            // An empty action counts as a run that succeeded at once: no snackbar, and the button
            // is enabled again.
            if (action)
                co_await action();
        } catch (...) {
            failed = true;
        }
        // A rebuild of the page deletes the button while its check may still be running; the
        // action then finishes with nothing left to update.
        if (!button)
            co_return;
        if (failed)
            showSnackBar(button.data(), textsOf(button.data()).operationFailed());
        button->setChecking(false);
    };
    runDetached(run(QPointer<DuplicateCheckButton>(this), m_action), QStringLiteral("duplicate check"));
}

AccountSettingsPage::AccountSettingsPage(AccountSettingsActions actions, QWidget* parent)
    : QWidget(parent)
    , m_actions(std::move(actions))
{
    setObjectName(QStringLiteral("account-settings-page"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    build();
}

// Stays long: a straight list of the page's widgets, top to bottom.
void AccountSettingsPage::build()
{
    const AppLocalizations& texts = textsOf(this);
    // Recorded with the catalogue the widgets are about to be worded in, so a repeated language
    // event for the same change finds the two names equal and builds nothing.
    m_builtIn = texts.localeName();
    // The language is chosen on this page: the new one's page keeps the keyboard on the choice.
    auto* oldLanguages = m_body ? m_body->findChild<QWidget*>(QStringLiteral("settings-language")) : nullptr;
    // Read before the old body is hidden below, since hiding a widget takes the keyboard focus
    // away from it.
    const bool choosingLanguage = oldLanguages && oldLanguages->hasFocus();
    // Later, not now: the change may come from inside the old language menu's own signal.
    for (QWidget* old : { m_bar.data(), m_body.data() })
        if (old) {
            // The old pair lives on until the event loop deletes it. Hidden, it takes no room in
            // the layout, and without its name a lookup by name cannot land on it.
            old->hide();
            old->setObjectName(QString());
            old->deleteLater();
        }
    // The cast relies on the constructor having installed a QVBoxLayout before it calls build().
    auto* layout = static_cast<QVBoxLayout*>(this->layout());
    auto* bar = new AppBar(texts.configuration(), this);
    m_bar = bar;
    layout->addWidget(bar);
    auto* body = new SettingsBody({}, this);
    m_body = body;
    layout->addWidget(body, 1);

    // The body's own spacing is 12; the larger gaps add what is missing. The appearance entry
    // exists only under a published appearance and a filled link entry, which the page can see
    // once it is placed.
    m_appearanceTile = new SettingsMenuTile(
        kSettingsPaletteIcon, texts.appearance(), MaterialIcons::chevronRight,
        [this] {
            // Looked up at the click and not when the page is built, since the page may be placed
            // elsewhere in between. If one of the three is missing, the click does nothing.
            AppearanceState* state = AppearanceScope::of(this);
            Navigator* navigator = Navigator::of(this);
            const auto make = NeighbourLinks::of(this).appearancePage;
            if (!state || !navigator || !make)
                return;
            auto open = [](Navigator* navigator, QWidget* page) -> QCoro::Task<void> {
                co_await navigator->pushPage(page);
            };
            // Built under the navigator so it finds the catalogue in force from the start.
            runDetached(open(navigator, make(AppearancePageArgs { state, navigator })),
                QStringLiteral("appearance page"));
        },
        QStringLiteral("settings-appearance"));
    body->addCard(m_appearanceTile);
    // A rebuild brings no parent change or show event for the page, so the new entry's visibility
    // is set here.
    refreshAppearanceEntry();
    // Takes the callback as a pointer to a member and reads it from m_actions at the click. The
    // key is also what the set of absent entries is searched for: such an entry is built but
    // hidden.
    auto tile = [&](char32_t icon, const QString& title,
                    std::function<void()> AccountSettingsActions::*action, const char* key) {
        auto* card = new SettingsMenuTile(
            icon, title, MaterialIcons::chevronRight,
            [this, action] {
                if (const auto& run = m_actions.*action)
                    run();
            },
            QString::fromLatin1(key));
        card->setHidden(m_actions.absent.contains(QLatin1String(key)));
        body->addCard(card);
    };
    tile(kSettingsDownloadIcon, texts.importData(), &AccountSettingsActions::importData,
        "settings-import-data");
    tile(kSettingsLocationSearchingIcon, texts.completeGeography(),
        &AccountSettingsActions::completeGeography, "settings-complete-geography");
    tile(kSettingsShareIcon, texts.shareWholeArchive(), &AccountSettingsActions::shareWholeArchive,
        "settings-share-archive");
    tile(kSettingsUploadIcon, texts.exportArchive(), &AccountSettingsActions::exportArchive,
        "settings-export-archive");
    tile(kSettingsNearMeIcon, texts.nearbyUsers(), &AccountSettingsActions::nearbyUsers,
        "settings-nearby-users");
    body->addCard(settingsGap(0));

    auto* languages = new DropDown;
    languages->setObjectName(QStringLiteral("settings-language"));
    for (const AppLanguage& language : AppLanguages::released())
        languages->addEntry(language.nativeName, language.code);
    // The catalogue's locale is first matched to a released one, so that the value selected is
    // meant to be one the menu offers.
    const LocaleTag current = LocaleTag::parse(texts.localeName());
    languages->setCurrentValue(AppLanguages::tagFor(
        AppLanguages::resolve(QList<LocaleTag> { current }, AppLanguages::releasedLocales())));
    // Qt sends this signal for a choice made by the user and not for setCurrentValue, so the
    // preselection above does not change the language.
    connect(languages, &QComboBox::activated, this, [this, languages](int) {
        const QString code = languages->currentValue().toString();
        if (!code.isEmpty() && m_actions.changeLanguage)
            m_actions.changeLanguage(code);
    });
    body->addCard(new LabeledInput(texts.chooseLanguage(), languages));
    body->addCard(settingsGap(0));

    auto* duplicates = new DuplicateCheckButton(m_actions.checkDuplicates);
    duplicates->setHidden(m_actions.absent.contains(duplicates->objectName()));
    body->addCard(duplicates);

    // Comes last, when the new menu has its place in the body and can be scrolled to.
    if (choosingLanguage) {
        body->ensureWidgetVisible(languages);
        languages->setFocus(Qt::OtherFocusReason);
    }
}

void AccountSettingsPage::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Qt sends a language change more than once per change (one per translator it swaps): the
    // page is built again only when the catalogue in force is another one.
    if (event->type() == QEvent::LanguageChange && textsOf(this).localeName() != m_builtIn)
        build();
}

void AccountSettingsPage::refreshAppearanceEntry()
{
    m_appearanceTile->setVisible(
        AppearanceScope::of(this) != nullptr && bool(NeighbourLinks::of(this).appearancePage));
}

bool AccountSettingsPage::event(QEvent* event)
{
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show)
        refreshAppearanceEntry();
    return QWidget::event(event);
}

QStringList AccountSettingsPage::languageCodes() const
{
    QStringList codes;
    if (auto* drop = m_body ? m_body->findChild<DropDown*>(QStringLiteral("settings-language")) : nullptr)
        for (int i = 0; i < drop->count(); ++i)
            codes << drop->itemData(i).toString();
    return codes;
}

bool AccountSettingsPage::offersAppearance() const
{
    // Asks for the entry's own hidden flag, not isVisible(), which would be false as long as the
    // page itself is not on screen.
    return !m_appearanceTile->isHidden();
}

QString AccountSettingsPage::selectedLanguage() const
{
    auto* drop = m_body ? m_body->findChild<DropDown*>(QStringLiteral("settings-language")) : nullptr;
    return drop ? drop->currentValue().toString() : QString();
}

} // namespace orvanta
