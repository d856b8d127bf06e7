/*
 * Shows one photo analysis as a page with three faces: a year picker, a start view and a list of
 * results. Nearly all state lives in the session; its changed signal queues one rebuild, which
 * discards the widgets around the list and makes them anew from what the session then says. Clicks
 * go the other way, into session calls or into marks on the shared candidates, which end in
 * changed again. Small free functions decide the view, the step back, the progress figures and the
 * enabled controls from plain values, and the page's methods only collect those values. Work that
 * waits runs in coroutines, which test an alive token before touching the page again.
 * openGalleryImport puts the page on a navigator and turns the route's result into a bool.
 */
#include "gallery/ui/gallery_import_page.h"

#include "app_localizations.h"
#include "core/clock.h"
#include "core/date_format.h"
#include "gallery/gallery_countries.h"
#include "gallery/gallery_estimate.h"
#include "gallery/gallery_session.h"
#include "gallery/ui/gallery_ai_options.h"
#include "gallery/ui/gallery_ai_panel.h"
#include "gallery/ui/gallery_history_page.h"
#include "gallery/ui/gallery_photo_assignment_page.h"
#include "gallery/ui/gallery_photo_viewer.h"
#include "gallery/ui/gallery_result_filters.h"
#include "gallery/ui/gallery_results_model.h"
#include "gallery/ui/gallery_results_view.h"
#include "gallery/ui/gallery_review_panels.h"
#include "gallery/ui/gallery_year_picker.h"
#include "links/neighbour_links.h"
#include "links/places.h"
#include "models/tour.h"
#include "platform/file_selector.h"
#include "platform/preferences.h"
#include "state/appearance_state.h"
#include "toolkit/app_bar.h"
#include "toolkit/buttons.h"
#include "toolkit/dialogs.h"
#include "toolkit/icons.h"
#include "toolkit/navigator.h"
#include "toolkit/progress.h"
#include "toolkit/readable_column.h"
#include "toolkit/snackbar.h"
#include "toolkit/theme.h"
#include "ui/place_pieces/country_labels.h"
#include "ui/place_pieces/place_location_text.h"
#include "ui/shared/country_flag.h"
#include "ui/shared/file_dialogs.h"
#include "ui/shared/texts_of.h"

#include <QCheckBox>
#include <QCoroTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

namespace orvanta {

namespace {

constexpr char32_t kHistoryIcon = 0xe889;
constexpr char32_t kPhotoLibraryIcon = 0xe413;
constexpr char32_t kCollectionsIcon = 0xe3b6;
constexpr char32_t kImageSearchIcon = 0xe43f;
constexpr char32_t kStopIcon = 0xe047;
constexpr char32_t kPauseIcon = 0xe034;
constexpr char32_t kPlayIcon = 0xe037;
constexpr char32_t kListIcon = 0xe896;

// Word wrap lets long translations take a second line instead of widening the column. The object
// name is set only when one is given, so an unnamed label keeps Qt's empty default.
QLabel* wrappedLabel(const QString& text, QWidget* parent, const QString& name = {})
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    if (!name.isEmpty())
        label->setObjectName(name);
    return label;
}

} // namespace

// The years win over the results, but only when there is a catalog to pick from. With showingYears
// set, no catalog and showingResults set, the answer is results; with neither years nor results it
// is start.
GalleryView galleryViewFor(bool showingYears, bool hasCatalog, bool showingResults)
{
    if (showingYears && hasCatalog)
        return GalleryView::years;
    return showingResults ? GalleryView::results : GalleryView::start;
}

// Saving refuses the pop whatever else holds. Otherwise a closing page and the year picker may go
// at once, and the start view may go when no photos are picked. Results refuse unless the page is
// already closing, since back leads from them to another step first.
bool galleryPopAllowed(bool saving, bool closing, bool showingYears, bool showingResults, bool hasPicked)
{
    return !saving && (closing || showingYears || (!showingResults && !hasPicked));
}

// Meant to be asked after galleryPopAllowed has said no, and names the step to take instead of
// leaving. The order of the tests matters: saving blocks each step, then picked photos are given
// up, and only then do the results lead back.
GalleryStepBack galleryRefusedPop(
    bool saving, bool closing, bool showingYears, bool showingResults, bool hasPicked, bool historyEntry)
{
    if (saving)
        return GalleryStepBack::nothing;
    // Picks count only outside the results. With showingResults and hasPicked both set this test
    // is passed over, and the step leads to the years, or closes an archived analysis.
    if (!showingResults && hasPicked)
        return GalleryStepBack::clearPicked;
    if (showingYears || closing)
        return GalleryStepBack::nothing;
    // An archived analysis has no years of its own to go back to.
    return historyEntry ? GalleryStepBack::close : GalleryStepBack::toYears;
}

// Two pairs of counts can feed the figures: the job's total and done once a job exists, else the
// number of photos and the index of the next one. Without a job, 40 photos and next at 10 give 10
// / 40 = 0.25 and the text 25%. A finished run shows 1 whatever its counts are.
GalleryProgressFigures galleryProgressFigures(const GalleryProgressInput& input)
{
    GalleryProgressFigures figures;
    figures.total = input.hasJob ? input.total : input.photos;
    figures.done = input.hasJob ? input.cloudDone : input.next;
    // An analysis that is running its review does not count as work here. The figures can
    // therefore stay complete during a review, which reviewOffered needs to keep the review's
    // panel on the page while it runs.
    const bool working = (input.analysing && !input.reviewRunning) || input.checkingArchive;
    // The demand for at least one photo keeps an empty analysis from passing as complete: finished
    // with a total of 0 gives a value of 1 but complete stays false.
    figures.complete = !working && figures.total >= 1 && (input.finished || figures.done >= figures.total);
    if (input.finished)
        figures.value = 1;
    else if (figures.total != 0)
        figures.value = std::clamp(double(figures.done) / figures.total, 0.0, 1.0);
    // Rounding can reach 100% early: 399 of 400 is 0.9975, which reads as 100% while complete is
    // still false. Code that needs to know about the end must ask complete, not the text.
    figures.percent = QString::number(qRound(figures.value * 100)) + QLatin1Char('%');
    return figures;
}

// A waiting time that lies ahead takes the place of the estimate. When it is absent, blank,
// unreadable or already past, the text falls through to the remaining seconds, or to the
// estimating text when those are unknown too.
QString galleryTimeEstimateText(const AppLocalizations& texts, const QLocale& locale,
    const std::optional<QString>& blockedUntil, const QDateTime& now, std::optional<qint64> remainingSeconds)
{
    if (blockedUntil && !blockedUntil->trimmed().isEmpty()) {
        // Both ISO forms are tried, with milliseconds first. A text that neither of them reads
        // leaves until invalid and is treated as if there were no waiting time.
        QDateTime until = QDateTime::fromString(blockedUntil->trimmed(), Qt::ISODateWithMs);
        if (!until.isValid())
            until = QDateTime::fromString(blockedUntil->trimmed(), Qt::ISODate);
        if (until.isValid()) {
            // date() and time() give the fields in the value's own zone, so the change to local
            // time must come before formatting. For a user two hours ahead of UTC, 22:30 UTC
            // becomes 00:30 on the next day: the shown date can move as well as the hour.
            until = until.toLocalTime();
            if (until > now)
                return texts.galleryResumeAt(formatMediumDate(until.date(), locale) + QLatin1Char(' ')
                    + locale.toString(until.time(), QLocale::ShortFormat));
        }
    }
    if (!remainingSeconds)
        return texts.galleryEstimating();
    return texts.galleryRemaining(GalleryEstimate::durationText(std::chrono::seconds(*remainingSeconds)));
}

// Saving switches off each control here. A running analysis also blocks the history, the start of
// a review and the way to Locations, but not resume: the same button stops the run while it is
// going. Resume goes off once a stop has been asked for, until that stop is through.
GalleryControlEnablement galleryControlEnablement(const GalleryControlInput& input)
{
    GalleryControlEnablement enabled;
    enabled.history = !input.analysing && !input.saving;
    enabled.close = !input.saving;
    enabled.back = !input.saving;
    // Photos on another device cannot be read here: their run and their review go on there.
    enabled.resume = !input.saving && !input.stopping && input.onSourceDevice;
    enabled.aiStart = !input.saving && !input.analysing && input.onSourceDevice;
    enabled.openLocations = !input.saving && !input.analysing;
    return enabled;
}

// The comparison is exact and case-sensitive. An empty type, or one written with a capital such as
// Bar, ends at the last line and reads as the other category.
QString galleryTypeLabel(const AppLocalizations& texts, const QString& type)
{
    if (type == QLatin1String("square"))
        return texts.gallerySquare();
    if (type == QLatin1String("castle"))
        return texts.galleryCastle();
    if (type == QLatin1String("monument"))
        return texts.galleryMonument();
    if (type == QLatin1String("restaurant"))
        return texts.categoryRestaurant();
    if (type == QLatin1String("bar"))
        return texts.categoryBar();
    if (type == QLatin1String("museum"))
        return texts.categoryMuseum();
    if (type == QLatin1String("beach"))
        return texts.categoryBeach();
    if (type == QLatin1String("hotel"))
        return texts.categoryHotel();
    if (type == QLatin1String("park"))
        return texts.categoryPark();
    return texts.categoryOther();
}

