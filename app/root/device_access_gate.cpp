/*
 * Hides a child widget behind a lock page or a plain cover, depending on what `BiometricAccess`
 * reports. A change in that object or in the optional busy flag runs `rebuild`, which brings the
 * widgets in line with the state, then `accessChanged`, which decides whether to ask for an
 * unlock. The request waits one frame and is then checked again in `promptAfterFrame`. The outcome
 * of an unlock isn't applied here directly: the gate follows `locked()` when the access object
 * notifies it.
 */
#include "root/device_access_gate.h"

#include "account/ui/sign_in_page.h"
#include "app_localizations.h"
#include "core/async.h"
#include "root/root_texts.h"
#include "shell/frame_callbacks.h"
#include "state/biometric_access.h"
#include "toolkit/navigator.h"
#include "toolkit/snackbar.h"
#include "toolkit/theme.h"

namespace orvanta {

namespace {

QCoro::Task<void> ignoreAnswer(QCoro::Task<bool> prompt)
{
    co_await std::move(prompt);
}

// Shows `signInFailed` when the lock page's own prompt did not lift the lock.
QCoro::Task<void> unlockFromLockPage(BiometricAccess* access, QPointer<QWidget> page, QString reason)
{
    // A `QPointer`, since the page may be destroyed while the prompt is open.
    const QPointer<QWidget> context = page;
    const QString text = reason;
    const std::weak_ptr<bool> lifetime = access->lifetime();
    const bool passed = co_await access->unlock(text);
    if (passed || !context || context->isHidden())
        co_return;
    // The lifetime token was taken before the wait and is tested first, so `access` is not touched
    // once it has expired.
    if (lifetime.expired() || !access->locked())
        co_return;
    showSnackBar(context, textsOf(context).signInFailed());
}

} // namespace

DeviceAccessGate::DeviceAccessGate(supabase::Client* client,
    std::function<void(const QString&)> onEmailAuthenticated, std::function<void()> onCancelBrowserSignIn,
    BiometricAccess* access, ValueNotifier<bool>* busy, QWidget* child, Action onSignIn, Action onEmailSignIn,
    Action onGoogleSignIn, AppLifecycle& lifecycle, QWidget* parent)
    : QWidget(parent)
    , m_client(client)
    , m_onEmailAuthenticated(std::move(onEmailAuthenticated))
    , m_onCancelBrowserSignIn(std::move(onCancelBrowserSignIn))
    , m_access(access)
    , m_busy(busy)
    , m_child(child)
    , m_onSignIn(std::move(onSignIn))
    , m_onEmailSignIn(std::move(onEmailSignIn))
    , m_onGoogleSignIn(std::move(onGoogleSignIn))
    , m_lifecycle(lifecycle)
    , m_lifecycleRegistration(this, lifecycle)
    , m_cover(new QWidget(this))
{
    setObjectName(QStringLiteral("device-access-gate"));
    // Reparenting hands the child's ownership to the gate and hides it; `rebuild` below decides
    // whether it shows again.
    m_child->setParent(this);
    m_cover->setObjectName(QStringLiteral("device-access-cover"));
    m_cover->setAutoFillBackground(true);
    m_cover->hide();

    listenWhileAlive(m_access, this, [this] {
        rebuild();
        accessChanged();
    });
    if (m_busy) {
        listenWhileAlive(m_busy, this, [this] {
            rebuild();
            accessChanged();
        });
    }
    // The listeners report later changes only, so the state at construction is applied by hand.
    rebuild();
    accessChanged();
}

DeviceAccessGate::~DeviceAccessGate() = default;

bool DeviceAccessGate::contentHidden() const
{
    // `isHidden` reflects the explicit hide, so the answer holds even while the gate itself is not
    // on screen.
    return m_child->isHidden();
}

bool DeviceAccessGate::coverShown() const
{
    return !m_cover->isHidden();
}

SignInPageOptions DeviceAccessGate::lockPageOptions()
{
    const bool rootBusy = m_busy && m_busy->value();
    SignInPageOptions options;
    // The page is looked up when the action runs: on the first call `m_lockPage` is still null, as
    // these options are being made for its constructor.
    options.appleAction = [this] {
        if (m_onSignIn)
            m_onSignIn(m_lockPage);
    };
    options.busy = rootBusy || m_access->busy();
    options.lockMode = true;
    if (rootBusy && m_onCancelBrowserSignIn)
        options.cancelAction = m_onCancelBrowserSignIn;
    if (m_access->supported() && m_access->enabled())
        options.deviceAction = [this] { unlockFromPage(); };
    options.deviceMethod = m_access->methodName();
    if (m_onGoogleSignIn) {
        options.googleAction = [this] { m_onGoogleSignIn(m_lockPage); };
    }
    options.client = m_client;
    options.onSignedIn = m_onEmailAuthenticated;
    return options;
}

void DeviceAccessGate::unlockFromPage()
{
    runDetached(
        unlockFromLockPage(m_access, QPointer<QWidget>(m_lockPage.data()), textsOf(this).biometricReason()),
        QStringLiteral("device unlock"));
}

void DeviceAccessGate::rebuild()
{
    const bool locked = m_access->locked();
    const bool obscured = m_access->obscured();
    // Hidden content is neither laid out nor painted, takes no focus and is out of the
    // accessibility tree.
    m_child->setVisible(!locked && !obscured);

    // The lock wins over the cover: with both locked and obscured true, the child and the cover
    // are hidden and the lock navigator is raised.
    if (obscured && !locked) {
        QPalette palette = m_cover->palette();
        palette.setColor(QPalette::Window, Theme::of(this).colors.surface);
        m_cover->setPalette(palette);
        m_cover->setGeometry(rect());
        m_cover->show();
        m_cover->raise();
    } else {
        m_cover->hide();
    }

    if (locked) {
        // One navigator serves a whole lock. Later changes only refresh the page's options, which
        // keeps any routes opened above it.
        if (!m_lockNavigator) {
            auto* navigator = new Navigator(this);
            navigator->setObjectName(QStringLiteral("device-lock-navigator"));
            m_lockNavigator = navigator;
            m_lockPage = new SignInPage(lockPageOptions(), navigator);
            auto* route = new Route(m_lockPage, Route::Kind::page, QStringLiteral("device-lock"));
            route->setPopAllowed(false);
            navigator->pushRoute(route);
            navigator->setGeometry(rect());
            navigator->show();
        } else if (m_lockPage) {
            m_lockPage->setOptions(lockPageOptions());
        }
        m_lockNavigator->raise();
    } else if (m_lockNavigator) {
        // The lock may lift from inside one of its own pages' handlers: let them return first.
        Navigator* navigator = m_lockNavigator;
        // Cleared before closing, so a nested `rebuild` finds no navigator to close twice, and a
        // new lock builds a fresh one.
        m_lockNavigator = nullptr;
        m_lockPage = nullptr;
        navigator->hide();
        navigator->closeAll();
        navigator->deleteLater();
    }
}

void DeviceAccessGate::accessChanged()
{
    // An unlocked state re-arms the automatic prompt for the next lock.
    if (!m_access->locked())
        m_prompted = false;
    if (m_promptScheduled || m_prompted || !m_access->locked())
        return;
    // Merges bursts: of two notifications before the next frame, the second returns above and one
    // prompt check is queued.
    m_promptScheduled = true;
    afterNextFrame(this, [this] { promptAfterFrame(); });
}

void DeviceAccessGate::promptAfterFrame()
{
    // Reset before the checks below; as they return without setting `m_prompted`, a later change
    // or a resume can try again.
    m_promptScheduled = false;
    if (m_prompted)
        return;
    if (!m_access->locked() || !m_access->enabled() || !m_access->supported() || m_access->busy())
        return;
    if (m_busy && m_busy->value())
        return;
    // An unknown lifecycle state counts as foreground.
    if (m_lifecycle.state() && *m_lifecycle.state() != LifecycleState::resumed)
        return;
    // Set before `unlock`, so notifications during the prompt cannot queue another, and a refused
    // prompt is not repeated by itself.
    m_prompted = true;
    runDetached(
        ignoreAnswer(m_access->unlock(textsOf(this).biometricReason())), QStringLiteral("device unlock"));
}

void DeviceAccessGate::didChangeAppLifecycleState(LifecycleState state)
{
    // Picks up a prompt that was held back while the program was in the background.
    if (state == LifecycleState::resumed)
        accessChanged();
}

void DeviceAccessGate::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // No layout manages these widgets, so each is sized to the gate by hand.
    m_child->setGeometry(rect());
    m_cover->setGeometry(rect());
    if (m_lockNavigator)
        m_lockNavigator->setGeometry(rect());
}

} // namespace orvanta
