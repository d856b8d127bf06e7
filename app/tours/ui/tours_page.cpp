/*
 * Builds the tab that lists a user's own tours, tours held in groups, and received tours, and
 * reloads it whenever its data may have changed. A load reads four sources, `toursTabContent`
 * sorts the rows into one `ToursTabContent`, and `fillList` turns that into sections around two
 * list views that live as long as the page. Loads may overlap: a generation number lets just the
 * newest one write the page, and the shared `m_settled` releases whoever waits for it. Opening a
 * tour or the editor goes through `whileOpen`, which blocks a second opening through `m_opening`
 * and reloads after the close.
 */
#include "tours/ui/tours_page.h"

#include "app_localizations.h"
#include "core/errors.h"
#include "core/text.h"
#include "links/journeys.h"
#include "links/neighbour_links.h"
#include "links/sharing.h"
#include "links/tours.h"
#include "services/places_store.h"
#include "services/travel_operation.h"
#include "toolkit/buttons.h"
#include "toolkit/progress.h"
#include "toolkit/refreshable_list.h"
#include "toolkit/row_menu.h"
#include "toolkit/theme.h"
#include "tours/tours_list_model.h"
#include "tours/ui/tour_detail_actions.h"
#include "tours/ui/tour_list.h"
#include "tours/ui/tours_list_view.h"
#include "ui/place_pieces/country_labels.h"
#include "ui/shared/archive_swipe_row.h"
#include "ui/shared/bordered_list_entry.h"
#include "ui/shared/main_add_button.h"
#include "ui/shared/texts_of.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QSet>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <optional>

