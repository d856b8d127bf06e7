/*
 * Shows a geography repair and lets the user start, stop or retry it. The page owns a
 * CloudGeographyRepair and listens to it: each notification runs rebuild(), which replaces the
 * status block with one made from the current state, while clicks go through act() back to the
 * repair. Coming to the foreground starts observing and leaving it suspends. When a repair
 * finishes with unresolved places, a GeographyReviewList appears below; it loads the places
 * itself, keeps the incomplete ones and reloads after one has been opened.
 */
#include "places/ui/geography_repair_page.h"

#include "app_localizations.h"
#include "core/text.h"
#include "places/cloud_geography_repair.h"
#include "shell/frame_callbacks.h"
#include "toolkit/app_bar.h"
#include "toolkit/buttons.h"
#include "toolkit/icons.h"
#include "toolkit/navigator.h"
#include "toolkit/progress.h"
#include "toolkit/readable_column.h"
#include "toolkit/theme.h"
#include "ui/place_pieces/place_list_tile.h"
#include "ui/shared/texts_of.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

namespace orvanta {

namespace {

constexpr char32_t kPauseIcon = 0xe034;
constexpr char32_t kLocationSearchIcon = 0xe1b7;

QLabel* textLabel(const QString& text, const TextStyle& style, const ThemeData& theme, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(style.font(theme.fontFamilies));
    label->setWordWrap(true);
    return label;
}

} // namespace

// A failure outranks a running repair, so failed and running together give retry. With neither,
// the unresolved count decides: 0 gives complete, also before anything has run, and 3 gives retry.
GeographyRepairLabel geographyRepairLabel(bool failed, bool running, int unresolved)
{
    if (failed)
        return GeographyRepairLabel::retry;
    if (running)
        return GeographyRepairLabel::stop;
    return unresolved == 0 ? GeographyRepairLabel::complete : GeographyRepairLabel::retry;
}

// Tests failed before running, as geographyRepairLabel() does, so that the button does what it
// says. Retry therefore has two meanings: after a failure it observes again, while after a repair
// that left places unresolved it starts a new run.
GeographyRepairAction geographyRepairAction(bool busy, bool failed, bool running)
{
    if (busy)
        return GeographyRepairAction::none;
    if (failed)
        return GeographyRepairAction::observe;
    return running ? GeographyRepairAction::stop : GeographyRepairAction::run;
}

// A blank city is excused when the place is marked as having none; a blank country is not. With
// cityUnavailable set, a blank city and "France" need no review, but a blank city and a blank
// country do.
bool needsGeographyReview(const SavedPlace& place)
{
    return (trimText(place.city).isEmpty() && !place.cityUnavailable) || trimText(place.country).isEmpty();
}

// The review list.

GeographyReviewList::GeographyReviewList(
    PlacesStore* store, std::function<QCoro::Task<void>(SavedPlace)> openPlace, Clock& clock, QWidget* parent)
    : QWidget(parent)
    , m_store(store)
    , m_openPlace(std::move(openPlace))
    , m_clock(clock)
{
    setObjectName(QStringLiteral("geography-review"));
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 8, 0, 0);
    m_column->setSpacing(8);
    // Needs m_column, and gives the list its first content before the load starts.
    build();
    runDetached(load(), QStringLiteral("geography review"));
}

// Each call takes a new generation, so when a retry overtakes an earlier load, the earlier result
// is dropped whenever it arrives. An exception leaves the result unset and leads to the retry
// button, whereas an empty list counts as loaded and simply shows no rows.
QCoro::Task<void> GeographyReviewList::load()
{
    const AliveToken alive = m_alive.token();
    const quint64 generation = m_loads.next();
    m_phase = Phase::loading;
    build();
    std::optional<QList<SavedPlace>> loaded;
    try {
        loaded = co_await withTimeout(m_store->loadPlaces(), kLoadTimeoutMs, {}, m_clock);
    } catch (...) { }
    // Checked before any member is used: the list may have been destroyed or a newer load started
    // during the wait.
    if (!alive || !m_loads.isCurrent(generation))
        co_return;
    m_places.clear();
    if (loaded) {
        for (const SavedPlace& place : *loaded)
            if (needsGeographyReview(place))
                m_places.append(place);
    }
    m_phase = loaded ? Phase::shown : Phase::failed;
    build();
}

