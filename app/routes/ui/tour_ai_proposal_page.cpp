/*
 * Asks the store's AI service for a day-by-day tour, looks up a place for what it suggested, lets
 * the user correct the result and hands the chosen stops to the caller's save callback. One page
 * widget holds the state (the proposal list, the shown day and the working, failed and saving
 * flags), and refresh() turns that state into either a progress panel or a review with a bottom
 * bar. load() is the path of a run: startRun() raises the generation number, and after a wait the
 * run goes on only if its generation is still the current one. User edits change the list and then
 * call refresh(), which rebuilds the cards. Work that continues after a dialog or search finds its
 * entry again by key, because positions may have shifted. Saving locks edits and the route until
 * the callback has finished.
 */
#include "routes/ui/tour_ai_proposal_page.h"

#include "app_localizations.h"
#include "core/async.h"
#include "core/clock.h"
#include "core/errors.h"
#include "links/neighbour_links.h"
#include "links/places.h"
#include "routes/tour_route_cache.h"
#include "routes/ui/tour_connection_research.h"
#include "routes/ui/tour_connection_row.h"
#include "routes/ui/tour_preview_map.h"
#include "services/place_search_service.h"
#include "services/places_store.h"
#include "state/appearance_state.h"
#include "toolkit/app_bar.h"
#include "toolkit/buttons.h"
#include "toolkit/controls.h"
#include "toolkit/icons.h"
#include "toolkit/navigator.h"
#include "toolkit/progress.h"
#include "toolkit/shortcut_text.h"
#include "toolkit/snackbar.h"
#include "toolkit/text_field.h"
#include "toolkit/theme.h"
#include "toolkit/themed_glyph.h"
#include "toolkit/visibility.h"
#include "ui/place_pieces/place_location_text.h"
#include "ui/shared/confirmation_dialog.h"
#include "ui/shared/labeled_input.h"
#include "ui/shared/styled_text.h"
#include "ui/shared/texts_of.h"

#include <QAccessible>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace orvanta {

namespace {

// 75 seconds for the service's answer alone; the consent question before it and the place lookups
// after it are outside this limit.
constexpr qint64 kProposalTimeoutMs = 75000;
// The longest tour that gets one chip per day: 7 days show chips, 8 days show the Previous and
// Next buttons.
constexpr int kProposalChipDays = 7;
constexpr char32_t kProposalSparkleIcon = 0xe65f; // auto_awesome
constexpr char32_t kProposalKeptIcon = 0xe866; // bookmark
constexpr char32_t kProposalOriginIcon = 0xe55c; // my_location
constexpr char32_t kProposalVerifyIcon = 0xe568; // edit_location
constexpr char32_t kProposalPreviewIcon = 0xe55b; // map
constexpr int kProposalWorkingMaxWidth = 480;

// Takes a colour role as a pointer to a ColorScheme member rather than a finished colour. The size
// is fixed in both directions so that a layout cannot stretch the glyph's box.
QLabel* proposalIcon(char32_t icon, QColor ColorScheme::*role, int size, QWidget* parent)
{
    auto* label = new ThemedGlyphLabel(icon, role, size, parent);
    label->setFixedSize(size, size);
    return label;
}

// Tells assistive technologies that a text changed, as a live region does.
void announceProposalText(QLabel* label)
{
    // The name is set before the event is sent, so a screen reader that asks for it on NameChanged
    // gets the new text.
    label->setAccessibleName(label->text());
    QAccessibleEvent event(label, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
}

// A bordered box in the surface colour.
class ProposalCard : public QFrame {
public:
    using QFrame::QFrame;

protected:
    // The box is inset by half a pixel because a 1 pixel pen is centred on its path: in a box 100
    // wide the outline runs from 0.5 to 99.5 and covers whole pixels at both edges instead of
    // being half cut off.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const ColorScheme& colors = Theme::of(this).colors;
        painter.setPen(QPen(colors.outlineVariant, 1));
        painter.setBrush(colors.surfaceContainerLow);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    }
};

// Takes a part of the page out at once and frees it later: the click that asked for the new page
// may still be running inside it.
void retireProposalPart(QWidget* widget)
{
    // Null is accepted because the first refresh() has no earlier body or bar to retire.
    if (!widget)
        return;
    // Leaving the layout now keeps the old part from sharing space with its replacement, which is
    // added in the same call while the old widget still exists.
    if (QWidget* parent = widget->parentWidget(); parent && parent->layout())
        parent->layout()->removeWidget(widget);
    widget->hide();
    widget->deleteLater();
}

// Reads a day typed by the user and gives nothing unless it is a whole number from 1 to `days`.
// With days = 5, " 3 " gives 3, while "", "0", "6" and "3a" give nothing.
std::optional<int> proposalDayValue(const QString& text, int days)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    // Only the digits 0 to 9 pass. toInt() alone would also take a sign, so "+3" would count as a
    // day.
    for (QChar c : trimmed)
        if (c < u'0' || c > u'9')
            return std::nullopt;
    bool ok = false;
    const int value = trimmed.toInt(&ok);
    // `ok` is false when the digits do not fit an int, so a very long number is refused rather
    // than wrapped into the range.
    return ok && value >= 1 && value <= days ? std::optional<int>(value) : std::nullopt;
}

} // namespace

// --- TourAiWorking ---