namespace orvanta {

namespace {

constexpr char32_t kShareSymbol = 0xe80d; // Material "share"
constexpr int kHeaderHeight = 48;
constexpr int kSideSpace = 16;
// Room below the last section for the add button floating over the list.
constexpr int kBottomSpace = 102;
constexpr int kSectionGap = 9;

// A missing key and a value that is not a string both give nullopt, so a row with the number 7 as
// its "id" counts as having no id. An empty string is still returned as a value.
std::optional<QString> textAt(const Json& row, const char* key)
{
    const auto value = row.find(key);
    if (value == row.end() || !value->is_string())
        return std::nullopt;
    return toQString(*value);
}

} // namespace

// Sorts the four raw answers into what the tab shows. Malformed rows are skipped one by one, while
// a received answer that is neither a list nor null throws and so fails the whole load.
ToursTabContent toursTabContent(const QList<Json>& ownRows, const Json& receivedRows,
    const QList<Json>& groupRows, const QList<Json>& invitationRows)
{
    // An aggregate over no rows comes back as null.
    if (!receivedRows.is_array() && !receivedRows.is_null())
        throw TypeError(QStringLiteral("Received tours are not a list"));
    ToursTabContent content;
    // The ids of own tours that a group already shows. The groups have to be read before the own
    // tours, since the loop over those relies on this set being complete.
    QSet<QString> linked;
    for (const Json& group : groupRows) {
        if (!group.is_object())
            continue;
        const auto tour = group.find("tour");
        if (tour == group.end() || !tour->is_object())
            continue;
        content.groups.append(group);
        // Only a group whose "tour_bound" is true hides its source. With such a group naming "a"
        // as "source_tour_id", the own tour "a" is left out below; with the flag missing or false,
        // both the group and the tour are listed.
        const auto bound = group.find("tour_bound");
        if (bound == group.end() || *bound != true)
            continue;
        if (const std::optional<QString> source = textAt(group, "source_tour_id"))
            linked.insert(*source);
    }
    for (const Json& tour : ownRows) {
        if (!tour.is_object())
            continue;
        // An own tour without a readable id cannot be matched to a group, so it stays in the list.
        const std::optional<QString> id = textAt(tour, "id");
        if (id && linked.contains(*id))
            continue;
        content.ownTours.append(tour);
    }
    if (receivedRows.is_array())
        for (const Json& tour : receivedRows)
            if (tour.is_object())
                content.receivedTours.append(tour);
    for (const Json& invitation : invitationRows) {
        if (!invitation.is_object())
            continue;
        // Only an explicit false drops the invitation. One that lacks the field, or holds null
        // there, is still listed.
        const auto access = invitation.find("tour_access");
        if (access != invitation.end() && *access == false)
            continue;
        content.invitations.append(invitation);
    }
    return content;
}

// Creates every lasting widget once; later loads only refill them. The labels and buttons made
// here get their texts from `refreshPlacement`, which also runs again when the page is placed or
// the language changes.
ToursPage::ToursPage(ToursPageArgs args, TourGroupLists groupLists, QWidget* parent)
    : QWidget(parent)
    , m_args(std::move(args))
    , m_groupLists(std::move(groupLists))
{
    setObjectName(QStringLiteral("tours-page"));
    const ThemeData& theme = Theme::of(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget(this);
    header->setFixedHeight(kHeaderHeight);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(kSideSpace, 0, kSideSpace, 0);
    m_title = new QLabel(header);
    m_title->setObjectName(QStringLiteral("tours-title"));
    m_title->setFont(theme.text.headlineSmall.font(theme.fontFamilies));
    headerRow->addWidget(m_title);
    column->addWidget(header);

    auto* body = new QWidget(this);
    auto* bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    // The stack holds the spinner, the retry button and the list as its three pages, and
    // `showPhase` picks between them.
    m_states = new QStackedWidget(body);
    bodyLayout->addWidget(m_states);
    column->addWidget(body, 1);

    m_pending = new QWidget(m_states);
    m_pending->setObjectName(QStringLiteral("tours-loading"));
    (new QVBoxLayout(m_pending))->addWidget(new CircularProgress(m_pending), 0, Qt::AlignCenter);
    m_states->addWidget(m_pending);

    m_failed = new QWidget(m_states);
    m_retry = new AppButton(ButtonVariant::text, QString(), m_failed);
    m_retry->setObjectName(QStringLiteral("tours-retry"));
    connect(m_retry, &QPushButton::clicked, this, [this] { startLoad(); });
    (new QVBoxLayout(m_failed))->addWidget(m_retry, 0, Qt::AlignCenter);
    m_states->addWidget(m_failed);

    m_list = new RefreshableList(m_states);
    m_list->setObjectName(QStringLiteral("tours-list"));
    m_list->contentLayout()->setContentsMargins(kSideSpace, 0, kSideSpace, kBottomSpace);
    m_list->contentLayout()->setSpacing(kSectionGap);
    m_list->setOnRefresh([this]() -> QCoro::Task<void> { return refresh(); });
    m_states->addWidget(m_list);

    // Models and views belong to the page, not to a section: each fill rebuilds the sections but
    // only hands new tours to these two models.
    m_ownTours = new ToursListModel(this);
    m_receivedTours = new ToursListModel(this);
    m_receivedTours->setReadOnly(true);
    // The models ask the page for their words, so a change of language or newly loaded country
    // names needs only `refreshWords`, not a new load.
    for (ToursListModel* model : { m_ownTours, m_receivedTours })
        model->setWording([this](const TourRecord& tour) { return rowWords(tour); });
    m_ownView = makeToursView(m_ownTours, false);
    m_receivedView = makeToursView(m_receivedTours, true);
    // The first load does not wait for the country names; `showCountryNames` rewords the rows once
    // they are there.
    if (!countryLabels().loaded())
        runDetached(showCountryNames(), QStringLiteral("tour rows countries"));

    m_add = mainAddButtonOverlay(
        body, QStringLiteral("new-tour"), [this] { runDetached(newTour(), QStringLiteral("new tour")); },
        QString());
    // Runs after the views and the add button exist, because it touches all of them. The load
    // comes last: without a store it has nothing to wait for and would set the phase and switch
    // the stack right here.
    refreshPlacement();
    startLoad();
}

ToursPage::~ToursPage()
{
    // A refresh waiting on the list must not wait forever.
    m_settled.setValue();
}

// Applies everything that depends on where the page stands: its texts, and the features
// `NeighbourLinks` offers there. It can run repeatedly and starts no load; a list on screen is
// rebuilt from the content already held.
void ToursPage::refreshPlacement()
{
    const AppLocalizations& texts = textsOf(this);
    m_title->setText(texts.tours());
    m_retry->setText(texts.retry());
    m_list->setRefreshLabel(texts.journeyRefresh());
    m_add->button()->setText(texts.newTour());
    m_add->button()->setAccessibleName(texts.newTour());
    // Without an editor there is nothing to start.
    m_add->setVisible(bool(NeighbourLinks::of(this).tourEditor));
    for (ToursListModel* model : { m_ownTours, m_receivedTours })
        model->refreshWords();
    // Also a list kept on screen while it reloads: the reload may take a while.
    if (m_listShown)
        fillList();
}

bool ToursPage::event(QEvent* event)
{
    // The home builds the page before placing it: its texts and links are known only from then on.
    const bool placed = event->type() == QEvent::ParentChange || event->type() == QEvent::LanguageChange;
    const bool handled = QWidget::event(event);
    if (placed)
        refreshPlacement();
    // Tour rows were given the card colour of the theme they were made in: a new theme's reaches
    // them here, or its texts would stand on the old theme's cards until the next load.
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::PaletteChange) {
        const QColor rows = TourListSection::rowColor(this);
        for (ArchiveSwipeRow* row : findChildren<ArchiveSwipeRow*>())
            if (row->config().background)
                row->setBackground(rows);
    }
    return handled;
}

void ToursPage::keyPressEvent(QKeyEvent* event)
{
    // The list takes F5 itself while it is shown; here it also works over the progress and the retry.
    if (event->matches(QKeySequence::Refresh)) {
        startLoad();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Ends when the load has settled, whether it succeeded or failed, so the list's refresh indication
// lasts as long as the work. If another load replaces this one meanwhile, the wait goes on until
// that one settles.
QCoro::Task<void> ToursPage::refresh()
{
    startLoad();
    // Copied: the page may be gone when the load ends, and its destructor ends the wait.
    Completion<void> settled = m_settled;
    co_await settled;
}

void ToursPage::setSavedPlaces(QList<SavedPlace> places)
{
    // Compares whether both lists share the same data, not whether their contents are equal.
    // Handing back a copy of the current list does nothing, while a newly built list with the same
    // places starts a reload.
    if (places.isSharedWith(m_args.places))
        return;
    m_args.places = std::move(places);
    startLoad();
}

void ToursPage::startLoad()
{
    // Taking a new number makes every load still running outdated: it finishes its requests, then
    // drops the result at its generation check.
    const quint64 generation = m_generation.next();
    // A completion still pending is kept, so those waiting on the replaced load are released by
    // the new one. Example: a refresh waits on load 1 and F5 starts load 2; load 1 returns without
    // settling, and load 2 settles the completion the refresh holds.
    if (m_settled.isDone())
        m_settled = Completion<void>();
    m_phase = Phase::loading;
    showPhase();
    runDetached(load(generation), QStringLiteral("tours"));
}

// Reads the sources, then replaces the page's content as a whole or marks the load as failed.
// Anything it needs while waiting is held in locals, since the page may be destroyed at each
// await.
QCoro::Task<void> ToursPage::load(quint64 generation)
{
    const AliveToken alive = m_alive.token();
    PlacesStore* store = m_args.store;
    std::optional<ToursTabContent> loaded;
    if (store) {
        // All four start before the first is awaited; any one failing fails the whole load, so that
        // a partial list is never shown.
        QCoro::Task<QList<Json>> own = store->loadTours();
        QCoro::Task<Json> received = store->travel(TravelOperation::receivedTours);
        std::optional<QCoro::Task<QList<Json>>> groups;
        std::optional<QCoro::Task<QList<Json>>> invitations;
        if (m_groupLists) {
            // A copy of the callable, kept by the coroutine itself, so it outlasts the page during
            // the waits below.
            const TourGroupLists lists = m_groupLists;
            groups.emplace(lists(QString()));
            invitations.emplace(lists(QStringLiteral("invitations")));
        }
        // Each await has its own catch, so after one failure the remaining tasks are still awaited
        // to their end before the load gives up.
        std::exception_ptr failure;
        QList<Json> ownRows;
        Json receivedRows;
        QList<Json> groupRows;
        QList<Json> invitationRows;
        try {
            ownRows = co_await std::move(own);
        } catch (...) {
            failure = std::current_exception();
        }
        try {
            receivedRows = co_await std::move(received);
        } catch (...) {
            failure = failure ? failure : std::current_exception();
        }
        if (groups) {
            try {
                groupRows = co_await std::move(*groups);
            } catch (...) {
                failure = failure ? failure : std::current_exception();
            }
            try {
                invitationRows = co_await std::move(*invitations);
            } catch (...) {
                failure = failure ? failure : std::current_exception();
            }
        }
        if (!failure) {
            // An answer of the wrong shape is logged and leaves `loaded` empty, which ends in the
            // same failed state as a failed request.
            try {
                loaded = toursTabContent(ownRows, receivedRows, groupRows, invitationRows);
            } catch (const std::exception& error) {
                qWarning("Tours: %s", error.what());
            }
        }
    }
    // The token is tested first because the generation is a member of the page and may be read
    // only while the page lives. An outdated load leaves without settling: the newer one does
    // that.
    if (!alive || !m_generation.isCurrent(generation))
        co_return;
    if (loaded) {
        m_content = std::move(*loaded);
        m_phase = Phase::loaded;
        fillList();
    } else {
        // Old content is dropped on failure, so a later `refreshPlacement` or lookup cannot bring
        // back rows from before it.
        m_content = {};
        m_phase = Phase::failed;
    }
    showPhase();
    // Settled last: `openTour` resumes from this wait and reads the phase and the content, which
    // must both be final by then.
    m_settled.setValue();
}

void ToursPage::showPhase()
{
    // Loading leaves `m_listShown` as it was, while the other two phases set it. After a failure
    // it is false, so a retry shows the spinner and not the old list.
    switch (m_phase) {
    case Phase::loading:
        // The spinner only while there is nothing to show yet: a reload (after every change of the
        // saved places) would otherwise blank the list and bring it back a moment later.
        m_states->setCurrentWidget(m_listShown ? static_cast<QWidget*>(m_list) : m_pending);
        break;
    case Phase::failed:
        m_listShown = false;
        m_states->setCurrentWidget(m_failed);
        break;
    case Phase::loaded:
        m_listShown = true;
        m_states->setCurrentWidget(m_list);
        break;
    }
    if (m_add)
        m_add->raise();
}

// Rebuilds the sections from `m_content` in the order own tours, groups, received tours. It asks
// for no data, so it can also run while a load is under way.
void ToursPage::fillList()
{
    // The models are filled first, since `archiveSection` decides by their row count between the
    // list and the empty text.
    m_ownTours->setTours(m_content.ownTours);
    m_receivedTours->setTours(m_content.receivedTours);
    // The lists outlive their sections: out of them before the sections go.
    for (ToursListView* view : { m_ownView, m_receivedView }) {
        // Hidden before they change parent, so they do not appear loose on the page.
        // `archiveSection` shows a view again only if its model has rows; otherwise it stays
        // hidden here.
        view->hide();
        view->setParent(this);
    }
    m_list->clearRows();
    m_list->addRow(archiveSection(false));
    if (const auto groupSection = NeighbourLinks::of(this).groupToursSection) {
        GroupToursSectionArgs args;
        args.store = m_args.store;
        args.groups = m_content.groups;
        args.invitations = m_content.invitations;
        args.places = m_args.places;
        args.mapBuilder = m_args.mapBuilder;
        // The section outlives neither the tab nor its answer: a reload builds it anew.
        const QPointer<ToursPage> page(this);
        args.refresh = [page] {
            if (page)
                page->startLoad();
        };
        args.invalidate = m_args.onChanged;
        args.parent = m_list;
        // The neighbouring feature may return null when it has no section to show, and then no row
        // is added.
        if (QWidget* section = groupSection(args))
            m_list->addRow(section);
    }
    m_list->addRow(archiveSection(true));
}

// Shows the sharing information of one tour. Unlike `openTour` it does not pass through
// `whileOpen`, so it neither sets `m_opening` nor reloads the list on closing.
QCoro::Task<void> ToursPage::openSharing(TourRecord tour, bool received)
{
    const auto open = NeighbourLinks::of(this).openArchiveTourSharingInfo;
    if (!open)
        co_return;
    ArchiveTourSharingInfoArgs args;
    args.store = m_args.store;
    args.tour = std::move(tour);
    args.received = received;
    co_await open(this, args);
}

QWidget* ToursPage::archiveSection(bool received)
{
    const AppLocalizations& texts = textsOf(this);
    TourListSection::Options options;
    options.title = received ? texts.receivedTours() : texts.myTours();
    options.icon = received ? kShareSymbol : TourIcon::kRouteSymbol;
    if (toursModel(received)->rowCount() == 0) {
        options.emptyText = texts.noTours();
        // An empty archive is where a new user stands: the way forward stands in the list itself, not
        // only on the floating button.
        if (!received && NeighbourLinks::of(this).tourEditor)
            options.emptyAction = TourListSection::Options::EmptyAction { texts.newTour(),
                [this] { runDetached(newTour(), QStringLiteral("new tour")); } };
    } else {
        // The section takes the page's lasting view in as a child, which is why `fillList` has to
        // pull it out again before clearing the rows.
        ToursListView* view = toursView(received);
        view->show();
        options.children.append(view);
    }
    auto* section = new TourListSection(std::move(options));
    section->setObjectName(
        received ? QStringLiteral("received-tours-section") : QStringLiteral("personal-tours-section"));
    return section;
}

// Makes one of the two lasting views and ties its row numbers to tours. A row number is turned
// into its tour at the moment of the call, because a reload can put another tour in that row.
ToursListView* ToursPage::makeToursView(ToursListModel* model, bool received)
{
    auto* view = new ToursListView(this);
    view->setObjectName(
        received ? QStringLiteral("received-tours-list") : QStringLiteral("personal-tours-list"));
    view->setModel(model);
    view->setRowNamePrefix(QStringLiteral("tour-list-name-"));
    view->hide();
    // The menu and editor callbacks are stored in the view, so they go through a guarded pointer
    // and answer with an empty menu or no widget once the page is gone.
    const QPointer<ToursPage> page(this);
    connect(view, &ToursListView::openRequested, this, [this, model, received](int row) {
        runDetached(openTour(model->tourAt(row), received), QStringLiteral("tour"));
    });
    view->setRowMenu([page, model, received](int row) {
        return page ? page->rowMenu(model->tourAt(row), received) : QList<RowMenuEntry> {};
    });
    view->setRowEditor([page, model, received](int row, QWidget* parent) -> QWidget* {
        return page ? page->liveRow(model->tourAt(row), received, parent) : nullptr;
    });
    return view;
}

// Builds the real card put over the painted row under the pointer. Its callbacks keep their own
// copy of the tour, so they act on the tour the card shows even if the model has changed since.
QWidget* ToursPage::liveRow(const TourRecord& tour, bool received, QWidget* parent)
{
    TourListEntry::Options entry;
    entry.tour = tour;
    entry.readOnly = received;
    entry.inSection = true;
    entry.onTap = [this, tour, received] { runDetached(openTour(tour, received), QStringLiteral("tour")); };
    entry.onSharing = [this, tour, received] {
        runDetached(openSharing(tour, received), QStringLiteral("tour sharing"));
    };
    // Copied out before `entry` is moved into the card, because the swipe needs the same callback.
    const std::function<void()> onSharing = entry.onSharing;
    auto* row = new TourListEntry(std::move(entry));
    const QPointer<ToursPage> page(this);
    RowMenu::attach(row,
        [page, tour, received] { return page ? page->rowMenu(tour, received) : QList<RowMenuEntry> {}; });
    // A swipe opens the tour's sharing information, where the sharing feature is there to show it.
    // Without it the card stands on the same bordered card the painted rows show.
    const auto swipe = NeighbourLinks::of(this).tourSharingSwipe;
    TourSharingSwipeArgs args;
    args.child = row;
    args.onSharing = onSharing;
    args.color = TourListSection::rowColor(this);
    args.key = QStringLiteral("tour-swipe-") + tourRowId(tour);
    // The swipe may be absent or may return null; both cases fall back to the bordered card, made
    // with the gap of the painted rows so that the live card lies exactly over them.
    QWidget* wrapped = swipe ? swipe(args) : nullptr;
    if (!wrapped)
        wrapped = new BorderedListEntry(row, TourRowDelegate::kRowGap, args.color);
    wrapped->setParent(parent);
    return wrapped;
}

// Composes the texts of one painted row. It is called through the models' wording callback and
// reads the language and the country names afresh each time.
ToursListModel::Words ToursPage::rowWords(const TourRecord& tour) const
{
    const AppLocalizations& texts = textsOf(this);
    ToursListModel::Words words;
    const auto days = tour.find("duration_days");
    // A tour without "duration_days" passes on a null value, so `tourDaysText` decides what an
    // unknown length looks like.
    words.days = tourDaysText(days == tour.end() ? Json() : *days, texts);
    words.readOnly = texts.readOnlyTour();
    const CountryLabels* labels = countryLabels().loaded();
    // Keeps the part before the first underscore: "de_AT" gives "de", and a name without an
    // underscore stays whole.
    const QString language = texts.localeName().section(u'_', 0, 0);
    // A planning of the wrong type costs the row only its destination; the days and the read-only
    // mark were set before and are still returned.
    try {
        words.destination = tourDestinationLine(tour, [&](const QString& code) -> std::optional<QString> {
            if (!labels)
                return std::nullopt;
            return countryLabel(labels, language, code);
        }).value_or(QString());
    } catch (const TypeError&) {
        qWarning("Tour %s has a planning that cannot be read", qPrintable(tourRowId(tour)));
    }
    return words;
}

// Loads the country names and then rewords both models. Nothing of the page is touched after the
// wait until the token shows that it still exists.
QCoro::Task<void> ToursPage::showCountryNames()
{
    const AliveToken alive = m_alive.token();
    try {
        co_await loadCountryLabels();
    } catch (...) {
        co_return; // the codes stay
    }
    if (!alive)
        co_return;
    for (ToursListModel* model : { m_ownTours, m_receivedTours })
        model->refreshWords();
}

// Builds the menu for both the painted row and its live card, so the two offer the same entries.
// Without the tour detail link the menu is empty, because each entry works by opening that page.
QList<RowMenuEntry> ToursPage::rowMenu(const TourRecord& tour, bool received)
{
    const AppLocalizations& texts = textsOf(this);
    const NeighbourLinks& links = NeighbourLinks::of(this);
    QList<RowMenuEntry> entries;
    if (!links.tourDetail)
        return entries;
    const QPointer<ToursPage> page(this);
    // Each entry opens the tour's page and hands it the action to carry out; nullopt just opens
    // it. The tour is captured by value, so a menu left open during a reload still acts on the
    // tour it was opened for.
    const auto run = [page, tour, received](std::optional<TourPageAction> action) {
        return [page, tour, received, action] {
            if (page)
                runDetached(page->openTour(tour, received, action), QStringLiteral("tour"));
        };
    };
    entries.append({ texts.openReceivedContent(), run(std::nullopt) });
    // The page's own plan, so a row never offers what its page would not.
    TourDetailActionInputs inputs;
    inputs.own = !received;
    inputs.removable = received;
    const TourDetailActionPlan plan = tourDetailActionPlan(inputs);
    // The plan says what suits this kind of tour, the links say which features are present; edit,
    // share and print need both.
    if (plan.edit && links.tourEditor)
        entries.append({ texts.edit(), run(TourPageAction::edit) });
    if (plan.share && links.tourSharingPage)
        entries.append({ texts.shareTour(), run(TourPageAction::share) });
    if (plan.print && links.tourPrint)
        entries.append({ texts.printTour(), run(TourPageAction::print) });
    if (plan.remove)
        entries.append({ texts.deleteTour(), run(TourPageAction::remove), true });
    return entries;
}

// Opens one tour's page, first waiting for a running reload. The tour is taken by value because
// the coroutine goes on using it after the caller's row or menu may be gone.
QCoro::Task<void> ToursPage::openTour(TourRecord tour, bool received, std::optional<TourPageAction> action)
{
    const auto open = NeighbourLinks::of(this).tourDetail;
    if (!open || m_opening)
        co_return;
    if (m_phase == Phase::loading) {
        // A row kept on screen while the list reloads can be older than what was just saved (the
        // reload follows every close of a tour or its editor): the tour opens as the reload gives it.
        const AliveToken alive = m_alive.token();
        // Set before the wait, so a second click during the reload is ignored and does not open
        // the tour twice. It is cleared on resuming, and `whileOpen` sets it again if the tour is
        // still there.
        m_opening = true;
        Completion<void> settled = m_settled;
        co_await settled;
        if (!alive)
            co_return;
        m_opening = false;
        std::optional<TourRecord> current = loadedTour(tour, received);
        if (!current)
            co_return; // gone meanwhile, or the reload failed and offers its retry
        tour = std::move(*current);
    }
    TourDetailArgs args;
    args.store = m_args.store;
    args.tour = std::move(tour);
    args.mapBuilder = m_args.mapBuilder;
    args.savedPlaces = m_args.places;
    args.placeIndex = m_args.placeIndex;
    args.readOnly = received;
    args.removable = received;
    args.onChanged = m_args.onChanged;
    args.action = action;
    // No callback is given for after the close: the page shown gets `onChanged` in its arguments
    // and can report changes itself.
    co_await whileOpen(open(this, args), {});
}

// Finds the freshly loaded version of a tour by its id, looking only in the list it came from. Any
// phase but loaded gives nullopt, so neither a failed load nor another one just started yields an
// old row.
std::optional<TourRecord> ToursPage::loadedTour(const TourRecord& tour, bool received) const
{
    if (m_phase != Phase::loaded)
        return std::nullopt;
    const auto id = tour.find("id");
    if (id == tour.end())
        return std::nullopt;
    for (const Json& row : received ? m_content.receivedTours : m_content.ownTours) {
        const auto rowId = row.find("id");
        if (rowId != row.end() && *rowId == *id)
            return row;
    }
    return std::nullopt;
}

QCoro::Task<void> ToursPage::newTour()
{
    const auto open = NeighbourLinks::of(this).tourEditor;
    if (!open || m_opening)
        co_return;
    TourEditorArgs args;
    args.store = m_args.store;
    args.savedPlaces = m_args.places;
    args.mapBuilder = m_args.mapBuilder;
    // The app-wide places first: a reload of the tab must not race a stale cache.
    co_await whileOpen(open(this, args), m_args.onChanged);
}

// Holds `m_opening` while something is shown over the tab, then runs `afterClose` and reloads the
// list. The reload follows every close, since the page cannot tell whether anything was changed.
QCoro::Task<void> ToursPage::whileOpen(QCoro::Task<void> shown, std::function<void()> afterClose)
{
    const AliveToken alive = m_alive.token();
    m_opening = true;
    std::exception_ptr failure;
    try {
        co_await std::move(shown);
    } catch (...) {
        // The exception is kept so that the flag is cleared, the callback runs and the list
        // reloads after a failure too; only then is it passed on to the caller.
        failure = std::current_exception();
    }
    if (alive)
        m_opening = false;
    // Also when the tab is gone: the caller's cache outlives it.
    if (afterClose)
        afterClose();
    // The token is asked again, because the callback runs code from outside the page that may have
    // removed it.
    if (alive)
        startLoad();
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace orvanta
