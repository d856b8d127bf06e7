/*
 * Builds the list of collections and used tags, shows it as a tab and carries out what its
 * controls ask of the shell. Data comes in through refreshCollectionsTab, which reads the places
 * cache, has collectionsTabEntries count and order it, and hands the result to
 * CollectionsTab::setEntries for the list model. Input goes back through CollectionsTabActions,
 * whose callbacks check that the shell still stands and has not ended before they call its
 * coroutines. Those that open a page or dialog take the alive token again, because the shell may
 * go while they are suspended.
 */
#include "home/ui/collections_tab.h"

#include "app_localizations.h"
#include "home/ui/collection_row_delegate.h"
#include "home/ui/collections_list_model.h"
#include "home/ui/home_shell.h"
#include "links/places.h"
#include "links/sharing.h"
#include "models/collection_presentation.h"
#include "platform/preferences.h"
#include "state/appearance_state.h"
#include "state/places_state.h"
#include "toolkit/icons.h"
#include "toolkit/navigator.h"
#include "toolkit/row_menu.h"
#include "toolkit/snackbar.h"
#include "toolkit/theme.h"
#include "toolkit/themed_glyph.h"
#include "ui/place_pieces/collection_list_tile.h"
#include "ui/place_pieces/place_info_rows_preference.h"
#include "ui/shared/archive_swipe_row.h"
#include "ui/shared/bordered_list_entry.h"
#include "ui/shared/live_row_list_view.h"
#include "ui/shared/main_add_button.h"
#include "ui/shared/name_order_menu.h"
#include "ui/shared/texts_of.h"

#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QLoggingCategory>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace orvanta {

namespace {

Q_LOGGING_CATEGORY(lcCollections, "orvanta.home.collections")

constexpr char32_t kRenameIcon = 0xe3c9, kDeleteCollectionIcon = 0xe872, kEmptyFolderIcon = 0xe2c8,
                   kShareCollectionIcon = 0xe80d;
// The first two must equal CollectionRowDelegate's kRowGap and kRowInset (10 and 20): the live row
// is laid over a painted one, and other values would make the card jump when the row comes alive.
constexpr int kRowGap = 10, kRowInset = 20, kHeaderInset = 16, kHeaderHeight = 48, kAddButtonRoom = 102;
constexpr int kEmptyInset = 28, kEmptyIconSize = 44, kEmptyGap = 24;

} // namespace

QList<CollectionsTabEntry> collectionsTabEntries(const QList<SavedPlace>& places, const QList<PlaceTag>& tags,
    const QList<PlaceCollection>& collections, NameOrder order)
{
    // One pass over the places counts every tag and collection at once.
    QHash<QString, int> tagCounts, collectionCounts;
    for (const SavedPlace& place : places) {
        for (const QString& tag : place.tagIds)
            ++tagCounts[tag];
        // A place listing collections a and b with the single link a adds one to each. A second
        // place with an empty list and the single link a adds one more to a, which gives a 2 and b
        // 1.
        for (const QString& collection : place.collectionIds)
            ++collectionCounts[collection];
        // The older single link counts unless the list names the same collection.
        if (place.collectionId && !place.collectionIds.contains(*place.collectionId))
            ++collectionCounts[*place.collectionId];
    }
    QList<CollectionsTabEntry> entries;
    entries.reserve(tags.size() + collections.size());
    for (const PlaceTag& tag : tags) {
        // The loops below run over the known tags and collections, so a count for an id that is in
        // neither list is simply not read. value() gives 0 for a tag without places, and such a
        // tag is left out.
        const int count = tagCounts.value(tag.id);
        if (count > 0)
            entries.append({ true, tag.id, tag.name, tag.icon, std::nullopt, count });
    }
    for (const PlaceCollection& collection : collections)
        entries.append({ false, collection.id, collection.name, collection.icon, collection.color,
            collectionCounts.value(collection.id) });
    return orderedNames(entries, order, [](const CollectionsTabEntry& entry) { return entry.name; });
}

int collectionRenameLimit(bool category)
{
    return category ? kTagNameMaxLength : kCollectionNameMaxLength;
}

QString collectionSwipeKey(const CollectionsTabEntry& entry)
{
    // The kind is part of the key because a tag and a collection may carry the same id: id 7 gives
    // "collection-swipe-tag-7" and "collection-swipe-group-7". CollectionsListModel tells rows
    // apart by this key, so two entries sharing one would make it reset instead of moving single
    // rows.
    return QStringLiteral("collection-swipe-")
        + (entry.category ? QStringLiteral("tag-") : QStringLiteral("group-")) + entry.id;
}

