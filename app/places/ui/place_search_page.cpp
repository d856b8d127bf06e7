/*
 * Runs a place search as a page of its own or embedded in another one, mixing the caller's saved
 * places with answers from a search service. An edit redraws the saved matches at once and, after
 * a pause, starts a map search whose answer is drawn when it arrives. A generation number moves on
 * with each edit, each search and the closing, so an overtaken answer is dropped. Changes of state
 * are shown through redraw, which rebuilds the whole list from the fields. A choice goes through
 * finish, which reports one outcome and takes effect once.
 */
#include "places/ui/place_search_page.h"

#include "app_localizations.h"
#include "models/folded_name.h"
#include "models/tour.h"
#include "places/ui/point_picker.h"
#include "services/activity_journal.h"
#include "shell/app_activity_scope.h"
#include "shell/frame_callbacks.h"
#include "toolkit/app_bar.h"
#include "toolkit/buttons.h"
#include "toolkit/icons.h"
#include "toolkit/navigator.h"
#include "toolkit/progress.h"
#include "toolkit/shortcut_text.h"
#include "toolkit/text_field.h"
#include "toolkit/theme.h"
#include "toolkit/themed_glyph.h"
#include "ui/place_pieces/place_location_text.h"
#include "ui/shared/initial_capitalization.h"
#include "ui/shared/texts_of.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <numeric>

namespace orvanta {

namespace {

constexpr int kSearchMaxWidth = 680;
constexpr char32_t kChooseOnMapIcon = 0xe55b; // map
// About 11 metres of latitude; in longitude the same value covers less ground away from the
// equator.
constexpr double kSameSpotDegrees = 0.0001;
constexpr int kEmbeddedListLimit = 4000;

// The blanks keep a query word from matching across two fields: with the name "Ana" and the
// address "Bell", the word "ab" finds nothing, though it would in "AnaBell".
QString joinedKey(const SavedPlace& place)
{
    return place.name + QLatin1Char(' ') + place.address + QLatin1Char(' ') + place.city + QLatin1Char(' ')
        + place.country;
}

// Leading, trailing and repeated blanks yield no words, so "old  town " gives "old" and "town",
// and a blank query gives an empty list.
QStringList queryTokens(const QString& foldedQuery)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    return foldedQuery.split(blanks, Qt::SkipEmptyParts);
}

// The page's duplicate rule: the same provider's id, or the same folded name at (nearly) the same spot.
bool samePagePlace(
    const SavedPlace& saved, const QString& savedName, const SavedPlace& result, const QString& resultName)
{
    // Equal ids settle it even if the names differ. Missing or different ids do not rule a
    // duplicate out; name and position then decide.
    if (saved.providerId && result.providerId)
        if (saved.provider == result.provider && *saved.providerId == *result.providerId)
            return true;
    return savedName == resultName
        && std::abs(saved.point.latitude - result.point.latitude) < kSameSpotDegrees
        && std::abs(saved.point.longitude - result.point.longitude) < kSameSpotDegrees;
}

} // namespace

// Folds each name and search text once, so that a keystroke has to fold only the query. The three
// lists are tied by position: entry i of m_names and m_haystacks belongs to m_places[i], and
// m_byName holds such positions in name order. For the places "Zoo" and "Bar" it holds 1, 0.
// Places with equal names keep the order they were given in.
SavedPlaceMatcher::SavedPlaceMatcher(QList<SavedPlace> places)
    : m_places(std::move(places))
{
    m_names.reserve(m_places.size());
    m_haystacks.reserve(m_places.size());
    for (const SavedPlace& place : m_places) {
        m_names.append(foldedName(place.name));
        m_haystacks.append(foldedName(joinedKey(place)));
    }
    m_byName.resize(m_places.size());
    std::iota(m_byName.begin(), m_byName.end(), 0);
    std::stable_sort(m_byName.begin(), m_byName.end(), [&](int a, int b) { return m_names[a] < m_names[b]; });
}

