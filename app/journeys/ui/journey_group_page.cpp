/*
 * Keeps one expense group on screen current and sends the user's changes to it. refresh() loads
 * the group and change() sends an edit; both store the answer in m_group, then call
 * rebuildSection() for the chosen section and redraw() for the bar, the error line and the states
 * around it. A raised m_generation voids the answer of an older load, and m_busy holds back ticks,
 * section switches and further changes while one is under way. The coroutines can outlive the
 * page, so after a wait the alive token has to be tested before a member is touched.
 */
#include "journeys/ui/journey_group_page.h"

#include "app_localizations.h"
#include "core/clock.h"
#include "core/errors.h"
#include "core/worker.h"
#include "journeys/ui/journey_entry_list.h"
#include "journeys/ui/journey_group_settings_sheet.h"
#include "links/journeys.h"
#include "links/neighbour_links.h"
#include "state/appearance_state.h"
#include "toolkit/app_bar.h"
#include "toolkit/buttons.h"
#include "toolkit/navigator.h"
#include "toolkit/progress.h"
#include "toolkit/theme.h"
#include "ui/shared/confirmation_dialog.h"
#include "ui/shared/texts_of.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QUuid>
#include <QVBoxLayout>

namespace orvanta {

namespace {

Q_LOGGING_CATEGORY(lcGroupPage, "orvanta.journeys.group_page")

constexpr char32_t kMoreHorizontalIcon = 0xe5d3; // more_horiz
constexpr char32_t kExportIcon = 0xe2c4; // file_download

// change() keeps such an id until the edit has succeeded, while leave() takes a new one for each
// attempt.
QString freshRequestId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

void emphasise(QLabel* label, const TextStyle& style, const ThemeData& theme)
{
    label->setFont(style.font(theme.fontFamilies));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The section switcher and the headline figure

JourneySectionTabs::JourneySectionTabs(
    QStringList labels, int selected, std::function<void(int)> onSelected, QWidget* parent)
    : QWidget(parent)
    , m_onSelected(std::move(onSelected))
    , m_selected(selected)
    , m_enabled(bool(m_onSelected))
{
    setObjectName(QStringLiteral("journey-section-tabs"));
    auto* row = new QHBoxLayout(this);
    const int outer = AppearanceScope::isCompact(parent ? static_cast<QObject*>(parent) : this) ? 4 : 8;
    row->setContentsMargins(0, outer, 0, outer);
    row->setSpacing(8);
    for (int i = 0; i < labels.size(); ++i) {
        auto* button = new AppButton(ButtonVariant::outlined, labels[i], this);
        button->setObjectName(QStringLiteral("journey-section-") + QString::number(i));
        button->setMinimumHeight(48);
        // Ignoring the width hint, together with the equal stretch below, gives the buttons the
        // same width however long a translated label is.
        button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        // The index is copied for each button, and m_enabled is read at the click, so
        // setSelection() takes effect without new connections.
        connect(button, &QAbstractButton::clicked, this, [this, i] {
            if (m_enabled && m_onSelected)
                m_onSelected(i);
        });
        row->addWidget(button, 1);
        m_buttons << button;
    }
    restyle();
}

// Returns null outside the range, which changeEvent() relies on when it sets the labels again.
QAbstractButton* JourneySectionTabs::button(int index) const
{
    return index >= 0 && index < m_buttons.size() ? m_buttons[index] : nullptr;
}

// Participants and tour have no button here, so while one of them is selected no button is marked.
// Without a callback the buttons stay disabled whatever the caller asks for.
void JourneySectionTabs::setSelection(int selected, bool enabled)
{
    m_selected = selected;
    m_enabled = enabled && m_onSelected;
    restyle();
}

void JourneySectionTabs::restyle()
{
    for (int i = 0; i < m_buttons.size(); ++i) {
        auto* button = static_cast<AppButton*>(m_buttons[i]);
        button->setVariant(i == m_selected ? ButtonVariant::tonal : ButtonVariant::outlined);
        // setChecked() has no effect on a button that is not checkable, so this comes first. A
        // click also flips the checked state by itself; the redraw that follows a section switch
        // comes back here and puts it right, even when the current section was clicked.
        button->setCheckable(true);
        button->setChecked(i == m_selected);
        button->setEnabled(m_enabled);
    }
}

JourneySummary::JourneySummary(
    const QString& label, const QString& value, const QString& valueKey, QWidget* parent)
    : QWidget(parent)
{
    const ThemeData& theme = Theme::of(parent ? static_cast<QWidget*>(parent) : this);
    const int gap = AppearanceScope::isCompact(parent ? static_cast<QObject*>(parent) : this) ? 6 : 12;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, gap, 0, gap);
    column->setSpacing(gap);
    auto* caption = new QLabel(label, this);
    caption->setAlignment(Qt::AlignCenter);
    caption->setWordWrap(true);
    emphasise(caption, theme.text.bodyMedium, theme);
    m_caption = caption;
    column->addWidget(caption);
    auto* figure = new QLabel(value, this);
    // The balances section passes no key for its total, and the figure then stays unnamed.
    if (!valueKey.isEmpty())
        figure->setObjectName(valueKey);
    figure->setAlignment(Qt::AlignCenter);
    figure->setWordWrap(true);
    QFont font = theme.text.headlineSmall.font(theme.fontFamilies);
    font.setWeight(QFont::Medium);
    figure->setFont(font);
    m_figure = figure;
    column->addWidget(figure);
    // Both labels must exist by now, since refreshColors() uses them without a test.
    refreshColors();
}

// Sets the colours on the labels' palettes and not on this widget's, so the call from
// changeEvent() does not trigger another palette event for this widget.
void JourneySummary::refreshColors()
{
    const ThemeData& theme = Theme::of(this);
    for (auto [label, color] : { std::pair { m_caption, theme.colors.onSurfaceVariant },
             std::pair { m_figure, theme.colors.primary } }) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, color);
        label->setPalette(palette);
    }
}

