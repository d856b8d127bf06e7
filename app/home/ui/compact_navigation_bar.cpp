/*
 * Paints a row of equally wide tabs, each an icon above a label, and reports a click to a callback
 * by its index. A click does not move the selection by itself: that takes a call to setSelected(),
 * which the bar passes on to its cells. Heights grow from the labels upwards: each label is
 * wrapped at the shared cell width, the tallest cell sets the height for all, and the bar adds its
 * insets and top line. Theme events blend the colours and lay the cells out again.
 */
#include "home/ui/compact_navigation_bar.h"

#include "toolkit/icons.h"
#include "toolkit/motion.h"
#include "toolkit/theme.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QTextLayout>
#include <algorithm>

namespace orvanta {

namespace {

constexpr int kIconSize = 21;
constexpr int kGap = 4;
constexpr int kMinCellHeight = 48;
constexpr QMargins kBarInsets(4, 4, 4, 6);
constexpr QMargins kContentInsets(2, 6, 2, 6);

QColor orFallback(const QColor& color, const QColor& fallback)
{
    // A default-constructed QColor is invalid, so a colour the theme leaves unset gives way to the
    // second one.
    return color.isValid() ? color : fallback;
}

QFont labelFont(const QWidget* context)
{
    const ThemeData& theme = Theme::of(context);
    QFont font = theme.text.labelSmall.font(theme.fontFamilies);
    font.setWeight(QFont::Bold);
    return font;
}

qreal wrappedHeight(const QString& text, const QFont& font, qreal width)
{
    QTextLayout layout(text, font);
    QTextOption option(Qt::AlignHCenter);
    // Breaks inside a word when the word alone is wider than the cell.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal height = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // Setting the width is what fills the line with text. It has to come before the height is
        // read and before the next createLine(), which continues where this line ended.
        line.setLineWidth(width);
        height += line.height();
    }
    layout.endLayout();
    return height;
}

// Marks the cells for the accessibility factory, which sees every object of the process.
constexpr char kCompactTabProperty[] = "orvanta-compact-tab";

// One destination: a single accessible button whose label is read once.
class CompactTabCell : public QAbstractButton {
public:
    CompactTabCell(const CompactNavigationBar::Tab& tab, int index, QWidget* parent)
        : QAbstractButton(parent)
        , m_tab(tab)
    {
        setProperty(kCompactTabProperty, true);
        setObjectName(QStringLiteral("compact-tab-") + QString::number(index));
        setAccessibleName(tab.label);
        setFocusPolicy(Qt::TabFocus);
        setCursor(Qt::PointingHandCursor);
        // Repaints on hover for the state layer.
        setAttribute(Qt::WA_Hover);
    }

    // Adds up insets, icon, gap and wrapped label, rounded up. A label 15 high gives 6 + 21 + 4 +
    // 15 + 6 = 52, and one of 30 gives 67. Anything lower than 48 is raised to 48.
    int heightFor(int width) const
    {
        const qreal text = wrappedHeight(
            m_tab.label, labelFont(this), width - kContentInsets.left() - kContentInsets.right());
        return std::max(kMinCellHeight,
            int(std::ceil(kContentInsets.top() + kIconSize + kGap + text + kContentInsets.bottom())));
    }

    void setSelected(bool selected, bool animate)
    {
        m_selected = selected;
        const QColor target = CompactNavigationBar::cellBackground(this, selected);
        // The blend starts from the colour now on screen, even in the middle of an earlier blend.
        // Before the first call there is none, so it starts at the target and nothing seems to
        // move.
        const QColor from = m_background.isValid() ? m_background : target;
        Motion::animate(
            this, "cell", from, target, animate ? Motion::themeChange : 0, [this](const QVariant& value) {
                m_background = value.value<QColor>();
                update();
            });
        // Tells assistive tools to read the state again, so m_selected has to be updated before
        // this.
        QAccessibleEvent event(this, QAccessible::StateChanged);
        QAccessible::updateAccessibility(&event);
    }
    bool isSelected() const { return m_selected; }
    const CompactNavigationBar::Tab& tab() const { return m_tab; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 12, 12);
        painter.setClipPath(shape);
        if (m_background.alpha() > 0)
            painter.fillPath(shape, m_background);
        const QColor content = CompactNavigationBar::contentColor(this, m_selected);
        // One layer covers all three states. A press gives 0.12 and takes precedence over hover
        // and focus, which give 0.08 and do not add up.
        if (isDown() || hasFocus() || underMouse())
            painter.fillPath(shape, withOpacity(content, isDown() ? 0.12 : 0.08));
        const QRect inner = rect().marginsRemoved(kContentInsets);
        const QFont font = labelFont(this);
        const qreal text = wrappedHeight(m_tab.label, font, inner.width());
        // Centres icon and label as one block, which matters when a neighbour's longer label makes
        // the cell taller. With a label 15 high the block is 40, so in a cell of 67 it starts at 6
        // + (55 - 40) / 2 = 13.5.
        const qreal top = inner.top() + (inner.height() - (kIconSize + kGap + text)) / 2;
        // QRect::center() works with the last pixel inside the rectangle and rounds down. An inner
        // area from 2 to 85 gives 43 while its middle is 44, hence the added 1.
        painter.drawPixmap(QPointF(inner.center().x() + 1 - kIconSize / 2.0, top),
            materialIconPixmap(m_tab.icon, content, kIconSize, devicePixelRatioF()));
        painter.setFont(font);
        painter.setPen(content);
        painter.drawText(QRectF(inner.left(), top + kIconSize + kGap, inner.width(), text),
            Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, m_tab.label);
    }

private:
    CompactNavigationBar::Tab m_tab;
    bool m_selected = false;
    QColor m_background;
};