QString collectionTileKey(const CollectionsTabEntry& entry)
{
    // Differs from the swipe key of the same entry, so the tile and the swipe row around it can be
    // found separately by object name.
    return (entry.category ? QStringLiteral("category-collection-") : QStringLiteral("owned-collection-"))
        + entry.id;
}

// ---------------------------------------------------------------------------------------------
// The tab's widget

CollectionsTab::CollectionsTab(CollectionsTabActions actions, QWidget* parent)
    : QWidget(parent)
    , m_actions(std::move(actions))
{
    setObjectName(QStringLiteral("collections-tab"));
    const AppLocalizations& texts = textsOf(parent ? static_cast<QObject*>(parent) : this);
    const ThemeData& theme = Theme::of(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget(this);
    header->setFixedHeight(kHeaderHeight);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(kHeaderInset, 0, kHeaderInset, 0);
    auto* title = new QLabel(texts.collections(), header);
    m_title = title;
    title->setObjectName(QStringLiteral("collections-title"));
    title->setFont(theme.text.headlineSmall.font(theme.fontFamilies));
    headerRow->addWidget(title, 1);
    // The order given here is a starting value that setEntries replaces. Choosing an order does
    // not sort anything in the tab: the choice goes to the shell, and the rows follow with the
    // next setEntries.
    m_sort = new NameOrderMenu(
        NameOrder::original,
        [this](NameOrder order) {
            if (m_actions.setOrder)
                m_actions.setOrder(order);
        },
        std::nullopt, header);
    m_sort->setObjectName(QStringLiteral("collections-sort"));
    headerRow->addWidget(m_sort);
    column->addWidget(header);

    m_body = new QStackedWidget(this);
    LiveRowListView::LiveRow live;
    live.bind = [this](QWidget* holder, const QModelIndex& index) { bindRow(holder, index.row()); };
    // Tells the list that the live row is in use: its swipe panel is open, an action is running or
    // it is being dragged. The visibility test skips content that bindRow has hidden but the event
    // loop has not deleted yet.
    live.busy = [](const QWidget* holder) {
        for (const ArchiveSwipeRow* swipe : holder->findChildren<ArchiveSwipeRow*>())
            if (swipe->isVisible() && (swipe->isOpen() || swipe->isBusy() || swipe->isDragging()))
                return true;
        return false;
    };
    m_model = new CollectionsListModel(this);
    m_delegate = new CollectionRowDelegate(this);
    m_list = new LiveRowListView(std::move(live), m_body);
    m_list->setObjectName(QStringLiteral("collections-list"));
    m_list->setItemDelegate(m_delegate);
    // The view measures one row and takes its size for the rest, so the delegate's size hint must
    // not depend on the entry.
    m_list->setUniformItemSizes(true);
    // Leaves room under the last row, so it can be scrolled clear of the add button that lies over
    // the body.
    m_list->setBottomRoom(kAddButtonRoom);
    m_list->setModel(m_model);
    connect(m_list, &LiveRowListView::rowActivated, this, [this](const QModelIndex& index) {
        if (index.isValid() && m_actions.open)
            m_actions.open(m_model->entryAt(index.row()));
    });
    m_body->addWidget(m_list);

    m_empty = new QWidget(m_body);
    m_empty->setObjectName(QStringLiteral("collections-empty"));
    auto* empty = new QVBoxLayout(m_empty);
    empty->setContentsMargins(kEmptyInset, kEmptyInset, kEmptyInset, kEmptyInset);
    empty->setSpacing(kEmptyGap);
    // This stretch and the one after the text share the spare height equally, which centres the
    // icon and text vertically.
    empty->addStretch(1);
    auto* folder
        = new ThemedGlyphLabel(kEmptyFolderIcon, &ColorScheme::onSurfaceVariant, kEmptyIconSize, m_empty);
    folder->setAlignment(Qt::AlignHCenter);
    empty->addWidget(folder);
    auto* emptyText = new QLabel(texts.emptyCollections(), m_empty);
    emptyText->setObjectName(QStringLiteral("collections-empty-text"));
    emptyText->setFont(theme.text.titleLarge.font(theme.fontFamilies));
    emptyText->setAlignment(Qt::AlignHCenter);
    emptyText->setWordWrap(true);
    empty->addWidget(emptyText);
    empty->addStretch(1);
    m_body->addWidget(m_empty);
    column->addWidget(m_body, 1);
}

// Takes entries, order and offered controls together and brings each part of the tab into line
// with them. It may be called repeatedly with unchanged values: the model then reports no changes,
// and the layout and the live row are redone only when the compact setting or the offer differs.
void CollectionsTab::setEntries(QList<CollectionsTabEntry> entries, NameOrder order, Offered offered)
{
    // Filled before the model is told, because bindRow reads m_entries and may be called by the
    // list in answer to the model's signals.
    m_entries = std::move(entries);
    const bool offerChanged = offered != m_offered;
    m_offered = offered;
    m_sort->setOrder(order);
    m_body->setCurrentWidget(m_entries.isEmpty() ? m_empty : static_cast<QWidget*>(m_list));
    // The compact setting is read on each call, so a change takes effect with the next setEntries.
    // Row heights depend on it, and doItemsLayout makes the list measure again with the delegate's
    // new setting.
    const bool compact = AppearanceScope::isCompact(this);
    if (compact != m_compact) {
        m_compact = compact;
        m_delegate->setCompact(compact);
        m_list->doItemsLayout();
    }
    // A row whose entry changed is bound again by the view; what the controls offer is not the
    // entry's.
    m_model->setEntries(m_entries);
    // With equal entries the model emits nothing, so a rename offer going from false to true would
    // not reach a live row that is already bound.
    if (m_list->rowWidget() && offerChanged)
        m_list->rebindRow();
    // Made the first time adding is offered and kept from then on; later calls show or hide it.
    // Raising it keeps it above whichever page of the body is current.
    if (offered.add && !m_addButton && m_actions.add)
        m_addButton = mainAddButtonOverlay(
            m_body, QStringLiteral("new-collection"),
            [this] {
                if (m_actions.add)
                    m_actions.add();
            },
            textsOf(this).newCollection());
    if (m_addButton) {
        m_addButton->setVisible(offered.add);
        m_addButton->raise();
    }
}

void CollectionsTab::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange && m_title)
        m_title->setText(textsOf(this).collections());
    QWidget::changeEvent(event);
}

