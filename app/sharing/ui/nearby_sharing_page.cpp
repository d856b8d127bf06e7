/*
 * Shows a switch that makes the user visible to people nearby, and a list of those found, each
 * with a button to share a tour. The nearby service holds that state; the page listens to it and
 * rebuilds its whole column on every notification. Both user actions go through run(), which lets
 * one through at a time, disables the controls and turns an exception into a snack bar. The page
 * may be deleted during an await, so coroutines that use members afterwards check an alive token
 * first.
 */
#include "sharing/ui/nearby_sharing_page.h"

#include "app_localizations.h"
#include "core/errors.h"
#include "links/account.h"
#include "links/neighbour_links.h"
#include "services/places_store.h"
#include "sharing/nearby_users.h"
#include "sharing/ui/nearby_consent.h"
#include "sharing/ui/sharing_page_parts.h"
#include "sharing/ui/tour_sharing_page.h"
#include "toolkit/buttons.h"
#include "toolkit/controls.h"
#include "toolkit/dialogs.h"
#include "toolkit/icons.h"
#include "toolkit/list_row.h"
#include "toolkit/navigator.h"
#include "toolkit/snackbar.h"
#include "toolkit/theme.h"
#include "toolkit/wrapped_label.h"
#include "ui/shared/bordered_list_entry.h"
#include "ui/shared/readable_app_bar.h"
#include "ui/shared/texts_of.h"

#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace orvanta {

namespace {

constexpr char32_t kShareIcon = 0xe80d; // share

// A value that is not an object, or a key for which optionalString finds nothing, gives an empty
// string, so callers need no null case.
QString userText(const Json& user, const char* key)
{
    return user.is_object() ? optionalString(user, key).value_or(QString()) : QString();
}

} // namespace

// The order of the tests decides. With visible=false, failed=true and switchingOn=true the result
// is locating, so an earlier failure does not show during a new attempt; once that ends with
// failed and noPosition both true, it is noPosition. A failure also wins over a filled list, and
// noPosition without failed has no effect.
NearbyHint nearbyHint(bool visible, bool failed, bool hasUsers, bool switchingOn, bool noPosition)
{
    if (switchingOn && !visible)
        return NearbyHint::locating;
    if (failed)
        return noPosition ? NearbyHint::noPosition : NearbyHint::failed;
    if (visible)
        return hasUsers ? NearbyHint::none : NearbyHint::noUsers;
    return NearbyHint::start;
}

QString nearbyHintText(NearbyHint hint, const AppLocalizations& texts)
{
    // There is no default label, so a compiler can warn when a new hint gets no text. `none`
    // leaves the switch and gives an empty string.
    switch (hint) {
    case NearbyHint::failed:
        return texts.nearbyFailed();
    case NearbyHint::noPosition:
        return texts.nearbyNoPosition();
    case NearbyHint::locating:
        return texts.nearbyLocating();
    case NearbyHint::noUsers:
        return texts.sharingNoUsers();
    case NearbyHint::start:
        return texts.nearbyStartHint();
    case NearbyHint::none:
        break;
    }
    return {};
}

NearbySharingPage::NearbySharingPage(NearbySharingArgs args, QWidget* parent)
    : QWidget(parent)
    , m_args(std::move(args))
{
    setObjectName(QStringLiteral("nearby-sharing-page"));
    // The app-wide service keeps the user visible after the page closes; one made here goes with it.
    m_nearby = NearbyUsersScope::maybeOf(this);
    // With no service in scope the page makes its own. m_nearby then points at the object
    // m_ownNearby holds, so the rest of the page works the same way in both cases.
    if (!m_nearby) {
        m_ownNearby = std::make_unique<NearbyUsers>(m_args.store);
        m_nearby = m_ownNearby.get();
        m_ownsNearby = true;
    }
    // A shared service is not owned here and may go before the page; this weak pointer lets the
    // destructor notice that.
    m_nearbyLifetime = m_nearby->lifetime();
    const AliveToken alive = m_alive.token();
    m_listener = m_nearby->addListener([this, alive] {
        if (alive)
            rebuild();
    });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(readableAppBar(textsOf(this).nearbyUsers(), {}, this));
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll);
    m_column = new QVBoxLayout(content);
    m_column->setContentsMargins(20, 20, 20, 20);
    m_column->setSpacing(0);
    scroll->setWidget(content);
    layout->addWidget(scroll, 1);
    rebuild();
}