// The order of the body matters. Preferences and environment must be in place before
// sessionOptions reads them, the list must exist before the first rebuild reads its scroll bar,
// and the signals must be connected before start, so that nothing the session reports from there
// on is missed.
GalleryImportPage::GalleryImportPage(GalleryImportArgs args, std::optional<QString> historyCheckpointId,
    GalleryImportEnvironment environment, QWidget* parent)
    : QWidget(parent)
    , m_args(std::move(args))
    , m_environment(std::move(environment))
{
    setObjectName(QStringLiteral("gallery-import-page"));
    // The page borrows the program's preferences; it never owns them.
    if (m_args.preferences)
        m_preferences = std::shared_ptr<PreferencesStore>(m_args.preferences, [](PreferencesStore*) {});
    m_session = std::make_unique<GallerySession>(sessionOptions(std::move(historyCheckpointId)));
    // The unique_ptr is the session's one owner. A QObject parent would delete it as well, so it
    // is kept without one.
    m_session->setParent(nullptr);

    buildLayout();
    connectSession();
    rebuild();
    m_session->start();
}

// What the session borrows of the page: store, preferences, files, clock, the page's language and
// the AI options dialog. A test's environment may adjust them last.
GallerySessionOptions GalleryImportPage::sessionOptions(std::optional<QString> historyCheckpointId)
{
    GallerySessionOptions options;
    // The cast gives null when the page's store is null or of another kind, and the session then
    // starts with a null store.
    options.store = dynamic_cast<SupabasePlacesStore*>(m_args.store);
    options.preferences = m_preferences;
    // Desktop dialogs are made only when the environment brings none. m_dialogs owns them and
    // m_environment gets the bare pointer, so a page opened from the history, which is given a
    // copy of this environment, uses the same dialogs instead of making its own.
    if (!m_environment.files) {
        m_dialogs = desktopFileDialogs(this);
        m_environment.files = m_dialogs.get();
    }
    options.files = m_environment.files;
    options.clock = m_environment.clock;
    options.lifecycle = m_environment.lifecycle;
    options.historyCheckpointId = std::move(historyCheckpointId);
    // The language tag and the texts are asked for through callbacks at each use rather than
    // stored once, so the session follows the page's present locale.
    options.languageTag = [this] { return locale().bcp47Name(); };
    options.texts = [this]() -> const AppLocalizations& { return textsOf(this); };
    options.chooseAiPhotos
        = [this](std::optional<QString> country,
              GalleryPlanPreparer prepare) -> QCoro::Task<std::optional<QList<GalleryUnidentifiedPhoto>>> {
        // The inner lambda captures nothing and takes what it needs as parameters. A coroutine
        // keeps its parameters in its own frame, while captures stay in the lambda object, which
        // may be gone after the first wait. The QPointer tells whether the page still exists when
        // the body starts.
        return
            [](QPointer<GalleryImportPage> page, std::optional<QString> country,
                GalleryPlanPreparer prepare) -> QCoro::Task<std::optional<QList<GalleryUnidentifiedPhoto>>> {
                if (!page)
                    co_return std::nullopt;
                // No choice in the dialog is passed on as nullopt, which the session can tell
                // apart from a choice that holds an empty list of photos.
                const auto choice = co_await showGalleryAiOptions(page, country, prepare);
                if (!choice)
                    co_return std::nullopt;
                co_return choice->photos;
            }(this, std::move(country), std::move(prepare));
    };
    // Runs after each option is filled in, so an adjustment can replace any of them and is not
    // overwritten later.
    if (m_environment.adjust)
        m_environment.adjust(options);
    return options;
}

// The results list in the readable column; the rest of the page is made by each rebuild.
void GalleryImportPage::buildLayout()
{
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_model = new GalleryResultsModel(this);
    GalleryResultsView::Actions rowActions;
    // The view asks for a row's real widget through liveRow and reports a key press on a row
    // through activate. Both capture the page, which is an ancestor of the view.
    rowActions.liveRow = [this](const GalleryResultRow& row) { return liveRow(row); };
    rowActions.activate = [this](const GalleryResultRow& row) { activateRow(row); };
    m_content = new QWidget(this);
    m_column = new QVBoxLayout(m_content);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    // A wide window keeps the page in the readable column the other pages use.
    keepReadableColumn(m_content);
    m_layout->addWidget(m_content);
    m_list = new GalleryResultsView(m_model, std::move(rowActions), m_content);
    m_list->setObjectName(QStringLiteral("gallery-results-list"));
    m_list->hide();
    // The stretch gives the list the height that the title bar and the bottom bar leave over. The
    // list keeps its place in the column for good: rebuild inserts m_top at index 0 and appends
    // m_bottom after the list.
    m_column->addWidget(m_list, 1);
}

void GalleryImportPage::connectSession()
{
    connect(m_session.get(), &GallerySession::changed, this, [this] {
        // Many changes arrive in one step of work: the page is built once for them.
        if (m_rebuildQueued)
            return;
        m_rebuildQueued = true;
        // A zero timer fires once control is back in the event loop, so a rebuild never runs
        // inside the click handler that caused it, whose button it would replace. Five changes in
        // one step of work give one rebuild. With the page as context the timer is dropped if the
        // page goes first.
        QTimer::singleShot(0, this, [this] {
            // Cleared before the rebuild, not after it: a change reported while the page is being
            // built then queues another rebuild instead of being lost.
            m_rebuildQueued = false;
            rebuild();
        });
    });
    connect(m_session.get(), &GallerySession::messageShown, this, [this](const QString& text) {
        if (SnackbarMessenger* messenger = SnackbarMessenger::maybeOf(this))
            messenger->show(SnackBar { text, {}, {}, 4000, QStringLiteral("gallery-message") });
    });
    // The session can end the page by itself. Its flag is wrapped as a bool QVariant, the type
    // that openGalleryImport looks for in the route's result.
    connect(m_session.get(), &GallerySession::closeRequested, this, [this](bool changed) {
        if (Route* own = route(); own && own->navigator())
            own->navigator()->removeRoute(own, QVariant(changed));
    });
}

GalleryImportPage::~GalleryImportPage()
{
    // The session is told to end while the page's members still exist, because the options it was
    // given hold callbacks that capture the page.
    m_session->dispose();
}

// The route is made around the finished page, so it cannot be found in the constructor. The first
// show that finds it installs the handlers; a show without a route leaves m_guardInstalled false,
// and the next show tries again.
void GalleryImportPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_guardInstalled)
        return;
    Route* own = route();
    if (!own)
        return;
    m_guardInstalled = true;
    // The route keeps this handler and may outlive the page, so the token is tested before any
    // member is touched. With the page gone nothing is left to guard, and the pop is allowed.
    own->setWillPop([this, alive = m_alive.token()]() -> QCoro::Task<bool> {
        if (!alive)
            return []() -> QCoro::Task<bool> { co_return true; }();
        return willPop();
    });
    connect(own, &Route::popped, this, [this](const QVariant&) { m_session->popped(); });
}

// Finds the route by looking for this page among the contents of the navigator's routes. The
// result is null outside a navigator and before the page has been pushed, so callers must test it.
Route* GalleryImportPage::route() const
{
    Navigator* navigator = Navigator::of(this);
    if (!navigator)
        return nullptr;
    for (Route* candidate : navigator->routes()) {
        if (candidate->content() == this)
            return candidate;
    }
    return nullptr;
}

// Worked out from the session at each call and never stored. The title bar's back button relies on
// this: it acts on the view at the time of the click, not the one at the time it was built.
GalleryView GalleryImportPage::view() const
{
    return galleryViewFor(
        m_session->showingYears(), m_session->pickerCatalog() != nullptr, m_session->showingResults());
}

GalleryProgressFigures GalleryImportPage::progress() const
{
    GallerySession& s = *m_session;
    GalleryProgressInput input;
    // A cloud state without a job id is not yet a job; until the id arrives the local photo
    // counters drive the figures.
    input.hasJob = s.cloud() && s.cloud()->jobId.has_value();
    input.total = s.total();
    input.cloudDone = s.cloudDone();
    input.next = s.next();
    input.photos = int(s.photos().size());
    input.finished = s.finished();
    input.analysing = s.analysing();
    input.reviewRunning = s.reviewRunning();
    input.checkingArchive = s.checkingArchive();
    return galleryProgressFigures(input);
}