// Fills the live row for one entry, replacing what it held. The new content is a holder with an
// inset, in it the bordered card, in that the swipe row, and the tile made by config.builder.
// `row` must already have a layout. An index out of range, such as -1 from an invalid model index,
// leaves the row as it is.
void CollectionsTab::bindRow(QWidget* row, int index)
{
    if (index < 0 || index >= m_entries.size())
        return;
    // Later, not now: a row's own action may still be running when its entry changes.
    for (QWidget* old : row->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        // Hidden and out of the layout at once, so the old content takes no room beside the new
        // while it waits for deletion.
        old->hide();
        row->layout()->removeWidget(old);
        old->deleteLater();
    }
    // Copies of the entry and the actions, because the callbacks below outlive this call and
    // setEntries may replace m_entries while one of them runs. A reference into the list would
    // then dangle.
    const CollectionsTabEntry entry = m_entries[index];
    const AppLocalizations& texts = textsOf(this);
    const CollectionsTabActions actions = m_actions;

    ArchiveSwipeRow::Config config;
    config.enabled = actions.swipeEnabled && actions.swipeEnabled(entry);
    // The panel holds the row as the dialogs' context: a dialog's answer only reaches the tab while
    // the row still stands.
    const auto where = std::make_shared<QPointer<QWidget>>();
    using Operation = std::function<QCoro::Task<void>(QWidget*, const CollectionsTabEntry&)>;
    // Appends one action to the config. `where` is still empty at this point, since the swipe row
    // is constructed from the finished config; it is filled in right afterwards. The shared
    // QPointer is read when the action is pressed, so the operation gets the row, or null if the
    // row has been deleted.
    const auto offer = [&config, &entry, &where](char32_t icon, const QString& label,
                           const QString& shortLabel, ArchiveSwipeActionStyle style, Operation operation) {
        ArchiveSwipeAction action;
        action.icon = icon;
        action.label = label;
        action.shortLabel = shortLabel;
        action.style = style;
        action.onPressed
            = [operation, entry, where]() -> QCoro::Task<void> { co_await operation(*where, entry); };
        config.actions.push_back(std::move(action));
    };
    if (actions.share)
        offer(kShareCollectionIcon, texts.shareCollection(), texts.share(), ArchiveSwipeActionStyle::share,
            actions.share);
    // Renaming and removing need both a callback and the offer from the latest setEntries. Sharing
    // needs just its callback, which the shell leaves unset when there is no sharing page.
    if (actions.rename && m_offered.rename)
        offer(kRenameIcon, texts.renameCollection(), texts.edit(), ArchiveSwipeActionStyle::standard,
            actions.rename);
    if (actions.remove && m_offered.remove)
        offer(kDeleteCollectionIcon, texts.deleteCollection(), texts.deleteShortLabel(),
            ArchiveSwipeActionStyle::destructive, actions.remove);
    // Builds a new tile from the captured copies on each call, so it does not depend on this bind
    // still being current. `narrowed` comes from the swipe row and selects the compact tile.
    config.builder = [actions, entry](bool narrowed) -> QWidget* {
        CollectionListTile::Options tile;
        tile.name = entry.name;
        tile.icon = collectionDisplayIcon(entry.name, entry.icon);
        tile.count = entry.count;
        tile.color = entry.color;
        tile.compact = narrowed;
        tile.onTap = [actions, entry] {
            if (actions.open)
                actions.open(entry);
        };
        auto* widget = new CollectionListTile(std::move(tile));
        widget->setObjectName(collectionTileKey(entry));
        return widget;
    };
    auto* holder = new QWidget(row);
    // Made inside the page: a tile made outside any page reads the default theme (its name in
    // another ink than the painted rows') and would not read the page's when the row is placed.
    auto* swipe = new ArchiveSwipeRow(std::move(config), collectionSwipeKey(entry), holder);
    swipe->setObjectName(collectionSwipeKey(entry));
    *where = swipe;
    QPointer<ArchiveSwipeRow> guardedSwipe(swipe);
    // The menu's entries are put together when it is asked for: opening first, then the swipe
    // row's own actions. The guard drops the latter if the swipe row is gone, and the label is
    // captured as a copy because `texts` is a local reference.
    RowMenu::attach(swipe, [actions, entry, guardedSwipe, open = texts.openReceivedContent()] {
        QList<RowMenuEntry> entries;
        if (actions.open)
            entries.append({ open, [actions, entry] { actions.open(entry); } });
        if (guardedSwipe)
            entries.append(guardedSwipe->menuEntries());
        return entries;
    });
    auto* card = new BorderedListEntry(swipe, kRowGap, std::nullopt, holder);
    auto* inset = new QVBoxLayout(holder);
    inset->setContentsMargins(kRowInset, 0, kRowInset, 0);
    inset->addWidget(card);
    row->layout()->addWidget(holder);
}

