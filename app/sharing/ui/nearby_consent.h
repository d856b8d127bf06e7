#pragma once

#include <QCoroTask>

class QWidget;

namespace orvanta {

// Asks before the user becomes visible to nearby users. True only when the user confirmed and the
// calling screen is still shown; the push intake (if any) is asked to refresh first.
QCoro::Task<bool> confirmNearbyVisibility(QWidget* context);

} // namespace orvanta