// Takes the place by value, so it stays valid while the editor is open even if the rows and
// m_places are replaced. When the editor is done the list loads again, and a place that is now
// complete drops out.
QCoro::Task<void> GeographyReviewList::open(SavedPlace place)
{
    // One editor at a time: a second tap while one is open does nothing.
    if (m_opening || !m_openPlace)
        co_return;
    const AliveToken alive = m_alive.token();
    m_opening = true;
    // A copy in the coroutine's frame, so the callback outlives this widget if the page closes
    // during the wait.
    const auto openPlace = m_openPlace;
    try {
        co_await openPlace(std::move(place));
    } catch (...) {
        // Clears the flag before passing the error on; otherwise one failed opening would block
        // every later tap.
        if (alive)
            m_opening = false;
        throw;
    }
    if (!alive)
        co_return;
    m_opening = false;
    co_await load();
}

// Empties the column and fills it again for the current phase, so m_phase and m_places must be set
// before the call.
void GeographyReviewList::build()
{
    while (QLayoutItem* item = m_column->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // Deletion waits for the event loop, so without hiding it the old widget would stay
            // visible over the new content until then.
            widget->hide();
            widget->deleteLater(); // a row may be the one being tapped
        }
        // takeAt() hands the layout item over to the caller; deleting it does not delete the
        // widget it held.
        delete item;
    }
    const AppLocalizations& texts = textsOf(this);
    switch (m_phase) {
    case Phase::loading: {
        auto* bar = new LinearProgress(this);
        bar->setObjectName(QStringLiteral("geography-review-loading"));
        m_column->addWidget(bar);
        break;
    }
    case Phase::failed: {
        auto* retry = new AppButton(ButtonVariant::text, texts.retry(), this);
        retry->setObjectName(QStringLiteral("geography-review-retry"));
        connect(retry, &QPushButton::clicked, this,
            [this] { runDetached(load(), QStringLiteral("geography review")); });
        m_column->addWidget(retry, 0, Qt::AlignLeft);
        break;
    }
    case Phase::shown:
        for (const SavedPlace& place : m_places) {
            PlaceListTileOptions options;
            options.place = place;
            if (m_openPlace)
                options.onTap
                    = [this, place] { runDetached(open(place), QStringLiteral("geography review open")); };
            auto* row = new PlaceListTile(options, this);
            // Places without an id all share the bare prefix as their name.
            row->setObjectName(QStringLiteral("geography-review-") + place.id.value_or(QString()));
            m_column->addWidget(row);
        }
        break;
    }
}

// The page.

GeographyRepairPage::GeographyRepairPage(GeographyRepairArgs args, Environment environment, QWidget* parent)
    : QWidget(parent)
    , m_args(std::move(args))
    , m_lifecycle(environment.lifecycle ? *environment.lifecycle : AppLifecycle::instance())
    , m_clock(environment.clock ? *environment.clock : Clock::system())
{
    setObjectName(QStringLiteral("geography-repair-page"));
    CloudGeographyRepair::Options options;
    options.stopWhenFinished = true;
    options.clock = &m_clock;
    m_repair = std::make_unique<CloudGeographyRepair>(m_args.store, options);
    // Every change the repair reports redraws the status. The widgets that rebuild() needs are
    // made further down, and the constructor itself does not start the repair.
    m_repairListener = ListenerHandle(m_repair.get(), [this] { rebuild(); });
    m_observing.emplace(this, m_lifecycle);

    const AppLocalizations& texts = textsOf(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* bar = new AppBar(texts.completeGeography(), this);
    // The title is long in most languages: two lines rather than a cut.
    bar->setTitleWraps(true, 2);
    layout->addWidget(bar);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll);
    m_column = new QVBoxLayout(content);
    m_column->setContentsMargins(16, 16, 16, 16);
    m_column->setSpacing(12);
    // Stays last: the status goes in at 0 and the review list at 1, and the stretch keeps both at
    // the top of the page.
    m_column->addStretch(1);
    keepReadableColumn(content, 16);
    scroll->setWidget(content);
    layout->addWidget(scroll, 1);
    rebuild();

    const AliveToken alive = m_alive.token();
    // By the next frame the page may already be gone, be hidden, or the app may be in the
    // background, and then nothing is started. If the app comes forward later,
    // didChangeAppLifecycleState() begins observing instead.
    afterNextFrame(this, [this, alive] {
        if (alive && isVisible() && m_lifecycle.resumedOrUnknown())
            runDetached(m_repair->observe(), QStringLiteral("geography status"));
    });
}

// The two subscriptions go first, so that neither a lifecycle change nor a notification sent
// during dispose() can call into a page that is being torn down.
GeographyRepairPage::~GeographyRepairPage()
{
    m_observing.reset();
    m_repairListener.reset();
    m_repair->dispose();
}

