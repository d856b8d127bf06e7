/*
 * Paints a rounded card behind one content widget; the layout margins and the painted rectangle
 * both leave out the same gap below.
 */
#include "ui/shared/bordered_list_entry.h"

#include "toolkit/theme.h"
#include "ui/theme/card_surface.h"

#include <QPainter>
#include <QVBoxLayout>

namespace orvanta {

BorderedListEntry::BorderedListEntry(
    QWidget* content, int bottomGap, std::optional<QColor> background, QWidget* parent)
    : QWidget(parent)
    , m_content(content)
    , m_bottomGap(bottomGap)
    , m_background(background)
{
    setObjectName(QStringLiteral("bordered-list-entry"));
    auto* layout = new QVBoxLayout(this);
    // One pixel on each side keeps the content off the outline.
    layout->setContentsMargins(1, 1, 1, bottomGap + 1);
    layout->addWidget(content);
}

QColor BorderedListEntry::cardColor() const
{
    return m_background.value_or(cardSurfaceOf(this));
}

void BorderedListEntry::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half-pixel insets put the 1-wide pen on whole pixels: at height 60 and gap 8 the content
    // ends at 51, the outline fills 51 to 52.
    const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5 - m_bottomGap);
    painter.setBrush(cardColor());
    painter.setPen(QPen(Theme::of(this).colors.outline, 1));
    painter.drawRoundedRect(card, 14, 14);
}

} // namespace orvanta
