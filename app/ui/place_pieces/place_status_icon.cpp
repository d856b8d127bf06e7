/*
 * Shows a place's status as either a drawn yellow pin or the place's emoji. showsYellowPin() makes
 * the choice and paintYellowPin() does the drawing, both usable without a widget. PlaceStatusIcon
 * holds one child view for each form, and refresh() shows the one that applies and sets the
 * accessible name. It keeps only the icon and the choice, which is enough to refresh again when
 * the language or parent changes.
 */
#include "ui/place_pieces/place_status_icon.h"

#include "app_localizations.h"
#include "models/place.h"
#include "ui/place_pieces/place_styles.h"
#include "ui/shared/texts_of.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace orvanta {

namespace {

const QColor kPinStem = QColor::fromRgba(0xFF68737D);
const QColor kPinHead = QColor::fromRgba(0xFFF1C526);

// The drawing depends on the box alone, so it paints the same for every instance.
class YellowPin : public QWidget {
public:
    explicit YellowPin(QWidget* parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("unvisited-default-pin"));
        setFixedSize(PlaceStatusIcon::pinWidth, PlaceStatusIcon::pinHeight);
        setAttribute(Qt::WA_TranslucentBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        paintYellowPin(painter, QRectF(rect()));
    }
};

} // namespace

bool showsYellowPin(const QString& icon, const std::optional<QString>& visitStatus)
{
    // A place without any visit status compares unequal to "visited" and so counts as unvisited.
    return icon == kDefaultPlaceIcon && visitStatus != QStringLiteral("visited");
}

bool showsYellowPin(const SavedPlace& place)
{
    return showsYellowPin(place.icon, place.visitStatus);
}

// In the 18 by 24 box the head's centre is at (9, 6.48) with radius 6.12, so its top lies at 0.36.
// The stem is 1.62 wide and ends at 23.04, and its round cap reaches 23.85. The radius follows the
// width alone, so in a 24 by 24 box the head would rise above the top edge.
void paintYellowPin(QPainter& painter, const QRectF& box)
{
    const qreal w = box.width();
    const qreal h = box.height();
    const qreal x = box.left() + w / 2;
    const qreal headY = box.top() + 0.27 * h;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPen stem(kPinStem, 0.09 * w, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(stem);
    // The stem goes first, so that the head covers its upper end.
    painter.drawLine(QPointF(x, headY), QPointF(x, box.top() + 0.96 * h));
    painter.setPen(Qt::NoPen);
    painter.setBrush(kPinHead);
    painter.drawEllipse(QPointF(x, headY), 0.34 * w, 0.34 * w);
    painter.restore();
}

PlaceStatusIcon::PlaceStatusIcon(const SavedPlace& place, QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_pinView = new YellowPin(this);
    m_text = new QLabel(this);
    m_text->setAlignment(Qt::AlignCenter);
    m_text->setFont(emojiFont(textPixels));
    layout->addWidget(m_pinView, 0, Qt::AlignCenter);
    layout->addWidget(m_text, 0, Qt::AlignCenter);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // This comes last because refresh() uses both child views.
    setPlace(place);
}

void PlaceStatusIcon::setPlace(const SavedPlace& place)
{
    m_icon = place.icon;
    m_pin = showsYellowPin(place);
    refresh();
}

void PlaceStatusIcon::refresh()
{
    m_pinView->setVisible(m_pin);
    m_text->setVisible(!m_pin);
    if (m_pin) {
        // Read as what the pin means: the place is still to be visited.
        const QString label = textsOf(this).toVisitFilter();
        m_pinView->setAccessibleName(label);
        setAccessibleName(label);
    } else {
        m_text->setText(m_icon);
        setAccessibleName(m_icon);
    }
    // The pin and the emoji label can differ in size, so the surrounding layout has to ask for the
    // size hint again.
    updateGeometry();
}

void PlaceStatusIcon::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The label follows the catalogue of wherever the icon is placed.
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::ParentChange)
        refresh();
}

} // namespace orvanta
