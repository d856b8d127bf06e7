/*
 * Builds the group's menu sheet and carries out one change itself, switching the user's expense
 * notifications. The constructor creates the widgets once; from then on refresh() derives their
 * enabled, checked and visible state from m_enabled, m_saving and m_failed, so code that changes
 * one of these has to call refresh() afterwards. The other rows and the button at the bottom lead
 * to choose(), which closes the route with a text that ask() returns to its caller. While m_saving
 * is set, the controls are disabled and the sheet's route refuses to pop.
 */
#include "journeys/ui/journey_group_settings_sheet.h"

#include "app_localizations.h"
#include "toolkit/buttons.h"
#include "toolkit/controls.h"
#include "toolkit/dialogs.h"
#include "toolkit/icons.h"
#include "toolkit/list_row.h"
#include "toolkit/navigator.h"
#include "toolkit/progress.h"
#include "toolkit/theme.h"
#include "toolkit/themed_glyph.h"
#include "ui/shared/bordered_list_entry.h"
#include "ui/shared/texts_of.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QLoggingCategory>
#include <QScrollArea>
#include <QVBoxLayout>

namespace orvanta {

namespace {

Q_LOGGING_CATEGORY(lcGroupSettings, "orvanta.journeys.group_settings")

constexpr char32_t kPeopleIcon = 0xe7fb; // people
constexpr char32_t kGroupTourIcon = 0xeacd; // route
constexpr char32_t kBellIcon = 0xe7f4; // notifications
constexpr char32_t kArchiveIcon = 0xe149; // archive
constexpr char32_t kLogoutIcon = 0xe9ba; // logout
constexpr int kSheetWidth = 560;

QWidget* settingsGap(int height, QWidget* parent)
{
    auto* gap = new QWidget(parent);
    gap->setFixedHeight(height);
    return gap;
}

// A chevron that points along the reading direction: the icon set turns it for a right-to-left
// program itself.
QLabel* settingsChevron(QWidget* parent)
{
    auto* label
        = new ThemedGlyphLabel(MaterialIcons::chevronRight, &ColorScheme::onSurfaceVariant, 24, parent);
    label->setFixedSize(24, 24);
    return label;
}

} // namespace

// m_enabled is computed from m_group, not from the parameter, which has been moved from by then.
// This relies on m_group being declared before m_enabled, because members are initialised in
// declaration order. refresh() touches the widgets, so it has to follow build().
JourneyGroupSettingsSheet::JourneyGroupSettingsSheet(
    JourneyGroup group, NotificationsChanged onNotificationsChanged, QWidget* parent)
    : QWidget(parent)
    , m_group(std::move(group))
    , m_onNotificationsChanged(std::move(onNotificationsChanged))
    , m_enabled(notificationsEnabledIn(m_group))
{
    setObjectName(QStringLiteral("journey-group-settings"));
    build();
    refresh();
}

// Walks the member rows to the first one whose id equals myId() and lets that row decide. Rows
// that are not objects or carry no text id are passed over. If no row matches, notifications count
// as on.
bool JourneyGroupSettingsSheet::notificationsEnabledIn(const JourneyGroup& group)
{
    try {
        const QString me = group.myId();
        for (const Json& row : group.rows()) {
            if (!row.is_object() || !row.contains("id") || !row["id"].is_string()
                || QString::fromStdString(row["id"].get<std::string>()) != me)
                continue;
            // Only a boolean true mutes. A row with "muted": 1 or "muted": "true", or without the
            // key, leaves notifications on.
            const auto muted = row.find("muted");
            return !(muted != row.end() && muted->is_boolean() && muted->get<bool>());
        }
    } catch (const std::exception&) {
        // A group that does not read keeps the default: notifications on.
    }
    return true;
}

// Stays long: a straight list of the sheet's widgets, top to bottom.
void JourneyGroupSettingsSheet::build()
{
    // The parent is asked for the texts when there is one: ask() passes its context as the parent
    // during construction and detaches the sheet only afterwards.
    const AppLocalizations& texts = textsOf(parent() ? parent() : this);
    const ThemeData& theme = Theme::of(this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scroll);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 0, 20, 20);
    // With no spacing of its own the column leaves the distances to settingsGap(), so each gap can
    // have its own height.
    column->setSpacing(0);
    scroll->setWidget(content);
    outer->addWidget(scroll);

