/*
 * Shows the places of one collection or tag as a list, and offers a picker for adding a saved
 * place to it. Both widgets put a filter model over a list model of the shared places, and their
 * `rebuild()` brings everything around the rows in line with what the filter lets through. On the
 * page, menu choices go out through callbacks and take effect when the order or row state reports
 * a change. The picker closes its route with the tapped place, which the function that opened the
 * sheet returns.
 */
#include "places/ui/collection_contents_page.h"

#include "app_localizations.h"
#include "core/async.h"
#include "models/collection_presentation.h"
#include "models/folded_name.h"
#include "state/appearance_state.h"
#include "state/places_list_model.h"
#include "state/places_state.h"
#include "toolkit/app_bar.h"
#include "toolkit/buttons.h"
#include "toolkit/dialogs.h"
#include "toolkit/icons.h"
#include "toolkit/navigator.h"
#include "toolkit/readable_column.h"
#include "toolkit/shortcut_text.h"
#include "toolkit/text_field.h"
#include "toolkit/theme.h"
#include "ui/place_pieces/place_info_rows_menu.h"
#include "ui/place_pieces/place_list_tile.h"
#include "ui/place_pieces/place_list_view.h"
#include "ui/place_pieces/place_swipe_actions.h"
#include "ui/shared/collection_icon.h"
#include "ui/shared/initial_capitalization.h"
#include "ui/shared/labeled_input.h"
#include "ui/shared/main_add_button.h"
#include "ui/shared/name_order_menu.h"
#include "ui/shared/texts_of.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace orvanta {

namespace {

// Room under the last row, so that the add button never covers it.
constexpr int kListBottomSpace = 102;
// Share of the window's height given to a tag's map, cut to whole pixels: a window 777 high gives
// 248.
constexpr double kMapHeightFactor = 0.32;

// The key by which `orderedNames` sorts places here.
QString nameOf(const SavedPlace& place)
{
    return place.name;
}

} // namespace

// The one membership rule for the page and the picker: with `category` the id is a tag's,
// otherwise a collection's. As both use it, a place listed as a member is not offered for adding.
bool isCollectionMember(const SavedPlace& place, const QString& id, bool category)
{
    return category ? place.tagIds.contains(id) : place.isInCollection(id);
}

// Works out the members straight from the state, without a widget or model. They are gathered in
// the state's order and then handed to `orderedNames`.
QList<SavedPlace> collectionMembers(
    const PlacesState& cache, const QString& id, bool category, NameOrder order)
{
    QList<SavedPlace> members;
    for (const SavedPlace& place : cache.places())
        if (isCollectionMember(place, id, category))
            members.append(place);
    return orderedNames(members, order, nameOf);
}

// The state's current name and icon win, so a rename shows on an open page. The passed `name` and
// `icon` serve only while the id is not found there, for example after the entry was removed.
std::pair<QString, QString> collectionHeading(
    const PlacesState& cache, const QString& id, bool category, const QString& name, const QString& icon)
{
    if (category) {
        for (const PlaceTag& tag : cache.tags())
            if (tag.id == id)
                return { tag.name, tag.icon };
    } else {
        for (const PlaceCollection& collection : cache.collections())
            if (collection.id == id)
                return { collection.name, collection.icon };
    }
    return { name, icon };
}

MapScene collectionMapScene(const QList<SavedPlace>& places, std::function<void(SavedPlace)> onOpen)
{
    MapScene scene;
    // The map centres on the first place, so the order of `places` decides the centre. An empty
    // list has no first element and leaves the scene's default centre.
    if (!places.isEmpty())
        scene.center = places.first().point;
    scene.places = places;
    scene.onPlaceSelected = std::move(onOpen);
    scene.preferInlinePlaceSelection = false;
    scene.category = QStringLiteral("all");
    scene.tour = false;
    scene.showUserLocation = false;
    scene.revision = 0;
    scene.locateOnOpen = true;
    return scene;
}

