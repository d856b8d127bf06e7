#include "home/ui/home_map_tab.h"

#include "app_localizations.h"
#include "home/ui/compact_map_dock.h"
#include "home/ui/home_map_list_model.h"
#include "links/map.h"
#include "models/folded_place_names.h"
#include "shell/frame_callbacks.h"
#include "state/appearance_state.h"
#include "state/places_state.h"
#include "toolkit/buttons.h"
#include "toolkit/icons.h"
#include "toolkit/progress.h"
#include "toolkit/shortcut_text.h"
#include "toolkit/theme.h"
#include "toolkit/wrapped_label.h"
#include "ui/place_pieces/place_list_view.h"
#include "ui/place_pieces/place_row_delegate.h"
#include "ui/place_pieces/place_swipe_actions.h"
#include "ui/shared/button_help.h"
#include "ui/shared/main_add_button.h"
#include "ui/shared/name_order_menu.h"
#include "ui/shared/texts_of.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QScopeGuard>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace orvanta {

namespace {

constexpr char32_t kMapViewIcon = 0xe55b, kListIcon = 0xe896, kFilterActiveIcon = 0xef4f,
                   kFilterIcon = 0xe152, kMyLocationIcon = 0xe55c;
constexpr int kMapButtonMargin = 12;
constexpr int kEmptyTitleSide = 24, kEmptyTitleBottom = 98;
constexpr int kEmptyTitleMinWindowHeight = 600;
constexpr int kSearchPanelGap = 8, kSearchPanelRoom = 220;
// The list's room at the sides and at the top, and below its last row for the add button.
constexpr int kListSide = 20, kListTop = 12, kListBottom = 102;

} // namespace

HomeMapPlaces homeMapPlaces(const QList<SavedPlace>& places, const QList<PlaceCollection>& collections,
    const QList<PlaceTag>& tags, const MapPlaceFilters& filters, NameOrder order)
{
    const FoldedPlaceNames folded;
    return homeMapPlaces(places, folded.of(places), collections, tags, filters, order);
}

HomeMapPlaces homeMapPlaces(const QList<SavedPlace>& places, const QList<QString>& foldedNames,
    const QList<PlaceCollection>& collections, const QList<PlaceTag>& tags, const MapPlaceFilters& filters,
    NameOrder order)
{
    Q_ASSERT(foldedNames.size() == places.size());
    HomeMapPlaces result;
    result.options = MapCollectionFilter::options(collections, tags, places);
    result.shown = filters.withAvailable(result.options);
    result.cached = places;
    QList<qsizetype> matching;
    matching.reserve(places.size());
    const MapPlaceMatcher matcher(result.shown, result.options);
    for (qsizetype i = 0; i < places.size(); ++i)
        if (matcher.matches(places[i]))
            matching.append(i);
    result.visible
        = orderedFoldedNames(matching, order, [&foldedNames](qsizetype i) { return foldedNames[i]; });
    return result;
}

namespace {

template <typename T> bool sameList(const QList<T>& a, const QList<T>& b)
{
    return a.size() == b.size() && a.constData() == b.constData();
}

} // namespace

const HomeMapPlaces& HomeMapPlacesMemo::of(const QList<SavedPlace>& places, const QList<QString>& foldedNames,
    const QList<PlaceCollection>& collections, const QList<PlaceTag>& tags, const MapPlaceFilters& filters,
    NameOrder order)
{
    if (m_shown && sameList(m_shown->cached, places) && sameList(m_collections, collections)
        && sameList(m_tags, tags) && m_filters == filters && m_order == order)
        return *m_shown;
    m_shown = homeMapPlaces(places, foldedNames, collections, tags, filters, order);
    m_visible.reset();
    m_collections = collections;
    m_tags = tags;
    m_filters = filters;
    m_order = order;
    return *m_shown;
}

