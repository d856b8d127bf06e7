/*
 * Builds one tappable card of a list: an icon, a title over its subtitle, and a trailing column
 * with the amount and, when the arguments carry a delete callback, a button under it. The
 * constructor creates the child widgets and keeps the arguments, whose tap callback the handlers
 * run on a left release inside the card or on Return, Enter or Space. Resizing recomputes the
 * amount column's width and the side the amount leans to, and painting adds a ring while the card
 * has keyboard focus.
 */
#include "journeys/ui/journey_entry_tile.h"

#include "toolkit/buttons.h"
#include "toolkit/icons.h"
#include "toolkit/theme.h"
#include "toolkit/themed_glyph.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace orvanta {

namespace {

constexpr char32_t kDustbinIcon = 0xe92e; // delete_outline
constexpr double kAmountShare = 0.32;

} // namespace

JourneyEntryTile::JourneyEntryTile(JourneyEntryTileArgs args, QWidget* parent)
    : QWidget(parent)
    , m_args(std::move(args))
{
    const ThemeData& theme = Theme::of(parent ? parent : this);
    // Without a tap callback the tile takes no focus, so Tab passes it by and paintEvent draws no
    // ring.
    setFocusPolicy(m_args.onTap ? Qt::StrongFocus : Qt::NoFocus);
    setCursor(m_args.onTap ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setAccessibleName(m_args.title);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(12);

    auto* icon = new ThemedGlyphLabel(m_args.icon, &ColorScheme::primary, 24, this);
    icon->setFixedSize(24, 24);
    // Top alignment keeps the icon beside the first title line when the texts wrap.
    row->addWidget(icon, 0, Qt::AlignTop);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(6);
    auto* title = new QLabel(m_args.title, this);
    title->setObjectName(QStringLiteral("journey-entry-title"));
    title->setWordWrap(true);
    QFont titleFont = theme.text.titleMedium.font(theme.fontFamilies);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    texts->addWidget(title);
    auto* subtitle = new QLabel(m_args.subtitle, this);
    subtitle->setObjectName(QStringLiteral("journey-entry-subtitle"));
    subtitle->setWordWrap(true);
    subtitle->setFont(theme.text.bodySmall.font(theme.fontFamilies));
    subtitle->setStyleSheet(QStringLiteral("color: %1").arg(theme.colors.onSurfaceVariant.name()));
    texts->addWidget(subtitle);
    row->addLayout(texts, 1);

    m_amountColumn = new QWidget(this);
    auto* column = new QVBoxLayout(m_amountColumn);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* amount = new QLabel(m_args.amount, m_amountColumn);
    amount->setObjectName(QStringLiteral("journey-entry-amount"));
    amount->setWordWrap(true);
    amount->setAlignment(Qt::AlignTrailing | Qt::AlignVCenter);
    QFont amountFont = theme.text.bodyLarge.font(theme.fontFamilies);
    amountFont.setWeight(QFont::Medium);
    amount->setFont(amountFont);
    column->addWidget(amount);
    if (m_args.onDelete) {
        auto* remove = new IconButton(kDustbinIcon, m_args.deleteTooltip, m_amountColumn);
        remove->setIconSize(20);
        if (!m_args.deleteKey.isEmpty())
            remove->setObjectName(m_args.deleteKey);
        connect(remove, &QAbstractButton::clicked, this, [this] {
            if (m_args.onDelete)
                m_args.onDelete();
        });
        column->addWidget(remove, 0, Qt::AlignTrailing);
    }
    // The stretch takes the spare height, so amount and button stay at the top beside a taller
    // text block.
    column->addStretch(1);
    row->addWidget(m_amountColumn, 0);
}

void JourneyEntryTile::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The amount keeps a fixed share of the width, so amounts line up from card to card.
    const int available = std::max(0, width() - 32);
    // The 32 taken off is the row's left and right margin of 16 each. A tile 400 wide leaves 368,
    // and 368 * 0.32 = 117.76 is cut to 117; a tile narrower than its margins gives 0 rather than
    // a negative width.
    m_amountColumn->setFixedWidth(int(available * kAmountShare));
    // An amount reads left to right in every language; aligned to the end of its own text, it sat
    // against the title in a right-to-left row. It keeps to the row's end, on whichever side that is.
    if (auto* amount = m_amountColumn->findChild<QLabel*>(QStringLiteral("journey-entry-amount")))
        amount->setAlignment(Qt::AlignAbsolute | Qt::AlignVCenter
            | (layoutDirection() == Qt::RightToLeft ? Qt::AlignLeft : Qt::AlignRight));
}

void JourneyEntryTile::mouseReleaseEvent(QMouseEvent* event)
{
    // A press dragged off the tile and released outside runs nothing, which lets the user back out
    // of a tap.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_args.onTap) {
        m_args.onTap();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void JourneyEntryTile::keyPressEvent(QKeyEvent* event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space)
        && m_args.onTap) {
        m_args.onTap();
        return;
    }
    QWidget::keyPressEvent(event);
}

void JourneyEntryTile::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    if (!hasFocus())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(Theme::of(this).colors.primary, 2);
    painter.setPen(pen);
    // The pen is 2 wide and straddles its path, so the inset of 2 keeps the whole stroke inside:
    // on a tile 400 wide the path runs from 2 to 398 and the ink from 1 to 399.
    painter.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), 12, 12);
}

} // namespace orvanta
