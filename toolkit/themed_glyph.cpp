/*
 * Shows a glyph as a pixmap whose colour is looked up in the surrounding theme. The label stores a
 * function from theme to colour rather than a colour, so draw() can resolve it anew each time. An
 * event filter triggers that on polish and theme events, and changeEvent() when the reading
 * direction turns.
 */
#include "toolkit/themed_glyph.h"

#include "toolkit/icons.h"
#include "toolkit/theme.h"

#include <QEvent>

namespace orvanta {

namespace {

class ThemeReader : public QObject {
public:
    ThemeReader(QWidget* widget, std::function<void()> read)
        : QObject(widget)
        , m_read(std::move(read))
    {
        // The filter is a child of the widget it watches, so it is deleted with it.
        widget->installEventFilter(this);
    }

    bool eventFilter(QObject*, QEvent* event) override
    {
        // Before the widget's own handler: one that lays out on a theme event sees the new glyph.
        if (event->type() == QEvent::Polish || isThemeEvent(event->type()))
            m_read();
        // False passes the event on to the widget's own handlers.
        return false;
    }

private:
    std::function<void()> m_read;
};

ThemeColor colorOfRole(QColor ColorScheme::*role)
{
    return [role](const ThemeData& theme) { return theme.colors.*role; };
}

} // namespace

void readThemeWhenPolished(QWidget* widget, std::function<void()> read)
{
    new ThemeReader(widget, std::move(read));
}

ThemedGlyphLabel::ThemedGlyphLabel(char32_t glyph, QColor ColorScheme::*role, int size, QWidget* parent)
    : ThemedGlyphLabel(glyph, colorOfRole(role), size, parent)
{ }

ThemedGlyphLabel::ThemedGlyphLabel(char32_t glyph, ThemeColor color, int size, QWidget* parent)
    : QLabel(parent)
    , m_glyph(glyph)
    , m_color(std::move(color))
    , m_size(size)
{
    // Gives the label a pixmap, and so a size, before it is polished.
    draw();
    readThemeWhenPolished(this, [this] { draw(); });
}

void ThemedGlyphLabel::setGlyph(char32_t glyph, QColor ColorScheme::*role)
{
    setGlyph(glyph, colorOfRole(role));
}

void ThemedGlyphLabel::setGlyph(char32_t glyph, ThemeColor color)
{
    m_glyph = glyph;
    m_color = std::move(color);
    draw();
}

void ThemedGlyphLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::LayoutDirectionChange)
        draw();
}

void ThemedGlyphLabel::draw()
{
    setPixmap(materialIconPixmap(m_glyph, m_color(Theme::of(this)), m_size, devicePixelRatioF()));
}

} // namespace orvanta
