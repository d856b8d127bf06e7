#pragma once

#include "toolkit/help_hint.h"
#include "toolkit/theme.h"

#include <QPushButton>
#include <QToolButton>

namespace orvanta {

// A push button of one of the theme's kinds (filled, tonal, outlined, text, elevated).
class AppButton : public QPushButton {
    Q_OBJECT
public:
    AppButton(ButtonVariant variant, const QString& text, QWidget* parent = nullptr);
    AppButton(ButtonVariant variant, char32_t icon, const QString& text, QWidget* parent = nullptr);

    ButtonVariant variant() const;
    void setVariant(ButtonVariant variant);
    // Shown on hover and on a long press; also the accessible description.
    void setHelpText(const QString& text);
    void setIconCodePoint(char32_t icon);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void refreshIcon();
    char32_t m_icon = 0;
};

// Enter and Return press a focused button, as Space does: the keys a desktop user tries first.
// True when `event` was such a key and `button` was pressed.
bool pressOnEnter(QAbstractButton* button, QKeyEvent* event);

// Draws the keyboard focus ring of a round icon button from its paint event (the style draws no
// panel for a raised-on-hover button at rest, so its own ring would never show); nothing while the
// button lacks the keyboard or took it from the mouse. `ring` invalid: the theme's icon colour.
void paintIconFocusRing(QToolButton* button, const QColor& ring = QColor());

// A round button showing one icon; its help text is the tooltip and the accessible name.
class IconButton : public QToolButton {
    Q_OBJECT
public:
    IconButton(char32_t icon, const QString& helpText, QWidget* parent = nullptr);

    void setIconCodePoint(char32_t icon);
    void setHelpText(const QString& text);
    // Draw in this colour instead of the theme's; an invalid colour gives the theme's back.
    void setIconColor(const QColor& color);
    void setIconSize(int size);
    // The keyboard focus ring's colour when the icon's own would not stand out from what lies
    // beneath (none: the icon's colour).
    void setFocusRingColor(const QColor& color);

    QSize sizeHint() const override;

protected:
    // The theme role the icon takes while no colour is set (none: the icon button's own colour).
    void setIconRole(QColor ColorScheme::*role);
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QColor iconColor() const;
    void refreshIcon();
    char32_t m_icon;
    QColor ColorScheme::*m_role = nullptr;
    QColor m_color;
    QColor m_ringColor;
    int m_size = 24;
};

// An icon button on a disc of the secondary container colour, so that it stays visible over
// whatever a map draws beneath it.
class FilledTonalIconButton : public IconButton {
    Q_OBJECT
public:
    FilledTonalIconButton(char32_t icon, const QString& helpText, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace orvanta