// A refused pop carries out the smaller step itself and answers false. From the results of a live
// analysis the page goes to its years and stays open. An archived one answers false too, because
// closeGallery removes the route on its own.
QCoro::Task<bool> GalleryImportPage::willPop()
{
    GallerySession& s = *m_session;
    if (galleryPopAllowed(
            s.saving(), s.closing(), s.showingYears(), s.showingResults(), s.pickedPhotos().has_value()))
        co_return true;
    switch (galleryRefusedPop(s.saving(), s.closing(), s.showingYears(), s.showingResults(),
        s.pickedPhotos().has_value(), s.historyCheckpointId().has_value())) {
    case GalleryStepBack::clearPicked:
        s.clearPickedPhotos();
        break;
    // Both steps use one call because backToYears makes the same distinction itself: with a
    // history checkpoint it closes the page, without one it shows the years.
    case GalleryStepBack::toYears:
    case GalleryStepBack::close:
        backToYears();
        break;
    case GalleryStepBack::nothing:
        break;
    }
    co_return false;
}

void GalleryImportPage::backToYears()
{
    GallerySession& s = *m_session;
    // The back button, a refused pop and the empty state's offer of another year all end up here,
    // so the states in which the step makes no sense are caught here rather than in each caller.
    if (s.saving() || s.showingYears() || s.closing())
        return;
    // An archived analysis has no years of its own to go back to.
    if (s.historyCheckpointId()) {
        closeGallery();
        return;
    }
    s.backToYears();
}

// The route is checked before the session is told to close, so the session is not put into closing
// when there is no route to remove or when another page lies on top. If beginClose refuses, the
// page stays as it is.
void GalleryImportPage::closeGallery()
{
    Route* own = route();
    if (!own || !own->isCurrent())
        return;
    if (!m_session->beginClose())
        return;
    // The result tells the opener whether the archive changed while this page was open.
    own->navigator()->removeRoute(own, QVariant(m_session->changedArchive()));
}

QCoro::Task<void> GalleryImportPage::openLocations()
{
    GallerySession& s = *m_session;
    if (s.saving() || s.analysing() || !s.sameOwner())
        co_return;
    if (!s.beginClose(true))
        co_return;
    // The token is taken before the wait and tested first after it. Until that test has passed,
    // neither the page nor its session may be touched, since both can be gone by then.
    const AliveToken alive = m_alive.token();
    // Leaving waits for the frame that shows the page closing, so that no other action starts.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    // The owner is compared a second time because the account may have changed during the wait,
    // and Locations must then not be opened on behalf of the earlier one.
    if (!alive || !m_session->sameOwner() || !m_args.onOpenLocations)
        co_return;
    co_await m_args.onOpenLocations();
}

QCoro::Task<void> GalleryImportPage::openHistory()
{
    GallerySession& s = *m_session;
    if (s.analysing() || s.saving() || s.closing())
        co_return;
    const AliveToken alive = m_alive.token();
    // A copy, so that the changed way to Locations reaches only the history and the pages it
    // opens, while this page keeps the callback it was given.
    GalleryImportArgs args = m_args;
    // An analysis opened from the history leaves for Locations through this page, which closes first.
    QPointer<GalleryImportPage> self(this);
    // This lambda is not a coroutine itself; it hands on the task of openLocations. If the page is
    // gone it returns a task that finishes at once, so the caller can await it in either case.
    args.onOpenLocations = [self]() -> QCoro::Task<void> {
        if (self)
            return self->openLocations();
        return []() -> QCoro::Task<void> { co_return; }();
    };
    GalleryHistoryEnvironment history;
    history.clock = m_environment.clock;
    // Copied into openEntry by value, so that opening an entry does not reach back through this
    // page for its environment. The id handed on there is what makes the opened page an archived
    // analysis.
    const GalleryImportEnvironment environment = m_environment;
    history.openEntry = [environment](QWidget* context, GalleryImportArgs entryArgs, QString id) {
        return openGalleryImport(context, std::move(entryArgs), std::move(id), environment);
    };
    const bool saved = co_await openGalleryHistory(this, std::move(args), std::move(history));
    // The page may have been closed while the history was open, so nothing of it is used before
    // this test.
    if (!alive)
        co_return;
    if (saved)
        m_session->noteArchiveChanged();
    // Places saved from an archived analysis may be among this analysis's candidates.
    if (m_session->sameOwner())
        co_await m_session->checkArchive(m_session->runGeneration());
}

// deleteLater takes effect only back in the event loop, so the preview is hidden first and would
// otherwise stay in sight until then. The cleared pointer makes addStartView build a new preview
// for the next picks.
void GalleryImportPage::dropPreview()
{
    if (!m_preview)
        return;
    m_preview->hide();
    m_preview->deleteLater();
    m_preview = nullptr;
}

GalleryControlEnablement GalleryImportPage::enablement() const
{
    const GallerySession& s = *m_session;
    // Four flags are passed by position, so their order must match the fields of
    // GalleryControlInput. A swapped pair would still compile and enable the wrong controls.
    return galleryControlEnablement({ s.saving(), s.analysing(), s.stopping(), s.onSourceDevice() });
}

void GalleryImportPage::previousResults()
{
    m_session->previousResults();
}

void GalleryImportPage::dropPieces()
{
    // Read before anything is removed, because replacing the blocks and rows can move the list.
    // rebuild puts the value back once the new rows are laid out.
    m_scrollPosition = m_list->verticalScrollBar()->value();
    // Lifted out of the head that goes, and put back where the same photos stay.
    if (m_preview) {
        m_preview->hide();
        // A QWidget deletes its children along with itself. With the page as its parent the
        // preview outlives the old head, and addStartView can move it into the new one.
        m_preview->setParent(this);
    }
    // The old pieces are hidden at once because their deletion waits for the event loop, while the
    // new ones go into the same column during this pass. Without hiding, both would show for a
    // moment.
    for (QPointer<QWidget>* piece : { &m_top, &m_bottom }) {
        if (*piece) {
            (*piece)->hide();
            (*piece)->deleteLater();
        }
        *piece = nullptr;
    }
}

// Builds the whole page from the session's present state. It keeps the list, its model, the scroll
// position and, where the photos stay the same, the preview; the rest is new, so no widget has to
// be updated in place.
void GalleryImportPage::rebuild()
{
    dropPieces();
    const GalleryView current = view();
    // These three fields describe the results in view and are filled again by composeRows. The
    // start and year views do not call it, so without clearing they would still see the last
    // results.
    m_inView.clear();
    m_addableInView.clear();
    m_filtersShown = false;
    if (current == GalleryView::years) {
        dropPreview();
        m_list->hide();
        // The old head, foot and rows are taken out too, not just hidden, so the list holds
        // nothing from the earlier view while the years are shown.
        m_list->setBlocks(nullptr, nullptr);
        m_model->setRows({});
        m_top = yearPicker(m_content);
        m_column->insertWidget(0, m_top, 1);
        return;
    }

    m_top = titleBar();
    m_column->insertWidget(0, m_top);
    // The list always runs from a head row to a foot row, the places where the two blocks stand.
    // The start view has just these two; the results put the countries and their candidates in
    // between.
    QList<GalleryResultRow> rows;
    rows << GalleryResultRow { GalleryResultRow::Kind::head };
    if (current == GalleryView::results)
        rows << composeRows();
    rows << GalleryResultRow { GalleryResultRow::Kind::foot };
    // The list stays for the page's life: rows that stay keep their place, their live widget and
    // the keyboard's current row.
    m_list->show();
    // Must come after composeRows: the head's filters read m_filtersShown and its select-all box
    // reads m_addableInView. Built earlier, they would find the cleared values and be left out.
    m_list->setBlocks(headBlock(current), footBlock(current));
    m_list->setInsets(AppearanceScope::pageInsets(this));
    m_model->setRows(std::move(rows));
    if (current == GalleryView::results) {
        // Also depends on m_addableInView from composeRows. It returns null when there is nothing
        // to save or open, and then the list reaches down to the page's edge.
        m_bottom = bottomBar();
        if (m_bottom)
            m_column->addWidget(m_bottom);
    }
    // A list that started over keeps the place the user was reading, once its rows are laid out.
    const int position = m_scrollPosition;
    // The scroll bar's range is right only after layout, hence the zero timer. setValue clamps to
    // that range, so a list that has become shorter ends up at its end. With the list as context,
    // the timer is dropped if the list goes.
    QTimer::singleShot(
        0, m_list, [list = m_list, position] { list->verticalScrollBar()->setValue(position); });
}

QWidget* GalleryImportPage::yearPicker(QWidget* parent)
{
    GallerySession& s = *m_session;
    GalleryYearPicker::Actions actions;
    actions.onAnalyse = [this](GalleryYearPicker::Years years) {
        runDetached(m_session->analyseYears(std::move(years)), QStringLiteral("gallery years"));
    };
    // Back and close do the same in the picker: no step of this page lies before the years.
    actions.onBack = [this] { closeGallery(); };
    actions.onClose = [this] { closeGallery(); };
    actions.onHistory = [this] { runDetached(openHistory(), QStringLiteral("gallery history")); };
    // Without photos in the session there are no earlier results, so the action is left empty.
    if (!s.photos().isEmpty())
        actions.onPreviousResults = [this] { previousResults(); };
    return new GalleryYearPicker(s.pickerCatalog(), s.pickerInitialYears(), actions, parent);
}

