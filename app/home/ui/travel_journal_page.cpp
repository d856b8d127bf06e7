/*
 * Builds a page over a cache of saved places and keeps its rows, head and statistics in step with
 * that cache. Query, order and filter go to a proxy model, whose resets, insertions and removals
 * come back through shownChanged(), which sizes the view and refreshes the head. Display choices
 * take another path: they change a member, then refreshControls() and restyleRows() bring the head
 * and the painted rows up to date. Preferences and large counts arrive from detached coroutines,
 * which check that the page still exists and that their result is still wanted. The cache is not
 * owned, so its lifetime token is tested before it is used.
 */
#include "home/ui/travel_journal_page.h"

#include "app_localizations.h"
#include "core/clock.h"
#include "core/text.h"
#include "core/worker.h"
#include "home/ui/travel_stats_summary.h"
#include "models/folded_name.h"
#include "models/place_photo_preference.h"
#include "platform/preferences.h"
#include "services/activity_journal.h"
#include "services/places_store.h"
#include "services/travel_operation.h"
#include "state/appearance_state.h"
#include "state/places_list_model.h"
#include "state/places_state.h"
#include "toolkit/buttons.h"
#include "toolkit/controls.h"
#include "toolkit/icons.h"
#include "toolkit/progress.h"
#include "toolkit/refreshable_list.h"
#include "toolkit/row_menu.h"
#include "toolkit/shortcut_text.h"
#include "toolkit/snackbar.h"
#include "toolkit/text_field.h"
#include "toolkit/theme.h"
#include "ui/place_pieces/place_info_rows_menu.h"
#include "ui/place_pieces/place_info_rows_preference.h"
#include "ui/place_pieces/place_list_tile.h"
#include "ui/place_pieces/place_list_view.h"
#include "ui/place_pieces/place_photo_symbol.h"
#include "ui/place_pieces/place_row_delegate.h"
#include "ui/place_pieces/place_swipe_actions.h"
#include "ui/place_pieces/place_thumbnails.h"
#include "ui/shared/archive_swipe_row.h"
#include "ui/shared/initial_capitalization.h"
#include "ui/shared/name_order_menu.h"
#include "ui/shared/texts_of.h"

#include <QAction>
#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QLocale>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace orvanta {

namespace {

// The image glyph: in the accent colour while the photos stand in for the icons.
constexpr char32_t kPhotoModeIcon = 0xe3f4, kClearIcon = 0xe5cd;
// The query has to rest this many milliseconds before a search is recorded as an activity.
constexpr int kSearchRecordMs = 600;
constexpr int kPageMargin = 20;
// Beyond this many places the statistics are counted on a worker.
constexpr qsizetype kSummaryInWorker = 5000;

// The slot of a density in m_photoPreferences and m_photoValues: 0 for regular, 1 for compact.
// Loading, reading and toggling all go through it, so the two arrays stay aligned.
int densityIndex(bool compact)
{
    return compact ? 1 : 0;
}

} // namespace

// The compact key has no density part, so the two densities are stored apart: user "u1" gives
// "orvanta_location_photo_icons_u1" when compact and "orvanta_location_photo_icons_classic_u1"
// when regular. Changing any part of the key would lose the choices already saved under it.
QString locationPhotoIconsKey(bool compact, const std::optional<QString>& userId)
{
    return QStringLiteral("orvanta_location_photo_icons_")
        + (compact ? QString() : QStringLiteral("classic_")) + userId.value_or(QStringLiteral("signed_out"));
}

QStringList travelSearchTokens(const QString& query)
{
    // Static, so the pattern is compiled once and not on each call.
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    // Runs of blanks count as one separator, and blanks at either end yield no empty words.
    return foldedName(query).split(blanks, Qt::SkipEmptyParts);
}

// Compares with the same constants the filter's segments carry. A filter value that is none of the
// three behaves like "all"; setFilter() turns such values away before they get here.
bool passesVisitFilter(const SavedPlace& place, const QString& filter)
{
    if (filter == kVisitFilterVisited)
        return place.visitStatus == kVisitFilterVisited;
    // Tested as "not visited" rather than as equal to "wish", so that "visited" and "wish" split
    // the places between them with none left out of both.
    if (filter == kVisitFilterWish)
        return place.visitStatus != kVisitFilterVisited;
    return true;
}

namespace {

// The rows of the tab. The view is as tall as its rows and scrolls inside the page's scroll area with
// the head above it; so where it would scroll itself (the keyboard's current row, a page up or down)
// it asks the page instead.
class LocationsView : public PlaceListView {
public:
    using PlaceListView::PlaceListView;

