#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <QWidget>
#include <functional>

namespace orvanta {

// The home's bottom tab bar in the compact layout: equal cells with the label under the icon, the
// selected cell filled. It keeps no selection of its own: the owner passes `selected` again after a tap.
class CompactNavigationBar : public QWidget {
    Q_OBJECT
public:
    struct Tab {
        char32_t icon = 0;
        QString label;
    };

    CompactNavigationBar(
        QList<Tab> tabs, int selected, std::function<void(int index)> onSelect, QWidget* parent = nullptr);

    void setSelected(int selected);
    int selected() const { return m_selected; }
    int count() const { return int(m_cells.size()); }
    QWidget* cell(int index) const;

    // Colours of a cell: what its icon and label are drawn in, and its fill.
    static QColor contentColor(const QWidget* context, bool selected);
    static QColor cellBackground(const QWidget* context, bool selected);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    int cellWidth(int width) const;
    int cellHeight(int width) const;
    void layoutCells();
    void refreshColors(bool animate);

    QList<Tab> m_tabs;
    int m_selected;
    std::function<void(int)> m_onSelect;
    QList<QWidget*> m_cells;
    QColor m_surface;
};

} // namespace orvanta