NearbySharingPage::~NearbySharingPage()
{
    // The listener captures `this`, so it has to be taken off before the page goes, unless the
    // service went first. The page's own service is disposed after that, when it can no longer
    // call back into a half-destroyed page.
    if (m_nearby && !m_nearbyLifetime.expired())
        m_nearby->removeListener(m_listener);
    if (m_ownNearby)
        m_ownNearby->dispose();
}

// Runs one action at a time: a call made while another is in progress is dropped, not queued. The
// rebuild before the action disables the switch and share buttons, and the one after it enables
// them and shows the service's state again. Exceptions end here, so the actions may simply throw.
QCoro::Task<void> NearbySharingPage::run(std::function<QCoro::Task<void>()> action)
{
    if (m_busy)
        co_return;
    const AliveToken alive = m_alive.token();
    m_busy = true;
    rebuild();
    bool failed = false;
    try {
        co_await action();
    } catch (...) {
        failed = true;
    }
    // The page may have been deleted during the action, and m_busy and the column with it, so this
    // test comes before both outcomes.
    if (!alive)
        co_return;
    if (failed)
        showSnackBar(this, textsOf(this).operationFailed());
    m_busy = false;
    rebuild();
}

QCoro::Task<void> NearbySharingPage::setVisibility(bool on)
{
    NearbyUsers* nearby = m_nearby;
    // Switching off needs neither a profile nor consent and goes straight to the service's stop().
    const std::function<QCoro::Task<void>()> action = on
        ? std::function<QCoro::Task<void>()>([this] { return switchOn(); })
        : [nearby] { return nearby->stop(); };
    co_await run(action);
}

// The profile comes first, then consent, then the start, so nobody becomes visible without having
// agreed. Refusing either step returns without an error, and the rebuild in run() puts the switch
// back to the service's state.
QCoro::Task<void> NearbySharingPage::switchOn()
{
    const AliveToken alive = m_alive.token();
    const bool ready = co_await sharingProfileReady(this, m_args.store);
    if (!ready || !alive)
        co_return;
    const bool consented = co_await confirmNearbyVisibility(this);
    if (!consented || !alive)
        co_return;
    // A failed switch-on shows as the page's hint, not as a failure of the action.
    co_await m_nearby->start();
}

// The user is taken by value because the row it came from is rebuilt as soon as run() starts.
QCoro::Task<void> NearbySharingPage::shareWith(Json user)
{
    const std::function<QCoro::Task<void>()> action = [this, user] { return share(user); };
    co_await run(action);
}

// Checks the profile, loads the tours, lets the user pick one in a sheet and opens the sharing
// page for it. Closing the sheet ends the share quietly; a chosen user who is no longer nearby
// raises an error that run() reports.
QCoro::Task<void> NearbySharingPage::share(Json user)
{
    const AliveToken alive = m_alive.token();
    const bool ready = co_await sharingProfileReady(this, m_args.store);
    if (!ready || !alive)
        co_return;
    // The wait is capped at 15 seconds. An exception from here ends the share before any sheet
    // opens.
    const QList<Json> tours = co_await withTimeout(m_args.store->loadTours(), kTimeoutMs);
    if (!alive)
        co_return;

    const AppLocalizations& texts = textsOf(this);
    auto* sheet = new QWidget;
    sheet->setObjectName(QStringLiteral("nearby-tour-sheet"));
    auto* column = new QVBoxLayout(sheet);
    column->setContentsMargins(20, 8, 20, 20);
    auto* title = new WrappedLabel(texts.chooseTourToShare(), sheet);
    const ThemeData& theme = Theme::of(this);
    title->setFont(theme.text.titleMedium.font(theme.fontFamilies));
    column->addWidget(title);
    if (tours.isEmpty()) {
        auto* none = new WrappedLabel(texts.noTours(), sheet);
        none->setObjectName(QStringLiteral("nearby-tour-sheet-empty"));
        column->addWidget(none);
    }
    for (int index = 0; index < tours.size(); ++index) {
        auto* row = new ListRow(sheet);
        row->setObjectName(QStringLiteral("nearby-tour-") + userText(tours[index], "id"));
        row->setTitle(userText(tours[index], "name"));
        row->setTrailingIcon(MaterialIcons::chevronRight);
        // The row closes the sheet with its position in `tours`, a local list that does not change
        // meanwhile: with three tours, tapping the second returns 1 and picks tours[1].
        row->setOnTap([row, index] { closeRoute(row, index); });
        column->addWidget(row);
    }
    SheetOptions options;
    options.name = QStringLiteral("nearby-tour-sheet");
    const QVariant chosen = co_await showBottomSheet(this, sheet, options);
    // Validity is tested before the conversion, because toInt() turns an invalid value into 0,
    // which would pick the first tour.
    if (!alive || !chosen.isValid())
        co_return;
    const int index = chosen.toInt();
    if (index < 0 || index >= tours.size())
        co_return;
    const Json tour = tours[index];
    // The list may have moved on while the sheet was open.
    if (!m_nearby->visible() || !m_nearby->hasUser(userText(user, "id")))
        throw StateError(QStringLiteral("Peer no longer visible"));
    Navigator* navigator = Navigator::of(this);
    if (!navigator)
        co_return;
    TourSharingArgs args { m_args.store, userText(tour, "id"), QStringLiteral("tour"), userText(tour, "name"),
        user };
    // The action counts as running until this push's task ends, so the page's controls stay
    // disabled for that long.
    co_await navigator->pushPage(new TourSharingPage(args, navigator), QStringLiteral("tour-sharing"));
}

