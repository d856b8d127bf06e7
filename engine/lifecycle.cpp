/*
 * Turns window and desktop signals into one lifecycle state and walks observers through the states
 * in between. A caller builds the signals, maps them with lifecycleStateFor and passes the result
 * to Lifecycle::report. That asks lifecycleTransitions for the path from the stored state, then
 * notifies the observers and emits stateChanged for each step.
 */
#include "engine/lifecycle.h"

#include <algorithm>

namespace orvanta {

const char* lifecycleStateName(AppLifecycleState state)
{
    switch (state) {
    case AppLifecycleState::detached:
        return "detached";
    case AppLifecycleState::resumed:
        return "resumed";
    case AppLifecycleState::inactive:
        return "inactive";
    case AppLifecycleState::hidden:
        return "hidden";
    case AppLifecycleState::paused:
        return "paused";
    }
    return "unknown";
}

AppLifecycleState lifecycleStateFor(const LifecycleSignals& s)
{
    switch (s.applicationState) {
    case Qt::ApplicationSuspended:
        return AppLifecycleState::paused;
    case Qt::ApplicationHidden:
        return AppLifecycleState::hidden;
    case Qt::ApplicationInactive:
    case Qt::ApplicationActive:
        break;
    }
    // Checked before focus, so a minimised window that still reports focus counts as hidden, not
    // resumed.
    if (!s.windowVisible || s.minimised)
        return AppLifecycleState::hidden;
    if (s.focused && s.applicationState == Qt::ApplicationActive)
        return AppLifecycleState::resumed;
    return AppLifecycleState::inactive;
}

std::vector<AppLifecycleState> lifecycleTransitions(
    std::optional<AppLifecycleState> from, AppLifecycleState to)
{
    // An empty `from` never equals a state, so the first report always gets past this.
    if (from == to)
        return {};
    if (!from || *from == AppLifecycleState::detached || to == AppLifecycleState::detached)
        return { to };
    std::vector<AppLifecycleState> steps;
    const int a = int(*from);
    const int b = int(to);
    const int step = b > a ? 1 : -1;
    // Relies on the enum's numeric order: resumed (1) to paused (4) yields 2, 3, 4, and the way
    // back yields 3, 2, 1.
    for (int i = a + step; i != b + step; i += step)
        steps.push_back(AppLifecycleState(i));
    return steps;
}

Lifecycle::~Lifecycle() = default;

void Lifecycle::addObserver(LifecycleObserver* observer)
{
    if (observer && std::find(m_observers.begin(), m_observers.end(), observer) == m_observers.end())
        m_observers.push_back(observer);
}

void Lifecycle::removeObserver(LifecycleObserver* observer)
{
    std::replace(m_observers.begin(), m_observers.end(), observer, static_cast<LifecycleObserver*>(nullptr));
}

void Lifecycle::report(AppLifecycleState state)
{
    for (AppLifecycleState step : lifecycleTransitions(m_state, state)) {
        // Stored before anyone is told, so state() already answers this step inside a callback.
        m_state = step;
        // Removed observers leave a null slot until the round ends, so indices stay valid.
        for (std::size_t i = 0; i < m_observers.size(); ++i) {
            // The size is read afresh on each pass, so an observer added during the round is told
            // of this step too.
            if (m_observers[i])
                m_observers[i]->didChangeAppLifecycleState(step);
        }
        m_observers.erase(std::remove(m_observers.begin(), m_observers.end(), nullptr), m_observers.end());
        emit stateChanged(step);
    }
}

} // namespace orvanta