// ---------------------------------------------------------------------------------------------
// The shell's members of the tab

void HomeShell::buildCollectionsTab()
{
    // The page for this tab must exist and have a layout by now, as it becomes the tab's parent
    // and takes it into that layout.
    m_collectionsTab = collectionsPage();
    m_tabPages[homeCollectionsTab]->layout()->addWidget(m_collectionsTab);
}

CollectionsTab* HomeShell::collectionsPage()
{
    // The callbacks hold a bare `this`, so each tests the token before it reads m_ended or another
    // member. Turning that order round would read a destroyed shell.
    const AliveToken alive = m_alive.token();
    CollectionsTabActions actions;
    actions.setOrder = [this, alive](NameOrder order) {
        if (alive && !m_ended)
            setCollectionOrder(order);
    };
    actions.add = [this, alive] {
        if (alive && !m_ended)
            runFromControl([this]() -> QCoro::Task<void> { co_await newCollection(); },
                QStringLiteral("new collection"));
    };
    // Rows can be swiped only for a signed-in user and while the cache still has the entry. The
    // answer is taken when a row is bound.
    actions.swipeEnabled = [this, alive](const CollectionsTabEntry& entry) {
        return alive && !m_ended && hasOwnedCollection(entry.id, entry.category);
    };
    actions.open = [this, alive](const CollectionsTabEntry& entry) {
        if (!alive || m_ended)
            return;
        runFromControl(
            [this, entry] {
                // Rebuilds a tag or collection from the entry's fields. PlaceCollection needs a
                // colour, so an entry without one gets the default; openCollection passes on the
                // id, name and icon alone, so that colour does not reach the contents page.
                return entry.category ? openCategory(PlaceTag { entry.id, entry.name, entry.icon })
                                      : openCollection(PlaceCollection { entry.id, entry.name, {}, entry.icon,
                                          entry.color.value_or(PlaceCollection::kDefaultColor) });
            },
            QStringLiteral("collection contents"));
    };
    actions.rename = [this, alive](QWidget* row, const CollectionsTabEntry& entry) -> QCoro::Task<void> {
        if (alive && !m_ended)
            co_await renameCollection(row, entry.id, entry.name, entry.icon, entry.category);
    };
    actions.remove = [this, alive](QWidget* row, const CollectionsTabEntry& entry) -> QCoro::Task<void> {
        if (alive && !m_ended)
            co_await deleteCollectionFilter(row, entry.id, entry.name, entry.category);
    };
    // The sharing feature's page, for a collection or a category (a tag to the backend).
    if (NeighbourLinks::of(this).tourSharingPage)
        actions.share = [this, alive](QWidget* row, const CollectionsTabEntry& entry) -> QCoro::Task<void> {
            // Whether sharing is offered is settled when the tab is built, but the page is looked
            // up again on each press. An ended shell or a missing page makes the action finish
            // without doing anything.
            const auto open = alive && !m_ended ? NeighbourLinks::of(this).tourSharingPage : nullptr;
            if (!open)
                co_return;
            TourSharingArgs args { m_args.places->store(), entry.id,
                entry.category ? QStringLiteral("tag") : QStringLiteral("collection"), entry.name,
                Json(nullptr) };
            // The row may have been rebound or removed before this runs, in which case the shell
            // serves as the context.
            co_await open(row ? row : static_cast<QWidget*>(this), args);
        };
    return new CollectionsTab(std::move(actions), m_tabPages[homeCollectionsTab]);
}

