/*
 * Finds a user by typed text and invites them to a travel group with the chosen role. search()
 * fills m_results and rebuildResults() turns them into rows whose buttons start invite(). Both are
 * coroutines that may resume after the page closes or is destroyed, so after each wait they check
 * the alive token and m_closed before going on, and search() also checks its generation number.
 * Every change of the busy or failed state is shown through refresh(), directly or at the end of
 * rebuildResults(). A confirmed invitation removes the page's route and hands the changed group
 * back as the result.
 */
#include "journeys/ui/journey_invite_page.h"

#include "app_localizations.h"
#include "core/clock.h"
#include "core/errors.h"
#include "journeys/ui/journey_group_result.h"
#include "services/places_store.h"
#include "services/travel_operation.h"
#include "state/appearance_state.h"
#include "toolkit/app_bar.h"
#include "toolkit/buttons.h"
#include "toolkit/icons.h"
#include "toolkit/menus.h"
#include "toolkit/navigator.h"
#include "toolkit/progress.h"
#include "toolkit/text_field.h"
#include "toolkit/theme.h"
#include "toolkit/themed_glyph.h"
#include "ui/shared/bordered_list_entry.h"
#include "ui/shared/labeled_input.h"
#include "ui/shared/texts_of.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QPointer>
#include <QScrollArea>
#include <QUuid>
#include <QVBoxLayout>

