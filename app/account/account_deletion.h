#pragma once

#include "core/json.h"

#include <QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

namespace supabase {
class Client;
}

namespace orvanta {

class Clock;
class UrlLauncher;

// A member of a shared group who can take over as its coordinator.
struct AccountDeletionMember {
    QString id;
    QString name;
};

// A shared group the user coordinates together with other members.
struct AccountDeletionGroup {
    QString id;
    QString name;
    Json revision; // sent back unchanged with a transfer
    QList<AccountDeletionMember> members; // empty: nobody to hand the group to
};

// What must be settled before the account can go: the groups that need a new coordinator.
struct AccountDeletionPlan {
    QList<AccountDeletionGroup> groups;

    // Reads the preflight answer: a map whose `groups` (absent or null: none) lists maps with a text
    // `id` and `name`, any `revision` and `members`, each a map with a text `id` and `name`. Anything
    // else fails with a TypeError.
    static AccountDeletionPlan fromJson(const Json& answer);

    const AccountDeletionGroup* group(const QString& id) const;
};

// Chosen successors: group id to member id.
using AccountDeletionSuccessors = QHash<QString, QString>;

// The transfers of a deletion request: for every group of `plan` with a chosen successor,
// group id → {owner: member id, revision: the group's revision}.
Json accountDeletionTransfers(const AccountDeletionPlan& plan, const AccountDeletionSuccessors& successors);

// Whether every group with members has a successor chosen among its current members.
bool successorsComplete(const AccountDeletionPlan& plan, const AccountDeletionSuccessors& successors);

// A sign-in is recent when it lies at most ten minutes before `now`. A sign-in up to two minutes
// after `now` is recent too: the sign-in time comes from the server, and a client clock somewhat
// behind it must not make every fresh sign-in look old (and so lock the user out of deleting).
// Missing or unreadable times are stale.
bool recentSignIn(const QString& lastSignInAt, const QDateTime& now);

// The non-visual side of deleting the signed-in user's account. Every answer reads the backend
// client's current session at the moment of the call; the service keeps no state of its own
// besides the Apple authorisation it started.
class AccountDeletion {
public:
    virtual ~AccountDeletion() = default;

    // The groups that need a new coordinator (`account_deletion_preflight`). Fails with a TypeError
    // when the answer is not of the expected shape.
    virtual QCoro::Task<AccountDeletionPlan> preflight() = 0;
    // The user must sign in again with e-mail and password before the request: never for Apple
    // users (they prove it in the browser), otherwise when the last sign-in is not recent.
    virtual bool requiresReauthentication() const = 0;
    // An Apple user must first authorise again in the browser: when the session carries no provider
    // refresh token, or the last sign-in is not recent.
    virtual bool needsBrowserAppleAuthorization() const = 0;
    // Opens Apple's authorisation in the browser and completes once it opened; the new session
    // arrives later through the sign-in callback. "Apple authorization required" when no browser
    // could open it.
    virtual QCoro::Task<void> authorizeAppleInBrowser() = 0;
    // Gives up the authorisation started above when its session has not arrived yet, so that a late
    // callback link finds nothing waiting.
    virtual void abandonAppleAuthorization() = 0;
    // Sends the deletion request with `transfers` and, once the backend accepted it, signs out.
    // "Sign in required" and "Apple authorization required" before anything is sent; "Deletion
    // unavailable" for any success answer other than 202 with `accepted` true; errors of the backend
    // pass on unchanged.
    virtual QCoro::Task<void> request(Json transfers) = 0;
};

struct AccountDeletionOptions {
    QString appleWebClientId; // build setting
    QString confirmationPhrase; // build setting, shared with the backend
    UrlLauncher* urlLauncher = nullptr; // none: the platform's launcher
    Clock* clock = nullptr; // none: the backend client's clock
};

// The deletion service over `client`, which must outlive it.
std::unique_ptr<AccountDeletion> createAccountDeletion(
    supabase::Client& client, AccountDeletionOptions options);

} // namespace orvanta
