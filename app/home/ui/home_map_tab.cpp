/*
 * Works out which saved places the home's map tab shows and in what order, and arranges the tab's
 * toolbar, list, map, dock and floating buttons around the result. The memo keeps one derivation:
 * of() answers from it while its inputs are the same, follow() patches it for a small change, and
 * handOver() packs the patches since the last call as an edit for the map. The widget is driven by
 * one state: setState() refreshes the toolbar, then the content, which builds the map late and
 * ends by placing everything. User actions leave through the callbacks in HomeMapTabActions, each
 * tested before it is called.
 */
#include "home/ui/home_map_tab.h"

#include "app_localizations.h"
#include "home/ui/compact_map_dock.h"
#include "home/ui/home_map_list_model.h"
#include "links/map.h"
#include "models/folded_name.h"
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
// A change of more rows is derived afresh: each row costs a pass over the visible rows.
constexpr qsizetype kMaxFollowedRows = 64;
constexpr size_t kMaxFollowedSplices = 4096;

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
    // The two lists run in parallel: foldedNames[i] is the name places[i] is sorted by.
    Q_ASSERT(foldedNames.size() == places.size());
    HomeMapPlaces result;
    result.options = MapCollectionFilter::options(collections, tags, places);
    // The matcher works from the filters as fitted to the options, not from those passed in. Both
    // are kept in the result because follow() must build the same matcher again later.
    result.shown = filters.withAvailable(result.options);
    result.cached = places;
    // Holds rows of `places`, not places. If rows 0, 2 and 5 match and row 5 has the name that
    // sorts first, `visible` becomes 5, 0, 2.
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

// Compares the shared buffer, not the elements, so it costs the same for lists of all lengths. It
// holds because the memo keeps its own copy, which makes any later write to the caller's list
// detach to a new buffer. An equal list in another buffer counts as different and merely costs a
// new derivation.
template <typename T> bool sameList(const QList<T>& a, const QList<T>& b)
{
    return a.size() == b.size() && a.constData() == b.constData();
}

} // namespace

const HomeMapPlaces& HomeMapPlacesMemo::of(const QList<SavedPlace>& places, const QList<QString>& foldedNames,
    const QList<PlaceCollection>& collections, const QList<PlaceTag>& tags, const MapPlaceFilters& filters,
    NameOrder order)
{
    // Wrapped as a function so that both overloads share one path, on which the names are asked
    // for only when a derivation is needed.
    return of(
        places, [&foldedNames]() -> const QList<QString>& { return foldedNames; }, collections, tags, filters,
        order);
}

const HomeMapPlaces& HomeMapPlacesMemo::of(const QList<SavedPlace>& places,
    const std::function<const QList<QString>&()>& foldedNames, const QList<PlaceCollection>& collections,
    const QList<PlaceTag>& tags, const MapPlaceFilters& filters, NameOrder order)
{
    // The folded names are not compared: they are taken to belong to `places`, so a caller must
    // not pass other names for the same list and expect a new answer.
    if (m_shown && sameList(m_shown->cached, places) && sameList(m_collections, collections)
        && sameList(m_tags, tags) && m_filters == filters && m_order == order)
        return *m_shown;
    m_folded = foldedNames();
    m_shown = homeMapPlaces(places, m_folded, collections, tags, filters, order);
    // The copied places and the tag counts belong to the derivation just replaced; both are built
    // again when first needed.
    m_visible.reset();
    m_tagUses.reset();
    m_collections = collections;
    m_tags = tags;
    m_filters = filters;
    m_order = order;
    m_revision = nextMapPlacesRevision();
    // Without recorded splices the next handOver() gives the new revision and no edit, as nothing
    // describes the way from the old rows to these.
    m_splices.reset();
    return *m_shown;
}

const QList<SavedPlace>& HomeMapPlacesMemo::visiblePlaces()
{
    // The function returns a reference, so the empty answer has to outlive the call.
    static const QList<SavedPlace> kNone;
    if (!m_shown)
        return kNone;
    // Copied out on first use only; from then on follow() keeps the copy in step or drops it.
    if (!m_visible)
        m_visible = m_shown->visiblePlaces();
    return *m_visible;
}

