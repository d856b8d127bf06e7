#pragma once

#include <QWidget>

namespace orvanta {

// Wraps a component drawn above the embedded map page and shows it unchanged. Pointer input that
// lands on it is taken here, so it never reaches the web page beneath (an opaque native child already
// takes it; the shield also keeps wheel and presses that the component itself ignores).
class WebPointerShield : public QWidget {
    Q_OBJECT
public:
    explicit WebPointerShield(QWidget* child, QWidget* parent = nullptr);
    QWidget* child() const { return m_child; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    QWidget* m_child;
};

} // namespace orvanta
