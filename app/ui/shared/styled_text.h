#pragma once

#include "toolkit/theme.h"

class QLabel;
class QString;
class QWidget;

namespace orvanta {

// A wrapping label of plain text (never read as rich text) in one of the theme's text styles, as
// the theme above `parent` has it.
QLabel* styledText(const QString& text, TextStyle TextTheme::*style, QWidget* parent);

} // namespace orvanta