namespace orvanta {

namespace {

Q_LOGGING_CATEGORY(lcInvitePage, "orvanta.journeys.invite_page")

constexpr char32_t kReceiptIcon = 0xef6e; // receipt_long
constexpr int kQueryLength = 320;

} // namespace

// m_clock is read from m_args, not from args, which is already moved from by then. This depends on
// m_args being declared before m_clock in the class, as members are initialised in that order.
JourneyInvitePage::JourneyInvitePage(JourneyInviteArgs args, QWidget* parent)
    : QWidget(parent)
    , m_args(std::move(args))
    , m_clock(m_args.clock ? m_args.clock : &Clock::system())
{
    setObjectName(QStringLiteral("journey-invite-page"));
    build();
}

JourneyInvitePage::~JourneyInvitePage()
{
    // A late answer finds the page gone.
    m_closed = true;
    ++m_searchGeneration;
}

// The presence of "id" decides, not its content: { "id": "", "user_id": "u7" } gives an empty id
// and does not fall back to "u7". A value that is not an object also gives an empty id, which
// search() drops and invite() refuses.
QString JourneyInvitePage::recipientId(const Json& user)
{
    if (!user.is_object())
        return {};
    if (user.contains("id"))
        return stringOrEmpty(user, "id");
    return stringOrEmpty(user, "user_id");
}

QString JourneyInvitePage::title() const
{
    const AppLocalizations& texts = textsOf(this);
    bool hasTour = false;
    // A group body that JourneyGroup rejects with an Error counts as one without a tour, so the
    // page still gets the plain invitation title. The tour title needs both expensesOnly to be
    // false and a tour in the group.
    try {
        hasTour = JourneyGroup(m_args.group).tour().has_value();
    } catch (const Error&) { }
    return m_args.expensesOnly || !hasTour ? texts.journeyInvitation() : texts.groupTourInvitation();
}

// Stays long: a straight list of the page's widgets, top to bottom.
void JourneyInvitePage::build()
{
    const AppLocalizations& texts = textsOf(this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    m_bar = new AppBar(title(), this);
    m_bar->setObjectName(QStringLiteral("journey-invite-bar"));
    outer->addWidget(m_bar);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(AppearanceScope::pageInsets(parent() ? parent() : this));
    column->setSpacing(0);

    // Only an expenses-only invitation gets this line. Otherwise m_expensesOnly stays null, so
    // code that uses it has to check first.
    if (m_args.expensesOnly) {
        auto* line = new QWidget(content);
        auto* lineLayout = new QHBoxLayout(line);
        lineLayout->setContentsMargins(0, 0, 0, 0);
        lineLayout->setSpacing(8);
        auto* icon = new ThemedGlyphLabel(kReceiptIcon, &ColorScheme::onSurfaceVariant, 20, line);
        lineLayout->addWidget(icon);
        m_expensesOnly = new QLabel(texts.journeyExpensesOnly(), line);
        m_expensesOnly->setObjectName(QStringLiteral("journey-invite-expenses-only"));
        m_expensesOnly->setWordWrap(true);
        lineLayout->addWidget(m_expensesOnly, 1);
        column->addWidget(line);
        column->addSpacing(16);
    }

    m_query = new TextField(content);
    m_query->setObjectName(QStringLiteral("journey-invite-query"));
    m_query->input()->setMaxLength(kQueryLength);
    m_searchButton = new IconButton(MaterialIcons::search, texts.searchPlace(), content);
    m_searchButton->setObjectName(QStringLiteral("journey-invite-search"));
    connect(m_searchButton, &QAbstractButton::clicked, this,
        [this] { runDetached(search(), QStringLiteral("user search")); });
    // Enter searches even while a search runs: the newer one wins.
    connect(m_query, &TextField::submitted, this,
        [this] { runDetached(search(), QStringLiteral("user search")); });
    auto* queryRow = new QWidget(content);
    auto* queryLayout = new QHBoxLayout(queryRow);
    queryLayout->setContentsMargins(0, 0, 0, 0);
    queryLayout->setSpacing(8);
    queryLayout->addWidget(m_query, 1);
    queryLayout->addWidget(m_searchButton, 0, Qt::AlignTop);
    column->addWidget(new LabeledInput(texts.journeyParticipants(), queryRow, {}, nullptr, false, content));
    m_query->input()->setAccessibleName(texts.journeyParticipants());
    column->addSpacing(16);

    m_roleSelector = new DropDown(content);
    m_roleSelector->setObjectName(QStringLiteral("journey-invite-role"));
    m_roleSelector->addEntry(texts.journeyEditor(), QStringLiteral("editor"));
    m_roleSelector->addEntry(texts.journeyViewer(), QStringLiteral("viewer"));
    m_roleSelector->setCurrentValue(m_role);
    // QComboBox emits activated for a choice made by the user, not for a value set from code, so
    // chooseRole() can set the selector without being called again.
    connect(m_roleSelector, &QComboBox::activated, this,
        [this](int) { chooseRole(m_roleSelector->currentValue().toString()); });
    column->addWidget(
        new LabeledInput(texts.journeyTravelGroup(), m_roleSelector, {}, nullptr, false, content));
    column->addSpacing(20);

    m_progress = new LinearProgress(content);
    m_progress->setObjectName(QStringLiteral("journey-invite-progress"));
    column->addWidget(m_progress);
    m_failedText = new QLabel(texts.operationFailed(), content);
    m_failedText->setObjectName(QStringLiteral("journey-invite-failed"));
    m_failedText->setWordWrap(true);
    column->addWidget(m_failedText);

    m_resultsBox = new QWidget(content);
    m_resultsLayout = new QVBoxLayout(m_resultsBox);
    m_resultsLayout->setContentsMargins(0, 0, 0, 0);
    m_resultsLayout->setSpacing(12);
    column->addWidget(m_resultsBox);
    column->addStretch(1);
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);
    // Has to come last: through refresh() it touches the search button, role selector, progress
    // bar, failure text and results box, which must all exist by then.
    rebuildResults();
}

void JourneyInvitePage::rebuildResults()
{
    const AppLocalizations& texts = textsOf(this);
    // Deleting a layout item does not delete its widget, so the two are disposed of separately.
    // deleteLater() waits for the event loop; hiding the old row first keeps it from showing
    // beside the new ones until then.
    while (QLayoutItem* item = m_resultsLayout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    for (const Json& user : std::as_const(m_results)) {
        const QString id = recipientId(user);
        auto* row = new QWidget;
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(16, 12, 16, 12);
        rowLayout->setSpacing(12);
        auto* names = new QVBoxLayout;
        names->setSpacing(2);
        // The title falls back from display name to username to the text searched for. A row {
        // "id": "u7", "username": "ana" } is titled "ana" with "@ana" below it.
        QString title = stringOrEmpty(user, "display_name");
        if (title.isEmpty())
            title = stringOrEmpty(user, "username");
        // Someone invited before setting up a profile has no name yet: the address found them.
        if (title.isEmpty())
            title = m_resultsQuery;
        auto* titleLabel = new QLabel(title, row);
        titleLabel->setObjectName(QStringLiteral("journey-invite-name-") + id);
        titleLabel->setWordWrap(true);
        names->addWidget(titleLabel);
        const QString username = stringOrEmpty(user, "username");
        auto* subtitle = new QLabel(username.isEmpty() ? QString() : QStringLiteral("@") + username, row);
        subtitle->setWordWrap(true);
        names->addWidget(subtitle);
        rowLayout->addLayout(names, 1);
        auto* button = new AppButton(ButtonVariant::tonal, texts.journeyInvitation(), row);
        button->setObjectName(QStringLiteral("journey-invite-") + id);
        // Each button holds its own copy of the row, so a click invites the user shown there even
        // if m_results has been replaced since.
        const Json chosen = user;
        connect(button, &QPushButton::clicked, this,
            [this, chosen] { runDetached(invite(chosen), QStringLiteral("group invitation")); });
        rowLayout->addWidget(button, 0, Qt::AlignVCenter);
        m_resultsLayout->addWidget(new BorderedListEntry(row, 10, std::nullopt, m_resultsBox));
    }
    // New buttons start enabled. Enter can run a search during an invitation, so the rows it
    // brings must take over the busy state here, or they would look ready to invite while invite()
    // still refuses.
    refresh();
}

void JourneyInvitePage::refresh()
{
    const bool isBusy = busy();
    m_searchButton->setEnabled(!isBusy);
    m_roleSelector->setEnabled(!isBusy);
    m_progress->setVisible(isBusy);
    m_failedText->setVisible(m_failed);
    // The buttons are found by the object name prefix that rebuildResults() gives them. Renaming
    // them there without changing it here would leave them enabled during a search or invitation.
    for (QPushButton* button : m_resultsBox->findChildren<QPushButton*>())
        if (button->objectName().startsWith(QLatin1String("journey-invite-")))
            button->setEnabled(!isBusy);
    // Sent last, so a listener sees widgets that already match the flags. It is sent on every
    // refresh, even when nothing changed.
    emit redrawn();
}

void JourneyInvitePage::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange && m_bar)
        m_bar->setTitle(title());
}

