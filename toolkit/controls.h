#pragma once

#include <QAbstractButton>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QWidget>
#include <functional>

namespace orvanta {

// An on/off switch: a track with a sliding thumb; Space toggles it. The thumb moves over 150 ms
// (instantly with reduced motion).
class Switch : public QAbstractButton {
    Q_OBJECT
public:
    explicit Switch(QWidget* parent = nullptr);
    QSize sizeHint() const override { return { 52, 32 }; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void checkStateSet() override;
    void nextCheckState() override;
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }

private:
    void animateThumb();
    double m_position = 0;
};

// A row of connected segments choosing one value, or several with `multiSelect`; with `showCheck` the
// chosen segments carry a check mark. Segments lie side by side, or one above the other when
// `vertical` is set. Arrow keys move between segments, Space or Enter chooses.
class SegmentedChoice : public QWidget {
    Q_OBJECT
public:
    struct Segment {
        QString value;
        QString label;
        char32_t icon = 0;
        QString key; // object name of the segment
    };

    explicit SegmentedChoice(
        QList<Segment> segments, bool multiSelect = false, bool showCheck = true, QWidget* parent = nullptr);

    QSet<QString> selected() const { return m_selected; }
    void setSelected(const QSet<QString>& values);
    // In single choice, whether choosing the chosen segment again may clear the choice.
    void setEmptySelectionAllowed(bool allowed) { m_emptyAllowed = allowed; }
    void setVertical(bool vertical);
    bool isVertical() const { return m_vertical; }
    QAbstractButton* segmentButton(const QString& value) const;

signals:
    // The user changed the choice (not emitted by setSelected).
    void selectionChanged(const QSet<QString>& selected);

private:
    void toggle(const QString& value);
    void refresh();

    QList<Segment> m_segments;
    QList<QAbstractButton*> m_buttons;
    QSet<QString> m_selected;
    bool m_multi, m_showCheck, m_emptyAllowed = false, m_vertical = false;
};

// A chip: choice (selectable, one of a group), filter (toggles, with a check mark when on) or input
// (shows a value with a delete button).
class Chip : public QAbstractButton {
    Q_OBJECT
public:
    enum class Kind { choice, filter, input, action };

    Chip(Kind kind, const QString& label, QWidget* parent = nullptr);
    Kind kind() const { return m_kind; }
    void setLeadingIcon(char32_t icon)
    {
        m_icon = icon;
        updateGeometry();
        update();
    }
    QSize sizeHint() const override;

signals:
    // The delete button of an input chip was pressed (or Delete/Backspace with the chip focused).
    void deleted();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QRect deleteRect() const;
    Kind m_kind;
    char32_t m_icon = 0;
};

// A small count or dot over a corner of another widget; hidden while the count is 0 (a dot: -1).
class Badge : public QWidget {
    Q_OBJECT
public:
    explicit Badge(QWidget* anchor);
    void setCount(int count);
    int count() const { return m_count; }
    QString text() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();
    QPointer<QWidget> m_anchor;
    int m_count = 0;
};

} // namespace orvanta
