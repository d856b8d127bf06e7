/*
 * Holds the state of a pending open request and answers whether it concerns the current user,
 * while `start` and `refresh` complete without doing anything. `pendingTarget` relies on
 * `hasPendingOpen`, so a target is shown only to the user it belongs to.
 */
#include "sharing/desktop_sharing_push.h"

namespace orvanta {

DesktopSharingPush::DesktopSharingPush(
    PlacesStore* store, PreferencesStore* preferences, CurrentUser currentUser, LanguageTag language)
    : m_store(store)
    , m_preferences(preferences)
    , m_currentUser(std::move(currentUser))
    , m_language(std::move(language))
{ }

bool DesktopSharingPush::hasPendingOpen() const
{
    if (!m_pendingOwner || !m_currentUser)
        return false;
    // With nobody signed in the left side is empty and cannot equal the owner, which is set here.
    return m_currentUser() == m_pendingOwner;
}

std::optional<SharingPushTarget> DesktopSharingPush::pendingTarget() const
{
    if (!hasPendingOpen())
        return std::nullopt;
    return SharingPushTarget { m_pendingId, m_pendingKind };
}

void DesktopSharingPush::consumeOpen()
{
    m_pendingOwner.reset();
    m_pendingId.reset();
    m_pendingKind.clear();
}

QCoro::Task<void> DesktopSharingPush::start()
{
    co_return;
}

QCoro::Task<void> DesktopSharingPush::refresh(bool requestPermission)
{
    Q_UNUSED(requestPermission);
    co_return;
}

QCoro::Task<void> DesktopSharingPush::detach()
{
    ++m_generation;
    m_registered = false;
    m_pendingOwner.reset();
    co_return;
}

void DesktopSharingPush::dispose()
{
    // A repeated call must neither raise the generation again nor dispose the base twice.
    if (isDisposed())
        return;
    ++m_generation;
    SharingPush::dispose();
}

} // namespace orvanta
