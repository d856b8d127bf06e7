/*
 * Places a set of widgets in one row or one column without a QLayout. usesRowAt makes the choice
 * from the number of children not hidden, their minimum width and the text scale; heightForWidth
 * and arrange both ask it, so the height reported to the parent matches the placement. Resizes,
 * layout requests and a new available width lead back to arrange. DialogActions replaces only the
 * width that is compared, taking it from its window, and watches that window for resizes.
 */
#include "ui/shared/action_group.h"

#include "toolkit/text_scale.h"

#include <QEvent>
#include <QStyle>
#include <algorithm>

namespace orvanta {

bool actionGroupFitsRow(double availableWidth, int count, double minChildWidth, double textScale)
{
    if (count <= 0)
        return true;
    // The text scaler's size for 16, divided by 16.
    const double scale = (16.0 * textScale) / 16.0;
    // Three children of 72 need 3 * 72 + 2 * 16 = 248 at scale 1 and 464 at scale 2; the gaps do
    // not grow with the text.
    const double needed = count * minChildWidth * scale + (count - 1) * ActionGroup::kGap;
    return availableWidth >= needed;
}

int dialogActionsAvailableWidth(int screenWidth)
{
    // A window of 500 gives 372, one of 600 is capped at 420, and one of 100 still gives 1 rather
    // than a negative width.
    return std::clamp(screenWidth - 128, 1, 420);
}

ActionGroup::ActionGroup(
    const QList<QWidget*>& children, std::optional<int> availableWidth, int minChildWidth, QWidget* parent)
    : QWidget(parent)
    , m_availableWidth(availableWidth)
    , m_minChildWidth(minChildWidth)
{
    setObjectName(QStringLiteral("action-group"));
    for (QWidget* child : children) {
        // The group becomes the parent and so the owner. setParent hides a widget, hence the show;
        // a child meant to stay hidden must be hidden after construction. A child deleted
        // elsewhere turns its QPointer null, which the loops below test for.
        child->setParent(this);
        child->show();
        m_children << child;
    }
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void ActionGroup::setAvailableWidth(std::optional<int> width)
{
    m_availableWidth = width;
    updateGeometry();
    arrange();
}

int ActionGroup::decisionWidth(int ownWidth) const
{
    // A given width decides only between row and column; arrange still shares out the real width.
    return m_availableWidth.value_or(ownWidth);
}

bool ActionGroup::usesRowAt(int width) const
{
    int count = 0;
    // isHidden is true only for a child hidden itself, whereas isVisible would also be false for
    // all children while the group is not yet shown.
    for (const auto& child : m_children)
        if (child && !child->isHidden())
            ++count;
    return actionGroupFitsRow(decisionWidth(width), count, m_minChildWidth, TextScaler::of(this).factor);
}

int ActionGroup::rowHeight() const
{
    int height = 0;
    for (const auto& child : m_children)
        if (child && !child->isHidden())
            height = std::max(height, child->sizeHint().height());
    return height;
}

int ActionGroup::heightForWidth(int width) const
{
    if (usesRowAt(width))
        return rowHeight();
    int height = 0, count = 0;
    for (const auto& child : m_children)
        if (child && !child->isHidden()) {
            height += child->hasHeightForWidth() ? child->heightForWidth(width) : child->sizeHint().height();
            ++count;
        }
    return height + std::max(0, count - 1) * kGap;
}

QSize ActionGroup::sizeHint() const
{
    // The width asked for is that of a row: hints of 60 and 100 with a minimum of 72 give 72 + 100
    // + 16 = 188.
    int width = 0, count = 0;
    for (const auto& child : m_children)
        if (child && !child->isHidden()) {
            width += std::max(child->sizeHint().width(), m_minChildWidth);
            ++count;
        }
    width += std::max(0, count - 1) * kGap;
    return QSize(width, heightForWidth(width));
}

QSize ActionGroup::minimumSizeHint() const
{
    // A minimum width of 0 lets the parent make the group narrower than its row, which is when it
    // stacks.
    return QSize(0, rowHeight());
}

void ActionGroup::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    arrange();
}

bool ActionGroup::event(QEvent* event)
{
    // Without a QLayout, Qt reports a child's changed size hint or visibility to the group through
    // this event.
    if (event->type() == QEvent::LayoutRequest) {
        updateGeometry();
        arrange();
    }
    return QWidget::event(event);
}

void ActionGroup::arrange()
{
    QList<QWidget*> visible;
    for (const auto& child : m_children)
        if (child && !child->isHidden())
            visible << child;
    if (visible.isEmpty())
        return;
    const int width = this->width();
    if (usesRowAt(width)) {
        const int n = int(visible.size());
        // For three children in 300 the share is (300 - 32) / 3 = 89; they start at 0, 105 and
        // 210, and the last is 90 wide.
        const int share = (width - (n - 1) * kGap) / n;
        const int height = rowHeight();
        int x = 0;
        for (int i = 0; i < n; ++i) {
            // The last child takes the rounding remainder so the row ends at the edge.
            const int w = i == n - 1 ? width - x : share;
            const QRect logical(x, 0, w, height);
            // Mirrors the position in a right-to-left layout, so the first child starts at the
            // right edge.
            visible[i]->setGeometry(QStyle::visualRect(layoutDirection(), rect(), logical));
            x += w + kGap;
        }
    } else {
        int y = 0;
        for (QWidget* child : visible) {
            const int h
                = child->hasHeightForWidth() ? child->heightForWidth(width) : child->sizeHint().height();
            child->setGeometry(0, y, width, h);
            y += h + kGap;
        }
    }
}

DialogActions::DialogActions(const QList<QWidget*>& buttons, QWidget* parent)
    : ActionGroup(buttons, std::nullopt, 72, parent)
{
    setObjectName(QStringLiteral("dialog-actions"));
    setMaximumWidth(420);
}

int DialogActions::decisionWidth(int) const
{
    // The group's own width and any width set through setAvailableWidth are ignored here.
    const QWidget* top = window();
    return dialogActionsAvailableWidth(top ? top->width() : 420);
}

void DialogActions::showEvent(QShowEvent* event)
{
    ActionGroup::showEvent(event);
    QWidget* top = window();
    // The group may have moved to another window since it was last shown, so the filter moves
    // along. A group that is its own window needs none, as resizeEvent covers it.
    if (top != m_window) {
        if (m_window)
            m_window->removeEventFilter(this);
        m_window = top;
        if (top && top != this)
            top->installEventFilter(this);
    }
    updateGeometry();
}

bool DialogActions::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window && event->type() == QEvent::Resize) {
        // The row/column choice follows the window's width.
        updateGeometry();
        // Arranged directly, because the group's own width may stay the same and then no resize
        // event comes. A window shrunk to 300 leaves 172: two buttons need 160 and keep the row,
        // three need 248 and stack.
        QEvent request(QEvent::LayoutRequest);
        this->event(&request);
    }
    return ActionGroup::eventFilter(watched, event);
}

} // namespace orvanta
