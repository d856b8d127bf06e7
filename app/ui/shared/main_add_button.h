#pragma once

#include "ui/shared/web_pointer_shield.h"

#include <QAbstractButton>
#include <QColor>
#include <QString>
#include <functional>
#include <optional>

namespace orvanta {

struct ThemeData;

// How the central add button looks in one layout.
struct MainAddButtonGeometry {
    int side = 54;
    int iconSize = 30;
    bool circle = true; // else a rounded square
    qreal radius = 27;
    QColor fill;
    QColor iconColor;
};

// The regular layout's circle (54, icon 30, the primary colour darkened 30 % or 60 % in a dark theme,
// at 0.94) or the compact layout's rounded square (48, icon 24, radius 14, the primary colour);
// `size` replaces the side length.
MainAddButtonGeometry mainAddButtonGeometry(
    const ThemeData& theme, bool compact, std::optional<int> size = {});

// The round "+" button that creates things on a page.
class MainAddButton : public QAbstractButton {
    Q_OBJECT
public:
    MainAddButton(const QString& label, std::optional<int> size, QWidget* parent = nullptr);

    MainAddButtonGeometry geometryInUse() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    std::optional<int> m_size;
};

// A filled add button as the layout in force draws it; without an action it is disabled.
MainAddButton* mainAddButton(QWidget* context, const QString& key, std::function<void()> onPressed,
    const QString& label, std::optional<int> size = {});

// The add button pinned to the bottom of a page: 24 above the bottom edge and centred in the regular
// layout, 12 above it and 12 from the end edge in the compact one. Pointer input over it never reaches
// a web page beneath. It follows the page's size and direction by itself.
class MainAddButtonOverlay : public WebPointerShield {
    Q_OBJECT
public:
    MainAddButtonOverlay(QWidget* page, MainAddButton* button);

    MainAddButton* button() const { return m_button; }
    // Where the button stands on a page of `page` size.
    static QRect placement(QSize page, QSize button, bool compact, Qt::LayoutDirection direction);
    void reposition();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    MainAddButton* m_button;
};

MainAddButtonOverlay* mainAddButtonOverlay(
    QWidget* context, const QString& key, std::function<void()> onPressed, const QString& label);

} // namespace orvanta