const QList<SavedPlace>& HomeMapPlacesMemo::visiblePlaces()
{
    static const QList<SavedPlace> kNone;
    if (!m_shown)
        return kNone;
    if (!m_visible)
        m_visible = m_shown->visiblePlaces();
    return *m_visible;
}

QList<SavedPlace> HomeMapPlaces::visiblePlaces() const
{
    bool identity = visible.size() == cached.size();
    for (qsizetype i = 0; identity && i < visible.size(); ++i)
        identity = visible[i] == i;
    if (identity)
        return cached;
    QList<SavedPlace> places;
    places.reserve(visible.size());
    for (const qsizetype i : visible)
        places.append(cached[i]);
    return places;
}

std::optional<SavedPlace> homeMapPreview(
    bool compact, bool listMode, const std::optional<SavedPlace>& preview, const QList<SavedPlace>& cached)
{
    if (!compact || listMode || !preview)
        return std::nullopt;
    if (!preview->id)
        return preview;
    for (const SavedPlace& place : cached)
        if (place.id == preview->id)
            return place;
    return std::nullopt;
}

QList<SavedPlace> homeMapScenePlaces(
    const QList<SavedPlace>& visible, const std::optional<SavedPlace>& preview)
{
    if (!preview || !preview->id)
        return visible;
    for (const SavedPlace& place : visible)
        if (place.id == preview->id)
            return visible;
    QList<SavedPlace> places = visible;
    places.append(*preview);
    return places;
}

bool homeMapEmptyTitleShown(bool archiveEmpty, int windowHeight)
{
    return archiveEmpty && windowHeight >= kEmptyTitleMinWindowHeight;
}

bool homeMyLocationAtTop(bool compact, bool previewShown)
{
    return compact && !previewShown;
}

int homeSearchPanelTop(int toolbarBottom, int windowHeight, QMargins safeArea, int keyboardInset)
{
    const int highest = qMax(kSearchPanelGap,
        windowHeight - keyboardInset - safeArea.top() - safeArea.bottom() - kSearchPanelRoom);
    return qBound(kSearchPanelGap, toolbarBottom - safeArea.top() + kSearchPanelGap, highest);
}