TourAiWorking::TourAiWorking(const QString& destination, std::function<void()> onCancel, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("tour-ai-working"));
    const AppLocalizations& texts = textsOf(parent ? static_cast<QObject*>(parent) : this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 24, 24, 24);
    outer->addStretch(1);
    auto* card = new ProposalCard(this);
    card->setMaximumWidth(kProposalWorkingMaxWidth);
    card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(12);

    // A ring around the sparkle.
    auto* ringBox = new QWidget(card);
    ringBox->setFixedSize(64, 64);
    auto* ring = new CircularProgress(ringBox, 64);
    ring->setGeometry(0, 0, 64, 64);
    auto* sparkle = proposalIcon(kProposalSparkleIcon, &ColorScheme::primary, 28, ringBox);
    // (64 - 28) / 2 = 18 centres the 28 pixel glyph in the 64 pixel ring.
    sparkle->move(18, 18);
    column->addWidget(ringBox, 0, Qt::AlignHCenter);

    auto* title = styledText(texts.tourAiWorking(), &TextTheme::titleMedium, card);
    title->setObjectName(QStringLiteral("tour-ai-working-title"));
    title->setAlignment(Qt::AlignCenter);
    title->setAccessibleName(title->text());
    column->addWidget(title);
    auto* place = styledText(destination, &TextTheme::bodyLarge, card);
    place->setAlignment(Qt::AlignCenter);
    column->addWidget(place);
    m_progressText = styledText(texts.aiPlanningTour(), &TextTheme::bodyMedium, card);
    m_progressText->setObjectName(QStringLiteral("tour-ai-progress"));
    m_progressText->setAlignment(Qt::AlignCenter);
    column->addWidget(m_progressText);
    m_progress = new LinearProgress(card);
    m_progress->hide();
    column->addWidget(m_progress);
    m_elapsed = styledText(QString(), &TextTheme::bodySmall, card);
    m_elapsed->setObjectName(QStringLiteral("tour-ai-elapsed"));
    m_elapsed->setAlignment(Qt::AlignCenter);
    column->addWidget(m_elapsed);
    auto* cancel = new AppButton(ButtonVariant::outlined, texts.cancel(), card);
    cancel->setObjectName(QStringLiteral("cancel-ai-tour"));
    // The callback is copied into the connection and may be empty, in which case the button does
    // nothing.
    connect(cancel, &QAbstractButton::clicked, this, [onCancel] {
        if (onCancel)
            onCancel();
    });
    column->addWidget(cancel);

    auto* row = new QHBoxLayout;
    // Stretches of 1, 4 and 1 give the card about two thirds of the row until its maximum width
    // stops it growing; the side stretches then take the rest and keep it centred.
    row->addStretch(1);
    row->addWidget(card, 4);
    row->addStretch(1);
    outer->addLayout(row);
    outer->addStretch(1);
}

// Called on each tick and after each finished lookup. A total of 0 means no suggestions are known
// yet, so the text speaks of planning and the bar stays hidden; with 2 of 5 done the bar stands at
// 0.4.
void TourAiWorking::update(qint64 elapsedMs, int done, int total)
{
    const AppLocalizations& texts = textsOf(this);
    const QString progress = total > 0 ? texts.findingTourPlaces(done, total) : texts.aiPlanningTour();
    // The text is announced only when it differs. Without this check the one-second tick would
    // make a screen reader repeat the same sentence; the elapsed time below is not announced at
    // all for that matter.
    if (m_progressText->text() != progress) {
        m_progressText->setText(progress);
        announceProposalText(m_progressText);
    }
    setShown(m_progress, total > 0);
    // Also guards the division: total is 0 until the service has answered, and stays 0 when the
    // answer holds only kept places.
    if (total > 0)
        m_progress->setValue(double(done) / total);
    m_elapsed->setText(texts.tourAiElapsed(tourAiElapsedText(elapsedMs)));
}

// --- ProposalDayDialog ---

ProposalDayDialog::ProposalDayDialog(int day, int days, QWidget* context)
    : AppDialog(textsOf(context).days())
    , m_days(days)
{
    setObjectName(QStringLiteral("proposal-day-dialog"));
    const AppLocalizations& texts = textsOf(context);
    m_value = new FormattedLineEdit;
    m_value->setObjectName(QStringLiteral("proposal-day-value"));
    m_value->setInputMethodHints(Qt::ImhDigitsOnly);
    m_value->setText(QString::number(day));
    setBody(new LabeledInput(texts.days(), m_value));

    auto* actions = new QWidget;
    auto* row = new QHBoxLayout(actions);
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch(1);
    auto* cancel = new AppButton(ButtonVariant::text, texts.cancel());
    cancel->setObjectName(QStringLiteral("cancel-proposal-day"));
    // Closes without a value, which showProposalDayDialog() reads as no choice.
    connect(cancel, &QPushButton::clicked, this, [this] { closeRoute(this); });
    m_confirm = new AppButton(ButtonVariant::filled, texts.confirm());
    m_confirm->setObjectName(QStringLiteral("confirm-proposal-day"));
    m_confirm->setDefault(true);
    // The text is read again at the click, so the dialog can hand back only a day that passes
    // proposalDayValue().
    connect(m_confirm, &QPushButton::clicked, this, [this] {
        if (const std::optional<int> chosen = value())
            closeRoute(this, *chosen);
    });
    row->addWidget(cancel);
    row->addWidget(m_confirm);
    setActionsWidget(actions);
    // Return goes through the button's own click, so it obeys the same enabled state and the same
    // check as the mouse.
    connect(m_value, &QLineEdit::returnPressed, m_confirm, [this] {
        if (m_confirm->isEnabled())
            m_confirm->click();
    });
    connect(m_value, &QLineEdit::textChanged, this, [this] { m_confirm->setEnabled(value().has_value()); });
    setFocusProxy(m_value);
    // The starting text was set before textChanged was connected, so the button's first state has
    // to be worked out here.
    m_confirm->setEnabled(value().has_value());
}

std::optional<int> ProposalDayDialog::value() const
{
    return proposalDayValue(m_value->text(), m_days);
}

void ProposalDayDialog::showEvent(QShowEvent* event)
{
    // The base class shows the dialog first; then the field takes the focus with its whole text
    // selected, so typing a digit replaces the old day instead of extending it.
    AppDialog::showEvent(event);
    m_value->setFocus(Qt::OtherFocusReason);
    m_value->selectAll();
}

// Completes with the chosen day, or with nothing when the dialog was closed any other way.
QCoro::Task<std::optional<int>> showProposalDayDialog(QWidget* context, int day, int days)
{
    auto* dialog = new ProposalDayDialog(day, days, context);
    const QVariant answer = co_await showAppDialog(context, dialog);
    // The type is checked because toInt() on an answer without a number gives 0, which would look
    // like a chosen day.
    if (answer.metaType() != QMetaType::fromType<int>())
        co_return std::nullopt;
    co_return answer.toInt();
}

// --- TourAiProposalPage ---

