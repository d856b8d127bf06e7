#include "ui/shared/settings_body.h"

#include "state/appearance_state.h"
#include "toolkit/icons.h"
#include "toolkit/list_row.h"
#include "toolkit/theme.h"

#include <QPainter>
#include <QVBoxLayout>

namespace orvanta {

namespace {

// The scrolling content of a settings page: as tall as its cards need at the width it is given.
// Its minimum would otherwise be the cards' minimum at their narrowest, where wrapped texts are
// tallest, and the page could scroll that far past its last card.
class SettingsHolder : public QWidget {
public:
    QSize minimumSizeHint() const override { return { QWidget::minimumSizeHint().width(), 0 }; }
};

} // namespace

SettingsBody::SettingsBody(const QList<QWidget*>& cards, QWidget* parent)
    : QScrollArea(parent)
{
    setObjectName(QStringLiteral("settings-body"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tab goes straight to the cards' controls (the page itself has nothing to mark); their unused
    // keys still rise to the scroll area.
    setFocusPolicy(Qt::ClickFocus);
    auto* holder = new SettingsHolder;
    holder->setAutoFillBackground(false);
    auto* outer = new QHBoxLayout(holder);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSizeConstraint(QLayout::SetNoConstraint);
    m_column = new QWidget(holder);
    m_column->setObjectName(QStringLiteral("settings-column"));
    m_column->setMaximumWidth(kMaxWidth);
    m_layout = new QVBoxLayout(m_column);
    m_layout->setSpacing(12);
    m_layout->addStretch(1);
    outer->addWidget(m_column, 0, Qt::AlignHCenter | Qt::AlignTop);
    setWidget(holder);
    viewport()->setAutoFillBackground(false);
    for (QWidget* card : cards)
        addCard(card);
    refreshMargins();
}

void SettingsBody::addCard(QWidget* card)
{
    m_layout->insertWidget(m_layout->count() - 1, card);
}

void SettingsBody::showEvent(QShowEvent* event)
{
    QScrollArea::showEvent(event);
    if (!m_watching)
        if (AppearanceState* state = AppearanceScope::of(this)) {
            m_watching = true;
            listenWhileAlive(state, this, [this] { refreshMargins(); });
        }
    refreshMargins();
}

void SettingsBody::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    // The column takes the full width up to its maximum.
    const QMargins margins = m_layout->contentsMargins();
    m_column->setFixedWidth(std::min(kMaxWidth, std::max(0, viewport()->width())));
    Q_UNUSED(margins)
}

void SettingsBody::refreshMargins()
{
    m_layout->setContentsMargins(AppearanceScope::pageInsets(this));
}

SettingsCard::SettingsCard(QWidget* content, QMargins padding, QWidget* parent)
    : QWidget(parent)
    , m_content(content)
    , m_padding(padding)
{
    setObjectName(QStringLiteral("settings-card"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(content);
    refresh();
}

QMargins SettingsCard::effectivePadding() const
{
    if (m_padding == QMargins(16, 16, 16, 16) && AppearanceScope::isCompact(this))
        return QMargins(10, 10, 10, 10);
    return m_padding;
}

void SettingsCard::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!m_watching)
        if (AppearanceState* state = AppearanceScope::of(this)) {
            m_watching = true;
            listenWhileAlive(state, this, [this] { refresh(); });
        }
    refresh();
}

void SettingsCard::refresh()
{
    // One pixel more on every side keeps the content off the outline.
    layout()->setContentsMargins(effectivePadding() + QMargins(1, 1, 1, 1));
    densityChanged(AppearanceScope::isCompact(this));
    update();
}

void SettingsCard::paintEvent(QPaintEvent*)
{
    const ThemeData& theme = Theme::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(theme.colors.surface);
    painter.setPen(QPen(theme.colors.outlineVariant, 1));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
}

SettingsMenuTile::SettingsMenuTile(char32_t leadingIcon, const QString& title, char32_t trailingIcon,
    std::function<void()> onTap, const QString& key, QWidget* parent)
    : SettingsCard(new ListRow, QMargins(), parent)
{
    auto* row = static_cast<ListRow*>(content());
    row->setTitle(title);
    row->setLeadingIcon(leadingIcon, 22);
    row->setTrailingIcon(trailingIcon, 20);
    row->setOnTap(std::move(onTap));
    if (!key.isEmpty())
        row->setObjectName(key);
    refresh();
}

void SettingsMenuTile::densityChanged(bool compact)
{
    row()->setDense(compact);
}

ListRow* SettingsMenuTile::row() const
{
    return static_cast<ListRow*>(content());
}

} // namespace orvanta