HomeMapTab::HomeMapTab(HomeMapTabActions actions, QWidget* parent)
    : QWidget(parent)
    , m_actions(std::move(actions))
{
    setObjectName(QStringLiteral("home-map-tab"));
    const AppLocalizations& texts = textsOf(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    buildToolbar();
    column->addWidget(m_toolbar);

    m_content = new QWidget(this);
    m_content->setObjectName(QStringLiteral("home-map-content"));
    column->addWidget(m_content, 1);

    m_rows = new HomeMapListModel(this);
    m_list = new PlaceListView([this](const SavedPlace& place) { return rowOptions(place); }, m_content);
    m_list->setObjectName(QStringLiteral("home-map-list"));
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->rowDelegate()->setSideMargin(kListSide);
    m_list->setBottomRoom(kListBottom);
    m_list->setModel(m_rows);
    m_list->hide();

    m_noResults = new WrappedLabel(texts.noResults(), m_content);
    m_noResults->setObjectName(QStringLiteral("home-map-no-results"));
    m_noResults->setAlignment(Qt::AlignCenter);
    m_noResults->setWordWrap(true);
    m_noResults->setContentsMargins(24, 0, 24, 0);
    m_noResults->hide();

    buildOverlays();
    refreshToolbar();
}

HomeMapTab::~HomeMapTab() = default;

void HomeMapTab::buildToolbar()
{
    const AppLocalizations& texts = textsOf(this);
    m_toolbar = new QWidget(this);
    m_toolbar->setObjectName(QStringLiteral("home-map-toolbar"));
    auto* bar = new QHBoxLayout(m_toolbar);
    bar->setContentsMargins(20, 4, 20, 4);
    bar->setSpacing(4);
    m_viewToggle = new IconButton(kMapViewIcon, QString());
    m_viewToggle->setObjectName(QStringLiteral("home-map-view-toggle"));
    connect(m_viewToggle, &QAbstractButton::clicked, this, [this] {
        if (m_actions.toggleView)
            m_actions.toggleView();
    });
    m_viewHelp = new ButtonHelp(texts.listView(), m_viewToggle, m_toolbar);
    bar->addWidget(m_viewHelp);
    bar->addStretch(1);
    m_sort = new NameOrderMenu(
        NameOrder::original,
        [this](NameOrder order) {
            if (m_actions.setOrder)
                m_actions.setOrder(order);
        },
        texts.latestAdded(), m_toolbar);
    m_sort->setObjectName(QStringLiteral("positions-sort"));
    bar->addWidget(m_sort);
    m_filtersButton = new IconButton(kFilterIcon, QString());
    m_filtersButton->setObjectName(QStringLiteral("map-filters"));
    m_filtersButton->setAccessibleName(texts.mapFilters());
    connect(m_filtersButton, &QAbstractButton::clicked, this, [this] {
        if (m_actions.openFilters)
            m_actions.openFilters();
    });
    bar->addWidget(new ButtonHelp(texts.mapFilters(), m_filtersButton, m_toolbar));
    m_searchButton = new IconButton(MaterialIcons::search, QString());
    m_searchButton->setObjectName(QStringLiteral("home-search-button"));
    m_searchButton->setAccessibleName(texts.searchPlace());
    bindFindShortcut(m_searchButton);
    connect(m_searchButton, &QAbstractButton::clicked, this, [this] {
        if (m_actions.search)
            m_actions.search();
    });
    bar->addWidget(new ButtonHelp(
        withShortcut(texts.searchPlace(), QKeySequence(QKeySequence::Find)), m_searchButton, m_toolbar));
}

void HomeMapTab::buildOverlays()
{
    const AppLocalizations& texts = textsOf(this);
    m_closePreview = new FilledTonalIconButton(MaterialIcons::close, QString());
    m_closePreview->setObjectName(QStringLiteral("compact-map-close-place"));
    m_closePreview->setAccessibleName(texts.close());
    connect(m_closePreview, &QAbstractButton::clicked, this, [this] {
        if (m_actions.closePreview)
            m_actions.closePreview();
    });
    m_closePreviewHelp = new ButtonHelp(texts.close(), m_closePreview, m_content);
    m_closePreviewHelp->hide();

    m_myLocation = new FilledTonalIconButton(kMyLocationIcon, QString());
    m_myLocation->setObjectName(QStringLiteral("my-location"));
    m_myLocation->setAccessibleName(texts.myLocation());
    auto* ring = new CircularProgress(m_myLocation, 20);
    ring->setObjectName(QStringLiteral("my-location-progress"));
    ring->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_locatingRing = ring;
    connect(m_myLocation, &QAbstractButton::clicked, this, [this] {
        if (m_actions.locate)
            m_actions.locate();
    });
    m_myLocationHelp = new ButtonHelp(texts.myLocation(), m_myLocation, m_content);
    m_myLocationHelp->hide();

    m_emptyTitle = new WrappedLabel(texts.emptyMapTitle(), m_content);
    m_emptyTitle->setObjectName(QStringLiteral("home-empty-map-title"));
    m_emptyTitle->setAlignment(Qt::AlignCenter);
    m_emptyTitle->setWordWrap(true);
    m_emptyTitle->setAttribute(Qt::WA_TransparentForMouseEvents);
    const ThemeData& theme = Theme::of(this);
    m_emptyTitle->setFont(theme.text.titleLarge.font(theme.fontFamilies));
    m_emptyTitle->hide();

    m_addButton = mainAddButtonOverlay(
        m_content, QStringLiteral("central-add-place"),
        [this] {
            if (m_actions.add)
                m_actions.add();
        },
        texts.addPlace());
}

MapSceneWidget* HomeMapTab::map() const
{
    return m_map;
}

void HomeMapTab::setState(HomeMapTabState state)
{
    m_state = std::move(state);
    refreshToolbar();
    refreshContent();
}

void HomeMapTab::refreshToolbar()
{
    const AppLocalizations& texts = textsOf(this);
    const int side = m_state.compact ? 10 : 20;
    m_toolbar->layout()->setContentsMargins(side, 4, side, 4);
    m_viewToggle->setIconCodePoint(m_state.listMode ? kMapViewIcon : kListIcon);
    const QString viewHelp = m_state.listMode ? texts.map() : texts.listView();
    m_viewHelp->hint()->setText(viewHelp);
    m_viewToggle->setAccessibleName(viewHelp);
    m_sort->setVisible(m_state.listMode);
    m_sort->setOrder(m_state.order);
    m_filtersButton->setIconCodePoint(m_state.filtersActive ? kFilterActiveIcon : kFilterIcon);
    if (m_state.filtersActive)
        m_filtersButton->setIconColor(Theme::of(this).colors.primary);
    else
        m_filtersButton->setIconColor(QColor());
    m_filtersButton->setProperty("filtersActive", m_state.filtersActive);
}

void HomeMapTab::refreshContent()
{
    m_refreshingContent = true;
    const auto done = qScopeGuard([this] { m_refreshingContent = false; });
    const bool listMode = m_state.listMode;
    const bool listed = listMode && !m_state.visible.isEmpty();
    // Rows exist only while the list is on screen; an empty list shows its text in their place.
    m_list->setVisible(listed);
    m_noResults->setVisible(listMode && !listed);
    if (listed)
        m_rows->setRows(m_state.cached, m_state.visible);
    else
        m_rows->setRows({}, {});
    if (!listMode && !m_map && m_actions.mapBuilder && !m_mapRequested) {
        m_mapRequested = true;
        // At once when no start waits for its first page: the map is made in this same pass. After a
        // start's first page, on the next turn of the loop: the start may also be ending with its
        // view, and nothing is made inside a window being torn down.
        afterFirstPage(this, [this] {
            if (m_refreshingContent) {
                m_mapAllowed = true;
                return;
            }
            QTimer::singleShot(0, this, [this] {
                m_mapAllowed = true;
                refreshContent();
            });
        });
    }
    if (!listMode && !m_map && m_actions.mapBuilder && m_mapAllowed) {
        m_map = m_actions.mapBuilder(m_state.scene);
        if (m_map) {
            m_map->setParent(m_content);
            m_map->setObjectName(QStringLiteral("home-map"));
            watchPresses(m_map);
        }
    } else if (!listMode && m_map) {
        m_map->setScene(m_state.scene);
    }
    if (m_map)
        m_map->setVisible(!listMode);
    const bool preview = m_state.preview.has_value();
    m_closePreviewHelp->setVisible(!listMode && preview);
    m_myLocationHelp->setVisible(!listMode);
    m_myLocation->setEnabled(!m_state.locating);
    // The ring takes the icon's place while the lookup runs.
    m_myLocation->setIconColor(
        m_state.locating ? QColor(Qt::transparent) : Theme::of(this).colors.onSecondaryContainer);
    m_locatingRing->setVisible(m_state.locating);
    m_addButton->setVisible(!preview);
    refreshDock();
    placeOverlays();
}

void HomeMapTab::placeOverlays()
{
    QRect area = m_content->rect();
    m_list->setGeometry(area.adjusted(0, kListTop, 0, 0));
    m_noResults->setGeometry(area);
    // The dock takes the bottom of the tab; the map and its buttons keep what is above it.
    if (m_dock && !m_dock->isHidden()) {
        m_dock->setGeometry(
            0, area.height() - CompactMapDock::kHeight, area.width(), CompactMapDock::kHeight);
        area.setHeight(std::max(0, area.height() - CompactMapDock::kHeight));
        m_dock->raise();
    }
    if (m_map)
        m_map->setGeometry(area);

    const bool preview = m_state.preview.has_value();
    m_closePreviewHelp->adjustSize();
    m_closePreviewHelp->move(area.width() - kMapButtonMargin - m_closePreviewHelp->width(), 8);
    m_myLocationHelp->adjustSize();
    const int x = area.width() - kMapButtonMargin - m_myLocationHelp->width();
    // At the top it stands below the map's zoom buttons, which share that corner.
    const int y = homeMyLocationAtTop(m_state.compact, preview)
        ? kMapZoomControlBottom + kMapButtonMargin
        : area.height() - kMapButtonMargin - m_myLocationHelp->height();
    m_myLocationHelp->move(x, y);
    m_locatingRing->move((m_myLocation->width() - 20) / 2, (m_myLocation->height() - 20) / 2);

    const bool titleShown
        = homeMapEmptyTitleShown(m_state.archiveEmpty, window() ? window()->height() : height());
    m_emptyTitle->setVisible(titleShown);
    if (titleShown) {
        const int width = qMax(0, area.width() - 2 * kEmptyTitleSide);
        const int height = m_emptyTitle->heightForWidth(width);
        m_emptyTitle->setGeometry(kEmptyTitleSide, area.height() - kEmptyTitleBottom - height, width, height);
    }
    m_closePreviewHelp->raise();
    m_myLocationHelp->raise();
    m_emptyTitle->raise();
    m_addButton->raise();
    m_addButton->reposition();
}

void HomeMapTab::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeOverlays();
}

