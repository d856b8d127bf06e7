/*
 * Builds a word-wrapping, plain-text label whose font is taken once, at creation, from the theme
 * text style that the caller picks by member pointer.
 */
#include "ui/shared/styled_text.h"

#include "toolkit/wrapped_label.h"

#include <QLabel>

namespace orvanta {

QLabel* styledText(const QString& text, TextStyle TextTheme::*style, QWidget* parent)
{
    auto* label = new WrappedLabel(text, parent);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    const ThemeData& theme = Theme::of(parent);
    label->setFont((theme.text.*style).font(theme.fontFamilies));
    return label;
}

} // namespace orvanta
