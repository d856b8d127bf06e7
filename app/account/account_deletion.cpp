/*
 * Carries out the deletion of the signed-in account against the backend. preflight yields a plan
 * of groups to hand over, successorsComplete and accountDeletionTransfers work on that plan, and
 * request sends the resulting transfers and signs out once they are accepted. Whether the user
 * must prove who they are depends on the current session: Apple identities go through the browser,
 * others through a new sign-in, and both paths judge age with recentSignIn. Plan parsing throws on
 * a wrong shape, while session data is read leniently. Between calls the service remembers only
 * whether it started a browser authorisation.
 */
#include "account/account_deletion.h"

#include "core/clock.h"
#include "core/errors.h"
#include "platform/url_launcher.h"
#include "supabase/client.h"

#include <QLoggingCategory>

namespace orvanta {

namespace {

Q_LOGGING_CATEGORY(lcAccountDeletion, "orvanta.account.deletion")

// How far back a sign-in may lie, and how far ahead of this machine's clock the server's may run.
constexpr qint64 recentWindowMs = 10 * 60 * 1000;
constexpr qint64 clockAheadToleranceMs = 2 * 60 * 1000;

// A missing key, a null and a non-text value all end in the caller's message. An empty text
// passes, so callers that need content must check for it themselves.
QString textOf(const Json& object, const char* key, const QString& failure)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        throw TypeError(failure);
    return toQString(*it);
}

// One Apple entry among several is enough, so a user with both e-mail and Apple identities follows
// the Apple path. Malformed entries are skipped, not thrown on, so an odd row cannot hide an Apple
// identity after it.
bool hasAppleIdentity(const supabase::Session& session)
{
    const Json& identities = session.user.identities;
    if (!identities.is_array())
        return false;
    for (const Json& identity : identities) {
        if (!identity.is_object())
            continue;
        const auto provider = identity.find("provider");
        if (provider != identity.end() && provider->is_string() && provider->get<std::string>() == "apple")
            return true;
    }
    return false;
}

QString lastSignInText(const supabase::Session& session)
{
    const Json& raw = session.user.raw;
    if (raw.is_object()) {
        const auto it = raw.find("last_sign_in_at");
        if (it != raw.end() && it->is_string())
            return toQString(*it);
        // The raw record wins when there is one: if it holds no text time, the parsed time is not
        // consulted.
        return {};
    }
    // A session restored without its raw record still knows the parsed time.
    return session.user.lastSignInAt ? formatIso8601(session.user.lastSignInAt->toUTC()) : QString();
}

class SupabaseAccountDeletion final : public AccountDeletion {
public:
    SupabaseAccountDeletion(supabase::Client& client, AccountDeletionOptions options)
        : m_client(client)
        , m_options(std::move(options))
    {
        if (m_options.urlLauncher) {
            m_launcher = m_options.urlLauncher;
        } else {
            m_ownLauncher = std::make_unique<DesktopUrlLauncher>();
            m_launcher = m_ownLauncher.get();
        }
    }

    QCoro::Task<AccountDeletionPlan> preflight() override
    {
        const Json answer = co_await m_client.rpc(QStringLiteral("account_deletion_preflight")).execute();
        co_return AccountDeletionPlan::fromJson(answer);
    }

    bool requiresReauthentication() const override
    {
        const auto session = m_client.auth().currentSession();
        if (!session)
            return true;
        // needsBrowserAppleAuthorization judges these users instead. For one session the two
        // checks therefore never both ask for something.
        if (hasAppleIdentity(*session))
            return false;
        return !recentSignIn(lastSignInText(*session), clock().now());
    }

    bool needsBrowserAppleAuthorization() const override
    {
        const auto session = m_client.auth().currentSession();
        if (!session || !hasAppleIdentity(*session))
            return false;
        // request has to send this token, so without it even a sign-in made seconds ago does not
        // do.
        if (session->providerRefreshToken.isEmpty())
            return true;
        return !recentSignIn(lastSignInText(*session), clock().now());
    }

