/*
 * Draws one place of a list as a bordered card: a header with name and location, optionally inside
 * a swipe row, and an optional extra widget below it. The tile decides from its options whether
 * the swipe row is needed; if so, that row gets a factory and asks for headers itself, in full or
 * compact form. A click or key press on a header emits tapped(), which leads to the onTap option.
 * New options replace the whole card, so a pointer taken from header() must not be kept across
 * setOptions().
 */
#include "places/ui/place_list_tile.h"

#include "places/ui/place_location_text.h"
#include "places/ui/place_status_icon.h"
#include "toolkit/clamped_text.h"
#include "toolkit/icons.h"
#include "toolkit/theme.h"
#include "ui/shared/bordered_list_entry.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace orvanta {

namespace {

constexpr char32_t kVisitedSwipeIcon = MaterialIcons::radioUnchecked;
constexpr char32_t kWishSwipeIcon = 0xe92d; // check circle, outlined

// The match is exact; a place with another status counts as still to visit.
bool isVisited(const SavedPlace& place)
{
    return place.visitStatus == QLatin1String("visited");
}


} // namespace

PlaceRowHeader::PlaceRowHeader(const PlaceListTileOptions& options, bool compact, QWidget* parent)
    : QWidget(parent)
    , m_compact(compact)
{
    setObjectName(QStringLiteral("place-row-header"));
    // Without onTap the header takes no focus, so the keyboard cannot reach it. tapped() is still
    // emitted on a click; only the connection further down depends on the option.
    setFocusPolicy(options.onTap ? Qt::StrongFocus : Qt::NoFocus);
    setCursor(options.onTap ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setAccessibleName(options.place.name);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 8, compact ? 16 : 8, 8);
    layout->setSpacing(16);
    if (!compact) {
        if (options.leading) {
            // The factory runs once for each full header, and the header takes ownership. It must
            // return a new, non-null widget every time, not one shared between rows.
            m_leading = options.leading();
            m_leading->setParent(this);
        } else {
            m_leading = new PlaceStatusIcon(options.place, this);
        }
        layout->addWidget(m_leading, 0, Qt::AlignVCenter);
    }
    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_title = new ClampedText(options.place.name, this);
    m_title->setObjectName(QStringLiteral("place-row-name"));
    if (compact)
        m_title->setMaxLines(2);
    column->addWidget(m_title);
    // A value of 1 leaves the location out and shows the name alone, in both forms. Otherwise the
    // full header passes the number on, 3 by default, while the compact one passes 2 whatever the
    // option says.
    const int rows = options.rows.value_or(3);
    if (rows != 1) {
        column->addSpacing(5);
        m_location = new PlaceLocationText(options.place, compact ? 2 : rows, compact ? std::optional<int>(2) : std::nullopt, this);
        column->addWidget(m_location);
    }
    layout->addLayout(column, 1);
    if (!compact) {
        m_chevron = new QLabel(this);
        m_chevron->setObjectName(QStringLiteral("place-row-chevron"));
        m_chevron->setFixedSize(20, 20);
        m_trailing = m_chevron;
        layout->addWidget(m_chevron, 0, Qt::AlignVCenter);
    }
    if (options.onTap)
        connect(this, &PlaceRowHeader::tapped, this, options.onTap);
    // Comes last because it styles m_title and m_chevron, which must exist by then.
    applyTheme();
}

// Fonts, colours and the chevron's pixmap are copied from the theme, so this has to run again
// after each theme change. It styles the child widgets only: changing this widget's own palette or
// style here could re-enter changeEvent(). The compact form has no chevron, hence the check.
void PlaceRowHeader::applyTheme()
{
    const ThemeData& theme = Theme::of(this);
    QFont titleFont = theme.text.bodyLarge.font(theme.fontFamilies);
    titleFont.setWeight(QFont::DemiBold);
    m_title->setFont(titleFont);
    m_title->setColor(theme.colors.onSurface);
    if (m_chevron)
        m_chevron->setPixmap(materialIconPixmap(MaterialIcons::chevronRight, theme.colors.onSurfaceVariant, 20, devicePixelRatioF()));
}

void PlaceRowHeader::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // A header built by the swipe row has no parent at first: its theme is known once placed.
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        applyTheme();
}