TourAiProposalPage::TourAiProposalPage(
    TourAiProposalArgs args, QWidget* parent, Clock* clock, std::shared_ptr<PlaceSearchService> search)
    : QWidget(parent)
    , m_args(std::move(args))
    , m_clock(clock ? clock : &Clock::system())
    , m_search(std::move(search))
{
    // Texts are looked up through the parent when there is one, as the page itself is still being
    // built. The optional clock and search service let a caller supply its own; the system clock
    // and a service made on demand take their place otherwise.
    setObjectName(QStringLiteral("tour-ai-proposal-page"));
    const AppLocalizations& texts = textsOf(parent ? static_cast<QObject*>(parent) : this);
    // Without a store there is no route cache and no session to watch, and load() returns at once,
    // so the page shows only what setProposals() gives it.
    if (m_args.store) {
        // Remembers whose session the page was opened in; sessionChanged() compares later events
        // with it.
        m_owner = m_args.store->currentUserId();
        m_routes = std::make_shared<TourRouteCache>(TravelServices::forStore(*m_args.store));
        const QPointer<TourAiProposalPage> self(this);
        m_session = std::make_unique<StoreSubscription>(
            m_args.store->sessionChanges().listen([self](bool signedIn) {
                if (self)
                    self->sessionChanged(signedIn);
            }));
    }

    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    auto* bar = new AppBar(texts.aiTourProposal(), this);
    TourConnectionsToggleArgs toggle;
    toggle.shown = m_showTransfers;
    // Only the display changes: hiding the transfers leaves the connections stored in the
    // proposals alone.
    toggle.onPressed = [this] {
        m_showTransfers = !m_showTransfers;
        refresh();
    };
    auto* transfers = new TourConnectionsToggle(toggle, bar);
    m_transfersToggle = transfers;
    bar->addAction(transfers);
    auto* previewButton = new IconButton(kProposalPreviewIcon, texts.previewTour(), bar);
    previewButton->setObjectName(QStringLiteral("preview-ai-tour"));
    connect(previewButton, &QAbstractButton::clicked, this, [this] { preview(); });
    m_previewButton = previewButton;
    bar->addAction(previewButton);
    m_column->addWidget(bar);

    // Comes after the bar and the column are made, because refresh() uses both m_previewButton and
    // m_column without checking them.
    refresh();
    // The run starts once the page is on screen.
    const QPointer<TourAiProposalPage> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self && !self->m_failed)
            runDetached(self->load(), QStringLiteral("tour proposal"));
    });
}

TourAiProposalPage::~TourAiProposalPage()
{
    // A QPointer to the page is still set while this body runs, so raising the generation is what
    // tells a run's callbacks that they are out of date. The ticker and the subscription are then
    // dropped before the widget itself goes.
    ++m_generation;
    if (m_routes)
        m_routes->dispose();
    m_ticker.reset();
    m_session.reset();
}

// Time since the run began, frozen once it has stopped: started at 1000 and stopped at 43000 it
// stays at 42000, however late it is asked for.
qint64 TourAiProposalPage::elapsedMs() const
{
    return m_runStopped.value_or(m_clock->elapsedMs()) - m_runStarted;
}

// Replaces the list from outside a run. Raising the generation makes a run still under way drop
// its result instead of overwriting this list; the first proposal's day is shown, or day 1 when
// the list is empty.
void TourAiProposalPage::setProposals(QList<Proposal> proposals)
{
    ++m_generation;
    stopTicker();
    m_working = false;
    m_failed = false;
    m_proposals = std::move(proposals);
    m_shownDay = m_proposals.isEmpty() ? 1 : m_proposals.first().day;
    refresh();
}

// Made on first use and then kept, so the automatic lookups and the user's own place search go
// through the same service.
std::shared_ptr<PlaceSearchService> TourAiProposalPage::searchService()
{
    if (!m_search)
        m_search = std::make_shared<PlaceSearchService>();
    return m_search;
}

// May be called more than once: the stop time is written only while it is unset, so a later call
// does not lengthen the run. startRun() clears it again.
void TourAiProposalPage::stopTicker()
{
    m_ticker.reset();
    if (!m_runStopped)
        m_runStopped = m_clock->elapsedMs();
}

void TourAiProposalPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The route is looked up here because the page has none while it is being constructed. The
    // flag makes sure that hiding and showing the page again does not install a second guard.
    Route* route = Navigator::routeOf(this);
    if (m_leaveGuarded || !route)
        return;
    m_leaveGuarded = true;
    // A composed proposal took a minute to make: Escape and the back arrow ask before it is lost.
    const QPointer<TourAiProposalPage> guard(this);
    // The route holds this callback and can outlive the page, so it keeps a guarded pointer; with
    // the page gone, or no proposal to lose, leaving goes ahead without a question.
    route->setWillPop([guard]() -> QCoro::Task<bool> {
        if (!guard || !guard->holdsProposal())
            co_return true;
        co_return co_await askToDiscardChanges(guard);
    });
}

// Resets all the state of a run and returns its generation, which the caller must compare after
// each wait. A run started later gets a higher number, and that makes the earlier one stop.
int TourAiProposalPage::startRun()
{
    const int generation = ++m_generation;
    // The old ticker goes before the start time changes, so just one ticker drives the panel even
    // when a run follows another.
    m_ticker.reset();
    m_runStarted = m_clock->elapsedMs();
    m_runStopped.reset();
    const QPointer<TourAiProposalPage> self(this);
    m_ticker = m_clock->start(
        1000,
        [self] {
            if (self)
                self->refreshWorking();
        },
        true);
    m_working = true;
    m_failed = false;
    m_searched = 0;
    m_suggested = 0;
    m_proposals.clear();
    // With m_working now true this puts the progress panel in place of the review and its bar.
    refresh();
    return generation;
}

