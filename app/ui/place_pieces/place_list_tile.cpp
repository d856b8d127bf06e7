#include "ui/place_pieces/place_list_tile.h"

#include "app_localizations.h"
#include "toolkit/clamped_text.h"
#include "toolkit/icons.h"
#include "toolkit/row_menu.h"
#include "toolkit/text_direction.h"
#include "toolkit/theme.h"
#include "toolkit/themed_glyph.h"
#include "ui/place_pieces/place_location_text.h"
#include "ui/place_pieces/place_status_icon.h"
#include "ui/shared/bordered_list_entry.h"
#include "ui/shared/texts_of.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>

namespace orvanta {

namespace {

constexpr int kLeadingSlotWidth = 34; // a 24-pixel emoji with room to spare
constexpr char32_t kVisitedSwipeIcon = MaterialIcons::radioUnchecked;
constexpr char32_t kWishSwipeIcon = 0xe92d; // check circle, outlined

bool isVisited(const SavedPlace& place)
{
    return place.visitStatus == QLatin1String("visited");
}

} // namespace

PlaceRowHeader::PlaceRowHeader(const PlaceListTileOptions& options, bool compact, QWidget* parent)
    : TapSurface(parent)
    , m_compact(compact)
{
    setObjectName(QStringLiteral("place-row-header"));
    setTappable(bool(options.onTap));
    setAccessibleName(options.place.name);
    auto* layout = new QHBoxLayout(this);
    // At the start and the end of the row, as the painted rows have them, whichever way it runs.
    setEdgeMargins(layout, 16, 8, compact ? 16 : 8, 8);
    layout->setSpacing(16);
    if (!compact) {
        if (options.leading) {
            m_leading = options.leading();
            m_leading->setParent(this);
        } else {
            m_leading = new PlaceStatusIcon(options.place, this);
        }
        // One slot for every kind of symbol, so the names line up: the pin is narrower than an
        // emoji, and emoji differ among themselves.
        auto* slot = new QWidget(this);
        slot->setObjectName(QStringLiteral("place-row-leading"));
        auto* slotLayout = new QHBoxLayout(slot);
        slotLayout->setContentsMargins(0, 0, 0, 0);
        slotLayout->addWidget(m_leading, 0, Qt::AlignCenter);
        slot->setFixedWidth(std::max(kLeadingSlotWidth, m_leading->sizeHint().width()));
        layout->addWidget(slot, 0, Qt::AlignVCenter);
    }
    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_title = new ClampedText(options.place.name, this);
    m_title->setObjectName(QStringLiteral("place-row-name"));
    if (compact)
        m_title->setMaxLines(2);
    column->addWidget(m_title);
    const int rows = options.rows.value_or(3);
    if (rows != 1) {
        column->addSpacing(5);
        m_location = new PlaceLocationText(
            options.place, compact ? 2 : rows, compact ? std::optional<int>(2) : std::nullopt, this);
        column->addWidget(m_location);
    }
    layout->addLayout(column, 1);
    if (!compact) {
        m_chevron
            = new ThemedGlyphLabel(MaterialIcons::chevronRight, &ColorScheme::onSurfaceVariant, 20, this);
        m_chevron->setObjectName(QStringLiteral("place-row-chevron"));
        m_chevron->setFixedSize(20, 20);
        m_trailing = m_chevron;
        layout->addWidget(m_chevron, 0, Qt::AlignVCenter);
    }
    m_onTap = options.onTap;
    m_customLeading = bool(options.leading);
    connect(this, &PlaceRowHeader::tapped, this, [this] {
        // Copied first: the tap may bind this header to another place.
        const auto onTap = m_onTap;
        if (onTap)
            onTap();
    });
    applyTheme();
}

bool PlaceRowHeader::canShow(const PlaceListTileOptions& options) const
{
    return !m_compact && !m_customLeading && !options.leading
        && (options.rows.value_or(3) == 1) == (m_location == nullptr);
}

void PlaceRowHeader::bind(const PlaceListTileOptions& options)
{
    setTappable(bool(options.onTap));
    setAccessibleName(options.place.name);
    m_onTap = options.onTap;
    m_title->setText(options.place.name);
    if (auto* status = qobject_cast<PlaceStatusIcon*>(m_leading))
        status->setPlace(options.place);
    if (m_location)
        m_location->setPlace(options.place, options.rows.value_or(3));
}

void PlaceRowHeader::applyTheme()
{
    const ThemeData& theme = Theme::of(this);
    QFont titleFont = theme.text.bodyLarge.font(theme.fontFamilies);
    titleFont.setWeight(QFont::DemiBold);
    m_title->setFont(titleFont);
    m_title->setColor(theme.colors.onSurface);
}

void PlaceRowHeader::changeEvent(QEvent* event)
{
    TapSurface::changeEvent(event);
    // A header built by the swipe row has no parent at first: its theme is known once placed.
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::PaletteChange
        || event->type() == QEvent::StyleChange)
        applyTheme();
}

