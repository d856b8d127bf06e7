/*
 * Draws a bar of equally wide destination buttons and a themed tab strip. The bar owns one
 * checkable button per destination; a click goes through setSelectedIndex(), which makes the
 * checked states agree, and then out as destinationSelected(). Label fonts and line heights come
 * from shared helpers, so what labelledHeight() reserves matches what the buttons paint.
 */
#include "toolkit/navigation_bar.h"

#include "toolkit/icons.h"
#include "toolkit/theme.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QStyleOptionTab>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

namespace orvanta {

namespace {

// The height a line of `text` takes in `font`, from the faces that actually draw it: Arabic or
// Devanagari come from fallback faces whose ascent and descent exceed the Latin face's.
int lineHeightOf(const QString& text, const QFont& font)
{
    // An empty text is measured as a space, so there is still a line with a height.
    QTextLayout layout(text.isEmpty() ? QStringLiteral(" ") : text, font);
    layout.beginLayout();
    const QTextLine line = layout.createLine();
    layout.endLayout();
    // Rounded up, so a line of 18.2 pixels reserves 19 and its descenders are not cut.
    return std::max(QFontMetrics(font).height(), int(std::ceil(line.height())));
}

QFont labelFont(const ThemeData& theme, bool selected)
{
    QFont font = theme.text.labelMedium.font(theme.fontFamilies);
    if (selected)
        font.setWeight(QFont::Bold);
    return font;
}

// One button of the bar. Its checked state means "selected", and the bar writes `dense` directly
// before asking for a new layout.
class DestinationItem : public QAbstractButton {
public:
    DestinationItem(const NavigationBar::Destination& destination, QWidget* parent)
        : QAbstractButton(parent)
        , m_destination(destination)
    {
        setText(destination.label);
        setAccessibleName(destination.label);
        if (!destination.key.isEmpty())
            setObjectName(destination.key);
        setCheckable(true);
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
    }
    bool dense = false;

    QSize sizeHint() const override { return QSize(64, dense ? 56 : 80); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const ThemeData& theme = Theme::of(this);
        const ColorScheme& c = theme.colors;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool selected = isChecked();
        const int indicatorTop = dense ? 6 : 12;
        // Centred across the item: at width 100 the indicator spans 18 to 82.
        const QRectF indicator(width() / 2.0 - 32, indicatorTop, 64, 32);
        if (selected) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(theme.navigationIndicator);
            painter.drawRoundedRect(indicator, 16, 16);
        }
        // The state tint takes the indicator's shape and lies over it, so it also shows on items
        // that are not selected. Press and focus tint more strongly than hover.
        if (isDown() || underMouse() || hasFocus()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(withOpacity(c.onSurface, isDown() || hasFocus() ? 0.12 : 0.08));
            painter.drawRoundedRect(indicator, 16, 16);
        }
        const QColor iconColor = selected ? c.onSecondaryContainer : c.onSurfaceVariant;
        // A destination without a selected icon (0) keeps its ordinary one.
        const char32_t glyph
            = selected && m_destination.selectedIcon ? m_destination.selectedIcon : m_destination.icon;
        // The icon is centred in the indicator: in the normal bar the centre is 12 + 16 = 28 down,
        // so the icon starts at 16.
        painter.drawPixmap(QRect(int(indicator.center().x()) - 12, int(indicator.center().y()) - 12, 24, 24),
            materialIconPixmap(glyph, iconColor, 24, devicePixelRatioF()));
        const QFont font = labelFont(theme, selected);
        painter.setFont(font);
        painter.setPen(selected ? c.onSurface : c.onSurfaceVariant);
        // Elided in the same font it is drawn in, since the bold label of the selected item is
        // usually wider.
        const QString label = QFontMetrics(font).elidedText(text(), Qt::ElideRight, width() - 4);
        // The label starts 4 below the indicator, at 12 + 32 + 4 = 48 in the normal bar, and its
        // box takes the measured line height so that tall scripts are not clipped.
        painter.drawText(QRect(0, int(indicator.bottom()) + 4, width(), lineHeightOf(label, font)),
            Qt::AlignHCenter | Qt::AlignTop, label);
    }

private:
    NavigationBar::Destination m_destination;
};

} // namespace

