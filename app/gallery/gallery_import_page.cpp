/*
 * Shows the photo import as one of three views (years, start, results) and turns clicks into calls
 * on the session, which holds the state of the run. Each change signal of the session queues one
 * rebuild, which discards the whole content and builds it again from the session's current values,
 * so widgets keep no state of their own. Leaving goes through the page's route: willPop() either
 * lets it go or steps back inside the page, and closeGallery() removes it with a flag that
 * openGalleryImport() hands to its caller.
 */
#include "gallery/gallery_import_page.h"

#include "app_localizations.h"
#include "core/clock.h"
#include "core/date_format.h"
#include "gallery/gallery_ai_options.h"
#include "gallery/gallery_ai_panel.h"
#include "gallery/gallery_estimate.h"
#include "gallery/gallery_session.h"
#include "gallery/gallery_year_picker.h"
#include "platform/preferences.h"
#include "state/appearance_state.h"
#include "toolkit/app_bar.h"
#include "toolkit/buttons.h"
#include "toolkit/icons.h"
#include "toolkit/navigator.h"
#include "toolkit/progress.h"
#include "toolkit/snackbar.h"
#include "toolkit/theme.h"
#include "ui/shared/texts_of.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QCoroTimer>
#include <QLocale>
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

QLabel* wrappedLabel(const QString& text, QWidget* parent, const QString& name = {})
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    if (!name.isEmpty())
        label->setObjectName(name);
    return label;
}

} // namespace

// The years view needs a catalogue to show. While that is absent, the showingYears flag is ignored
// and the page falls back to results or start.
GalleryView galleryViewFor(bool showingYears, bool hasCatalog, bool showingResults)
{
    if (showingYears && hasCatalog)
        return GalleryView::years;
    return showingResults ? GalleryView::results : GalleryView::start;
}

// Saving blocks leaving even when the page is already closing. Otherwise the page may go while
// closing, from the years, or from a start view with nothing picked; results and picked photos
// need a step back first.
bool galleryPopAllowed(bool saving, bool closing, bool showingYears, bool showingResults, bool hasPicked)
{
    return !saving && (closing || showingYears || (!showingResults && !hasPicked));
}

// With a job, the figures count the server's progress over the job's total; without one, the local
// position over the photo list. So 30 of 120 gives 0.25 and "25%". Rounding can reach "100%"
// early: 399 of 400 gives 99.75, shown as 100, while `complete` stays false unless the run is
// marked finished.
GalleryProgressFigures galleryProgressFigures(const GalleryProgressInput& input)
{
    GalleryProgressFigures figures;
    figures.total = input.hasJob ? input.total : input.photos;
    figures.done = input.hasJob ? input.cloudDone : input.next;
    const bool working = (input.analysing && !input.reviewRunning) || input.checkingArchive;
    // An empty run is never complete, even when marked finished, because at least one photo is
    // required. A running AI review does not count as work here, so the finished analysis stays
    // complete during it.
    figures.complete = !working && figures.total >= 1 && (input.finished || figures.done >= figures.total);
    if (input.finished)
        figures.value = 1;
    else if (figures.total != 0)
        figures.value = std::clamp(double(figures.done) / figures.total, 0.0, 1.0);
    figures.percent = QString::number(qRound(figures.value * 100)) + QLatin1Char('%');
    return figures;
}

