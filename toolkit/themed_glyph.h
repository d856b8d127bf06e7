#pragma once

#include "toolkit/color_scheme.h"

#include <QLabel>
#include <functional>

namespace orvanta {

struct ThemeData;

// Calls `read` when `widget` is polished, just before it first shows, and after every theme event it
// receives. A page builds its widgets before it is placed, and placing it tells only the page: under
// a window whose theme is already the application's (a dark window's) no palette change reaches the
// children, which would keep the colours of the theme they were built under. A theme switched later
// reaches every widget as a style change.
void readThemeWhenPolished(QWidget* widget, std::function<void()> read);

// The colour a glyph takes from the theme it is shown in.
using ThemeColor = std::function<QColor(const ThemeData&)>;

// A Material glyph in a colour of the theme it is shown in, drawn again whenever that theme may have
// changed (readThemeWhenPolished), and when the reading direction turns an arrow round. For glyphs a
// widget shows as a label rather than paints.
class ThemedGlyphLabel : public QLabel {
public:
    ThemedGlyphLabel(char32_t glyph, QColor ColorScheme::*role, int size, QWidget* parent = nullptr);
    ThemedGlyphLabel(char32_t glyph, ThemeColor color, int size, QWidget* parent = nullptr);

    char32_t glyph() const { return m_glyph; }
    void setGlyph(char32_t glyph, QColor ColorScheme::*role);
    void setGlyph(char32_t glyph, ThemeColor color);

protected:
    void changeEvent(QEvent* event) override;

private:
    void draw();

    char32_t m_glyph;
    ThemeColor m_color;
    int m_size;
};

} // namespace orvanta
