#pragma once

#include <QToolButton>
#include <functional>

class QMenu;

namespace orvanta {

// The menu button with which a list's user picks how many rows its places show: "1 line", "2 lines",
// "3 lines", the current one checked. It stores nothing; the list saves the choice.
class PlaceInfoRowsMenu : public QToolButton {
    Q_OBJECT
public:
    PlaceInfoRowsMenu(int rows, std::function<void(int)> onSelected, QWidget* parent = nullptr);

    int rows() const { return m_rows; }
    void setRows(int rows);
    QMenu* rowsMenu() const { return m_menu; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();

    int m_rows;
    std::function<void(int)> m_onSelected;
    QMenu* m_menu;
};

} // namespace orvanta