    // Set by buildView(); while it is empty, scrollTo() does nothing.
    std::function<void(const QRect&)> reveal; // a rectangle of the viewport to bring into view
    std::function<int()> pageHeight; // the height of the page's own view of the rows

    // The scroll hint is dropped: the page brings the row into view by the shortest way, whatever
    // position was asked for. The base class is not called, since the view itself has nothing to
    // scroll.
    void scrollTo(const QModelIndex& index, ScrollHint) override
    {
        if (index.isValid() && reveal)
            reveal(visualRect(index));
    }

protected:
    // Page Up and Page Down are worked out here because the view is as tall as all its rows: a
    // page measured by its own height would jump to the first or last row. Other moves go to the
    // base class.
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override
    {
        if ((action == MovePageUp || action == MovePageDown) && model() && pageHeight) {
            const int rows = model()->rowCount(rootIndex());
            // Without rows the clamp below would get an upper bound of -1, under its lower bound,
            // which std::clamp does not allow.
            if (rows == 0)
                return {};
            // At least 1, because the height is divided by and a size hint can be zero or
            // negative.
            const int rowHeight = std::max(1, sizeHintForRow(0));
            // One row less than fits, so that a row of the old page stays in sight: 600 pixels of
            // page and rows of 72 give 8 - 1 = 7. The outer max keeps the cursor moving when the
            // page is lower than two rows.
            const int step = std::max(1, pageHeight() / rowHeight - 1);
            const int from = currentIndex().isValid() ? currentIndex().row() : 0;
            // Stops at the ends instead of failing: from row 15 of 20, a step of 7 down gives 22,
            // which becomes 19.
            const int to = std::clamp(from + (action == MovePageDown ? step : -step), 0, rows - 1);
            return model()->index(to, 0, rootIndex());
        }
        return PlaceListView::moveCursor(action, modifiers);
    }
};

} // namespace

// ---------------------------------------------------------------------------------------------

TravelJournalPage::TravelJournalPage(Options options, QWidget* parent)
    : QWidget(parent)
    , m_options(std::move(options))
{
    setObjectName(QStringLiteral("travel-journal-page"));
    // A shorthand for the cache, which the page does not own. After construction it is used
    // together with m_dataLifetime, as the pointer itself does not become null when the cache
    // goes.
    m_data = m_options.places;
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget(this);
    outer->addWidget(m_stack);

    // Has to come first: the head and the view are made as children of the content of m_list,
    // which is created here.
    buildStates();
    m_list->contentLayout()->addWidget(
        buildHeader(textsOf(parent ? static_cast<QObject*>(parent) : this).latestAdded()));

    // The rows: the order and filter are set before the places arrive, so the rows are put in
    // order once.
    m_shownModel = new PlacesFilterModel(this);
    m_shownModel->setOrder(m_order);
    // A cache already disposed of is not handed to the model, which then starts without one.
    m_places = new PlacesListModel(m_data && !m_data->disposed() ? m_data : nullptr, this);
    m_shownModel->setSourceModel(m_places);

    // Needs m_shownModel, which the view takes as its model, so it follows the models' creation.
    m_list->contentLayout()->addWidget(buildView());
    // Takes up the height left over when there are few rows, so that the head and the rows stay at
    // the top.
    m_list->contentLayout()->addStretch(1);

    connect(m_shownModel, &QAbstractItemModel::modelReset, this, [this] {
        // New rows (a keystroke, a filter) are laid out now rather than when the view's delayed
        // layout comes round: the page changes height with them, and the window painted meanwhile
        // would show the old rows at the new height and be painted again.
        m_view->doItemsLayout();
        shownChanged();
    });
    connect(m_shownModel, &QAbstractItemModel::rowsInserted, this, [this] { shownChanged(); });
    connect(m_shownModel, &QAbstractItemModel::rowsRemoved, this, [this] { shownChanged(); });
    if (m_data) {
        // The token is weak: it does not keep the cache alive, it only tells whether it still is.
        m_dataLifetime = m_data->lifetime();
        m_listener = m_data->addListener([this] { cacheChanged(); });
        // Of a run of changes, just the one marked as last starts a count, so the statistics are
        // not counted again for each place in the run.
        m_placeChanges = m_data->listenPlaceChanges([this](const PlacesChange& change) {
            if (change.last)
                summarize();
        });
    }
    if (m_options.store)
        m_sessionSubscription = m_options.store->sessionChanges().listen([this](bool) { sessionChanged(); });

    // The controls were built with empty texts; this fills them in. It ends in refreshControls(),
    // so the head, the models and the view must all exist by now.
    retranslate();
    m_rowsPreference = makeRowsPreference();
    // Run before the first restyleRows(), as a load may finish at once or later; until a value
    // arrives, photoIcons() reads as false.
    resetPhotoPreferences();
    loadRowsPreference();
    // The listeners above report later changes only, so the state the cache is in now is read once
    // by hand: statistics, the page of the stack, then the height of the view and the count.
    summarize();
    cacheChanged();
    shownChanged();
}

