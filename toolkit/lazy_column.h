#pragma once

#include <QHash>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <vector>

class QAbstractScrollArea;

namespace orvanta {

// A column of widgets inside a scroll area's content whose widgets are made only when they come
// within a screen of the visible area. A widget once made stays until the entries are replaced, so
// what the user typed, opened or focused in it survives scrolling; a long column costs what the
// screens the user has looked at cost. Each widget is measured when it is made (height for the
// column's width) and again when it asks for another size; an entry not made yet is assumed as high
// as the last measured entry of its kind.
class LazyColumn : public QWidget {
    Q_OBJECT
public:
    struct Entry {
        // Makes the entry's widget; null leaves the entry empty.
        std::function<QWidget*()> make;
        // Entries of one kind look alike: their height is guessed from one another.
        int kind = 0;
        // A widget made already, used instead of `make` (kept hidden in the column until in range).
        QPointer<QWidget> widget;
    };
    static Entry ready(QWidget* widget, int kind = 0) { return { {}, kind, widget }; }

    explicit LazyColumn(QWidget* parent = nullptr);
    ~LazyColumn() override;

    // Replaces the entries; the widgets made for the old ones are deleted, except those the new
    // entries hold ready.
    void setEntries(QList<Entry> entries);
    int count() const { return int(m_entries.size()); }
    // The widget of entry `index`, or null while it is not made.
    QWidget* widgetAt(int index) const;
    int madeCount() const;
    // Height assumed for an entry of a kind nothing was measured of yet (default 72).
    void setEstimatedHeight(int height);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // Makes what is in range, measures, and places every made widget.
    void fill();
    void watchScrollArea();
    int rowWidth(int width) const;
    int heightOf(int index) const;
    int measure(QWidget* widget, int width) const;
    int totalHeight(int width) const;
    void remeasureMade();
    void hideParked(QWidget* widget);
    void chainFocus();
    void orderFocus();

    QList<Entry> m_entries;
    std::vector<QPointer<QWidget>> m_made;
    std::vector<bool> m_tried; // made, or found to make nothing
    std::vector<int> m_heights; // measured at m_width, or -1
    QList<QPointer<QWidget>> m_parked; // ready widgets this column hid itself
    QHash<int, int> m_kindHeights; // the last height measured of each kind
    QPointer<QAbstractScrollArea> m_area;
    int m_width = -1;
    int m_estimate = 72;
    bool m_filling = false;
    bool m_fillQueued = false;
    bool m_chainQueued = false;
};

} // namespace orvanta