// Does nothing once the shell has ended, before the tab is built, while another tab is selected or
// after the cache's lifetime is over. The lifetime test has to come before m_args.places is
// dereferenced, since that is a plain pointer.
void HomeShell::refreshCollectionsTab()
{
    // Built on the cache only while shown; selecting the tab rebuilds it.
    if (m_ended || !m_collectionsTab || selectedTab() != homeCollectionsTab || m_placesLifetime.expired())
        return;
    const PlacesState& cache = *m_args.places;
    const NeighbourLinks& links = NeighbourLinks::of(this);
    // Checked on every refresh, so controls can appear or vanish after the tab was built. The
    // values are positional and must follow the order of Offered's fields: add, rename, remove.
    const CollectionsTab::Offered offered { bool(links.collectionNameDialog),
        bool(links.renameCollectionDialog), bool(links.deleteCollectionDialog) };
    m_collectionsTab->setEntries(collectionsTabEntries(cache.places(), cache.tags(), cache.collections(),
                                     m_sortOrders.order(HomeSortOrders::List::collections)),
        m_sortOrders.order(HomeSortOrders::List::collections), offered);
}

void HomeShell::setCollectionOrder(NameOrder order)
{
    // Kept apart from the order of the places list, which the contents page follows and changes
    // through its own callback.
    m_sortOrders.choose(HomeSortOrders::List::collections, order);
}

void HomeShell::setCollectionInfoRows(int rows)
{
    // Set before the save starts, so an open contents page, which holds a pointer to this value,
    // follows at once whatever becomes of the write.
    m_collectionInfoRows.setValue(rows);
    // The lambda captures nothing and takes the preference and value as parameters: parameters
    // live in the coroutine's frame, while captures would go with the temporary lambda. Holding
    // the shared pointer there lets the write finish even if the shell is destroyed.
    if (const std::shared_ptr<PlaceInfoRowsPreference> preference = m_collectionInfoRowsPreference)
        runDetached(
            [](std::shared_ptr<PlaceInfoRowsPreference> held, int value) -> QCoro::Task<void> {
                try {
                    co_await held->save(value);
                } catch (...) {
                    // Outside 1..3: nothing stored, the menu offers no such value anyway.
                }
            }(preference, rows),
            QStringLiteral("collection rows write"));
}

