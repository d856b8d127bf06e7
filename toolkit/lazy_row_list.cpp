#include "toolkit/lazy_row_list.h"

#include <QEvent>
#include <QLayout>
#include <QResizeEvent>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>

namespace orvanta {

LazyRowList::Delegate LazyRowList::holding(std::function<QWidget*(int index)> build)
{
    Delegate delegate;
    delegate.create = [] {
        auto* row = new QWidget;
        auto* line = new QVBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        return row;
    };
    delegate.bind = [build = std::move(build)](QWidget* row, int index) {
        QLayout* line = row->layout();
        while (QLayoutItem* item = line->takeAt(0)) {
            if (QWidget* old = item->widget()) {
                old->hide();
                old->deleteLater();
            }
            delete item;
        }
        if (QWidget* content = build(index))
            line->addWidget(content);
    };
    return delegate;
}

LazyRowList::LazyRowList(Delegate delegate, QWidget* parent)
    : RefreshableList(parent)
    , m_delegate(std::move(delegate))
{
    setObjectName(QStringLiteral("lazy-row-list"));
    m_canvas = new QWidget(content());
    m_canvas->setObjectName(QStringLiteral("lazy-row-canvas"));
    m_canvas->setAutoFillBackground(false);
    m_canvas->setFixedHeight(0);
    addRow(m_canvas);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { layoutRows(); });
    m_canvas->installEventFilter(this);
    m_tops.assign(1, 0);
}

LazyRowList::~LazyRowList() = default;

void LazyRowList::setEstimatedRowHeight(int height)
{
    m_estimate = std::max(1, height);
    m_topsDirty = true;
    layoutRows();
}

void LazyRowList::reset(int count)
{
    m_count = std::max(0, count);
    m_heights.assign(size_t(m_count), -1);
    m_topsDirty = true;
    // Every row goes back to the spares, remembering what it shows: layoutRows hands a row back
    // unchanged to an item with the same key, wherever the item now stands.
    for (auto it = m_built.cbegin(); it != m_built.cend(); ++it)
        release(it.value(), m_identities.value(it.key()));
    m_built.clear();
    m_identities.clear();
    layoutRows();
}

void LazyRowList::release(QWidget* row, const QString& key)
{
    row->hide();
    m_spare.append(row);
    if (!key.isNull()) {
        m_spareKeys.insert(row, key);
        m_spareByKey.insert(key, row);
    }
}

QWidget* LazyRowList::rowFor(int index, bool& bound)
{
    bound = false;
    if (m_delegate.identity) {
        const QString key = m_delegate.identity(index);
        if (QWidget* row = m_spareByKey.value(key)) {
            m_spareByKey.remove(key);
            m_spareKeys.remove(row);
            m_spare.removeOne(row);
            bound = true;
            return row;
        }
    }
    if (!m_spare.isEmpty()) {
        QWidget* row = m_spare.takeLast();
        const auto key = m_spareKeys.find(row);
        if (key != m_spareKeys.end()) {
            m_spareByKey.remove(key.value());
            m_spareKeys.erase(key);
        }
        return row;
    }
    QWidget* row = m_delegate.create();
    row->setParent(m_canvas);
    // Content that grows after binding (a second line, names arriving later) ends in a layout
    // request on the row: that is where it is measured again.
    row->installEventFilter(this);
    return row;
}

void LazyRowList::rebind(const QList<int>& indexes)
{
    for (const int index : indexes) {
        QWidget* row = m_built.value(index);
        if (!row)
            continue;
        m_delegate.bind(row, index);
        if (m_delegate.identity)
            m_identities.insert(index, m_delegate.identity(index));
        m_heights[size_t(index)] = measure(row, m_canvas->width());
        m_topsDirty = true;
    }
    layoutRows();
}

QWidget* LazyRowList::rowWidget(int index) const
{
    return m_built.value(index);
}

QList<int> LazyRowList::builtIndexes() const
{
    QList<int> indexes = m_built.keys();
    std::sort(indexes.begin(), indexes.end());
    return indexes;
}

int LazyRowList::rowTop(int index) const
{
    const_cast<LazyRowList*>(this)->recomputeTops();
    return m_tops[size_t(std::clamp(index, 0, m_count))];
}

void LazyRowList::ensureIndexVisible(int index)
{
    if (index < 0 || index >= m_count)
        return;
    recomputeTops();
    const int top = m_canvas->y() + m_tops[size_t(index)];
    const int bottom = m_canvas->y() + m_tops[size_t(index) + 1];
    QScrollBar* bar = verticalScrollBar();
    if (top < bar->value())
        bar->setValue(top);
    else if (bottom > bar->value() + viewport()->height())
        bar->setValue(bottom - viewport()->height());
    layoutRows();
}

void LazyRowList::resizeEvent(QResizeEvent* event)
{
    RefreshableList::resizeEvent(event);
    layoutRows();
}

void LazyRowList::showEvent(QShowEvent* event)
{
    RefreshableList::showEvent(event);
    layoutRows();
}

bool LazyRowList::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_canvas && (event->type() == QEvent::Resize || event->type() == QEvent::Move))
        layoutRows();
    else if (event->type() == QEvent::LayoutRequest && watched->parent() == m_canvas)
        remeasure(static_cast<QWidget*>(watched));
    return RefreshableList::eventFilter(watched, event);
}