// Gives the current revision and, when the way there was recorded, the edit that leads to it from
// the revision handed over before. If 7 was handed over and a followed change made it 8, the
// result is revision 8 with an edit based on 7. The first call has no earlier revision and so
// gives no edit.
HomeMapPlacesMemo::SceneEdit HomeMapPlacesMemo::handOver()
{
    SceneEdit result;
    result.revision = m_revision;
    if (m_handed != 0 && m_splices)
        result.edit = std::make_shared<const MapPlacesEdit>(MapPlacesEdit { m_handed, *m_splices });
    m_handed = m_revision;
    // Recording starts afresh from the revision just handed over, with an empty list instead of
    // none; noteSplice() records only while a list exists.
    m_splices.emplace();
    return result;
}

// Clearing m_shown is what forces the next of() to derive, even though the remembered collections,
// tags, filters and order stay and may still match.
void HomeMapPlacesMemo::forget()
{
    m_shown.reset();
    m_visible.reset();
    m_folded.clear();
    m_tagUses.reset();
    m_splices.reset();
}

void HomeMapPlacesMemo::noteSplice(MapPlacesEdit::Splice splice)
{
    // No list means there is no handed over revision that the splices could start from, so
    // recording would be of no use.
    if (!m_splices)
        return;
    // Past what the page would take as differences, the edit is no help: the map sends everything.
    if (m_splices->size() >= qsizetype(kMaxFollowedSplices))
        m_splices.reset();
    else
        m_splices->append(std::move(splice));
}

namespace {

// The order of the visible rows: by folded name as the user chose, equal names (and the whole list
// in the cache's own order) by row, which is the order a stable sort of the matching rows gives.
struct VisibleOrder {
    NameOrder order;
    // A reference, so a change to a folded name changes the order at once. A row's name may
    // therefore be rewritten only while the row is out of the visible list, or when its place in
    // the order does not depend on the name.
    const QList<QString>& folded;

