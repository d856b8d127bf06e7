/*
 * Publishes the places store on a host object and finds it again, both through the shared Scope
 * template.
 */
#include "shell/app_activity_scope.h"

#include "core/scope.h"
#include "services/places_store.h"

namespace orvanta {

void AppActivityScope::install(QObject* host, PlacesStore* store)
{
    Scope<PlacesStore>::install(host, store);
}

PlacesStore* AppActivityScope::storeOf(const QObject* context)
{
    return Scope<PlacesStore>::maybeOf(context);
}

} // namespace orvanta