// Looks among the tags or the collections by kind, so an equal id of the other kind does not
// count. Without a signed-in user the answer is false, whatever the cache holds.
bool HomeShell::hasOwnedCollection(const QString& id, bool category) const
{
    if (!signedIn())
        return false;
    const PlacesState& cache = *m_args.places;
    if (category)
        return std::any_of(
            cache.tags().cbegin(), cache.tags().cend(), [&id](const PlaceTag& tag) { return tag.id == id; });
    return std::any_of(cache.collections().cbegin(), cache.collections().cend(),
        [&id](const PlaceCollection& collection) { return collection.id == id; });
}

QCoro::Task<void> HomeShell::openCollection(PlaceCollection collection)
{
    co_await openCollectionContents(collection.id, collection.name, collection.icon);
}

QCoro::Task<void> HomeShell::openCategory(PlaceTag tag)
{
    // Tags and collections share one contents page, and this flag is what tells them apart from
    // here on.
    co_await openCollectionContents(tag.id, tag.name, tag.icon, true);
}

// Hands the contents page its data sources and callbacks, then waits on it. The strings are taken
// by value so they stay valid in the coroutine's frame while it is suspended.
QCoro::Task<void> HomeShell::openCollectionContents(QString id, QString name, QString icon, bool category)
{
    const auto open = NeighbourLinks::of(this).collectionContents;
    if (!open || m_ended)
        co_return;
    const AliveToken alive = m_alive.token();
    const std::optional<QString> owner = currentViewportOwner();
    CollectionContentsOptions options;
    options.placesState = m_args.places;
    options.id = id;
    options.name = name;
    options.icon = icon;
    options.category = category;
    options.mapBuilder = m_args.mapBuilder;
    // This and `rows` point at members of the shell, so the page sees later changes to them but
    // relies on the shell outliving its use of them.
    options.order = &m_sortOrders.notifier(HomeSortOrders::List::places);
    options.rows = &m_collectionInfoRows;
    // The owner is the one at opening time. If the page was opened for user a and b is current
    // now, adding is refused; it is also refused when there was no owner, which the separate test
    // of `owner` ensures because two empty optionals compare equal.
    options.canAdd = [this, alive, owner, id, category] {
        return alive && !m_ended && owner && owner == currentViewportOwner()
            && hasOwnedCollection(id, category);
    };
    options.onAdd = [this, alive, id, category] {
        if (!alive || m_ended)
            return;
        // The add button stands on the contents page, the navigator's current page.
        Navigator* navigator = Navigator::of(this);
        QWidget* page = navigator && navigator->currentRoute() ? navigator->currentRoute()->content() : this;
        // The page is held through a QPointer, since it may be closed before the picker has
        // answered.
        runFromControl([this, page = QPointer<QWidget>(page), id,
                           category] { return addSavedPlaceToCollection(page, id, category); },
            QStringLiteral("collection addition"));
    };
    options.onOpenPlace = [this, alive](const SavedPlace& place) {
        if (alive && !m_ended)
            runFromControl([this, place] { return detail(place); }, QStringLiteral("place detail"));
    };
    options.onEditPlace = [this, alive](const SavedPlace& place) {
        if (alive && !m_ended)
            runFromControl(
                [this, place]() -> QCoro::Task<void> {
                    co_await editPlace(place, AfterSave::stayWhereOpened);
                },
                QStringLiteral("place editor"));
    };
    options.onRowsChanged = [this, alive](int rows) {
        if (alive && !m_ended)
            setCollectionInfoRows(rows);
    };
    options.onOrderChanged = [this, alive](NameOrder order) {
        if (alive && !m_ended)
            setPlaceOrder(order);
    };
    co_await open(this, CollectionContentsArgs { std::move(options) });
}