// Stacks the steps, the indexing block and then the results or start content into one widget,
// which becomes the list's first row.
QWidget* GalleryImportPage::headBlock(GalleryView current)
{
    GallerySession& s = *m_session;
    // What stands above the candidates scrolls with them.
    auto* body = new QWidget(this);
    body->setObjectName(QStringLiteral("gallery-results-head"));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 12);
    column->setSpacing(12);
    column->addWidget(flowSteps(current == GalleryView::results));
    // Nothing is analysed while the folder dialog is still open.
    if (s.indexingFolder() && !s.picking())
        column->addWidget(indexingBlock());
    if (current == GalleryView::results)
        addResultsView(column);
    else
        addStartView(column);
    // The results have no place for the preview that dropPieces set aside. Left alone it would
    // live on as a hidden child of the page.
    if (current != GalleryView::start)
        dropPreview();
    return body;
}

QWidget* GalleryImportPage::footBlock(GalleryView current)
{
    GallerySession& s = *m_session;
    auto* footer = new QWidget(this);
    footer->setObjectName(QStringLiteral("gallery-results-foot"));
    auto* after = new QVBoxLayout(footer);
    after->setContentsMargins(0, 0, 0, 0);
    after->setSpacing(12);
    if (current == GalleryView::results)
        addResultsFooter(after);
    if (s.analysing() && s.photos().isEmpty()) {
        auto* bar = new LinearProgress(footer);
        bar->setObjectName(QStringLiteral("gallery-restoring"));
        // No photos are known yet, so there is nothing to count against and the bar runs without a
        // value.
        bar->setValue(std::nullopt);
        after->addWidget(bar);
    }
    return footer;
}

QWidget* GalleryImportPage::titleBar()
{
    const AppLocalizations& texts = textsOf(this);
    auto* bar = new AppBar(texts.fromPhoto(), m_content);
    auto* back = new IconButton(MaterialIcons::arrowBack, QStringLiteral("Back"), bar);
    back->setObjectName(QStringLiteral("gallery-back"));
    const GalleryControlEnablement enabled = enablement();
    back->setEnabled(enabled.back);
    // Takes the same steps as a refused pop: from the results back to the years, from picked
    // photos back to none, and otherwise out of the page. The state is read at the click, as it
    // may have moved on since the bar was built.
    connect(back, &IconButton::clicked, this, [this] {
        if (view() == GalleryView::results)
            backToYears();
        else if (m_session->pickedPhotos())
            m_session->clearPickedPhotos();
        else
            closeGallery();
    });
    bar->setLeading(back);
    auto* history = new IconButton(kHistoryIcon, texts.galleryHistory(), bar);
    history->setObjectName(QStringLiteral("gallery-history"));
    history->setEnabled(enabled.history);
    connect(history, &IconButton::clicked, this,
        [this] { runDetached(openHistory(), QStringLiteral("gallery history")); });
    bar->addAction(history);
    auto* close = new IconButton(MaterialIcons::close, texts.close(), bar);
    close->setObjectName(QStringLiteral("gallery-close"));
    close->setEnabled(enabled.close);
    connect(close, &IconButton::clicked, this, [this] { closeGallery(); });
    bar->addAction(close);
    return bar;
}

