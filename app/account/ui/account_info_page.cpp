/*
 * Builds the account page from a bundle of services and keeps it in step with sources that answer
 * later. The constructor lays out the cards and starts loadProfile, whose answer reaches
 * showProfile. The device lock and consent switches show what their objects report, not what was
 * clicked. Whatever depends on objects published above the page is looked up in the constructor
 * and again in event(), when the page is reparented or shown. Coroutines that touch the page after
 * an await first test m_alive, which the destructor clears.
 */
#include "account/ui/account_info_page.h"

#include "app_localizations.h"
#include "core/async.h"
#include "links/account.h"
#include "links/home.h"
#include "links/neighbour_links.h"
#include "platform/url_launcher.h"
#include "services/ai_data_consent.h"
#include "services/image_credits.h"
#include "services/outside_link.h"
#include "services/places_store.h"
#include "services/travel_operation.h"
#include "state/biometric_access.h"
#include "supabase/client.h"
#include "toolkit/app_bar.h"
#include "toolkit/controls.h"
#include "toolkit/icons.h"
#include "toolkit/list_row.h"
#include "toolkit/navigator.h"
#include "toolkit/progress.h"
#include "toolkit/snackbar.h"
#include "toolkit/theme.h"
#include "ui/shared/link_fallback.h"
#include "ui/shared/profile_avatar.h"
#include "ui/shared/settings_body.h"
#include "ui/shared/texts_of.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace orvanta {

namespace {

constexpr char32_t kAccountFaceIcon = 0xe87c;
constexpr char32_t kAccountFingerprintIcon = 0xe90d;
constexpr char32_t kAccountSparkleIcon = 0xe65f;
constexpr char32_t kAccountDocumentIcon = 0xe873;
constexpr char32_t kAccountPrivacyIcon = 0xe32a;
constexpr char32_t kAccountOpenInNewIcon = 0xe89e;
constexpr char32_t kAccountDeleteIcon = 0xe872;

// Makes a centred, wrapping label whose text can be selected by mouse or keyboard, so that an
// address or user name can be copied. `key` becomes the object name.
QLabel* accountText(const QString& text, const char* key, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(key));
    label->setAlignment(Qt::AlignHCenter);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return label;
}

// A missing value and one that is not text both read as empty. Unlike the function of the same
// name in sharing_profile.cpp, this one does not throw on a wrong type, so a broken row merely
// shows fewer lines.
QString profileText(const Json& object, const char* key)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

// A switch row on a settings card; the switch is the row's trailing control.
QWidget* accountSwitchCard(char32_t icon, const QString& title, const QString& subtitle, Switch* toggle)
{
    auto* row = new ListRow;
    row->setLeadingIcon(icon, 22);
    row->setTitle(title);
    if (!subtitle.isEmpty())
        row->setSubtitle(subtitle);
    row->setTrailing(toggle);
    // The title is drawn by the row and not by the switch, so the switch needs it as a name for
    // screen readers.
    toggle->setAccessibleName(title);
    // A tap on the row goes through click(), which raises the same clicked signal as pressing the
    // switch, so the handlers connected to the switch serve both.
    row->setOnTap([toggle] {
        if (toggle->isEnabled())
            toggle->click();
    });
    return new SettingsCard(row, QMargins(4, 4, 4, 4));
}

// Gathers the page's services from the backend store. Without a store they keep their defaults: no
// e-mail line, no consent card and no deletion page. The launcher and the privacy address stay
// empty here and are filled in by the constructor.
AccountInfoServices accountServicesOf(SupabasePlacesStore* store)
{
    AccountInfoServices services;
    services.store = store;
    if (!store)
        return services;
    services.userId = store->currentUserId();
    if (const std::optional<supabase::User> user = store->client().auth().currentUser())
        services.email = user->email;
    services.consent = store->aiConsent();
    // The link is looked up when the entry is tapped, from the widget passed in, and the answer is
    // null when none is published there. The store is captured as a plain pointer and must outlive
    // this function.
    services.deleteAccountPage = [store](QWidget* parent) -> QWidget* {
        const auto make = NeighbourLinks::of(parent).deleteAccountPage;
        return make ? make(DeleteAccountPageArgs { store, parent }) : nullptr;
    };
    return services;
}

} // namespace

AccountInfoPage::AccountInfoPage(SupabasePlacesStore* store, QWidget* parent)
    : AccountInfoPage(accountServicesOf(store), parent)
{ }