    auto* header = new QHBoxLayout;
    auto* title = new QLabel(texts.journeyGroupSettings(), content);
    title->setObjectName(QStringLiteral("journey-settings-title"));
    title->setWordWrap(true);
    title->setFont(theme.text.titleLarge.font(theme.fontFamilies));
    header->addWidget(title, 1);
    auto* close = new IconButton(MaterialIcons::close, texts.close(), content);
    close->setObjectName(QStringLiteral("journey-settings-dismiss"));
    // Closing without a value makes ask() return an empty text, the same as a dismissal.
    connect(close, &QAbstractButton::clicked, this, [this] {
        if (!m_saving)
            closeRoute(this);
    });
    header->addWidget(close);
    column->addLayout(header);
    m_controls << close;

    // Builds one bordered row and adds it to m_controls, so that refresh() disables it during a
    // change. A non-empty choice makes a tap close the sheet with that text; an empty one leaves
    // the row without a tap handler for the caller to supply.
    const auto row = [&](const QString& key, char32_t icon, const QString& label, QWidget* trailing,
                         const QString& choice) {
        auto* entry = new ListRow(content);
        entry->setObjectName(key);
        entry->setLeadingIcon(icon);
        entry->setTitle(label);
        entry->setTrailing(trailing);
        if (!choice.isEmpty())
            entry->setOnTap([this, choice] { choose(choice); });
        m_controls << entry;
        return new BorderedListEntry(entry, 0, std::nullopt, content);
    };
    // The trailing part of a row: a chevron, with a number before it if count is not empty.
    const auto chevronWith = [&](const QString& count) {
        auto* end = new QWidget(content);
        auto* line = new QHBoxLayout(end);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(4);
        if (!count.isEmpty()) {
            auto* number = new QLabel(count, end);
            number->setObjectName(QStringLiteral("journey-settings-member-count"));
            line->addWidget(number);
        }
        line->addWidget(settingsChevron(end));
        return end;
    };

    // rows() may throw for a group that does not read; the participants row then shows 0 and the
    // sheet still opens.
    int members = 0;
    try {
        members = int(m_group.rows().size());
    } catch (const std::exception&) {
        members = 0;
    }
    column->addWidget(settingsGap(20, content));
    column->addWidget(row(QStringLiteral("journey-settings-participants"), kPeopleIcon,
        texts.journeyParticipants(), chevronWith(displayLocale(texts).toString(members)), kParticipants));
    column->addWidget(settingsGap(12, content));
    column->addWidget(row(QStringLiteral("journey-settings-tour"), kGroupTourIcon, texts.journeyGroupTour(),
        chevronWith({}), kTour));
    column->addWidget(settingsGap(12, content));

    m_switch = new Switch(content);
    m_switch->setObjectName(QStringLiteral("journey-expense-notifications"));
    m_switch->setAccessibleName(texts.journeyExpenseNotifications());
    m_switch->setChecked(m_enabled);
    // Traced with m_enabled true: a tap turns the switch to false, which differs, so the switch is
    // put back to true and setNotifications(false) starts. If the callback answers true, m_enabled
    // becomes false and refresh() moves the switch; otherwise it stays at true and the failure
    // text appears.
    connect(m_switch, &QAbstractButton::toggled, this, [this](bool value) {
        if (value == m_enabled)
            return;
        // The switch shows what the group holds: it moves only once the page reports the change.
        QSignalBlocker block(m_switch);
        m_switch->setChecked(m_enabled);
        runDetached(setNotifications(value), QStringLiteral("expense notifications"));
    });
    // The empty choice leaves the tap free for the handler set below. The unchecked casts there
    // depend on row() returning a BorderedListEntry around a ListRow; changing what row() builds
    // means changing them too.
    auto* notifications = row(QStringLiteral("journey-settings-notifications"), kBellIcon,
        texts.journeyExpenseNotifications(), m_switch, {});
    // A tap anywhere on the row flips the switch, as on the other rows.
    static_cast<ListRow*>(static_cast<BorderedListEntry*>(notifications)->content())->setOnTap([this] {
        // toggle() goes through the toggled handler above, so a tap on the row and a tap on the
        // switch start the change in the same way.
        if (!m_saving)
            m_switch->toggle();
    });
    m_controls << m_switch;
    column->addWidget(notifications);

