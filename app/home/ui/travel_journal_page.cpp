#include "home/ui/travel_journal_page.h"

#include "app_localizations.h"
#include "core/clock.h"
#include "core/text.h"
#include "home/ui/travel_stats_summary.h"
#include "models/folded_name.h"
#include "models/place_photo_preference.h"
#include "platform/preferences.h"
#include "services/activity_journal.h"
#include "services/places_store.h"
#include "services/travel_operation.h"
#include "state/appearance_state.h"
#include "state/places_state.h"
#include "toolkit/buttons.h"
#include "toolkit/controls.h"
#include "toolkit/icons.h"
#include "toolkit/lazy_row_list.h"
#include "toolkit/progress.h"
#include "toolkit/shortcut_text.h"
#include "toolkit/text_field.h"
#include "toolkit/theme.h"
#include "ui/place_pieces/place_info_rows_menu.h"
#include "ui/place_pieces/place_info_rows_preference.h"
#include "ui/place_pieces/place_list_tile.h"
#include "ui/place_pieces/place_photo_symbol.h"
#include "ui/place_pieces/place_swipe_actions.h"
#include "ui/shared/initial_capitalization.h"
#include "ui/shared/name_order_menu.h"
#include "ui/shared/texts_of.h"

#include <QAction>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace orvanta {

namespace {

// The image glyph: in the accent colour while the photos stand in for the icons.
constexpr char32_t kPhotoModeIcon = 0xe3f4, kClearIcon = 0xe5cd;
constexpr int kSearchRecordMs = 600;
constexpr int kPageMargin = 20, kPhotoSymbolSize = 46;

int densityIndex(bool compact)
{
    return compact ? 1 : 0;
}

} // namespace

QString locationPhotoIconsKey(bool compact, const std::optional<QString>& userId)
{
    return QStringLiteral("orvanta_location_photo_icons_")
        + (compact ? QString() : QStringLiteral("classic_")) + userId.value_or(QStringLiteral("signed_out"));
}

QStringList travelSearchTokens(const QString& query)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    return foldedName(query).split(blanks, Qt::SkipEmptyParts);
}

// ---------------------------------------------------------------------------------------------

void TravelJournalPlaces::setPlaces(const QList<SavedPlace>& places, const QList<QString>& foldedNames)
{
    Q_ASSERT(places.size() == foldedNames.size());
    m_places = places;
    m_folded = foldedNames;
    m_visited.clear();
    m_visited.reserve(places.size());
    for (const SavedPlace& place : places)
        m_visited.append(place.visitStatus == kVisitFilterVisited);
    m_summary = TravelSummary::fromPlaces(places);
    m_orders = {};
}

const QList<qsizetype>& TravelJournalPlaces::inOrder(NameOrder order) const
{
    std::optional<QList<qsizetype>>& cached = m_orders[size_t(order)];
    if (!cached) {
        QList<qsizetype> all;
        all.reserve(m_places.size());
        for (qsizetype i = 0; i < m_places.size(); ++i)
            all.append(i);
        cached = orderedFoldedNames(all, order, [this](qsizetype i) { return m_folded[i]; });
    }
    return *cached;
}

QList<qsizetype> TravelJournalPlaces::shown(
    const QStringList& tokens, const QString& filter, NameOrder order) const
{
    const QList<qsizetype>& ordered = inOrder(order);
    const bool all = filter != kVisitFilterVisited && filter != kVisitFilterWish;
    const bool wantVisited = filter == kVisitFilterVisited;
    QList<qsizetype> result;
    result.reserve(ordered.size());
    for (const qsizetype i : ordered) {
        if (!all && m_visited[i] != wantVisited)
            continue;
        bool matches = true;
        for (const QString& token : tokens)
            if (!m_folded[i].contains(token)) {
                matches = false;
                break;
            }
        if (matches)
            result.append(i);
    }
    return result;
}

// ---------------------------------------------------------------------------------------------

