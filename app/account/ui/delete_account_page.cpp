/*
 * Lets the signed-in user delete their account, after naming a successor for the groups that offer
 * members. The page loads a plan, shows one of three bodies for it (pending, failed, present) and
 * sends the deletion request once the user has confirmed and, where required, signed in again.
 * Plan state, choices, error and busy flag live in the page, not in the widgets, so rebuildBody
 * can throw the body away and refreshControls can bring the new one up to date. The network steps
 * are coroutines that hold a QPointer to the page and test it after waiting, since the page may be
 * gone by then.
 */
#include "account/ui/delete_account_page.h"

#include "account/ui/access_button.h"
#include "account/ui/email_auth_page.h"
#include "app_localizations.h"
#include "core/async.h"
#include "supabase/client.h"
#include "toolkit/app_bar.h"
#include "toolkit/buttons.h"
#include "toolkit/dialogs.h"
#include "toolkit/icons.h"
#include "toolkit/menus.h"
#include "toolkit/navigator.h"
#include "toolkit/progress.h"
#include "toolkit/snackbar.h"
#include "toolkit/style.h"
#include "toolkit/theme.h"
#include "ui/shared/labeled_input.h"
#include "ui/shared/styled_text.h"

#include <QBoxLayout>
#include <QEvent>
#include <QLabel>
#include <QLoggingCategory>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>