// Bundles what resolveProposals() needs. `entries` is shared between the coroutine and the
// callback here, so the progress reports read the same list the lookups are working on.
ProposalResolution TourAiProposalPage::resolution(
    std::shared_ptr<QList<Proposal>> entries, int generation, const QString& language)
{
    const QPointer<TourAiProposalPage> self(this);
    const std::shared_ptr<PlaceSearchService> service = searchService();
    ProposalResolution resolution;
    // The service and the language are captured by value, so a lookup still running does not
    // depend on the page being alive.
    resolution.search
        = [service, language](QString query, qint64) { return service->search(query, language); };
    resolution.savedPlaces = m_args.savedPlaces;
    resolution.clock = m_clock;
    // Lets the lookups stop early once the page is gone or another run has taken over.
    resolution.current = [self, generation] { return self && self->isCurrent(generation); };
    resolution.onSearched = [self, entries] {
        if (!self)
            return;
        // Counts finished lookups against m_suggested, and copies the list so that the page holds
        // the places found so far. Only the panel is refreshed, not the whole page.
        ++self->m_searched;
        self->m_proposals = *entries;
        self->refreshWorking();
    };
    return resolution;
}

// One whole run: request, consent, answer, lookups, result. It does nothing without a store or
// once the session has ended, and Retry comes through here as well.
QCoro::Task<void> TourAiProposalPage::load()
{
    if (m_closing || !m_args.store)
        co_return;
    const int generation = startRun();
    const QPointer<TourAiProposalPage> self(this);
    PlacesStore* store = m_args.store;
    // Arguments and language are copied out of the page before the first wait, because the page
    // can be destroyed while the coroutine is suspended.
    const TourAiProposalArgs args = m_args;
    const QString language = interfaceLanguageCode(this);
    Clock& clock = *m_clock;
    std::exception_ptr error;
    try {
        const Json request = tourComposeRequest(
            args.planning, args.destination, args.days, args.preferences, args.mode, language, args.stops);
        // The time limit measures the service, not the user reading the consent question.
        if (auto* backend = dynamic_cast<SupabasePlacesStore*>(store))
            co_await backend->requireAiConsent();
        // Repeated after each wait: the page may have been closed, or a newer run begun, and then
        // nothing of it may be touched.
        if (!self || !self->isCurrent(generation))
            co_return;
        const Json answer = co_await withTimeout(store->aiRequest(request), kProposalTimeoutMs, {}, clock);
        if (!self || !self->isCurrent(generation))
            co_return;
        auto entries = std::make_shared<QList<Proposal>>(
            readTourComposition(answer, args.days, args.stops, args.planning.source));
        // Kept places are already known, so only the others count towards the progress total: 10
        // entries with 3 kept give a total of 7.
        self->m_suggested = int(std::count_if(
            entries->cbegin(), entries->cend(), [](const Proposal& entry) { return !entry.kept(); }));
        self->m_proposals = *entries;
        // Only the local stand-in says so; a real service's answer leaves it out.
        self->m_madeUp = answer.is_object() && answer.value("stand_in", Json()) == Json(true);
        self->m_shownDay = entries->first().day;
        // m_working is still true, so this does not show the review yet: it plans the routes and
        // gives the panel its total.
        self->refresh();

        const ProposalResolution resolution = self->resolution(entries, generation, language);
        const bool current = co_await resolveProposals(*entries, resolution);
        // A lookup round that was broken off ends here without a trace; the newer run or the
        // closing page owns the state by now.
        if (!current || !self || !self->isCurrent(generation))
            co_return;
        removeDuplicateProposals(*entries);
        // Copied again because the duplicates were removed from `entries`, not from the page's own
        // list.
        self->m_proposals = *entries;
    } catch (...) {
        // The error is carried out of the handler so that success and failure pass the same check
        // below: an out-of-date run must not report its failure over a newer one.
        error = std::current_exception();
    }
    if (!self || !self->isCurrent(generation))
        co_return;
    if (error) {
        qInfo() << "Tour composition failed:" << errorMessage(error);
        self->m_failed = true;
        self->m_failure = TourAiFailure::fromError(error);
        // Places found before the failure are dropped too, so the review shows the message and
        // Retry without a half-finished tour under it.
        self->m_proposals.clear();
    }
    self->stopTicker();
    self->m_working = false;
    self->refresh();
}

void TourAiProposalPage::sessionChanged(bool signedIn)
{
    // A store that cannot tell its user (a group's) counts every event as a change.
    const std::optional<QString> current = m_args.store->currentUserId();
    // A repeated event for the same signed-in user, such as a renewed session, leaves the page
    // alone. A sign-out, another user or an unknown user goes on to close it.
    if (signedIn && current && current == m_owner)
        return;
    // Blocks load(), so Retry cannot start a new run in the short time before the route is gone;
    // the raised generation discards the run already under way.
    m_closing = true;
    ++m_generation;
    stopTicker();
    // The topmost route goes: this page, or a dialog or the place search open above it.
    const QPointer<TourAiProposalPage> self(this);
    // The removal waits for the next turn of the event loop, so no widget is taken away while the
    // store is still notifying its listeners.
    QTimer::singleShot(0, this, [self] {
        if (!self)
            return;
        Navigator* navigator = Navigator::of(self);
        // The navigator's first route stays: there would be nothing beneath it to return to.
        if (navigator && navigator->currentRoute() && !navigator->currentRoute()->isFirst())
            navigator->removeRoute(navigator->currentRoute());
    });
}

QList<TourStop> TourAiProposalPage::stops() const
{
    return proposalStops(m_proposals, m_args.savedPlaces);
}

// Counts the entries that block saving. An unselected entry without a place does not count, so
// unticking it is another way to unblock the tour.
int TourAiProposalPage::unresolved() const
{
    return int(std::count_if(m_proposals.cbegin(), m_proposals.cend(),
        [](const Proposal& entry) { return entry.selected && !entry.place; }));
}

// The single condition for saving, used for the button's state and again in confirm(). At least
// one entry must be selected, since an empty list also has 0 unresolved ones.
bool TourAiProposalPage::ready() const
{
    const bool anySelected = std::any_of(
        m_proposals.cbegin(), m_proposals.cend(), [](const Proposal& entry) { return entry.selected; });
    return !m_working && !m_failed && !m_saving && anySelected && unresolved() == 0;
}

QString TourAiProposalPage::dayLabel(int day) const
{
    const AppLocalizations& texts = textsOf(this);
    QString label = texts.tourDay(day);
    // The date is added only when the planning can give one for this day; otherwise the label is
    // the day alone.
    if (const std::optional<QDate> date = m_args.planning.dateForDay(day))
        label += QStringLiteral(" · ") + displayDate(*date, texts);
    return label;
}