    QCoro::Task<void> authorizeAppleInBrowser() override
    {
        const QUrl address = co_await m_client.auth().getOAuthSignInUrl(QStringLiteral("apple"));
        // Set once the address exists and before the launcher runs, so that a failed launch finds
        // the flag and drops the flow.
        m_startedFlow = true;
        bool opened = false;
        try {
            opened = co_await m_launcher->openExternal(address);
        } catch (...) {
            // A launcher that throws is treated like one that answers false: both abandon the flow
            // and end in the same error.
            opened = false;
        }
        if (!opened) {
            abandonAppleAuthorization();
            throw StateError(QStringLiteral("Apple authorization required"));
        }
    }

    void abandonAppleAuthorization() override
    {
        // Reading and clearing the flag in one step makes a repeated call harmless. If this
        // service started nothing, the client is not touched and a code flow begun by other code
        // stays pending.
        if (!std::exchange(m_startedFlow, false))
            return;
        if (m_client.auth().codeFlowPending())
            m_client.auth().abandonCodeFlow();
    }

    QCoro::Task<void> request(Json transfers) override
    {
        const auto session = m_client.auth().currentSession();
        if (!session)
            throw StateError(QStringLiteral("Sign in required"));
        const bool apple = hasAppleIdentity(*session);
        // Checked again here because time passes while the user decides: a sign-in 9 minutes old
        // when the page asked is stale 2 minutes later.
        if (apple && needsBrowserAppleAuthorization())
            throw StateError(QStringLiteral("Apple authorization required"));

        Json body = Json::object();
        body["confirm"] = toJson(m_options.confirmationPhrase);
        // Anything but an object, such as null, goes out as an empty object, so the backend
        // receives a map in every case.
        body["transfers"] = transfers.is_object() ? std::move(transfers) : Json::object();
        if (apple) {
            body["apple_refresh_token"] = toJson(session->providerRefreshToken);
            body["apple_client_id"] = toJson(m_options.appleWebClientId);
        }

        const supabase::FunctionResponse answer
            = co_await m_client.functions().invoke(QStringLiteral("delete-account"), body);
        // The type and presence checks must come before the lookup, since indexing a const object
        // with a missing key is undefined. A 200, or a 202 whose `accepted` is the text "true",
        // counts as refused.
        const bool accepted = answer.status == 202 && answer.data.is_object()
            && answer.data.contains("accepted") && answer.data["accepted"].is_boolean()
            && answer.data["accepted"].get<bool>();
        if (!accepted)
            throw StateError(QStringLiteral("Deletion unavailable"));

        // From here on the backend has accepted the deletion, so a failing sign-out is only
        // logged; passing it on would report the deletion itself as failed.
        try {
            co_await m_client.auth().signOut();
        } catch (const std::exception& error) {
            // The session is gone locally whatever the service answered.
            qCInfo(lcAccountDeletion) << "sign-out after the accepted deletion:" << error.what();
        }
    }

private:
    Clock& clock() const { return m_options.clock ? *m_options.clock : m_client.clock(); }

    supabase::Client& m_client;
    AccountDeletionOptions m_options;
    // Filled only when the options name no launcher. m_launcher points either here or at the
    // caller's launcher, which is borrowed and must outlive the service.
    std::unique_ptr<UrlLauncher> m_ownLauncher;
    UrlLauncher* m_launcher = nullptr;
    bool m_startedFlow = false;
};

} // namespace