// The page's three states: loading, failed with Retry, and the list.
void TravelJournalPage::buildStates()
{
    m_loading = new QWidget(m_stack);
    auto* loadingLayout = new QVBoxLayout(m_loading);
    auto* ring = new CircularProgress(m_loading);
    ring->setObjectName(QStringLiteral("locations-loading"));
    loadingLayout->addWidget(ring, 0, Qt::AlignCenter);
    m_stack->addWidget(m_loading);

    m_failed = new QWidget(m_stack);
    auto* failedLayout = new QVBoxLayout(m_failed);
    m_retry = new AppButton(ButtonVariant::text, QString(), m_failed);
    m_retry->setObjectName(QStringLiteral("locations-retry"));
    // The result needs no handling here: the refresh changes the cache, and its listener then
    // chooses the page of the stack.
    connect(m_retry, &QPushButton::clicked, this, [this] {
        if (m_data && !m_dataLifetime.expired())
            runDetached(m_data->refresh(), QStringLiteral("locations retry"));
    });
    failedLayout->addWidget(m_retry, 0, Qt::AlignCenter);
    m_stack->addWidget(m_failed);

    m_list = new RefreshableList(m_stack);
    m_list->setObjectName(QStringLiteral("locations-scroll"));
    m_list->contentLayout()->setContentsMargins(kPageMargin, 0, kPageMargin, kPageMargin);
    m_list->contentLayout()->setSpacing(0);
    // The cache is looked up when the refresh starts, not when the callback is set, so a cache
    // that has gone by then simply ends the task.
    m_list->setOnRefresh([this]() -> QCoro::Task<void> {
        PlacesState* data = m_data && !m_dataLifetime.expired() ? m_data : nullptr;
        if (data)
            co_await data->refresh();
    });
    m_stack->addWidget(m_list);
}

// Everything above the rows: title, statistics, search, visit filter and the list's tools;
// `latestAdded` names the newest-first order.
QWidget* TravelJournalPage::buildHeader(const QString& latestAdded)
{
    const ThemeData& theme = Theme::of(this);
    auto* header = new QWidget(m_list->content());
    header->setObjectName(QStringLiteral("locations-head"));
    auto* column = new QVBoxLayout(header);
    column->setContentsMargins(0, kPageMargin, 0, 0);
    column->setSpacing(0);
    m_title = new QLabel(header);
    m_title->setFont(theme.text.headlineSmall.font(theme.fontFamilies));
    column->addWidget(m_title);
    column->addSpacing(16);

    // Starts from an empty summary; summarize() puts in the first real one.
    m_stats = new TravelStatsSummary(
        TravelSummary(), [this](const QString& code) { openCountry(code); }, header);
    column->addWidget(m_stats);
    column->addSpacing(20);

    addSearchField(column, header);
    column->addSpacing(16);

    // The labels are left empty and set by retranslate(), which finds each segment by its value.
    // The values are the filter constants themselves, so a selection can be passed to setFilter()
    // as it is.
    m_filterChoice = new SegmentedChoice(
        { { kVisitFilterAll, QString(), 0, QStringLiteral("locations-visit-all") },
            { kVisitFilterVisited, QString(), 0, QStringLiteral("locations-visit-visited") },
            { kVisitFilterWish, QString(), 0, QStringLiteral("locations-visit-wish") } },
        false, false, header);
    m_filterChoice->setObjectName(QStringLiteral("locations-visit-filter"));
    m_filterChoice->setSelected({ m_filter });
    connect(m_filterChoice, &SegmentedChoice::selectionChanged, this, [this](const QSet<QString>& selected) {
        // An empty selection names no filter, so the current one is kept.
        if (!selected.isEmpty())
            setFilter(*selected.cbegin());
    });
    column->addWidget(m_filterChoice);
    column->addSpacing(24);

    column->addLayout(toolsRow(latestAdded, header));
    column->addSpacing(12);

    m_empty = new QLabel(header);
    m_empty->setObjectName(QStringLiteral("locations-empty"));
    m_empty->setWordWrap(true);
    column->addWidget(m_empty);
    return header;
}

