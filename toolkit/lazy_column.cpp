#include "toolkit/lazy_column.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QLayout>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>

namespace orvanta {

namespace {

// The layouts of `widget` and all widgets below it, each after every layout inside it: a widget
// made a moment ago hears of its inner sizes only through posted layout requests, one level per
// turn of the event loop, and would be measured at what it showed before.
void settleInnerLayouts(QWidget* widget)
{
    for (QObject* child : widget->children())
        if (child->isWidgetType())
            settleInnerLayouts(static_cast<QWidget*>(child));
    if (QLayout* layout = widget->layout())
        layout->activate();
}

bool hiddenByOwner(const QWidget* widget)
{
    return widget->isHidden() && widget->testAttribute(Qt::WA_WState_ExplicitShowHide);
}

void collectColumnControls(QWidget* widget, QList<QWidget*>& controls)
{
    if (widget->focusPolicy() != Qt::NoFocus && !widget->focusProxy())
        controls.append(widget);
    for (QObject* child : widget->children())
        if (child->isWidgetType() && !static_cast<QWidget*>(child)->isWindow())
            collectColumnControls(static_cast<QWidget*>(child), controls);
}

} // namespace

LazyColumn::LazyColumn(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("lazy-column"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

LazyColumn::~LazyColumn() = default;

void LazyColumn::setEstimatedHeight(int height)
{
    m_estimate = std::max(1, height);
    updateGeometry();
}

QWidget* LazyColumn::widgetAt(int index) const
{
    if (index < 0 || index >= count())
        return nullptr;
    return m_made[size_t(index)].data();
}

int LazyColumn::madeCount() const
{
    return int(
        std::count_if(m_made.begin(), m_made.end(), [](const QPointer<QWidget>& w) { return !w.isNull(); }));
}

void LazyColumn::setEntries(QList<Entry> entries)
{
    // Widgets the new entries hold ready stay; every other widget made for the old entries goes.
    // Later, not at once: the action of one of them may be what replaced the entries.
    QList<QWidget*> kept;
    for (const Entry& entry : entries)
        if (entry.widget)
            kept.append(entry.widget);
    QList<QWidget*> old;
    for (const QPointer<QWidget>& made : m_made)
        if (made)
            old.append(made);
    for (const Entry& entry : std::as_const(m_entries))
        if (entry.widget && !old.contains(entry.widget.data()))
            old.append(entry.widget);
    for (QWidget* widget : std::as_const(old))
        if (!kept.contains(widget)) {
            widget->removeEventFilter(this);
            widget->hide();
            widget->deleteLater();
        }
    for (QWidget* widget : kept)
        if (widget->parentWidget() != this)
            widget->setParent(this);
    m_entries = std::move(entries);
    m_made.assign(size_t(m_entries.size()), nullptr);
    m_tried.assign(size_t(m_entries.size()), false);
    m_heights.assign(size_t(m_entries.size()), -1);
    updateGeometry();
    fill();
    // A kept widget out of range waits hidden, not where the old entries had it.
    for (QWidget* widget : std::as_const(kept))
        if (!std::any_of(m_made.begin(), m_made.end(),
                [widget](const QPointer<QWidget>& made) { return made == widget; }))
            hideParked(widget);
}

void LazyColumn::hideParked(QWidget* widget)
{
    widget->hide();
    m_parked.append(widget);
}

int LazyColumn::rowWidth(int width) const
{
    const QMargins margins = contentsMargins();
    return std::max(0, width - margins.left() - margins.right());
}

int LazyColumn::measure(QWidget* widget, int width) const
{
    if (!widget || hiddenByOwner(widget))
        return 0;
    settleInnerLayouts(widget);
    int height = 0;
    if (widget->hasHeightForWidth() && width > 0)
        height = widget->heightForWidth(width);
    else
        height = std::max(widget->sizeHint().height(), widget->minimumSizeHint().height());
    return std::clamp(height, widget->minimumHeight(), widget->maximumHeight());
}

int LazyColumn::heightOf(int index) const
{
    const int measured = m_heights[size_t(index)];
    if (measured >= 0)
        return measured;
    return m_kindHeights.value(m_entries[index].kind, m_estimate);
}

int LazyColumn::totalHeight(int width) const
{
    const QMargins margins = contentsMargins();
    const int inner = rowWidth(width);
    int total = margins.top() + margins.bottom();
    for (int i = 0; i < count(); ++i) {
        // At another width only the made widgets can tell; the rest are guesses either way.
        if (inner != m_width && m_made[size_t(i)])
            total += measure(m_made[size_t(i)], inner);
        else
            total += heightOf(i);
    }
    return total;
}

int LazyColumn::heightForWidth(int width) const
{
    return totalHeight(width);
}

QSize LazyColumn::sizeHint() const
{
    const int width = this->width() > 0 ? this->width() : 400;
    return { width, totalHeight(width) };
}

QSize LazyColumn::minimumSizeHint() const
{
    return { 0, 0 };
}

void LazyColumn::watchScrollArea()
{
    if (m_area)
        return;
    for (QWidget* up = parentWidget(); up; up = up->parentWidget()) {
        auto* area = qobject_cast<QAbstractScrollArea*>(up);
        if (area && area->viewport()->isAncestorOf(this)) {
            m_area = area;
            connect(area->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { fill(); });
            area->viewport()->installEventFilter(this);
            return;
        }
    }
}

void LazyColumn::fill()
{
    if (m_filling)
        return;
    m_filling = true;
    watchScrollArea();
    const QMargins margins = contentsMargins();
    const int width = rowWidth(this->width());
    if (width != m_width) {
        m_width = width;
        for (size_t i = 0; i < m_made.size(); ++i)
            m_heights[i] = m_made[i] ? measure(m_made[i], width) : -1;
    }
    // The visible part of the column, and a screen either side of it. Nothing is made before the
    // column is on screen and laid out.
    int from = 0, to = -1;
    if (isVisible() && width > 0) {
        if (m_area) {
            const QWidget* viewport = m_area->viewport();
            const int screen = std::max(1, viewport->height());
            const int top = mapFrom(viewport, QPoint(0, 0)).y();
            from = top - screen;
            to = top + 2 * screen;
        } else {
            to = height();
        }
    }
    const int before = heightForWidth(this->width());
    // Measuring a new widget changes the guesses for its kind and moves what follows: the range is
    // found again until nothing more comes into it.
    for (int pass = 0; pass < 6 && to >= from; ++pass) {
        bool made = false;
        int y = margins.top();
        for (int i = 0; i < count() && y < to; ++i) {
            const int height = heightOf(i);
            if (y + height > from && !m_tried[size_t(i)]) {
                m_tried[size_t(i)] = true;
                const Entry& entry = m_entries[i];
                QWidget* widget = entry.widget ? entry.widget.data() : entry.make ? entry.make() : nullptr;
                if (widget && m_parked.removeAll(widget) > 0)
                    widget->show(); // hidden by this column, not by its owner
                if (widget) {
                    if (widget->parentWidget() != this)
                        widget->setParent(this);
                    widget->installEventFilter(this);
                    m_made[size_t(i)] = widget;
                    const int measured = measure(widget, width);
                    m_heights[size_t(i)] = measured;
                    if (!hiddenByOwner(widget))
                        m_kindHeights.insert(m_entries[i].kind, measured);
                } else {
                    m_heights[size_t(i)] = 0;
                }
                made = true;
            }
            y += heightOf(i);
        }
        if (!made)
            break;
    }
    int y = margins.top();
    bool madeAny = false;
    for (int i = 0; i < count(); ++i) {
        const int height = heightOf(i);
        if (QWidget* widget = m_made[size_t(i)]) {
            widget->setGeometry(margins.left(), y, width, height);
            if (!hiddenByOwner(widget) && widget->isHidden())
                widget->show();
            madeAny = true;
        }
        y += height;
    }
    if (heightForWidth(this->width()) != before)
        updateGeometry();
    if (madeAny)
        chainFocus();
    m_filling = false;
}

void LazyColumn::remeasureMade()
{
    if (m_filling)
        return;
    bool changed = false;
    for (size_t i = 0; i < m_made.size(); ++i) {
        if (!m_made[i])
            continue;
        const int height = measure(m_made[i], m_width);
        if (height != m_heights[i]) {
            m_heights[i] = height;
            changed = true;
        }
    }
    if (changed) {
        fill();
        updateGeometry();
    }
}

void LazyColumn::chainFocus()
{
    if (m_chainQueued)
        return;
    m_chainQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_chainQueued = false;
        orderFocus();
    });
}

void LazyColumn::orderFocus()
{
    // Widgets are made in the order they come into view, and each joins the window's focus chain
    // at its end: put their controls back in the column's order.
    QList<QWidget*> controls;
    for (const QPointer<QWidget>& widget : m_made)
        if (widget)
            collectColumnControls(widget, controls);
    for (qsizetype i = 1; i < controls.size(); ++i)
        QWidget::setTabOrder(controls[i - 1], controls[i]);
}

bool LazyColumn::event(QEvent* event)
{
    // A made widget without a layout of ours to tell asks its parent directly.
    if (event->type() == QEvent::LayoutRequest)
        remeasureMade();
    else if (event->type() == QEvent::ContentsRectChange)
        fill();
    return QWidget::event(event);
}

bool LazyColumn::eventFilter(QObject* watched, QEvent* event)
{
    if (m_area && watched == m_area->viewport()) {
        if (event->type() == QEvent::Resize)
            fill();
    } else if (event->type() == QEvent::LayoutRequest && !m_filling) {
        // A made widget's own content changed (a longer text, a section opened): measure it after
        // its layout has caught up.
        if (!m_fillQueued) {
            m_fillQueued = true;
            QTimer::singleShot(0, this, [this] {
                m_fillQueued = false;
                remeasureMade();
            });
        }
    }
    return QWidget::eventFilter(watched, event);
}

void LazyColumn::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    fill();
}

void LazyColumn::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    fill();
}

void LazyColumn::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    fill();
}

} // namespace orvanta