void JourneySummary::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // An event can arrive while the widget is still being built; m_caption tells whether there is
    // a label to colour yet.
    if (isThemeEvent(event->type()) && m_caption)
        refreshColors();
}

// ---------------------------------------------------------------------------------------------
// The page

JourneyGroupPage::JourneyGroupPage(
    JourneyGroupPageArgs args, QWidget* parent, Clock* clock, AppLifecycle* lifecycle)
    : QWidget(parent)
    , m_args(std::move(args))
    , m_clientClock(clock)
    , m_clock(clock ? clock : &Clock::system())
    , m_lifecycle(lifecycle ? lifecycle : &AppLifecycle::instance())
    , m_tab(m_args.initialTab)
{
    // m_clientClock keeps the clock as it was given, null included, and is handed on to the client
    // and the invitation page. m_clock falls back to the system clock, because the page's own
    // timer needs one.
    setObjectName(QStringLiteral("journey-group-page"));
    // The widgets must exist before refresh() starts, because it calls redraw() before its first
    // wait.
    build();
    const AliveToken alive = m_alive.token();
    m_observer = std::make_unique<ScopedLifecycleObserver>(this, *m_lifecycle);
    runDetached(refresh(), QStringLiteral("expense group"));
    m_timer = m_clock->start(
        kRefreshMs,
        [this, alive] {
            if (alive)
                tick();
        },
        true);
    // Without a store there is no session to follow. The listener ignores the value it receives:
    // whatever the change of session was, the page closes.
    if (m_args.store)
        m_session = m_args.store->sessionChanges().listen([this, alive](bool) {
            if (alive)
                sessionChanged();
        });
}

JourneyGroupPage::~JourneyGroupPage()
{
    // The timer, the session listener and the lifecycle observer all call back into this page, so
    // they are stopped here before the members go. Marking the page closed and raising the
    // generation comes first, so that nothing running in between takes it for open.
    m_closed = true;
    ++m_generation;
    if (m_timer)
        m_timer->cancel();
    m_session.cancel();
    m_observer.reset();
}

JourneyGroups& JourneyGroupPage::client()
{
    // The client is made on first use and then kept, so every request of this page goes through
    // the same one.
    if (!m_client)
        m_client.emplace(m_args.store, m_clientClock);
    return *m_client;
}

// Falls back from the loaded group's name to the name the caller passed and then to a general
// title. build() calls it before anything is loaded, so the passed name is what the user sees
// first; an empty one counts as none.
QString JourneyGroupPage::title() const
{
    if (m_group)
        return m_group->name();
    if (m_args.name && !m_args.name->isEmpty())
        return *m_args.name;
    return textsOf(this).journeyTravelGroup();
}