// A place matches if every word of the query occurs somewhere in its name, address, city or
// country, in any order. An empty query has no words, so it matches all places and returns them in
// name order.
QList<SavedPlace> SavedPlaceMatcher::matches(const QString& query) const
{
    const QString folded = foldedName(query);
    const QStringList tokens = queryTokens(folded);
    // Walking the places in name order leaves only the "starts with the query" split per keystroke.
    QList<int> found;
    for (int i : m_byName) {
        const QString& haystack = m_haystacks[i];
        if (std::all_of(
                tokens.begin(), tokens.end(), [&](const QString& token) { return haystack.contains(token); }))
            found.append(i);
    }
    // Moves names that start with the whole query to the front, keeping name order within both
    // groups. For "ba", the places "Alba" and "Bar" come out as "Bar", "Alba".
    std::stable_partition(found.begin(), found.end(), [&](int i) { return m_names[i].startsWith(folded); });
    QList<SavedPlace> result;
    result.reserve(found.size());
    for (int index : found)
        result.append(m_places[index]);
    return result;
}

// Drops map results that the saved places already cover. Home mode compares with every saved
// place, listed or not; otherwise only the matching ones count, so a result is left out only if
// its saved twin is in the list above.
QList<SavedPlace> shownMapResults(const QList<SavedPlace>& results, const QList<SavedPlace>& savedPlaces,
    const QList<SavedPlace>& matchingSaved, const QString& foldedQuery, bool homeMode)
{
    // Filled in the order of matchingSaved, so one position serves both lists in the comparison
    // below.
    QStringList matchingNames;
    if (!homeMode)
        for (const SavedPlace& saved : matchingSaved)
            matchingNames.append(foldedName(saved.name));
    QList<SavedPlace> left;
    for (const SavedPlace& result : results) {
        bool duplicate = false;
        if (homeMode) {
            duplicate = std::any_of(savedPlaces.begin(), savedPlaces.end(),
                [&](const SavedPlace& saved) { return sameTourPlace(result, saved); });
        } else {
            const QString resultName = foldedName(result.name);
            for (int i = 0; i < matchingSaved.size() && !duplicate; ++i)
                duplicate = samePagePlace(matchingSaved[i], matchingNames[i], result, resultName);
        }
        if (!duplicate)
            left.append(result);
    }
    // Results named exactly like the query come first; the service's order holds within both
    // groups.
    if (homeMode)
        std::stable_partition(left.begin(), left.end(),
            [&](const SavedPlace& place) { return foldedName(place.name) == foldedQuery; });
    return left;
}

// Opens the search as a route and waits for it to end. The result is empty if there is no
// navigator, if the search is closed without a place, or if the route ends without passing through
// finish.
QCoro::Task<std::optional<SavedPlace>> openPlaceSearch(QWidget* context, PlaceSearchArgs args)
{
    Navigator* navigator = Navigator::of(context);
    if (!navigator)
        co_return std::nullopt;
    // Shared between this coroutine and the page's callback, so either may outlast the other.
    auto chosen = std::make_shared<std::optional<SavedPlace>>();
    auto given = args.onClosed;
    // Wraps the caller's own callback, which still runs. As finish reports before it removes the
    // route, the value is in place when the wait below ends.
    args.onClosed = [chosen, given](const std::optional<SavedPlace>& place) {
        *chosen = place;
        if (given)
            given(place);
    };
    auto* page = new PlaceSearchPage(std::move(args), navigator);
    co_await navigator->push(new Route(page, Route::Kind::page, QStringLiteral("place-search")));
    co_return std::optional<SavedPlace>(*chosen);
}

