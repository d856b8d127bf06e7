#pragma once

#include "toolkit/theme.h"

#include <QProxyStyle>

class QStyleOptionSlider;

namespace orvanta {

// The program's one style: it draws buttons, text fields and focus the way the theme of the widget
// (Theme::of) says, and leaves the rest to the Fusion style with the theme's palette. A widget picks
// its kind of button with the "buttonVariant" property (a ButtonVariant); plain push buttons are
// outlined, default buttons filled.
class OrvantaStyle : public QProxyStyle {
    Q_OBJECT
public:
    OrvantaStyle();

    static ButtonVariant variantOf(const QWidget* widget);
    static void setVariant(QWidget* widget, ButtonVariant variant);
    // A button whose action cannot be undone (deleting an account) wears the theme's error colour.
    static void setDestructive(QWidget* widget, bool destructive = true);
    // The look of `widget`'s kind of button in its theme, in the error colour when destructive.
    static ButtonStyle buttonStyleOf(const QWidget* widget);

    void polish(QWidget* widget) override;
    void unpolish(QWidget* widget) override;
    using QProxyStyle::polish;
    using QProxyStyle::unpolish;

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
        const QWidget* widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
        const QWidget* widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
        const QWidget* widget = nullptr) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
        const QWidget* widget = nullptr) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
        const QWidget* widget = nullptr) const override;
    int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
        QStyleHintReturn* returnData = nullptr) const override;
    QRect subElementRect(
        SubElement element, const QStyleOption* option, const QWidget* widget) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
        const QWidget* widget = nullptr) const override;

    // The scroll bar's colours: a thumb that reads against its track (3:1 at least, as any control
    // must), darker while hovered or dragged.
    struct ScrollBarColors {
        QColor track, thumb, thumbActive;
    };
    static ScrollBarColors scrollBarColors(const ThemeData& theme);
    // Keeps a tool button's text and icon in its palette's colours instead of its button kind's.
    static constexpr const char* kPaletteTextProperty = "orvantaPaletteText";

    // Draws a button of `style` in `rect` for the state in `option` (also used by custom components).
    static void drawButtonPanel(QPainter* painter, const QRectF& rect, const ButtonStyle& style,
        QStyle::State state, qreal radius = -1);
    static QColor buttonForeground(const ButtonStyle& style, QStyle::State state);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void drawIconAndText(const QStyleOptionButton& option, QPainter* painter, const QWidget* widget) const;
    void drawScrollBar(const QStyleOptionSlider& option, QPainter* painter, const QWidget* widget) const;
};

} // namespace orvanta
