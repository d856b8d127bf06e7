#pragma once

#include "core/change_notifier.h"
#include "services/places_store.h"

#include <QCoroTask>

namespace orvanta {

// What every completion of missing cities and countries shows: its progress counters and flags,
// with listeners told of each change. Subclasses supply run and stop; the generation lets a stop, a
// second start or disposal supersede work still on its way.
class GeographyRepair : public ChangeNotifier {
public:
    // With `stopOnAccountChange`, a change of the signed-in user stops the repair.
    explicit GeographyRepair(PlacesStore* store, bool stopOnAccountChange = false);
    ~GeographyRepair() override;

    bool running() const { return m_running; }
    bool failed() const { return m_failed; }
    bool disposed() const { return isDisposed(); }
    int total() const { return m_total; }
    int checked() const { return m_checked; }
    int updated() const { return m_updated; }
    int unresolved() const { return m_unresolved; }
    quint64 generation() const { return m_generation; }

    virtual QCoro::Task<void> run() = 0;
    virtual void stop() = 0;

    // Raises the generation, ends the account subscription and releases the listeners: nobody is
    // told anything afterwards.
    void dispose() override;

protected:
    PlacesStore* store() const { return m_store; }
    quint64 advanceGeneration() { return ++m_generation; }
    void setRunning(bool running) { m_running = running; }
    void setFailed(bool failed) { m_failed = failed; }
    void setCounts(int total, int checked, int updated, int unresolved);
    // Tells the listeners unless disposed.
    void changed() { notify(); }

private:
    PlacesStore* m_store;
    StoreSubscription m_accountSubscription;
    bool m_running = false;
    bool m_failed = false;
    int m_total = 0;
    int m_checked = 0;
    int m_updated = 0;
    int m_unresolved = 0;
    quint64 m_generation = 0;
};

} // namespace orvanta