TravelJournalPage::TravelJournalPage(Options options, QWidget* parent)
    : QWidget(parent)
    , m_options(std::move(options))
{
    setObjectName(QStringLiteral("travel-journal-page"));
    m_data = m_options.places;
    const ThemeData& theme = Theme::of(this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget(this);
    outer->addWidget(m_stack);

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
    connect(m_retry, &QPushButton::clicked, this, [this] {
        if (m_data && !m_dataLifetime.expired())
            runDetached(m_data->refresh(), QStringLiteral("locations retry"));
    });
    failedLayout->addWidget(m_retry, 0, Qt::AlignCenter);
    m_stack->addWidget(m_failed);

    LazyRowList::Delegate delegate;
    delegate.create = [] { return new PlaceListTile(); };
    delegate.bind = [this](QWidget* row, int index) { bindRow(row, index); };
    delegate.identity = [this](int index) {
        const SavedPlace& place = m_derived.places().at(m_shown.at(index));
        return place.id.value_or(place.name) + QLatin1Char('\n') + QString::number(m_rows)
            + (photoIcons() ? QStringLiteral("p") : QStringLiteral("-")) + QLatin1Char('\n')
            + place.visitStatus.value_or(QString()) + place.name + place.icon + place.city + place.country
            + place.address + QString::number(place.photos.size());
    };
    m_list = new LazyRowList(std::move(delegate), m_stack);
    m_list->setObjectName(QStringLiteral("locations-list"));
    m_list->contentLayout()->setContentsMargins(kPageMargin, 0, kPageMargin, kPageMargin);
    m_list->setOnRefresh([this]() -> QCoro::Task<void> {
        PlacesState* data = m_data && !m_dataLifetime.expired() ? m_data : nullptr;
        if (data)
            co_await data->refresh();
    });
    m_stack->addWidget(m_list);

    auto* header = new QWidget(m_list->content());
    header->setObjectName(QStringLiteral("locations-head"));
    auto* column = new QVBoxLayout(header);
    column->setContentsMargins(0, kPageMargin, 0, 0);
    column->setSpacing(0);
    m_title = new QLabel(header);
    m_title->setFont(theme.text.headlineSmall.font(theme.fontFamilies));
    column->addWidget(m_title);
    column->addSpacing(16);

    m_stats = new TravelStatsSummary(
        TravelSummary(), [this](const QString& code) { openCountry(code); }, header);
    column->addWidget(m_stats);
    column->addSpacing(20);

    m_search = new TextField(header);
    m_search->setObjectName(QStringLiteral("locations-search"));
    bindFindShortcut(m_search->input());
    m_search->addFormatter(std::make_shared<InitialCapitalization>());
    m_search->input()->addAction(
        materialIcon(MaterialIcons::search, theme.colors.onSurfaceVariant), QLineEdit::LeadingPosition);
    m_clear = m_search->input()->addAction(
        materialIcon(kClearIcon, theme.colors.onSurfaceVariant), QLineEdit::TrailingPosition);
    m_clear->setObjectName(QStringLiteral("locations-search-clear"));
    m_clear->setVisible(false);
    connect(m_clear, &QAction::triggered, this, [this] { setQuery(QString()); });
    connect(m_search, &TextField::textChanged, this, [this] {
        // The field's own text, after its input rules ran (not the signal's argument).
        if (m_search->text() != m_query)
            setQuery(m_search->text());
    });
    column->addWidget(m_search);
    column->addSpacing(16);

    m_filterChoice = new SegmentedChoice(
        { { kVisitFilterAll, QString(), 0, QStringLiteral("locations-visit-all") },
            { kVisitFilterVisited, QString(), 0, QStringLiteral("locations-visit-visited") },
            { kVisitFilterWish, QString(), 0, QStringLiteral("locations-visit-wish") } },
        false, false, header);
    m_filterChoice->setObjectName(QStringLiteral("locations-visit-filter"));
    m_filterChoice->setSelected({ m_filter });
    connect(m_filterChoice, &SegmentedChoice::selectionChanged, this, [this](const QSet<QString>& selected) {
        if (!selected.isEmpty())
            setFilter(*selected.cbegin());
    });
    column->addWidget(m_filterChoice);
    column->addSpacing(24);

    auto* tools = new QHBoxLayout;
    tools->setSpacing(4);
    m_count = new QLabel(header);
    m_count->setObjectName(QStringLiteral("locations-count"));
    m_count->setFont(theme.text.titleMedium.font(theme.fontFamilies));
    tools->addWidget(m_count, 1);
    m_orderMenu = new NameOrderMenu(
        m_order, [this](NameOrder order) { setOrder(order); },
        textsOf(parent ? static_cast<QObject*>(parent) : this).latestAdded(), header);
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
    column->addLayout(tools);
    column->addSpacing(12);

    m_empty = new QLabel(header);
    m_empty->setObjectName(QStringLiteral("locations-empty"));
    m_empty->setWordWrap(true);
    column->addWidget(m_empty);
    m_list->contentLayout()->insertWidget(0, header);

    if (m_data) {
        m_dataLifetime = m_data->lifetime();
        m_listener = m_data->addListener([this] { cacheChanged(); });
    }
    if (m_options.store)
        m_sessionSubscription = m_options.store->sessionChanges().listen([this](bool) { sessionChanged(); });

    retranslate();
    m_rowsPreference = makeRowsPreference();
    resetPhotoPreferences();
    loadRowsPreference();
    cacheChanged();
}

TravelJournalPage::~TravelJournalPage()
{
    m_searchRecord.reset();
    m_sessionSubscription.cancel();
    if (m_data && !m_dataLifetime.expired())
        m_data->removeListener(m_listener);
}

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

bool TravelJournalPage::photoIcons() const
{
    return m_photoValues[size_t(densityIndex(compact()))].value_or(false);
}

QList<SavedPlace> TravelJournalPage::shownPlaces() const
{
    QList<SavedPlace> places;
    places.reserve(m_shown.size());
    for (const qsizetype i : m_shown)
        places.append(m_derived.places().at(i));
    return places;
}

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
    QPointer<TravelJournalPage> self(this);
    runDetached(
        [](QPointer<TravelJournalPage> self,
            std::shared_ptr<PlaceInfoRowsPreference> preference) -> QCoro::Task<void> {
            const int rows = co_await preference->load();
            // A load for a replaced preference (another user meanwhile) is dropped.
            if (!self || self->m_rowsPreference != preference || rows == self->m_rows)
                co_return;
            self->m_rows = rows;
            self->refreshControls();
            self->m_list->reset(int(self->m_shown.size()));
        }(self, preference),
        QStringLiteral("location rows"));
}