// The results flag marks step 1 or step 2. The third label names where the flow leads and is never
// marked on this page, since current is only ever 0 or 1.
QWidget* GalleryImportPage::flowSteps(bool results)
{
    const AppLocalizations& texts = textsOf(this);
    const ThemeData& theme = Theme::of(this);
    auto* row = new QWidget(m_content);
    row->setObjectName(QStringLiteral("gallery-flow-steps"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    const QStringList steps = { texts.placePhotosTitle(), texts.galleryResults(), texts.myTravels() };
    const int current = results ? 1 : 0;
    for (int i = 0; i < steps.size(); ++i) {
        auto* label = wrappedLabel(locale().toString(i + 1) + QStringLiteral(" · ") + steps[i], row);
        label->setAlignment(Qt::AlignCenter);
        QFont font = theme.text.bodySmall.font(theme.fontFamilies);
        font.setWeight(i == current ? QFont::DemiBold : QFont::Normal);
        label->setFont(font);
        QPalette palette = label->palette();
        palette.setColor(
            QPalette::WindowText, i == current ? theme.colors.primary : theme.colors.onSurfaceVariant);
        label->setPalette(palette);
        line->addWidget(label, 1);
    }
    return row;
}

QWidget* GalleryImportPage::indexingBlock()
{
    const AppLocalizations& texts = textsOf(this);
    GallerySession& s = *m_session;
    auto* block = new QWidget(m_content);
    block->setObjectName(QStringLiteral("gallery-indexing"));
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    // Until the listing ends there is no total to count against: the bar runs on its own.
    if (s.indexTotal() > 0)
        column->addWidget(wrappedLabel(texts.galleryProgress(s.indexedCount(), s.indexTotal()), block));
    auto* bar = new LinearProgress(block);
    // With 30 of 120 photos indexed the bar stands at 0.25. The test for a total above zero also
    // keeps the division away from 0 / 0.
    bar->setValue(s.indexTotal() > 0
            ? std::optional<double>(std::clamp(double(s.indexedCount()) / s.indexTotal(), 0.0, 1.0))
            : std::nullopt);
    column->addWidget(bar);
    auto* stop = new AppButton(ButtonVariant::outlined, kStopIcon, texts.stopGeographyRepair(), block);
    stop->setObjectName(QStringLiteral("gallery-indexing-stop"));
    connect(stop, &AppButton::clicked, this, [this] { m_session->interrupt(); });
    column->addWidget(stop, 0, Qt::AlignLeft);
    return block;
}

// Picked photos with their analyse button come first, then the two ways to choose photos, then the
// ways back into earlier results. While an analysis runs the buttons stay visible but disabled.
void GalleryImportPage::addStartView(QVBoxLayout* column)
{
    const AppLocalizations& texts = textsOf(this);
    const ThemeData& theme = Theme::of(this);
    GallerySession& s = *m_session;
    QWidget* body = column->parentWidget();
    const bool enabled = !s.analysing();
    if (s.pickedPhotos()) {
        const QList<GalleryPhotoRef>& picked = *s.pickedPhotos();
        // The preview is kept across rebuilds as long as the picked list is equal, so an unrelated
        // change does not make it again. Other picks drop it, and a new one is built below.
        if (m_preview && m_preview->photos() != picked)
            dropPreview();
        if (!m_preview)
            m_preview = new GallerySelectedPreview(picked, body);
        m_preview->setParent(body);
        // setParent hides a widget even if it was visible before, so a preview moved into the new
        // head must be shown again.
        m_preview->show();
        column->addWidget(m_preview);
        const int count = int(picked.size());
        auto* analyse = new AppButton(ButtonVariant::outlined, kImageSearchIcon,
            texts.galleryAnalyseSelected(locale().toString(count)), body);
        analyse->setObjectName(QStringLiteral("gallery-analyse-photos"));
        analyse->setEnabled(enabled);
        connect(analyse, &AppButton::clicked, this,
            [this] { runDetached(m_session->analyseYears({}, true), QStringLiteral("gallery analyse")); });
        column->addWidget(analyse);
    }
    auto* intro = wrappedLabel(texts.galleryIntro(), body, QStringLiteral("gallery-intro"));
    intro->setFont(theme.text.titleMedium.font(theme.fontFamilies));
    column->addWidget(intro);
    // Capturing by reference holds because the helper is called only while this method runs. The
    // action is moved into the connection and so lives on with the button.
    const auto button
        = [&](char32_t icon, const QString& text, const QString& name, std::function<void()> action) {
              auto* item = new AppButton(ButtonVariant::outlined, icon, text, body);
              item->setObjectName(name);
              item->setEnabled(enabled);
              connect(item, &AppButton::clicked, this, std::move(action));
              column->addWidget(item);
          };
    button(kPhotoLibraryIcon, texts.gallerySelectPhotos(), QStringLiteral("gallery-select-photos"),
        [this] { runDetached(m_session->choose(false), QStringLiteral("gallery choose")); });
    button(kCollectionsIcon, texts.galleryAll(), QStringLiteral("gallery-all"),
        [this] { runDetached(m_session->choose(true), QStringLiteral("gallery choose")); });
    if (!s.photos().isEmpty()) {
        // An analysis that stopped before its end (the program was closed, the machine slept) is
        // offered to go on at once, not only behind its results.
        const bool hasJob = s.cloud() && s.cloud()->jobId.has_value();
        // Work is left when local photos have not been taken yet or when the job is behind its
        // total. With 40 photos all taken, a job total of 40 and 25 done in the cloud, the first
        // test fails and the second still makes the offer. An archived analysis never gets it.
        if (!s.analysing() && !s.historyCheckpointId()
            && (s.next() < s.photos().size() || (hasJob && s.cloudDone() < s.total()))) {
            auto* resume = new AppButton(ButtonVariant::filled, kPlayIcon, texts.galleryResume(), body);
            resume->setObjectName(QStringLiteral("gallery-resume-offer"));
            resume->setEnabled(enabled && enablement().resume);
            connect(resume, &AppButton::clicked, this, [this] {
                previousResults();
                m_session->run();
            });
            column->addWidget(resume);
        }
        button(kHistoryIcon, texts.galleryPreviousResults(), QStringLiteral("gallery-previous-results"),
            [this] { previousResults(); });
    }
    // The picks may have been cleared since the last build; the preview set aside for them then
    // has no use left.
    if (!s.pickedPhotos())
        dropPreview();
}

void GalleryImportPage::addResultsView(QVBoxLayout* column)
{
    GallerySession& s = *m_session;
    QWidget* body = column->parentWidget();
    const GalleryProgressFigures figures = progress();

    int toCreate = 0;
    bool anyPosition = false;
    // toCreate counts each place that can be added, whether or not it is selected: five addable
    // candidates with two selected give 5. One candidate with a position is enough to bring up the
    // import options.
    for (const GalleryCandidateRef& candidate : s.analysis().locationResults()) {
        toCreate += candidate->canAdd() ? 1 : 0;
        anyPosition = anyPosition || candidate->hasPosition();
    }
    auto* summary = new GalleryReviewSummary(
        figures.total, figures.done, s.analysis().locatedPhotos(), toCreate, figures.complete, body);
    summary->setObjectName(QStringLiteral("gallery-review-summary"));
    column->addWidget(summary);
    if (anyPosition) {
        if (QWidget* options = importOptions(body))
            column->addWidget(options);
    }

    addResultsProgress(column);
    // The filters, the country navigation and the import options can each come back as null and
    // are then left out of the column.
    if (QWidget* filters = resultFilters(body))
        column->addWidget(filters);
    addAiPanel(column);
    if (QWidget* navigation = countryNavigation(body))
        column->addWidget(navigation);
}

// The parts have separate conditions and can appear together: a stop line, a spinner, the bar with
// its percentage and estimate, and the run button.
void GalleryImportPage::addResultsProgress(QVBoxLayout* column)
{
    const AppLocalizations& texts = textsOf(this);
    GallerySession& s = *m_session;
    QWidget* body = column->parentWidget();
    const GalleryProgressFigures figures = progress();
    const GalleryControlEnablement enabled = enablement();
    if (s.manualStop())
        column->addWidget(wrappedLabel(s.stopPending() ? texts.galleryStopPending() : texts.galleryStopped(),
            body, QStringLiteral("gallery-stop-line")));
    // The same condition that galleryProgressFigures treats as work. While the spinner shows,
    // complete is false, so the bar below is there as well.
    if ((s.analysing() && !s.reviewRunning()) || s.checkingArchive()) {
        auto* row = new QWidget(body);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->addWidget(new CircularProgress(row, 18));
        line->addWidget(wrappedLabel(texts.photoSearchRunning(), row), 1);
        column->addWidget(row);
    }
    if (!figures.complete) {
        auto* bar = new LinearProgress(body);
        bar->setObjectName(QStringLiteral("gallery-progress"));
        bar->setValue(figures.value);
        column->addWidget(bar);
        // Formatted again from the value instead of taking figures.percent, because the locale's
        // own digits are wanted here.
        column->addWidget(wrappedLabel(locale().toString(qRound(figures.value * 100)) + QLatin1Char('%'),
            body, QStringLiteral("gallery-percent")));
        std::optional<qint64> remaining;
        // The estimate can be missing; remaining then stays empty and the line reads as still
        // estimating.
        if (const auto estimate = GalleryEstimate::remaining(true, figures.done, s.observedSeconds(),
                s.preparationSeconds(), s.next(), s.meanSeconds(), figures.total))
            remaining = estimate->count();
        // The environment's clock, when there is one, decides whether a waiting time still lies
        // ahead; otherwise the system clock does.
        const QDateTime now = (m_environment.clock ? m_environment.clock : &Clock::system())->now();
        column->addWidget(
            wrappedLabel(galleryTimeEstimateText(texts, locale(), s.blockedUntil(), now, remaining), body,
                QStringLiteral("gallery-time-estimate")));
    }
    const bool hasJob = s.cloud() && s.cloud()->jobId.has_value();
    // A running review hides this button, since the review's own panel carries the stop for it.
    // Otherwise it shows during an analysis, to stop it, and after one that left local photos or
    // cloud work undone, to go on.
    if (!s.reviewRunning()
        && (s.analysing() || s.next() < s.photos().size() || (hasJob && s.cloudDone() < s.total()))) {
        const bool running = s.analysing();
        auto* button = new AppButton(ButtonVariant::outlined, running ? kPauseIcon : kPlayIcon,
            running ? texts.stopGeographyRepair() : texts.galleryResume(), body);
        button->setObjectName(QStringLiteral("gallery-run"));
        button->setEnabled(enabled.resume);
        // The click does what the button said when it was built. If the run has ended in the
        // meantime and the rebuild is still queued, a button that reads stop does not start a new
        // run.
        connect(button, &AppButton::clicked, this, [this, running] {
            if (running)
                m_session->interrupt();
            else
                m_session->run();
        });
        column->addWidget(button, 0, Qt::AlignLeft);
    }
}

void GalleryImportPage::addAiPanel(QVBoxLayout* column)
{
    GallerySession& s = *m_session;
    QWidget* body = column->parentWidget();
    const GalleryControlEnablement enabled = enablement();
    GalleryRefinement* review = s.refinement();
    // This test also covers the pointer: reviewOffered is false without a refinement, so the lines
    // below may use review freely.
    if (!reviewOffered())
        return;
    GalleryAiPanel::State state;
    // Before a review starts it has no targets yet: the photos it would take are what it offers.
    state.total
        = int(review->targets.isEmpty() ? s.analysis().recognitionTargets().size() : review->targets.size());
    state.done = review->done;
    // Stays 0 until the review has taken its targets, while total already shows what is on offer:
    // 12 recognition targets and no review yet give a total of 12 and a progress total of 0.
    state.progressTotal = int(review->targets.size());
    state.running = s.reviewRunning();
    // Targets that were taken but not finished mark a review that can go on; a review that never
    // began has none and is offered as a fresh start.
    state.resumable = !review->complete && !review->targets.isEmpty();
    state.complete = review->complete;
    if (review->complete) {
        const GalleryRefinement::Outcome outcome = review->outcome();
        state.outcome = galleryAiOutcomeText(textsOf(this), outcome.placesFound, outcome.unrecognised);
    }
    // onStart stays empty when a review may not begin: while saving or analysing, away from the
    // device that holds the photos, or when the session itself says no.
    if (enabled.aiStart && s.canStartReview())
        state.onStart
            = [this] { runDetached(m_session->chooseAiReview(), QStringLiteral("gallery AI review")); };
    if (!s.saving())
        state.onStop = [this] { m_session->interrupt(); };
    auto* panel = new GalleryAiPanel(state, body);
    panel->setObjectName(QStringLiteral("gallery-ai-panel"));
    column->addWidget(panel);
}

void GalleryImportPage::addResultsFooter(QVBoxLayout* column)
{
    const AppLocalizations& texts = textsOf(this);
    GallerySession& s = *m_session;
    QWidget* footer = column->parentWidget();
    if (s.analysis().repeated > 0)
        column->addWidget(wrappedLabel(
            texts.galleryRepeated(s.analysis().repeated), footer, QStringLiteral("gallery-repeated")));
    // The empty state waits until the analysis is complete and no review is on offer. Before that,
    // places may still come, and the page must not say that nothing was found.
    if (s.analysis().candidates.isEmpty() && progress().complete && !reviewOffered()) {
        // Both actions stay empty for an archived analysis and while saving, and are handed on
        // like that.
        std::function<void()> otherPhotos;
        std::function<void()> otherYear;
        // An archived analysis is only reviewed and saved: it starts nothing new.
        if (!s.historyCheckpointId() && !s.saving()) {
            otherPhotos = [this] { runDetached(m_session->choose(false), QStringLiteral("gallery choose")); };
            otherYear = [this] {
                // With a catalog at hand the years can be shown at once. Without one the user
                // first has to choose again, which is the same call as the start view's button for
                // the whole collection.
                if (m_session->indexedCatalog() || m_session->catalog())
                    backToYears();
                else
                    runDetached(m_session->choose(true), QStringLiteral("gallery choose"));
            };
        }
        auto* empty = new GalleryReviewEmpty(std::move(otherPhotos), std::move(otherYear), footer);
        empty->setObjectName(QStringLiteral("gallery-empty-state"));
        column->addWidget(empty);
    }
}

// A review is offered once the analysis is complete and there is something for it: recognition
// targets, unidentified photos, or targets already taken. The last case keeps the panel and its
// outcome on the page after a review has dealt with the other two.
bool GalleryImportPage::reviewOffered() const
{
    GallerySession& s = *m_session;
    GalleryRefinement* review = s.refinement();
    return review && progress().complete
        && (!s.analysis().recognitionTargets().isEmpty() || s.analysis().unidentifiedCount > 0
            || !review->targets.isEmpty());
}

QString GalleryImportPage::countryName(const QString& code) const
{
    if (code.isEmpty())
        return textsOf(this).galleryUnknownCountry();
    return countryLabel(countryLabels().loaded(), interfaceLanguageCode(this), code);
}

// An empty region gives the unknown text. FR matches the pattern and is named through countryName,
// while Paris or a lower-case fr is shown as it stands. The static pattern is compiled once and
// shared by later calls.
QString galleryRegionHeading(
    const QString& region, const std::function<QString(const QString&)>& countryName, const QString& unknown)
{
    if (region.isEmpty())
        return unknown;
    // A recognition that knows only the country gives its code as the region: it is named as the
    // country headings are, never shown as a bare code.
    static const QRegularExpression code(QStringLiteral("^[A-Z]{2}$"));
    return code.match(region).hasMatch() ? countryName(region) : region;
}

QString GalleryImportPage::regionHeading(const QString& region) const
{
    return galleryRegionHeading(
        region, [this](const QString& code) { return countryName(code); },
        textsOf(this).galleryUnknownRegion());
}

// Turns the filtered candidates into the list's rows: a header for each country, under it a
// heading for each region, and under that its candidates. It also sets m_filtersShown, m_inView
// and m_addableInView, which the head and the bottom bar read afterwards.
QList<GalleryResultRow> GalleryImportPage::composeRows()
{
    GallerySession& s = *m_session;
    GalleryAnalysis& analysis = s.analysis();
    const QList<GalleryCandidateRef> results = analysis.locationResults();
    const QList<std::pair<QString, int>> counts
        = galleryCountryPhotoCounts(analysis.candidates, analysis.unidentifiedPhotos());
    // The type and country filters are applied here. The rows below are made from the
    // composition's countries and inView alone, so a candidate filtered out gets no row but stays
    // in the analysis with its mark.
    const GalleryListComposition list = galleryListComposition(results, !analysis.reviewedDigests.isEmpty(),
        s.typeFilters, s.countryFilter, counts, [this](const QString& code) { return countryName(code); });
    m_filtersShown = list.filtersShown;
    m_inView = list.inView;
    m_addableInView = list.addableInView;
    QList<GalleryResultRow> rows;
    for (const QString& code : list.countries) {
        QList<GalleryCandidateRef> members;
        for (const GalleryCandidateRef& candidate : list.inView)
            if (galleryCandidateCountry(*candidate) == code)
                members << candidate;
        // The number of photos for the country, not the number of its candidates; it includes
        // unidentified photos and stays 0 for a code that the counts do not hold.
        int count = 0;
        for (const auto& [key, photos] : counts)
            if (key == code)
                count = photos;
        rows << countryRow(code, members, count);
        // A folded country still has its header row, made above with all its members in view, so
        // its box goes on working for candidates that are out of sight.
        if (!s.collapsedCountries.contains(code)) {
            QStringList regions;
            for (const GalleryCandidateRef& candidate : members)
                if (!regions.contains(candidate->region))
                    regions << candidate->region;
            // Code-unit order: the empty region, still to confirm, comes first.
            std::sort(regions.begin(), regions.end());
            for (const QString& region : regions) {
                GalleryResultRow heading { GalleryResultRow::Kind::region, code, region };
                heading.title = regionHeading(region);
                rows << heading;
                for (const GalleryCandidateRef& candidate : members)
                    if (candidate->region == region)
                        rows << candidateRow(code, candidate);
            }
        }
        // Shown also while the country is folded: these photos have no row of their own.
        if (code.isEmpty() && analysis.unlocatedPhotos() >= 1) {
            GalleryResultRow unlocated { GalleryResultRow::Kind::unlocated };
            unlocated.count = analysis.unlocatedPhotos();
            unlocated.title = textsOf(this).galleryUnidentified(unlocated.count);
            rows << unlocated;
        }
    }
    return rows;
}

GalleryResultRow GalleryImportPage::countryRow(
    const QString& code, const QList<GalleryCandidateRef>& members, int count) const
{
    GalleryResultRow row { GalleryResultRow::Kind::country, code };
    row.members = members;
    row.count = count;
    row.title = countryName(code);
    row.subtitle = textsOf(this).galleryPhotosCount(count);
    int addable = 0;
    int chosen = 0;
    for (const GalleryCandidateRef& candidate : members) {
        if (candidate->canAdd()) {
            ++addable;
            chosen += candidate->selected ? 1 : 0;
        }
    }
    // No box when the country has nothing to add. Otherwise the marks decide its state: of three
    // addable candidates, none chosen gives unchecked, two give partially checked and three give
    // checked.
    if (addable > 0) {
        row.trailing = GalleryResultRow::Trailing::box;
        row.checked = chosen == 0 ? Qt::Unchecked : chosen == addable ? Qt::Checked : Qt::PartiallyChecked;
    }
    row.enabled = !m_session->saving();
    return row;
}

// Flattens a candidate's content into plain text lines. Their order is the order on the page:
// group size, city, address, further lines, photo count and, last, whether the place is already
// stored.
GalleryResultRow GalleryImportPage::candidateRow(
    const QString& code, const GalleryCandidateRef& candidate) const
{
    const AppLocalizations& texts = textsOf(this);
    const GalleryTileContent content = galleryTileContent(*candidate, texts);
    GalleryResultRow row { GalleryResultRow::Kind::candidate, code };
    row.candidate = candidate;
    row.title = content.title;
    using Line = GalleryResultRow::Line;
    if (content.groupCount)
        row.lines << GalleryResultRow::Text { texts.galleryPhotoGroupCount(*content.groupCount),
            Line::muted };
    if (content.placeLocation) {
        // Relies on galleryTileContent setting placeLocation only for a candidate that has a
        // place, since the place is dereferenced here.
        const PlaceLocationLines location = placeLocationLines(
            *candidate->place, std::nullopt, countryLabels().loaded(), interfaceLanguageCode(this), texts);
        if (!location.cityLine.isEmpty())
            row.lines << GalleryResultRow::Text { location.cityLine, Line::city };
        if (location.addressLine)
            row.lines << GalleryResultRow::Text { *location.addressLine, Line::address };
    }
    for (const QString& line : content.lines)
        row.lines << GalleryResultRow::Text { line, Line::muted };
    if (content.photoCount)
        row.lines << GalleryResultRow::Text { texts.galleryPhotosCount(*content.photoCount), Line::muted };
    if (content.status != GalleryTileContent::Status::none)
        row.lines << GalleryResultRow::Text { content.status == GalleryTileContent::Status::existing
                ? texts.alreadyOnMap()
                : texts.placeSaved(),
            Line::status };
    QStringList types;
    for (const QString& type : content.types)
        types << galleryTypeLabel(texts, type);
    row.below = types.join(QStringLiteral(" · "));
    if (content.chooseOnMap)
        row.action = texts.chooseOnMap();
    row.hasThumbnail = !candidate->readablePhotos().isEmpty();
    row.trailing = content.trailing == GalleryTileContent::Trailing::check ? GalleryResultRow::Trailing::check
        : content.trailing == GalleryTileContent::Trailing::checkbox       ? GalleryResultRow::Trailing::box
                                                                           : GalleryResultRow::Trailing::none;
    row.checked = candidate->selected ? Qt::Checked : Qt::Unchecked;
    row.enabled = !m_session->saving();
    return row;
}

// To be called after the page has written a choice into the session or its candidates. The signal
// queues the rebuild that shows it, and the checkpoint is written in a detached task, so the click
// does not wait for it.
void GalleryImportPage::selectionChanged()
{
    emit m_session->changed();
    runDetached(m_session->persistCheckpoint(), QStringLiteral("gallery checkpoint"));
}

void GalleryImportPage::selectCountry(const QList<GalleryCandidateRef>& candidates, bool value)
{
    if (m_session->saving())
        return;
    // Candidates are shared pointers, so a mark set through this copied list lands in the analysis
    // itself. Places that cannot be added keep the mark they have.
    for (const GalleryCandidateRef& candidate : candidates)
        if (candidate->canAdd())
            candidate->selected = value;
    selectionChanged();
}

QWidget* GalleryImportPage::countryHeader(const GalleryResultRow& item)
{
    const AppLocalizations& texts = textsOf(this);
    const ThemeData& theme = Theme::of(this);
    GallerySession& s = *m_session;
    auto* header = new QWidget;
    header->setObjectName(QStringLiteral("gallery-country-header-") + item.code);
    auto* column = new QVBoxLayout(header);
    column->setContentsMargins(0, 8, 0, 4);
    auto* divider = new QFrame(header);
    divider->setFrameShape(QFrame::HLine);
    divider->setStyleSheet(QStringLiteral("color:%1;").arg(theme.colors.outlineVariant.name()));
    column->addWidget(divider);
    auto* line = new QHBoxLayout();
    column->addLayout(line);
    const QString name = item.title;
    if (item.trailing == GalleryResultRow::Trailing::box) {
        auto* box = new QCheckBox(header);
        box->setObjectName(QStringLiteral("gallery-country-select-") + item.code);
        box->setTristate(true);
        box->setCheckState(item.checked);
        box->setAccessibleName(texts.gallerySelectNew() + QStringLiteral(": ") + name);
        box->setEnabled(!s.saving());
        // The click ignores the state Qt moves the box to, since a tristate box steps through
        // partially checked as well. What counts is how the row stood: with two of three chosen a
        // click chooses all three, with three of three it clears them. The rebuild then sets the
        // true state.
        const bool allChosen = item.checked == Qt::Checked;
        const QList<GalleryCandidateRef> members = item.members;
        connect(box, &QCheckBox::clicked, this,
            [this, members, allChosen] { selectCountry(members, !allChosen); });
        line->addWidget(box);
    }
    auto* toggle = new QPushButton(header);
    toggle->setObjectName(QStringLiteral("gallery-country-toggle-") + item.code);
    toggle->setFlat(true);
    toggle->setAccessibleName(name);
    auto* inside = new QHBoxLayout(toggle);
    inside->setContentsMargins(8, 6, 8, 6);
    inside->setSpacing(10);
    auto* flag = new CountryFlag(item.code, toggle);
    inside->addWidget(flag);
    auto* words = new QVBoxLayout();
    words->setSpacing(0);
    auto* title = new QLabel(name, toggle);
    title->setFont(theme.text.titleSmall.font(theme.fontFamilies));
    words->addWidget(title);
    auto* count = new QLabel(item.subtitle, toggle);
    count->setFont(theme.text.bodySmall.font(theme.fontFamilies));
    words->addWidget(count);
    inside->addLayout(words, 1);
    // Lets a click on the flag or the text reach the button beneath them. findChildren sees only
    // what exists already, so this must come after the last child has been added.
    for (QWidget* child : toggle->findChildren<QWidget*>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    toggle->setMinimumHeight(48);
    // Copied because item is a reference that need not last until the click.
    const QString code = item.code;
    connect(toggle, &QPushButton::clicked, this, [this, code] { toggleCountry(code); });
    line->addWidget(toggle, 1);
    return header;
}

void GalleryImportPage::toggleCountry(const QString& code)
{
    // Folding is only a view: it is not kept and stays possible while saving.
    if (m_session->collapsedCountries.contains(code))
        m_session->collapsedCountries.remove(code);
    else
        m_session->collapsedCountries.insert(code);
    emit m_session->changed();
}

// The candidate is null when a tile's weak pointer has outlived it. Whether the place can be added
// is not tested here; that is up to the caller, as activateRow does.
void GalleryImportPage::selectCandidate(const GalleryCandidateRef& candidate, bool selected)
{
    if (!candidate || m_session->saving())
        return;
    candidate->selected = selected;
    selectionChanged();
}

// Gives a widget to country and candidate rows and null to the other kinds. The head and the foot
// get theirs through setBlocks in rebuild.
QWidget* GalleryImportPage::liveRow(const GalleryResultRow& row)
{
    if (row.kind == GalleryResultRow::Kind::country)
        return countryHeader(row);
    if (row.kind != GalleryResultRow::Kind::candidate || !row.candidate)
        return nullptr;
    GalleryCandidateTile::Actions actions;
    actions.typeLabel = [this](const QString& type) { return galleryTypeLabel(textsOf(this), type); };
    // The callbacks hold the candidate weakly, so they do not keep it alive, and an action on one
    // that is gone does nothing.
    const std::weak_ptr<GalleryCandidate> weak = row.candidate;
    actions.onSelect = [this, weak](bool selected) { selectCandidate(weak.lock(), selected); };
    actions.onLocate = [this, weak] {
        if (const GalleryCandidateRef chosen = weak.lock())
            runDetached(locate(chosen), QStringLiteral("gallery locate"));
    };
    actions.onPreview = [this, weak] {
        if (const GalleryCandidateRef chosen = weak.lock())
            runDetached(showPhotos(chosen), QStringLiteral("gallery photos"));
    };
    return new GalleryCandidateTile(row.candidate, m_session->saving(), std::move(actions));
}

void GalleryImportPage::activateRow(const GalleryResultRow& row)
{
    // The keys do what a click on the row's own control does: fold a country, choose a candidate.
    if (row.kind == GalleryResultRow::Kind::country)
        toggleCountry(row.code);
    else if (row.kind == GalleryResultRow::Kind::candidate && row.candidate && row.candidate->canAdd())
        selectCandidate(row.candidate, !row.candidate->selected);
}

// The candidate is taken by value, here and in locate, so the coroutine's frame holds a share of
// it for as long as the other page is open.
QCoro::Task<void> GalleryImportPage::showPhotos(GalleryCandidateRef candidate)
{
    co_await showGalleryPhotos(this, candidate->readablePhotos(), m_environment.clock);
}

QCoro::Task<void> GalleryImportPage::locate(GalleryCandidateRef candidate)
{
    const auto open = NeighbourLinks::of(this).placeSearch;
    if (!open || m_session->saving())
        co_return;
    const AliveToken alive = m_alive.token();
    // Shared between this coroutine and the onClosed callback, so the callback always has
    // somewhere to write, whichever of the two lasts longer. It stays empty when the search closes
    // without a place.
    auto chosen = std::make_shared<std::optional<SavedPlace>>();
    PlaceSearchArgs args;
    args.initialQuery = candidate->query;
    args.mapBuilder = m_args.mapBuilder;
    args.onClosed = [chosen](const std::optional<SavedPlace>& place) { *chosen = place; };
    co_await open(this, args);
    // A place chosen after the page went or for another account is dropped.
    if (!alive || !*chosen || !m_session->sameOwner())
        co_return;
    const SavedPlace place = **chosen;
    GalleryAnalysis& analysis = m_session->analysis();
    analysis.confirm(candidate, place);
    // Other candidates that resolve to the same place are selected along with the confirmed one:
    // two groups of photos of one square go in together. Those already stored, and those without a
    // position or place, are left alone.
    for (const GalleryCandidateRef& other : analysis.candidates) {
        if (other->hasPosition() && !other->existing && !other->added && other->place
            && sameTourPlace(*other->place, place))
            other->selected = true;
    }
    selectionChanged();
}

QCoro::Task<void> GalleryImportPage::assignPhotos()
{
    if (m_session->saving())
        co_return;
    const AliveToken alive = m_alive.token();
    // The plan is kept in the coroutine's frame, so it lasts while the assignment page works with
    // it.
    const GalleryPhotoAssignment plan = m_session->photoPlan(m_session->chosenCandidates());
    const auto decisions = co_await openGalleryPhotoAssignment(this, plan, m_environment.clock);
    // Leaving the assignment page without decisions gives nullopt, and the assignments so far stay
    // as they were.
    if (!alive || !decisions)
        co_return;
    co_await m_session->keepAssignments(*decisions);
}

QWidget* GalleryImportPage::importOptions(QWidget* parent)
{
    const AppLocalizations& texts = textsOf(this);
    GallerySession& s = *m_session;
    auto* block = new QWidget(parent);
    block->setObjectName(QStringLiteral("gallery-selection-controls"));
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* row = new QHBoxLayout();
    row->setSpacing(8);
    const int height = AppearanceScope::isCompact(this) ? 48 : 76;
    const auto option
        = [&](const QString& key, const QString& label, bool value, std::function<void(bool)> set) {
              auto* box = new QCheckBox(label, block);
              box->setObjectName(key);
              // Set before toggled is connected, because that signal also fires for changes made
              // in code. The other way round, a box that starts checked would report a change in
              // each rebuild, and that change would queue the next one without end.
              box->setChecked(value);
              box->setEnabled(!s.saving());
              box->setMinimumHeight(height);
              box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
              connect(box, &QCheckBox::toggled, this, [this, set = std::move(set)](bool checked) {
                  // A save may have begun after this box was built, with the rebuild that disables
                  // it still queued, so the state is asked for again.
                  if (m_session->saving())
                      return;
                  set(checked);
                  selectionChanged();
              });
              row->addWidget(new BorderedListEntry(box, 0, std::nullopt, block), 1);
          };
    option(QStringLiteral("gallery-include-photos"), texts.galleryIncludePhotos(), s.includePhotos,
        [this](bool value) { m_session->includePhotos = value; });
    option(QStringLiteral("gallery-mark-visited"), texts.galleryMarkVisited(), s.markVisited,
        [this](bool value) { m_session->markVisited = value; });
    column->addLayout(row);
    if (s.includePhotos) {
        const GalleryPhotoAssignment plan = s.photoPlan(s.chosenCandidates());
        if (!plan.shared().isEmpty()) {
            // Counts the shared photos whose digest has no assignment: with three shared photos
            // and one assigned the label shows 2. The button stays even at 0, so that a decision
            // can be changed.
            int unassigned = 0;
            for (const GalleryPhotoChoice& choice : plan.shared())
                unassigned += plan.assignments.value(choice.digest) ? 0 : 1;
            auto* assign = new AppButton(
                ButtonVariant::outlined, kPhotoLibraryIcon, texts.galleryAssignPhotos(), block);
            assign->setObjectName(QStringLiteral("gallery-assign-photos"));
            assign->setEnabled(!s.saving());
            connect(assign, &AppButton::clicked, this,
                [this] { runDetached(assignPhotos(), QStringLiteral("gallery assign photos")); });
            column->addWidget(assign, 0, Qt::AlignLeft);
            column->addWidget(wrappedLabel(
                texts.galleryPhotoUnassigned() + QStringLiteral(": ") + locale().toString(unassigned), block,
                QStringLiteral("gallery-unassigned")));
        }
    }
    return block;
}

QWidget* GalleryImportPage::resultFilters(QWidget* parent)
{
    if (!m_filtersShown)
        return nullptr;
    std::function<void(QStringList)> onChanged;
    // While saving, the callback is left empty, so that the filters can still be seen but cannot
    // change the selection being stored.
    if (!m_session->saving())
        onChanged = [this](QStringList kinds) {
            m_session->typeFilters = std::move(kinds);
            selectionChanged();
        };
    // The filter widget is made anew with each rebuild, so whether it is open is kept in
    // m_filtersExpanded and handed back to it here.
    return new GalleryResultFilters(
        m_session->analysis().locationResults(), m_session->typeFilters, std::move(onChanged),
        m_filtersExpanded, [this](bool open) { m_filtersExpanded = open; }, parent);
}

QWidget* GalleryImportPage::countryNavigation(QWidget* parent)
{
    GallerySession& s = *m_session;
    const QList<std::pair<QString, int>> counts
        = galleryCountryPhotoCounts(s.analysis().candidates, s.analysis().unidentifiedPhotos());
    if (counts.isEmpty() && m_addableInView.isEmpty())
        return nullptr;
    auto* block = new QWidget(parent);
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    if (!counts.isEmpty()) {
        column->addWidget(new GalleryCountryNavigation(
            counts,
            [this](std::optional<QString> code) {
                // Choosing a country, even the active one, unfolds every country.
                m_session->countryFilter = std::move(code);
                m_session->collapsedCountries.clear();
                selectionChanged();
            },
            s.countryFilter, !s.saving(), block));
    }
    if (!m_addableInView.isEmpty()) {
        // Checked only when each addable candidate in view is selected. With four of five selected
        // the box is unchecked, and a click on it selects all five.
        bool all = true;
        for (const GalleryCandidateRef& candidate : m_addableInView)
            all = all && candidate->selected;
        auto* box = new QCheckBox(textsOf(this).gallerySelectNew(), block);
        box->setObjectName(QStringLiteral("gallery-select-all"));
        box->setChecked(all);
        box->setEnabled(!s.saving());
        // clicked fires only for the user's own action, unlike toggled. The candidates are read
        // from m_addableInView at the click.
        connect(box, &QCheckBox::clicked, this, [this](bool checked) {
            if (m_session->saving())
                return;
            // Only what the view shows: candidates outside it keep their marks.
            for (const GalleryCandidateRef& candidate : m_addableInView)
                candidate->selected = checked;
            selectionChanged();
        });
        column->addWidget(box);
    }
    return block;
}

QWidget* GalleryImportPage::saveControls(QWidget* parent)
{
    const AppLocalizations& texts = textsOf(this);
    GallerySession& s = *m_session;
    const QList<GalleryCandidateRef> chosen = s.chosenCandidates();
    auto* block = new QWidget(parent);
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    if (s.saving()) {
        const std::optional<GalleryImportProgress>& report = s.saveProgress();
        // Until the first report arrives, the number of chosen candidates stands in for the total.
        const int total = report ? report->totalRows : int(chosen.size());
        // The preparing text carries its own count, such as 3/12 for the third of twelve rows, and
        // starts at 0 before the first report.
        const QString phase = report && report->phase == GalleryImportPhase::saving
            ? texts.gallerySavingLocations()
            : texts.galleryPreparingPhotos() + QLatin1Char(' ')
                + locale().toString(report ? report->currentRow : 0) + QLatin1Char('/')
                + locale().toString(total);
        column->addWidget(wrappedLabel(phase, block, QStringLiteral("gallery-save-phase")));
        auto* bar = new LinearProgress(block);
        bar->setObjectName(QStringLiteral("gallery-save-progress"));
        // A value is given only once a report has a total above zero; until then the bar runs
        // without one.
        bar->setValue(report && report->totalRows > 0 ? std::optional<double>(
                          std::clamp(double(report->completedRows) / report->totalRows, 0.0, 1.0))
                                                      : std::nullopt);
        column->addWidget(bar);
        column->addWidget(wrappedLabel(texts.gallerySavingProgress(report ? report->completedRows : 0, total),
            block, QStringLiteral("gallery-save-count")));
    }
    auto* add = new AppButton(ButtonVariant::filled, s.saving() ? char32_t(0) : MaterialIcons::add,
        texts.galleryAddSelected(int(chosen.size())), block);
    add->setObjectName(QStringLiteral("gallery-save-selected"));
    add->setEnabled(!s.saving() && !chosen.isEmpty() && !s.reviewRunning());
    // The chosen candidates are collected again at the click, because marks may have changed since
    // the button was made.
    connect(add, &AppButton::clicked, this, [this] {
        runDetached(m_session->save(m_session->chosenCandidates()), QStringLiteral("gallery save"));
    });
    column->addWidget(add);
    return block;
}

QWidget* GalleryImportPage::bottomBar()
{
    GallerySession& s = *m_session;
    bool stored = false;
    bool chosen = false;
    // stored and chosen look at the whole analysis, while addable looks only at the view. A
    // selected candidate that the filters hide therefore still keeps the bar, and with it the save
    // button, on the page.
    for (const GalleryCandidateRef& candidate : s.analysis().locationResults()) {
        stored = stored || candidate->added || candidate->existing;
        chosen = chosen || (candidate->canAdd() && candidate->selected);
    }
    const bool addable = !m_addableInView.isEmpty();
    // Saving alone is reason enough for the bar, as the progress of the save is shown in it.
    if (!stored && !chosen && !addable && !s.saving())
        return nullptr;
    auto* bar = new QWidget(m_content);
    bar->setObjectName(QStringLiteral("gallery-bottom-bar"));
    auto* column = new QVBoxLayout(bar);
    column->setContentsMargins(AppearanceScope::pageInsets(this));
    if (QWidget* save = saveControls(bar))
        column->addWidget(save);
    if (stored) {
        auto* open
            = new AppButton(ButtonVariant::outlined, kListIcon, textsOf(this).galleryOpenLocations(), bar);
        open->setObjectName(QStringLiteral("gallery-open-locations"));
        open->setEnabled(enablement().openLocations);
        connect(open, &AppButton::clicked, this,
            [this] { runDetached(openLocations(), QStringLiteral("gallery locations")); });
        column->addWidget(open);
    }
    return bar;
}

bool GalleryImportPage::workUnderWay() const
{
    const GallerySession& s = *m_session;
    return s.analysing() || s.reviewRunning() || s.saving();
}

QCoro::Task<bool> GalleryImportPage::askToQuit()
{
    const AppLocalizations& texts = textsOf(this);
    auto* dialog = new AppDialog(texts.galleryQuitTitle());
    dialog->setObjectName(QStringLiteral("gallery-quit-confirm"));
    dialog->setText(texts.galleryQuitText());
    dialog->addAction(texts.cancel(), false)->setObjectName(QStringLiteral("gallery-quit-cancel"));
    dialog->addAction(texts.galleryQuitConfirm(), true, int(ButtonVariant::filled))
        ->setObjectName(QStringLiteral("gallery-quit-yes"));
    const QVariant answer = co_await showAppDialog(this, dialog);
    // The type is checked first, so a dialog that ends without a bool answer counts as no and the
    // program stays open.
    co_return answer.metaType() == QMetaType::fromType<bool>() && answer.toBool();
}

QCoro::Task<bool> openGalleryImport(QWidget* context, GalleryImportArgs args,
    std::optional<QString> historyCheckpointId, GalleryImportEnvironment environment)
{
    // Without a navigator there is nowhere to show the page, so nothing is created and the answer
    // is the same as for an unchanged archive.
    Navigator* navigator = Navigator::of(context);
    if (!navigator)
        co_return false;
    auto* page = new GalleryImportPage(
        std::move(args), std::move(historyCheckpointId), std::move(environment), navigator);
    auto* route = new Route(page, Route::Kind::page, QStringLiteral("gallery-import"));
    // Quitting in the middle of an analysis stops it: the user is asked first, as unsaved edits are.
    const QPointer<GalleryImportPage> guard(page);
    // The QPointer is asked first, because the route may be questioned after the page is gone.
    // With no page, or with no analysis, review or save going on, quitting goes ahead without a
    // dialog.
    route->setWillQuit([guard]() -> QCoro::Task<bool> {
        if (!guard || !guard->workUnderWay())
            co_return true;
        co_return co_await guard->askToQuit();
    });
    // Waits here for as long as the page is open, so the caller learns of changes once the user
    // has left.
    const QVariant result = co_await navigator->push(route);
    // A route that ends without a bool result, such as by a plain pop, counts as no change.
    co_return result.metaType() == QMetaType::fromType<bool>() && result.toBool();
}

} // namespace orvanta