// Typing and setQuery() lead to each other, and m_query breaks the circle: setQuery() stores the
// query before it writes to the field, so the field's signal finds the two equal and stops.
void TravelJournalPage::addSearchField(QVBoxLayout* column, QWidget* header)
{
    const ThemeData& theme = Theme::of(this);
    m_search = new TextField(header);
    m_search->setObjectName(QStringLiteral("locations-search"));
    bindFindShortcut(m_search->input());
    m_search->addFormatter(std::make_shared<InitialCapitalization>());
    m_search->input()->addAction(
        materialIcon(MaterialIcons::search, theme.colors.onSurfaceVariant), QLineEdit::LeadingPosition);
    m_clear = m_search->input()->addAction(
        materialIcon(kClearIcon, theme.colors.onSurfaceVariant), QLineEdit::TrailingPosition);
    m_clear->setObjectName(QStringLiteral("locations-search-clear"));
    // Shown by refreshControls() as soon as the query is not empty.
    m_clear->setVisible(false);
    connect(m_clear, &QAction::triggered, this, [this] { setQuery(QString()); });
    connect(m_search, &TextField::textChanged, this, [this] {
        // The field's own text, after its input rules ran (not the signal's argument).
        if (m_search->text() != m_query)
            setQuery(m_search->text());
    });
    column->addWidget(m_search);
}

// The count of places shown, then the order, photo and row-size choices.
QHBoxLayout* TravelJournalPage::toolsRow(const QString& latestAdded, QWidget* header)
{
    const ThemeData& theme = Theme::of(this);
    auto* tools = new QHBoxLayout;
    tools->setSpacing(4);
    m_count = new QLabel(header);
    m_count->setObjectName(QStringLiteral("locations-count"));
    m_count->setFont(theme.text.titleMedium.font(theme.fontFamilies));
    // The count takes the stretch, which pushes the three controls to the far end of the row.
    tools->addWidget(m_count, 1);
    m_orderMenu = new NameOrderMenu(
        m_order, [this](NameOrder order) { setOrder(order); }, latestAdded, header);
    m_orderMenu->setObjectName(QStringLiteral("locations-sort"));
    tools->addWidget(m_orderMenu);
    m_photoMode = new IconButton(kPhotoModeIcon, QString(), header);
    m_photoMode->setObjectName(QStringLiteral("locations-photo-mode"));
    connect(m_photoMode, &QAbstractButton::clicked, this, [this] { togglePhotoIcons(); });
    tools->addWidget(m_photoMode);
    m_rowsMenu = new PlaceInfoRowsMenu(
        m_rows, [this](int rows) { setRows(rows); }, header);
    m_rowsMenu->setObjectName(QStringLiteral("locations-rows"));
    tools->addWidget(m_rowsMenu);
    return tools;
}

// The rows, drawn by one view over the filtered model rather than a widget per place.
QWidget* TravelJournalPage::buildView()
{
    // The options of a place are made on request through this callback, so they reflect the photo
    // and line choices of that moment.
    auto* view = new LocationsView(
        [this](const SavedPlace& place) { return tileOptions(place); }, m_list->content());
    m_view = view;
    view->setObjectName(QStringLiteral("locations-list"));
    // The row under the pointer, and the automation, name a row "location-" and its place's id, as
    // the widget rows were named.
    view->setRowNamePrefix(QStringLiteral("location-"));
    // The view's height is that of its rows, so the scroll bar that matters is the one of the list
    // around it.
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Fixed in height because sizeView() sets the height; the layout must not stretch or squeeze
    // the rows.
    view->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    view->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    // Kept because sizeView() and restyleRows() ask it for the row height, and the latter hands it
    // the photo source.
    m_delegate = view->rowDelegate();
    view->setLines(m_rows);
    view->setModel(m_shownModel);
    view->reveal = [this](const QRect& rect) { revealRow(rect); };
    // Measured on the outer list: the view's own height would cover all rows and make a page step
    // useless.
    view->pageHeight = [this] { return m_list->viewport()->height(); };
    return view;
}

// The subscriptions and the listener call back into this page, so they are ended before its
// members go. The pending search record is dropped first.
TravelJournalPage::~TravelJournalPage()
{
    m_searchRecord.reset();
    m_sessionSubscription.cancel();
    m_placeChanges.cancel();
    // The cache may have gone before the page; then there is nothing to remove the listener from.
    if (m_data && !m_dataLifetime.expired())
        m_data->removeListener(m_listener);
}

// The injected function wins, even when it answers that no one is signed in. Otherwise the store
// is asked if it is the Supabase one; another store, or none, counts as signed out. The cast of a
// null store gives null.
std::optional<QString> TravelJournalPage::owner() const
{
    if (m_options.owner)
        return m_options.owner();
    if (auto* backend = dynamic_cast<SupabasePlacesStore*>(m_options.store))
        return backend->currentUserId();
    return std::nullopt;
}