class CompactTabAccessible : public QAccessibleWidget {
public:
    explicit CompactTabAccessible(CompactTabCell* cell)
        : QAccessibleWidget(cell, QAccessible::Button, QAccessibleActionInterface::pressAction())
    { }
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return static_cast<CompactTabCell*>(widget())->tab().label;
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.selectable = true;
        state.selected = static_cast<CompactTabCell*>(widget())->isSelected();
        return state;
    }
    // The icon and the text are painted: the cell has no children to read.
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    void doAction(const QString& name) override
    {
        // Goes through click(), so a press from assistive tools takes the same path to the
        // callback as the mouse.
        if (name == pressAction())
            static_cast<CompactTabCell*>(widget())->click();
        else
            QAccessibleWidget::doAction(name);
    }
};

// Asked about every object, the web engine's too, whose classes carry no type information that
// dynamic_cast could read: a cell is known by its class name and its mark instead.
QAccessibleInterface* compactTabAccessibleFactory(const QString& className, QObject* object)
{
    // The cell declares no Q_OBJECT, so its meta-object carries the base class's name, which other
    // buttons can share. The mark tells them apart, and the cast below holds only as long as
    // nothing but CompactTabCell sets that property.
    if (className == QLatin1String("QAbstractButton") && object
        && object->property(kCompactTabProperty).toBool())
        return new CompactTabAccessible(static_cast<CompactTabCell*>(object));
    // Null leaves the object to Qt's other factories.
    return nullptr;
}

} // namespace

