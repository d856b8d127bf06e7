/*
 * Builds one tappable row from its options and keeps its look and height in step with the
 * surrounding theme. The constructor creates the child widgets once, leaving the icon, count and
 * chevron null in a compact row, and ends by calling applyTheme. Later parent, palette or style
 * changes reach applyTheme through changeEvent. The three size methods share one floor,
 * minimumRowHeight, so layouts get the same least height whichever of them they ask.
 */
#include "ui/place_pieces/collection_list_tile.h"

#include "state/appearance_state.h"
#include "toolkit/clamped_text.h"
#include "toolkit/icons.h"
#include "toolkit/text_direction.h"
#include "toolkit/theme.h"
#include "toolkit/themed_glyph.h"
#include "ui/shared/collection_icon.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>

namespace orvanta {

CollectionListTile::CollectionListTile(Options options, QWidget* parent)
    : TapSurface(parent)
    , m_options(std::move(options))
{
    setObjectName(QStringLiteral("collection-list-tile"));
    setAccessibleName(m_options.name);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    auto* layout = new QHBoxLayout(this);
    // At the start and the end of the row, as the painted rows have them, whichever way it runs.
    setEdgeMargins(layout, 16, 8, m_options.compact ? 16 : 4, 8);
    layout->setSpacing(16);
    if (!m_options.compact) {
        std::optional<QColor> color;
        // The value is cut to its low 32 bits and read with its alpha: 4281558681 is 0xFF336699,
        // an opaque blue, while 0x00336699 would be fully transparent.
        if (m_options.color)
            color = QColor::fromRgba(QRgb(quint32(*m_options.color)));
        m_icon = new CollectionIcon(m_options.icon, color, this);
        layout->addWidget(m_icon, 0, Qt::AlignVCenter);
    }
    m_name = new ClampedText(m_options.name, this);
    m_name->setObjectName(QStringLiteral("collection-row-name"));
    if (m_options.compact)
        m_name->setMaxLines(4);
    layout->addWidget(m_name, 1, Qt::AlignVCenter);
    if (!m_options.compact) {
        m_count = new QLabel(QString::number(m_options.count), this);
        m_count->setObjectName(QStringLiteral("collection-row-count"));
        layout->addWidget(m_count, 0, Qt::AlignVCenter);
        m_chevron
            = new ThemedGlyphLabel(MaterialIcons::chevronRight, &ColorScheme::onSurfaceVariant, 20, this);
        m_chevron->setObjectName(QStringLiteral("collection-row-chevron"));
        m_chevron->setFixedSize(44, 44);
        m_chevron->setAlignment(Qt::AlignCenter);
        layout->addWidget(m_chevron, 0, Qt::AlignVCenter);
    }
    // An empty onTap is not connected, since calling an empty std::function throws.
    if (m_options.onTap)
        connect(this, &CollectionListTile::tapped, this, m_options.onTap);
    applyTheme();
}

int CollectionListTile::minimumRowHeight() const
{
    // This is the appearance scope's compactness, not Options::compact, so a tile with only its
    // name can still be 76 high.
    return AppearanceScope::isCompact(this) ? 60 : 76;
}

QSize CollectionListTile::minimumSizeHint() const
{
    const QSize hint = QWidget::minimumSizeHint();
    return { hint.width(), std::max(hint.height(), minimumRowHeight()) };
}

int CollectionListTile::heightForWidth(int width) const
{
    // A layout height of 52 for this width is raised to 76, while a name wrapping to a height of
    // 100 keeps 100.
    return std::max(layout()->totalHeightForWidth(width), minimumRowHeight());
}

QSize CollectionListTile::sizeHint() const
{
    const QSize hint = QWidget::sizeHint();
    return { hint.width(), std::max(hint.height(), minimumRowHeight()) };
}

// Sets fonts and colours on the children only; changing the tile's own palette here would re-enter
// through changeEvent.
void CollectionListTile::applyTheme()
{
    const ThemeData& theme = Theme::of(this);
    QFont nameFont = theme.text.bodyMedium.font(theme.fontFamilies);
    nameFont.setWeight(QFont::DemiBold);
    m_name->setFont(nameFont);
    m_name->setColor(theme.colors.onSurface);
    if (m_count) {
        m_count->setFont(theme.text.bodySmall.font(theme.fontFamilies));
        QPalette palette = m_count->palette();
        palette.setColor(QPalette::WindowText, theme.colors.onSurface);
        m_count->setPalette(palette);
    }
    // New fonts or a changed density alter the size hints, so the parent layout has to ask for
    // them again.
    updateGeometry();
}

void CollectionListTile::changeEvent(QEvent* event)
{
    TapSurface::changeEvent(event);
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::PaletteChange
        || event->type() == QEvent::StyleChange)
        applyTheme();
}

} // namespace orvanta
