#pragma once

#include <QWidget>
#include <optional>

class QVariantAnimation;

namespace orvanta {

// Progress as a bar (linear) or a ring (circular): a value 0..1, or none for work of unknown length
// (a moving segment; still with reduced motion).
class ProgressIndicator : public QWidget {
    Q_OBJECT
public:
    std::optional<double> value() const { return m_value; }
    void setValue(std::optional<double> value);

protected:
    explicit ProgressIndicator(QWidget* parent);
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    double phase() const { return m_phase; }

private:
    void updateAnimation();
    std::optional<double> m_value;
    double m_phase = 0;
    QVariantAnimation* m_animation = nullptr;
};

class LinearProgress : public ProgressIndicator {
    Q_OBJECT
public:
    explicit LinearProgress(QWidget* parent = nullptr);
    QSize sizeHint() const override { return { 160, 4 }; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

class CircularProgress : public ProgressIndicator {
    Q_OBJECT
public:
    explicit CircularProgress(QWidget* parent = nullptr, int diameter = 40);
    QSize sizeHint() const override { return { m_diameter, m_diameter }; }
    void setDiameter(int diameter);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_diameter;
};

} // namespace orvanta