CompactNavigationBar::CompactNavigationBar(
    QList<Tab> tabs, int selected, std::function<void(int)> onSelect, QWidget* parent)
    : QWidget(parent)
    , m_tabs(std::move(tabs))
    , m_selected(selected)
    , m_onSelect(std::move(onSelect))
{
    // The initialiser of a local static runs once, so the factory is installed with the first bar
    // and later bars skip it.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(compactTabAccessibleFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled)
    setObjectName(QStringLiteral("compact-navigation-bar"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    for (int i = 0; i < m_tabs.size(); ++i) {
        auto* cell = new CompactTabCell(m_tabs[i], i, this);
        // The index is captured by value and equals the cell's position in m_cells, because cells
        // are appended in tab order.
        connect(cell, &QAbstractButton::clicked, this, [this, i] {
            if (m_onSelect)
                m_onSelect(i);
        });
        m_cells << cell;
    }
    // Gives the cells their first background and selection, without a blend.
    refreshColors(false);
}

QWidget* CompactNavigationBar::cell(int index) const
{
    // An index outside the list gives null, so callers have to check the result.
    return index >= 0 && index < m_cells.size() ? m_cells[index] : nullptr;
}

void CompactNavigationBar::setSelected(int selected)
{
    if (selected == m_selected)
        return;
    m_selected = selected;
    // Every cell is told, so the old one loses the selection in the same pass. An index that
    // matches no cell, such as -1, leaves none selected.
    for (int i = 0; i < m_cells.size(); ++i)
        static_cast<CompactTabCell*>(m_cells[i])->setSelected(i == m_selected, true);
}

QColor CompactNavigationBar::contentColor(const QWidget* context, bool selected)
{
    const ColorScheme& colors = Theme::of(context).colors;
    // Each choice parallels cellBackground(): the container colour goes with its own content
    // colour, and primary with onPrimary.
    return selected ? orFallback(colors.onPrimaryContainer, colors.onPrimary)
                    : orFallback(colors.onSurfaceVariant, colors.onSurface);
}

QColor CompactNavigationBar::cellBackground(const QWidget* context, bool selected)
{
    const ColorScheme& colors = Theme::of(context).colors;
    return selected ? orFallback(colors.primaryContainer, colors.primary) : QColor(Qt::transparent);
}

void CompactNavigationBar::refreshColors(bool animate)
{
    const QColor surface = Theme::of(this).colors.surface;
    // m_surface holds the colour being painted and not the theme's, so it lags behind while a
    // blend runs.
    if (surface != m_surface) {
        const QColor from = m_surface.isValid() && animate ? m_surface : surface;
        Motion::animate(
            this, "surface", from, surface, animate ? Motion::themeChange : 0, [this](const QVariant& value) {
                m_surface = value.value<QColor>();
                update();
            });
    }
    // Runs even when the surface is unchanged, since the cells use other theme colours that may
    // have changed.
    for (int i = 0; i < m_cells.size(); ++i)
        static_cast<CompactTabCell*>(m_cells[i])->setSelected(i == m_selected, animate);
}

int CompactNavigationBar::cellWidth(int width) const
{
    if (m_cells.isEmpty())
        return 0;
    const int inner = width - kBarInsets.left() - kBarInsets.right();
    // Two pixels come off each share, one for either side. With 4 tabs at width 360 the inner
    // width is 352, the share 88 and the cell 86. The result never drops below 1, however narrow
    // the bar.
    return std::max(1, inner / int(m_cells.size()) - 2);
}

int CompactNavigationBar::cellHeight(int width) const
{
    const int cw = cellWidth(width);
    int tallest = kMinCellHeight;
    for (QWidget* cell : m_cells)
        tallest = std::max(tallest, static_cast<CompactTabCell*>(cell)->heightFor(cw));
    return tallest;
}

int CompactNavigationBar::heightForWidth(int width) const
{
    // The top border line takes one pixel above the insets.
    return 1 + kBarInsets.top() + cellHeight(width) + kBarInsets.bottom();
}

QSize CompactNavigationBar::sizeHint() const
{
    // Measured at 360 or more, so a bar that has not been given its width yet does not ask for the
    // height of heavily wrapped labels.
    const int width = std::max(this->width(), 360);
    return { width, heightForWidth(width) };
}

QSize CompactNavigationBar::minimumSizeHint() const
{
    // Allows 40 pixels for each tab, so 5 tabs need at least 200.
    return { int(m_cells.size()) * 40, heightForWidth(std::max(width(), int(m_cells.size()) * 40)) };
}

void CompactNavigationBar::layoutCells()
{
    if (m_cells.isEmpty())
        return;
    const int inner = width() - kBarInsets.left() - kBarInsets.right();
    // Kept as a fraction so that the leftover pixels spread over the row. With 5 tabs at width 360
    // the share is 70.4 and the cells start at 5, 75, 146, 216 and 287, each 68 wide.
    const qreal share = qreal(inner) / m_cells.size();
    const int cw = cellWidth(width());
    const int ch = cellHeight(width());
    // The tabs run in the reading direction: the first one stands on the right in a right-to-left
    // language, as in the standard layout's bar.
    const bool mirrored = layoutDirection() == Qt::RightToLeft;
    for (int i = 0; i < m_cells.size(); ++i) {
        const int x = kBarInsets.left() + int(std::round(share * i)) + 1;
        const QRect cell(x, 1 + kBarInsets.top(), cw, ch);
        m_cells[i]->setGeometry(mirrored ? QStyle::visualRect(Qt::RightToLeft, rect(), cell) : cell);
    }
    // The labels may wrap differently at the new width. The parent layout is asked again only when
    // the height does not fit, so a bar with the right height causes no further layout pass.
    if (height() != heightForWidth(width()))
        updateGeometry();
}

void CompactNavigationBar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutCells();
}

void CompactNavigationBar::changeEvent(QEvent* event)
{
    // Label fonts come from the theme too, so the cells are measured again after the colours. A
    // change of direction only moves them.
    if (isThemeEvent(event->type())) {
        refreshColors(true);
        layoutCells();
    } else if (event->type() == QEvent::LayoutDirectionChange) {
        layoutCells();
    }
    QWidget::changeEvent(event);
}

void CompactNavigationBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Uses the blended colour, so the surface changes gradually. The line drawn after it fills the
    // one pixel that heightForWidth() adds at the top.
    painter.fillRect(rect(), m_surface);
    const ColorScheme& colors = Theme::of(this).colors;
    painter.fillRect(QRect(0, 0, width(), 1), orFallback(colors.outline, colors.onSurface));
}

} // namespace orvanta
