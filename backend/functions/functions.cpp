#include "backend/gateway/functions_service.h"

namespace orvanta::backend {

void registerAuthConfiguration(FunctionRegistry& registry);

void registerFunctions(FunctionRegistry& registry)
{
    registerAuthConfiguration(registry);
}

} // namespace orvanta::backend