// Builds the widgets, connects them and draws once; focus and the first search wait for start. The
// initializers read m_args, since args has been moved from by then.
PlaceSearchPage::PlaceSearchPage(PlaceSearchArgs args, QWidget* parent)
    : QWidget(parent)
    , m_args(std::move(args))
    , m_service(m_args.service ? *m_args.service : PlaceSearchService())
    , m_matcher(m_args.savedPlaces)
{
    setObjectName(
        m_args.embedded ? QStringLiteral("home-place-search") : QStringLiteral("place-search-page"));
    const AppLocalizations& texts = textsOf(this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    if (!m_args.embedded)
        outer->addWidget(new AppBar(texts.searchPlace(), this));

    auto* body = new QWidget(this);
    body->setMaximumWidth(kSearchMaxWidth);
    auto* column = new QVBoxLayout(body);
    const int margin = m_args.embedded ? 8 : 16;
    column->setContentsMargins(margin, margin, margin, m_args.embedded ? 4 : margin);
    column->setSpacing(m_args.embedded ? 4 : 8);

    // The field receives the initial query in here, before textChanged is connected, so setting it
    // triggers no search. That query is picked up by start.
    buildField(body, column);
    buildList(body, column);

    if (!m_args.pointsOfInterestOnly && !m_args.embedded) {
        auto* onMap = new AppButton(ButtonVariant::text, kChooseOnMapIcon, texts.chooseOnMap(), body);
        onMap->setObjectName(QStringLiteral("choose-on-map"));
        connect(onMap, &QAbstractButton::clicked, this,
            [this] { runDetached(chooseOnMap(), QStringLiteral("choose on map")); });
        column->addWidget(onMap, 0, Qt::AlignLeft);
    }

    // Full width up to the maximum, centred beyond it.
    auto* centred = new QHBoxLayout;
    centred->setContentsMargins(0, 0, 0, 0);
    centred->addStretch(0);
    centred->addWidget(body, 1);
    centred->addStretch(0);
    outer->addLayout(centred, 1);

    connect(m_field, &QLineEdit::textChanged, this, [this] {
        // Set here as well as in redraw, because queryChanged returns early when only outer blanks
        // change: typing a single blank into an empty field must still show the button.
        m_clear->setVisible(!m_field->text().isEmpty() && !m_args.embedded);
        queryChanged();
    });
    connect(m_field, &QLineEdit::returnPressed, this, [this] { startMapSearch(); });
    // Focus given to the page goes to the field, except where the page opens on its answers and
    // start moves it to the list.
    if (!m_args.searchOnOpen)
        setFocusProxy(m_field);

    // Needs the field, buttons, progress bar, failure text and list, so it comes after both build
    // methods.
    redraw();
    QPointer<PlaceSearchPage> self(this);
    afterNextFrame(this, [self] {
        if (self)
            self->start();
    });
}

void PlaceSearchPage::buildField(QWidget* body, QVBoxLayout* column)
{
    const AppLocalizations& texts = textsOf(this);
    auto* fieldRow = new QHBoxLayout;
    fieldRow->setSpacing(4);
    auto* searchIcon = new ThemedGlyphLabel(MaterialIcons::search, &ColorScheme::onSurfaceVariant, 24, body);
    fieldRow->addWidget(searchIcon);
    m_field = new FormattedLineEdit(body);
    m_field->setObjectName(QStringLiteral("place-search-query"));
    bindFindShortcut(m_field);
    m_field->setPlaceholderText(texts.nameOrAddress());
    m_field->setAccessibleName(texts.nameOrAddress());
    m_field->addFormatter(std::make_shared<InitialCapitalization>());
    m_field->setText(m_args.initialQuery);
    // Lets eventFilter see keys and input method events before the field handles them.
    m_field->installEventFilter(this);
    fieldRow->addWidget(m_field, 1);
    m_clear = new IconButton(MaterialIcons::close, texts.clearSearch(), body);
    m_clear->setObjectName(QStringLiteral("clear-place-search"));
    // Clearing sends textChanged, which resets the search. The button then hides itself, so the
    // focus is put back in the field.
    connect(m_clear, &QAbstractButton::clicked, this, [this] {
        m_field->clear();
        m_field->setFocus();
    });
    fieldRow->addWidget(m_clear);
    m_search = new IconButton(MaterialIcons::arrowForward, texts.search(), body);
    m_search->setObjectName(QStringLiteral("place-search-run"));
    connect(m_search, &QAbstractButton::clicked, this, [this] { startMapSearch(); });
    fieldRow->addWidget(m_search);
    if (m_args.embedded) {
        auto* close = new IconButton(MaterialIcons::close, texts.close(), body);
        close->setObjectName(QStringLiteral("close-home-search"));
        connect(close, &QAbstractButton::clicked, this, [this] { finish(std::nullopt); });
        fieldRow->addWidget(close);
    }
    column->addLayout(fieldRow);

    m_progress = new LinearProgress(body);
    m_progress->setObjectName(QStringLiteral("place-search-progress"));
    column->addWidget(m_progress);
    // Always created, but shown by redraw only on the full page; the embedded search reports a
    // failure as a row of its list.
    m_failedText = new QLabel(texts.searchFailed(), body);
    m_failedText->setObjectName(QStringLiteral("place-search-failed"));
    m_failedText->setWordWrap(true);
    column->addWidget(m_failedText);
}

void PlaceSearchPage::buildList(QWidget* body, QVBoxLayout* column)
{
    m_list = new PlaceSearchListView([this](const SavedPlace& place) { chooseLater(place); }, body);
    m_list->setObjectName(QStringLiteral("place-search-list"));
    // Up from the first place row returns to the field.
    connect(
        m_list, &PlaceSearchListView::leftAtTop, this, [this] { m_field->setFocus(Qt::OtherFocusReason); });
    column->addWidget(m_list, 1);
}

// The call comes from the list or a tile that is still handling its event, and finish may take the
// page away under it. Closing therefore waits for the event loop, with a copy of the place, since
// the reference may lead into the model's list.
void PlaceSearchPage::chooseLater(const SavedPlace& place)
{
    QPointer<PlaceSearchPage> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, place] {
            if (self)
                self->finish(place);
        },
        Qt::QueuedConnection);
}

