/*
 * Shows pairs of duplicate places and sends merge requests for them, one pair at a time or
 * together. load() fetches the pairs, rebuildCards() turns them into cards and showState() maps
 * the page's flags onto the widgets. mergePair() and mergeAll() ask through confirm(), send the
 * request and then go back to load(), so the list on screen comes from a fresh reply. The steps
 * are coroutines: after a wait they check the alive token first and then current(), because
 * leaving the page or starting another load raises m_generation and makes older replies stale.
 * openPlaceDuplicates() pushes the page and translates its route result.
 */
#include "places/ui/place_duplicates_page.h"

#include "app_localizations.h"
#include "core/clock.h"
#include "core/errors.h"
#include "links/places.h"
#include "services/travel_operation.h"
#include "toolkit/app_bar.h"
#include "toolkit/buttons.h"
#include "toolkit/dialogs.h"
#include "toolkit/list_row.h"
#include "toolkit/navigator.h"
#include "toolkit/progress.h"
#include "toolkit/snackbar.h"
#include "toolkit/theme.h"
#include "ui/shared/styled_text.h"
#include "ui/shared/texts_of.h"

#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <limits>

namespace orvanta {

namespace {

constexpr char32_t kMergeSymbol = 0xe0b3; // the icon font's "call_merge"

// Returns an empty string when the object is not an object, the key is missing or the value is not
// text, so callers treat absent and malformed fields alike.
QString duplicateText(const Json& object, const char* key)
{
    if (!object.is_object())
        return {};
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string())
        return {};
    return QString::fromStdString(found->get<std::string>());
}

// Callers check is_object() before they come here. A number stored as text counts as missing:
// "41.9" gives nothing, 41.9 gives the value.
std::optional<double> duplicateNumber(const Json& object, const char* key)
{
    const auto found = object.find(key);
    if (found == object.end() || !found->is_number())
        return std::nullopt;
    return found->get<double>();
}

// A required number of a reply, truncated to an integer.
int duplicateCount(const Json& reply, const char* key)
{
    // An absent or non-numeric count throws instead of reading as 0, because mergeAll() takes 0
    // duplicates to mean that nothing is left to merge.
    const std::optional<double> value = reply.is_object() ? duplicateNumber(reply, key) : std::nullopt;
    if (!value || !std::isfinite(*value))
        throw TypeError(QStringLiteral("Invalid duplicate count"));
    // The clamp comes before the cast because converting a double outside int's range is undefined
    // in C++. So 3.9 becomes 3, -2 becomes 0 and 1e12 becomes 2147483647.
    return int(std::clamp(std::trunc(*value), 0.0, double(std::numeric_limits<int>::max())));
}

// The contains() test has to come before the lookup: operator[] on a const Json needs the key to
// exist. An id that is a number does not count as a text id.
bool hasTextId(const Json& pair, const char* key)
{
    const auto place = pair.find(key);
    return place != pair.end() && place->is_object() && place->contains("id") && (*place)["id"].is_string();
}

} // namespace

// Accepts a null or non-object place and returns an empty string for it. A place with city "Rome",
// no country, latitude 41.9 and longitude 12.5 gives "Rome" on one line and "41.90000, 12.50000"
// on the next.
QString duplicatePlaceDescription(const Json& place)
{
    QStringList lines;
    const QString address = duplicateText(place, "address");
    if (!address.isEmpty())
        lines << address;
    QStringList area;
    for (const char* key : { "city", "country" })
        if (const QString part = duplicateText(place, key); !part.isEmpty())
            area << part;
    if (!area.isEmpty())
        lines << area.join(QStringLiteral(" · "));
    const std::optional<double> latitude
        = place.is_object() ? duplicateNumber(place, "latitude") : std::nullopt;
    const std::optional<double> longitude
        = place.is_object() ? duplicateNumber(place, "longitude") : std::nullopt;
    // One coordinate alone says nothing about where the place is, so the line needs both.
    if (latitude && longitude)
        lines << QString::number(*latitude, 'f', 5) + QStringLiteral(", ")
                + QString::number(*longitude, 'f', 5);
    return lines.join(QLatin1Char('\n'));
}

DuplicatePairView DuplicatePairView::of(const Json& pair)
{
    DuplicatePairView view;
    // Null value for a missing side. Both branches of the conditionals below are const lvalues, so
    // the references bind without a copy and `none` has to outlive them.
    const Json none;
    const Json& keep = pair.contains("keep") ? pair["keep"] : none;
    const Json& duplicate = pair.contains("duplicate") ? pair["duplicate"] : none;
    view.title = duplicateText(keep, "name");
    view.keepDescription = duplicatePlaceDescription(keep);
    view.duplicateDescription = duplicatePlaceDescription(duplicate);
    view.mergeable = hasTextId(pair, "keep") && hasTextId(pair, "duplicate");
    return view;
}