    m_progress = new LinearProgress(content);
    column->addWidget(m_progress);
    m_failure = new QLabel(texts.operationFailed(), content);
    m_failure->setObjectName(QStringLiteral("journey-settings-failed"));
    m_failure->setWordWrap(true);
    m_failure->setContentsMargins(0, 12, 0, 0);
    m_failure->setStyleSheet(QStringLiteral("color: %1").arg(theme.colors.error.name()));
    column->addWidget(m_failure);

    column->addWidget(settingsGap(12, content));
    column->addWidget(row(QStringLiteral("journey-settings-refresh"), MaterialIcons::refresh,
        texts.journeyRefresh(), chevronWith({}), kRefresh));

    column->addWidget(settingsGap(16, content));
    auto* divider = new QFrame(content);
    divider->setFrameShape(QFrame::HLine);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background: %1; border: none").arg(theme.divider.name()));
    column->addWidget(divider);
    column->addWidget(settingsGap(16, content));

    // An owner gets reopen for a closed group and close for an open one. Everyone else gets leave,
    // whether the group is closed or not. The choice also completes the button's object name, for
    // example "journey-settings-leave".
    QString choice;
    QString label;
    char32_t icon = kArchiveIcon;
    if (m_group.owner()) {
        choice = m_group.closed() ? kReopen : kClose;
        label = m_group.closed() ? texts.journeyReopen() : texts.journeyCloseGroup();
    } else {
        choice = kLeave;
        label = texts.journeyLeave();
        icon = kLogoutIcon;
    }
    auto* account = new AppButton(ButtonVariant::outlined, icon, label, content);
    account->setObjectName(QStringLiteral("journey-settings-") + choice);
    connect(account, &QAbstractButton::clicked, this, [this, choice] { choose(choice); });
    column->addWidget(account, 0, Qt::AlignLeading);
    m_controls << account;
}

// The taps on the rows with a choice and on the bottom button end here. The choice travels as the
// route's result, and ask() hands it on.
void JourneyGroupSettingsSheet::choose(const QString& choice)
{
    if (m_saving)
        return;
    closeRoute(this, choice);
}

// Runs one change at a time: a call during another, or without a callback, does nothing and
// reports no failure. A false answer and an exception end alike, with m_enabled unchanged and
// m_failed set. A new attempt clears the earlier failure first.
QCoro::Task<void> JourneyGroupSettingsSheet::setNotifications(bool enabled)
{
    if (m_saving || !m_onNotificationsChanged)
        co_return;
    const AliveToken alive = m_alive.token();
    m_saving = true;
    m_failed = false;
    refresh();
    bool answer = false;
    try {
        // The local copy lives in the coroutine's frame, so the function object outlasts the sheet
        // if the sheet is destroyed during the wait.
        const NotificationsChanged callback = m_onNotificationsChanged;
        answer = co_await callback(enabled);
    } catch (const std::exception& error) {
        qCInfo(lcGroupSettings) << "the notifications could not be switched:" << error.what();
        answer = false;
    }
    // The sheet may be gone after the wait, so the token is tested before a member is touched.
    if (!alive)
        co_return;
    if (answer)
        m_enabled = enabled;
    m_failed = !answer;
    m_saving = false;
    refresh();
}

void JourneyGroupSettingsSheet::refresh()
{
    for (QWidget* control : m_controls)
        control->setEnabled(!m_saving);
    {
        QSignalBlocker block(m_switch);
        m_switch->setChecked(m_enabled);
    }
    m_progress->setVisible(m_saving);
    m_failure->setVisible(m_failed);
    // Neither the back action nor a tap beside the sheet may drop a change under way.
    if (Route* route = Navigator::routeOf(this))
        route->setPopAllowed(!m_saving);
}

QCoro::Task<QString> JourneyGroupSettingsSheet::ask(
    QWidget* context, JourneyGroup group, NotificationsChanged onNotificationsChanged)
{
    // The sheet is built under context so that build() finds texts and theme through it, then
    // detached before it is handed to showBottomSheet().
    auto* sheet = new JourneyGroupSettingsSheet(std::move(group), std::move(onNotificationsChanged), context);
    sheet->setParent(nullptr);
    SheetOptions options;
    options.name = QStringLiteral("journey-group-settings");
    options.maxWidth = kSheetWidth;
    const QVariant chosen = co_await showBottomSheet(context, sheet, options, false);
    // Only choose() closes the route with a text. Other ways out give a result of another type,
    // which becomes an empty text.
    co_return chosen.metaType() == QMetaType::fromType<QString>() ? chosen.toString() : QString();
}

} // namespace orvanta