void LazyRowList::remeasure(QWidget* row)
{
    if (m_laying)
        return;
    // A screenful of rows: a scan costs less than keeping a second map in step.
    for (auto it = m_built.cbegin(); it != m_built.cend(); ++it) {
        if (it.value() != row)
            continue;
        const int height = measure(row, m_canvas->width());
        if (height == m_heights[size_t(it.key())]) {
            chainRowFocus(); // the row may have made its controls anew
            return;
        }
        m_heights[size_t(it.key())] = height;
        m_topsDirty = true;
        layoutRows();
        return;
    }
}

namespace {

// The layouts of `widget` and all widgets below it, each after every layout inside it. A walk by
// hand: finding the widgets by type costs a type check of every object below, which made up most
// of a frame while a drag runs through a long list.
void activateInnermostFirst(QWidget* widget)
{
    for (QObject* child : widget->children())
        if (child->isWidgetType())
            activateInnermostFirst(static_cast<QWidget*>(child));
    if (QLayout* layout = widget->layout())
        layout->activate();
}

} // namespace

int LazyRowList::measure(QWidget* row, int width) const
{
    // Binding changes the row's inner widgets, but each nested layout hears of it only through a
    // posted layout request, one level per turn of the event loop: until then the outer layouts
    // answer with the height of what the row showed before. Activating the layouts from the
    // innermost out settles them now (each activation invalidates the layout around it); layouts
    // already settled return at once.
    activateInnermostFirst(row);
    if (row->hasHeightForWidth() && width > 0)
        return std::max(1, row->heightForWidth(width));
    return std::max(1, row->sizeHint().height());
}

void LazyRowList::recomputeTops()
{
    if (!m_topsDirty && m_tops.size() == size_t(m_count) + 1)
        return;
    m_tops.resize(size_t(m_count) + 1);
    int y = 0;
    for (int i = 0; i < m_count; ++i) {
        m_tops[size_t(i)] = y;
        const int height = m_heights[size_t(i)];
        y += height < 0 ? m_estimate : height;
    }
    m_tops[size_t(m_count)] = y;
    m_topsDirty = false;
}

int LazyRowList::indexAt(int y) const
{
    // The last row whose top is at or above y.
    const auto it = std::upper_bound(m_tops.begin(), m_tops.begin() + m_count, y);
    return std::clamp(int(it - m_tops.begin()) - 1, 0, std::max(0, m_count - 1));
}

QList<QWidget*> LazyRowList::shownRows() const
{
    // What the list shows around the canvas (a page's head above it) keeps its place in the order.
    QList<QWidget*> rows;
    for (int i = 0; i < contentLayout()->count(); ++i) {
        QWidget* widget = contentLayout()->itemAt(i)->widget();
        if (widget == m_canvas) {
            for (const int index : builtIndexes())
                rows.append(m_built.value(index));
        } else if (widget) {
            rows.append(widget);
        }
    }
    return rows;
}

void LazyRowList::layoutRows()
{
    if (m_laying)
        return;
    m_laying = true;
    const int width = m_canvas->width();
    if (width != m_width) {
        // Heights depend on the width: measure again as rows come into view.
        m_width = width;
        std::fill(m_heights.begin(), m_heights.end(), -1);
        for (auto it = m_built.cbegin(); it != m_built.cend(); ++it)
            m_heights[size_t(it.key())] = measure(it.value(), width);
        m_topsDirty = true;
    }
    recomputeTops();
    const int screen = std::max(1, viewport()->height());
    const int viewTop = verticalScrollBar()->value() - m_canvas->y();
    const int from = viewTop - screen / 2;
    const int to = viewTop + screen + screen / 2;

    // Bind rows for the range; measuring a new row may move what follows, so the range is found
    // again until it stands still (it grows by at most a few rows).
    int first = 0, last = -1;
    for (int pass = 0; pass < 4 && m_count > 0; ++pass) {
        first = indexAt(std::max(0, from));
        last = indexAt(std::max(0, to));
        bool measured = false;
        for (auto it = m_built.begin(); it != m_built.end();) {
            if (it.key() < first || it.key() > last) {
                release(it.value(), m_identities.take(it.key()));
                it = m_built.erase(it);
            } else {
                ++it;
            }
        }
        for (int index = first; index <= last; ++index) {
            if (m_built.contains(index))
                continue;
            bool bound = false;
            QWidget* row = rowFor(index, bound);
            if (!bound)
                m_delegate.bind(row, index);
            m_built.insert(index, row);
            if (m_delegate.identity)
                m_identities.insert(index, m_delegate.identity(index));
            const int height = measure(row, width);
            if (height != m_heights[size_t(index)]) {
                m_heights[size_t(index)] = height;
                measured = true;
            }
        }
        if (!measured)
            break;
        m_topsDirty = true;
        recomputeTops();
    }
    if (m_count == 0) {
        for (auto it = m_built.cbegin(); it != m_built.cend(); ++it)
            release(it.value(), m_identities.value(it.key()));
        m_built.clear();
        m_identities.clear();
    }
    for (auto it = m_built.cbegin(); it != m_built.cend(); ++it) {
        const int index = it.key();
        it.value()->setGeometry(
            0, m_tops[size_t(index)], width, m_tops[size_t(index) + 1] - m_tops[size_t(index)]);
        it.value()->show();
    }
    m_canvas->setFixedHeight(m_tops[size_t(m_count)]);
    // After every layout, not only when rows move: a row may make its controls anew when bound or
    // narrowed, and a new control joins the chain at the window's end.
    chainRowFocus();
    m_laying = false;
}

} // namespace orvanta