// Builds the widgets once; later changes go through showState() and rebuildCards(). showState()
// dereferences the progress, failure, empty and merge-all widgets, so it may run only after they
// exist.
PlaceDuplicatesPage::PlaceDuplicatesPage(
    PlacesStore* store, bool closeWhenEmpty, Clock* clock, QWidget* parent)
    : QWidget(parent)
    , m_store(store)
    , m_closeWhenEmpty(closeWhenEmpty)
    , m_clock(clock)
{
    setObjectName(QStringLiteral("place-duplicates-page"));
    const AppLocalizations& texts = textsOf(parent ? static_cast<QObject*>(parent) : this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new AppBar(texts.checkDuplicates(), this));

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* body = new QWidget(scroll);
    auto* list = new QVBoxLayout(body);
    list->setContentsMargins(16, 8, 16, 16);
    list->setSpacing(12);

    m_progress = new LinearProgress(body);
    m_progress->setObjectName(QStringLiteral("duplicates-progress"));
    list->addWidget(m_progress);

    m_failure = new QWidget(body);
    m_failure->setObjectName(QStringLiteral("duplicates-failed"));
    auto* failure = new QVBoxLayout(m_failure);
    failure->setContentsMargins(0, 0, 0, 0);
    failure->addWidget(styledText(texts.operationFailed(), &TextTheme::bodyMedium, m_failure));
    auto* retry = new AppButton(ButtonVariant::outlined, texts.retry(), m_failure);
    retry->setObjectName(QStringLiteral("duplicates-retry"));
    connect(
        retry, &QPushButton::clicked, this, [this] { runDetached(load(), QStringLiteral("duplicates")); });
    failure->addWidget(retry, 0, Qt::AlignLeft);
    list->addWidget(m_failure);

    m_empty = styledText(texts.noDuplicates(), &TextTheme::bodyLarge, body);
    m_empty->setObjectName(QStringLiteral("duplicates-none"));
    list->addWidget(m_empty);

    m_mergeAll = new AppButton(ButtonVariant::outlined, kMergeSymbol, texts.mergeAllPlaces(), body);
    m_mergeAll->setObjectName(QStringLiteral("duplicates-merge-all"));
    connect(m_mergeAll, &QPushButton::clicked, this,
        [this] { runDetached(mergeAll(), QStringLiteral("merge all")); });
    list->addWidget(m_mergeAll, 0, Qt::AlignLeft);

    // The cards have a layout of their own, so rebuildCards() can empty it without touching the
    // progress bar, the failure box or the merge-all button above.
    m_cards = new QVBoxLayout();
    m_cards->setContentsMargins(0, 0, 0, 0);
    m_cards->setSpacing(12);
    list->addLayout(m_cards);
    list->addStretch(1);
    scroll->setWidget(body);
    column->addWidget(scroll, 1);

    // Another account's duplicates are not this page's: every reply still on its way is dropped.
    if (m_store)
        m_session = m_store->sessionChanges().listen([this](bool) { closeWith(QVariant()); });
    // m_loading starts as true, so the progress bar is already showing before the queued load()
    // begins.
    showState();
    // Once the page stands in its route, so that a first empty check can close it.
    QMetaObject::invokeMethod(
        this, [this] { runDetached(load(), QStringLiteral("duplicates")); }, Qt::QueuedConnection);
}

// Coroutines may still be waiting when the page is destroyed. They test their alive token before
// current(), so they do not read these members afterwards.
PlaceDuplicatesPage::~PlaceDuplicatesPage()
{
    m_closed = true;
    ++m_generation;
}

Clock& PlaceDuplicatesPage::clock() const
{
    return m_clock ? *m_clock : Clock::system();
}

// Gives up on the task after `ms` milliseconds measured on the page's clock. The TimeoutError this
// can raise is told apart from other failures in showFailure().
template <typename T> QCoro::Task<T> PlaceDuplicatesPage::bounded(QCoro::Task<T> task, qint64 ms)
{
    return withTimeout(std::move(task), ms, {}, clock());
}