void TravelJournalPage::resetPhotoPreferences()
{
    m_photoValues = {};
    PreferencesStore* preferences = m_options.preferences ? m_options.preferences : travelPreferences().get();
    const std::optional<QString> user = owner();
    // Regular density first, then compact.
    for (const bool compactDensity : { false, true }) {
        auto preference = std::make_shared<PlacePhotoPreference>(
            preferences, locationPhotoIconsKey(compactDensity, user));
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
            if (!self || self->m_photoPreferences[index] != preference)
                co_return;
            self->m_photoValues[index] = value;
            self->refreshControls();
            self->m_list->reset(int(self->m_shown.size()));
        }(self, compactDensity, std::move(preference)),
        QStringLiteral("location photo icons"));
}

void TravelJournalPage::sessionChanged()
{
    // Query, filter and order stay; the per-user display choices start from their defaults.
    m_rowsPreference = makeRowsPreference();
    m_rows = PlaceInfoRowsPreference::kMaxRows;
    resetPhotoPreferences();
    refreshControls();
    m_list->reset(int(m_shown.size()));
    loadRowsPreference();
}

void TravelJournalPage::cacheChanged()
{
    if (!m_data || m_dataLifetime.expired())
        return;
    const PlacesState& cache = *m_data;
    // Statistics and name orders follow the places, not the keystrokes nor the cache's loading
    // flags: they are made here, once per new list (the kept copy pins the old one's buffer).
    const QList<SavedPlace>& places = cache.places();
    if (!m_derivedOnce || places.constData() != m_derived.places().constData()
        || places.size() != m_derived.places().size()) {
        m_derived.setPlaces(places, cache.foldedNames());
        m_stats->setSummary(m_derived.summary());
        m_derivedOnce = true;
    }
    if (cache.loading() && cache.places().isEmpty())
        m_stack->setCurrentWidget(m_loading);
    else if (cache.loadFailed())
        m_stack->setCurrentWidget(m_failed);
    else
        m_stack->setCurrentWidget(m_list);
    refilter();
}

void TravelJournalPage::refilter()
{
    m_shown = m_derived.shown(travelSearchTokens(m_query), m_filter, m_order);
    refreshControls();
    m_list->reset(int(m_shown.size()));
}

void TravelJournalPage::refreshControls()
{
    const AppLocalizations& texts = textsOf(this);
    const ThemeData& theme = Theme::of(this);
    m_count->setText(displayLocale(texts).toString(qlonglong(m_shown.size())));
    m_empty->setVisible(m_shown.isEmpty());
    m_clear->setVisible(!m_query.isEmpty());
    m_orderMenu->setOrder(m_order);
    m_rowsMenu->setRows(m_rows);
    const bool on = photoIcons();
    m_photoMode->setIconColor(on ? theme.colors.primary : theme.colors.onSurfaceVariant);
    m_photoMode->setHelpText(on ? texts.showLocationIcons() : texts.placePhotosTitle());
}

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
    refreshControls();
}

void TravelJournalPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The density is known only once the page stands in the window.
    if (!m_watchingAppearance && AppearanceScope::of(this)) {
        m_watchingAppearance = true;
        const AliveToken alive = m_alive.token();
        AppearanceScope::watch(this, [this, alive] {
            if (!alive)
                return;
            refreshControls();
            m_list->reset(int(m_shown.size()));
        });
        refreshControls();
        m_list->reset(int(m_shown.size()));
    }
}

void TravelJournalPage::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        retranslate();
}

void TravelJournalPage::setQuery(const QString& query)
{
    m_query = query;
    if (m_search->text() != query)
        m_search->setText(query);
    m_searchRecord.reset();
    if (!trimText(query).isEmpty()) {
        PlacesStore* store = m_options.store;
        Clock* clockUsed = &clock();
        m_searchRecord = clock().start(kSearchRecordMs, [store, clockUsed] {
            recordActivityDetached(store, QStringLiteral("search"), QStringLiteral("searched"),
                QStringLiteral("locations"), std::nullopt, true, *clockUsed);
        });
    }
    refilter();
}

void TravelJournalPage::setFilter(const QString& filter)
{
    if (filter != kVisitFilterAll && filter != kVisitFilterVisited && filter != kVisitFilterWish)
        return;
    m_filterChoice->setSelected({ filter });
    if (filter == m_filter)
        return;
    m_filter = filter;
    recordActivityDetached(m_options.store, QStringLiteral("app"), QStringLiteral("changed"),
        QStringLiteral("filters"), std::nullopt, true, clock());
    refilter();
}

void TravelJournalPage::setOrder(NameOrder order)
{
    m_order = order;
    refilter();
}

void TravelJournalPage::setRows(int rows)
{
    if (rows < PlaceInfoRowsPreference::kMinRows || rows > PlaceInfoRowsPreference::kMaxRows)
        return;
    m_rows = rows;
    if (const std::shared_ptr<PlaceInfoRowsPreference> preference = m_rowsPreference)
        runDetached([](std::shared_ptr<PlaceInfoRowsPreference> held,
                        int value) -> QCoro::Task<void> { co_await held->save(value); }(preference, rows),
            QStringLiteral("location rows write"));
    refreshControls();
    m_list->reset(int(m_shown.size()));
}

void TravelJournalPage::togglePhotoIcons()
{
    const size_t index = size_t(densityIndex(compact()));
    const bool value = !m_photoValues[index].value_or(false);
    m_photoValues[index] = value;
    if (const std::shared_ptr<PlacePhotoPreference> preference = m_photoPreferences[index])
        runDetached(preference->save(value), QStringLiteral("location photo icons write"));
    refreshControls();
    m_list->reset(int(m_shown.size()));
}

void TravelJournalPage::openCountry(const QString& code)
{
    if (m_options.onOpenCountry)
        m_options.onOpenCountry(code);
}

void TravelJournalPage::bindRow(QWidget* row, int index)
{
    if (index < 0 || index >= m_shown.size())
        return;
    const SavedPlace place = m_derived.places().at(m_shown.at(index));
    PlacesState* cache = m_data && !m_dataLifetime.expired() ? m_data : nullptr;
    PlaceListTileOptions tile;
    tile.place = place;
    tile.rows = m_rows;
    tile.onTap = [this, place] {
        if (m_options.onOpen)
            m_options.onOpen(place);
    };
    if (photoIcons()) {
        PlacesStore* store = m_options.store;
        tile.leading = [store, place]() -> QWidget* {
            return new PlacePhotoSymbol(store, place, kPhotoSymbolSize, false);
        };
    }
    tile.actions = locationSwipeActions(this, cache, place, [this](const SavedPlace& chosen) {
        if (m_options.onEdit)
            m_options.onEdit(chosen);
    });
    tile.onToggleStatus = locationSwipeToggle(cache, place);
    tile.statusLabel = locationSwipeStatusLabel(this, place);
    auto* tileWidget = static_cast<PlaceListTile*>(row);
    tileWidget->setOptions(std::move(tile));
    tileWidget->setObjectName(QStringLiteral("location-") + place.id.value_or(QString()));
}

} // namespace orvanta
