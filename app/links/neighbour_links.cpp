/*
 * Publishes the link table through Scope and looks it up from a context.
 */
#include "links/neighbour_links.h"

#include "core/scope.h"

namespace orvanta {

const NeighbourLinks& NeighbourLinks::of(const QObject* context)
{
    // Static, so the fallback reference stays valid after returning.
    static const NeighbourLinks none;
    const NeighbourLinks* links = Scope<NeighbourLinks>::maybeOf(context);
    return links ? *links : none;
}

void NeighbourLinks::install(QObject* host, NeighbourLinks* links)
{
    Scope<NeighbourLinks>::install(host, links);
}

} // namespace orvanta