// Can be reached twice for one closing: closeWith() calls it and then closes the route, whose
// popped signal calls it again. The m_closed test makes the second call do nothing.
void PlaceDuplicatesPage::leave()
{
    if (m_closed)
        return;
    // Set before the dialog is closed below, so that when confirm() resumes with false,
    // mergePair() and mergeAll() already find the page closed and leave its widgets alone.
    m_closed = true;
    ++m_generation;
    m_session = StoreSubscription();
    // An open confirmation answers no: nothing it asked about is sent any more.
    if (m_dialog)
        closeRoute(m_dialog, false);
}

// `result` becomes the route's result. A bool reaches the caller of openPlaceDuplicates(); the
// empty QVariant used on a session change arrives there as nothing.
void PlaceDuplicatesPage::closeWith(const QVariant& result)
{
    if (m_closed)
        return;
    leave();
    closeRoute(this, result);
}

// Fetches the pairs and replaces the list, also serving as the retry and as the last step after a
// merge. Errors end in m_failed and do not reach the caller; the pairs of the previous load stay
// in m_pairs then.
QCoro::Task<void> PlaceDuplicatesPage::load()
{
    const AliveToken alive = m_alive.token();
    // Takes over from earlier loads. If load 3 is waiting and a retry starts load 4, the reply to
    // 3 fails current(3) and is dropped, and load 4 is the one that clears m_loading.
    const quint64 generation = ++m_generation;
    m_loading = true;
    m_failed = false;
    showState();
    try {
        // Without a store the StateError is caught below, so the page shows its failure box with
        // the retry button.
        if (!m_store)
            throw StateError(QStringLiteral("Sign in required"));
        const Json reply = co_await bounded(m_store->travel(TravelOperation::findDuplicates), kRequestMs);
        if (!alive || !current(generation))
            co_return;
        if (!reply.is_array())
            throw TypeError(QStringLiteral("Duplicates must be a list"));
        // Collected in a local list first: a malformed entry throws before m_pairs or the cards
        // have changed.
        QList<Json> pairs;
        for (const Json& pair : reply) {
            if (!pair.is_object())
                throw TypeError(QStringLiteral("Duplicates must be a list of objects"));
            pairs.append(pair);
        }
        // m_firstLoad is cleared only by a successful reply, so a first check that failed and was
        // retried can still close the page when the retry finds nothing.
        if (m_firstLoad && pairs.isEmpty() && m_closeWhenEmpty) {
            closeWith(false);
            co_return;
        }
        m_firstLoad = false;
        m_pairs = std::move(pairs);
        rebuildCards();
    } catch (...) {
        if (alive && current(generation))
            m_failed = true;
    }
    // A stale load must not clear m_loading, since the flag then belongs to the load that replaced
    // it.
    if (alive && current(generation)) {
        m_loading = false;
        showState();
    }
}

// Confirms, sends and reloads for the pair at `index`. An index out of range, a pair without text
// ids, or a call while loading or confirming returns without doing anything.
QCoro::Task<void> PlaceDuplicatesPage::mergePair(int index)
{
    if (m_loading || m_confirming || index < 0 || index >= m_pairs.size())
        co_return;
    // A copy, because a load() may replace m_pairs while the dialog or the request is pending.
    const Json pair = m_pairs[index];
    if (!DuplicatePairView::of(pair).mergeable)
        co_return;
    const AliveToken alive = m_alive.token();
    const quint64 generation = m_generation;
    m_confirming = true;
    showState();
    const AppLocalizations& texts = textsOf(this);
    const bool confirmed = co_await confirm(
        texts.mergePlaces(), texts.mergePlacesConfirmation(), QStringLiteral("duplicates-confirm"));
    if (!alive)
        co_return;
    // Reset before the generation is looked at: load() does not touch this flag, so a reload
    // during the dialog would otherwise leave the merge buttons disabled.
    m_confirming = false;
    if (!current(generation) || !confirmed) {
        if (!m_closed)
            showState();
        co_return;
    }
    m_loading = true;
    showState();
    std::exception_ptr failure;
    try {
        Json arguments = Json::object();
        // The mergeable test above guarantees that both ids exist and are text. Versions are
        // optional and go out as null when the pair has none.
        arguments["keep"] = pair["keep"]["id"];
        arguments["duplicate"] = pair["duplicate"]["id"];
        arguments["keep_version"] = pair.contains("keep_version") ? pair["keep_version"] : Json();
        arguments["duplicate_version"]
            = pair.contains("duplicate_version") ? pair["duplicate_version"] : Json();
        co_await bounded(m_store->travel(TravelOperation::mergeDuplicates, std::move(arguments)), kRequestMs);
    } catch (...) {
        // Kept for later because co_await is not allowed inside a catch block, and the reload
        // below has to be awaited after a failure as well.
        failure = std::current_exception();
    }
    if (!alive || !current(generation))
        co_return;
    if (failure) {
        m_loading = false;
        showFailure(failure);
    }
    // Runs after success and after failure. load() raises the generation, so nothing that depends
    // on the old one may follow it.
    co_await load();
}

