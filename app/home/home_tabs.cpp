/*
 * Holds the home's rules for tabs, layout and lifecycle as plain decisions that the caller carries
 * out. press() and show() move the same current tab, but only press() counts and handles the
 * double tap; takeFirstShow() marks a tab as built and built() reads that mark.
 */
#include "home/home_tabs.h"

#include "core/clock.h"

#include <QtGlobal>

namespace orvanta {

QString homeTabActivityName(int tab)
{
    static const char* const names[kHomeTabCount] = { "map", "collections", "tours", "locations", "photos" };
    // Out-of-range tabs are clamped: -1 gives "map" and 9 gives "photos".
    return QString::fromLatin1(names[qBound(0, tab, kHomeTabCount - 1)]);
}

HomeBodyFit homeBodyFit(int tab, double textScale, bool noticeShown, int availableHeight)
{
    const bool largeText = textScale > 1.25;
    if (tab != homeMapTab || !(largeText || (noticeShown && availableHeight < 760)))
        return {};
    // A height of 600 stays 600, while 300 becomes 450 and 1000 becomes 800.
    return { true, qBound(450, availableHeight, 800) };
}

HomeLifecycleStep homeLifecycleStep(LifecycleState state, bool signedIn)
{
    switch (state) {
    case LifecycleState::resumed:
        return { signedIn, false };
    case LifecycleState::paused:
    case LifecycleState::hidden:
        return { false, true };
    case LifecycleState::inactive:
    case LifecycleState::detached:
        break;
    }
    return {};
}

HomeTabs::HomeTabs(Clock& clock)
    : m_clock(clock)
{ }

HomeTabs::~HomeTabs() = default;

HomeTabs::Outcome HomeTabs::press(int tab, bool signedIn)
{
    if (tab < 0 || tab >= kHomeTabCount)
        return {};
    // Counted before the double tap is looked at, so a press that only arms counts too.
    ++m_presses;
    if (tab == homeLocationsTab && m_current == homeLocationsTab) {
        if (!m_doubleTap || !m_doubleTap->isActive()) {
            // The callback is empty because only isActive() matters: a second press after the
            // timer has run out arms again.
            m_doubleTap = m_clock.start(kDoubleTapMs, [] {});
            return { Press::armed };
        }
        m_doubleTap.reset();
        return { Press::scrollToTop };
    }
    m_doubleTap.reset();
    m_current = tab;
    return { Press::switched, homeTabActivityName(tab), signedIn };
}

void HomeTabs::show(int tab)
{
    if (tab >= 0 && tab < kHomeTabCount)
        m_current = tab;
}

bool HomeTabs::takeFirstShow(int tab)
{
    if (tab <= homeMapTab || tab >= kHomeTabCount || m_built[size_t(tab)])
        return false;
    m_built[size_t(tab)] = true;
    return true;
}

bool HomeTabs::built(int tab) const
{
    return tab > homeMapTab && tab < kHomeTabCount && m_built[size_t(tab)];
}

void HomeTabs::end()
{
    m_doubleTap.reset();
}

} // namespace orvanta