// A blocking time still ahead takes precedence over the estimate. A text that is blank, unreadable
// or already past falls through to the remaining time, or to the "estimating" text when there is
// none.
QString galleryTimeEstimateText(const AppLocalizations& texts, const QLocale& locale,
    const std::optional<QString>& blockedUntil, const QDateTime& now, std::optional<qint64> remainingSeconds)
{
    if (blockedUntil && !blockedUntil->trimmed().isEmpty()) {
        QDateTime until = QDateTime::fromString(blockedUntil->trimmed(), Qt::ISODateWithMs);
        if (!until.isValid())
            until = QDateTime::fromString(blockedUntil->trimmed(), Qt::ISODate);
        if (until.isValid()) {
            // Converted for display: 12:00 UTC reads as 14:00 on a machine at UTC+2. The
            // comparison with `now` is between instants, so the conversion does not affect it.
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
    GallerySessionOptions options;
    // Null when the caller's store is of another kind, in which case the session gets no backend
    // store.
    options.store = dynamic_cast<SupabasePlacesStore*>(m_args.store);
    options.preferences = m_preferences;
    options.files = m_environment.files;
    options.clock = m_environment.clock;
    options.lifecycle = m_environment.lifecycle;
    options.historyCheckpointId = std::move(historyCheckpointId);
    options.languageTag = [this] { return locale().bcp47Name(); };
    options.texts = [this]() -> const AppLocalizations& { return textsOf(this); };
    options.chooseAiPhotos = [this](std::optional<QString> country, GalleryPlanPreparer prepare)
        -> QCoro::Task<std::optional<QList<GalleryUnidentifiedPhoto>>> {
        // The coroutine is a lambda without captures that takes all it needs as parameters.
        // Parameters are copied into the coroutine frame, whereas captures live in the lambda
        // object, which may be gone by the time the dialog answers.
        return [](QPointer<GalleryImportPage> page, std::optional<QString> country, GalleryPlanPreparer prepare)
                   -> QCoro::Task<std::optional<QList<GalleryUnidentifiedPhoto>>> {
            if (!page)
                co_return std::nullopt;
            const auto choice = co_await showGalleryAiOptions(page, country, prepare);
            if (!choice)
                co_return std::nullopt;
            co_return choice->photos;
        }(this, std::move(country), std::move(prepare));
    };
    // Runs after the defaults are set, so the environment can replace any option above before the
    // session is built.
    if (m_environment.adjust)
        m_environment.adjust(options);
    m_session = std::make_unique<GallerySession>(std::move(options));
    m_session->setParent(nullptr);

    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);

    connect(m_session.get(), &GallerySession::changed, this, [this] {
        // Many changes arrive in one step of work: the page is built once for them.
        if (m_rebuildQueued)
            return;
        m_rebuildQueued = true;
        QTimer::singleShot(0, this, [this] {
            // Cleared before rebuilding, so a change raised while the page is being built queues
            // another pass instead of being lost.
            m_rebuildQueued = false;
            rebuild();
        });
    });
    connect(m_session.get(), &GallerySession::messageShown, this, [this](const QString& text) {
        // Without a messenger around the page the text is dropped.
        if (SnackbarMessenger* messenger = SnackbarMessenger::maybeOf(this))
            messenger->show(SnackBar { text, {}, {}, 4000, QStringLiteral("gallery-message") });
    });
    connect(m_session.get(), &GallerySession::closeRequested, this, [this](bool changed) {
        // The flag travels as the route's result, which openGalleryImport() is waiting for.
        if (Route* own = route(); own && own->navigator())
            own->navigator()->removeRoute(own, QVariant(changed));
    });
    rebuild();
    // Comes last because the connections above must already exist: a change, message or close
    // request raised during start() would otherwise go unheard.
    m_session->start();
}

GalleryImportPage::~GalleryImportPage()
{
    m_session->dispose();
}

// The route guard is installed on showing, since openGalleryImport() constructs the page before
// the route that carries it. If no route is found yet, the flag stays unset and the next show
// tries again; once set, it prevents a second connection to `popped`.
void GalleryImportPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_guardInstalled)
        return;
    Route* own = route();
    if (!own)
        return;
    m_guardInstalled = true;
    // The route holds this handler and could call it after the page is gone, so the token is
    // tested before `this` is used. A dead page does not object to leaving.
    own->setWillPop([this, alive = m_alive.token()]() -> QCoro::Task<bool> {
        if (!alive)
            return []() -> QCoro::Task<bool> { co_return true; }();
        return willPop();
    });
    connect(own, &Route::popped, this, [this](const QVariant&) { m_session->popped(); });
}

