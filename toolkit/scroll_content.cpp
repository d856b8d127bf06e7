/*
 * Delays giving a scroll area its content until the area is first shown, by way of a one-time
 * event filter that belongs to the area. Until then the viewport owns the content; if that is
 * deleted meanwhile, nothing is placed.
 */
#include "toolkit/scroll_content.h"

#include <QEvent>
#include <QPointer>
#include <QScrollArea>

namespace orvanta {

namespace {

void place(QScrollArea* scroll, QWidget* content)
{
    if (scroll->widget() == content)
        return;
    const bool fills = content->autoFillBackground();
    scroll->setWidget(content);
    content->setAutoFillBackground(fills);
}

class ContentPlacer : public QObject {
public:
    ContentPlacer(QScrollArea* scroll, QWidget* content)
        : QObject(scroll)
        , m_scroll(scroll)
        , m_content(content)
    {
        scroll->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_scroll && event->type() == QEvent::Show) {
            // Only the first show counts. The filter is still running its own event here, hence
            // deleteLater, and returning false lets the show event carry on.
            m_scroll->removeEventFilter(this);
            if (m_content)
                place(m_scroll, m_content);
            deleteLater();
        }
        return false;
    }

private:
    QScrollArea* m_scroll;
    QPointer<QWidget> m_content;
};

} // namespace

void setScrollContentWhenShown(QScrollArea* scroll, QWidget* content)
{
    if (scroll->isVisible()) {
        place(scroll, content);
        return;
    }
    content->setParent(scroll->viewport());
    content->hide();
    new ContentPlacer(scroll, content);
}

} // namespace orvanta
