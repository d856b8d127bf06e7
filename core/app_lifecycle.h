#pragma once

#include <QObject>
#include <QPointer>
#include <optional>
#include <vector>

namespace orvanta {

// The application's lifecycle as the screens see it. The engine knows the states (it follows the
// window's focus and visibility); the application root forwards each one with report(), so the
// toolkit stays independent of the engine.
enum class LifecycleState { detached, resumed, inactive, hidden, paused };

class LifecycleStateObserver {
public:
    virtual ~LifecycleStateObserver() = default;
    virtual void didChangeAppLifecycleState(LifecycleState state) = 0;
};

class AppLifecycle : public QObject {
    Q_OBJECT
public:
    // The one the application root feeds; screens and states register here.
    static AppLifecycle& instance();

    explicit AppLifecycle(QObject* parent = nullptr);
    ~AppLifecycle() override;

    // None until the first report.
    std::optional<LifecycleState> state() const { return m_state; }
    // True when the state is unknown or resumed: "do nothing while known to be in the background".
    bool resumedOrUnknown() const { return !m_state || *m_state == LifecycleState::resumed; }
    // True when the window is known to be shown, with the focus or behind another window: what it
    // shows is kept current. False while minimised, suspended or not yet known.
    bool onScreen() const
    {
        return m_state && (*m_state == LifecycleState::resumed || *m_state == LifecycleState::inactive);
    }

    // Observers are told of every reported change in the order they were added; one may remove
    // itself or others while being told.
    void addObserver(LifecycleStateObserver* observer);
    void removeObserver(LifecycleStateObserver* observer);

    // A report of the state already in force tells nobody.
    void report(LifecycleState state);
    // Back to unknown (tests).
    void resetForTesting();

signals:
    void stateChanged(orvanta::LifecycleState state);

private:
    std::optional<LifecycleState> m_state;
    std::vector<LifecycleStateObserver*> m_observers;
};

// Registers an observer for as long as this object lives.
class ScopedLifecycleObserver {
public:
    ScopedLifecycleObserver(
        LifecycleStateObserver* observer, AppLifecycle& lifecycle = AppLifecycle::instance());
    ~ScopedLifecycleObserver();
    ScopedLifecycleObserver(const ScopedLifecycleObserver&) = delete;
    ScopedLifecycleObserver& operator=(const ScopedLifecycleObserver&) = delete;

private:
    LifecycleStateObserver* m_observer;
    QPointer<AppLifecycle> m_lifecycle;
};

} // namespace orvanta

Q_DECLARE_METATYPE(orvanta::LifecycleState)