AccountDeletionPlan AccountDeletionPlan::fromJson(const Json& answer)
{
    if (!answer.is_object())
        throw TypeError(QStringLiteral("The deletion plan must be a map"));
    AccountDeletionPlan plan;
    const auto groups = answer.find("groups");
    if (groups == answer.end() || groups->is_null())
        return plan;
    if (!groups->is_array())
        throw TypeError(QStringLiteral("The groups of the deletion plan must be a list"));
    // One malformed group or member rejects the whole plan, so a caller never works with a partial
    // one.
    for (const Json& row : *groups) {
        if (!row.is_object())
            throw TypeError(QStringLiteral("A group of the deletion plan must be a map"));
        AccountDeletionGroup group;
        group.id = textOf(row, "id", QStringLiteral("A group needs a text id"));
        group.name = textOf(row, "name", QStringLiteral("A group needs a text name"));
        // Kept as raw JSON, whatever its type, because it is only passed back. A missing revision
        // becomes null.
        group.revision = row.value("revision", Json());
        const auto members = row.find("members");
        // Unlike `groups`, a missing list is an error here: an empty one has a meaning of its own,
        // that nobody can take over, and successorsComplete skips such a group.
        if (members == row.end() || !members->is_array())
            throw TypeError(QStringLiteral("The members of a group must be a list"));
        for (const Json& member : *members) {
            if (!member.is_object())
                throw TypeError(QStringLiteral("A member must be a map"));
            group.members.append({ textOf(member, "id", QStringLiteral("A member needs a text id")),
                textOf(member, "name", QStringLiteral("A member needs a text name")) });
        }
        plan.groups.append(std::move(group));
    }
    return plan;
}

// The pointer leads into this plan's own list and is valid only while the plan lives unchanged.
// Null for an unknown id; with duplicate ids the first group wins.
const AccountDeletionGroup* AccountDeletionPlan::group(const QString& id) const
{
    for (const AccountDeletionGroup& group : groups)
        if (group.id == id)
            return &group;
    return nullptr;
}

// Walks the plan, not the choices, so a choice for a group outside the plan is dropped. With
// groups g1 and g2 and the choice g1 → m7, the result holds only g1, with owner m7. Membership of
// the successor is not checked here but in successorsComplete.
Json accountDeletionTransfers(const AccountDeletionPlan& plan, const AccountDeletionSuccessors& successors)
{
    Json transfers = Json::object();
    for (const AccountDeletionGroup& group : plan.groups) {
        const auto chosen = successors.constFind(group.id);
        if (chosen == successors.constEnd())
            continue;
        transfers[group.id.toStdString()]
            = Json { { "owner", toJson(*chosen) }, { "revision", group.revision } };
    }
    return transfers;
}

bool successorsComplete(const AccountDeletionPlan& plan, const AccountDeletionSuccessors& successors)
{
    for (const AccountDeletionGroup& group : plan.groups) {
        if (group.members.isEmpty())
            continue;
        const QString chosen = successors.value(group.id);
        const bool member = std::any_of(group.members.begin(), group.members.end(),
            [&chosen](const AccountDeletionMember& m) { return m.id == chosen; });
        // A group without a choice yields an empty id. It is refused explicitly because parsing
        // lets a member with an empty id through, which would otherwise match.
        if (chosen.isEmpty() || !member)
            return false;
    }
    return true;
}

bool recentSignIn(const QString& lastSignInAt, const QDateTime& now)
{
    const std::optional<QDateTime> last = parseIso8601(lastSignInAt);
    if (!last || !last->isValid())
        return false;
    const qint64 ago = last->msecsTo(now);
    // Positive when the sign-in lies in the past, and both bounds are inclusive. For a sign-in at
    // 12:00:00, a clock showing 12:10:00 gives 600,000 and is recent, one millisecond more is
    // stale, and 11:58:00 gives -120,000 and is still recent.
    return ago >= -clockAheadToleranceMs && ago <= recentWindowMs;
}

std::unique_ptr<AccountDeletion> createAccountDeletion(
    supabase::Client& client, AccountDeletionOptions options)
{
    return std::make_unique<SupabaseAccountDeletion>(client, std::move(options));
}

} // namespace orvanta