PlaceSearchPage::~PlaceSearchPage()
{
    // A request still running finishes unseen.
    m_closed = true;
    m_generation.next();
    cancelPause();
}

// Both the pause before a search and the search's time limit run on this clock, so a caller that
// supplies one controls both.
Clock& PlaceSearchPage::clock() const
{
    return m_args.clock ? *m_args.clock : Clock::system();
}

QString PlaceSearchPage::trimmedQuery() const
{
    return m_field->text().trimmed();
}

// Sets the focus and handles the initial query. With searchOnOpen and a searchable query the
// search runs at once, without the pause.
void PlaceSearchPage::start()
{
    if (m_closed)
        return;
    // Opened to show the answers of a given query, the keyboard starts on the list, not in the field.
    if (m_args.searchOnOpen)
        m_list->setFocus();
    else
        m_field->setFocus();
    if (m_args.searchOnOpen && searchableQuery(trimmedQuery())) {
        // Recorded as already handled; otherwise a later queryChanged with the same text would
        // take it for an edit and discard the running search.
        m_lastQuery = trimmedQuery();
        m_lastComposing = m_composing;
        startMapSearch();
        return;
    }
    queryChanged();
}

// Watches the field for the keys that leave it and for composing. Down is consumed only if a place
// row took the focus; with no place in the list, focusRow gets -1, returns false and the key goes
// on to the field.
bool PlaceSearchPage::eventFilter(QObject* watched, QEvent* event)
{
    // Down from the field enters the list at its first place row.
    if (watched == m_field && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Down)
        return m_list->focusRow(m_list->nextPlaceRow(-1, 1));
    if (watched == m_field && m_args.embedded && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        finish(std::nullopt);
        return true;
    }
    if (watched == m_field && event->type() == QEvent::InputMethod) {
        // Preedit text never reaches text(): composing is only visible in the input method's events.
        const auto* input = static_cast<QInputMethodEvent*>(event);
        m_composing = !input->preeditString().isEmpty();
        // The filter runs before the field has taken in the event, so text() is still the old one.
        // The queued call compares after any committed text has arrived.
        QPointer<PlaceSearchPage> self(this);
        QMetaObject::invokeMethod(
            this,
            [self] {
                if (self)
                    self->queryChanged();
            },
            Qt::QueuedConnection);
    }
    return QWidget::eventFilter(watched, event);
}

// The current row, but -1 while the focus is elsewhere, even if the list still remembers a row.
int PlaceSearchPage::focusedItem() const
{
    const QModelIndex current = m_list->currentIndex();
    return m_list->hasFocus() && current.isValid() ? current.row() : -1;
}

void PlaceSearchPage::cancelPause()
{
    m_timer.reset();
}