// Names an edit by its content, so the same edit tried twice finds the same request id in
// change(). The action "mute" with muted set to true gives mute:{"muted":true}. Data with the same
// fields put in another order would give another key.
QString JourneyGroupPage::changeKey(const QString& action, const Json& data)
{
    // The ordered JSON text keeps the keys in insertion order, and equal data print alike.
    return action + QLatin1Char(':') + QString::fromStdString(data.dump());
}

// Decides whether a reload may be dropped without drawing. In doubt it answers false, which costs
// one redraw, while a wrong true would leave old figures on screen.
bool JourneyGroupPage::sameGroup(const JourneyGroup& shown, const JourneyGroup& loaded)
{
    const Json& a = shown.json();
    const Json& b = loaded.json();
    // With equal sizes it is enough to find every key of one side in the other; a key that only
    // the second has would make the first lack one too. The body's parts are compared on the same
    // ground further down.
    if (!a.is_object() || !b.is_object() || a.size() != b.size())
        return false;
    const auto revisionA = a.find("revision");
    const auto revisionB = b.find("revision");
    // A group without a revision counts as changed, since the shortcut for the entries rests on
    // it.
    if (revisionA == a.end() || revisionB == b.end() || *revisionA != *revisionB)
        return false;
    // The entries are many and move only with the revision; all the rest is small and compared.
    for (auto it = a.begin(); it != a.end(); ++it) {
        const auto other = b.find(it.key());
        if (other == b.end())
            return false;
        if (it.key() != "body") {
            if (it.value() != *other)
                return false;
            continue;
        }
        const Json& bodyA = it.value();
        const Json& bodyB = *other;
        if (!bodyA.is_object() || !bodyB.is_object())
            return bodyA == bodyB;
        if (bodyA.size() != bodyB.size())
            return false;
        for (auto part = bodyA.begin(); part != bodyA.end(); ++part) {
            const auto otherPart = bodyB.find(part.key());
            if (otherPart == bodyB.end())
                return false;
            // Only the number of entries is compared here: 3000 on both sides under the same
            // revision pass without one being looked at, and 3000 against 3001 do not.
            if (part.key() == "entries") {
                if (!part.value().is_array() || !otherPart->is_array()
                    || part.value().size() != otherPart->size())
                    return false;
                continue;
            }
            if (part.value() != *otherPart)
                return false;
        }
    }
    return true;
}

// Actions without a wording of their own, such as "role" and "remove" from the participants' menu,
// get the general title.
QString JourneyGroupPage::confirmationTitle(const AppLocalizations& texts, const QString& action)
{
    if (action == QLatin1String("delete_entry"))
        return texts.remove();
    if (action == QLatin1String("confirm_payment"))
        return texts.journeyConfirmReceived();
    return texts.confirm();
}

