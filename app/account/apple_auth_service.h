#pragma once

#include "core/errors.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>
#include <chrono>
#include <memory>

namespace supabase {
class Client;
}

namespace orvanta {

class Clock;
class UrlLauncher;

// Ends a browser sign-in that the user or the application cancelled. Every caller treats it as a
// silent end: nothing is shown for it.
class AppleBrowserSignInCancelled : public Error {
public:
    AppleBrowserSignInCancelled()
        : Error(QStringLiteral("Browser sign-in cancelled"))
    { }
};

// Browser sign-in with an Apple or a Google account: the backend's authorisation runs in the
// system's browser with PKCE, and the sign-in completes once the backend client reports a session
// obtained from the callback link. The service owns no session; screens follow the backend client.
//
// One instance exists per process, created by the entry point and kept by the application root.
// Screens and the root talk to it through this interface so that tests can put their own double in
// its place; createAppleAuthService gives the real one.
class AppleAuthService {
public:
    static constexpr std::chrono::milliseconds defaultLaunchTimeout { 15'000 };
    static constexpr std::chrono::milliseconds defaultCallbackTimeout { 120'000 };

    virtual ~AppleAuthService() = default;

    // The process's one backend client (owned by the entry point, outlives the service). The root
    // reads it for the sign-in pages and the current user.
    virtual supabase::Client& backendClient() const = 0;

    // Browser sign-in with provider "apple" (scopes "email"). Completes when the backend client
    // holds the new session. A sign-in already running is joined instead of starting another one,
    // whichever provider it uses. Fails with AppleBrowserSignInCancelled after
    // cancelBrowserSignIn, with the auth error "Browser unavailable" when the browser could not
    // open the authorisation address, with "Sign-in provider not enabled" when the project does
    // not offer the provider, and with a TimeoutError when opening the browser takes longer than
    // the launch limit or no session arrives within the callback limit.
    virtual QCoro::Task<void> signIn() = 0;

    // The same with provider "google" (scopes "openid email profile").
    virtual QCoro::Task<void> signInGoogle() = 0;

    // Asks the running browser sign-in to stop; its wait fails with AppleBrowserSignInCancelled at
    // once. With nothing running only the flag is set, and the next sign-in clears it.
    virtual void cancelBrowserSignIn() = 0;

    // The backend client's sign-out with the local scope (the client then removes the stored
    // session); the backend's 401, 403 and 404 answers are ignored, other errors propagate.
    virtual QCoro::Task<void> signOut() = 0;

    // True while a browser sign-in runs.
    virtual bool isSigningIn() const = 0;
};

struct AppleAuthServiceOptions {
    QUrl projectUrl; // the backend project's base address
    QString publishableKey; // sent as `apikey` with the provider check
    std::chrono::milliseconds launchTimeout = AppleAuthService::defaultLaunchTimeout;
    std::chrono::milliseconds callbackTimeout = AppleAuthService::defaultCallbackTimeout;
    UrlLauncher* urlLauncher = nullptr; // none: the platform's launcher
    Clock* clock = nullptr; // none: the system clock
};

// The browser sign-in service over `client`, which must outlive it.
std::unique_ptr<AppleAuthService> createAppleAuthService(
    supabase::Client& client, AppleAuthServiceOptions options);

} // namespace orvanta