    bool operator()(qsizetype a, qsizetype b) const
    {
        if (order != NameOrder::original) {
            if (foldedNameBefore(folded.at(a), folded.at(b), order))
                return true;
            if (foldedNameBefore(folded.at(b), folded.at(a), order))
                return false;
        }
        // Makes the order total: rows 1 and 4 with the same name stand as 1, 4. Two different rows
        // are never equal, which lets a binary search find one exact row.
        return a < b;
    }
};

// Where `row` stands among the visible rows, or -1.
qsizetype visibleSpot(const QList<qsizetype>& visible, qsizetype row, const VisibleOrder& before)
{
    // Finds the row only if `visible` is sorted by the names now in `folded`, so callers search
    // before they change or remove the row's name.
    const auto it = std::lower_bound(visible.cbegin(), visible.cend(), row, before);
    return it != visible.cend() && *it == row ? qsizetype(it - visible.cbegin()) : -1;
}

// Adds `by` for each of the place's tags: 1 counts the place in, -1 counts it out. Entries that
// fall to zero stay in the hash, so readers test the count and not the key.
void countTags(QHash<QString, int>& uses, const SavedPlace& place, int by)
{
    for (const QString& tag : place.tagIds)
        uses[tag] += by;
}

// Takes one splice of the visible places: at `at`, `remove` of them (0 or 1) give way to `insert`.
using SpliceVisible = std::function<void(qsizetype at, qsizetype remove, const SavedPlace* insert)>;

// Places changed in their rows: each keeps its spot, leaves, or enters where its name now sorts.
void followChanged(const PlacesChange& step, QList<qsizetype>& visible, QList<QString>& folded,
    NameOrder nameOrder, const MapPlaceMatcher& matcher, const SpliceVisible& splice)
{
    const VisibleOrder order { nameOrder, folded };
    const qsizetype count = step.rows.size();
    for (qsizetype k = 0; k < count; ++k) {
        const int row = step.rows[k];
        const SavedPlace& place = step.places[k];
        // Looked up while `folded` still holds the old name, the one the row was sorted by.
        const qsizetype spot = visibleSpot(visible, row, order);
        QString name = foldedName(place.name);
        const bool shows = matcher.matches(place);
        // The row can stay where it is if the order ignores names or its folded name is unchanged.
        // One splice then replaces the place, instead of a removal and an insertion.
        if (spot >= 0 && shows && (nameOrder == NameOrder::original || name == folded.at(row))) {
            if (name != folded.at(row))
                folded[row] = std::move(name);
            splice(spot, 1, &place);
            continue;
        }
        // The row leaves before its name is rewritten, so the others stay sorted for the next
        // search. Say the visible names are a, m, t and t becomes b: the splices are a removal at
        // 2 and an insertion at 1, giving a, b, m.
        if (spot >= 0) {
            visible.remove(spot);
            splice(spot, 1, nullptr);
        }
        // Updated for a hidden row too, since a later change may make it visible and the search
        // will then need its present name.
        folded[row] = std::move(name);
        if (shows) {
            const qsizetype at = qsizetype(
                std::lower_bound(visible.cbegin(), visible.cend(), qsizetype(row), order) - visible.cbegin());
            visible.insert(at, row);
            splice(at, 0, &place);
        }
    }
}

// Rows removed: they leave the visible places, and the rows after them move up.
void followRemoved(const PlacesChange& step, QList<qsizetype>& visible, QList<QString>& folded,
    const VisibleOrder& order, const SpliceVisible& splice)
{
    const qsizetype count = step.rows.size();
    // A sorted copy, because the loops below go from the highest row down and the renumbering
    // searches it.
    QList<int> rows = step.rows;
    std::sort(rows.begin(), rows.end());
    // From the last row back, so that each earlier row stays where it was.
    for (qsizetype k = count - 1; k >= 0; --k) {
        const qsizetype spot = visibleSpot(visible, rows[k], order);
        if (spot >= 0) {
            visible.remove(spot);
            splice(spot, 1, nullptr);
        }
    }
    // The names go only after all the searches above, which still needed them under the old row
    // numbers. Going from the highest row down keeps the lower numbers valid.
    for (qsizetype k = count - 1; k >= 0; --k)
        folded.remove(rows[k]);
    // Each remaining row drops by the number of removed rows before it: with 2 and 5 removed, row
    // 7 becomes 5, row 4 becomes 3 and row 1 stays.
    for (qsizetype& row : visible)
        row -= qsizetype(std::lower_bound(rows.cbegin(), rows.cend(), row) - rows.cbegin());
}

// Rows inserted: the rows after them move down, and those that show enter in their order.
void followInserted(const PlacesChange& step, QList<qsizetype>& visible, QList<QString>& folded,
    const VisibleOrder& order, const MapPlaceMatcher& matcher, const SpliceVisible& splice)
{
    const qsizetype count = step.rows.size();
    // Rows are taken in the order given, each as a position in the list that already contains the
    // ones before it.
    for (qsizetype k = 0; k < count; ++k) {
        const int row = step.rows[k];
        const SavedPlace& place = step.places[k];
        // The row now at the insertion point moves as well: inserting at 2 turns 1, 2, 3 into 1,
        // 3, 4. The name is inserted straight after, so rows and names agree again before the
        // search.
        for (qsizetype& shown : visible)
            shown += shown >= row ? 1 : 0;
        folded.insert(row, foldedName(place.name));
        if (matcher.matches(place)) {
            const qsizetype at = qsizetype(
                std::lower_bound(visible.cbegin(), visible.cend(), qsizetype(row), order) - visible.cbegin());
            visible.insert(at, row);
            splice(at, 0, &place);
        }
    }
}

} // namespace

