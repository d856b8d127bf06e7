/*
 * Decides whether AI data may be sent for the current user, from a flag stored per user. require()
 * returns at once when granted() reads true; otherwise concurrent callers await one Completion
 * kept in m_pending, which is settled by request() once the question is answered and setAllowed()
 * has saved it. The user is compared again after each wait, so one user's answer never lets
 * another user's request through.
 */
#include "services/ai_data_consent.h"

#include "platform/preferences.h"

namespace orvanta {

AiDataConsent::AiDataConsent(PreferencesStore* preferences, Ask ask, CurrentUser currentUser)
    : m_preferences(preferences)
    , m_ask(std::move(ask))
    , m_currentUser(std::move(currentUser))
{ }

AiDataConsent::~AiDataConsent() = default;

QString AiDataConsent::key(const QString& userId)
{
    return QStringLiteral("orvanta.ai_data_consent.v1.") + userId;
}

bool AiDataConsent::granted() const
{
    if (isDisposed() || !m_preferences)
        return false;
    const std::optional<QString> user = m_currentUser ? m_currentUser() : std::nullopt;
    if (!user)
        return false;
    // A flag that was never stored reads as false, so require() treats it as a reason to ask.
    return m_preferences->getBool(key(*user)).value_or(false);
}

QCoro::Task<void> AiDataConsent::require()
{
    if (isDisposed())
        throw AiConsentDeclined();
    if (granted())
        co_return;
    Completion<void> pending;
    if (m_pending) {
        pending = *m_pending;
    } else {
        // Set before request() is called, because a QCoro task runs at once up to its first
        // suspension and a caller arriving meanwhile must find this question.
        m_pending = pending;
        AliveToken alive = m_alive.token();
        // Cleared only if it is still this question: a later one may have replaced it.
        std::function<void()> clear = [this, alive, pending] {
            if (alive && m_pending && m_pending->sameAs(pending))
                m_pending.reset();
        };
        settleInto<void>(request(), pending, std::move(clear));
    }
    co_await pending;
}

QCoro::Task<void> AiDataConsent::request()
{
    const std::optional<QString> user = m_currentUser ? m_currentUser() : std::nullopt;
    if (!user || !m_ask)
        throw AiConsentDeclined();
    AliveToken alive = m_alive.token();
    bool allowed = false;
    try {
        allowed = co_await m_ask();
    } catch (...) {
        // A question that could not be shown counts as a refusal.
        allowed = false;
    }
    // alive comes first because the other checks read members that are gone with the object. A
    // refusal stores nothing, so the next require() asks again.
    if (!alive || !allowed || isDisposed() || m_currentUser() != user)
        throw AiConsentDeclined();
    co_await setAllowed(true);
    // After a switch of user during the write, the caller is refused while the saved flag stays
    // with the user who answered.
    if (!alive || isDisposed() || m_currentUser() != user)
        throw AiConsentDeclined();
}

QCoro::Task<void> AiDataConsent::setAllowed(bool allowed)
{
    const std::optional<QString> user = m_currentUser ? m_currentUser() : std::nullopt;
    if (isDisposed() || !user || !m_preferences)
        throw AiConsentDeclined();
    AliveToken alive = m_alive.token();
    const bool stored = co_await m_preferences->setBool(key(*user), allowed);
    if (!stored)
        throw StateError(QStringLiteral("Preference not saved"));
    if (alive && !isDisposed())
        notify();
}

void AiDataConsent::dispose()
{
    ChangeNotifier::dispose();
}

} // namespace orvanta