bool TravelJournalPage::compact() const
{
    return AppearanceScope::isCompact(this);
}

Clock& TravelJournalPage::clock() const
{
    return m_options.clock ? *m_options.clock : Clock::system();
}

// Looks at the current density alone, so the answer can change with the layout. A value not loaded
// yet counts as off.
bool TravelJournalPage::photoIcons() const
{
    return m_photoValues[size_t(densityIndex(compact()))].value_or(false);
}

int TravelJournalPage::shownCount() const
{
    return m_shownModel->rowCount();
}

// Copies the places in the order and selection the user sees, not that of the cache.
QList<SavedPlace> TravelJournalPage::shownPlaces() const
{
    QList<SavedPlace> places;
    const int count = m_shownModel->rowCount();
    places.reserve(count);
    for (int row = 0; row < count; ++row)
        places.append(m_shownModel->placeAt(row));
    return places;
}

// Binds the preference to the user of this moment, so a change of session needs a new object.
// Without injected preferences the access function stays empty and the preference class falls back
// on its own.
std::shared_ptr<PlaceInfoRowsPreference> TravelJournalPage::makeRowsPreference() const
{
    PlaceInfoRowsPreference::PreferencesAccess access;
    if (PreferencesStore* preferences = m_options.preferences)
        access = [preferences]() -> QCoro::Task<PreferencesStore*> { co_return preferences; };
    return std::make_shared<PlaceInfoRowsPreference>(
        PlaceInfoRowsPreference::kLocations, owner(), std::move(access));
}

void TravelJournalPage::loadRowsPreference()
{
    const std::shared_ptr<PlaceInfoRowsPreference> preference = m_rowsPreference;
    if (!preference)
        return;
    // Becomes null when the page is destroyed, which may happen while the load is under way.
    QPointer<TravelJournalPage> self(this);
    // The lambda captures nothing and takes what it needs as parameters: those are copied into the
    // coroutine and last until it ends, while captures would go with the lambda object at the end
    // of this statement.
    runDetached(
        [](QPointer<TravelJournalPage> self,
            std::shared_ptr<PlaceInfoRowsPreference> preference) -> QCoro::Task<void> {
            const int rows = co_await preference->load();
            // A load for a replaced preference (another user meanwhile) is dropped.
            if (!self || self->m_rowsPreference != preference || rows == self->m_rows)
                co_return;
            self->m_rows = rows;
            self->refreshControls();
            self->restyleRows();
        }(self, preference),
        QStringLiteral("location rows"));
}

// Starts both densities afresh for the current user. The values are emptied first, so that the
// former user's choice is not shown while the new ones load.
void TravelJournalPage::resetPhotoPreferences()
{
    m_photoValues = {};
    PreferencesStore* preferences = m_options.preferences ? m_options.preferences : travelPreferences().get();
    const std::optional<QString> user = owner();
    // Regular density first, then compact.
    for (const bool compactDensity : { false, true }) {
        auto preference = std::make_shared<PlacePhotoPreference>(
            preferences, locationPhotoIconsKey(compactDensity, user));
        // Stored before the load starts, because loadPhotoPreference() compares against this slot
        // to tell whether its result is still wanted.
        m_photoPreferences[size_t(densityIndex(compactDensity))] = preference;
        loadPhotoPreference(compactDensity, preference);
    }
}

void TravelJournalPage::loadPhotoPreference(
    bool compactDensity, std::shared_ptr<PlacePhotoPreference> preference)
{
    QPointer<TravelJournalPage> self(this);
    runDetached(
        [](QPointer<TravelJournalPage> self, bool compactDensity,
            std::shared_ptr<PlacePhotoPreference> preference) -> QCoro::Task<void> {
            const bool value = co_await preference->load();
            const size_t index = size_t(densityIndex(compactDensity));
            // After a change of session the slot holds another object, so a late answer for the
            // former user fails this comparison and is dropped.
            if (!self || self->m_photoPreferences[index] != preference)
                co_return;
            self->m_photoValues[index] = value;
            self->refreshControls();
            self->restyleRows();
        }(self, compactDensity, std::move(preference)),
        QStringLiteral("location photo icons"));
}

// The new preference object is put in place before anything is loaded: loads still running for the
// former user compare against it and give up. The rows are restyled with the defaults at once, and
// again when a loaded value differs.
void TravelJournalPage::sessionChanged()
{
    // Query, filter and order stay; the per-user display choices start from their defaults.
    m_rowsPreference = makeRowsPreference();
    m_rows = PlaceInfoRowsPreference::kMaxRows;
    resetPhotoPreferences();
    refreshControls();
    restyleRows();
    loadRowsPreference();
}

