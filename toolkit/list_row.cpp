/*
 * Lays out a row as leading widget, title over subtitle, an invisible spacer that keeps the least
 * height, and trailing widget, and paints the state tints behind them. Changes to the row's
 * metrics go through refreshFloor() or refresh(); the latter reapplies margins, fonts, colours and
 * icon pixmaps from the current theme, and runs again on show and on theme or direction changes.
 * Mouse release and key presses meet in activate(), which emits the signal and then runs the tap
 * action. Card paints a rounded surface behind its content.
 */
#include "toolkit/list_row.h"

#include "toolkit/icons.h"
#include "toolkit/theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace orvanta {

ListRow::ListRow(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("list-row"));
    auto* layout = new QHBoxLayout(this);
    layout->setSpacing(16);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    m_title = new QLabel(this);
    m_title->setWordWrap(true);
    m_subtitle = new QLabel(this);
    m_subtitle->setWordWrap(true);
    m_subtitle->hide();
    texts->addWidget(m_title);
    texts->addWidget(m_subtitle);
    // Stretch 1 gives the texts all spare width, which pushes the trailing widget to the far edge.
    layout->addLayout(texts, 1);
    // The row's least height as an item of its own layout, so that the height asked for a given
    // width (what a scrolling page lays its content out by) keeps it too, not the size hints only.
    // Empty, it takes no width and no spacing.
    m_floor = new QSpacerItem(0, 0, QSizePolicy::Fixed, QSizePolicy::Fixed);
    layout->addSpacerItem(m_floor);
    setAttribute(Qt::WA_Hover, true);
    refresh();
}

void ListRow::setTitle(const QString& title)
{
    m_title->setText(title);
    setAccessibleName(title);
}

QString ListRow::title() const
{
    return m_title->text();
}

void ListRow::setSubtitle(const QString& subtitle)
{
    // An empty subtitle is hidden rather than left blank, so the least height falls back to the
    // one-line value; the floor depends on that visibility and is worked out after it.
    m_subtitle->setText(subtitle);
    m_subtitle->setVisible(!subtitle.isEmpty());
    refreshFloor();
}

QWidget* ListRow::makeIcon(char32_t icon, int size)
{
    auto* label = new QLabel(this);
    label->setFixedSize(size, size);
    label->setPixmap(
        materialIconPixmap(icon, Theme::of(this).colors.onSurfaceVariant, size, devicePixelRatioF()));
    return label;
}

void ListRow::setLeadingIcon(char32_t icon, int size)
{
    // The glyph and size are kept because the label holds a finished pixmap: refresh() needs them
    // to draw it again in another colour or pixel ratio.
    m_leadingIcon = icon;
    m_leadingSize = size;
    setLeading(makeIcon(icon, size));
}

void ListRow::setTrailingIcon(char32_t icon, int size)
{
    m_trailingIcon = icon;
    m_trailingSize = size;
    setTrailing(makeIcon(icon, size));
}

void ListRow::setLeading(QWidget* widget)
{
    // The row owns what is in the slot and deletes it when it is replaced; null just empties the
    // slot. The pointer is a QPointer, so a widget already deleted elsewhere reads as null here.
    delete m_leading;
    m_leading = widget;
    if (widget)
        static_cast<QHBoxLayout*>(layout())->insertWidget(0, widget, 0, Qt::AlignVCenter);
}

void ListRow::setTrailing(QWidget* widget)
{
    delete m_trailing;
    m_trailing = widget;
    // Appended after the texts and the floor spacer, so it stays last in reading direction.
    if (widget)
        static_cast<QHBoxLayout*>(layout())->addWidget(widget, 0, Qt::AlignVCenter);
}

