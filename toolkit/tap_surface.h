#pragma once

#include <QWidget>

namespace orvanta {

// A widget that is one tap target: a click, Enter or Space emits `tapped`, and a faint layer of the
// text colour shows hover and keyboard focus over rounded corners. Rows built of several parts
// derive from it, so the whole row acts as one button.
class TapSurface : public QWidget {
    Q_OBJECT
public:
    explicit TapSurface(QWidget* parent = nullptr, qreal cornerRadius = 13);

    // Whether it takes focus and shows the hand cursor (on by default).
    void setTappable(bool tappable);

signals:
    void tapped();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    qreal m_radius;
    bool m_hovered = false;
};

} // namespace orvanta