void JourneyInvitePage::setQuery(const QString& text)
{
    m_query->setText(text);
}

void JourneyInvitePage::chooseRole(const QString& role)
{
    // The role stays fixed while a search or an invitation runs, and a value other than "editor"
    // or "viewer" leaves the current one in place.
    if (busy() || (role != QLatin1String("editor") && role != QLatin1String("viewer")))
        return;
    m_role = role;
    m_roleSelector->setCurrentValue(role);
}

QCoro::Task<void> JourneyInvitePage::search()
{
    // Raised before the length check, so even a query too short to send makes an earlier search
    // stale. Trimming comes first: " a " counts as one character and is not sent, and the rows
    // already shown stay.
    const quint64 generation = ++m_searchGeneration;
    const QString query = m_query->text().trimmed();
    if (query.size() < 2) {
        // The search this one replaces will be dropped when it answers: it cannot end the wait.
        if (m_searching) {
            m_searching = false;
            refresh();
        }
        co_return;
    }
    // The token lives in the coroutine and stays readable after the page is destroyed, which no
    // member does.
    const AliveToken alive = m_alive.token();
    m_searching = true;
    m_failed = false;
    refresh();
    PlacesStore* store = m_args.groups.store();
    Clock* clock = m_clock;
    // Keeps "nobody found" apart from "failed": an empty list still sets it and clears the rows,
    // while an exception leaves it unset and shows the failure text.
    std::optional<QList<Json>> found;
    try {
        if (!store)
            throw StateError(QStringLiteral("Sign in required"));
        // The limit of 15000 ms runs on the page's clock, so a clock passed in the arguments
        // controls it.
        const Json answer = co_await withTimeout(
            store->travel(TravelOperation::findUsers, Json { { "query", query.toStdString() } }),
            kSearchTimeoutMs, {}, *clock);
        if (!answer.is_array())
            throw TypeError(QStringLiteral("Invalid user list"));
        QList<Json> rows;
        for (const Json& row : answer)
            // A row without an id cannot be invited.
            if (!recipientId(row).isEmpty())
                rows.append(row);
        found = rows;
    } catch (const std::exception& error) {
        qCInfo(lcInvitePage) << "the user search failed:" << error.what();
    }
    // alive is tested first because the other two read members. If search 1 answers after search 2
    // has started, 1 != 2 and it leaves without clearing m_searching, which now belongs to search
    // 2.
    if (!alive || m_closed || generation != m_searchGeneration)
        co_return;
    if (found) {
        // The rows and the text that found them change together, as rebuildResults() may use that
        // text as a name. After a failure both keep their earlier values, whatever the field says
        // now.
        m_results = *found;
        m_resultsQuery = query;
    } else
        m_failed = true;
    m_searching = false;
    rebuildResults();
}