// Works in two requests: the first returns a plan with counts and a token, the second sends the
// token back once the user has agreed to the counts. Reloads after a merge, after a failure and
// when the plan is empty, but not when the user declines.
QCoro::Task<void> PlaceDuplicatesPage::mergeAll()
{
    if (m_loading || m_confirming)
        co_return;
    const AliveToken alive = m_alive.token();
    const quint64 generation = m_generation;
    m_loading = true;
    showState();
    std::exception_ptr failure;
    bool reload = false;
    try {
        const Json plan = co_await bounded(m_store->travel(TravelOperation::duplicateMergePlan), kRequestMs);
        if (!alive || !current(generation))
            co_return;
        if (!plan.is_object())
            throw TypeError(QStringLiteral("A merge plan must be an object"));
        const int groups = duplicateCount(plan, "groups");
        const int duplicates = duplicateCount(plan, "duplicates");
        // With nothing to merge there is nothing to ask about, so the dialog is skipped and the
        // list is fetched again.
        if (duplicates == 0) {
            reload = true;
        } else {
            // Moves from loading to confirming: the progress bar disappears behind the dialog
            // while canMerge() stays false.
            m_loading = false;
            m_confirming = true;
            showState();
            const AppLocalizations& texts = textsOf(this);
            const bool confirmed = co_await confirm(texts.mergeAllPlaces(),
                texts.mergeAllPlacesSummary(groups, duplicates) + QStringLiteral("\n\n")
                    + texts.mergePlacesConfirmation(),
                QStringLiteral("duplicates-confirm-all"));
            if (!alive || !current(generation))
                co_return;
            if (confirmed) {
                m_loading = true;
                m_confirming = false;
                showState();
                Json arguments = Json::object();
                arguments["token"] = plan.contains("token") ? plan["token"] : Json();
                // Gets the longer limit, 60 seconds instead of the 30 seconds of the other
                // requests.
                const Json result = co_await bounded(
                    m_store->travel(TravelOperation::mergeAllDuplicates, std::move(arguments)), kMergeAllMs);
                if (!alive || !current(generation))
                    co_return;
                if (!result.is_object())
                    throw TypeError(QStringLiteral("A merge result must be an object"));
                // The message uses the count from the merge result, not the one the plan
                // announced.
                showSnackBar(this, textsOf(this).mergeAllPlacesDone(duplicateCount(result, "duplicates")));
                reload = true;
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive || !current(generation))
        co_return;
    if (failure) {
        showFailure(failure);
        reload = true;
    }
    if (reload) {
        co_await load();
        co_return;
    }
    // Reached only when the user declined: the other outcomes have returned or reloaded by now.
    m_loading = false;
    m_confirming = false;
    showState();
}

// Resolves to true only for the confirming action. The button repeats the dialog's title, and
// `confirmKey` becomes its object name.
QCoro::Task<bool> PlaceDuplicatesPage::confirm(QString title, QString text, QString confirmKey)
{
    const AppLocalizations& texts = textsOf(this);
    auto* dialog = new AppDialog(title);
    dialog->setObjectName(QStringLiteral("duplicates-dialog"));
    dialog->setText(text);
    dialog->addAction(texts.cancel(), false)->setObjectName(QStringLiteral("duplicates-cancel"));
    dialog->addAction(title, true, int(ButtonVariant::filled))->setObjectName(confirmKey);
    // Remembered before the wait so that leave() can close the dialog. The QPointer clears itself
    // when the dialog is deleted.
    m_dialog = dialog;
    const QVariant answer = co_await showAppDialog(this, dialog);
    // A dialog closed with something other than a bool counts as a no.
    co_return answer.metaType() == QMetaType::fromType<bool>() && answer.toBool();
}

void PlaceDuplicatesPage::showEvent(QShowEvent* event)
{
    // The constructor runs before the page is in a route, so the route is looked up here. A page
    // can be shown repeatedly; m_watchedRoute keeps that from connecting the signal again.
    QWidget::showEvent(event);
    // Leaving by the back action closes the page as surely as closing it from here.
    if (Route* route = Navigator::routeOf(this); route && !m_watchedRoute) {
        m_watchedRoute = route;
        connect(route, &Route::popped, this, [this] { leave(); });
    }
}

void PlaceDuplicatesPage::showFailure(const std::exception_ptr& failure)
{
    // After a time-out the backend may still have merged: the page cannot promise that nothing was
    // deleted, and the reload shows what happened.
    bool timedOut = false;
    // An exception_ptr can be examined only by throwing it again. It must not be null here, which
    // both callers check.
    try {
        std::rethrow_exception(failure);
    } catch (const TimeoutError&) {
        timedOut = true;
    } catch (...) { }
    const AppLocalizations& texts = textsOf(this);
    showSnackBar(this, timedOut ? texts.operationFailed() : texts.mergePlacesFailed());
}

// Has to be called after a change to m_loading, m_failed, m_confirming or m_pairs, since nothing
// else updates these widgets. During the first load only the progress bar is visible: the pairs
// are empty, but "none found" waits until loading ends.
void PlaceDuplicatesPage::showState()
{
    m_progress->setVisible(m_loading);
    m_failure->setVisible(m_failed);
    m_empty->setVisible(!m_loading && !m_failed && m_pairs.isEmpty());
    m_mergeAll->setVisible(!m_pairs.isEmpty() && !m_failed);
    m_mergeAll->setEnabled(canMerge());
    for (AppButton* button : std::as_const(m_mergeButtons))
        button->setEnabled(canMerge());
}

// Throws the old cards away and builds one per entry of m_pairs. load() calls showState()
// afterwards, which gives the new merge buttons their enabled state.
void PlaceDuplicatesPage::rebuildCards()
{
    while (QLayoutItem* item = m_cards->takeAt(0)) {
        // deleteLater() keeps the widget alive until control is back in the event loop, in case
        // one of its signals is still being handled. takeAt() hands over the layout item, which
        // has to be deleted separately.
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    // Cleared together with the cards, so showState() does not reach buttons that are about to be
    // deleted.
    m_mergeButtons.clear();
    const AppLocalizations& texts = textsOf(this);
    // For a nested layout this is the widget that holds the outer layout. The content widget has
    // no parent yet, so its labels start under the host and addWidget() moves them.
    QWidget* host = m_cards->parentWidget();
    for (int index = 0; index < m_pairs.size(); ++index) {
        const DuplicatePairView view = DuplicatePairView::of(m_pairs[index]);
        auto* content = new QWidget();
        auto* lines = new QVBoxLayout(content);
        lines->setContentsMargins(16, 12, 16, 12);
        lines->setSpacing(8);
        QLabel* title = styledText(view.title, &TextTheme::titleMedium, host);
        title->setObjectName(QStringLiteral("duplicate-title"));
        lines->addWidget(title);
        for (const QString& description : { view.keepDescription, view.duplicateDescription }) {
            QLabel* label = styledText(description, &TextTheme::bodyMedium, host);
            label->setObjectName(QStringLiteral("duplicate-description"));
            lines->addWidget(label);
        }
        if (view.mergeable) {
            auto* merge = new AppButton(ButtonVariant::outlined, kMergeSymbol, texts.mergePlaces(), content);
            merge->setObjectName(QStringLiteral("duplicates-merge-%1").arg(index));
            // The captured index fits the current m_pairs because load() rebuilds the cards
            // whenever it replaces the list. mergePair() still checks the range.
            connect(merge, &QPushButton::clicked, this,
                [this, index] { runDetached(mergePair(index), QStringLiteral("merge duplicates")); });
            lines->addWidget(merge, 0, Qt::AlignLeft);
            m_mergeButtons.append(merge);
        }
        auto* card = new Card(content, host);
        card->setObjectName(QStringLiteral("duplicate-pair-%1").arg(index));
        m_cards->addWidget(card);
    }
}

QCoro::Task<std::optional<bool>> openPlaceDuplicates(
    QWidget* context, const PlaceDuplicatesArgs& args, Clock* clock)
{
    // `args` is a reference and is read only before the wait below, so it need not live as long as
    // the page.
    Navigator* navigator = Navigator::of(context);
    if (!navigator)
        co_return std::nullopt;
    auto* page = new PlaceDuplicatesPage(args.store, args.closeWhenEmpty, clock, context);
    const QVariant result = co_await navigator->pushPage(page, QStringLiteral("place-duplicates"));
    if (result.metaType() == QMetaType::fromType<bool>())
        co_return result.toBool();
    co_return std::nullopt;
}

} // namespace orvanta