// Stays long: a straight list of the page's widgets, top to bottom.
void JourneyGroupPage::build()
{
    const AppLocalizations& texts = textsOf(parent() ? parent() : this);
    const ThemeData& theme = Theme::of(this);
    const QMargins insets = AppearanceScope::pageInsets(parent() ? parent() : this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // No group is loaded yet, so this shows the passed name or the general title until redraw()
    // sets the loaded one.
    m_bar = new AppBar(title(), this);
    m_bar->setObjectName(QStringLiteral("journey-group-bar"));
    m_menuButton = new IconButton(kMoreHorizontalIcon, texts.journeyGroupSettings(), m_bar);
    m_menuButton->setObjectName(QStringLiteral("journey-group-menu"));
    connect(m_menuButton, &QAbstractButton::clicked, this,
        [this] { runDetached(showGroupSettings(), QStringLiteral("group settings")); });
    // Export was reachable only from the groups list's row menu: the open group offers it too.
    if (NeighbourLinks::of(this).journeyExportPage) {
        // The button is made only if the link exists now, so redraw() has to look it up by this
        // object name and accept that it may be absent.
        auto* exportButton = new IconButton(kExportIcon, texts.exportArchive(), m_bar);
        exportButton->setObjectName(QStringLiteral("journey-group-export"));
        connect(exportButton, &QAbstractButton::clicked, this, [this] {
            // The link is asked for again at the click and copied, and the group is turned into
            // JSON at that moment, so the export takes what is on screen then.
            const auto push = NeighbourLinks::of(this).journeyExportPage;
            if (push && m_group && !m_busy)
                runDetached(
                    push(this, JourneyExportArgs { m_group->json() }), QStringLiteral("journey export"));
        });
        m_bar->addAction(exportButton);
    }
    m_bar->addAction(m_menuButton);
    outer->addWidget(m_bar);

    m_progress = new LinearProgress(this);
    outer->addWidget(m_progress);

    m_errorLabel = new QLabel(this);
    m_errorLabel->setObjectName(QStringLiteral("journey-group-error"));
    m_errorLabel->setWordWrap(true);
    m_errorLabel->setContentsMargins(insets.left(), 8, insets.right(), 0);
    m_errorLabel->setStyleSheet(QStringLiteral("color: %1").arg(theme.colors.error.name()));
    outer->addWidget(m_errorLabel);

    // redraw() picks the pages of this stack by number: 0 is loading, 1 is the retry page, 2 is
    // the group. The order of the addWidget() calls below must stay in step with it.
    m_states = new QStackedWidget(this);
    auto* loading = new QWidget(m_states);
    auto* loadingLayout = new QVBoxLayout(loading);
    loadingLayout->addStretch(1);
    loadingLayout->addWidget(new CircularProgress(loading), 0, Qt::AlignCenter);
    m_loadingText = new QLabel(texts.loading(), loading);
    m_loadingText->setAlignment(Qt::AlignCenter);
    m_loadingText->setWordWrap(true);
    loadingLayout->addWidget(m_loadingText);
    loadingLayout->addStretch(1);
    m_states->addWidget(loading);

    auto* failed = new QWidget(m_states);
    auto* failedLayout = new QVBoxLayout(failed);
    failedLayout->addStretch(1);
    auto* retry = new AppButton(ButtonVariant::outlined, texts.retry(), failed);
    retry->setObjectName(QStringLiteral("journey-group-retry"));
    connect(retry, &QAbstractButton::clicked, this,
        [this] { runDetached(refresh(), QStringLiteral("expense group")); });
    failedLayout->addWidget(retry, 0, Qt::AlignCenter);
    failedLayout->addStretch(1);
    m_retry = retry;
    m_states->addWidget(failed);

    m_shown = new QWidget(m_states);
    m_shownLayout = new QVBoxLayout(m_shown);
    m_shownLayout->setContentsMargins(0, 0, 0, 0);
    m_shownLayout->setSpacing(4);
    // The sections keep their own side margins; the lines above them take the page's.
    auto* header = new QWidget(m_shown);
    auto* headerLayout = new QVBoxLayout(header);
    headerLayout->setContentsMargins(insets.left(), 0, insets.right(), 0);
    headerLayout->setSpacing(4);
    m_shownLayout->addWidget(header);
    m_closedLine = new QLabel(texts.journeyClosed(), m_shown);
    m_closedLine->setObjectName(QStringLiteral("journey-group-closed"));
    m_closedLine->setWordWrap(true);
    m_closedLine->setContentsMargins(0, 8, 0, 0);
    m_closedLine->setStyleSheet(QStringLiteral("color: %1").arg(theme.colors.onSurfaceVariant.name()));
    headerLayout->addWidget(m_closedLine);
    const AliveToken alive = m_alive.token();
    // The labels stand in the order of the first three sections, because the button's index goes
    // to showSection() unchanged. Participants and tour are reached through menu() only.
    m_tabs = new JourneySectionTabs(
        { texts.journeyExpenses(), texts.journeyFund(), texts.journeyBalances() }, m_tab,
        [this, alive](int index) {
            // A switch is refused during a change, whose end rebuilds whatever section is current.
            if (alive && !m_busy)
                showSection(index);
        },
        m_shown);
    headerLayout->addWidget(m_tabs);
    m_heading = new QLabel(m_shown);
    m_heading->setObjectName(QStringLiteral("journey-section-heading"));
    m_heading->setWordWrap(true);
    emphasise(m_heading, theme.text.titleMedium, theme);
    headerLayout->addWidget(m_heading);
    m_states->addWidget(m_shown);
    outer->addWidget(m_states, 1);
    redraw();
}

// m_group must be set: the cases below dereference it without a test, and rebuildSection() returns
// early when there is none.
QWidget* JourneyGroupPage::sectionContent()
{
    QWidget* content = nullptr;
    try {
        switch (m_tab) {
        case expenses:
            content = expenseList(*m_group);
            break;
        case fund:
            content = commonFund(*m_group);
            break;
        case balances:
            content = balanceList(*m_group);
            break;
        case participants:
            content = participantList(*m_group);
            break;
        case tour:
            content = tourSection(*m_group);
            break;
        default:
            break;
        }
    } catch (const std::exception& error) {
        // A group that passed its check does not throw here; should one, the page stays usable.
        qCWarning(lcGroupPage) << "the section could not be drawn:" << error.what();
        delete content;
        content = nullptr;
    }
    if (!content) {
        content = new QWidget;
        // Reached when a builder returned nothing or threw, or when the tab is unknown. The tour
        // section then stays blank, while the others show the failure line.
        if (m_tab != tour) {
            auto* column = new QVBoxLayout(content);
            column->addWidget(failureLine(content));
            column->addStretch(1);
        }
    }
    // The builders return their widget without a parent, and from here the page's content area
    // owns it.
    content->setParent(m_shown);
    return content;
}

// Brings the section in line with m_group and m_tab, either by updating the expense list in place
// or by replacing the whole widget. It does not touch the bar, the tabs or the error line, so
// callers follow or precede it with redraw().
void JourneyGroupPage::rebuildSection()
{
    // The expense list stays and takes in what changed, so thousands of entries are not built again.
    if (m_group && m_section && m_sectionTab == m_tab && m_tab == expenses && m_expenseList) {
        // If the update throws, the code goes on below and builds the list from nothing.
        try {
            updateExpenses(*m_group);
            return;
        } catch (const std::exception& error) {
            qCWarning(lcGroupPage) << "the expenses could not be updated:" << error.what();
        }
    }
    // A rebuild after a change keeps the place the user scrolled to.
    int scrolled = 0;
    // Kept before m_sectionTab is overwritten, to tell a rebuild of the same section from a
    // switch. changeEvent() sets m_sectionTab to -1, which matches no tab and so rules out both
    // the update in place and the return to the old position.
    const int shownTab = m_sectionTab;
    if (m_section)
        if (auto* scroll = m_section->findChild<QScrollArea*>())
            scrolled = scroll->verticalScrollBar()->value();
    if (m_section) {
        m_shownLayout->removeWidget(m_section);
        m_section->hide();
        // The rebuild may have been started by a click inside this very section, so its widgets
        // must live until that event has been handled. It is hidden at once so that old and new
        // are not seen together.
        m_section->deleteLater();
        m_section = nullptr;
    }
    if (!m_group)
        return;
    m_section = sectionContent();
    m_sectionTab = m_tab;
    m_shownLayout->addWidget(m_section, 1);
    // The scroll bar has no range until the new section has been laid out, and a value set now
    // would be cut down to it; hence the wait for the event loop. Going from the fund at 400 to
    // the balances starts at the top, while rebuilding the fund returns to 400.
    if (shownTab == m_tab && scrolled > 0)
        if (QPointer<QScrollArea> scroll = m_section->findChild<QScrollArea*>())
            QTimer::singleShot(0, scroll, [scroll, scrolled] {
                if (scroll)
                    scroll->verticalScrollBar()->setValue(scrolled);
            });
}

// Copies the page's state into the widgets around the section and may be called at any time after
// build(). It makes no section itself, so a changed m_group or m_tab needs rebuildSection() as
// well.
void JourneyGroupPage::redraw()
{
    const AppLocalizations& texts = textsOf(this);
    m_bar->setTitle(title());
    m_menuButton->setVisible(m_group.has_value());
    m_menuButton->setEnabled(!m_busy);
    if (auto* exportButton = m_bar->findChild<QAbstractButton*>(QStringLiteral("journey-group-export"))) {
        exportButton->setVisible(m_group.has_value());
        exportButton->setEnabled(!m_busy);
    }
    m_progress->setVisible(m_loading || m_busy);
    m_errorLabel->setText(m_error);
    m_errorLabel->setVisible(!m_error.isEmpty());
    if (!m_group) {
        // Without a group the page shows either the spinner or the retry button. Once a group is
        // there it stays visible during a loud reload, and only the progress line shows the
        // loading.
        m_states->setCurrentIndex(m_loading ? 0 : 1);
    } else {
        m_states->setCurrentIndex(2);
        m_closedLine->setVisible(m_group->closed());
        m_tabs->setSelection(m_tab, !m_busy);
        // These two sections have no tab that would name them, so they get a heading instead.
        const bool headed = m_tab == participants || m_tab == tour;
        m_heading->setText(m_tab == participants ? texts.journeyParticipants() : texts.journeyGroupTour());
        m_heading->setVisible(headed);
    }
    emit redrawn();
}

bool JourneyGroupPage::isTop() const
{
    // A function set in m_isTop takes the place of the navigator's answer.
    if (m_isTop)
        return m_isTop();
    return Navigator::isCurrent(this);
}

void JourneyGroupPage::tick()
{
    // A load during a change could bring back the state from before it, so the tick is left out
    // and the next one tries again.
    if (!open() || m_busy)
        return;
    // A window behind another one keeps up as well: one user sees another's changes without a click.
    if (!m_lifecycle->onScreen() || !isTop())
        return;
    runDetached(refresh(true), QStringLiteral("expense group"));
}

void JourneyGroupPage::didChangeAppLifecycleState(LifecycleState state)
{
    // Catches up at once instead of waiting for the next tick. Unlike tick() it does not ask
    // whether the page is on top, so a page beneath another one is brought up to date too.
    if (state == LifecycleState::resumed && open() && !m_busy)
        runDetached(refresh(true), QStringLiteral("expense group"));
}

void JourneyGroupPage::sessionChanged()
{
    // Raised even when the page is already closed, so a group loaded under the old session is
    // never taken over.
    ++m_generation;
    if (!open())
        return;
    closePage(true);
}

// The polite way clears what lies above the page and then asks it to go through maybePop(). The
// other way takes the page out without asking, as leave() needs once the membership has ended.
void JourneyGroupPage::closePage(bool polite)
{
    Route* route = Navigator::routeOf(this);
    Navigator* navigator = route ? route->navigator() : nullptr;
    if (!navigator)
        return;
    if (polite) {
        // What this page opened (a sheet, a question, an editor) goes with it.
        if (!route->isCurrent())
            navigator->popUntil([route](Route* candidate) { return candidate == route; });
        // The pointers are passed as arguments and not captured: a coroutine copies its parameters
        // into its own frame, while the captures would die with this temporary lambda. Both are
        // weak and tested again, as route or navigator may be gone when the body runs.
        runDetached(
            [](QPointer<Navigator> navigator, QPointer<Route> route) -> QCoro::Task<void> {
                if (navigator && route && navigator->currentRoute() == route.data())
                    co_await navigator->maybePop();
            }(navigator, route),
            QStringLiteral("close expense group"));
        return;
    }
    // pop() takes the topmost route, so a page that lies beneath another has to be removed by its
    // own route.
    if (route->isCurrent())
        navigator->pop();
    else
        navigator->removeRoute(route);
}

// Loads the group again and shows it. A loud call shows progress and clears the old error at the
// start; a silent one leaves the page alone until the answer is in, and then touches it only if
// something differs.
QCoro::Task<void> JourneyGroupPage::refresh(bool silent)
{
    // One load at a time is enough; a second call returns without queueing.
    if (!open() || m_refreshing)
        co_return;
    const AliveToken alive = m_alive.token();
    m_refreshing = true;
    // Any later step that raises the counter makes this load's answer void. Started at 5, it is
    // dropped if change() has moved the counter to 6 in the meantime.
    const quint64 generation = ++m_generation;
    if (!silent) {
        m_loading = true;
        m_error.clear();
        redraw();
    }
    std::optional<JourneyGroup> loaded;
    try {
        loaded = co_await client().get(m_args.groupId);
    } catch (const std::exception& error) {
        // A failure is only logged here; the empty loaded carries it past the checks below, which
        // have to come first.
        qCInfo(lcGroupPage) << "the group could not be loaded:" << error.what();
    }
    if (!alive)
        co_return;
    // Cleared before the generation is compared, or a dropped answer would block all later loads.
    m_refreshing = false;
    if (!open() || generation != m_generation)
        co_return;
    const bool wasLoading = std::exchange(m_loading, false);
    // Equal data alone is not enough to leave the page as it is: a shown error or a running
    // progress line still has to be taken away, which needs the redraw below.
    if (loaded && m_group && m_error.isEmpty() && !wasLoading && sameGroup(*m_group, *loaded)) {
        // Nothing new: the answer goes without touching the page, and is freed off this thread.
        releaseInWorker(std::move(loaded));
        co_return;
    }
    if (loaded) {
        // A large group takes time to free, so the old one goes to the worker as well.
        if (m_group)
            releaseInWorker(std::move(m_group));
        m_group = std::move(loaded);
        m_error.clear();
    } else {
        // Without a group redraw() switches to the retry page and shows the error above it. This
        // holds for a silent load too.
        m_group.reset();
        m_error = textsOf(this).operationFailed();
    }
    rebuildSection();
    redraw();
}

// Sends one edit and takes over the group that comes back. It returns no result: callers that need
// to know the outcome read it from m_group afterwards, as setNotifications() does. Action and data
// are taken by value because they must last through the waits.
QCoro::Task<void> JourneyGroupPage::change(QString action, Json data, bool confirmation)
{
    if (m_busy || !m_group || !open())
        co_return;
    const AliveToken alive = m_alive.token();
    if (confirmation) {
        const AppLocalizations& texts = textsOf(this);
        ConfirmationQuestion question;
        question.title = confirmationTitle(texts, action);
        question.confirmLabel = texts.confirm();
        question.cancelLabel = texts.cancel();
        question.dialogName = QStringLiteral("journey-change-dialog");
        question.cancelName = QStringLiteral("journey-change-cancel");
        question.confirmName = QStringLiteral("journey-change-confirm");
        const bool confirmed = co_await askConfirmation(this, question);
        // While the question was open, a reload may have emptied m_group or another change may
        // have begun, so the conditions from the start are tested once more, the token first.
        if (!alive || !confirmed || !open() || m_busy || !m_group)
            co_return;
    }
    // The key is made before data is moved away below. If setting b to viewer fails, the id stays
    // in m_requests and a second try of the same edit carries it again; after a success it is
    // removed, and a later equal edit counts as a new one.
    const QString key = changeKey(action, data);
    QString request = m_requests.value(key);
    if (request.isEmpty()) {
        request = freshRequestId();
        m_requests.insert(key, request);
    }
    // Set before redraw() and rebuildSection(), which read it to disable or leave out their
    // controls.
    m_busy = true;
    m_error.clear();
    // Voids a load still in flight, whose answer would show the group as it was before this
    // change.
    ++m_generation;
    redraw();
    rebuildSection();
    // A copy of its own, as m_group can be replaced while the request is under way.
    const JourneyGroup sent = *m_group;
    QString failure;
    try {
        JourneyGroup answered = co_await client().change(sent, action, std::move(data), request);
        if (alive) {
            // The answer settles this edit, so its id goes even if the page has been closed by
            // now; only the shown group depends on open().
            m_requests.remove(key);
            if (open())
                m_group = std::move(answered);
        }
    } catch (const JourneyConflict&) {
        // A conflict gets its own text, and the shown group is kept. The texts are looked up
        // through the page, so they are read only while it is alive.
        failure = alive ? textsOf(this).journeyConflict() : QString();
    } catch (const std::exception& error) {
        qCInfo(lcGroupPage) << "the change" << action << "failed:" << error.what();
        failure = alive ? textsOf(this).operationFailed() : QString();
    }
    if (!alive || !open())
        co_return;
    // Empty after a success. On a failure m_group is unchanged, so the rebuild below brings back
    // the old values with their controls enabled.
    m_error = failure;
    m_busy = false;
    rebuildSection();
    redraw();
}

QCoro::Task<bool> JourneyGroupPage::setNotifications(bool enabled)
{
    const AliveToken alive = m_alive.token();
    Json data = Json::object();
    // The stored flag is the opposite of the switch: turning notifications on sends muted as
    // false.
    data["muted"] = !enabled;
    co_await change(QStringLiteral("mute"), std::move(data));
    // change() does not say whether it worked, so the user's own row is read back. After a failure
    // it still holds the old flag, and the comparison gives false.
    if (!alive || !open() || !m_group)
        co_return false;
    try {
        const QString me = m_group->myId();
        for (const Json& row : m_group->rows()) {
            if (row.is_object() && row.contains("id") && row["id"].is_string()
                && QString::fromStdString(row["id"].get<std::string>()) == me) {
                // A row without a boolean flag counts as not changed, whichever way the switch was
                // turned.
                const auto muted = row.find("muted");
                co_return muted != row.end() && muted->is_boolean() && muted->get<bool>() == !enabled;
            }
        }
    } catch (const std::exception&) { }
    co_return false;
}

QCoro::Task<void> JourneyGroupPage::showGroupSettings()
{
    if (m_busy || !m_group || !open())
        co_return;
    const AliveToken alive = m_alive.token();
    JourneyGroupSettingsSheet::NotificationsChanged onChanged
        = [this, alive](bool enabled) -> QCoro::Task<bool> {
        if (!alive)
            co_return false;
        co_return co_await setNotifications(enabled);
    };
    // The notification switch works through onChanged while the sheet is open. The other entries
    // come back as the choice, and an empty one means there is nothing to do.
    const QString choice = co_await JourneyGroupSettingsSheet::ask(this, *m_group, std::move(onChanged));
    if (!alive || !open() || choice.isEmpty())
        co_return;
    co_await menu(choice);
}

// Carries out a choice from the settings sheet. Closing and reopening pass the choice itself on as
// the action, with empty data and a question first. The refresh is the loud one, since the user
// asked for it. A choice that matches none of these does nothing.
QCoro::Task<void> JourneyGroupPage::menu(QString choice)
{
    if (!open())
        co_return;
    if (choice == JourneyGroupSettingsSheet::kParticipants)
        showSection(participants);
    else if (choice == JourneyGroupSettingsSheet::kTour)
        showSection(tour);
    else if (choice == JourneyGroupSettingsSheet::kRefresh)
        co_await refresh();
    else if (choice == JourneyGroupSettingsSheet::kClose || choice == JourneyGroupSettingsSheet::kReopen)
        co_await change(choice, Json::object(), true);
    else if (choice == JourneyGroupSettingsSheet::kLeave)
        co_await leave();
}

void JourneyGroupPage::showSection(int tab)
{
    // The range test relies on expenses being the first and tour the last of the sections.
    // Choosing the current one again is allowed and simply draws it anew.
    if (tab < expenses || tab > tour || !open())
        return;
    m_tab = tab;
    rebuildSection();
    redraw();
}

// Calls the client directly and not through change(), because success leads to closing the page
// and not to a new group to show.
QCoro::Task<void> JourneyGroupPage::leave()
{
    if (!m_group || !open())
        co_return;
    const AliveToken alive = m_alive.token();
    const AppLocalizations& texts = textsOf(this);
    ConfirmationQuestion question;
    question.title = texts.journeyLeave();
    question.text = m_group->name();
    question.confirmLabel = texts.confirm();
    question.cancelLabel = texts.cancel();
    question.dialogName = QStringLiteral("journey-leave-dialog");
    question.cancelName = QStringLiteral("journey-leave-cancel");
    question.confirmName = QStringLiteral("journey-leave-confirm");
    const bool confirmed = co_await askConfirmation(this, question);
    if (!alive || !confirmed || !open() || !m_group)
        co_return;
    // Read after the question, so a reload that came in while it was open is counted.
    const qint64 revision = m_group->revision();
    bool left = false;
    try {
        co_await client().call(
            QStringLiteral("leave"), Json::object(), revision, m_args.groupId, freshRequestId());
        // Closing waits until the token has been tested below; here the page may already be gone.
        left = true;
    } catch (const std::exception& error) {
        qCInfo(lcGroupPage) << "the group could not be left:" << error.what();
    }
    if (!alive || !open())
        co_return;
    if (left) {
        // The plain close: the user has confirmed leaving, so the page is not asked again.
        closePage(false);
        co_return;
    }
    m_error = textsOf(this).operationFailed();
    redraw();
}

void JourneyGroupPage::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The event can come before build() is through. m_tabs is the last made of the widgets given
    // new texts here, so once it exists the others do too.
    if (event->type() == QEvent::LanguageChange && m_tabs) {
        const AppLocalizations& texts = textsOf(this);
        m_loadingText->setText(texts.loading());
        static_cast<QAbstractButton*>(m_retry)->setText(texts.retry());
        m_closedLine->setText(texts.journeyClosed());
        m_menuButton->setHelpText(texts.journeyGroupSettings());
        const QStringList labels { texts.journeyExpenses(), texts.journeyFund(), texts.journeyBalances() };
        for (int i = 0; i < labels.size(); ++i)
            if (QAbstractButton* button = m_tabs->button(i))
                button->setText(labels[i]);
        // Every text of the section is made again, not only the rows'.
        m_sectionTab = -1;
        rebuildSection();
        redraw();
    }
}

QCoro::Task<void> openJourneyGroupPage(QWidget* context, const JourneyGroupPageArgs& args)
{
    Navigator* navigator = Navigator::of(context);
    if (!navigator)
        co_return;
    // args is a reference, which is fine in this coroutine only because the page copies it before
    // the first wait. The task ends when the page is closed again.
    co_await navigator->pushPage(new JourneyGroupPage(args, navigator), QStringLiteral("journey-group"));
}

} // namespace orvanta
