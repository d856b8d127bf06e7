/*
 * Signs a user in through the system browser. Both providers pass through begin, which lets one
 * sign-in run at a time, and then runSignIn: it checks that the project offers the provider,
 * subscribes to the client's auth events, opens the address and waits for a session. m_waiting and
 * m_cancelRequested are how cancelBrowserSignIn reaches a run in progress. A run that fails after
 * subscribing also abandons the client's code flow.
 */
#include "account/apple_auth_service.h"

#include "core/async.h"
#include "core/clock.h"
#include "core/json.h"
#include "platform/url_launcher.h"
#include "supabase/client.h"

#include <QLoggingCategory>
#include <optional>

namespace orvanta {

namespace {

Q_LOGGING_CATEGORY(lcBrowserAuth, "orvanta.auth.browser")

constexpr qint64 settingsTimeoutMs = 12'000;

QString scopesFor(const QString& provider)
{
    return provider == QLatin1String("google") ? QStringLiteral("openid email profile")
                                               : QStringLiteral("email");
}

[[noreturn]] void providerNotEnabled()
{
    throw supabase::AuthApiError(QStringLiteral("Sign-in provider not enabled"));
}

// The project's public settings list each provider under `external`; only an exact boolean true
// counts, so a misconfigured project never sends the user to a provider that would refuse them.
void requireProviderEnabled(const supabase::HttpResponse& response, const QString& provider)
{
    // Any other status reads as a provider that is not offered, whereas a 200 with a body of the
    // wrong shape is a TypeError.
    if (response.status != 200)
        providerNotEnabled();
    const Json body = parseJson(response.body);
    if (!body.is_object())
        throw TypeError(QStringLiteral("Settings answer is not an object"));
    const auto external = body.find("external");
    if (external == body.end() || external->is_null())
        providerNotEnabled();
    if (!external->is_object())
        throw TypeError(QStringLiteral("Settings member external is not an object"));
    const auto member = external->find(provider.toStdString());
    if (member == external->end() || !member->is_boolean() || !member->get<bool>())
        providerNotEnabled();
}

// Wraps the completion in a task, the form withTimeout is given. Copies of a Completion share one
// outcome, so settling `waiting` anywhere ends this wait.
QCoro::Task<void> awaitCompletion(Completion<void> completion)
{
    Completion<void> local = completion;
    co_await local;
}

class BrowserAuthService final : public AppleAuthService {
public:
    BrowserAuthService(supabase::Client& client, AppleAuthServiceOptions options)
        : m_client(client)
        , m_options(std::move(options))
        , m_clock(m_options.clock ? m_options.clock : &Clock::system())
    {
        if (m_options.urlLauncher) {
            m_launcher = m_options.urlLauncher;
        } else {
            m_ownLauncher = std::make_unique<DesktopUrlLauncher>();
            m_launcher = m_ownLauncher.get();
        }
    }

    supabase::Client& backendClient() const override { return m_client; }

    QCoro::Task<void> signIn() override { return begin(QStringLiteral("apple")); }
    QCoro::Task<void> signInGoogle() override { return begin(QStringLiteral("google")); }

    void cancelBrowserSignIn() override
    {
        // The flag covers the steps before m_waiting exists, such as the settings request, and is
        // read between them. Once there is a completion, failing it ends the wait as well. One
        // that is already settled is left alone, so a cancel after the session arrived changes
        // nothing there.
        m_cancelRequested = true;
        if (m_waiting && !m_waiting->isDone())
            m_waiting->setError(std::make_exception_ptr(AppleBrowserSignInCancelled()));
    }

    QCoro::Task<void> signOut() override
    {
        // The client drops the session at once and bounds the call to the backend itself; the
        // backend's 401, 403 and 404 (session already gone there) count as signed out.
        co_await m_client.auth().signOut();
    }

    bool isSigningIn() const override { return m_running.isPending(); }

private:
    // Single flight: whichever provider a caller asks for, a running sign-in is joined.
    QCoro::Task<void> begin(QString provider)
    {
        const QString chosen = provider;
        std::function<QCoro::Task<void>()> start = [this, chosen] {
            // Cleared inside the start function, not in begin itself, so that a caller joining a
            // running sign-in does not wipe out a cancel already requested.
            m_cancelRequested = false;
            return runSignIn(chosen);
        };
        co_await m_running.run(std::move(start));
    }