// The order of the tests matters. Loading hides the list only while there are no places, so a
// refresh of a filled list leaves it in sight. A failed load shows Retry even if places are held.
void TravelJournalPage::cacheChanged()
{
    if (!m_data || m_dataLifetime.expired())
        return;
    const PlacesState& cache = *m_data;
    if (cache.loading() && cache.places().isEmpty())
        m_stack->setCurrentWidget(m_loading);
    else if (cache.loadFailed())
        m_stack->setCurrentWidget(m_failed);
    else
        m_stack->setCurrentWidget(m_list);
}

void TravelJournalPage::summarize()
{
    if (!m_data || m_dataLifetime.expired())
        return;
    // Raised for small counts as well, so a worker still busy with an older list cannot overwrite
    // a newer result: a count started as number 4 is dropped once number 5 has begun.
    const quint64 generation = ++m_summaryGeneration;
    QList<SavedPlace> places = m_data->places();
    // A small archive is counted at once; a large one on a worker, so that opening the tab or
    // changing one place never waits for the count of every visit.
    if (places.size() < kSummaryInWorker) {
        m_stats->setSummary(TravelSummary::fromPlaces(places));
        return;
    }
    // The widget is touched only after the await, back outside the worker; the worker itself gets
    // just the list and never the page.
    QPointer<TravelJournalPage> self(this);
    runDetached(
        [](QPointer<TravelJournalPage> self, QList<SavedPlace> places,
            quint64 generation) -> QCoro::Task<void> {
            TravelSummary summary = co_await runInWorker([places = std::move(places)]() mutable {
                QList<TravelVisit> visits = TravelSummary::visitsOf(places);
                // Let go before the count: while anyone holds the cache's list, its next one-place
                // write copies the whole archive. Freed here when this was the last holder.
                places = {};
                return TravelSummary(std::move(visits));
            });
            if (!self || self->m_summaryGeneration != generation)
                co_return;
            self->m_stats->setSummary(summary);
        }(self, std::move(places), generation),
        QStringLiteral("travel statistics"));
}

void TravelJournalPage::shownChanged()
{
    sizeView();
    refreshControls();
}

// Keeps the view exactly as tall as its rows, which is what lets the outer list do all the
// scrolling: 300 rows of 72 pixels make 21,600. It has to run whenever the number of rows or their
// height changes.
void TravelJournalPage::sizeView()
{
    // A widget is at most QWIDGETSIZE_MAX tall: rows past it cannot be scrolled to (some 180,000
    // rows of one line).
    const qint64 height = qint64(m_shownModel->rowCount()) * m_delegate->rowHeight(Theme::of(m_view));
    // The product is computed in 64 bits and cut to the limit before it is narrowed, so a very
    // long list cannot overflow an int.
    const int fixed = int(std::min<qint64>(height, QWIDGETSIZE_MAX));
    // The same height needs no new layout, which spares the work below for changes that keep the
    // number of rows.
    if (m_view->minimumHeight() == fixed && m_view->maximumHeight() == fixed)
        return;
    m_view->setFixedHeight(fixed);
    // The page takes its new height now (the rows' column, then the scroll area around it), so
    // that the next paint is of the rows as they stand, not one before the layout and one after.
    QCoreApplication::sendPostedEvents(m_list->content(), QEvent::LayoutRequest);
    QCoreApplication::sendPostedEvents(m_list, QEvent::LayoutRequest);
}

// Derives the head's state from the members and the model and writes no choice back, so it can be
// called after any change, in any number.
void TravelJournalPage::refreshControls()
{
    const AppLocalizations& texts = textsOf(this);
    const ThemeData& theme = Theme::of(this);
    const int shown = m_shownModel->rowCount();
    m_count->setText(displayLocale(texts).toString(qlonglong(shown)));
    // Judged by the rows shown, so the text also appears when a search or filter hides all the
    // places.
    m_empty->setVisible(shown == 0);
    m_clear->setVisible(!m_query.isEmpty());
    m_orderMenu->setOrder(m_order);
    m_rowsMenu->setRows(m_rows);
    const bool on = photoIcons();
    m_photoMode->setIconColor(on ? theme.colors.primary : theme.colors.onSurfaceVariant);
    m_photoMode->setHelpText(on ? texts.showLocationIcons() : texts.placePhotosTitle());
}