// The stops with the departure place in front, for the preview map only: confirm() saves stops()
// without it. When the first stop already is the departure place it is not added twice.
QList<TourStop> TourAiProposalPage::previewStops() const
{
    QList<TourStop> shown = stops();
    if (const std::optional<SavedPlace>& start = m_args.planning.start;
        start && (shown.isEmpty() || !sameProposalPlace(*start, shown.first().place)))
        shown.prepend(TourStop(*start, std::nullopt, std::nullopt, 1));
    return shown;
}

void TourAiProposalPage::showDay(int day)
{
    // Days outside 1 to m_args.days are ignored, so the Previous and Next handlers can pass the
    // shown day minus or plus 1 as it is.
    if (m_saving || day < 1 || day > m_args.days)
        return;
    m_shownDay = day;
    refresh();
}

void TourAiProposalPage::setSelected(int index, bool selected)
{
    if (index < 0 || index >= m_proposals.size() || m_working || m_saving)
        return;
    m_proposals[index].selected = selected;
    // Usually reached from inside the checkbox's own signal, and it replaces that very checkbox;
    // this works because retireProposalPart() puts off the deletion.
    refresh();
}

// Lets the user pick the place for one entry in the search page. Without a search page linked in,
// or with an index out of range, nothing happens.
QCoro::Task<void> TourAiProposalPage::choose(int index)
{
    if (index < 0 || index >= m_proposals.size() || m_working || m_saving)
        co_return;
    const auto open = NeighbourLinks::of(this).placeSearch;
    if (!open)
        co_return;
    // A copy, not a reference: the list can be rebuilt or reordered while the search is open.
    const Proposal entry = m_proposals[index];
    const QString key = entry.key;
    PlaceSearchArgs search;
    // The entry's own query comes first. Without one, the name and the destination are joined, so
    // "Old Mill" in "Lisbon" searches for "Old Mill Lisbon"; a place already found lends its name
    // in preference to the proposed one.
    search.initialQuery = !entry.searchQuery.isEmpty()
        ? entry.searchQuery
        : (entry.place ? entry.place->name : entry.name) + QLatin1Char(' ') + m_args.destination;
    search.searchOnOpen = true;
    search.savedPlaces = m_args.savedPlaces;
    search.service = searchService();
    search.mapBuilder = m_args.mapBuilder;
    // Shared so that the closing callback has somewhere to write even if it outlives this
    // coroutine; it stays empty when the search is left without a choice.
    auto chosen = std::make_shared<std::optional<SavedPlace>>();
    search.onClosed = [chosen](const std::optional<SavedPlace>& place) { *chosen = place; };
    const QPointer<TourAiProposalPage> self(this);
    co_await open(this, search);
    // Besides a choice, this needs the page's route still to be active: the page may have been
    // closed while the search stood above it.
    if (!self || !*chosen || !Navigator::routeOf(self) || !Navigator::routeOf(self)->isActive())
        co_return;
    // The entry may have moved in the list while the search was open: find it by its key.
    for (Proposal& current : self->m_proposals) {
        if (current.key != key)
            continue;
        // The stored connection was for a journey from the old place, so a different one clears
        // it; choosing the same place again keeps it. The comparison must come before the
        // assignment below.
        if (!current.place || !sameProposalPlace(**chosen, *current.place))
            current.connection.reset();
        current.place = **chosen;
    }
    self->refresh();
}

QCoro::Task<void> TourAiProposalPage::changeDay(int index)
{
    if (index < 0 || index >= m_proposals.size() || m_working || m_saving)
        co_return;
    // The key is taken before the wait, as the index may belong to another entry by the time the
    // dialog closes.
    const QString key = m_proposals[index].key;
    const QPointer<TourAiProposalPage> self(this);
    const std::optional<int> day = co_await showProposalDayDialog(this, m_proposals[index].day, m_args.days);
    if (!self || !day || !Navigator::routeOf(self) || !Navigator::routeOf(self)->isActive())
        co_return;
    for (Proposal& current : self->m_proposals)
        if (current.key == key)
            current.day = *day;
    // The page moves to the new day, so the entry the user has just moved does not vanish from
    // view.
    self->m_shownDay = *day;
    self->refresh();
}

// Saves the selected stops through the caller's callback and closes the page on success. On
// failure the page stays open with the proposal unchanged, so the user can try again.
QCoro::Task<void> TourAiProposalPage::confirm()
{
    if (!ready() || !m_args.onSave)
        co_return;
    const QList<TourStop> saved = stops();
    // Makes ready() false and the edits return early, so a second click cannot save twice and the
    // list cannot change under the save.
    m_saving = true;
    Route* route = Navigator::routeOf(this);
    if (route)
        route->setPopAllowed(false);
    refresh();
    const QPointer<TourAiProposalPage> self(this);
    const QPointer<Route> guardedRoute(route);
    // Both callbacks are copied because they are needed after a wait, when m_args may be gone with
    // the page.
    const auto onSave = m_args.onSave;
    const auto onSaved = m_args.onSaved;
    bool stored = false;
    try {
        co_await onSave(saved);
        stored = true;
    } catch (...) {
        qInfo() << "Saving the proposed tour failed:" << errorMessage(std::current_exception());
    }
    // Lifted before the check on the page, since the route is guarded separately and must not stay
    // locked if only the page has gone.
    if (guardedRoute)
        guardedRoute->setPopAllowed(true);
    if (!self)
        co_return;
    self->m_saving = false;
    if (!stored) {
        showSnackBar(self, textsOf(self).operationFailed());
        self->refresh();
        co_return;
    }
    // The caller hears of the saved stops before the route goes, and the route then closes with
    // true as its result.
    if (onSaved)
        onSaved(saved);
    if (guardedRoute && guardedRoute->navigator())
        guardedRoute->navigator()->removeRoute(guardedRoute, true);
}

