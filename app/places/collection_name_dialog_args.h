#pragma once

#include "core/json.h"

#include <functional>

namespace orvanta {


// The new-collection sheet: it answers {name, description, icon, color} (color a 32-bit ARGB
// whole number) when the user confirms, and nothing when the sheet is left.
struct CollectionNameDialogArgs {
    std::function<void(const Json& request)> onConfirmed;
};

} // namespace orvanta