// Stays long: a straight list of the page's widgets, top to bottom.
AccountInfoPage::AccountInfoPage(AccountInfoServices services, QWidget* parent)
    : QWidget(parent)
    , m_services(std::move(services))
{
    setObjectName(QStringLiteral("account-info-page"));
    // The page owns the fallback launcher through m_ownLauncher, while m_services.launcher is a
    // plain pointer in both cases. openPrivacyPolicy can therefore use it without a null test.
    if (!m_services.launcher) {
        m_ownLauncher = std::make_unique<DesktopUrlLauncher>();
        m_services.launcher = m_ownLauncher.get();
    }
    if (m_services.privacyPage.isEmpty())
        m_services.privacyPage = ImageCreditHosts::compiledIn().privacyPage;
    const AppLocalizations& texts = textsOf(parent ? static_cast<QObject*>(parent) : this);
    const ThemeData& theme = Theme::of(parent ? static_cast<QObject*>(parent) : this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(new AppBar(texts.accountInfo(), this));
    auto* body = new SettingsBody({}, this);
    outer->addWidget(body, 1);

    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* avatar = new ProfileAvatar(m_services.store, std::nullopt, 44, column);
    layout->addWidget(avatar, 0, Qt::AlignHCenter);
    layout->addSpacing(20);
    auto* signedIn = new QLabel(texts.signedInAccount(), column);
    signedIn->setObjectName(QStringLiteral("account-signed-in"));
    signedIn->setAlignment(Qt::AlignHCenter);
    signedIn->setFont(theme.text.titleMedium.font(theme.fontFamilies));
    layout->addWidget(signedIn);
    if (!m_services.email.isEmpty()) {
        layout->addSpacing(12);
        layout->addWidget(accountText(m_services.email, "account-email", column));
        layout->addSpacing(12);
    }
    // The names get a container of their own, so showProfile can empty and refill it without
    // touching the rows around it.
    auto* names = new QWidget(column);
    m_names = new QVBoxLayout(names);
    m_names->setContentsMargins(0, 0, 0, 0);
    m_names->setSpacing(0);
    layout->addWidget(names);
    // The device lock published above the page is known once the page is placed.
    m_lockSlot = new QVBoxLayout;
    m_lockSlot->setContentsMargins(0, 0, 0, 0);
    m_lockSlot->setSpacing(0);
    // The empty slot holds the place between the names and the consent switch, so a lock found
    // later still appears there.
    layout->addLayout(m_lockSlot);
    // First try, which succeeds when a usable lock came with the services or can already be found.
    // Otherwise event() tries again.
    addDeviceLock();
    addConsent(layout);
    body->addCard(column);

    // The body spaces its cards by 12; the taller gaps add the rest.
    m_legalNotices = new SettingsMenuTile(
        kAccountDocumentIcon, texts.legalNotices(), MaterialIcons::chevronRight,
        [this] {
            if (Navigator* navigator = Navigator::of(this)) {
                const auto make = NeighbourLinks::of(this).imageCreditsPage;
                if (!make)
                    return;
                // The lambda captures nothing and takes what it needs as parameters. Those are
                // copied into the coroutine's frame, whereas captures would vanish with the lambda
                // object while the coroutine is still waiting. The other coroutines of this page
                // follow the same rule.
                auto open = [](Navigator* navigator, QWidget* page) -> QCoro::Task<void> {
                    co_await navigator->pushPage(page);
                };
                runDetached(open(navigator, make(ImageCreditsPageArgs { navigator })),
                    QStringLiteral("legal notices"));
            }
        },
        QStringLiteral("account-image-credits"));
    body->addCard(m_legalNotices);
    refreshLinkedEntries();
    body->addCard(new SettingsMenuTile(
        kAccountPrivacyIcon, texts.privacyPolicy(), kAccountOpenInNewIcon, [this] { openPrivacyPolicy(); },
        QStringLiteral("account-privacy-policy")));
    body->addCard(new SettingsMenuTile(
        kAccountDeleteIcon, texts.deleteAccount(), MaterialIcons::chevronRight,
        [this] {
            Navigator* navigator = Navigator::of(this);
            if (!navigator || !m_services.deleteAccountPage)
                return;
            auto open = [](Navigator* navigator, QWidget* page) -> QCoro::Task<void> {
                co_await navigator->pushPage(page);
            };
            // The navigator is passed as the parent, not this page. A null page means that there
            // is no link to build one, and nothing is pushed.
            QWidget* page = m_services.deleteAccountPage(navigator);
            if (!page)
                return;
            runDetached(open(navigator, page), QStringLiteral("delete account"));
        },
        QStringLiteral("account-delete")));

    // Needs m_names, which receives the progress bar at once. Without a store the load ends in the
    // failed state.
    loadProfile();
}

// Tells coroutines still waiting that the page is gone. Each that needs the flag holds its own
// share of it, so it can be read after the page is destroyed.
AccountInfoPage::~AccountInfoPage()
{
    *m_alive = false;
}

// A display name "Ann Lee" and user name "anna_1" give "Ann Lee" and "@anna_1"; anything but an
// object gives no lines. showProfile builds its labels by the same rules without calling this, so
// a change here has to be repeated there.
QStringList AccountInfoPage::profileLines(const Json& profile)
{
    QStringList lines;
    if (!profile.is_object())
        return lines;
    const QString displayName = profileText(profile, "display_name");
    const QString username = profileText(profile, "username");
    if (!displayName.isEmpty())
        lines << displayName;
    if (!username.isEmpty())
        lines << QStringLiteral("@") + username;
    return lines;
}

void AccountInfoPage::loadProfile()
{
    auto* bar = new LinearProgress;
    bar->setObjectName(QStringLiteral("account-profile-progress"));
    m_names->addWidget(bar);
    auto run
        = [](AccountInfoPage* page, std::shared_ptr<bool> alive, PlacesStore* store) -> QCoro::Task<void> {
        // Stays empty when there is no store or the request throws. That keeps a failure apart
        // from an answer that holds no row, which arrives as a non-object value and is shown as
        // absent.
        std::optional<Json> profile;
        try {
            if (store)
                profile = co_await store->travel(TravelOperation::profile);
        } catch (...) { }
        // Must come before any use of `page`, which may have been destroyed during the request.
        if (!*alive)
            co_return;
        if (!profile)
            page->showProfile(ProfileState::failed, {});
        else
            page->showProfile(profile->is_object() ? ProfileState::present : ProfileState::absent, *profile);
    };
    runDetached(run(this, m_alive, m_services.store), QStringLiteral("account profile"));
}

void AccountInfoPage::showProfile(ProfileState state, const Json& profile)
{
    m_profileState = state;
    // takeAt hands over the layout item but leaves its widget alive, so both are deleted. Spacings
    // have no widget, and deleting null does nothing. This is also what removes the progress bar.
    while (QLayoutItem* item = m_names->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    QWidget* holder = m_names->parentWidget();
    if (state == ProfileState::failed) {
        auto* failure = new QLabel(textsOf(this).operationFailed(), holder);
        failure->setObjectName(QStringLiteral("account-profile-failed"));
        failure->setAlignment(Qt::AlignHCenter);
        m_names->addWidget(failure);
        return;
    }
    // For an absent profile both texts are empty, so the area stays blank with no message.
    const QString displayName = profileText(profile, "display_name");
    const QString username = profileText(profile, "username");
    if (!displayName.isEmpty()) {
        m_names->addWidget(accountText(displayName, "account-display-name", holder));
        m_names->addSpacing(12);
    }
    if (!username.isEmpty())
        m_names->addWidget(accountText(QStringLiteral("@") + username, "account-username", holder));
}

bool AccountInfoPage::event(QEvent* event)
{
    // Both calls may be repeated: addDeviceLock returns once its switch exists, and
    // refreshLinkedEntries only sets the visibility again.
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show) {
        addDeviceLock();
        refreshLinkedEntries();
    }
    return QWidget::event(event);
}

void AccountInfoPage::refreshLinkedEntries()
{
    // The links are published above the page, which sees them once it is placed; without an entry
    // the row would open nothing.
    if (m_legalNotices)
        m_legalNotices->setVisible(bool(NeighbourLinks::of(this).imageCreditsPage));
}

void AccountInfoPage::addDeviceLock()
{
    // An existing switch means that the card is built, so it is added once at most. The slot is
    // null until the constructor has created it.
    if (m_lockSwitch || !m_lockSlot)
        return;
    // A lock given with the services wins over the published one. The one found is stored, because
    // refreshDeviceLock reads it from there.
    if (!m_services.deviceLock)
        m_services.deviceLock = BiometricScope::maybeOf(this);
    BiometricAccess* lock = m_services.deviceLock;
    // A lock that is enabled but not supported still gets its switch, so that it can be turned
    // off. With no usable lock the switch stays null and a later event tries again.
    if (!lock || !(lock->supported() || lock->enabled()))
        return;
    QVBoxLayout* layout = m_lockSlot;
    const AppLocalizations& texts = textsOf(this);
    layout->addSpacing(28);
    m_lockSwitch = new Switch;
    m_lockSwitch->setObjectName(QStringLiteral("account-device-lock"));
    const std::optional<QString> method = lock->methodName();
    // The method's own name is the title when there is one that is not empty, otherwise the
    // general text. The face icon needs an exact match; another method, or none, gets the
    // fingerprint.
    const QString title = method && !method->isEmpty() ? *method : texts.biometricAccess();
    auto* card
        = accountSwitchCard(method == QStringLiteral("Face ID") ? kAccountFaceIcon : kAccountFingerprintIcon,
            title, {}, m_lockSwitch);
    layout->addWidget(card);
    auto* progress = new LinearProgress;
    m_lockProgress = progress;
    layout->addWidget(progress);
    // Has to follow the assignment of m_lockProgress, since refreshDeviceLock tests the switch and
    // the lock for null but not the progress bar.
    refreshDeviceLock();
    listenWhileAlive(lock, this, [this] { refreshDeviceLock(); });
    // clicked is raised by a press or by click(), not by setChecked, so refreshing the switch from
    // the lock does not start another request. The button has already toggled itself at this
    // point, so `on` is the state the user wants.
    connect(m_lockSwitch, &QAbstractButton::clicked, this, [this, lock](bool on) {
        m_lockSwitch->setChecked(lock->enabled()); // the lock's answer decides
        auto run = [](AccountInfoPage* page, std::shared_ptr<bool> alive, BiometricAccess* lock, bool on,
                       QString reason) -> QCoro::Task<void> {
            // Turning the lock off shows no message and does not touch the page afterwards, so
            // this branch needs no test of the alive flag.
            if (!on) {
                co_await lock->disable();
                co_return;
            }
            // A refusal that returns false and an exception end alike: the value stays false and
            // the message below appears if the page still exists.
            bool enabled = false;
            try {
                enabled = co_await lock->enable(reason);
            } catch (...) { }
            // A lock that could not be set up is an operation that failed, not a sign-in.
            if (!enabled && *alive)
                showSnackBar(page, textsOf(page).operationFailed());
        };
        runDetached(
            run(this, m_alive, lock, on, textsOf(this).biometricReason()), QStringLiteral("device lock"));
    });
}

void AccountInfoPage::refreshDeviceLock()
{
    BiometricAccess* lock = m_services.deviceLock;
    if (!m_lockSwitch || !lock)
        return;
    m_lockSwitch->setChecked(lock->enabled());
    // While the lock is busy the switch is disabled, which also stops taps on its row, and the
    // progress bar shows.
    m_lockSwitch->setEnabled(!lock->busy());
    m_lockProgress->setVisible(lock->busy());
}

void AccountInfoPage::addConsent(QVBoxLayout* layout)
{
    std::shared_ptr<AiDataConsent> consent = m_services.consent;
    if (!consent)
        return;
    const AppLocalizations& texts = textsOf(this);
    layout->addSpacing(16);
    m_consentSwitch = new Switch;
    m_consentSwitch->setObjectName(QStringLiteral("account-ai-consent"));
    layout->addWidget(accountSwitchCard(
        kAccountSparkleIcon, texts.aiPrivacyTitle(), texts.aiPrivacyBody(), m_consentSwitch));
    m_consentSwitch->setChecked(consent->granted());
    // The listener uses a plain pointer; the shares held by m_services and by the click handler
    // keep the object alive for it.
    AiDataConsent* watched = consent.get();
    listenWhileAlive(watched, this, [this, watched] { m_consentSwitch->setChecked(watched->granted()); });
    connect(m_consentSwitch, &QAbstractButton::clicked, this, [this, consent](bool on) {
        m_consentSwitch->setChecked(consent->granted()); // follows the stored answer only
        // The coroutine holds its own share of the consent object and never touches the page, so
        // it can finish after the page has closed and needs no alive flag. A changed answer
        // reaches the switch through the listener above.
        auto run = [](std::shared_ptr<AiDataConsent> consent, bool on) -> QCoro::Task<void> {
            // A refusal or failure leaves the switch as it was, without a message.
            try {
                // Switching on goes through require(), while switching off stores the refusal
                // directly.
                if (on)
                    co_await consent->require();
                else
                    co_await consent->setAllowed(false);
            } catch (...) { }
        };
        runDetached(run(consent, on), QStringLiteral("AI consent"));
    });
}

bool AccountInfoPage::openPrivacyPolicy()
{
    if (!isOpenableLink(m_services.privacyPage))
        return false;
    // The callback holds a guarded pointer because a refusal may arrive after the page is gone;
    // `self` is null by then.
    openOutsideLink(*m_services.launcher, m_services.privacyPage, QStringLiteral("privacy policy"),
        [self = QPointer<QWidget>(this)](const QUrl& refused) { showLinkFallback(self, refused); });
    // True means that the address was handed to the launcher, not that a browser has opened it.
    return true;
}

} // namespace orvanta
