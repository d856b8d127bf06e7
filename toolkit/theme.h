#pragma once

#include "toolkit/color_scheme.h"

#include <QEvent>
#include <QFont>
#include <QMargins>
#include <QObject>
#include <QPalette>
#include <QSize>
#include <QStringList>
#include <map>
#include <memory>
#include <string>
#include <typeinfo>

class QWidget;

namespace orvanta {

// One text style of the type scale, in logical pixels.
struct TextStyle {
    qreal size = 14;
    int weight = 400; // CSS weight, 100..900
    qreal letterSpacing = 0;
    qreal lineHeight = 20;

    // The font of this style in `families` (the first that has the glyphs wins).
    QFont font(const QStringList& families) const;
    bool operator==(const TextStyle&) const = default;
};

// The design-system type scale.
struct TextTheme {
    TextStyle displayLarge { 57, 400, -0.25, 64 }, displayMedium { 45, 400, 0, 52 },
        displaySmall { 36, 400, 0, 44 };
    TextStyle headlineLarge { 32, 400, 0, 40 }, headlineMedium { 28, 400, 0, 36 },
        headlineSmall { 24, 400, 0, 32 };
    TextStyle titleLarge { 22, 400, 0, 28 }, titleMedium { 16, 500, 0.15, 24 },
        titleSmall { 14, 500, 0.1, 20 };
    TextStyle bodyLarge { 16, 400, 0.5, 24 }, bodyMedium { 14, 400, 0.25, 20 },
        bodySmall { 12, 400, 0.4, 16 };
    TextStyle labelLarge { 14, 500, 0.1, 20 }, labelMedium { 12, 500, 0.5, 16 },
        labelSmall { 11, 500, 0.5, 16 };
    bool operator==(const TextTheme&) const = default;
};

// How one kind of button looks in each state. A transparent colour means "nothing drawn".
struct ButtonStyle {
    QColor background, backgroundDisabled;
    QColor foreground, foregroundDisabled;
    QColor side, sideDisabled; // outline; transparent for none
    qreal sideWidth = 1;
    QColor overlay; // the state layer colour
    qreal pressedOpacity = 0.12, focusedOpacity = 0.12, hoveredOpacity = 0.08;
    QMargins padding { 24, 10, 24, 10 };
    QSize minimumSize { 64, 40 };
    qreal radius = 20;
    bool operator==(const ButtonStyle&) const = default;
};

// Kinds of button the style draws; widgets carry theirs in the "buttonVariant" property.
enum class ButtonVariant { text, outlined, filled, tonal, elevated, icon };

// Data a layer of the program attaches to a theme (header colours, say). lerp() blends two of the
// same type for animated theme changes.
class ThemeExtension {
public:
    virtual ~ThemeExtension() = default;
    virtual std::shared_ptr<const ThemeExtension> lerp(const ThemeExtension* other, double t) const = 0;
    virtual bool equals(const ThemeExtension& other) const = 0;
};

// The whole visual theme: colours, type, component sizes and extensions.
struct ThemeData {
    ColorScheme colors;
    // The requested families in order; the first empty means the platform's default face.
    QStringList fontFamilies;
    TextTheme text;

    QColor scaffoldBackground, canvas, divider;
    QColor appBarBackground, appBarForeground;
    bool appBarCenterTitle = false;
    QColor bottomSheetBackground, navigationBarBackground, navigationIndicator, cardColor;
    qreal dialogRadius = 28, sheetRadius = 28, cardRadius = 12;

    QColor inputFill, inputBorder, inputFocusedBorder;
    bool inputFilled = false;
    int inputPadding = 16;
    qreal inputRadius = 4;
    int helperMaxLines = 1;

    std::map<ButtonVariant, ButtonStyle> buttons;

    std::map<std::string, std::shared_ptr<const ThemeExtension>> extensions;

    bool isDark() const { return colors.dark; }
    const ButtonStyle& button(ButtonVariant variant) const;

    template <typename T> const T* extension() const
    {
        auto it = extensions.find(typeid(T).name());
        return it == extensions.end() ? nullptr : static_cast<const T*>(it->second.get());
    }
    template <typename T> void setExtension(std::shared_ptr<const T> extension)
    {
        extensions[typeid(T).name()] = std::move(extension);
    }

    // The toolkit's standard theme of a scheme: component colours from its roles, standard sizes.
    static ThemeData fromScheme(const ColorScheme& scheme);

    // The theme between `a` and `b` at t (colours blended, sizes and fonts switch at the half;
    // extensions blend through their own lerp).
    static ThemeData lerp(const ThemeData& a, const ThemeData& b, double t);

    // The widget palette of this theme (roles mapped onto the palette's colour roles; disabled text
    // at 38 % opacity).
    QPalette palette() const;
    // The base font: body-medium in the requested families.
    QFont baseFont() const { return text.bodyMedium.font(fontFamilies); }

    bool operator==(const ThemeData& other) const;
};

// Events after which a component that keeps theme colours or fonts of its own reads them again.
inline bool isThemeEvent(QEvent::Type type)
{
    return type == QEvent::PaletteChange || type == QEvent::FontChange || type == QEvent::StyleChange
        || type == QEvent::ParentChange;
}

// Where widgets find their theme: the nearest one applied at or above them, else the program's
// default (fromScheme of the default seed).
class Theme : public QObject {
    Q_OBJECT
public:
    static const ThemeData& of(const QObject* context);
    static Theme* nearest(const QObject* context);

    // Applies `data` to `host` and everything below it: palette, base font, and the theme the style
    // and the components read. Widgets whose sizes depend on the theme are told to lay out again.
    static Theme* apply(QWidget* host, const ThemeData& data);
    // As apply(), but colours move from the theme in force to `data` over the theme-change duration
    // (instantly with reduced motion); the rest switches at once.
    static Theme* animateTo(QWidget* host, const ThemeData& data);

    // The default every widget without an applied theme gets.
    static const ThemeData& fallback();
    // Installs the program's one style on the application (once); safe to call again.
    static void installStyle();

    const ThemeData& data() const { return m_data; }
    // The theme this host is moving to (equal to data() when not animating).
    const ThemeData& target() const { return m_target; }

signals:
    void changed();

private:
    explicit Theme(QWidget* host);
    void set(const ThemeData& data);

    QWidget* m_host;
    ThemeData m_data;
    ThemeData m_target;
};

} // namespace orvanta
