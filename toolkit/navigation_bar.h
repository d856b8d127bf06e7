#pragma once

#include <QList>
#include <QTabBar>
#include <QWidget>

namespace orvanta {

// The bar of top-level destinations at the bottom of the main screen: an icon and a label each, the
// chosen one on an indicator. Left/Right move between destinations (mirrored right to left).
class NavigationBar : public QWidget {
    Q_OBJECT
public:
    struct Destination {
        char32_t icon = 0;
        char32_t selectedIcon = 0;
        QString label;
        QString key;
    };

    explicit NavigationBar(QList<Destination> destinations, QWidget* parent = nullptr);

    int selectedIndex() const { return m_selected; }
    void setSelectedIndex(int index);
    int count() const { return int(m_destinations.size()); }
    QWidget* destinationWidget(int index) const;
    // Denser bar (smaller height, labels beside nothing): for the compact layout.
    void setDense(bool dense);

    QSize sizeHint() const override;
    // `baseHeight`, grown by what the labels' script needs beyond a Latin line.
    int labelledHeight(int baseHeight) const;

signals:
    // The user chose a destination (also when it is the selected one: screens may scroll to the top).
    void destinationSelected(int index);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<Destination> m_destinations;
    QList<QWidget*> m_items;
    int m_selected = 0;
    bool m_dense = false;
};

// Tabs drawn in the theme's colours: the chosen tab's label in primary with an underline.
class TabBar : public QTabBar {
    Q_OBJECT
public:
    explicit TabBar(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace orvanta