    QCoro::Task<supabase::HttpResponse> fetchSettings()
    {
        // A bare request of its own: only the publishable key, never the session's token.
        supabase::HttpRequest request;
        request.method = "GET";
        QUrl url = m_options.projectUrl;
        // Appended to the project's own path: a base path of /x becomes /x/auth/v1/settings.
        url.setPath(url.path() + QStringLiteral("/auth/v1/settings"));
        request.url = url;
        request.setHeader("apikey", m_options.publishableKey.toUtf8());
        std::shared_ptr<supabase::HttpTransport> transport = m_client.transport();
        // Captures the transport and the request by value and not the service, so the request can
        // go on even if the service is destroyed meanwhile.
        std::function<QCoro::Task<supabase::HttpResponse>(std::shared_ptr<supabase::AbortSignal>)> work
            = [transport, request](std::shared_ptr<supabase::AbortSignal> signal) {
                  return transport->send(request, std::move(signal));
              };
        co_return co_await supabase::withDeadline<supabase::HttpResponse>(
            std::move(work), std::chrono::milliseconds(settingsTimeoutMs), *m_clock);
    }

    QCoro::Task<void> runSignIn(QString providerName)
    {
        const QString provider = providerName;
        // The service may be destroyed during any co_await below. After each one the token must be
        // checked before a member is touched again.
        const AliveToken alive = m_alive.token();

        const supabase::HttpResponse settings = co_await fetchSettings();
        if (!alive)
            throw AppleBrowserSignInCancelled();
        requireProviderEnabled(settings, provider);
        if (m_cancelRequested)
            throw AppleBrowserSignInCancelled();

        Completion<void> waiting;
        m_waiting = waiting;
        std::function<void(const supabase::AuthState&)> onEvent
            = [waiting](const supabase::AuthState& state) mutable {
                  // Token refreshes, sign-outs and the initial state say nothing about this sign-in.
                  if (state.event == supabase::AuthChangeEvent::signedIn && state.session)
                      waiting.setValue();
              };
        // An error the client reports on its auth events ends the wait at once, instead of leaving
        // the user to sit out the callback limit.
        std::function<void(std::exception_ptr)> onError
            = [waiting](std::exception_ptr error) mutable { waiting.setError(error); };
        // Subscribed before the address is even requested, so a session that arrives early is not
        // missed; `waiting` holds the outcome until it is awaited.
        supabase::AuthSubscription subscription = m_client.auth().onAuthStateChange(onEvent, onError);

        // Failures are held here so that success and failure share the cleanup below before the
        // rethrow. Earlier failures, such as a provider that is not enabled, skip it because there
        // is no subscription or code flow yet.
        std::exception_ptr failure;
        try {
            const QUrl address = co_await m_client.auth().getOAuthSignInUrl(provider, scopesFor(provider));
            if (!alive || m_cancelRequested)
                throw AppleBrowserSignInCancelled();

            const bool opened = co_await withTimeout<bool>(
                m_launcher->openExternal(address), m_options.launchTimeout.count(), {}, *m_clock);
            if (!alive)
                throw AppleBrowserSignInCancelled();
            if (!opened)
                throw supabase::AuthApiError(QStringLiteral("Browser unavailable"));

            // Has a limit of its own, counted from the browser's opening. With the defaults a run
            // can take 12 s for the settings, 15 s for the launch and 120 s here, 147 s in all,
            // plus the time to get the address.
            co_await withTimeout<void>(
                awaitCompletion(waiting), m_options.callbackTimeout.count(), {}, *m_clock);
        } catch (...) {
            failure = std::current_exception();
        }

        subscription.cancel();
        // Only this run's own completion is cleared, never one that another run has put in its
        // place.
        if (alive && m_waiting && m_waiting->sameAs(waiting))
            m_waiting.reset();
        if (failure && alive) {
            // A flow that was cancelled or timed out is no longer waiting: its late callback must
            // not sign anyone in.
            m_client.auth().abandonCodeFlow();
        }
        if (failure) {
            qCInfo(lcBrowserAuth) << "Browser sign-in ended without a session:" << errorMessage(failure);
            std::rethrow_exception(failure);
        }
    }

    supabase::Client& m_client;
    AppleAuthServiceOptions m_options;
    Clock* m_clock;
    std::unique_ptr<UrlLauncher> m_ownLauncher;
    UrlLauncher* m_launcher = nullptr;
    SharedTask<void> m_running;
    // Set from just before the subscription until the run's cleanup; empty otherwise.
    std::optional<Completion<void>> m_waiting;
    bool m_cancelRequested = false;
    // Declared last and so destroyed first: tokens turn false before the other members go.
    AliveGuard m_alive;
};

} // namespace

std::unique_ptr<AppleAuthService> createAppleAuthService(
    supabase::Client& client, AppleAuthServiceOptions options)
{
    return std::make_unique<BrowserAuthService>(client, std::move(options));
}

} // namespace orvanta