PlaceListTile::PlaceListTile(PlaceListTileOptions options, QWidget* parent)
    : QWidget(parent)
    , m_options(std::move(options))
{
    setObjectName(QStringLiteral("place-list-tile"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    build();
    RowMenu::attach(this, [this] {
        QList<RowMenuEntry> entries;
        if (m_options.onTap)
            entries.append({ textsOf(this).openReceivedContent(), m_options.onTap });
        if (m_swipe)
            entries.append(m_swipe->menuEntries());
        return entries;
    });
}

PlaceListTile::~PlaceListTile() = default;

void PlaceListTile::setOptions(PlaceListTileOptions options)
{
    // A long list binds rows to other places as it scrolls: a plain row keeps its widgets.
    const bool plain = options.actions.empty() && !options.onToggleStatus && !options.below;
    if (plain && m_header && !m_swipe && !m_below && m_header->canShow(options)) {
        m_options = std::move(options);
        m_header->bind(m_options);
        return;
    }
    // So does a swipe row at rest: its header is bound in place, only the actions change hands.
    // Building the row anew for every place scrolled past made a drag through a long list stutter.
    const bool swiped = !options.actions.empty() || options.onToggleStatus;
    auto* swipedHeader = m_swipe && !m_below ? qobject_cast<PlaceRowHeader*>(m_swipe->content()) : nullptr;
    if (swiped && !options.below && swipedHeader && swipedHeader->canShow(options)) {
        m_options = std::move(options);
        const QString key = swipeKey(m_options.place);
        if (m_swipe->rebind(swipeConfig(), key)) {
            m_swipe->setObjectName(key);
            swipedHeader->bind(m_options);
            return;
        }
        build();
        return;
    }
    m_options = std::move(options);
    build();
}

QString PlaceListTile::swipeKey(const SavedPlace& place)
{
    return QStringLiteral("archive-place-") + place.id.value_or(place.name);
}

PlaceRowHeader* PlaceListTile::header() const
{
    if (m_swipe)
        return qobject_cast<PlaceRowHeader*>(m_swipe->content());
    return m_header;
}

ArchiveSwipeRow::Config PlaceListTile::swipeConfig() const
{
    ArchiveSwipeRow::Config config;
    const PlaceListTileOptions options = m_options;
    config.builder = [options](bool compact) -> QWidget* { return new PlaceRowHeader(options, compact); };
    config.actions = m_options.actions;
    config.enabled = true;
    config.onStatus = m_options.onToggleStatus;
    config.statusLabel = m_options.statusLabel;
    const bool visited = isVisited(m_options.place);
    config.statusIcon = visited ? kVisitedSwipeIcon : kWishSwipeIcon;
    config.visited = visited;
    return config;
}

void PlaceListTile::build()
{
    if (m_card) {
        // Binding may come from inside the old row's own handlers (a tap or a swipe that changed
        // the list), so the old card goes once they have returned.
        m_card->hide();
        layout()->removeWidget(m_card);
        m_card->deleteLater();
        m_card = nullptr;
    }
    m_swipe = nullptr;
    m_header = nullptr;
    m_below = nullptr;
    auto* column = new QWidget;
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(0);
    if (m_options.actions.empty() && !m_options.onToggleStatus) {
        m_header = new PlaceRowHeader(m_options, false, column);
        columnLayout->addWidget(m_header);
    } else {
        const QString key = swipeKey(m_options.place);
        m_swipe = new ArchiveSwipeRow(swipeConfig(), key, column);
        m_swipe->setObjectName(key);
        columnLayout->addWidget(m_swipe);
    }
    if (m_options.below) {
        m_below = m_options.below();
        columnLayout->addWidget(m_below);
    }
    auto* card = new BorderedListEntry(column, 10, std::nullopt, this);
    m_card = card;
    layout()->addWidget(card);
}

} // namespace orvanta