// Decides whether a step can be patched in. It changes nothing, and it makes the indexing in
// followTagUses() and the follow functions valid, so it has to run before them.
bool HomeMapPlacesMemo::canFollow(const PlacesChange& step, const QList<SavedPlace>& placesNow) const
{
    const QList<SavedPlace>& before = m_shown->cached;
    const qsizetype count = step.rows.size();
    qsizetype expected = before.size();
    if (step.kind == PlacesChange::Kind::inserted)
        expected += count;
    else if (step.kind == PlacesChange::Kind::removed)
        expected -= count;
    // One step is the whole change; its rows hold for the list derived from, which must be the
    // cache's list before it (a derivation from the outlines read ahead of the places is not).
    bool followable = step.last && step.kind != PlacesChange::Kind::everything && count > 0
        && count <= kMaxFollowedRows && count == step.places.size() && expected == placesNow.size()
        && m_folded.size() == before.size();
    for (qsizetype k = 0; followable && k < count; ++k) {
        const int row = step.rows[k];
        // Inserted rows are numbered in the new list. Changed and removed rows are numbered in the
        // old one, where the id must also match, so that a step made for another list is refused.
        if (step.kind == PlacesChange::Kind::inserted)
            followable = row >= 0 && row < placesNow.size();
        else
            followable = row >= 0 && row < before.size() && before.at(row).id == step.places[k].id;
    }
    return followable;
}

// Brings the tag counts up to date, or returns false when the step changes which tags are in use.
// A tag going from 2 places to 1 can be followed; from 1 to 0, or from 0 to 1, cannot.
bool HomeMapPlacesMemo::followTagUses(const PlacesChange& step)
{
    if (m_tags.isEmpty())
        return true;
    const QList<SavedPlace>& before = m_shown->cached;
    const qsizetype count = step.rows.size();
    // A tag is offered only while a place uses it: one that starts or stops being used changes the
    // filters, which the next derivation works out.
    if (!m_tagUses) {
        m_tagUses.emplace();
        for (const SavedPlace& place : before)
            countTags(*m_tagUses, place, 1);
    }
    // Counted on a copy, because the counts from before the step are needed for the comparison
    // below.
    QHash<QString, int> uses = *m_tagUses;
    for (qsizetype k = 0; k < count; ++k) {
        // A changed place passes both tests: its old tags are counted out and its new ones in.
        if (step.kind != PlacesChange::Kind::inserted)
            countTags(uses, before.at(step.rows[k]), -1);
        if (step.kind != PlacesChange::Kind::removed)
            countTags(uses, step.places[k], 1);
    }
    for (const PlaceTag& tag : std::as_const(m_tags)) {
        if ((uses.value(tag.id) > 0) != (m_tagUses->value(tag.id) > 0))
            return false;
    }
    m_tagUses = std::move(uses);
    return true;
}

// Patches the derivation for one change of the cache, at the cost of the rows touched and not of a
// full match and sort. False means nothing was patched and the memo holds no derivation, so the
// next of() works everything out.
bool HomeMapPlacesMemo::follow(const PlacesChange& step, const QList<SavedPlace>& placesNow)
{
    if (!m_shown)
        return false;
    const QList<SavedPlace> before = m_shown->cached;
    // The order of the two calls matters: followTagUses() reads rows that canFollow() has checked.
    if (!canFollow(step, placesNow) || !followTagUses(step)) {
        forget();
        return false;
    }

    QList<qsizetype>& visible = m_shown->visible;
    const VisibleOrder order { m_order, m_folded };
    const MapPlaceMatcher matcher(m_shown->shown, m_shown->options);
    // The visible places as a map shows them, spliced alongside when they were copied out already;
    // when they are the cache's list itself they are taken from the cache's new list below.
    const bool listed = m_visible.has_value();
    // Sharing the buffer shows that the copied places are the cache's old list itself. Splicing
    // them would detach and copy the whole list.
    const bool whole
        = listed && m_visible->constData() == before.constData() && m_visible->size() == before.size();
    // Each change of the visible rows comes through here once, so the copied places and the
    // recorded edit receive the same splices in the same order. Every position counts in the list
    // as the earlier splices left it.
    auto spliceVisible = [&](qsizetype at, qsizetype remove, const SavedPlace* insert) {
        MapPlacesEdit::Splice splice { at, remove, {} };
        if (insert)
            splice.insert.append(*insert);
        if (listed && !whole) {
            if (remove && insert)
                (*m_visible)[at] = *insert;
            else if (remove)
                m_visible->remove(at);
            else
                m_visible->insert(at, *insert);
        }
        noteSplice(std::move(splice));
    };

    switch (step.kind) {
    case PlacesChange::Kind::changed:
        followChanged(step, visible, m_folded, m_order, matcher, spliceVisible);
        break;
    case PlacesChange::Kind::removed:
        followRemoved(step, visible, m_folded, order, spliceVisible);
        break;
    case PlacesChange::Kind::inserted:
        followInserted(step, visible, m_folded, order, matcher, spliceVisible);
        break;
    case PlacesChange::Kind::everything:
        break;
    }

    // From here the visible rows are numbers in the new list, so the two must change together. It
    // also lets the next of() find the same buffer and answer without deriving.
    m_shown->cached = placesNow;
    // In the cache's own order the visible places are the cache's list whenever all of them show:
    // the map then shares the cache's list, and nothing is copied for it.
    if (listed && m_order == NameOrder::original && visible.size() == placesNow.size())
        m_visible = placesNow;
    else if (whole)
        m_visible.reset();
    // If nothing was spliced since the last handOver(), the revision stays, so a change to places
    // the filters hide gives the map no new revision.
    if (m_splices && !m_splices->isEmpty())
        m_revision = nextMapPlacesRevision();
    return true;
}