// Call it after a change to m_rows, the photo choice or the density; it compares with what the
// delegate and m_rowHeight last held and does the costly layout only if needed.
void TravelJournalPage::restyleRows()
{
    if (photoIcons()) {
        // Made when photos are first wanted and kept after they are switched off, so the signal is
        // connected once.
        if (!m_thumbnails) {
            m_thumbnails = new PlaceThumbnails(m_options.store, PlacePhotoSymbol::decodeWidth, this);
            connect(m_thumbnails, &PlaceThumbnails::ready, this, [this](const QString& id) {
                // The place may have been filtered out or removed while its picture loaded; the
                // row is then negative and nothing is repainted.
                const int row = m_shownModel->rowOfId(id);
                if (row >= 0)
                    m_view->update(m_shownModel->index(row, 0));
            });
        }
        PlaceThumbnails* thumbnails = m_thumbnails;
        m_delegate->setPhotos([thumbnails](const SavedPlace& place) { return thumbnails->thumbnail(place); });
    } else {
        m_delegate->setPhotos({});
    }
    // The row being worked with shows the old choice: it comes back under the pointer.
    m_view->openRow(QModelIndex());
    // Has to be read before setLines(), after which the delegate would already hold the new
    // number.
    const bool newLines = m_rows != m_delegate->lines();
    m_view->setLines(m_rows); // lays the rows out again for new lines
    // Every row is as tall as the setting and the density make it. Laying out a long list costs a
    // pass over every row, so it is done again only when that height changed; then at once, so that
    // the page's scroll area has the rows' height.
    const int rowHeight = m_delegate->rowHeight(Theme::of(m_view));
    if (rowHeight != m_rowHeight) {
        // With new lines setLines() has done the layout already; here it is done for a change of
        // density alone.
        if (!newLines)
            m_view->doItemsLayout();
        // Starts at -1, so the first call always finds a difference and sizes the view.
        m_rowHeight = rowHeight;
        sizeView();
    }
    // Switching photos can leave the height as it was, and then nothing above would have repainted
    // the rows.
    m_view->viewport()->update();
}

// Runs once during construction and again on each language change. Texts that depend on state,
// such as the photo button's help, are left to refreshControls() at the end.
void TravelJournalPage::retranslate()
{
    const AppLocalizations& texts = textsOf(this);
    m_title->setText(texts.myTravels());
    m_search->setLabel(texts.searchLocationsByName());
    m_clear->setToolTip(texts.clearSearch());
    m_clear->setText(texts.clearSearch());
    m_empty->setText(texts.emptyVisitGroup());
    m_retry->setText(texts.retry());
    const std::pair<QString, QString> labels[]
        = { { kVisitFilterAll, texts.allFilterLabel() }, { kVisitFilterVisited, texts.visitedPlacesLabel() },
              { kVisitFilterWish, texts.notVisitedPlacesLabel() } };
    for (const auto& [value, label] : labels)
        if (QAbstractButton* button = m_filterChoice->segmentButton(value))
            button->setText(label);
    m_view->setAccessibleName(texts.myTravels());
    refreshControls();
}

void TravelJournalPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The density is known only once the page stands in the window.
    if (!m_watchingAppearance && AppearanceScope::of(this)) {
        // The page can be shown many times, but the watch must be set up once. If no scope is
        // found yet, the flag stays false and the next show tries again.
        m_watchingAppearance = true;
        // Lets the callback recognise that the page is gone, should the appearance change after
        // that.
        const AliveToken alive = m_alive.token();
        AppearanceScope::watch(this, [this, alive] {
            if (!alive)
                return;
            refreshControls();
            restyleRows();
        });
        // The watch reports later changes, so the density found now is applied by hand.
        refreshControls();
        restyleRows();
    }
}

void TravelJournalPage::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        retranslate();
}

// The one way in for a new query, from typing, the clear button or a caller. The rows are searched
// at once; only the activity record waits.
void TravelJournalPage::setQuery(const QString& query)
{
    m_query = query;
    if (m_search->text() != query)
        m_search->setText(query);
    // Each change starts the wait anew, so typing gives one record: changes at 0, 200 and 400 ms
    // lead to a single one at 1,000 ms. A query of blanks cancels the pending record and starts
    // none.
    m_searchRecord.reset();
    if (!trimText(query).isEmpty()) {
        // The timer's callback holds the store and the clock but not the page, and the query's
        // text is not part of the record.
        PlacesStore* store = m_options.store;
        Clock* clockUsed = &clock();
        m_searchRecord = clock().start(kSearchRecordMs, [store, clockUsed] {
            recordActivityDetached(store, QStringLiteral("search"), QStringLiteral("searched"),
                QStringLiteral("locations"), std::nullopt, true, *clockUsed);
        });
    }
    m_shownModel->setSearch(query);
    refreshControls();
}

