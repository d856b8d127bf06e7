/*
 * Wraps items into rows, with place() doing both the measuring and the positioning, so the height
 * reported for a width matches the rows later laid out in it. The layout owns its items from
 * addItem() until takeAt() hands them back.
 */
#include "toolkit/wrap_layout.h"

#include <QStyle>
#include <QWidget>
#include <algorithm>

namespace orvanta {

WrapLayout::WrapLayout(QWidget* parent, int gap, Qt::Alignment rows)
    : QLayout(parent)
    , m_gap(gap)
    , m_trailing(rows.testFlag(Qt::AlignTrailing))
{
    setContentsMargins(0, 0, 0, 0);
}

WrapLayout::~WrapLayout()
{
    // takeAt() returns null once the list is empty, which ends the loop.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void WrapLayout::addItem(QLayoutItem* item)
{
    m_items.append(item);
}

int WrapLayout::count() const
{
    return int(m_items.size());
}

QLayoutItem* WrapLayout::itemAt(int index) const
{
    // value() yields null for an index out of range, as callers that iterate until null expect.
    return m_items.value(index);
}

QLayoutItem* WrapLayout::takeAt(int index)
{
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

int WrapLayout::heightForWidth(int width) const
{
    return place(QRect(0, 0, width, 0), false);
}

QSize WrapLayout::sizeHint() const
{
    // The preferred size is a single row: widths 30, 40 and 50 with a gap of 8 give 136.
    int width = 0, height = 0, shown = 0;
    for (QLayoutItem* item : m_items) {
        if (item->isEmpty())
            continue;
        const QSize size = item->sizeHint();
        width += size.width() + (shown++ ? m_gap : 0);
        height = std::max(height, size.height());
    }
    return { width, height };
}

QSize WrapLayout::minimumSize() const
{
    // Only the largest single item counts, so the layout may shrink to one item per row.
    QSize size;
    for (QLayoutItem* item : m_items)
        if (!item->isEmpty())
            size = size.expandedTo(item->minimumSize());
    return size;
}

void WrapLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    place(rect, true);
}

int WrapLayout::place(const QRect& rect, bool apply) const
{
    QList<QList<QLayoutItem*>> rows(1);
    int rowWidth = 0;
    for (QLayoutItem* item : m_items) {
        if (item->isEmpty())
            continue;
        const int w = item->sizeHint().width();
        const int needed = rows.last().isEmpty() ? w : rowWidth + m_gap + w;
        // With width 100 and gap 8, items of 40, 40 and 30 need 40, 88, then 126, so the third
        // starts a new row. An item wider than the rectangle still gets a row of its own.
        if (!rows.last().isEmpty() && needed > rect.width()) {
            rows.append(QList<QLayoutItem*>());
            rowWidth = w;
        } else {
            rowWidth = needed;
        }
        rows.last().append(item);
    }
    const Qt::LayoutDirection direction
        = parentWidget() ? parentWidget()->layoutDirection() : Qt::LeftToRight;
    int y = rect.y();
    for (const QList<QLayoutItem*>& row : rows) {
        if (row.isEmpty())
            continue;
        int width = 0, height = 0;
        for (QLayoutItem* item : row) {
            width += item->sizeHint().width();
            height = std::max(height, item->sizeHint().height());
        }
        width += m_gap * int(row.size() - 1);
        // QRect::right() is x + width - 1, hence the + 1.
        int x = m_trailing ? rect.right() + 1 - width : rect.x();
        for (QLayoutItem* item : row) {
            const QSize size = item->sizeHint();
            const QRect at(x, y + (height - size.height()) / 2, size.width(), size.height());
            if (apply)
                item->setGeometry(QStyle::visualRect(direction, rect, at));
            x += size.width() + m_gap;
        }
        y += height + m_gap;
    }
    // Takes off the gap added after the last row; without visible items the result would be
    // negative, hence the clamp.
    return std::max(0, y - rect.y() - m_gap);
}

} // namespace orvanta
