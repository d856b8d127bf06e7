/*
 * Holds the counters and generation of a repair and, when asked to, ties it to the session: a
 * session change calls the subclass's stop() until disposal ends the subscription.
 */
#include "places/geography_repair.h"

namespace orvanta {

GeographyRepair::GeographyRepair(PlacesStore* store, bool stopOnAccountChange)
    : m_store(store)
{
    if (stopOnAccountChange && m_store) {
        // Subscriptions are cancelled in dispose() and the destructor, so `this` outlives them.
        m_accountSubscription = m_store->sessionChanges().listen([this](bool) {
            if (!disposed())
                stop();
        });
    }
}

GeographyRepair::~GeographyRepair()
{
    m_accountSubscription.cancel();
}

void GeographyRepair::dispose()
{
    if (disposed())
        return;
    advanceGeneration();
    m_accountSubscription.cancel();
    ChangeNotifier::dispose();
}

void GeographyRepair::setCounts(int total, int checked, int updated, int unresolved)
{
    // Stores without telling the listeners; a separate changed() does that, so they see the four
    // values move together.
    m_total = total;
    m_checked = checked;
    m_updated = updated;
    m_unresolved = unresolved;
}

} // namespace orvanta