namespace orvanta {

namespace {

Q_LOGGING_CATEGORY(lcDeleteAccount, "orvanta.account.delete_page")

constexpr int pendingNoticeMs = 10'000;

// Centres `content` and keeps it at most `maxWidth` wide.
QWidget* centred(QWidget* content, int maxWidth, QWidget* parent)
{
    // The stretches 1:100:1 give the content nearly all the width until its maximum stops it, and
    // the rest goes to the sides. With maxWidth 600 in a row 1000 wide, its share of about 980 is
    // cut to 600, leaving about 200 on either side.
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    content->setMaximumWidth(maxWidth);
    layout->addStretch(1);
    layout->addWidget(content, 100);
    layout->addStretch(1);
    return row;
}

} // namespace

DeleteAccountPage::DeleteAccountPage(
    supabase::Client& client, std::unique_ptr<AccountDeletion> deletion, QWidget* parent)
    : QWidget(parent)
    , m_client(client)
    , m_deletion(std::move(deletion))
{
    setObjectName(QStringLiteral("delete-account-page"));
    // The default way to sign in again. The lambda captures nothing and takes the page as an
    // argument, so the coroutine keeps its own copy of what it needs while it is suspended.
    m_reauthenticate = [](QWidget* page) -> QCoro::Task<std::optional<QString>> {
        QPointer<DeleteAccountPage> self(qobject_cast<DeleteAccountPage*>(page));
        if (!self)
            co_return std::nullopt;
        co_return co_await self->pushEmailSignIn();
    };
    // Must be read before subscribing, because onAuthState compares the announced user with this
    // one. build() has to come before loadPlan(), which rebuilds the body inside the column made
    // there.
    m_userId = m_client.auth().currentUserId();
    build();
    QPointer<DeleteAccountPage> self(this);
    m_authSubscription = m_client.auth().onAuthStateChange([self](const supabase::AuthState& state) {
        if (self)
            self->onAuthState(state);
    });
    runDetached(loadPlan(), QStringLiteral("account deletion plan"));
}

DeleteAccountPage::~DeleteAccountPage()
{
    // Cancelled first, so that abandoning the authorisation below cannot call back into a page
    // that is being destroyed.
    m_authSubscription.cancel();
    // A browser authorisation that never came back must not sign anybody in once the page is gone.
    if (m_applePending)
        m_deletion->abandonAppleAuthorization();
}

// The rule apart from the page's state, so it can be asked with plain values. The member overload
// below adds that a plan must be present.
bool DeleteAccountPage::deleteEnabled(const AccountDeletionPlan& plan,
    const AccountDeletionSuccessors& successors, bool deleting, bool needsAppleAuthorization)
{
    return !deleting && !needsAppleAuthorization && successorsComplete(plan, successors);
}

bool DeleteAccountPage::deleteEnabled() const
{
    return m_planState == PlanState::present
        && deleteEnabled(m_plan, m_successors, m_deleting, m_deletion->needsBrowserAppleAuthorization());
}

// A later choice for the same group replaces the earlier one. Choices are frozen while a deletion
// runs, and the refresh lets the delete button follow the new choice.
void DeleteAccountPage::choose(const QString& groupId, const QString& memberId)
{
    if (m_deleting)
        return;
    m_successors.insert(groupId, memberId);
    refreshControls();
}

// Can be called while an earlier load is still running: the newer one wins, see the generation in
// loadPlan.
void DeleteAccountPage::reloadPlan()
{
    runDetached(loadPlan(), QStringLiteral("account deletion plan"));
}

void DeleteAccountPage::build()
{
    // Null when no catalogue can be reached yet; the texts are then empty until event() sees the
    // page get a parent.
    const AppLocalizations* l10n = AppLocalizations::of(this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    m_bar = new AppBar(l10n ? l10n->deleteAccount() : QString(), this);
    m_bar->setObjectName(QStringLiteral("delete-account-bar"));
    outer->addWidget(m_bar);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* viewport = new QWidget(scroll);
    auto* viewportLayout = new QVBoxLayout(viewport);
    viewportLayout->setContentsMargins(20, 20, 20, 20);
    auto* column = new QWidget(viewport);
    m_column = new QVBoxLayout(column);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(16);
    viewportLayout->addWidget(centred(column, maxContentWidth, viewport));
    viewportLayout->addStretch(1);
    scroll->setWidget(viewport);
    outer->addWidget(scroll, 1);
    rebuildBody();
}

bool DeleteAccountPage::event(QEvent* event)
{
    const bool handled = QWidget::event(event);
    // The texts come from the catalogue above the page, which it reaches once it has a place.
    if (event->type() == QEvent::ParentChange && m_bar) {
        if (const AppLocalizations* l10n = AppLocalizations::of(this))
            m_bar->setTitle(l10n->deleteAccount());
        // Nothing the user chose is lost here, as rebuildBody reads the plan and the successors
        // back from the page.
        rebuildBody();
    }
    return handled;
}

// Stays long: a straight list of the page's widgets, top to bottom.
void DeleteAccountPage::rebuildBody()
{
    // Deletes the old body with all its child widgets, so pointers into it must not be used
    // afterwards; the list of inputs is emptied for that reason.
    if (m_body)
        delete m_body.data();
    m_successorInputs.clear();
    const AppLocalizations* l10n = AppLocalizations::of(this);
    auto* body = new QWidget(this);
    body->setObjectName(QStringLiteral("delete-account-body"));
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    m_body = body;

    switch (m_planState) {
    case PlanState::pending: {
        auto* bar = new LinearProgress(body);
        bar->setObjectName(QStringLiteral("delete-account-plan-progress"));
        layout->addWidget(bar);
        break;
    }
    case PlanState::failed: {
        auto* text = styledText(l10n ? l10n->operationFailed() : QString(), &TextTheme::bodyMedium, body);
        text->setObjectName(QStringLiteral("delete-account-plan-failed"));
        layout->addWidget(text);
        auto* retry = new AppButton(ButtonVariant::outlined, l10n ? l10n->retry() : QString(), body);
        retry->setObjectName(QStringLiteral("delete-account-retry"));
        connect(retry, &QPushButton::clicked, this, [this] { reloadPlan(); });
        layout->addWidget(retry, 0, Qt::AlignLeft);
        break;
    }
    case PlanState::present: {
        layout->addWidget(
            styledText(l10n ? l10n->deleteAccountDescription() : QString(), &TextTheme::bodyLarge, body));
        for (const AccountDeletionGroup& group : m_plan.groups) {
            // With nobody to offer there is nothing to choose, so the group gets neither a heading
            // nor a drop-down.
            if (group.members.isEmpty())
                continue;
            layout->addWidget(styledText(group.name, &TextTheme::titleMedium, body));
            auto* drop = new DropDown(body);
            drop->setObjectName(QStringLiteral("delete-successor-") + group.id);
            for (const AccountDeletionMember& member : group.members)
                drop->addEntry(member.name, member.id);
            // Empty until chosen: a kept choice shows only while its member is still in the group.
            if (!drop->setCurrentValue(m_successors.value(group.id)))
                drop->setCurrentIndex(-1);
            // Sizes the box for 12 characters instead of its longest entry, so a long member name
            // cannot widen the column.
            drop->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
            drop->setMinimumContentsLength(12);
            // A copy, because `group` refers into m_plan, which a later load replaces, while the
            // handler lives as long as the drop-down.
            const QString groupId = group.id;
            // activated is sent for a choice by the user, not for the setCurrentValue above, so
            // restoring a kept choice does not call choose().
            connect(drop, &QComboBox::activated, this,
                [this, drop, groupId](int) { choose(groupId, drop->currentValue().toString()); });
            layout->addWidget(new LabeledInput(
                l10n ? l10n->deleteAccountCoordinator() : QString(), drop, {}, nullptr, false, body));
            m_successorInputs.append(drop);
        }
        // The Apple button, the error text and the progress bar below are made whether or not they
        // are needed now; refreshControls decides which of them show.
        auto* apple = new AccessButton(
            l10n ? l10n->continueWithApple() : QString(),
            [](const ThemeData& theme) { return theme.button(ButtonVariant::outlined); }, body);
        apple->setObjectName(QStringLiteral("delete-account-apple"));
        apple->setArtwork(Artwork::appleLogo);
        connect(apple, &QPushButton::clicked, this,
            [this] { runDetached(continueWithApple(), QStringLiteral("Apple authorisation for deletion")); });
        layout->addWidget(apple);
        m_appleButton = apple;
        auto* error = styledText(l10n ? l10n->operationFailed() : QString(), &TextTheme::bodyMedium, body);
        error->setObjectName(QStringLiteral("delete-account-error"));
        QPalette palette = error->palette();
        palette.setColor(QPalette::WindowText, Theme::of(this).colors.error);
        error->setPalette(palette);
        layout->addWidget(error);
        m_errorText = error;
        auto* remove = new AppButton(ButtonVariant::outlined, MaterialIcons::deleteOutline,
            l10n ? l10n->deleteAccount() : QString(), body);
        remove->setObjectName(QStringLiteral("delete-my-account"));
        OrvantaStyle::setDestructive(remove);
        connect(remove, &QPushButton::clicked, this,
            [this] { runDetached(deleteAccount(), QStringLiteral("account deletion")); });
        layout->addWidget(remove, 0, Qt::AlignLeft);
        m_deleteButton = remove;
        auto* bar = new LinearProgress(body);
        bar->setObjectName(QStringLiteral("delete-account-progress"));
        layout->addWidget(bar);
        m_deletingBar = bar;
        break;
    }
    }
    m_column->addWidget(body);
    refreshControls();
}

void DeleteAccountPage::refreshControls()
{
    // Keeps the user from leaving the page while a deletion is under way. There is no route while
    // the page stands outside a navigator.
    if (Route* route = Navigator::routeOf(this))
        route->setPopAllowed(!m_deleting);
    for (const QPointer<QWidget>& input : std::as_const(m_successorInputs))
        if (input)
            input->setEnabled(!m_deleting);
    // Asked again at every refresh, since a sign-in announced in the meantime may have changed the
    // answer.
    const bool needsApple = m_deletion->needsBrowserAppleAuthorization();
    if (m_appleButton) {
        m_appleButton->setVisible(needsApple);
        m_appleButton->setEnabled(!m_deleting);
    }
    if (m_errorText)
        m_errorText->setVisible(m_error);
    if (m_deleteButton)
        m_deleteButton->setEnabled(deleteEnabled());
    if (m_deletingBar)
        m_deletingBar->setVisible(m_deleting);
    emit redrawn();
}

void DeleteAccountPage::onAuthState(const supabase::AuthState& state)
{
    // No session gives an empty id. The isEmpty test below keeps that from matching a page that
    // was opened without a user: such a page closes instead of counting as unchanged.
    const QString current = state.session ? state.session->user.id : QString();
    if (!m_userId.isEmpty() && current == m_userId) {
        if (state.event == supabase::AuthChangeEvent::signedIn)
            m_applePending = false;
        refreshControls();
        return;
    }
    // While deleting, a change of user does not close the page: deleteAccount compares the ids
    // itself after the new sign-in and does its own leaving.
    if (m_deleting)
        return;
    closePage();
}

void DeleteAccountPage::closePage()
{
    // Several announcements may arrive before the timer fires; the flag, which is never reset,
    // lets the first one schedule the removal and drops the others.
    if (m_closing)
        return;
    m_closing = true;
    // Not from inside the client's announcement: the page goes once that has finished.
    QTimer::singleShot(0, this, [this] {
        // Looked up when the timer fires, not when it is set. A page without a navigator or route
        // has nothing to remove it, so it deletes itself. The timer is bound to the page and does
        // nothing if that is gone sooner.
        Navigator* navigator = Navigator::of(this);
        Route* route = Navigator::routeOf(this);
        if (navigator && route)
            navigator->removeRoute(route);
        else
            deleteLater();
    });
}

QCoro::Task<void> DeleteAccountPage::loadPlan()
{
    QPointer<DeleteAccountPage> self(this);
    // Numbers the loads so that a late answer cannot overwrite a newer one. If load 1 is still
    // waiting when a retry starts load 2, load 1 comes back, finds 2 instead of its own 1 and
    // returns without touching the page.
    const quint64 generation = ++m_planGeneration;
    m_planState = PlanState::pending;
    rebuildBody();
    // Stays empty when preflight throws, which is what selects the failed state further down.
    std::optional<AccountDeletionPlan> plan;
    try {
        plan = co_await m_deletion->preflight();
    } catch (const std::exception& error) {
        qCInfo(lcDeleteAccount) << "the deletion plan could not be read:" << error.what();
    }
    if (!self || self->m_planGeneration != generation)
        co_return;
    if (plan) {
        self->m_plan = std::move(*plan);
        self->m_planState = PlanState::present;
    } else {
        self->m_planState = PlanState::failed;
    }
    self->rebuildBody();
}

QCoro::Task<void> DeleteAccountPage::continueWithApple()
{
    if (m_deleting)
        co_return;
    QPointer<DeleteAccountPage> self(this);
    try {
        co_await m_deletion->authorizeAppleInBrowser();
        // The browser has been started but nobody has signed in yet. A signedIn event for the same
        // user clears the flag; if the page goes first, the destructor abandons the authorisation.
        if (self)
            self->m_applePending = true;
    } catch (const std::exception& error) {
        qCInfo(lcDeleteAccount) << "Apple authorisation did not start:" << error.what();
        if (self) {
            self->m_error = true;
            self->refreshControls();
        }
    }
}

QCoro::Task<std::optional<QString>> DeleteAccountPage::pushEmailSignIn()
{
    Navigator* navigator = Navigator::of(this);
    if (!navigator)
        co_return std::nullopt;
    // Shared between this coroutine and the callback, so either may outlive the other. It stays
    // empty if the sign-in page closes without calling back, and the caller takes that as a
    // refusal.
    auto delivered = std::make_shared<std::optional<QString>>();
    EmailAuthPage::SignedIn onSignedIn = [delivered](const QString& userId) { *delivered = userId; };
    auto* page = new EmailAuthPage(m_client, onSignedIn, false, false, {}, navigator);
    co_await navigator->push(new Route(page, Route::Kind::page, QStringLiteral("delete-account-sign-in")));
    co_return *delivered;
}

QCoro::Task<void> DeleteAccountPage::deleteAccount()
{
    if (m_deleting || !deleteEnabled())
        co_return;
    QPointer<DeleteAccountPage> self(this);
    const AppLocalizations* l10n = AppLocalizations::of(this);

    auto* dialog = new AppDialog(l10n ? l10n->deleteAccount() : QString());
    dialog->setObjectName(QStringLiteral("delete-account-confirm"));
    dialog->setText(l10n ? l10n->deleteAccountConfirm() : QString());
    dialog->addAction(l10n ? l10n->cancel() : QString(), false, int(ButtonVariant::text))
        ->setObjectName(QStringLiteral("delete-account-confirm-cancel"));
    QPushButton* confirm
        = dialog->addAction(l10n ? l10n->deleteAccount() : QString(), true, int(ButtonVariant::outlined));
    confirm->setObjectName(QStringLiteral("delete-account-confirm-delete"));
    OrvantaStyle::setDestructive(confirm);
    const QVariant answer = co_await showAppDialog(this, dialog);
    // The type is tested as well as the value, because QVariant converts freely: a string such as
    // "yes" would also give true from toBool(). An answer that is not a bool counts as cancelled.
    if (!self || answer.metaType() != QMetaType::fromType<bool>() || !answer.toBool())
        co_return;
    // Asked again because the dialog was open for a while and another call may have started
    // deleting since the first test.
    if (self->m_deleting)
        co_return;

    // Set before the next wait: it locks the controls and the route, and makes onAuthState ignore
    // the changes of session that signing in again can bring.
    self->m_deleting = true;
    self->m_error = false;
    self->refreshControls();

    bool failed = false;
    try {
        bool proceed = true;
        if (self->m_deletion->requiresReauthentication()) {
            const QString user = self->m_client.auth().currentUserId();
            // A copy held by this coroutine, so the callable outlives the wait even if the page
            // and its member do not.
            const Reauthenticate reauthenticate = self->m_reauthenticate;
            const std::optional<QString> signedIn = co_await reauthenticate(self);
            // The same account must come back from the sign-in and be the client's current one. If
            // "u1" was signed in and "u2" comes back, proceed is false: nothing is requested, no
            // error is shown and the page becomes usable again.
            proceed = self && signedIn && *signedIn == user && self->m_client.auth().currentUserId() == user;
        }
        if (proceed && self) {
            const Json transfers = accountDeletionTransfers(self->m_plan, self->m_successors);
            AccountDeletion* deletion = self->m_deletion.get();
            co_await deletion->request(transfers);
            if (self) {
                // Navigator, messenger and notice are fetched before popping, since popUntilFirst
                // may take this page away and with it the way to find them.
                QPointer<Navigator> navigator = Navigator::of(self);
                QPointer<SnackbarMessenger> messenger = SnackbarMessenger::maybeOf(self);
                const QString notice = l10n ? l10n->deleteAccountPending() : QString();
                if (navigator)
                    navigator->popUntilFirst();
                if (messenger)
                    messenger->show(SnackBar {
                        notice, {}, {}, pendingNoticeMs, QStringLiteral("delete-account-pending") });
            }
        }
    } catch (const std::exception& error) {
        qCInfo(lcDeleteAccount) << "the deletion failed:" << error.what();
        failed = true;
    }
    if (!self)
        co_return;
    if (failed) {
        self->m_error = true;
        // m_error is set first and survives the rebuilds, so the error text shows again once the
        // fresh plan is present. The kept successors are offered again where their members are
        // still in the plan.
        self->reloadPlan();
    }
    // Reached after success, failure or a refused sign-in alike, as long as the page still exists;
    // otherwise its controls and route would stay locked.
    self->m_deleting = false;
    self->refreshControls();
}

} // namespace orvanta