void HomeMapTab::watchPresses(QWidget* widget)
{
    widget->installEventFilter(this);
    for (QWidget* child : widget->findChildren<QWidget*>())
        child->installEventFilter(this);
}

bool HomeMapTab::eventFilter(QObject* watched, QEvent* event)
{
    if (m_map && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        const bool onMap = widget == m_map || m_map->isAncestorOf(widget);
        if (onMap && event->type() == QEvent::ChildAdded) {
            // The web view arrives after the first frame: its presses count too.
            if (auto* child = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child()))
                watchPresses(child);
        } else if (onMap && event->type() == QEvent::MouseButtonPress && m_actions.mapPressed) {
            m_actions.mapPressed();
        }
    }
    return QWidget::eventFilter(watched, event);
}

PlaceListTileOptions HomeMapTab::rowOptions(const SavedPlace& place)
{
    PlaceListTileOptions tile;
    tile.place = place;
    tile.onTap = [this, place] {
        if (m_actions.openPlace)
            m_actions.openPlace(place);
    };
    if (m_actions.cache) {
        tile.actions = locationSwipeActions(this, m_actions.cache, place, [this](const SavedPlace& chosen) {
            if (m_actions.editPlace)
                m_actions.editPlace(chosen);
        });
        tile.onToggleStatus = locationSwipeToggle(m_actions.cache, place);
        tile.statusLabel = locationSwipeStatusLabel(this, place);
    }
    return tile;
}

void HomeMapTab::refreshDock()
{
    const bool shown = !m_state.listMode && m_state.preview.has_value();
    if (!shown) {
        if (m_dock)
            m_dock->hide();
        return;
    }
    const SavedPlace place = *m_state.preview;
    CompactMapDockOptions options;
    options.place = place;
    options.store = m_actions.cache ? m_actions.cache->store() : nullptr;
    options.lookedUpCity = m_state.previewCity;
    options.geography = m_state.previewLookup;
    if (place.id) {
        options.onOpen = [this, place] {
            if (m_actions.openPreview)
                m_actions.openPreview(place);
        };
    } else {
        options.onSave = [this] {
            if (m_actions.savePreview)
                m_actions.savePreview();
        };
    }
    options.onAdd = [this] {
        if (m_actions.add)
            m_actions.add();
    };
    options.saving = m_state.saving;
    if (m_dock) {
        m_dock->setOptions(std::move(options));
    } else {
        m_dock = new CompactMapDock(std::move(options), m_content);
    }
    m_dock->show();
}

} // namespace orvanta