void TourAiProposalPage::preview()
{
    // Needs at least one stop, counted without the departure place: previewStops() could otherwise
    // hold only the start.
    if (m_working || m_failed || stops().isEmpty())
        return;
    TourPreviewMapArgs args;
    args.stops = previewStops();
    args.mode = m_args.mode;
    args.mapBuilder = m_args.mapBuilder;
    args.routes = m_routes;
    // A linked-in preview page is preferred; otherwise the app's own one opens with the same
    // arguments, including the route cache the review already uses.
    if (const auto open = NeighbourLinks::of(this).tourPreviewMap)
        runDetached(open(this, args), QStringLiteral("tour preview"));
    else
        runDetached(openTourPreviewMap(this, args), QStringLiteral("tour preview"));
}

void TourAiProposalPage::refreshWorking()
{
    if (m_workingPanel)
        m_workingPanel->update(elapsedMs(), m_searched, m_suggested);
}

// Brings the widgets in line with the state; call it after each change of state. A running compose
// keeps one panel and only updates it, while the review and the bar are thrown away and built
// anew.
void TourAiProposalPage::refresh()
{
    const QList<TourStop> current = stops();
    if (m_routes)
        m_routes->plan(current, m_args.mode);
    m_previewButton->setEnabled(!m_working && !m_failed && !current.isEmpty());

    if (m_working) {
        // Built only once per run, so the ring and the bar keep their widgets across ticks; the
        // old review and bar are retired just then.
        if (!m_workingPanel) {
            retireProposalPart(m_body);
            retireProposalPart(m_bottomBar);
            const QPointer<TourAiProposalPage> self(this);
            m_workingPanel = new TourAiWorking(
                m_args.destination,
                [self] {
                    if (!self)
                        return;
                    if (Route* route = Navigator::routeOf(self); route && route->navigator())
                        route->navigator()->removeRoute(route);
                },
                this);
            auto* scroll = new QScrollArea(this);
            scroll->setWidgetResizable(true);
            scroll->setFrameShape(QFrame::NoFrame);
            // The scroll area takes ownership of the panel, so retiring m_body later frees the
            // panel with it.
            scroll->setWidget(m_workingPanel);
            m_body = scroll;
            m_column->addWidget(scroll, 1);
        }
        refreshWorking();
        return;
    }
    // The review is made again from the state: a few cards, and no user input to keep.
    retireProposalPart(m_body);
    retireProposalPart(m_bottomBar);
    // The old panel still exists until its delayed deletion. Clearing the pointer now makes a run
    // started straight afterwards build a new panel instead of updating the retired one.
    m_workingPanel.clear();
    m_body = buildReview();
    m_column->addWidget(m_body, 1);
    m_bottomBar = buildBottomBar();
    m_column->addWidget(m_bottomBar);
}

