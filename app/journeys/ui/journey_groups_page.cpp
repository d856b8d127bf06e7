/*
 * Shows the user's expense groups and open invitations, and starts opening, sharing, printing,
 * deleting, creating and answering from there. refresh() loads both lists, redraw() turns them
 * into cards and reuses those whose data did not change, and updateControls() enables or disables
 * what is on screen. m_refreshing, m_busy, m_deleting and m_responding keep the actions from
 * overlapping. m_generation grows with each load and session change, so a coroutine that waited
 * can tell that its data is out of date. After a wait, the alive token has to be tested before
 * members are used.
 */
#include "journeys/ui/journey_groups_page.h"

#include "app_localizations.h"
#include "core/clock.h"
#include "core/errors.h"
#include "journeys/logic/journey_group.h"
#include "journeys/logic/journey_money.h"
#include "journeys/ui/journey_invite_page.h"
#include "links/account.h"
#include "links/neighbour_links.h"
#include "services/travel_operation.h"
#include "state/appearance_state.h"
#include "toolkit/app_bar.h"
#include "toolkit/buttons.h"
#include "toolkit/dialogs.h"
#include "toolkit/icons.h"
#include "toolkit/list_row.h"
#include "toolkit/menus.h"
#include "toolkit/navigator.h"
#include "toolkit/progress.h"
#include "toolkit/row_menu.h"
#include "toolkit/snackbar.h"
#include "toolkit/text_field.h"
#include "toolkit/theme.h"
#include "ui/shared/archive_swipe_row.h"
#include "ui/shared/bordered_list_entry.h"
#include "ui/shared/confirmation_dialog.h"
#include "ui/shared/initial_capitalization.h"
#include "ui/shared/labeled_input.h"
#include "ui/shared/main_add_button.h"
#include "ui/shared/texts_of.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QPointer>
#include <QScrollArea>
#include <QStackedWidget>
#include <QUuid>
#include <QVBoxLayout>