// Finds the route whose content is this page. The result is null while the page is outside a
// navigator or not yet pushed, so callers have to test it.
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

GalleryView GalleryImportPage::view() const
{
    return galleryViewFor(m_session->showingYears(), m_session->pickerCatalog() != nullptr,
        m_session->showingResults());
}

GalleryProgressFigures GalleryImportPage::progress() const
{
    GallerySession& s = *m_session;
    GalleryProgressInput input;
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

// A refused pop becomes a step back within the page. With photos picked on the start view, the
// first back clears them and the second leaves; from the results it returns to the years. For an
// archived analysis, backToYears() closes the page itself, although the answer here is still
// false.
QCoro::Task<bool> GalleryImportPage::willPop()
{
    GallerySession& s = *m_session;
    if (galleryPopAllowed(s.saving(), s.closing(), s.showingYears(), s.showingResults(), s.pickedPhotos().has_value()))
        co_return true;
    if (s.saving())
        co_return false;
    if (!s.showingResults() && s.pickedPhotos())
        s.clearPickedPhotos();
    else
        backToYears();
    co_return false;
}

void GalleryImportPage::backToYears()
{
    GallerySession& s = *m_session;
    if (s.saving() || s.showingYears() || s.closing())
        return;
    // An archived analysis has no years of its own to go back to.
    if (s.historyCheckpointId()) {
        closeGallery();
        return;
    }
    s.backToYears();
}

// Closes only while this page's route is the current one, so a page or dialog above it is not
// bypassed. beginClose() can refuse, and the route is removed only after it agrees. The result
// tells the opener whether the archive changed.
void GalleryImportPage::closeGallery()
{
    Route* own = route();
    if (!own || !own->isCurrent())
        return;
    if (!m_session->beginClose())
        return;
    own->navigator()->removeRoute(own, QVariant(m_session->changedArchive()));
}

// Needs an idle session that still belongs to the same owner, and marks the page as closing before
// it waits. The page does not remove its route here; moving on is left to the caller's callback.
QCoro::Task<void> GalleryImportPage::openLocations()
{
    GallerySession& s = *m_session;
    if (s.saving() || s.analysing() || !s.sameOwner())
        co_return;
    if (!s.beginClose(true))
        co_return;
    const AliveToken alive = m_alive.token();
    // Leaving waits for the frame that shows the page closing, so that no other action starts.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    // The page may have been deleted or the account switched during the wait, so both are tested
    // again. The token comes first because the other tests read members.
    if (!alive || !m_session->sameOwner() || !m_args.onOpenLocations)
        co_return;
    co_await m_args.onOpenLocations();
}

QCoro::Task<void> GalleryImportPage::openHistory()
{
    // The list of archived analyses arrives with its own page.
    co_return;
}

void GalleryImportPage::previousResults()
{
    m_session->previousResults();
}

// Replaces the whole content. The years picker fills the page on its own and returns early; the
// other views share the title bar, the step line and a scrolling column, and the results can add a
// fixed bar below. The scroll position is saved first and put back at the end.
void GalleryImportPage::rebuild()
{
    if (m_scroll)
        m_scrollPosition = m_scroll->verticalScrollBar()->value();
    if (m_content) {
        // Hiding takes the old content out of the layout at once. Deletion waits for the event
        // loop, so a widget whose handler is still running is not destroyed under it.
        m_content->hide();
        m_content->deleteLater();
    }
    auto* content = new QWidget(this);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Set before the helpers below run, as titleBar(), flowSteps(), indexingBlock() and
    // bottomBar() create their widgets under m_content.
    m_content = content;
    // The years view has no scroll area. Leaving this null keeps the last saved position through
    // that view instead of reading from a deleted widget.
    m_scroll = nullptr;

    GallerySession& s = *m_session;
    const GalleryView current = view();
    if (current == GalleryView::years) {
        GalleryYearPicker::Actions actions;
        actions.onAnalyse = [this](GalleryYearPicker::Years years) {
            runDetached(m_session->analyseYears(std::move(years)), QStringLiteral("gallery years"));
        };
        actions.onBack = [this] { closeGallery(); };
        actions.onClose = [this] { closeGallery(); };
        actions.onHistory = [this] { runDetached(openHistory(), QStringLiteral("gallery history")); };
        // The way back to earlier results is offered only when the session holds photos.
        if (!s.photos().isEmpty())
            actions.onPreviousResults = [this] { previousResults(); };
        layout->addWidget(new GalleryYearPicker(s.pickerCatalog(), s.pickerInitialYears(), actions, content));
        m_layout->addWidget(content);
        return;
    }

    layout->addWidget(titleBar());
    auto* scroll = new QScrollArea(content);
    scroll->setObjectName(QStringLiteral("gallery-results-list"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* body = new QWidget(scroll);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(AppearanceScope::pageInsets(this));
    column->setSpacing(12);
    column->addWidget(flowSteps(current == GalleryView::results));
    if (s.indexingFolder())
        column->addWidget(indexingBlock());
    if (current == GalleryView::results)
        addResultsView(column);
    else
        addStartView(column);
    // Nothing can be counted before the first photo is known, so the bar runs without a value.
    if (s.analysing() && s.photos().isEmpty()) {
        auto* bar = new LinearProgress(body);
        bar->setValue(std::nullopt);
        column->addWidget(bar);
    }
    column->addStretch(1);
    scroll->setWidget(body);
    layout->addWidget(scroll, 1);
    m_scroll = scroll;
    if (current == GalleryView::results) {
        if (QWidget* bottom = bottomBar())
            layout->addWidget(bottom);
    }
    m_layout->addWidget(content);
    const int position = m_scrollPosition;
    // The scroll range is not known until the new content has been laid out, and setting the value
    // now would clamp it. With `scroll` as context, the call is dropped if another rebuild deletes
    // that area first.
    QTimer::singleShot(0, scroll, [scroll, position] { scroll->verticalScrollBar()->setValue(position); });
}

QWidget* GalleryImportPage::titleBar()
{
    const AppLocalizations& texts = textsOf(this);
    GallerySession& s = *m_session;
    auto* bar = new AppBar(texts.fromPhoto(), m_content);
    auto* back = new IconButton(MaterialIcons::arrowBack, QStringLiteral("Back"), bar);
    back->setObjectName(QStringLiteral("gallery-back"));
    back->setEnabled(!s.saving());
    // Follows the same steps as willPop(), but reads the view at the moment of the click and
    // closes the page where no inner step is left.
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
    history->setEnabled(!s.analysing() && !s.saving());
    connect(history, &IconButton::clicked, this,
        [this] { runDetached(openHistory(), QStringLiteral("gallery history")); });
    bar->addAction(history);
    auto* close = new IconButton(MaterialIcons::close, texts.close(), bar);
    close->setObjectName(QStringLiteral("gallery-close"));
    close->setEnabled(!s.saving());
    connect(close, &IconButton::clicked, this, [this] { closeGallery(); });
    bar->addAction(close);
    return bar;
}

QWidget* GalleryImportPage::flowSteps(bool results)
{
    const AppLocalizations& texts = textsOf(this);
    const ThemeData& theme = Theme::of(this);
    auto* row = new QWidget(m_content);
    row->setObjectName(QStringLiteral("gallery-flow-steps"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    const QStringList steps = { texts.placePhotosTitle(), texts.galleryResults(), texts.myTravels() };
    // Only the first two steps can be current here; the third lies beyond this page and is never
    // highlighted.
    const int current = results ? 1 : 0;
    for (int i = 0; i < steps.size(); ++i) {
        auto* label = wrappedLabel(locale().toString(i + 1) + QStringLiteral(" · ") + steps[i], row);
        label->setAlignment(Qt::AlignCenter);
        QFont font = theme.text.bodySmall.font(theme.fontFamilies);
        font.setWeight(i == current ? QFont::DemiBold : QFont::Normal);
        label->setFont(font);
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText,
            i == current ? theme.colors.primary : theme.colors.onSurfaceVariant);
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
    column->addWidget(wrappedLabel(texts.galleryProgress(s.indexedCount(), s.indexTotal()), block));
    auto* bar = new LinearProgress(block);
    // 30 of 120 gives 0.25. With a total of 0 the bar gets no value, which also avoids a division
    // by zero.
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

void GalleryImportPage::addStartView(QVBoxLayout* column)
{
    const AppLocalizations& texts = textsOf(this);
    const ThemeData& theme = Theme::of(this);
    GallerySession& s = *m_session;
    QWidget* body = column->parentWidget();
    // Every action of this view is locked while an analysis runs; the rebuild after the next
    // change unlocks them.
    const bool enabled = !s.analysing();
    if (s.pickedPhotos()) {
        const int count = int(s.pickedPhotos()->size());
        auto* analyse = new AppButton(ButtonVariant::outlined, kImageSearchIcon,
            texts.galleryAnalyseSelected(locale().toString(count)), body);
        analyse->setObjectName(QStringLiteral("gallery-analyse-photos"));
        analyse->setEnabled(enabled);
        connect(analyse, &AppButton::clicked, this, [this] {
            runDetached(m_session->analyseYears({}, true), QStringLiteral("gallery analyse"));
        });
        column->addWidget(analyse);
    }
    auto* intro = wrappedLabel(texts.galleryIntro(), body, QStringLiteral("gallery-intro"));
    intro->setFont(theme.text.titleMedium.font(theme.fontFamilies));
    column->addWidget(intro);
    // `action` is moved into the connection and outlives this function, so the callers below
    // capture only `this`, never locals.
    const auto button = [&](char32_t icon, const QString& text, const QString& name, std::function<void()> action) {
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
    if (!s.photos().isEmpty())
        button(kHistoryIcon, texts.galleryPreviousResults(), QStringLiteral("gallery-previous-results"),
            [this] { previousResults(); });
}

// Adds the blocks from top to bottom: stop notice, activity, progress with estimate, run button,
// AI review, repeated photos. Each has its own condition, and an absent block is simply not
// created.
void GalleryImportPage::addResultsView(QVBoxLayout* column)
{
    const AppLocalizations& texts = textsOf(this);
    GallerySession& s = *m_session;
    QWidget* body = column->parentWidget();
    // Read once, so that the bar, the percentage, the estimate and the review offer agree with
    // each other.
    const GalleryProgressFigures figures = progress();

    if (s.manualStop())
        column->addWidget(wrappedLabel(s.stopPending() ? texts.galleryStopPending() : texts.galleryStopped(),
            body, QStringLiteral("gallery-stop-line")));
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
        column->addWidget(wrappedLabel(
            locale().toString(qRound(figures.value * 100)) + QLatin1Char('%'), body, QStringLiteral("gallery-percent")));
        std::optional<qint64> remaining;
        // The estimate is asked for as a cloud run, with next() as the number of prepared photos.
        // An empty answer leaves `remaining` unset, which shows the "estimating" text.
        if (const auto estimate = GalleryEstimate::remaining(true, figures.done, s.observedSeconds(),
                s.preparationSeconds(), s.next(), s.meanSeconds(), figures.total))
            remaining = estimate->count();
        const QDateTime now = (m_environment.clock ? m_environment.clock : &Clock::system())->now();
        column->addWidget(wrappedLabel(galleryTimeEstimateText(texts, locale(), s.blockedUntil(), now, remaining),
            body, QStringLiteral("gallery-time-estimate")));
    }
    const bool hasJob = s.cloud() && s.cloud()->jobId.has_value();
    // The button stays as long as anything is left on either side. With all 50 photos passed on
    // but only 30 of 50 done by the server, it still offers to resume. A running review hides it,
    // since that has its own stop action in the panel.
    if (!s.reviewRunning()
        && (s.analysing() || s.next() < s.photos().size() || (hasJob && s.cloudDone() < s.total()))) {
        const bool running = s.analysing();
        auto* button = new AppButton(ButtonVariant::outlined, running ? kPauseIcon : kPlayIcon,
            running ? texts.stopGeographyRepair() : texts.galleryResume(), body);
        button->setObjectName(QStringLiteral("gallery-run"));
        button->setEnabled(!s.saving() && !s.stopping() && s.onSourceDevice());
        // `running` is captured by value, so a click does what the label says even if the session
        // changed state and the rebuild has not happened yet.
        connect(button, &AppButton::clicked, this, [this, running] {
            if (running)
                m_session->interrupt();
            else
                m_session->run();
        });
        column->addWidget(button, 0, Qt::AlignLeft);
    }
    GalleryRefinement* review = s.refinement();
    // The review is offered after the analysis is complete, and only if there is something to look
    // at: recognition targets, unidentified photos, or targets the review already holds.
    const bool offered = review && figures.complete
        && (!s.analysis().recognitionTargets().isEmpty() || s.analysis().unidentifiedCount > 0
            || !review->targets.isEmpty());
    if (offered) {
        GalleryAiPanel::State state;
        state.total = int(review->targets.size());
        state.done = review->done;
        state.progressTotal = int(review->targets.size());
        state.running = s.reviewRunning();
        state.resumable = !review->complete && !review->targets.isEmpty();
        state.complete = review->complete;
        // An action left unset means it is not available now. Starting needs the session's consent
        // as well, while stopping is barred only during saving.
        if (!s.saving() && s.canStartReview())
            state.onStart = [this] { runDetached(m_session->chooseAiReview(), QStringLiteral("gallery AI review")); };
        if (!s.saving())
            state.onStop = [this] { m_session->interrupt(); };
        auto* panel = new GalleryAiPanel(state, body);
        panel->setObjectName(QStringLiteral("gallery-ai-panel"));
        column->addWidget(panel);
    }
    if (s.analysis().repeated > 0)
        column->addWidget(wrappedLabel(texts.galleryRepeated(s.analysis().repeated), body,
            QStringLiteral("gallery-repeated")));
}

// Returns null when there is nothing to show, and rebuild() then adds no bar. One candidate that
// was added or already existed is enough for the button to the locations.
QWidget* GalleryImportPage::bottomBar()
{
    GallerySession& s = *m_session;
    bool stored = false;
    for (const GalleryCandidateRef& candidate : s.analysis().candidates) {
        if (candidate->added || candidate->existing)
            stored = true;
    }
    if (!stored && !s.saving())
        return nullptr;
    auto* bar = new QWidget(m_content);
    bar->setObjectName(QStringLiteral("gallery-bottom-bar"));
    auto* column = new QVBoxLayout(bar);
    column->setContentsMargins(AppearanceScope::pageInsets(this));
    if (stored) {
        auto* open = new AppButton(ButtonVariant::outlined, kListIcon, textsOf(this).galleryOpenLocations(), bar);
        open->setObjectName(QStringLiteral("gallery-open-locations"));
        open->setEnabled(!s.saving() && !s.analysing());
        connect(open, &AppButton::clicked, this, [this] { runDetached(openLocations(), QStringLiteral("gallery locations")); });
        column->addWidget(open);
    }
    return bar;
}

// Opens the page and waits until its route is gone. The answer is true only if the archive was
// reported as changed; without a navigator it is false and no page is created.
QCoro::Task<bool> openGalleryImport(QWidget* context, GalleryImportArgs args, std::optional<QString> historyCheckpointId)
{
    Navigator* navigator = Navigator::of(context);
    if (!navigator)
        co_return false;
    auto* page = new GalleryImportPage(std::move(args), std::move(historyCheckpointId), {}, navigator);
    const QVariant result = co_await navigator->push(new Route(page, Route::Kind::page, QStringLiteral("gallery-import")));
    // A route that ends without a result yields an empty variant, and the type test turns that,
    // like any non-boolean value, into false.
    co_return result.metaType() == QMetaType::fromType<bool>() && result.toBool();
}

} // namespace orvanta