void TravelJournalPage::setFilter(const QString& filter)
{
    if (filter != kVisitFilterAll && filter != kVisitFilterVisited && filter != kVisitFilterWish)
        return;
    // Done before the comparison below, so the segments match the filter also when a caller sets
    // it and when it stays the same.
    m_filterChoice->setSelected({ filter });
    // Choosing the current filter again neither records an activity nor filters the rows once
    // more.
    if (filter == m_filter)
        return;
    m_filter = filter;
    recordActivityDetached(m_options.store, QStringLiteral("app"), QStringLiteral("changed"),
        QStringLiteral("filters"), std::nullopt, true, clock());
    // No filter at all for "all", which spares a call for each place. The other filters are
    // captured by value, so the predicate does not depend on m_filter.
    if (filter == kVisitFilterAll)
        m_shownModel->setPlaceFilter(nullptr);
    else
        m_shownModel->setPlaceFilter(
            [filter](const SavedPlace& place) { return passesVisitFilter(place, filter); });
}

// The order lasts as long as the page: unlike the lines and the photo icons it is not saved.
void TravelJournalPage::setOrder(NameOrder order)
{
    m_order = order;
    m_shownModel->setOrder(order);
    refreshControls();
}

void TravelJournalPage::setRows(int rows)
{
    // Numbers outside the range are ignored, not clamped, so nothing invalid reaches the delegate
    // or the saved preference.
    if (rows < PlaceInfoRowsPreference::kMinRows || rows > PlaceInfoRowsPreference::kMaxRows)
        return;
    m_rows = rows;
    // The coroutine holds its own share of the preference, so the write can finish, for the user
    // it was made for, even if the session changes or the page closes meanwhile.
    if (const std::shared_ptr<PlaceInfoRowsPreference> preference = m_rowsPreference)
        runDetached([](std::shared_ptr<PlaceInfoRowsPreference> held,
                        int value) -> QCoro::Task<void> { co_await held->save(value); }(preference, rows),
            QStringLiteral("location rows write"));
    refreshControls();
    restyleRows();
}

// Changes the current density and leaves the other alone. A value not loaded yet counts as off, so
// the first toggle turns the photos on. The rows change at once, without waiting for the write.
void TravelJournalPage::togglePhotoIcons()
{
    const size_t index = size_t(densityIndex(compact()));
    const bool value = !m_photoValues[index].value_or(false);
    m_photoValues[index] = value;
    if (const std::shared_ptr<PlacePhotoPreference> preference = m_photoPreferences[index])
        runDetached(preference->save(value), QStringLiteral("location photo icons write"));
    refreshControls();
    restyleRows();
}

void TravelJournalPage::openCountry(const QString& code)
{
    if (m_options.onOpenCountry)
        m_options.onOpenCountry(code);
}

PlaceListTileOptions TravelJournalPage::tileOptions(const SavedPlace& place)
{
    // Null once the cache has gone; the swipe helpers are handed that null instead of a dangling
    // pointer.
    PlacesState* cache = m_data && !m_dataLifetime.expired() ? m_data : nullptr;
    PlaceListTileOptions tile;
    tile.place = place;
    tile.rows = m_rows;
    QPointer<TravelJournalPage> self(this);
    // The callbacks keep a copy of the place and a guarded pointer to the page, since they may be
    // called after the row's data has changed or the page has closed.
    tile.onTap = [self, place] {
        if (self && self->m_options.onOpen)
            self->m_options.onOpen(place);
    };
    if (photoIcons()) {
        PlacesStore* store = m_options.store;
        // A factory, so the photo widget is made when the row asks for it. Without photo icons it
        // stays unset.
        tile.leading = [store, place]() -> QWidget* {
            return new PlacePhotoSymbol(store, place, PlaceRowDelegate::kPhotoSize, false);
        };
    }
    tile.actions = locationSwipeActions(this, cache, place, [self](const SavedPlace& chosen) {
        if (self && self->m_options.onEdit)
            self->m_options.onEdit(chosen);
    });
    tile.onToggleStatus = locationSwipeToggle(cache, place);
    tile.statusLabel = locationSwipeStatusLabel(this, place);
    return tile;
}

// The rectangle is moved from the view's coordinates to those of the scrolled content, where the
// head lies above the rows. The list then shows the centre with half the height, plus one for
// rounding, on both sides: a row 72 high at 1000 has its centre at 1035, and a margin of 37 covers
// 998 to 1072, the whole row.
void TravelJournalPage::revealRow(const QRect& inView)
{
    const QPoint topLeft = m_view->viewport()->mapTo(m_list->content(), inView.topLeft());
    const QRect inContent(topLeft, inView.size());
    m_list->ensureVisible(inContent.center().x(), inContent.center().y(), 0, inContent.height() / 2 + 1);
}

} // namespace orvanta
