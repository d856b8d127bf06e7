#pragma once

#include "core/json.h"

namespace orvanta::record_fields {

// Reading rules the records share for rows handed over as Json trees.

// The member `key` of an object; none when it is absent or null, or when `object` is no object.
const Json* field(const Json& object, const char* key);
// A present member of the wrong type: "Invalid <what> field: <key>".
[[noreturn]] void fail(const char* what, const char* key);

} // namespace orvanta::record_fields