// The user is taken by value so that the coroutine owns it across its waits; a reference could
// dangle once the rows are replaced.
QCoro::Task<void> JourneyInvitePage::invite(Json user)
{
    // A second click during a running invitation ends here, and so does a click while a search may
    // still replace the rows.
    if (busy())
        co_return;
    const QString recipient = recipientId(user);
    if (recipient.isEmpty())
        co_return;
    const AliveToken alive = m_alive.token();
    m_inviting = true;
    m_failed = false;
    refresh();
    // Taken before the first wait, so the request key and the data sent carry the same role.
    const JourneyGroups groups = m_args.groups;
    const QString groupId = optionalString(m_args.group, "id").value_or(QString());
    const QString role = m_role;
    std::optional<JourneyGroup> invited;
    try {
        // The change is made on the group as it is now, not on the copy the page was opened with,
        // which may be out of date.
        const JourneyGroup fresh = co_await groups.get(groupId);
        if (!alive || m_closed)
            co_return;
        // A retry for the same user and role sends the same request id: "u7:editor" keeps its id
        // after a failure, while "u7:viewer" gets a new one. expensesOnly is not part of the key
        // because it stays the same for the life of the page.
        const QString key = recipient + QLatin1Char(':') + role;
        QString request = m_requestIds.value(key);
        if (request.isEmpty()) {
            request = QUuid::createUuid().toString(QUuid::WithoutBraces);
            m_requestIds.insert(key, request);
        }
        Json data = Json::object();
        data["recipient"] = toJson(recipient);
        data["role"] = toJson(role);
        data["expenses_only"] = m_args.expensesOnly;
        invited = co_await groups.change(fresh, QStringLiteral("invite"), std::move(data), request);
    } catch (const std::exception& error) {
        qCInfo(lcInvitePage) << "the invitation failed:" << error.what();
    }
    if (!alive || m_closed)
        co_return;
    m_inviting = false;
    if (invited) {
        // Without a navigator or route there is nothing to close: the page stays, and refresh()
        // below enables its buttons again.
        Navigator* navigator = Navigator::of(this);
        Route* route = Navigator::routeOf(this);
        if (navigator && route) {
            // Set before the route is removed, so a search still waiting stops at its check and
            // does not rebuild a page that is closing.
            m_closed = true;
            ++m_searchGeneration;
            navigator->removeRoute(route, QVariant::fromValue(JourneyGroupResult { invited->json() }));
            co_return;
        }
    } else {
        m_failed = true;
    }
    refresh();
}

} // namespace orvanta
