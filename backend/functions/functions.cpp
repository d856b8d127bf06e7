/*
 * Gathers the functions' registrations behind one call. They are declared here rather than in a
 * header, so a changed signature must be changed both here and at its definition, or the program
 * no longer links.
 */
#include "backend/gateway/functions_service.h"

namespace orvanta::backend {

void registerAuthConfiguration(FunctionRegistry& registry);
void registerOrvantaAi(FunctionRegistry& registry);
void registerDeleteAccount(FunctionRegistry& registry);
void registerAndroidRoutes(FunctionRegistry& registry);
void registerJourneyPhoto(FunctionRegistry& registry);
void registerTourInvite(FunctionRegistry& registry);

void registerFunctions(FunctionRegistry& registry)
{
    registerAuthConfiguration(registry);
    registerOrvantaAi(registry);
    registerDeleteAccount(registry);
    registerAndroidRoutes(registry);
    registerJourneyPhoto(registry);
    registerTourInvite(registry);
}

} // namespace orvanta::backend