// Lets the user pick a saved place and adds it to the collection or tag. What was checked before
// the picker opened is checked again after it, because the user, the entry or the page may have
// changed meanwhile.
QCoro::Task<void> HomeShell::addSavedPlaceToCollection(QPointer<QWidget> page, QString id, bool category)
{
    const auto pick = NeighbourLinks::of(this).collectionSavedPlacePicker;
    if (!pick || m_ended || m_fillingCollection || !hasOwnedCollection(id, category))
        co_return;
    const AliveToken alive = m_alive.token();
    const std::optional<QString> owner = currentViewportOwner();
    // Marks an addition as running, and a second call returns at once while it is set. It must be
    // cleared on every path that leaves the shell alive, or no further addition could start.
    m_fillingCollection = id;
    PlacesState* cache = m_args.places;
    bool failed = false;
    try {
        // Shared between this coroutine and onClosed, so the callback has somewhere valid to write
        // however long the picker keeps it. It stays empty when no place is chosen, and then
        // nothing is added or logged.
        auto chosen = std::make_shared<std::optional<SavedPlace>>();
        CollectionSavedPlacePickerArgs args;
        args.placesState = cache;
        args.collectionId = id;
        args.category = category;
        args.rows = m_collectionInfoRows.value();
        args.onClosed = [chosen](std::optional<SavedPlace> place) { *chosen = std::move(place); };
        co_await pick(page ? page.data() : static_cast<QWidget*>(this), args);
        // A place chosen for the former user, or for an entry gone meanwhile, is dropped.
        const bool mounted = alive && !m_ended && page;
        // `mounted` is tested before the calls to members, so none of them is made on a shell that
        // is gone. The place also needs an id of its own, as that is what the cache is given.
        if (*chosen && (*chosen)->id && mounted && owner && owner == currentViewportOwner()
            && hasOwnedCollection(id, category)) {
            qCInfo(lcCollections) << "Adding a place to a collection";
            co_await cache->addPlaceToCollection(*(*chosen)->id, id, category);
            qCInfo(lcCollections) << "Place added to a collection";
        } else if (*chosen) {
            qCInfo(lcCollections) << "A place picked for a collection was dropped; page mounted:" << mounted;
        }
    } catch (const std::exception& error) {
        qCInfo(lcCollections) << "Adding a place to a collection failed:" << error.what();
        failed = true;
    } catch (...) {
        failed = true;
    }
    // Both handlers merely set the flag, so the notice and the clearing of m_fillingCollection
    // follow in one place. The notice belongs to the page and is left out once that is closed.
    if (failed && page)
        showSnackBar(page, textsOf(page).operationFailed());
    if (alive)
        m_fillingCollection.reset();
}

// Opens the rename dialog and reports success once it has closed. Saving happens inside the dialog
// through onSave, so an exception from the cache goes to whoever awaits that callback and not to
// this coroutine.
QCoro::Task<void> HomeShell::renameCollection(
    QPointer<QWidget> row, QString id, QString name, QString icon, bool category)
{
    const auto open = NeighbourLinks::of(this).renameCollectionDialog;
    if (!open || m_ended)
        co_return;
    const AliveToken alive = m_alive.token();
    PlacesState* cache = m_args.places;
    auto result = std::make_shared<std::optional<bool>>();
    RenameCollectionDialogArgs args;
    args.name = name;
    args.icon = icon;
    args.maxLength = collectionRenameLimit(category);
    args.onSave = [cache, id, category](QString newName, QString newIcon) -> QCoro::Task<void> {
        co_await cache->renameCollection(id, std::move(newName), category, std::move(newIcon));
    };
    args.onClosed = [result](std::optional<bool> closed) { *result = closed; };
    co_await open(row ? row.data() : static_cast<QWidget*>(this), args);
    // The result is an optional bool: one left empty and one holding false both compare unequal to
    // true, so neither shows the notice.
    if (alive && !m_ended && row && *result == true)
        showSnackBar(this, textsOf(this).collectionRenamed());
}

QCoro::Task<void> HomeShell::deleteCollectionFilter(
    QPointer<QWidget> row, QString id, QString name, bool category)
{
    const auto open = NeighbourLinks::of(this).deleteCollectionDialog;
    if (!open || m_ended)
        co_return;
    const AliveToken alive = m_alive.token();
    // Taken now: the row is gone once the entry is deleted, and the notice still belongs to it.
    const QString deleted = textsOf(this).collectionDeleted();
    PlacesState* cache = m_args.places;
    auto result = std::make_shared<std::optional<bool>>();
    DeleteCollectionDialogArgs args;
    args.name = name;
    // Captures the cache, id and kind but not the shell, so the callback does not touch the
    // shell's members while the dialog runs it.
    args.onDelete = [cache, id, category]() -> QCoro::Task<void> {
        co_await cache->deleteCollectionFilter(id, category);
    };
    args.onClosed = [result](std::optional<bool> closed) { *result = closed; };
    co_await open(row ? row.data() : static_cast<QWidget*>(this), args);
    // Unlike after a rename, the row is not required to stand, and the notice is shown on the
    // shell.
    if (alive && !m_ended && *result == true)
        showSnackBar(this, deleted);
}

} // namespace orvanta
