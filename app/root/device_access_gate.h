#pragma once

#include "account/ui/sign_in_page.h"
#include "core/app_lifecycle.h"
#include "core/change_notifier.h"
#include "toolkit/navigator.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

namespace supabase {
class Client;
}

namespace orvanta {

class BiometricAccess;

// Sits above every page while the device lock exists. While the lock is engaged it hides the
// application behind a sign-in page of its own, with the system prompt as the first way back in;
// while the program is outside the foreground with the lock enabled it covers the content. It asks
// for the system prompt by itself once per lock, as soon as the program is in the foreground.
class DeviceAccessGate : public QWidget, public LifecycleStateObserver {
    Q_OBJECT
public:
    using Action = std::function<void(QWidget* context)>;

    DeviceAccessGate(supabase::Client* client, std::function<void(const QString&)> onEmailAuthenticated,
        std::function<void()> onCancelBrowserSignIn, BiometricAccess* access, ValueNotifier<bool>* busy,
        QWidget* child, Action onSignIn, Action onEmailSignIn, Action onGoogleSignIn,
        AppLifecycle& lifecycle = AppLifecycle::instance(), QWidget* parent = nullptr);
    ~DeviceAccessGate() override;

    QWidget* content() const { return m_child; }
    bool contentHidden() const;
    bool coverShown() const;
    // The lock's own navigator and its page while locked; null otherwise.
    Navigator* lockNavigator() const { return m_lockNavigator; }
    SignInPage* lockPage() const { return m_lockPage; }
    bool prompted() const { return m_prompted; }

    // What the lock page is given for the current state.
    SignInPageOptions lockPageOptions();

    void didChangeAppLifecycleState(LifecycleState state) override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void accessChanged();
    void promptAfterFrame();
    void rebuild();
    void unlockFromPage();

    supabase::Client* m_client;
    std::function<void(const QString&)> m_onEmailAuthenticated;
    std::function<void()> m_onCancelBrowserSignIn;
    BiometricAccess* m_access;
    ValueNotifier<bool>* m_busy;
    QWidget* m_child;
    Action m_onSignIn;
    Action m_onEmailSignIn;
    Action m_onGoogleSignIn;
    AppLifecycle& m_lifecycle;
    ScopedLifecycleObserver m_lifecycleRegistration;

    bool m_prompted = false;
    bool m_promptScheduled = false;
    QWidget* m_cover;
    QPointer<Navigator> m_lockNavigator;
    QPointer<SignInPage> m_lockPage;
};

} // namespace orvanta
