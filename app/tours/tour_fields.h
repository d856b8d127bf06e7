#pragma once

#include "core/change_notifier.h"

#include <QString>

namespace orvanta {

// The text of one editor field, owned by the editor's controller; every field showing it follows it
// both ways.
using TourTextController = ValueNotifier<QString>;

inline constexpr int kTourMinDays = 1;
inline constexpr int kTourMaxDays = 3650;

} // namespace orvanta