// Builds the scrolling part for the shown day from the current state and changes nothing in it.
// The list of entries is walked whole, so `i` is the index in m_proposals that the edit methods
// expect, not the position within the day.
QWidget* TourAiProposalPage::buildReview()
{
    const AppLocalizations& texts = textsOf(this);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("tour-ai-review"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(AppearanceScope::pageInsets(this));
    column->setSpacing(12);

    auto* heading = styledText(m_args.destination, &TextTheme::headlineSmall, content);
    heading->setObjectName(QStringLiteral("tour-ai-destination"));
    column->addWidget(heading);

    if (m_failed)
        addFailure(column, content);

    if (!m_proposals.isEmpty() && m_madeUp)
        addStandInNote(column, content);

    if (!m_proposals.isEmpty()) {
        addDayPicker(column, content);
        if (const std::optional<SavedPlace>& start = m_args.planning.start) {
            auto* row = new QHBoxLayout;
            row->addWidget(proposalIcon(kProposalOriginIcon, &ColorScheme::onSurfaceVariant, 18, content));
            auto* from = styledText(texts.tourDepartureFrom(start->name), &TextTheme::bodyMedium, content);
            from->setObjectName(QStringLiteral("proposal-start"));
            row->addWidget(from, 1);
            column->addLayout(row);
        }
        const QList<TourStop> current = stops();
        bool anyShown = false;
        for (int i = 0; i < m_proposals.size(); ++i) {
            const Proposal& entry = m_proposals[i];
            if (entry.day != m_shownDay)
                continue;
            anyShown = true;
            column->addWidget(buildEntry(i, content));
            // Only selected entries with a place can be among the stops, so others have no journey
            // to show.
            if (!m_showTransfers || !entry.selected || !entry.place)
                continue;
            // Finds the entry among the stops by key and pairs it with the stop after it, even if
            // that one is on another day. With stops A, B and C there are rows for A to B and B to
            // C; C, the last, gets none.
            for (int s = 0; s + 1 < current.size(); ++s) {
                if (current[s].key != entry.key)
                    continue;
                QWidget* widget = connectionRow(current[s], current[s + 1], entry.key);
                // A linked-in row builder may return null, which simply leaves the row out.
                if (widget) {
                    widget->setObjectName(QStringLiteral("proposal-connection-") + current[s].key
                        + QLatin1Char('-') + current[s + 1].key);
                    column->addWidget(widget);
                }
            }
        }
        if (!anyShown) {
            auto* none = styledText(texts.tourNoStopsForDay(), &TextTheme::bodyMedium, content);
            none->setObjectName(QStringLiteral("proposal-no-stops"));
            column->addWidget(none);
        }
    }
    column->addStretch(1);
    // `content` was made without a parent; from here the scroll area owns it and deletes it with
    // itself.
    scroll->setWidget(content);
    return scroll;
}

void TourAiProposalPage::addFailure(QVBoxLayout* column, QWidget* content)
{
    const AppLocalizations& texts = textsOf(this);
    auto* failure = new QWidget(content);
    auto* row = new QHBoxLayout(failure);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(proposalIcon(MaterialIcons::error, &ColorScheme::error, 24, failure), 0, Qt::AlignTop);
    auto* message = styledText(TourAiFailure::message(m_failure, texts), &TextTheme::bodyLarge, failure);
    message->setObjectName(QStringLiteral("tour-ai-error"));
    // The failure appears without the user doing anything, so it is announced as well as shown.
    announceProposalText(message);
    row->addWidget(message, 1);
    column->addWidget(failure);
    auto* retry = new AppButton(ButtonVariant::filled, MaterialIcons::refresh, texts.retry(), content);
    retry->setObjectName(QStringLiteral("retry-ai-tour"));
    retry->setEnabled(!m_working);
    // load() goes through startRun(), which clears the failure and swaps this whole review for the
    // progress panel.
    connect(retry, &QAbstractButton::clicked, this,
        [this] { runDetached(load(), QStringLiteral("tour proposal")); });
    column->addWidget(retry, 0, Qt::AlignLeading);
}

void TourAiProposalPage::addStandInNote(QVBoxLayout* column, QWidget* content)
{
    const AppLocalizations& texts = textsOf(this);
    auto* note = new QWidget(content);
    note->setObjectName(QStringLiteral("tour-ai-stand-in-note"));
    auto* row = new QHBoxLayout(note);
    row->setContentsMargins(0, 0, 0, 0);
    // The icon is aligned to the top so that it stays by the first line when the note wraps.
    row->addWidget(
        proposalIcon(MaterialIcons::info, &ColorScheme::onSurfaceVariant, 20, note), 0, Qt::AlignTop);
    auto* text = styledText(texts.tourAiStandInNote(), &TextTheme::bodyMedium, note);
    text->setObjectName(QStringLiteral("tour-ai-stand-in-text"));
    row->addWidget(text, 1);
    column->addWidget(note);
}

// Long tours step through their days with Previous and Next; short ones show a chip per day.
void TourAiProposalPage::addDayPicker(QVBoxLayout* column, QWidget* content)
{
    const AppLocalizations& texts = textsOf(this);
    if (m_args.days > kProposalChipDays) {
        auto* row = new QHBoxLayout;
        auto* previous
            = new AppButton(ButtonVariant::text, MaterialIcons::chevronLeft, texts.previous(), content);
        previous->setObjectName(QStringLiteral("proposal-previous-day"));
        // The buttons are off exactly where showDay() would refuse the step: in a tour of 10 days,
        // Previous on day 1 and Next on day 10.
        previous->setEnabled(m_shownDay >= 2 && !m_saving);
        connect(previous, &QAbstractButton::clicked, this, [this] { showDay(m_shownDay - 1); });
        auto* label = styledText(dayLabel(m_shownDay), &TextTheme::titleSmall, content);
        label->setObjectName(QStringLiteral("proposal-shown-day"));
        label->setAlignment(Qt::AlignCenter);
        auto* next = new AppButton(ButtonVariant::text, MaterialIcons::chevronRight, texts.next(), content);
        next->setObjectName(QStringLiteral("proposal-next-day"));
        next->setEnabled(m_shownDay < m_args.days && !m_saving);
        connect(next, &QAbstractButton::clicked, this, [this] { showDay(m_shownDay + 1); });
        row->addWidget(previous);
        row->addWidget(label, 1);
        row->addWidget(next);
        column->addLayout(row);
    } else {
        auto* chips = new QWidget(content);
        chips->setObjectName(QStringLiteral("proposal-day-chips"));
        auto* row = new QHBoxLayout(chips);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        for (int day = 1; day <= m_args.days; ++day) {
            auto* chip = new Chip(Chip::Kind::choice, dayLabel(day), chips);
            chip->setObjectName(QStringLiteral("proposal-day-%1").arg(day));
            chip->setCheckable(true);
            // The check is set from m_shownDay at each rebuild. A click on the day already shown
            // would untick a checkable button, but showDay() refreshes and a newly built chip is
            // ticked again.
            chip->setChecked(day == m_shownDay);
            chip->setEnabled(!m_saving);
            connect(chip, &QAbstractButton::clicked, this, [this, day] { showDay(day); });
            row->addWidget(chip);
        }
        row->addStretch(1);
        auto* chipScroll = new QScrollArea(content);
        chipScroll->setWidget(chips);
        chipScroll->setWidgetResizable(true);
        chipScroll->setFrameShape(QFrame::NoFrame);
        chipScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The row scrolls sideways only, so its height has to be set by hand: the chips' own
        // height plus 12 pixels.
        chipScroll->setFixedHeight(chips->sizeHint().height() + 12);
        column->addWidget(chipScroll);
    }
}

// The journey between two consecutive stops of the shown proposal; `key` names the entry whose
// connection it edits.
QWidget* TourAiProposalPage::connectionRow(const TourStop& from, const TourStop& to, const QString& key)
{
    const auto rowLink = NeighbourLinks::of(this).tourConnectionRow;
    TourConnectionRowArgs row;
    row.from = from;
    row.to = to;
    row.mode = m_args.mode;
    row.routes = m_routes;
    row.store = m_args.store;
    row.editable = !m_working && !m_saving;
    row.arrivalDay = m_args.planning.dateForDay(to.day);
    const QPointer<TourAiProposalPage> self(this);
    // Writes to the entry by key, because the row can report after the list has changed; if no
    // entry has the key any more, nothing is stored.
    row.onChanged = [self, key](TourConnection connection) -> QCoro::Task<void> {
        if (!self)
            co_return;
        for (Proposal& stored : self->m_proposals)
            if (stored.key == key)
                stored.connection = connection;
        // A later turn: the row that reported it is rebuilt with the page.
        QTimer::singleShot(0, self, [self] {
            if (self)
                self->refresh();
        });
    };
    PlacesStore* store = m_args.store;
    // The two stops and the store are captured by value, so research started from a row does not
    // depend on that row, which a refresh may replace meanwhile.
    row.onResearch = [self, store, from, to](TourConnection connection) -> QCoro::Task<void> {
        if (!self)
            co_return;
        co_await researchTourConnection(self, TourConnectionResearchArgs { store, from, to, connection });
    };
    return rowLink ? rowLink(row) : new TourConnectionRow(row);
}

// One card for an entry. Its handlers hold the index, which stays right because the review is
// rebuilt by refresh() after the list changes; the object names use the key instead, which stays
// with the entry.
QWidget* TourAiProposalPage::buildEntry(int index, QWidget* parent)
{
    const AppLocalizations& texts = textsOf(this);
    const Proposal& entry = m_proposals[index];
    const bool editable = !m_working && !m_saving;
    auto* card = new ProposalCard(parent);
    card->setObjectName(QStringLiteral("proposal-entry-") + entry.key);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(12, 10, 12, 10);
    column->setSpacing(4);
    // Qt takes "&" in a checkbox label as a shortcut mark, so a name such as "Bed & Breakfast"
    // must be made literal first.
    auto* check = new QCheckBox(mnemonicSafe(entry.place ? entry.place->name : entry.name), card);
    check->setObjectName(QStringLiteral("proposal-select-") + entry.key);
    // Set before toggled is connected. The other way round, building a ticked card would call
    // setSelected(), which refreshes and builds the cards again.
    check->setChecked(entry.selected);
    check->setEnabled(editable);
    connect(check, &QCheckBox::toggled, this, [this, index](bool on) { setSelected(index, on); });
    column->addWidget(check);
    // An entry without a place asks to be verified; a place without an address gets no second
    // line.
    const QString subtitle = entry.place ? entry.place->address : texts.verifyPlace();
    if (!subtitle.isEmpty()) {
        auto* line = styledText(subtitle, &TextTheme::bodySmall, card);
        line->setObjectName(QStringLiteral("proposal-subtitle-") + entry.key);
        // The 28 pixel indent is the same as that of the row below, so both line up under the
        // checkbox's text rather than its box.
        line->setContentsMargins(28, 0, 0, 0);
        column->addWidget(line);
    }
    auto* row = new QHBoxLayout;
    row->setContentsMargins(28, 0, 0, 0);
    row->addWidget(proposalIcon(
        entry.kept() ? kProposalKeptIcon : kProposalSparkleIcon, &ColorScheme::onSurfaceVariant, 16, card));
    row->addWidget(styledText(
        entry.kept() ? texts.tourOriginSaved() : texts.tourOriginSuggested(), &TextTheme::labelMedium, card));
    row->addStretch(1);
    auto* day = new AppButton(ButtonVariant::text, dayLabel(entry.day), card);
    day->setObjectName(QStringLiteral("proposal-day-button-") + entry.key);
    day->setEnabled(editable);
    connect(day, &QAbstractButton::clicked, this,
        [this, index] { runDetached(changeDay(index), QStringLiteral("proposal day")); });
    row->addWidget(day);
    auto* verify = new IconButton(kProposalVerifyIcon, texts.verifyPlace(), card);
    verify->setObjectName(QStringLiteral("proposal-verify-") + entry.key);
    verify->setEnabled(editable);
    connect(verify, &QAbstractButton::clicked, this,
        [this, index] { runDetached(choose(index), QStringLiteral("proposal place")); });
    row->addWidget(verify);
    column->addLayout(row);
    return card;
}

// Built anew with the review, so its message and buttons match the state of that moment. A reason
// is shown when entries lack a place or none is selected.
QWidget* TourAiProposalPage::buildBottomBar()
{
    const AppLocalizations& texts = textsOf(this);
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("tour-ai-bottom-bar"));
    auto* column = new QVBoxLayout(bar);
    const QMargins insets = AppearanceScope::pageInsets(this);
    column->setContentsMargins(insets.left(), 8, insets.right(), insets.bottom());
    column->setSpacing(8);
    const int missing = unresolved();
    const bool anySelected = std::any_of(
        m_proposals.cbegin(), m_proposals.cend(), [](const Proposal& entry) { return entry.selected; });
    if (missing >= 1 || !anySelected) {
        auto* blocked
            = styledText(missing >= 1 ? texts.tourAiVerifyBeforeSave(missing) : texts.tourAiSelectLocation(),
                &TextTheme::bodyMedium, bar);
        blocked->setObjectName(QStringLiteral("tour-ai-save-blocked"));
        announceProposalText(blocked);
        column->addWidget(blocked);
    }
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    if (missing >= 1) {
        auto* verify = new AppButton(ButtonVariant::outlined, texts.tourPlacesToVerify(missing), bar);
        verify->setObjectName(QStringLiteral("verify-ai-tour-position"));
        verify->setEnabled(!m_saving);
        // Opens the search for the first unresolved entry in the list, whatever day it is on, and
        // stops there; after a choice the refreshed button leads to the next one.
        connect(verify, &QAbstractButton::clicked, this, [this] {
            for (int i = 0; i < m_proposals.size(); ++i)
                if (m_proposals[i].selected && !m_proposals[i].place) {
                    runDetached(choose(i), QStringLiteral("proposal place"));
                    return;
                }
        });
        row->addWidget(verify);
    }
    row->addStretch(1);
    if (m_saving) {
        auto* spinner = new CircularProgress(bar, 20);
        spinner->setObjectName(QStringLiteral("tour-ai-saving"));
        row->addWidget(spinner);
    }
    auto* save = new AppButton(ButtonVariant::filled, MaterialIcons::check, texts.saveTour(), bar);
    save->setObjectName(QStringLiteral("use-ai-tour"));
    save->setEnabled(ready());
    connect(save, &QAbstractButton::clicked, this,
        [this] { runDetached(confirm(), QStringLiteral("save proposed tour")); });
    row->addWidget(save);
    column->addLayout(row);
    return bar;
}

void TourAiProposalPage::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The events can arrive before the constructor has made the column. During a run nothing is
    // rebuilt, as the panel fetches its progress texts again on the next tick; otherwise the
    // rebuild waits a turn, so that children are not replaced while the event is being delivered.
    if (event->type() == QEvent::LanguageChange && m_column && !m_working)
        QTimer::singleShot(0, this, [self = QPointer<TourAiProposalPage>(this)] {
            if (self)
                self->refresh();
        });
}

// Opens the page above `context` and completes when pushPage() does. Without a navigator it
// returns at once and no page is made.
QCoro::Task<void> openTourAiProposal(QWidget* context, TourAiProposalArgs args)
{
    Navigator* navigator = Navigator::of(context);
    if (!navigator)
        co_return;
    // `context` is passed as the parent because the constructor looks up its texts through it,
    // before the page has been pushed.
    auto* page = new TourAiProposalPage(std::move(args), context);
    co_await navigator->pushPage(page, QStringLiteral("tour-ai-proposal"));
}

} // namespace orvanta