// Empties the column and builds every row anew from the service's state and m_busy. Pointers to
// earlier rows, m_switch included, must not be kept across a call.
void NearbySharingPage::rebuild()
{
    clearSharingColumn(m_column);
    const AppLocalizations& texts = textsOf(this);
    QWidget* content = m_column->parentWidget();
    const AliveToken alive = m_alive.token();

    auto* switchRow = new ListRow;
    switchRow->setTitle(texts.nearbyVisibilityTitle());
    switchRow->setSubtitle(texts.nearbyConsent());
    m_switch = new Switch;
    m_switch->setObjectName(QStringLiteral("nearby-visibility"));
    m_switch->setCheckable(true);
    // Switching on shows as on (and disabled) until it ends either way.
    m_switch->setChecked(m_nearby->visible() || m_nearby->busy());
    m_switch->setEnabled(!m_busy);
    m_switch->setAccessibleName(texts.nearbyVisibilityTitle());
    // clicked, unlike toggled, does not fire on setChecked(), so showing the service's state never
    // starts an action.
    connect(m_switch, &QAbstractButton::clicked, this, [this, alive](bool on) {
        if (alive)
            runDetached(setVisibility(on), QStringLiteral("nearby visibility"));
    });
    switchRow->setTrailing(m_switch);
    m_column->addWidget(new BorderedListEntry(switchRow, 10, std::nullopt, content));

    // One copy of the list serves the hint, the heading and the rows, so they agree with each
    // other.
    const QList<Json> users = m_nearby->users();
    const NearbyHint hint = nearbyHint(m_nearby->visible(), m_nearby->failed(), !users.isEmpty(),
        m_nearby->busy(), m_nearby->positionUnavailable());
    if (hint != NearbyHint::none) {
        m_column->addSpacing(6);
        auto* line = new WrappedLabel(nearbyHintText(hint, texts), content);
        line->setObjectName(QStringLiteral("nearby-hint"));
        m_column->addWidget(line);
    }
    if (!users.isEmpty()) {
        m_column->addSpacing(20);
        auto* heading = new WrappedLabel(texts.nearbyUsersFound(), content);
        heading->setObjectName(QStringLiteral("nearby-users-heading"));
        const ThemeData& theme = Theme::of(this);
        heading->setFont(theme.text.titleMedium.font(theme.fontFamilies));
        m_column->addWidget(heading);
        m_column->addSpacing(12);
    }
    for (const Json& user : users) {
        const QString id = userText(user, "id");
        auto* row = new ListRow;
        row->setLeadingIcon(MaterialIcons::person);
        row->setTitle(userText(user, "name"));
        const QString username = userText(user, "username");
        // Without a username the subtitle is left out, as it would be a lone "@".
        if (!username.isEmpty())
            row->setSubtitle(QStringLiteral("@") + username);
        auto* share = new IconButton(kShareIcon, texts.shareTour());
        share->setObjectName(QStringLiteral("nearby-share-") + id);
        share->setEnabled(!m_busy);
        // The handler keeps its own copy of the user, since the list it came from is local to this
        // call.
        connect(share, &QAbstractButton::clicked, this, [this, alive, user] {
            if (alive)
                runDetached(shareWith(user), QStringLiteral("nearby share"));
        });
        row->setTrailing(share);
        m_column->addWidget(new BorderedListEntry(row, 10, std::nullopt, content));
    }
    m_column->addStretch(1);
}

} // namespace orvanta