namespace orvanta {

namespace {

Q_LOGGING_CATEGORY(lcGroupsPage, "orvanta.journeys.groups_page")

constexpr char32_t kRouteIcon = 0xeacd; // route
constexpr char32_t kWalletIcon = 0xe850; // account_balance_wallet
constexpr char32_t kPrintIcon = 0xe8ad; // print
constexpr char32_t kShareIcon = 0xe80d; // share
constexpr char32_t kDeleteIcon = 0xe872; // delete
constexpr char32_t kRefreshIcon = 0xe5d5; // refresh
constexpr int kEntryHeight = 76;

// Reads a text field; a row that is no object, a missing key and a value of another type all give
// an empty text. contains() has to come first, because indexing a const Json with a missing key is
// not allowed.
QString text(const Json& row, const char* key)
{
    if (!row.is_object() || !row.contains(key) || !row[key].is_string())
        return {};
    return QString::fromStdString(row[key].get<std::string>());
}

// A total that is missing or not a whole number reads as 0 rather than dropping the row.
qint64 rowTotal(const Json& row)
{
    if (!row.is_object() || !row.contains("balances") || !row["balances"].is_object())
        return 0;
    // value() returns a new Json, which the const reference keeps alive until the function ends.
    const Json& total = row["balances"].value("total", Json());
    if (total.is_number_integer())
        return total.get<qint64>();
    // A fraction is rounded to the nearest whole number, halves away from zero: 1250.5 gives 1251
    // and -1250.5 gives -1251. Infinity and NaN give 0, since they have no whole-number
    // counterpart.
    if (total.is_number_float()) {
        const double value = total.get<double>();
        return std::isfinite(value) ? qint64(std::llround(value)) : 0;
    }
    return 0;
}

// True only for a real boolean true; 1, "true" and a missing key read as false.
bool rowFlag(const Json& row, const char* key)
{
    return row.is_object() && row.contains(key) && row[key].is_boolean() && row[key].get<bool>();
}

// No value means the row carries no whole-number revision. deleteGroup() then sends null as the
// expected revision.
std::optional<qint64> rowRevision(const Json& row)
{
    if (row.is_object() && row.contains("revision") && row["revision"].is_number_integer())
        return row["revision"].get<qint64>();
    return std::nullopt;
}

} // namespace

// An unknown or empty role is named like a viewer, the role with the fewest rights of the three.
QString roleName(const AppLocalizations& texts, const QString& role)
{
    if (role == QLatin1String("owner"))
        return texts.journeyOrganizer();
    if (role == QLatin1String("editor"))
        return texts.journeyEditor();
    return texts.journeyViewer();
}

// ---------------------------------------------------------------------------------------------
// The list row

JourneyGroupListEntry::JourneyGroupListEntry(JourneyGroupListEntryArgs args, QWidget* parent)
    : QWidget(parent)
    , m_args(std::move(args))
{
    const AppLocalizations& texts = textsOf(parent ? parent : this);
    ArchiveSwipeRow::Config config;
    // The swipe row asks for its content through this callback, with narrowed telling whether the
    // action panel takes part of the width.
    config.builder = [this](bool narrowed) { return buildContent(narrowed); };
    config.enabled = m_args.enabled;
    // An action exists only if its callback was given, so the caller decides what a row offers by
    // leaving callbacks empty. The order here is the order of the actions: print, share, delete.
    if (m_args.onPrint) {
        ArchiveSwipeAction print;
        print.icon = kPrintIcon;
        print.label = texts.journeyPrint();
        print.onPressed = m_args.onPrint;
        config.actions.push_back(std::move(print));
    }
    if (m_args.onShare) {
        ArchiveSwipeAction share;
        share.icon = kShareIcon;
        share.label = texts.share();
        share.style = ArchiveSwipeActionStyle::share;
        share.onPressed = m_args.onShare;
        config.actions.push_back(std::move(share));
    }
    if (m_args.onDelete) {
        ArchiveSwipeAction remove;
        remove.icon = kDeleteIcon;
        remove.label = texts.journeyDeleteGroup();
        remove.shortLabel = texts.deleteShortLabel();
        remove.style = ArchiveSwipeActionStyle::destructive;
        remove.onPressed = m_args.onDelete;
        config.actions.push_back(std::move(remove));
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // JourneyGroupsPage::entry() finds a row by comparing the swipe row's identity with this same
    // prefix and id, so the two places have to change together.
    m_swipe = new ArchiveSwipeRow(std::move(config), QStringLiteral("expense-group-swipe-") + m_args.id);
    m_swipe->setObjectName(QStringLiteral("expense-group-swipe-") + m_args.id);
    // A mouse or keyboard reaches Print, Share and Delete through the row's menu as it does on every
    // other list; swiping stays for touch and trackpads.
    QPointer<ArchiveSwipeRow> swipe(m_swipe);
    // The callback holds a QPointer, which turns null when the swipe row is deleted; a menu asked
    // for after that is empty.
    RowMenu::attach(m_swipe, [swipe] { return swipe ? swipe->menuEntries() : QList<RowMenuEntry> {}; });
    layout->addWidget(new BorderedListEntry(m_swipe, 10, std::nullopt, this));
}

QStringList JourneyGroupListEntry::actionLabels() const
{
    QStringList labels;
    for (const ArchiveSwipeAction& action : m_swipe->config().actions)
        labels << action.label;
    return labels;
}

// updateControls() calls this on every change of state, so an unchanged value returns before the
// swipe row is given a new configuration.
void JourneyGroupListEntry::setRowEnabled(bool enabled)
{
    if (m_args.enabled == enabled)
        return;
    m_args.enabled = enabled;
    ArchiveSwipeRow::Config config = m_swipe->config();
    config.enabled = enabled;
    m_swipe->setConfig(std::move(config));
}

// Separate from setRowEnabled(), because a group may be opened while the list reloads, whereas its
// swipe actions may not be used then. The value is stored as well, so content built later starts
// in the right state.
void JourneyGroupListEntry::setOpenEnabled(bool enabled)
{
    m_openEnabled = enabled;
    if (m_open)
        m_open->setEnabled(enabled);
}

// Creates the row's content for the wide or the narrowed form and remembers it in m_open, so that
// setOpenEnabled() reaches the widget built last. The narrowed form is a plain label without a tap
// handler.
QWidget* JourneyGroupListEntry::buildContent(bool narrowed)
{
    if (narrowed) {
        // The panel takes the room: only the name stays, cut after four lines.
        auto* name = new QLabel(m_args.name);
        name->setObjectName(QStringLiteral("journey-open-") + m_args.id);
        name->setWordWrap(true);
        name->setMinimumHeight(kEntryHeight);
        // Four lines plus the 12 above and the 12 below: a line spacing of 20 gives 4 * 20 + 24 =
        // 104.
        name->setMaximumHeight(name->fontMetrics().lineSpacing() * 4 + 24);
        name->setContentsMargins(16, 12, 16, 12);
        name->setEnabled(m_openEnabled);
        m_open = name;
        return name;
    }
    auto* row = new ListRow;
    row->setObjectName(QStringLiteral("journey-open-") + m_args.id);
    row->setLeadingIcon(m_args.icon, 26);
    row->setTitle(m_args.name);
    row->setSubtitle(m_args.subtitle);
    row->setTrailingIcon(MaterialIcons::chevronRight);
    row->setMinimumHeight(kEntryHeight);
    // The arguments and the flag are read at the time of the tap, not when the row is built.
    row->setOnTap([this] {
        if (m_openEnabled && m_args.onOpen)
            m_args.onOpen();
    });
    row->setEnabled(m_openEnabled);
    m_open = row;
    return row;
}

// ---------------------------------------------------------------------------------------------
// The create dialog

NewJourneyGroupDialog::NewJourneyGroupDialog(JourneyGroups client, QWidget* parent)
    : QWidget(parent)
    , m_client(std::move(client))
{
    // Builds the form and ends with refresh(), which hides the failure text and the progress bar
    // until they are needed.
    setObjectName(QStringLiteral("journey-new-group"));
    const AppLocalizations& texts = textsOf(parent ? parent : this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    m_name = new TextField(this);
    m_name->setObjectName(QStringLiteral("journey-group-name"));
    m_name->input()->setMaxLength(kNameLength);
    m_name->addFormatter(std::make_shared<InitialCapitalization>());
    column->addWidget(new LabeledInput(texts.name(), m_name, {}, nullptr, false, this));

    m_currency = new DropDown(this);
    m_currency->setObjectName(QStringLiteral("journey-group-currency"));
    for (const QString& code : journeyCurrencies)
        m_currency->addEntry(code, code);
    m_currency->setCurrentValue(QStringLiteral("EUR"));
    column->addWidget(new LabeledInput(texts.journeyCurrency(), m_currency, {}, nullptr, false, this));

    m_failure = new QLabel(texts.operationFailed(), this);
    m_failure->setObjectName(QStringLiteral("journey-group-failure"));
    m_failure->setWordWrap(true);
    m_failure->setStyleSheet(QStringLiteral("color: %1").arg(Theme::of(this).colors.error.name()));
    column->addWidget(m_failure);
    m_progress = new LinearProgress(this);
    column->addWidget(m_progress);

    auto* actions = new QWidget(this);
    auto* row = new QHBoxLayout(actions);
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch(1);
    auto* cancel = new AppButton(ButtonVariant::text, texts.cancel(), actions);
    cancel->setObjectName(QStringLiteral("journey-create-cancel"));
    connect(cancel, &QAbstractButton::clicked, this, [this] {
        if (!m_saving)
            closeRoute(this);
    });
    auto* save = new AppButton(ButtonVariant::filled, texts.save(), actions);
    save->setObjectName(QStringLiteral("journey-create-group"));
    save->setDefault(true);
    // The button and the name field's submit both start save(). If both fire for one key press,
    // the m_saving check drops the second.
    connect(save, &QAbstractButton::clicked, this,
        [this] { runDetached(this->save(), QStringLiteral("create group")); });
    connect(m_name, &TextField::submitted, this,
        [this] { runDetached(this->save(), QStringLiteral("create group")); });
    row->addWidget(cancel);
    row->addWidget(save);
    m_cancel = cancel;
    m_save = save;
    column->addWidget(actions);
    refresh();
}

void NewJourneyGroupDialog::setCurrency(const QString& code)
{
    m_currency->setCurrentValue(code);
}

// Gives a repeated attempt with the same input the same request id, and changed input a new one.
// If "Rome" in EUR fails and is sent again, the id stays; after a switch to USD a new id is made.
// The zero character between the parts keeps "AB" + "C" apart from "A" + "BC".
QString NewJourneyGroupDialog::requestFor(const QString& name, const QString& currency)
{
    const QString key = name + QChar(0) + currency;
    if (m_request.isEmpty() || key != m_requestKey) {
        m_request = QUuid::createUuid().toString(QUuid::WithoutBraces);
        m_requestKey = key;
    }
    return m_request;
}

// Sends the form once and closes the dialog with the new group. A name of blanks only, or a call
// during a running attempt, does nothing. On failure the dialog stays open with the input kept, so
// the user can try again.
QCoro::Task<void> NewJourneyGroupDialog::save()
{
    const QString name = m_name->text().trimmed();
    if (m_saving || name.isEmpty())
        co_return;
    // Name, currency and request id are taken before the wait, so they belong together.
    const QString currency = m_currency->currentValue().toString();
    const QString request = requestFor(name, currency);
    const AliveToken alive = m_alive.token();
    m_saving = true;
    m_failed = false;
    refresh();
    std::optional<Json> created;
    try {
        const JourneyGroup group = co_await m_client.create(name, currency, request);
        created = group.json();
    } catch (const std::exception& error) {
        qCInfo(lcGroupsPage) << "the group could not be created:" << error.what();
    }
    if (!alive)
        co_return;
    // m_saving is cleared and refresh() called before the route is closed, which lifts the block
    // on popping that was set for the attempt.
    m_saving = false;
    m_failed = !created;
    refresh();
    // The group travels as JSON text, because ask() accepts only a QString result and parses it
    // again.
    if (created) {
        emit saved(QVariant::fromValue(QString::fromStdString(created->dump())));
        closeRoute(this, QString::fromStdString(created->dump()));
    }
}

// Brings the form in line with m_saving and m_failed; call it after changing either.
void NewJourneyGroupDialog::refresh()
{
    m_failure->setVisible(m_failed);
    m_progress->setVisible(m_saving);
    m_name->setEnabled(!m_saving);
    m_currency->setEnabled(!m_saving);
    m_cancel->setEnabled(!m_saving);
    m_save->setEnabled(!m_saving);
    // Neither the back action nor a tap beside the dialog may drop an attempt that is under way.
    if (Route* route = Navigator::routeOf(this))
        route->setPopAllowed(!m_saving);
}

// Returns the created group, or nothing if the dialog was cancelled or the result does not parse.
// A caller cannot tell these two apart.
QCoro::Task<std::optional<Json>> NewJourneyGroupDialog::ask(QWidget* context, JourneyGroups client)
{
    auto* dialog = new AppDialog(textsOf(context).journeyNewGroup());
    dialog->setObjectName(QStringLiteral("journey-new-group-dialog"));
    dialog->setBody(new NewJourneyGroupDialog(std::move(client), dialog));
    const QVariant result = co_await showAppDialog(context, dialog, true, false);
    if (result.metaType() != QMetaType::fromType<QString>())
        co_return std::nullopt;
    try {
        co_return Json::parse(result.toString().toStdString());
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
}

// ---------------------------------------------------------------------------------------------
// The page

JourneyGroupsPage::JourneyGroupsPage(
    JourneyGroupsArgs args, QWidget* parent, Clock* clock, AppLifecycle* lifecycle)
    : QWidget(parent)
    , m_args(std::move(args))
    , m_clock(clock ? clock : &Clock::system())
    , m_lifecycle(lifecycle ? lifecycle : &AppLifecycle::instance())
    , m_client(m_args.store, clock)
{
    // build() has to come first, since the callbacks set up below and the first refresh() all work
    // on its widgets.
    setObjectName(QStringLiteral("journey-groups-page"));
    build();
    const AliveToken alive = m_alive.token();
    m_observer = std::make_unique<ScopedLifecycleObserver>(this, *m_lifecycle);
    // Without a store there is no session to follow. The token in the callback covers a signal
    // that arrives after the page is gone.
    if (m_args.store)
        m_session = m_args.store->sessionChanges().listen([this, alive](bool) {
            if (alive)
                sessionChanged();
        });
    m_timer = m_clock->start(
        kRefreshMs,
        [this, alive] {
            if (alive)
                tick();
        },
        true);
    runDetached(refresh(), QStringLiteral("expense groups"));
}

// Closing the page and raising the generation come before the cancelling, so that work still under
// way counts as out of date. Coroutines that resume later stop at their alive token.
JourneyGroupsPage::~JourneyGroupsPage()
{
    m_closed = true;
    ++m_generation;
    if (m_timer)
        m_timer->cancel();
    m_session.cancel();
}

// Stays long: a straight list of the page's widgets, top to bottom.
void JourneyGroupsPage::build()
{
    const AppLocalizations& texts = textsOf(this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* bar = new AppBar(m_args.title, this);
    bar->setObjectName(QStringLiteral("journey-groups-bar"));
    outer->addWidget(bar);

    auto* body = new QWidget(this);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(AppearanceScope::pageInsets(parent() ? parent() : this));
    column->setSpacing(8);
    outer->addWidget(body, 1);

    auto* header = new QHBoxLayout;
    m_heading = new QLabel(texts.groupExpensesTitle(), body);
    m_heading->setObjectName(QStringLiteral("journey-groups-heading"));
    m_heading->setWordWrap(true);
    // A QFont is sized either in points or in pixels, and the unused size reads as -1. A font of
    // 12 points becomes 15, one of 16 pixels becomes 20.
    QFont headingFont = m_heading->font();
    // The theme sizes its fonts in pixels or in points; either way the heading stands a step above.
    if (headingFont.pointSizeF() > 0)
        headingFont.setPointSizeF(headingFont.pointSizeF() * 1.25);
    else if (headingFont.pixelSize() > 0)
        headingFont.setPixelSize(qRound(headingFont.pixelSize() * 1.25));
    headingFont.setWeight(QFont::DemiBold);
    m_heading->setFont(headingFont);
    header->addWidget(m_heading, 1);
    // The spinner and the refresh button share this place; updateControls() shows one of them at a
    // time.
    m_refreshProgress = new CircularProgress(body, 20);
    header->addWidget(m_refreshProgress);
    m_refreshButton = new IconButton(kRefreshIcon, texts.retry(), body);
    m_refreshButton->setObjectName(QStringLiteral("journey-groups-refresh"));
    connect(m_refreshButton, &QAbstractButton::clicked, this,
        [this] { runDetached(refresh(), QStringLiteral("expense groups")); });
    header->addWidget(m_refreshButton);
    column->addLayout(header);

    // For a failed reload while earlier rows are still shown. A failed first load uses the error
    // page of the stack instead.
    m_failureLine = new QLabel(texts.operationFailed(), body);
    m_failureLine->setObjectName(QStringLiteral("journey-groups-failed"));
    m_failureLine->setWordWrap(true);
    m_failureLine->setStyleSheet(QStringLiteral("color: %1").arg(Theme::of(this).colors.error.name()));
    column->addWidget(m_failureLine);

    // The order of adding fixes the indexes that redraw() and updateControls() use: 0 is loading,
    // 1 the error with its retry button, 2 the list.
    m_states = new QStackedWidget(body);
    auto* loading = new QWidget(m_states);
    auto* loadingLayout = new QVBoxLayout(loading);
    loadingLayout->addWidget(new CircularProgress(loading), 0, Qt::AlignCenter);
    m_states->addWidget(loading);

    auto* error = new QWidget(m_states);
    auto* errorLayout = new QVBoxLayout(error);
    errorLayout->addStretch(1);
    m_errorText = new QLabel(texts.operationFailed(), error);
    m_errorText->setObjectName(QStringLiteral("journey-groups-error"));
    m_errorText->setAlignment(Qt::AlignCenter);
    m_errorText->setWordWrap(true);
    errorLayout->addWidget(m_errorText);
    auto* retry = new AppButton(ButtonVariant::outlined, texts.retry(), error);
    retry->setObjectName(QStringLiteral("journey-groups-retry"));
    connect(retry, &QAbstractButton::clicked, this,
        [this] { runDetached(refresh(), QStringLiteral("expense groups")); });
    errorLayout->addWidget(retry, 0, Qt::AlignCenter);
    errorLayout->addStretch(1);
    m_retry = retry;
    m_states->addWidget(error);

    auto* scroll = new QScrollArea(m_states);
    scroll->setObjectName(QStringLiteral("journey-groups-list"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    m_listContent = new QWidget(scroll);
    m_list = new QVBoxLayout(m_listContent);
    // Room below the last row for the add button.
    m_list->setContentsMargins(0, 0, 0, 96);
    m_list->setSpacing(0);
    scroll->setWidget(m_listContent);
    m_states->addWidget(scroll);
    column->addWidget(m_states, 1);

    m_add = mainAddButtonOverlay(
        body, QStringLiteral("new-journey-group"),
        [this] { runDetached(create(), QStringLiteral("new expense group")); }, texts.journeyNewGroup());
    // Nothing is loaded yet, so this first call puts the loading page in front.
    redraw();
}

// m_isTop, when set, replaces the question to the navigator.
bool JourneyGroupsPage::isTop() const
{
    if (m_isTop)
        return m_isTop();
    return Navigator::isCurrent(this);
}

// The timer's reload. It holds back while an answer, a deletion or another action runs: refresh()
// would raise m_generation, and share(), print() and deleteGroup() compare that number after their
// waits and give up if it changed.
void JourneyGroupsPage::tick()
{
    if (!open() || m_responding || m_deleting || m_busy)
        return;
    // A window behind another one keeps up as well: one user sees another's changes without a click.
    if (!m_lifecycle->onScreen() || !isTop())
        return;
    runDetached(refresh(), QStringLiteral("expense groups"));
}

// Coming back to the app reloads at once instead of waiting for the timer. refresh() itself
// ignores the call if a load is already running.
void JourneyGroupsPage::didChangeAppLifecycleState(LifecycleState state)
{
    if (state == LifecycleState::resumed && open())
        runDetached(refresh(), QStringLiteral("expense groups"));
}

// Drops everything that belonged to the earlier session and loads again. The lists are emptied and
// redrawn before the new load starts, so the old rows do not stay on screen during it.
void JourneyGroupsPage::sessionChanged()
{
    if (!open())
        return;
    // A load still under way finds another generation when it resumes and discards its result.
    ++m_generation;
    // That older load no longer clears this flag, and with the flag set the refresh() below would
    // return without loading.
    m_refreshing = false;
    m_loaded = false;
    m_failed = false;
    m_groups.clear();
    m_invitations.clear();
    redraw();
    runDetached(refresh(), QStringLiteral("expense groups"));
}

// Loads groups and invitations and replaces the shown lists only if both arrive. If either fails,
// the earlier lists and m_loaded stay as they were and only m_failed is set, so the user keeps the
// old rows with a failure line above them. A call during a running load does nothing.
QCoro::Task<void> JourneyGroupsPage::refresh()
{
    if (!open() || m_refreshing)
        co_return;
    const AliveToken alive = m_alive.token();
    const quint64 generation = ++m_generation;
    m_refreshing = true;
    updateControls();
    // Both lists are asked at once; the page shows them only together.
    QCoro::Task<QList<Json>> groupsTask = m_client.list(QStringLiteral("list"));
    QCoro::Task<QList<Json>> invitationsTask = m_client.list(QStringLiteral("invitations"));
    std::optional<QList<Json>> groups;
    std::optional<QList<Json>> invitations;
    try {
        groups = co_await std::move(groupsTask);
    } catch (const std::exception& error) {
        qCInfo(lcGroupsPage) << "the groups could not be loaded:" << error.what();
    }
    // Awaited in a try block of its own, so a failure of the groups does not keep the invitations
    // from being awaited and their failure logged.
    try {
        invitations = co_await std::move(invitationsTask);
    } catch (const std::exception& error) {
        qCInfo(lcGroupsPage) << "the invitations could not be loaded:" << error.what();
    }
    // alive is tested first, because the other checks read members. A load that has been overtaken
    // leaves m_refreshing alone, since the flag now belongs to the newer one.
    if (!alive || !open() || generation != m_generation)
        co_return;
    if (groups && invitations) {
        m_groups = *groups;
        m_invitations = *invitations;
        m_loaded = true;
        m_failed = false;
    } else {
        m_failed = true;
    }
    m_refreshing = false;
    redraw();
}

// With openGroupId set, only the group or invitation with that id is shown; without it every row
// passes.
bool JourneyGroupsPage::matches(const Json& row) const
{
    return !m_args.openGroupId || text(row, "id") == *m_args.openGroupId;
}

JourneyGroupListEntry* JourneyGroupsPage::entry(const QString& id) const
{
    for (JourneyGroupListEntry* entry : m_entries)
        if (entry->swipe()->identity() == QStringLiteral("expense-group-swipe-") + id)
            return entry;
    return nullptr;
}

// Lists the cards that should be visible, invitations before groups. The prefixes keep an
// invitation and a group with the same id apart, as in "invitation-7" and "group-7". The pointers
// lead into m_invitations and m_groups and hold only until those lists change.
QList<std::pair<QString, const Json*>> JourneyGroupsPage::wantedCards() const
{
    QList<std::pair<QString, const Json*>> wanted;
    if (!m_loaded)
        return wanted;
    for (const Json& row : m_invitations)
        if (matches(row))
            wanted.append({ QStringLiteral("invitation-") + text(row, "id"), &row });
    for (const Json& row : m_groups)
        if (matches(row))
            wanted.append({ QStringLiteral("group-") + text(row, "id"), &row });
    return wanted;
}

// Returns the card for a row, taken from previous if both key and row data are equal, otherwise
// newly built. A reused card is removed from previous, so what is left there at the end is exactly
// what redraw() must delete. With anew set, nothing is reused.
JourneyGroupsPage::ShownCard JourneyGroupsPage::shownCard(
    const QString& key, const Json& row, QList<ShownCard>& previous, bool anew)
{
    const auto kept = anew ? previous.end()
                           : std::find_if(previous.begin(), previous.end(),
                               [&](const ShownCard& shown) { return shown.key == key && shown.row == row; });
    if (kept != previous.end()) {
        ShownCard card = std::move(*kept);
        previous.erase(kept);
        return card;
    }
    if (key.startsWith(u"invitation-")) {
        // invitationCard() appends its two buttons to m_answerButtons, and the part from the old
        // size on is this card's own: with 4 buttons before, mid(4) gives the 2 new ones. They are
        // kept with the card, so a reused card can supply them again.
        const qsizetype before = m_answerButtons.size();
        ShownCard card { key, row, invitationCard(row), nullptr, {} };
        card.buttons = m_answerButtons.mid(before);
        return card;
    }
    JourneyGroupListEntry* entry = groupEntry(row);
    return ShownCard { key, row, entry, entry, {} };
}

// Brings the list in line with the loaded data. If the keys and rows equal the shown cards in the
// same order, the widgets are left alone; otherwise the layout is emptied and filled again from
// reused and new cards. Both ways end with updateControls() and the redrawn signal.
void JourneyGroupsPage::redraw(bool anew)
{
    const AppLocalizations& texts = textsOf(this);
    const QList<std::pair<QString, const Json*>> wanted = wantedCards();
    const bool same = !anew && m_loaded && m_empty == nullptr && !wanted.isEmpty()
        && wanted.size() == m_cards.size()
        && std::equal(
            wanted.begin(), wanted.end(), m_cards.begin(), [](const auto& want, const ShownCard& card) {
                return want.first == card.key && *want.second == card.row;
            });
    if (same) {
        // Nothing to draw again: what the user may be pointing at stays where it is.
        m_states->setCurrentIndex(2);
        updateControls();
        emit redrawn();
        return;
    }
    QList<ShownCard> previous = std::exchange(m_cards, {});
    while (QLayoutItem* item = m_list->takeAt(0))
        delete item; // the cards themselves are kept or deleted below
    if (m_empty) {
        m_empty->hide();
        m_empty->deleteLater();
        m_empty = nullptr;
    }
    // These lists point into cards that may be deleted below, so they are collected again from the
    // cards that stay.
    m_entries.clear();
    m_answerButtons.clear();
    if (!m_loaded) {
        // Waiting, or the first load failed.
        m_states->setCurrentIndex(m_failed && !m_refreshing ? 1 : 0);
    } else {
        m_states->setCurrentIndex(2);
        for (const auto& want : wanted) {
            ShownCard card = shownCard(want.first, *want.second, previous, anew);
            if (card.entry)
                m_entries << card.entry;
            else
                m_answerButtons << card.buttons;
            m_list->addWidget(card.widget);
            m_cards << std::move(card);
        }
        if (wanted.isEmpty()) {
            m_empty = new QLabel(texts.journeyNoGroups(), m_listContent);
            m_empty->setObjectName(QStringLiteral("journey-groups-empty"));
            m_empty->setAlignment(Qt::AlignCenter);
            m_empty->setWordWrap(true);
            m_empty->setContentsMargins(0, 32, 0, 0);
            m_list->addWidget(m_empty);
        }
        m_list->addStretch(1);
    }
    // Cards nobody took over. hide() takes them off the screen at once, while deleteLater() keeps
    // the objects until control is back in the event loop, so a card whose own signal is still
    // being handled is not destroyed under it.
    for (const ShownCard& stale : previous) {
        stale.widget->hide();
        stale.widget->deleteLater();
    }
    updateControls();
    emit redrawn();
}

// Derives the state of all controls from the flags without touching the cards' content. Code that
// changes one of those flags calls this or redraw() afterwards.
void JourneyGroupsPage::updateControls()
{
    m_refreshProgress->setVisible(m_refreshing);
    m_refreshButton->setVisible(!m_refreshing);
    m_refreshButton->setEnabled(!m_refreshing && !m_deleting);
    m_failureLine->setVisible(m_failed && m_loaded);
    // A retry after a failed first load sets m_refreshing, which swaps the error page for the
    // loading page until the answer is in.
    if (!m_loaded)
        m_states->setCurrentIndex(m_failed && !m_refreshing ? 1 : 0);
    const bool rowsEnabled = !m_deleting && !m_refreshing && !m_busy;
    for (JourneyGroupListEntry* entry : m_entries) {
        entry->setRowEnabled(rowsEnabled);
        // m_refreshing is left out here on purpose of use: the regular reloads do not stop the
        // user from opening a group.
        entry->setOpenEnabled(!m_deleting && !m_busy);
    }
    for (QWidget* button : m_answerButtons)
        button->setEnabled(!m_responding);
    m_add->button()->setEnabled(!m_deleting && !m_refreshing && !m_busy);
}

// Builds the card of one invitation. The buttons capture their own copy of the row, so an answer
// does not depend on m_invitations, which a reload may replace in the meantime.
QWidget* JourneyGroupsPage::invitationCard(const Json& row)
{
    const AppLocalizations& texts = textsOf(this);
    const QString id = text(row, "id");
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("journey-invitation-") + id);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 12, 16, 12);
    column->setSpacing(4);
    auto* label = new QLabel(texts.journeyInvitation(), content);
    label->setStyleSheet(QStringLiteral("color: %1").arg(Theme::of(this).colors.primary.name()));
    column->addWidget(label);
    auto* name = new QLabel(text(row, "name"), content);
    name->setWordWrap(true);
    QFont nameFont = name->font();
    nameFont.setWeight(QFont::DemiBold);
    name->setFont(nameFont);
    column->addWidget(name);
    auto* inviter = new QLabel(text(row, "inviter"), content);
    inviter->setObjectName(QStringLiteral("journey-invitation-inviter"));
    inviter->setWordWrap(true);
    column->addWidget(inviter);
    // Only an explicit false limits the invitation; a missing key grants the tour as well.
    if (row.is_object() && row.contains("tour_access") && row["tour_access"].is_boolean()
        && !row["tour_access"].get<bool>()) {
        auto* only = new QLabel(texts.journeyExpensesOnly(), content);
        only->setObjectName(QStringLiteral("journey-invitation-expenses-only"));
        column->addWidget(only);
    }
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* decline = new AppButton(ButtonVariant::text, texts.declineShare(), content);
    decline->setObjectName(QStringLiteral("journey-decline-") + id);
    auto* accept = new AppButton(ButtonVariant::filled, texts.acceptShare(), content);
    accept->setObjectName(QStringLiteral("journey-accept-") + id);
    connect(decline, &QAbstractButton::clicked, this,
        [this, row] { runDetached(answer(row, false), QStringLiteral("invitation")); });
    connect(accept, &QAbstractButton::clicked, this,
        [this, row] { runDetached(answer(row, true), QStringLiteral("invitation")); });
    buttons->addWidget(decline);
    buttons->addWidget(accept);
    column->addLayout(buttons);
    m_answerButtons << decline << accept;
    auto* card = new BorderedListEntry(content, 10, std::nullopt, m_listContent);
    return card;
}

// Turns a group's row into a list entry and decides by role and state which actions it offers. The
// callbacks hold copies of the row or its id and name, along with the alive token, and so do not
// refer to m_groups.
JourneyGroupListEntry* JourneyGroupsPage::groupEntry(const Json& row)
{
    const AppLocalizations& texts = textsOf(this);
    JourneyGroupListEntryArgs args;
    args.id = text(row, "id");
    args.name = text(row, "name");
    const QString currency = text(row, "currency");
    const QString role = text(row, "role");
    const bool closed = rowFlag(row, "closed");
    // The line shows total, currency and role. For a closed group the closed text takes the place
    // of the role.
    args.subtitle = JourneyMoney::decimal(rowTotal(row), currency) + QLatin1Char(' ') + currency
        + QStringLiteral(" · ") + (closed ? texts.journeyClosed() : roleName(texts, role));
    // Only a tour that is an object gives the route icon; null or a missing key gives the wallet.
    args.icon = row.is_object() && row.contains("tour") && row["tour"].is_object() ? kRouteIcon : kWalletIcon;
    const AliveToken alive = m_alive.token();
    const QString id = args.id;
    const QString name = args.name;
    args.onOpen = [this, alive, id, name] {
        if (alive)
            runDetached(openGroup(id, name), QStringLiteral("expense group"));
    };
    // Printing leads to the export page; without that page a print action would open nothing.
    if (NeighbourLinks::of(this).journeyExportPage)
        args.onPrint = [this, alive, row]() -> QCoro::Task<void> {
            if (alive)
                co_await print(row);
        };
    // Sharing is for the owner of an open group, and share() checks both again on the freshly
    // loaded group. Deleting, below, is offered for a closed group as well.
    if (role == QLatin1String("owner") && !closed)
        args.onShare = [this, alive, row]() -> QCoro::Task<void> {
            if (alive)
                co_await share(row);
        };
    if (role == QLatin1String("owner"))
        args.onDelete = [this, alive, row]() -> QCoro::Task<void> {
            if (alive)
                co_await deleteGroup(row);
        };
    // The same condition as rowsEnabled in updateControls(), so a new row starts in the state the
    // next update would give it.
    args.enabled = !m_deleting && !m_refreshing && !m_busy;
    return new JourneyGroupListEntry(std::move(args), m_listContent);
}

// Runs work with m_busy set and clears it afterwards, also if work throws. Exceptions are logged
// and not passed on, so true means only that the page still exists, not that work succeeded. work
// is a by-value parameter and lives in this coroutine's frame, which keeps the captures of a
// lambda coroutine alive until it has finished.
QCoro::Task<bool> JourneyGroupsPage::whileBusy(const char* failure, std::function<QCoro::Task<void>()> work)
{
    const AliveToken alive = m_alive.token();
    m_busy = true;
    updateControls();
    try {
        co_await work();
    } catch (const std::exception& error) {
        qCInfo(lcGroupsPage) << failure << error.what();
    }
    if (!alive)
        co_return false;
    m_busy = false;
    updateControls();
    co_return true;
}

// Opens the group's page and reloads the list after it, whether or not opening succeeded. Unlike
// share() and print() it may start during a reload. The name is optional, because answer() knows
// only the id.
QCoro::Task<void> JourneyGroupsPage::openGroup(QString id, std::optional<QString> name)
{
    if (m_busy || m_deleting || !open())
        co_return;
    const auto push = NeighbourLinks::of(this).journeyGroupPage;
    if (!push)
        co_return;
    JourneyGroupPageArgs args { id, m_args.store, m_args.mapBuilder, m_args.places, name, 0,
        m_args.onChanged };
    const bool stayed = co_await whileBusy("the group page could not be opened:",
        [this, push, args]() -> QCoro::Task<void> { co_await push(this, args); });
    if (stayed && open())
        co_await refresh();
}

// Loads the whole group first and opens the invite page with it. The row is passed by value, since
// the list may be redrawn while this coroutine waits.
QCoro::Task<void> JourneyGroupsPage::share(Json row)
{
    if (m_busy || m_deleting || m_refreshing || !open())
        co_return;
    const AliveToken alive = m_alive.token();
    const quint64 generation = m_generation;
    const bool stayed = co_await whileBusy(
        "the group could not be shared:", [this, alive, generation, row]() -> QCoro::Task<void> {
            const JourneyGroup group = co_await m_client.get(text(row, "id"));
            // The row may be out of date, so ownership and the open state are judged on the loaded
            // group. A changed generation means the lists were reloaded or the session changed,
            // and then nothing opens.
            if (!alive || !open() || generation != m_generation || !group.owner() || group.closed())
                co_return;
            if (Navigator* navigator = Navigator::of(this)) {
                JourneyInviteArgs invite { m_client, group.json(), true, m_clock };
                co_await navigator->pushPage(
                    new JourneyInvitePage(std::move(invite)), QStringLiteral("journey-invite"));
            }
        });
    if (stayed)
        co_await refresh();
}

// Hands the complete group to the export page. Without that page it returns before m_busy is set
// or a request is sent.
QCoro::Task<void> JourneyGroupsPage::print(Json row)
{
    if (m_busy || m_deleting || m_refreshing || !open())
        co_return;
    const auto push = NeighbourLinks::of(this).journeyExportPage;
    if (!push)
        co_return;
    const AliveToken alive = m_alive.token();
    const quint64 generation = m_generation;
    const bool stayed = co_await whileBusy(
        "the group could not be exported:", [this, alive, generation, push, row]() -> QCoro::Task<void> {
            // The list holds no entries: the export reads the whole group.
            const JourneyGroup group = co_await m_client.get(text(row, "id"));
            if (alive && open() && generation == m_generation)
                co_await push(this, JourneyExportArgs { group.json() });
        });
    // Whatever the export did (or failed to do), the list shows the groups as they are now.
    if (stayed)
        co_await refresh();
}

// Asks for confirmation, deletes the group and reports the outcome in a snack bar. Declining
// changes nothing. After an attempt the lists are reloaded whether it succeeded or not, while
// onChanged runs only after a success.
QCoro::Task<void> JourneyGroupsPage::deleteGroup(Json row)
{
    if (m_deleting || m_busy || !open())
        co_return;
    const AliveToken alive = m_alive.token();
    const AppLocalizations& texts = textsOf(this);
    const QString id = text(row, "id");
    // Set before the question, so the other actions are already disabled and the timer's reload
    // held back while the dialog is open.
    m_deleting = true;
    updateControls();
    const quint64 generation = m_generation;
    ConfirmationQuestion question;
    question.title = texts.journeyDeleteGroup();
    question.text = text(row, "name") + QStringLiteral("\n\n") + texts.journeyDeleteGroupConfirmation();
    question.confirmLabel = texts.journeyDeleteGroup();
    question.dialogName = QStringLiteral("journey-delete-dialog");
    question.cancelName = QStringLiteral("journey-cancel-delete");
    question.confirmName = QStringLiteral("journey-confirm-delete");
    const bool confirmed = co_await askConfirmation(this, question);
    if (!alive)
        co_return;
    if (confirmed && open() && generation == m_generation && m_args.store) {
        bool deleted = false;
        try {
            Json arguments = Json::object();
            arguments["group"] = id.toStdString();
            const std::optional<qint64> revision = rowRevision(row);
            // The revision from the row goes along as the expected one: revision 7 of group "g1"
            // gives {"group": "g1", "expected": 7}, and an unknown revision gives null.
            arguments["expected"] = revision ? Json(*revision) : Json();
            const Json reply
                = co_await withTimeout(m_args.store->travel(TravelOperation::deleteJourneyGroup, arguments),
                    kDeleteTimeoutMs, {}, *m_clock);
            // Only a reply naming the group confirms it is gone.
            deleted = text(reply, "id") == id;
        } catch (const std::exception& error) {
            qCInfo(lcGroupsPage) << "the group could not be deleted:" << error.what();
        }
        if (alive && open() && generation == m_generation) {
            if (deleted && m_args.onChanged)
                m_args.onChanged();
            showSnackBar(this, deleted ? texts.journeyGroupDeleted() : texts.operationFailed());
            m_deleting = false;
            updateControls();
            runDetached(refresh(), QStringLiteral("expense groups"));
        }
    }
    // Reached also when the user declined or the lists changed meanwhile; without it the page
    // would stay locked in those cases.
    if (alive) {
        m_deleting = false;
        updateControls();
    }
}

// Sends the answer to an invitation. After accepting, the group's page opens at once; after
// declining, the lists are reloaded. A failure is shown in a snack bar and the card stays, so the
// user can answer again.
QCoro::Task<void> JourneyGroupsPage::answer(Json invitation, bool accept)
{
    if (m_responding || !open())
        co_return;
    const AliveToken alive = m_alive.token();
    // Only accepting needs the sharing profile. If the check is not registered or says no, the
    // answer is not sent.
    if (accept) {
        const auto gate = NeighbourLinks::of(this).ensureSharingProfile;
        if (!gate || !co_await gate(SharingProfileCheckArgs { this, m_args.store }) || !alive)
            co_return;
    }
    const QString id = text(invitation, "id");
    // Stays set while openGroup() below is awaited, so the answer buttons remain disabled until
    // the group's page is closed.
    m_responding = true;
    updateControls();
    try {
        co_await m_client.call(
            accept ? QStringLiteral("accept") : QStringLiteral("decline"), Json::object(), std::nullopt, id);
        if (alive) {
            if (!accept || !open())
                runDetached(refresh(), QStringLiteral("expense groups"));
            else
                co_await openGroup(id);
        }
    } catch (const std::exception& error) {
        qCInfo(lcGroupsPage) << "the invitation could not be answered:" << error.what();
        if (alive)
            showSnackBar(this, textsOf(this).operationFailed());
    }
    if (!alive)
        co_return;
    m_responding = false;
    updateControls();
}

// Goes through three steps, the sharing profile check, the create dialog and the new group's page,
// with m_busy set from the first to the last. Each step runs only if the one before succeeded. The
// list is reloaded at the end in every case, also after a cancelled dialog.
QCoro::Task<void> JourneyGroupsPage::create()
{
    if (m_deleting || m_refreshing || m_busy || !open())
        co_return;
    const AliveToken alive = m_alive.token();
    m_busy = true;
    updateControls();
    const auto gate = NeighbourLinks::of(this).ensureSharingProfile;
    // A missing check counts as a refusal, so the dialog does not open.
    const bool allowed = gate && co_await gate(SharingProfileCheckArgs { this, m_args.store });
    if (alive && allowed && open()) {
        const std::optional<Json> group
            = co_await NewJourneyGroupDialog::ask(this, JourneyGroups(m_args.store, m_clock));
        if (alive && group && open()) {
            if (const auto push = NeighbourLinks::of(this).journeyGroupPage) {
                try {
                    co_await push(this,
                        JourneyGroupPageArgs { text(*group, "id"), m_args.store, m_args.mapBuilder,
                            m_args.places, text(*group, "name"), 0, m_args.onChanged });
                } catch (const std::exception& error) {
                    qCInfo(lcGroupsPage) << "the group page could not be opened:" << error.what();
                }
            }
        }
    }
    if (!alive)
        co_return;
    m_busy = false;
    updateControls();
    co_await refresh();
}

void JourneyGroupsPage::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Change events can arrive before build() has created the widgets, hence the test of m_list.
    if (event->type() == QEvent::LanguageChange && m_list) {
        const AppLocalizations& texts = textsOf(this);
        m_heading->setText(texts.groupExpensesTitle());
        m_failureLine->setText(texts.operationFailed());
        m_errorText->setText(texts.operationFailed());
        // The cards take their texts when they are built and their row data has not changed, so
        // without anew the comparison would keep them in the old language.
        redraw(true);
    }
}

// Returns without opening a page if context has no navigator. args is a reference but is copied
// into the page before the first wait, so it need not outlive that point.
QCoro::Task<void> openJourneyGroupsPage(QWidget* context, const JourneyGroupsArgs& args)
{
    Navigator* navigator = Navigator::of(context);
    if (!navigator)
        co_return;
    co_await navigator->pushPage(new JourneyGroupsPage(args, navigator), QStringLiteral("journey-groups"));
}

} // namespace orvanta
