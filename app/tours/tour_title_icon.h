#pragma once

#include <QString>

namespace orvanta {

// A tour's icon from its name: the first user-perceived character of the name (leading white space
// skipped) when it is an emoji or pictograph (a flag, a symbol with its variation selector, a
// keycap); otherwise `fallback`.
QString tourTitleIcon(const QString& name, const QString& fallback);

} // namespace orvanta