QList<SavedPlace> HomeMapPlaces::visiblePlaces() const
{
    // Equal sizes are not enough, because a sort by name shows every place in another order. Rows
    // 0, 1, 2 of three return the cache's own list without a copy; rows 0, 2, 1 have to be copied
    // out.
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

// The place the compact map previews, if any. One without an id is not in the cache and is
// returned as given. One with an id is read from the cache again, so the preview shows its present
// data and ends when the place is gone.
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

// Adds a saved preview that the filters hide, so the map still has the place being previewed. It
// goes at the end, which leaves the positions of the visible places as they were. A preview
// without an id is not added.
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
    // The lower limit keeps the bounds in order for qBound when little height is left. With a
    // window of 500, a keyboard of 260 and 24 of safe area at the top, the sum is -4, so `highest`
    // becomes 8.
    const int highest = qMax(kSearchPanelGap,
        windowHeight - keyboardInset - safeArea.top() - safeArea.bottom() - kSearchPanelRoom);
    // Measured from the lower edge of the top safe area: a toolbar ending at 80 under a safe area
    // of 24 gives 80 - 24 + 8 = 64, provided `highest` allows it.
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

    // Takes the height the toolbar leaves. Its children are not in a layout: placeOverlays() sets
    // their geometry, so that they can lie over one another.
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
    // Fills in the view button's icon, help and accessible name, which buildToolbar() leaves
    // empty, so the toolbar is complete before the first setState().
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
    // The ring lies on top of the button as its child, and must let the mouse through to it.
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
    // The title lies over the map, so presses on it have to go through.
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

// Null until the tab has been in map mode and the builder has delivered a map. After that the same
// widget is kept, and hidden in list mode.
MapSceneWidget* HomeMapTab::map() const
{
    return m_map;
}

// Replaces the whole state and refreshes everything from it without working out a difference, so
// the refresh steps must bear being repeated with the same values.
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
    // The flag tells the callback below whether it runs inside this call. The guard clears it on
    // every way out.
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
        // Set before the request, so that later refreshes do not queue a second one while the
        // first is waiting.
        m_mapRequested = true;
        // At once when no start waits for its first page: the map is made in this same pass. After a
        // start's first page, on the next turn of the loop: the start may also be ending with its
        // view, and nothing is made inside a window being torn down.
        afterFirstPage(this, [this] {
            // Called back within this same pass, it only has to set the flag: the test further
            // down then builds the map. Calling refreshContent() from here would nest it in
            // itself.
            if (m_refreshingContent) {
                m_mapAllowed = true;
                return;
            }
            QTimer::singleShot(0, this, [this] {
                m_mapAllowed = true;
                // Goes by the state at that time: if the user has switched to the list meanwhile,
                // the map is built on the first refresh back in map mode.
                refreshContent();
            });
        });
    }
    if (!listMode && !m_map && m_actions.mapBuilder && m_mapAllowed) {
        // The builder receives the current scene, so a new map needs no setScene() in this pass.
        // If it returns null, the next refresh in map mode tries again.
        m_map = m_actions.mapBuilder(m_state.scene);
        if (m_map) {
            m_map->setParent(m_content);
            m_map->setObjectName(QStringLiteral("home-map"));
            watchPresses(m_map);
        }
    } else if (!listMode && m_map) {
        // A hidden map is not updated in list mode; it receives the current scene on the refresh
        // that shows it again.
        m_map->setScene(m_state.scene);
    }
    if (m_map)
        m_map->setVisible(!listMode);
    const bool preview = m_state.preview.has_value();
    m_closePreviewHelp->setVisible(!listMode && preview);
    m_myLocationHelp->setVisible(!listMode);
    m_myLocation->setEnabled(!m_state.locating);
    // The ring takes the icon's place while the lookup runs.
    m_myLocation->setIconColor(m_state.locating ? QColor(Qt::transparent) : QColor());
    m_locatingRing->setVisible(m_state.locating);
    m_addButton->setVisible(!preview);
    // The dock comes first, because placeOverlays() takes the dock's height off the area whenever
    // it is shown.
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
        // The test uses isHidden() and not isVisible(), so a dock that is due to show counts even
        // while the tab itself is not yet on screen.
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
    // Sized before its width and height are read for the position below.
    m_myLocationHelp->adjustSize();
    const int x = area.width() - kMapButtonMargin - m_myLocationHelp->width();
    // At the top it stands below the map's zoom buttons, which share that corner.
    const int y = homeMyLocationAtTop(m_state.compact, preview)
        ? kMapZoomControlBottom + kMapButtonMargin
        : area.height() - kMapButtonMargin - m_myLocationHelp->height();
    m_myLocationHelp->move(x, y);
    // Centres the ring, which is 20 wide: in a button 48 wide it starts at 14.
    m_locatingRing->move((m_myLocation->width() - 20) / 2, (m_myLocation->height() - 20) / 2);

    // Judged by the height of the whole window, while the title is placed within the tab's own
    // area.
    const bool titleShown
        = homeMapEmptyTitleShown(m_state.archiveEmpty, window() ? window()->height() : height());
    m_emptyTitle->setVisible(titleShown);
    if (titleShown) {
        // The text wraps, so its height follows from the width: an area 360 wide leaves 312, and
        // the title's lower edge stands 98 above the bottom of the area.
        const int width = qMax(0, area.width() - 2 * kEmptyTitleSide);
        const int height = m_emptyTitle->heightForWidth(width);
        m_emptyTitle->setGeometry(kEmptyTitleSide, area.height() - kEmptyTitleBottom - height, width, height);
    }
    // The map and the dock are created after these widgets and would otherwise cover them. The
    // last one raised ends on top, here the add button.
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
    // An event filter sees only the events of the object it is installed on, so each widget inside
    // the map needs it too. Installing it again on a watched widget does not make it run twice.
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
    // The press is only noted: the event goes on to the map as usual.
    return QWidget::eventFilter(watched, event);
}

PlaceListTileOptions HomeMapTab::rowOptions(const SavedPlace& place)
{
    PlaceListTileOptions tile;
    tile.place = place;
    // Captures the place by value, since the model's lists may be replaced while the row's
    // callbacks still exist.
    tile.onTap = [this, place] {
        if (m_actions.openPlace)
            m_actions.openPlace(place);
    };
    // Swiping and the status toggle work through the cache; without one the row can only be
    // tapped.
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
        // The dock is hidden and not deleted, so the next preview reuses it with new options.
        if (m_dock)
            m_dock->hide();
        return;
    }
    // A copy, because the callbacks below outlive this call and setState() may replace m_state
    // before they run.
    const SavedPlace place = *m_state.preview;
    CompactMapDockOptions options;
    options.place = place;
    options.store = m_actions.cache ? m_actions.cache->store() : nullptr;
    options.lookedUpCity = m_state.previewCity;
    options.geography = m_state.previewLookup;
    // An id means the place is already saved and can be opened; without one the dock offers to
    // save it.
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
    // Needed for a new dock as well: a child created after its parent is on screen stays hidden
    // until it is shown.
    m_dock->show();
}

} // namespace orvanta