// Anything but resumed suspends the repair, including states in which the app is only briefly
// inactive.
void GeographyRepairPage::didChangeAppLifecycleState(LifecycleState state)
{
    if (state == LifecycleState::resumed)
        runDetached(m_repair->observe(), QStringLiteral("geography status"));
    else
        m_repair->suspend();
}

// Decides from the state at the moment of the click, not from the one the button was drawn with.
void GeographyRepairPage::act()
{
    const CloudGeographyRepair& r = *m_repair;
    switch (geographyRepairAction(r.busy(), r.failed(), r.running())) {
    case GeographyRepairAction::none:
        break;
    case GeographyRepairAction::observe:
        runDetached(m_repair->observe(), QStringLiteral("geography status"));
        break;
    case GeographyRepairAction::stop:
        m_repair->stop();
        break;
    case GeographyRepairAction::run:
        runDetached(m_repair->run(), QStringLiteral("geography start"));
        break;
    }
}

// Replaces the whole status block rather than updating it, so the helpers below only add widgets
// and need not undo earlier ones. The focus has to be noted before the old block is hidden, since
// hiding takes it away.
void GeographyRepairPage::rebuild()
{
    const CloudGeographyRepair& r = *m_repair;
    const AppLocalizations& texts = textsOf(this);
    const ThemeData& theme = Theme::of(this);

    // Rebuilding every few seconds must not take keyboard focus away from the button, nor may the
    // moments it is disabled (each poll) lose it.
    if (m_action)
        m_actionFocus = m_action->hasFocus() || (m_actionFocus && !m_action->isEnabled());
    if (m_status) {
        // Later: the button being clicked may be inside it.
        m_column->removeWidget(m_status);
        m_status->hide();
        m_status->deleteLater();
    }
    m_status = new QWidget(this);
    auto* column = new QVBoxLayout(m_status);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    column->addWidget(textLabel(texts.geographyRepairIntro(), theme.text.bodyMedium, theme, m_status));

    addStatusLines(column);
    addProgressLines(column);
    addActionButton(column);
    // Running without a total means there is no fraction to show yet. As soon as the total is
    // above 0, addProgressLines() shows its own bar, so the two do not appear together.
    if (r.running() && r.total() == 0) {
        auto* bar = new LinearProgress(m_status);
        bar->setObjectName(QStringLiteral("geography-starting"));
        column->addWidget(bar);
    }
    // Index 0 keeps the new block above the review list, which stays in place across rebuilds.
    m_column->insertWidget(0, m_status);
    // At once, not on the layout's next turn: the state it shows is the one in force now.
    m_status->show();

    placeReviewList();
    // Suppose the button has focus and a poll begins: the new button is disabled and cannot take
    // it, but m_actionFocus stays true. The next rebuild finds the old button disabled, keeps the
    // flag, and gives focus back once the button is enabled. If the user moved on while it was
    // enabled, the flag turns false and nothing is taken from them.
    if (m_actionFocus && m_action->isEnabled())
        m_action->setFocus();
}

// What the repair is doing: working or waiting (said aloud when it changes), finished, stopped.
void GeographyRepairPage::addStatusLines(QVBoxLayout* column)
{
    const CloudGeographyRepair& r = *m_repair;
    const AppLocalizations& texts = textsOf(this);
    const ThemeData& theme = Theme::of(this);
    QString live;
    if (r.busy() || r.running()) {
        auto* row = new QWidget(m_status);
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->setSpacing(12);
        auto* spinner = new CircularProgress(row, 18);
        rowLayout->addWidget(spinner);
        live = r.waiting() ? texts.geographyWaiting() : texts.geographyWorking();
        QLabel* text = textLabel(live, theme.text.bodyMedium, theme, row);
        text->setObjectName(QStringLiteral("geography-status"));
        text->setAccessibleName(live);
        rowLayout->addWidget(text, 1);
        column->addWidget(row);
        // The label is new on every rebuild, so the text is compared with the last one announced;
        // otherwise each poll would repeat the same sentence aloud.
        if (live != m_announced) {
            // A live region: screen readers say the status when it changes.
            QAccessibleEvent announce(text, QAccessible::Alert);
            QAccessible::updateAccessibility(&announce);
        }
    } else if (r.finished()) {
        QLabel* done = textLabel(texts.geographyFinished(), theme.text.titleMedium, theme, m_status);
        done->setObjectName(QStringLiteral("geography-finished"));
        column->addWidget(done);
        if (r.unresolved() > 0)
            column->addWidget(
                textLabel(texts.geographyUnresolvedHelp(), theme.text.bodyMedium, theme, m_status));
    }
    // Left empty when nothing is working, so a later run announces its status again even if the
    // sentence is the same as last time.
    m_announced = live;
    // Tested apart from the branches above, so this line can follow either of them or stand alone.
    if (r.stopped()) {
        QLabel* stopped = textLabel(texts.geographyStopped(), theme.text.bodyMedium, theme, m_status);
        stopped->setObjectName(QStringLiteral("geography-stopped"));
        column->addWidget(stopped);
    }
}

