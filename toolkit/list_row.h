#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>

class QLabel;
class QSpacerItem;

namespace orvanta {

// A list row: optional leading icon or control, a title with an optional subtitle, and an optional
// trailing icon or control. With a tap action it is a button: it takes focus, and a click, Enter or
// Space runs the action.
class ListRow : public QWidget {
    Q_OBJECT
public:
    explicit ListRow(QWidget* parent = nullptr);

    void setTitle(const QString& title);
    QString title() const;
    void setSubtitle(const QString& subtitle);
    void setLeadingIcon(char32_t icon, int size = 24);
    void setTrailingIcon(char32_t icon, int size = 24);
    void setLeading(QWidget* widget);
    void setTrailing(QWidget* widget);
    QWidget* leadingWidget() const { return m_leading; }
    QWidget* trailingWidget() const { return m_trailing; }
    void setOnTap(std::function<void()> onTap);
    void setDense(bool dense);
    bool isDense() const { return m_dense; }
    void setSelected(bool selected);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void tapped();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void activate();
    void refresh();
    void refreshFloor();
    int leastHeight() const;
    QWidget* makeIcon(char32_t icon, int size);

    QLabel* m_title;
    QLabel* m_subtitle;
    QSpacerItem* m_floor;
    QPointer<QWidget> m_leading, m_trailing;
    char32_t m_leadingIcon = 0, m_trailingIcon = 0;
    int m_leadingSize = 24, m_trailingSize = 24;
    std::function<void()> m_onTap;
    bool m_dense = false, m_pressed = false, m_hovered = false, m_selected = false;
};

// A surface card with rounded corners (the theme's card radius and colour) holding one widget.
class Card : public QWidget {
    Q_OBJECT
public:
    explicit Card(QWidget* content = nullptr, QWidget* parent = nullptr);
    void setContent(QWidget* content);
    void setOutlined(bool outlined);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_outlined = false;
};

} // namespace orvanta