// Called after anything that may have changed the query. It compares the trimmed text and the
// composing state with the last ones seen, so "cafe" turning into "cafe " does nothing, while the
// end of composing counts as a change.
void PlaceSearchPage::queryChanged()
{
    if (m_closed)
        return;
    const QString query = trimmedQuery();
    if (m_lastQuery == query && m_lastComposing == m_composing)
        return;
    m_lastQuery = query;
    m_lastComposing = m_composing;
    cancelPause();
    // Makes a search still running outdated, so its answer cannot fill the list under the new
    // query.
    m_generation.next();
    m_results.reset();
    // The outdated search will not clear this flag itself, and runMapSearch refuses to start while
    // it is set.
    m_searching = false;
    m_failed = false;
    redraw();
    // The saved matches have been redrawn by now; only the map search waits for a long enough
    // query and for composing to end.
    if (!searchableQuery(query) || m_composing)
        return;
    QPointer<PlaceSearchPage> self(this);
    m_timer = clock().start(m_args.homeMode ? kHomeSearchPauseMs : kPlaceSearchPauseMs, [self] {
        if (self)
            self->startMapSearch();
    });
}

void PlaceSearchPage::startMapSearch()
{
    runDetached(runMapSearch(), QStringLiteral("place search"));
}

// One map search from start to answer. It is reached from the pause, the Return key, the search
// button and start, so it checks for itself whether a search may run.
QCoro::Task<void> PlaceSearchPage::runMapSearch()
{
    // A search started by hand replaces the waiting one; otherwise the pause would end later and
    // search again.
    cancelPause();
    if (m_closed)
        co_return;
    // Another screen above this one (the point picker, say) would not see the answer.
    if (Route* route = Navigator::routeOf(this); route && !route->isCurrent())
        co_return;
    const QString query = m_field->text();
    if (!searchableQuery(query.trimmed()) || m_searching)
        co_return;
    // Taken only after the checks above, so a refused call does not make the running search
    // outdated.
    const quint64 generation = m_generation.next();
    PlacesStore* store = AppActivityScope::storeOf(this);
    recordActivityDetached(
        store, QStringLiteral("search"), QStringLiteral("searched"), QStringLiteral("places"));
    // The earlier results are left in place, so repeating a search for the same query keeps its
    // answers listed until new ones arrive.
    m_searching = true;
    m_failed = false;
    redraw();
    const AliveToken alive = m_alive.token();
    // The token is tested first because the other two tests read members of the page, which may
    // have been destroyed during the wait.
    const auto current = [&] { return alive && !m_closed && m_generation.isCurrent(generation); };
    try {
        QList<SavedPlace> results = co_await withTimeout(
            m_service.search(query, interfaceLanguageCode(this), m_args.pointsOfInterestOnly),
            kPlaceSearchTimeoutMs, {}, clock());
        if (current())
            m_results = std::move(results);
    } catch (const std::exception&) {
        // Recorded even for an outdated search; only the page's own state depends on being
        // current.
        recordActivityDetached(store, QStringLiteral("search"), QStringLiteral("failed"),
            QStringLiteral("places"), std::nullopt, false);
        if (current())
            m_failed = true;
    }
    // An outdated search must not clear the flag: a newer search may be running and own it.
    if (current()) {
        m_searching = false;
        redraw();
    }
}

// Waits for a choice on the map and closes the search with it. If the picker is cancelled, the
// page stays open as it was.
QCoro::Task<void> PlaceSearchPage::chooseOnMap()
{
    PointPickerArgs picker;
    picker.mapBuilder = m_args.mapBuilder;
    picker.savedPlaces = m_args.savedPlaces;
    // The search's start position is where the map looks, not a chosen point.
    picker.initialCenter = m_args.initialPoint;
    const AliveToken alive = m_alive.token();
    const std::optional<MapSelection> selection = co_await openPointPicker(this, picker);
    // The page may be gone after the wait, so the token is tested before any member is read.
    if (!alive || m_closed || !selection)
        co_return;
    if (selection->place) {
        finish(*selection->place);
        co_return;
    }
    // A bare point has no name of its own, so it takes the text in the field, which may be empty.
    SavedPlace manual;
    manual.name = trimmedQuery();
    manual.point = selection->point;
    manual.provider = QStringLiteral("manual");
    finish(manual);
}