void PlaceRowHeader::mouseReleaseEvent(QMouseEvent* event)
{
    QWidget::mouseReleaseEvent(event);
    // Dragging off the header before letting go cancels the tap, as with a button.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit tapped();
}

void PlaceRowHeader::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        emit tapped();
        // Returning without the base class keeps the event accepted, so the key does not travel on
        // to the parent widgets; other keys do.
        return;
    }
    QWidget::keyPressEvent(event);
}

void PlaceRowHeader::paintEvent(QPaintEvent*)
{
    if (!m_hovered && !hasFocus())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor overlay = Theme::of(this).colors.onSurface;
    // Focus wins over hover: a header with both gets the stronger 0.12, not the sum. The tint lies
    // behind the texts, since child widgets are painted after their parent.
    overlay.setAlphaF(hasFocus() ? 0.12 : 0.06);
    painter.setPen(Qt::NoPen);
    painter.setBrush(overlay);
    painter.drawRoundedRect(QRectF(rect()), 13, 13);
}

// Hover needs an explicit update() here and in leaveEvent(); a change of focus is repainted by
// QWidget's own focus handlers.
void PlaceRowHeader::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    m_hovered = true;
    update();
}

void PlaceRowHeader::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    m_hovered = false;
    update();
}

PlaceListTile::PlaceListTile(PlaceListTileOptions options, QWidget* parent)
    : QWidget(parent)
    , m_options(std::move(options))
{
    setObjectName(QStringLiteral("place-list-tile"));
    // The layout must exist before build(), which ends by adding the card to it.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    build();
}

PlaceListTile::~PlaceListTile() = default;

void PlaceListTile::setOptions(PlaceListTileOptions options)
{
    m_options = std::move(options);
    build();
}

QString PlaceListTile::swipeKey(const SavedPlace& place)
{
    // An id "p7" gives "archive-place-p7"; a place without an id uses its name, so two such places
    // with the same name share one key.
    return QStringLiteral("archive-place-") + place.id.value_or(place.name);
}

PlaceRowHeader* PlaceListTile::header() const
{
    // Exactly one of m_swipe and m_header is set after a build. With a swipe row the header is
    // that row's content, and the result is null if the content is of another type.
    if (m_swipe)
        return qobject_cast<PlaceRowHeader*>(m_swipe->content());
    return m_header;
}

void PlaceListTile::build()
{
    delete m_card;
    // These pointed into the card just deleted. Only one branch below sets m_swipe, so a leftover
    // value would send header() to a destroyed widget.
    m_swipe = nullptr;
    m_header = nullptr;
    m_below = nullptr;
    auto* column = new QWidget;
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(0);
    // Either one is enough for a swipe row: a tile with a status toggle and no actions still gets
    // it.
    if (m_options.actions.empty() && !m_options.onToggleStatus) {
        m_header = new PlaceRowHeader(m_options, false, column);
        columnLayout->addWidget(m_header);
    } else {
        ArchiveSwipeRow::Config config;
        // The factory keeps its own copy of the options, so headers built later depend neither on
        // the tile nor on m_options. They are created without a parent and pick up their theme
        // once placed.
        const PlaceListTileOptions options = m_options;
        config.builder = [options](bool compact) -> QWidget* { return new PlaceRowHeader(options, compact); };
        config.actions = m_options.actions;
        config.enabled = true;
        config.onStatus = m_options.onToggleStatus;
        config.statusLabel = m_options.statusLabel;
        const bool visited = isVisited(m_options.place);
        // The icon is the opposite of the present state: an empty circle for a visited place, a
        // check for one still to visit.
        config.statusIcon = visited ? kVisitedSwipeIcon : kWishSwipeIcon;
        config.visited = visited;
        const QString key = swipeKey(m_options.place);
        m_swipe = new ArchiveSwipeRow(std::move(config), key, column);
        m_swipe->setObjectName(key);
        columnLayout->addWidget(m_swipe);
    }
    if (m_options.below) {
        // Called again on each build, so it has to return a new widget. That widget sits under the
        // swipe row, not inside it.
        m_below = m_options.below();
        columnLayout->addWidget(m_below);
    }
    auto* card = new BorderedListEntry(column, 10, std::nullopt, this);
    m_card = card;
    layout()->addWidget(card);
}

} // namespace orvanta
