#include "toolkit/readable_column.h"

#include <QEvent>
#include <QLayout>
#include <QWidget>
#include <algorithm>

namespace orvanta {

namespace {

const char* const kMinimumProperty = "orvantaReadableColumnMinimum";

void applyColumn(QWidget* host)
{
    QLayout* layout = host->layout();
    if (!layout)
        return;
    const int minimum = host->property(kMinimumProperty).toInt();
    const int margin = readableColumnMargin(host->width(), minimum);
    QMargins margins = layout->contentsMargins();
    if (margins.left() != margin || margins.right() != margin) {
        margins.setLeft(margin);
        margins.setRight(margin);
        layout->setContentsMargins(margins);
    }
    // The wide margins are room to spare, not a need: the host may shrink to its content's own
    // minimum and the page margins, or a window made narrower would keep the width it had.
    const int content = layout->minimumSize().width() - margins.left() - margins.right();
    host->setMinimumWidth(std::max(1, content + 2 * std::max(0, minimum)));
}

class ColumnKeeper : public QObject {
public:
    explicit ColumnKeeper(QWidget* host)
        : QObject(host)
    {
        setObjectName(QStringLiteral("readable-column-keeper"));
        host->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Before the layout hears of the new size, so it places the children once.
        if (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest)
            if (auto* host = qobject_cast<QWidget*>(watched))
                applyColumn(host);
        return false;
    }
};

} // namespace

int readableColumnMargin(int width, int minimum)
{
    return std::max(std::max(0, minimum), (width - kReadableColumnWidth) / 2);
}

void keepReadableColumn(QWidget* host, int minimum)
{
    if (!host)
        return;
    host->setProperty(kMinimumProperty, minimum);
    if (!host->findChild<QObject*>(QStringLiteral("readable-column-keeper"), Qt::FindDirectChildrenOnly))
        new ColumnKeeper(host);
    applyColumn(host);
}

} // namespace orvanta
