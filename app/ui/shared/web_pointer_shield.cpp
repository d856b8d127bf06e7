/*
 * Hosts the child in a margin-free layout and accepts the mouse and wheel events that reach the
 * wrapper, which ends their propagation to parent widgets.
 */
#include "ui/shared/web_pointer_shield.h"

#include <QMouseEvent>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace orvanta {

WebPointerShield::WebPointerShield(QWidget* child, QWidget* parent)
    : QWidget(parent)
    , m_child(child)
{
    setObjectName(QStringLiteral("web-pointer-shield"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child);
    setFocusProxy(child);
    setSizePolicy(child->sizePolicy());
}

// QWidget's default double-click handler calls this one, so double clicks end here too.
void WebPointerShield::mousePressEvent(QMouseEvent* event)
{
    event->accept();
}

void WebPointerShield::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
}

void WebPointerShield::mouseMoveEvent(QMouseEvent* event)
{
    event->accept();
}

void WebPointerShield::wheelEvent(QWheelEvent* event)
{
    event->accept();
}

} // namespace orvanta