// The picker's candidates without a widget: places with an id that are not members yet and whose
// name contains each word of `search`, sorted by name.
QList<SavedPlace> savedPlaceCandidates(
    const PlacesState& cache, const QString& id, bool category, const QString& search)
{
    // Skipping empty parts means that spaces around or between words add no tokens, and a blank
    // search gives none.
    const QStringList tokens
        = foldedName(search).split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    QList<SavedPlace> candidates;
    for (const SavedPlace& place : cache.places()) {
        if (!place.id || isCollectionMember(place, id, category))
            continue;
        // Without tokens every name matches, so the folding is spared.
        const QString folded = tokens.isEmpty() ? QString() : foldedName(place.name);
        bool matches = true;
        // Each token may stand anywhere in the name and in any order. With the tokens "via" and
        // "roma", the folded name "roma, via appia" passes and "via appia" does not.
        for (const QString& token : tokens)
            if (!folded.contains(token)) {
                matches = false;
                break;
            }
        if (matches)
            candidates.append(place);
    }
    return orderedNames(candidates, NameOrder::ascending, nameOf);
}

// --- The page ---

CollectionContentsPage::CollectionContentsPage(Options options, QWidget* parent)
    : QWidget(parent)
    , m_options(std::move(options))
{
    setObjectName(QStringLiteral("collection-contents-page"));
    const AppLocalizations& texts = textsOf(parent ? static_cast<QObject*>(parent) : this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The title starts empty; `rebuild()` sets it from the heading.
    m_bar = new AppBar(QString(), this);
    m_bar->titleLabel()->setObjectName(QStringLiteral("collection-title"));
    if (m_options.category) {
        // The tag's icon stands before its name, after the back button.
        auto* leading = new QWidget(m_bar);
        auto* row = new QHBoxLayout(leading);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        // The back button is made here because it shares the bar's leading widget with the icon.
        auto* back = new IconButton(MaterialIcons::arrowBack, QStringLiteral("Back"), leading);
        back->setObjectName(QStringLiteral("app-bar-back"));
        connect(back, &QAbstractButton::clicked, this, [this] {
            // Looked up at the click, when the page stands in its route, not at construction.
            if (Navigator* navigator = Navigator::of(this))
                runDetached([](QPointer<Navigator> nav) -> QCoro::Task<void> {
                    // The navigator comes in as a parameter, which lives in the coroutine's frame;
                    // a capture would end with the temporary lambda. The guarded pointer covers a
                    // navigator destroyed before this runs.
                    if (nav)
                        co_await nav->maybePop();
                }(navigator));
        });
        row->addWidget(back);
        m_titleIcon = new CollectionIcon(QString(), std::nullopt, leading);
        m_titleIcon->setObjectName(QStringLiteral("collection-title-icon"));
        row->addWidget(m_titleIcon);
        m_bar->setLeading(leading);
    }
    // Three lines per row when no row state is given. `rebuild()` uses the same fallback, and the
    // two must agree.
    const int rows = m_options.rows ? m_options.rows->value() : 3;
    m_rowsMenu = new PlaceInfoRowsMenu(
        rows,
        [this](int value) {
            // Only reports the choice. The list changes once `m_options.rows` notifies, so a
            // callback that stores nothing leaves the rows as they were.
            if (m_options.onRowsChanged)
                m_options.onRowsChanged(value);
        },
        m_bar);
    const NameOrder order = m_options.order ? m_options.order->value() : NameOrder::original;
    m_orderMenu = new NameOrderMenu(
        order,
        [this](NameOrder value) {
            if (m_options.onOrderChanged)
                m_options.onOrderChanged(value);
        },
        texts.latestAdded(), m_bar);
    m_orderMenu->setObjectName(QStringLiteral("positions-sort"));
    // Sort, then the row count, in the order every list page shows them.
    m_bar->addAction(m_orderMenu);
    m_bar->addAction(m_rowsMenu);
    column->addWidget(m_bar);

    // Holds the empty text and the filled page; `rebuild()` switches between them by the number of
    // members.
    m_body = new QStackedWidget(this);
    m_empty = new QLabel(texts.emptyCollection(), m_body);
    m_empty->setObjectName(QStringLiteral("empty-collection"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setWordWrap(true);
    m_filled = new QWidget(m_body);
    auto* filled = new QVBoxLayout(m_filled);
    filled->setContentsMargins(0, 0, 0, 0);
    filled->setSpacing(0);
    // The rows keep to the readable column, as the home's lists do.
    keepReadableColumn(m_filled);
    buildList(filled);
    m_body->addWidget(m_empty);
    m_body->addWidget(m_filled);
    column->addWidget(m_body, 1);

    // One refresh serves all three sources. The listeners are bound to this page, so none of them
    // calls `rebuild()` after it is destroyed.
    const auto refresh = [this] { rebuild(); };
    if (m_options.placesState)
        listenWhileAlive(m_options.placesState, this, refresh);
    if (m_options.order)
        listenWhileAlive(m_options.order, this, refresh);
    if (m_options.rows)
        listenWhileAlive(m_options.rows, this, refresh);
    // Has to come last: `rebuild()` uses the bar, the menus, the list and its model without
    // checking that they exist.
    rebuild();
}

void CollectionContentsPage::buildList(QVBoxLayout* into)
{
    m_model = new PlacesListModel(m_options.placesState, this);
    m_members = new PlacesFilterModel(this);
    m_members->setSourceModel(m_model);
    // The id and the kind are copied into the filter, so it stays on the same collection for the
    // page's whole life.
    m_members->setPlaceFilter([id = m_options.id, category = m_options.category](const SavedPlace& place) {
        return isCollectionMember(place, id, category);
    });
    m_list = new PlaceListView([this](const SavedPlace& place) { return memberRow(place); }, m_filled);
    m_list->setObjectName(QStringLiteral("collection-places"));
    m_list->setRowNamePrefix(QStringLiteral("collection-place-"));
    m_list->setBottomRoom(kListBottomSpace);
    m_list->setModel(m_members);
    into->addWidget(m_list, 1);
}

// Builds the options of one row. The callbacks hold their own copy of the place, since they run
// long after the reference passed in here was valid.
PlaceListTileOptions CollectionContentsPage::memberRow(const SavedPlace& place)
{
    PlacesState* cache = m_options.placesState;
    PlaceListTileOptions tile;
    tile.place = place;
    tile.onTap = [this, place] {
        if (m_options.onOpenPlace)
            m_options.onOpenPlace(place);
    };
    // Swipe actions and the status toggle work on the state, so without one the row can only be
    // tapped.
    if (cache) {
        tile.actions = locationSwipeActions(this, cache, place, [this](const SavedPlace& chosen) {
            if (m_options.onEditPlace)
                m_options.onEditPlace(chosen);
        });
        tile.onToggleStatus = locationSwipeToggle(cache, place);
    }
    tile.statusLabel = locationSwipeStatusLabel(this, place);
    return tile;
}

void CollectionContentsPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The density is known only once the page stands in the window.
    if (!m_watchingAppearance && AppearanceScope::of(this)) {
        m_watchingAppearance = true;
        AppearanceScope::watch(this, [this] { rebuild(); });
    }
    // Runs at every showing, because the constructor's call came before the page had its window,
    // whose height and density decide the layout.
    rebuild();
}

// Brings the whole page in line with the current state. It can run any number of times: the count
// label, map and add button are created when first needed, updated while needed and deleted
// afterwards.
void CollectionContentsPage::rebuild()
{
    // Without a state the page stays as constructed, with an empty title and the empty text, which
    // is the stack's first widget.
    if (!m_options.placesState)
        return;
    const PlacesState& cache = *m_options.placesState;
    const NameOrder order = m_options.order ? m_options.order->value() : NameOrder::original;
    const int rows = m_options.rows ? m_options.rows->value() : 3;
    std::tie(m_name, m_icon)
        = collectionHeading(cache, m_options.id, m_options.category, m_options.name, m_options.icon);
    // The order is set before the members are read below, since it decides the sequence of the
    // map's places and so its centre.
    m_members->setOrder(order);
    m_list->setLines(rows);
    // Counted on the filtered model, so that the count label, the empty text and the map agree
    // with the rows of the list.
    const int count = m_members->rowCount();

    m_bar->setTitle(m_name);
    if (m_titleIcon)
        m_titleIcon->setIcon(collectionDisplayIcon(m_name, m_icon));
    // Puts the menus back on the state's values, also when these were changed elsewhere.
    m_rowsMenu->setRows(rows);
    m_orderMenu->setOrder(order);

    const AppLocalizations& texts = textsOf(this);
    const bool compact = AppearanceScope::isCompact(this);
    // The count label exists only in the compact density and is created or deleted when the
    // density changes.
    if (compact && !m_count) {
        m_count = new QLabel(m_filled);
        m_count->setObjectName(QStringLiteral("collection-count"));
        m_count->setContentsMargins(16, 8, 16, 4);
        auto* filled = static_cast<QVBoxLayout*>(m_filled->layout());
        // Placed directly before the list. The map goes in at position 0, so the order is map,
        // count, list whichever was created first.
        filled->insertWidget(filled->indexOf(m_list), m_count);
    } else if (!compact && m_count) {
        delete m_count;
        m_count = nullptr;
    }
    if (m_count)
        m_count->setText(texts.locationCount(count));

    m_body->setCurrentWidget(count == 0 ? m_empty : m_filled);
    // A map needs a tag, at least one member and a builder; a plain collection shows none.
    const bool showMap = m_options.category && count > 0 && m_options.mapBuilder;
    // Only a tag's map needs the members as a list.
    const MapScene scene = showMap ? collectionMapScene(shownPlaces(),
                               [this](SavedPlace place) {
                                   if (m_options.onOpenPlace)
                                       m_options.onOpenPlace(place);
                               })
                                   : MapScene();
    // Three changes are possible: create the map, give the existing one the new scene, or remove
    // it. When it is neither wanted nor there, nothing happens.
    if (showMap && !m_map) {
        // The builder may answer null. The page then goes without a map and asks again at the next
        // rebuild.
        m_map = m_options.mapBuilder(scene);
        if (m_map) {
            m_map->setObjectName(QStringLiteral("collection-map"));
            // Inserting it into the layout makes `m_filled` its parent, which then owns it.
            static_cast<QVBoxLayout*>(m_filled->layout())->insertWidget(0, m_map);
        }
    } else if (showMap && m_map) {
        m_map->setScene(scene);
    } else if (!showMap && m_map) {
        // `m_map` is a guarded pointer and turns null by itself here, while `m_count` and `m_add`
        // have to be cleared by hand.
        delete m_map.data();
    }
    // Checked again because the map may have just been created or deleted above.
    if (m_map)
        m_map->setFixedHeight(int(window()->height() * kMapHeightFactor));

    // Asked anew at each rebuild, so a changed answer shows only when something triggers one.
    // Without a callback there is no add button.
    const bool canAdd = m_options.canAdd && m_options.canAdd();
    if (canAdd && !m_add) {
        m_add = mainAddButtonOverlay(
            this, QStringLiteral("collection-add-location"),
            [this] {
                if (m_options.onAdd)
                    m_options.onAdd();
            },
            texts.collectionAddPlaces());
    } else if (!canAdd && m_add) {
        delete m_add;
        m_add = nullptr;
    }
}

// The members as a list, in the filter model's row order, so the map gets the same sequence as the
// list shows.
QList<SavedPlace> CollectionContentsPage::shownPlaces() const
{
    QList<SavedPlace> places;
    places.reserve(m_members->rowCount());
    for (int row = 0; row < m_members->rowCount(); ++row)
        places.append(m_members->placeAt(row));
    return places;
}

void CollectionContentsPage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The height depends on the window rather than on the page, so it is worked out again with the
    // same factor as in `rebuild()`.
    if (m_map)
        m_map->setFixedHeight(int(window()->height() * kMapHeightFactor));
}

// --- The picker ---

CollectionSavedPlacePicker::CollectionSavedPlacePicker(
    PlacesState* placesState, QString collectionId, bool category, int rows, QWidget* parent)
    : QWidget(parent)
    , m_cache(placesState)
    , m_id(std::move(collectionId))
    , m_category(category)
{
    setObjectName(QStringLiteral("collection-saved-place-picker"));
    // The lookup starts from the parent because the picker does not stand in its sheet yet.
    const AppLocalizations& texts = textsOf(parent ? static_cast<QObject*>(parent) : this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 8, 16, 8);
    column->setSpacing(12);
    auto* title = new QLabel(texts.collectionAddPlaces(), this);
    const ThemeData& theme = Theme::of(parent ? static_cast<QObject*>(parent) : this);
    title->setFont(theme.text.titleLarge.font(theme.fontFamilies));
    title->setWordWrap(true);
    column->addWidget(title);

    m_search = new TextField(this);
    m_search->setObjectName(QStringLiteral("collection-location-search"));
    bindFindShortcut(m_search->input());
    m_search->addFormatter(std::make_shared<InitialCapitalization>());
    m_search->input()->addAction(
        materialIcon(MaterialIcons::search, palette().color(QPalette::Text)), QLineEdit::LeadingPosition);
    // Focus given to the field as a whole lands in its input, where typing works.
    m_search->setFocusProxy(m_search->input());
    connect(m_search, &TextField::textChanged, this, [this] { rebuild(); });
    column->addWidget(new LabeledInput(texts.searchLocationsByName(), m_search, {}, nullptr, false, this));

    m_body = new QStackedWidget(this);
    auto* none = new QLabel(texts.collectionNoPlacesToAdd(), m_body);
    none->setObjectName(QStringLiteral("collection-no-places"));
    none->setAlignment(Qt::AlignCenter);
    m_model = new PlacesListModel(m_cache, this);
    m_candidates = new PlacesFilterModel(this);
    m_candidates->setSourceModel(m_model);
    // The same rule as `savedPlaceCandidates`: an id and no membership yet. The search text is not
    // part of it; `rebuild()` hands that to the model separately.
    m_candidates->setPlaceFilter([id = m_id, category = m_category](const SavedPlace& place) {
        return place.id && !isCollectionMember(place, id, category);
    });
    m_candidates->setOrder(NameOrder::ascending);
    m_list = new PlaceListView(
        [this](const SavedPlace& place) {
            PlaceListTileOptions tile;
            tile.place = place;
            // The place travels as a `QVariant` holding a `SavedPlace`.
            // `pickSavedPlaceForCollection` checks for exactly this type, so both have to change
            // together.
            tile.onTap = [this, place] { closeRoute(this, QVariant::fromValue(place)); };
            return tile;
        },
        m_body);
    m_list->setObjectName(QStringLiteral("collection-saved-places"));
    m_list->setRowNamePrefix(QStringLiteral("collection-add-saved-"));
    // The row count is fixed when the picker opens; unlike the page, it does not follow a state.
    m_list->setLines(rows);
    m_list->setModel(m_candidates);
    // The order matters: `rebuild()` chooses by index, 0 for this text and 1 for the list.
    m_body->addWidget(none);
    m_body->addWidget(m_list);
    column->addWidget(m_body, 1);

    // The places may change while the sheet is open, and the switch between text and list has to
    // follow.
    if (m_cache)
        listenWhileAlive(m_cache, this, [this] { rebuild(); });
    rebuild();
}

void CollectionSavedPlacePicker::rebuild()
{
    // A keystroke filters the rows already there.
    m_candidates->setSearch(m_search->text());
    m_body->setCurrentIndex(m_candidates->rowCount() == 0 ? 0 : 1);
}

// The places offered now, already filtered by the search and in the order shown.
QList<SavedPlace> CollectionSavedPlacePicker::candidates() const
{
    QList<SavedPlace> places;
    places.reserve(m_candidates->rowCount());
    for (int row = 0; row < m_candidates->rowCount(); ++row)
        places.append(m_candidates->placeAt(row));
    return places;
}

QCoro::Task<std::optional<SavedPlace>> pickSavedPlaceForCollection(
    QWidget* context, PlacesState* placesState, QString collectionId, bool category, int rows)
{
    SheetOptions options;
    options.heightFactor = 0.82;
    options.showDragHandle = true;
    options.name = QStringLiteral("collection-saved-place-sheet");
    // `context` is the parent at first, so that the constructor finds the texts and the theme.
    auto* picker
        = new CollectionSavedPlacePicker(placesState, std::move(collectionId), category, rows, context);
    const QVariant answer = co_await showBottomSheet(context, picker, options);
    // A sheet closed without a choice answers no `SavedPlace`. The type is checked because
    // `value()` would otherwise turn such an answer into a default place that looks chosen.
    if (answer.metaType() != QMetaType::fromType<SavedPlace>())
        co_return std::nullopt;
    co_return answer.value<SavedPlace>();
}

} // namespace orvanta