NavigationBar::NavigationBar(QList<Destination> destinations, QWidget* parent)
    : QWidget(parent)
    , m_destinations(std::move(destinations))
{
    setObjectName(QStringLiteral("navigation-bar"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 0, 8, 0);
    layout->setSpacing(8);
    for (int i = 0; i < m_destinations.size(); ++i) {
        auto* item = new DestinationItem(m_destinations[i], this);
        // Equal stretch shares the width evenly, whatever the label lengths.
        layout->addWidget(item, 1);
        m_items << item;
        connect(item, &QAbstractButton::clicked, this, [this, i] {
            // Clicking a checkable button toggles it, so a click on the selected item has just
            // unchecked it; this checks it again before the signal goes out.
            setSelectedIndex(i);
            emit destinationSelected(i);
        });
    }
    // The first destination starts selected, without a signal. With no destinations the range
    // check makes this do nothing.
    setSelectedIndex(0);
}

void NavigationBar::setSelectedIndex(int index)
{
    // An index out of range leaves the selection alone. setChecked() does not emit clicked(), so
    // selecting from code never emits destinationSelected().
    if (index < 0 || index >= m_items.size())
        return;
    m_selected = index;
    for (int i = 0; i < m_items.size(); ++i)
        static_cast<QAbstractButton*>(m_items[i])->setChecked(i == index);
}

QWidget* NavigationBar::destinationWidget(int index) const
{
    return index >= 0 && index < m_items.size() ? m_items[index] : nullptr;
}

void NavigationBar::setDense(bool dense)
{
    m_dense = dense;
    // The cast holds because the constructor fills m_items with DestinationItem objects alone.
    for (QWidget* item : m_items)
        static_cast<DestinationItem*>(item)->dense = dense;
    updateGeometry();
    update();
}

QSize NavigationBar::sizeHint() const
{
    return QSize(m_items.size() * 72, m_dense ? 56 : 80);
}

int NavigationBar::labelledHeight(int baseHeight) const
{
    // The room the labels were laid out for: the Latin face's 16 pixels.
    constexpr int latinLine = 16;
    const ThemeData& theme = Theme::of(this);
    int tallest = latinLine;
    // Measured in the bold font, since any label may become the selected one.
    for (const Destination& destination : m_destinations)
        tallest = std::max(tallest, lineHeightOf(destination.label, labelFont(theme, true)));
    // With a tallest label of 22 and a base of 80 the answer is 86; `tallest` starts at the Latin
    // line, so it never falls below the base.
    return baseHeight + tallest - latinLine;
}

void NavigationBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Theme::of(this).navigationBarBackground);
}

TabBar::TabBar(QWidget* parent)
    : QTabBar(parent)
{
    setObjectName(QStringLiteral("tab-bar"));
    setDrawBase(false);
    setExpanding(true);
    setDocumentMode(true);
}

void TabBar::paintEvent(QPaintEvent*)
{
    // The base class is not called: background, divider, labels and underline are all drawn here.
    const ThemeData& theme = Theme::of(this);
    const ColorScheme& c = theme.colors;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), theme.scaffoldBackground);
    painter.fillRect(QRect(0, height() - 1, width(), 1), theme.divider);
    const QFont font = theme.text.titleSmall.font(theme.fontFamilies);
    painter.setFont(font);
    for (int i = 0; i < count(); ++i) {
        const QRect r = tabRect(i);
        const bool selected = i == currentIndex();
        // Disabled is tested first, so a disabled tab looks faded even while it is current.
        painter.setPen(
            !isTabEnabled(i) ? withOpacity(c.onSurface, 0.38) : (selected ? c.primary : c.onSurfaceVariant));
        painter.drawText(r, Qt::AlignCenter, tabText(i));
        if (selected) {
            const int textWidth = QFontMetrics(font).horizontalAdvance(tabText(i));
            painter.setPen(Qt::NoPen);
            painter.setBrush(c.primary);
            // The underline is as wide as the label, not the tab. QRect::bottom() is the last
            // pixel row, so in a tab 48 high starting at 0 it covers 45 to 48, flush with the edge
            // and over the divider.
            painter.drawRoundedRect(
                QRectF(r.center().x() - textWidth / 2.0, r.bottom() - 2, textWidth, 3), 1.5, 1.5);
        }
    }
}

} // namespace orvanta
