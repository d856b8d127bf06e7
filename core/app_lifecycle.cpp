/*
 * Keeps the last reported lifecycle state and passes each change first to the observers, then to
 * the stateChanged signal. Observers are raw pointers the list does not own, so each must be
 * removed before it is destroyed. ScopedLifecycleObserver pairs the adding with the removal.
 */
#include "core/app_lifecycle.h"

#include <algorithm>

namespace orvanta {

AppLifecycle& AppLifecycle::instance()
{
    // Never deleted, so an observer that unregisters during static destruction still finds it.
    static AppLifecycle* lifecycle = new AppLifecycle;
    return *lifecycle;
}

AppLifecycle::AppLifecycle(QObject* parent)
    : QObject(parent)
{ }

AppLifecycle::~AppLifecycle() = default;

void AppLifecycle::addObserver(LifecycleStateObserver* observer)
{
    if (observer && std::find(m_observers.begin(), m_observers.end(), observer) == m_observers.end())
        m_observers.push_back(observer);
}

void AppLifecycle::removeObserver(LifecycleStateObserver* observer)
{
    std::replace(
        m_observers.begin(), m_observers.end(), observer, static_cast<LifecycleStateObserver*>(nullptr));
}

void AppLifecycle::report(LifecycleState state)
{
    if (m_state == state)
        return;
    // Stored before the round, so an observer that asks for state() already gets the new value.
    m_state = state;
    // Removal during the round leaves a hole instead of shifting the list under the loop.
    for (size_t i = 0; i < m_observers.size(); ++i)
        if (auto* observer = m_observers[i])
            observer->didChangeAppLifecycleState(state);
    m_observers.erase(std::remove(m_observers.begin(), m_observers.end(), nullptr), m_observers.end());
    emit stateChanged(state);
}

void AppLifecycle::resetForTesting()
{
    m_state.reset();
}

ScopedLifecycleObserver::ScopedLifecycleObserver(LifecycleStateObserver* observer, AppLifecycle& lifecycle)
    : m_observer(observer)
    , m_lifecycle(&lifecycle)
{
    lifecycle.addObserver(observer);
}

ScopedLifecycleObserver::~ScopedLifecycleObserver()
{
    if (m_lifecycle)
        m_lifecycle->removeObserver(m_observer);
}

} // namespace orvanta
