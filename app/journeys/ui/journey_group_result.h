#pragma once

#include "core/json.h"

#include <QMetaType>

namespace orvanta {

// What the entry editor and the invite page hand their opener when they close after a confirmed
// write: the group object as the backend answered it.
struct JourneyGroupResult {
    Json group;
};

} // namespace orvanta

Q_DECLARE_METATYPE(orvanta::JourneyGroupResult)