// Every way of closing from within the page ends here, with a place or with nothing. Calls after
// the first do nothing, so the callback is not run twice.
void PlaceSearchPage::finish(const std::optional<SavedPlace>& place)
{
    if (m_closed)
        return;
    // Set before the callback, so that a callback leading back here finds the search already
    // closed.
    m_closed = true;
    m_generation.next();
    cancelPause();
    if (m_args.onClosed)
        m_args.onClosed(place);
    // Comes after the report, as openPlaceSearch reads the value once the route has ended. An
    // embedded search has no route of its own; its host must take it away.
    if (!m_args.embedded)
        if (Route* route = Navigator::routeOf(this); route && route->navigator())
            route->navigator()->removeRoute(route);
}

// Builds the rows from the current text and results: a failure if embedded, then the saved
// section, then the map section. It changes no state, so redraw can call it at any time.
QList<PlaceSearchPage::ListItem> PlaceSearchPage::listItems() const
{
    const AppLocalizations& texts = textsOf(this);
    const QString folded = foldedName(m_field->text());
    const QList<SavedPlace> matching = m_matcher.matches(m_field->text());
    QList<ListItem> items;
    if (m_args.embedded && m_failed)
        items.append({ ListItem::Kind::failed, texts.searchFailed(), {} });
    // Home mode shows the section even without saved places, so that it can say none match;
    // otherwise an empty collection has no section. The embedded search also leaves it out until
    // something is typed.
    const bool savedSection
        = (m_args.homeMode || !m_args.savedPlaces.isEmpty()) && (!m_args.embedded || !folded.isEmpty());
    // No value means no answer has come for this query, and an empty list means nothing is left to
    // show. The first draws no map section at all.
    const std::optional<QList<SavedPlace>> left = m_results
        ? std::optional(shownMapResults(*m_results, m_args.savedPlaces, matching, folded, m_args.homeMode))
        : std::nullopt;
    // Results that were all dropped as duplicates do not count as nothing found while their saved
    // twins are listed. One result that equals a matching saved place leaves an empty list but no
    // message. With no saved match, an empty list does give the message.
    const bool nothingOnTheMap
        = left && left->isEmpty() && (matching.isEmpty() || (m_args.homeMode && m_results->isEmpty()));
    if (savedSection) {
        items.append({ ListItem::Kind::heading, texts.savedInOrvanta(), {} });
        for (const SavedPlace& place : matching)
            items.append({ ListItem::Kind::savedPlace, {}, place });
        // The map section below says "No places found" itself; the same line twice reads as a fault.
        if (matching.isEmpty())
            items.append({ ListItem::Kind::message,
                m_args.homeMode || nothingOnTheMap ? texts.noMatchingSavedPlaces() : texts.noResults(), {} });
        items.append({ ListItem::Kind::divider, {}, {} });
    }
    if (left) {
        if (nothingOnTheMap)
            items.append({ ListItem::Kind::message,
                m_args.homeMode ? texts.noWorldwideResults() : texts.noResults(), {} });
        if (!left->isEmpty()) {
            items.append({ ListItem::Kind::heading,
                m_args.homeMode ? texts.worldwideSearchResults() : texts.searchSuggestions(), {} });
            for (const SavedPlace& place : *left)
                items.append({ ListItem::Kind::mapPlace, {}, place });
        }
    }
    return items;
}

// Brings the widgets in line with the text, the search flags and the results. Call it after
// changing any of these, as nothing else refreshes the list; the reset in setItems also drops the
// list's current row.
void PlaceSearchPage::redraw()
{
    m_clear->setVisible(!m_field->text().isEmpty() && !m_args.embedded);
    m_search->setEnabled(!m_searching);
    m_progress->setVisible(m_searching);
    m_failedText->setVisible(m_failed && !m_args.embedded);
    m_items = listItems();
    m_list->listModel()->setItems(m_items);
    if (m_args.embedded) {
        // The panel takes only the height its rows need (at most a window's worth).
        m_list->setMaximumHeight(m_list->contentHeight(kEmbeddedListLimit) + 2);
    }
}

} // namespace orvanta
