#pragma once

#include <QObject>
#include <Qt>
#include <optional>
#include <vector>

namespace orvanta {

// The application's lifecycle states, in the order the engine steps through them.
enum class AppLifecycleState { detached, resumed, inactive, hidden, paused };

const char* lifecycleStateName(AppLifecycleState state);

// What the window and the desktop report about the application.
struct LifecycleSignals {
    bool windowVisible = false;
    bool minimised = false;
    // The host window has the keyboard focus (another program's window does not).
    bool focused = false;
    Qt::ApplicationState applicationState = Qt::ApplicationActive;
};

// The state those signals mean: resumed in front with the focus, inactive when shown but another
// window has the focus, hidden when minimised or not shown, paused when the system suspended the program.
AppLifecycleState lifecycleStateFor(const LifecycleSignals& input);

// The states reported on the way from `from` to `to`: a move passes every state in between (resumed →
// hidden reports inactive, then hidden). The first report and moves to or from detached go directly.
std::vector<AppLifecycleState> lifecycleTransitions(
    std::optional<AppLifecycleState> from, AppLifecycleState to);

class LifecycleObserver {
public:
    virtual ~LifecycleObserver() = default;
    virtual void didChangeAppLifecycleState(AppLifecycleState state) = 0;
};

// The application's current lifecycle state and its observers. Unknown until the host first reports.
class Lifecycle : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~Lifecycle() override;

    std::optional<AppLifecycleState> state() const { return m_state; }

    // Observers are told of every step, in the order they were added; one may remove itself (or others)
    // while being told.
    void addObserver(LifecycleObserver* observer);
    void removeObserver(LifecycleObserver* observer);

    void report(AppLifecycleState state);

signals:
    void stateChanged(orvanta::AppLifecycleState state);

private:
    std::optional<AppLifecycleState> m_state;
    std::vector<LifecycleObserver*> m_observers;
};

} // namespace orvanta

Q_DECLARE_METATYPE(orvanta::AppLifecycleState)