// How far the repair came, and a failure of its last step.
void GeographyRepairPage::addProgressLines(QVBoxLayout* column)
{
    const CloudGeographyRepair& r = *m_repair;
    const AppLocalizations& texts = textsOf(this);
    const ThemeData& theme = Theme::of(this);
    // Also guards the division below against a total of 0.
    if (r.total() > 0) {
        auto* bar = new LinearProgress(m_status);
        bar->setObjectName(QStringLiteral("geography-progress"));
        // Dividing as doubles keeps the fraction: 30 of 120 gives 0.25. The clamp holds the bar at
        // 1.0 should more be checked than the total says.
        bar->setValue(std::clamp(double(r.checked()) / double(r.total()), 0.0, 1.0));
        const QString progress = texts.geographyRepairProgress(r.checked(), r.total());
        bar->setAccessibleName(progress);
        column->addWidget(bar);
        QLabel* progressText = textLabel(progress, theme.text.bodyMedium, theme, m_status);
        progressText->setObjectName(QStringLiteral("geography-progress-text"));
        progressText->setAccessibleName(progress);
        column->addWidget(progressText);
        column->addWidget(textLabel(texts.geographyRepairResult(r.updated(), r.unresolved()),
            theme.text.bodyMedium, theme, m_status));
    }

    // Independent of the total, so a failure before any count is known is shown too.
    if (r.failed()) {
        QLabel* failure = textLabel(texts.operationFailed(), theme.text.bodyMedium, theme, m_status);
        failure->setObjectName(QStringLiteral("geography-failed"));
        QPalette palette = failure->palette();
        palette.setColor(QPalette::WindowText, theme.colors.error);
        failure->setPalette(palette);
        column->addWidget(failure);
    }
}

void GeographyRepairPage::addActionButton(QVBoxLayout* column)
{
    const CloudGeographyRepair& r = *m_repair;
    const AppLocalizations& texts = textsOf(this);
    QString label;
    switch (geographyRepairLabel(r.failed(), r.running(), r.unresolved())) {
    case GeographyRepairLabel::retry:
        label = texts.retry();
        break;
    case GeographyRepairLabel::stop:
        label = texts.stopGeographyRepair();
        break;
    case GeographyRepairLabel::complete:
        // Despite the name of the case this is an offer, not a report: it is the page title's
        // text, and pressing the button then starts a run.
        label = texts.completeGeography();
        break;
    }
    m_action = new AppButton(
        ButtonVariant::filled, r.running() ? kPauseIcon : kLocationSearchIcon, label, m_status);
    m_action->setObjectName(QStringLiteral("geography-action"));
    // Of the possible actions only a busy repair gives none, so the button is disabled exactly
    // while it is busy.
    m_action->setEnabled(
        geographyRepairAction(r.busy(), r.failed(), r.running()) != GeographyRepairAction::none);
    connect(m_action, &QPushButton::clicked, this, [this] { act(); });
    column->addWidget(m_action, 0, Qt::AlignLeft);
}

// The places left unresolved, listed below once a repair finished with some.
void GeographyRepairPage::placeReviewList()
{
    const CloudGeographyRepair& r = *m_repair;
    const bool review = r.finished() && r.unresolved() > 0;
    // Created once and then kept, so the rebuilds that follow do not load the places again or
    // disturb an open editor.
    if (review && !m_review) {
        m_review = new GeographyReviewList(m_args.store, m_args.openPlace, m_clock, this);
        m_column->insertWidget(1, m_review);
    } else if (!review && m_review) {
        m_column->removeWidget(m_review);
        m_review->hide();
        m_review->deleteLater();
        // Clearing the pointer lets the next finished repair create a new list, which loads the
        // places afresh.
        m_review = nullptr;
    }
}

// Does nothing when the context has no navigator. The empty environment makes the page use the
// app's own lifecycle and the system clock.
QCoro::Task<void> openGeographyRepair(QWidget* context, GeographyRepairArgs args)
{
    Navigator* navigator = Navigator::of(context);
    if (!navigator)
        co_return;
    auto* page = new GeographyRepairPage(std::move(args), {}, navigator);
    co_await navigator->push(new Route(page, Route::Kind::page, QStringLiteral("geography-repair")));
}

} // namespace orvanta