void ListRow::setOnTap(std::function<void()> onTap)
{
    // An empty function turns the row back into plain content: no focus, no hand cursor, and
    // presses pass on to the parent.
    m_onTap = std::move(onTap);
    setFocusPolicy(m_onTap ? Qt::StrongFocus : Qt::NoFocus);
    setCursor(m_onTap ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void ListRow::setDense(bool dense)
{
    if (dense == m_dense)
        return;
    m_dense = dense;
    refresh();
}

void ListRow::setSelected(bool selected)
{
    m_selected = selected;
    update();
}

int ListRow::leastHeight() const
{
    // isVisibleTo() tells whether the subtitle would show once the row does; isVisible() would be
    // false for a row not on screen yet and give the one-line height.
    return m_subtitle->isVisibleTo(this) ? (m_dense ? 64 : 72) : (m_dense ? 48 : 56);
}

void ListRow::refreshFloor()
{
    const QMargins margins = layout()->contentsMargins();
    // The spacer sits inside the margins, so they are taken off first: a normal row with a
    // subtitle needs 72 - 8 - 8 = 56, a dense one without needs 48 - 4 - 4 = 40. A layout does not
    // notice changeSize() by itself, hence the invalidate().
    m_floor->changeSize(0, std::max(0, leastHeight() - margins.top() - margins.bottom()), QSizePolicy::Fixed,
        QSizePolicy::Fixed);
    layout()->invalidate();
}

QSize ListRow::sizeHint() const
{
    QSize size = QWidget::sizeHint();
    return QSize(size.width(), std::max(size.height(), leastHeight()));
}

QSize ListRow::minimumSizeHint() const
{
    // The minimum height equals the preferred one, so a tight layout cannot squeeze the row below
    // its floor.
    return QSize(QWidget::minimumSizeHint().width(), sizeHint().height());
}

void ListRow::refresh()
{
    const ThemeData& theme = Theme::of(this);
    // Margins are set before refreshFloor(), which subtracts them.
    layout()->setContentsMargins(16, m_dense ? 4 : 8, m_dense ? 16 : 24, m_dense ? 4 : 8);
    refreshFloor();
    m_title->setFont((m_dense ? theme.text.bodyMedium : theme.text.bodyLarge).font(theme.fontFamilies));
    m_subtitle->setFont(theme.text.bodyMedium.font(theme.fontFamilies));
    QPalette titlePalette = m_title->palette();
    titlePalette.setColor(QPalette::WindowText, theme.colors.onSurface);
    m_title->setPalette(titlePalette);
    QPalette subtitlePalette = m_subtitle->palette();
    subtitlePalette.setColor(QPalette::WindowText, theme.colors.onSurfaceVariant);
    m_subtitle->setPalette(subtitlePalette);
    // A zero glyph means no icon was set. The cast skips a slot that is empty or holds some other
    // control.
    if (m_leadingIcon)
        if (auto* label = qobject_cast<QLabel*>(m_leading.data()))
            label->setPixmap(materialIconPixmap(
                m_leadingIcon, theme.colors.onSurfaceVariant, m_leadingSize, devicePixelRatioF()));
    if (m_trailingIcon)
        if (auto* label = qobject_cast<QLabel*>(m_trailing.data()))
            label->setPixmap(materialIconPixmap(
                m_trailingIcon, theme.colors.onSurfaceVariant, m_trailingSize, devicePixelRatioF()));
    updateGeometry();
    update();
}

void ListRow::showEvent(QShowEvent* event)
{
    // The pixel ratio may differ once the row is on a real screen, so the icons are drawn again
    // here.
    QWidget::showEvent(event);
    refresh();
}

void ListRow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The trailing chevron points along the reading direction, which a language change may turn.
    if (isThemeEvent(event->type()) || event->type() == QEvent::LayoutDirectionChange)
        refresh();
}

void ListRow::paintEvent(QPaintEvent*)
{
    // A plain row paints nothing itself; its labels are child widgets and draw on their own.
    if (!m_onTap && !m_selected)
        return;
    const ThemeData& theme = Theme::of(this);
    QPainter painter(this);
    double opacity = 0;
    if (m_pressed)
        opacity = 0.12;
    else if (hasFocus())
        opacity = 0.12;
    else if (m_hovered)
        opacity = 0.08;
    // The selection fill goes first and the translucent state tint over it, so a selected row
    // still shows hover, focus and press.
    if (m_selected)
        painter.fillRect(rect(), theme.colors.secondaryContainer);
    if (opacity > 0)
        painter.fillRect(rect(), withOpacity(theme.colors.onSurface, opacity));
}

void ListRow::mousePressEvent(QMouseEvent* event)
{
    // Accepting the press makes this row receive the release too; a row without an action leaves
    // both to its parent.
    if (m_onTap && event->button() == Qt::LeftButton) {
        m_pressed = true;
        update();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void ListRow::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_pressed && event->button() == Qt::LeftButton) {
        // Cleared before activate(), since the action may run any code. A release outside the row
        // ends the press without activating, so dragging off cancels the tap.
        m_pressed = false;
        update();
        if (rect().contains(event->position().toPoint()))
            activate();
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void ListRow::keyPressEvent(QKeyEvent* event)
{
    if (m_onTap
        && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter
            || event->key() == Qt::Key_Space)) {
        activate();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ListRow::enterEvent(QEnterEvent* event)
{
    m_hovered = true;
    update();
    QWidget::enterEvent(event);
}

void ListRow::leaveEvent(QEvent* event)
{
    m_hovered = false;
    update();
    QWidget::leaveEvent(event);
}

void ListRow::activate()
{
    emit tapped();
    if (m_onTap) {
        // The action runs from a copy: it may call setOnTap() and replace the stored function
        // while it is still executing. The test above comes after the signal, whose receivers may
        // have cleared the action.
        auto onTap = m_onTap;
        onTap();
    }
}

Card::Card(QWidget* content, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("card"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (content)
        layout->addWidget(content);
}

void Card::setContent(QWidget* content)
{
    layout()->addWidget(content);
}

void Card::setOutlined(bool outlined)
{
    m_outlined = outlined;
    update();
}

void Card::paintEvent(QPaintEvent*)
{
    const ThemeData& theme = Theme::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(theme.cardColor);
    painter.setPen(m_outlined ? QPen(theme.colors.outlineVariant, 1) : Qt::NoPen);
    // Half a pixel in on each side centres the 1-pixel outline within the widget: at width 100 the
    // path runs from 0.5 to 99.5 and the stroke covers 0 to 100, with nothing clipped.
    painter.drawRoundedRect(
        QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), theme.cardRadius, theme.cardRadius);
}

} // namespace orvanta
