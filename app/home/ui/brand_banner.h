#pragma once

#include <QColor>
#include <QPointer>
#include <QWidget>
#include <functional>

class QLabel;
class QPainter;

namespace orvanta {

class BrandColors;
class IconButton;

// Eight concentric ovals over the header band: origin at 85 % of the width and half the height,
// turned by 0.45 radians, d = 18, 45, … 207, each 1.5 d wide and 2 d high, strokes of 1.3 in `color`.
void paintBannerContours(QPainter* painter, const QSizeF& size, const QColor& color);

// The header band of the home: logo, product name and tagline on the layout's header colours, with
// the account and settings buttons. Full form, or a low one-row form in the compact layout and in a
// short window, where the full band would push the page's list below the fold.
class BrandBanner : public QWidget {
    Q_OBJECT
public:
    BrandBanner(std::function<void()> onAccount, std::function<void()> onConfigurationMenu,
        QWidget* parent = nullptr);

    bool isCompactForm() const { return m_compact; }
    // Windows lower than this get the one-row form whatever the layout.
    static constexpr int kShortWindowHeight = 700;
    // The form for the layout's density and the window's height (0: not known yet).
    static bool compactFormFor(bool compactLayout, int windowHeight);
    // The header colours in force: the theme's, else the classic layout's.
    static BrandColors colorsOf(const QWidget* context);

    QWidget* surface() const { return m_surface; }
    IconButton* accountButton() const { return m_account; }
    IconButton* settingsButton() const { return m_settings; }

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build();
    bool wantsCompactForm() const;
    void rebuildIfFormChanged();
    void recolor();

    std::function<void()> m_onAccount, m_onConfigurationMenu;
    bool m_compact = false;
    std::function<void()> m_placeCorners;
    QWidget* m_surface = nullptr;
    IconButton* m_account = nullptr;
    IconButton* m_settings = nullptr;
    QPointer<QWidget> m_watchedWindow;
    bool m_rebuildPending = false;
};

} // namespace orvanta
