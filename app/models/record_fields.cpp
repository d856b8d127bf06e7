/*
 * Gives record readers one lookup that takes null for absent, so they test a single pointer, and
 * one TypeError to throw for a wrong type.
 */
#include "models/record_fields.h"

#include "core/errors.h"

namespace orvanta::record_fields {

const Json* field(const Json& object, const char* key)
{
    if (!object.is_object())
        return nullptr;
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return nullptr;
    return &*it;
}

void fail(const char* what, const char* key)
{
    throw TypeError(QStringLiteral("Invalid %1 field: %2").arg(QLatin1String(what), QLatin1String(key)));
}

} // namespace orvanta::record_fields
