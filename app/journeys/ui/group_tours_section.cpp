/*
 * Shows a user's tour group invitations and tour groups, and carries out what is tapped on them.
 * The constructor turns the lists in the arguments into cards, using hooks from the neighbouring
 * features where they are set and plain widgets where they are not. Answering an invitation,
 * opening a group and showing its sharing each run as a coroutine that may outlive the section, so
 * each takes a token before its first wait and checks it before touching members again. One busy
 * flag keeps answering and opening from overlapping. After a completed action the refresh callback
 * is asked for new lists, which may replace the section itself.
 */
#include "journeys/ui/group_tours_section.h"

#include "app_localizations.h"
#include "core/errors.h"
#include "journeys/journey_groups.h"
#include "journeys/ui/journey_group_page.h"
#include "journeys/ui/journey_groups_page.h"
#include "journeys/ui/journey_invite_page.h"
#include "journeys/ui/journey_tour_detail.h"
#include "links/account.h"
#include "links/neighbour_links.h"
#include "links/tours.h"
#include "toolkit/buttons.h"
#include "toolkit/dialogs.h"
#include "toolkit/icons.h"
#include "toolkit/navigator.h"
#include "toolkit/progress.h"
#include "toolkit/snackbar.h"
#include "toolkit/theme.h"
#include "ui/shared/action_group.h"
#include "ui/shared/bordered_list_entry.h"
#include "ui/shared/texts_of.h"
#include "ui/theme/appearance_wallpaper_backdrop.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QVBoxLayout>
#include <memory>

namespace orvanta {

namespace {

Q_LOGGING_CATEGORY(lcGroupToursSection, "orvanta.journeys.group_tours")

constexpr char32_t kGroupToursGroupsIcon = 0xe7ef; // group
constexpr char32_t kGroupToursRouteIcon = 0xeacd; // route
constexpr char32_t kGroupToursWalletIcon = 0xe850; // account_balance_wallet
// The two choices are the agreement between the sheet and open(): a button closes the sheet with
// one of them and open() compares the result. Any non-empty text other than the tour choice takes
// the expenses branch there, so a third choice would need a branch of its own.
const QString kGroupToursTourChoice = QStringLiteral("tour");
const QString kGroupToursExpensesChoice = QStringLiteral("expenses");

// `theme` is the screen's: the card being filled has no parent yet to look it up through.
QLabel* groupToursLabel(const QString& text, const ThemeData& theme, const TextStyle& style, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setFont(style.font(theme.fontFamilies));
    return label;
}

// The columns here use a spacing of zero, so every distance between widgets is one of these
// fixed-height spacers and can differ from line to line.
QWidget* groupToursGap(int height, QWidget* parent)
{
    auto* space = new QWidget(parent);
    space->setFixedHeight(height);
    return space;
}

// Reads the group behind a sharing page; the add action then works on what was read last.
QCoro::Task<TourSharingInfo> loadGroupTourSharing(JourneyGroups client, QString groupId,
    std::shared_ptr<std::optional<JourneyGroup>> loaded, QPointer<QWidget> context)
{
    const JourneyGroup group = co_await client.get(groupId);
    *loaded = group;
    // The group is stored before this check, so the shared slot holds the latest read even when
    // the load then fails for want of a tour.
    if (!group.tour())
        throw StateError(QStringLiteral("Tour unavailable"));
    // The page can be destroyed while the group is being fetched. The texts are looked up through
    // that widget, so a null pointer has to end the load here.
    if (!context)
        throw StateError(QStringLiteral("Page closed"));
    co_return groupTourSharingInfo(group, textsOf(context));
}

// Opens the invite page for the group that the sharing page loaded last. It does nothing when no
// load has succeeded yet, when the user is not the owner, when the group is closed, or when there
// is no navigator to push on.
QCoro::Task<void> inviteToGroupTour(
    QWidget* from, JourneyGroups client, std::shared_ptr<std::optional<JourneyGroup>> loaded, Clock* clock)
{
    // A copy of the slot, so another load that finishes while the invite page is open does not
    // change the group this call works with.
    const std::optional<JourneyGroup> group = *loaded;
    Navigator* navigator = from ? Navigator::of(from) : nullptr;
    if (!group || !group->owner() || group->closed() || !navigator)
        co_return;
    JourneyInviteArgs invite { client, group->json(), false, clock };
    co_await navigator->pushPage(new JourneyInvitePage(std::move(invite)), QStringLiteral("journey-invite"));
}

} // namespace

bool groupTourEditable(const Json& group)
{
    const QString role = stringOrEmpty(group, "role");
    // The row is plain list data, so the flag may be missing or the value may not be an object at
    // all. Just a stored true counts as closed; a missing or null flag leaves the group open.
    const auto closed = group.is_object() ? group.find("closed") : group.end();
    const bool isClosed = group.is_object() && closed != group.end() && *closed == true;
    return (role == QLatin1String("owner") || role == QLatin1String("editor")) && !isClosed;
}

TourSharingInfo groupTourSharingInfo(const JourneyGroup& group, const AppLocalizations& texts)
{
    const bool owner = group.owner();
    TourSharingInfo info;
    // The same condition that inviteToGroupTour checks again, on the group loaded last, before it
    // opens the invite page.
    info.canAdd = owner && !group.closed();
    for (const Json& member : group.tourMembers()) {
        const QString status = stringOrEmpty(member, "status");
        // With one accepted, one pending and one otherwise marked member, the owner gets two
        // entries and anybody else gets one. A pending entry carries the pending text in place of
        // the role.
        const bool pending = status == QLatin1String("pending");
        if (status != QLatin1String("accepted") && !(owner && pending))
            continue;
        info.entries.append({ stringOrEmpty(member, "name"),
            pending ? texts.journeyPending() : roleName(texts, stringOrEmpty(member, "role")) });
    }
    return info;
}

// --- GroupTourEntrySheet ---

GroupTourEntrySheet::GroupTourEntrySheet(
    const QString& name, const QString& role, bool editable, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("group-entry-sheet"));
    // Texts and theme are found through the parent, because the sheet is not yet part of a screen
    // of its own while it is being built.
    const AppLocalizations& texts = textsOf(parent);
    const ThemeData& theme = Theme::of(parent);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 0, 20, 24);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    auto* title = groupToursLabel(name, theme, theme.text.titleLarge, this);
    title->setObjectName(QStringLiteral("group-entry-name"));
    header->addWidget(title, 1);
    auto* close = new IconButton(MaterialIcons::close, texts.close(), this);
    close->setObjectName(QStringLiteral("close-group-entry"));
    // Closing without a value is what ask() later turns into the empty text.
    connect(close, &QAbstractButton::clicked, this, [this] { closeRoute(this); });
    header->addWidget(close, 0, Qt::AlignTop);
    column->addLayout(header);

    auto* roleLine = groupToursLabel(role, theme, theme.text.bodySmall, this);
    roleLine->setObjectName(QStringLiteral("group-entry-role"));
    column->addWidget(roleLine);
    column->addWidget(groupToursGap(20, this));

    // Being editable changes just the wording of this button; the choice it returns is the same,
    // and what the tour screen permits is decided elsewhere.
    auto* tour = new AppButton(ButtonVariant::outlined, kGroupToursRouteIcon,
        editable ? texts.groupOpenEditableTour() : texts.groupOpenReadonlyTour(), this);
    tour->setObjectName(QStringLiteral("group-open-tour"));
    connect(tour, &QAbstractButton::clicked, this, [this] { closeRoute(this, kGroupToursTourChoice); });
    column->addWidget(tour);
    column->addWidget(groupToursGap(16, this));
    auto* expenses
        = new AppButton(ButtonVariant::outlined, kGroupToursWalletIcon, texts.journeyExpenses(), this);
    expenses->setObjectName(QStringLiteral("group-open-expenses"));
    connect(
        expenses, &QAbstractButton::clicked, this, [this] { closeRoute(this, kGroupToursExpensesChoice); });
    column->addWidget(expenses);
    // Focus given to the sheet as a whole lands on the first choice instead of on a plain
    // container.
    setFocusProxy(tour);
}

QCoro::Task<QString> GroupTourEntrySheet::ask(QWidget* context, QString name, QString role, bool editable)
{
    auto* sheet = new GroupTourEntrySheet(name, role, editable, context);
    // The context served as parent for the lookups in the constructor. The sheet is detached again
    // before it is handed over, so that the bottom sheet can place it in its own widget tree.
    sheet->setParent(nullptr);
    SheetOptions options;
    options.name = QStringLiteral("group-entry");
    const QVariant chosen = co_await showBottomSheet(context, sheet, options, false);
    // The sheet can end with an empty variant, for example through its close button. Anything that
    // is not a string becomes the empty text, which open() reads as no choice.
    co_return chosen.metaType() == QMetaType::fromType<QString>() ? chosen.toString() : QString();
}

// --- GroupToursSection ---

GroupToursSection::GroupToursSection(GroupToursSectionArgs args)
    : QWidget(args.parent)
    , m_args(std::move(args))
{
    setObjectName(QStringLiteral("group-tours-section"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    const AppLocalizations& texts = textsOf(this);
    const NeighbourLinks& links = NeighbourLinks::of(this);

    TourListSectionArgs section;
    section.title = texts.journeyTravelGroups();
    section.icon = kGroupToursGroupsIcon;
    // Without rows there is nothing to wait for, so no progress bar is made and m_progress stays
    // null; setBusy() checks for that.
    if (m_args.groups.isEmpty() && m_args.invitations.isEmpty())
        section.emptyText = texts.journeyNoGroups();
    else {
        // Kept in place and only shown while busy, so that the rows do not move under the pointer.
        m_progress = new LinearProgress;
        m_progress->setObjectName(QStringLiteral("group-tours-progress"));
        m_progress->setVisible(false);
        section.children.append(m_progress);
    }
    // Invitations come before the groups, and both follow the progress bar in the same list of
    // children. In the fallback below, adding them to the column's layout gives them their parent.
    for (const Json& invitation : m_args.invitations)
        section.children.append(invitationCard(invitation));
    for (const Json& group : m_args.groups)
        section.children.append(groupRow(group));

    // The hook may be unset or may return null. Both cases lead to the same plain box, so the rows
    // are shown either way.
    QWidget* box = links.tourListSection ? links.tourListSection(section) : nullptr;
    if (!box) {
        // Without the tours feature's box the rows still stand under a plain heading.
        box = new QWidget;
        auto* column = new QVBoxLayout(box);
        column->addWidget(new QLabel(section.title, box));
        if (section.emptyText)
            column->addWidget(new QLabel(*section.emptyText, box));
        for (QWidget* child : section.children)
            column->addWidget(child);
    }
    layout->addWidget(box);
}

// Builds the card for one invitation: a heading, the group's name, who invited, and the two
// answers. Both buttons lead to respond() and differ just in the flag they pass.
QWidget* GroupToursSection::invitationCard(const Json& invitation)
{
    const AppLocalizations& texts = textsOf(this);
    const ThemeData& theme = Theme::of(this);
    const QString id = stringOrEmpty(invitation, "id");
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("group-invitation-") + id);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(0);
    column->addWidget(groupToursLabel(texts.journeyInvitation(), theme, theme.text.labelLarge, content));
    column->addWidget(groupToursGap(8, content));
    column->addWidget(
        groupToursLabel(stringOrEmpty(invitation, "name"), theme, theme.text.bodyMedium, content));
    auto* inviter
        = groupToursLabel(stringOrEmpty(invitation, "inviter"), theme, theme.text.bodySmall, content);
    inviter->setObjectName(QStringLiteral("group-invitation-inviter"));
    column->addWidget(inviter);
    column->addWidget(groupToursGap(14, content));

    auto* accept = new AppButton(ButtonVariant::outlined, texts.acceptShare());
    accept->setObjectName(QStringLiteral("accept-group-tour-") + id);
    auto* decline = new AppButton(ButtonVariant::outlined, texts.declineShare());
    decline->setObjectName(QStringLiteral("decline-group-tour-") + id);
    // The handler keeps its own copy of the invitation, and respond() takes it by value, so the
    // running coroutine does not depend on this card or on the lists in m_args.
    connect(accept, &QAbstractButton::clicked, this,
        [this, invitation] { runDetached(respond(invitation, true), QStringLiteral("group invitation")); });
    connect(decline, &QAbstractButton::clicked, this,
        [this, invitation] { runDetached(respond(invitation, false), QStringLiteral("group invitation")); });
    column->addWidget(new ActionGroup({ accept, decline }, std::nullopt, kActionWidth, content));
    // Registered so that setBusy() can switch both answers off together with the rest of the
    // section.
    m_controls << accept << decline;
    return new BorderedListEntry(content, 10, AppearanceWallpaperBackdrop::cardSurfaceOf(this, true));
}

// Builds one group's row in up to two layers: a card, from the hook or else a text button, and
// around it a swipe wrapper when the sharing feature provides one. Either kind of card opens the
// group when tapped.
QWidget* GroupToursSection::groupRow(const Json& group)
{
    const AppLocalizations& texts = textsOf(this);
    const NeighbourLinks& links = NeighbourLinks::of(this);
    const QString id = stringOrEmpty(group, "id");
    // A missing tour becomes an empty object, but a stored null or another type is kept as it is.
    // That is why each read of the tour below asks again whether it is an object.
    const Json tour = group.is_object() && group.contains("tour") ? group["tour"] : Json::object();
    const auto days = tour.is_object() ? tour.find("duration_days") : tour.end();

    QWidget* card = nullptr;
    if (links.tourListCard) {
        TourListCardArgs args;
        args.name = stringOrEmpty(group, "name");
        args.icon = tour.is_object() && tour.contains("icon") ? tour["icon"] : Json();
        args.details = roleName(texts, stringOrEmpty(group, "role"));
        // An absent duration is passed on as a JSON null, not as zero.
        args.durationDays = tour.is_object() && days != tour.end() ? *days : Json();
        // The prefix also decides the name of the label looked up further down: for a group with
        // the id 7 the card's id is group-7 and the label is tour-list-details-group-7. Changing
        // one without the other would leave the role in the card's own font.
        args.id = QStringLiteral("group-") + id;
        args.dense = true;
        args.onTap = [this, group] { runDetached(open(group), QStringLiteral("group tour")); };
        card = links.tourListCard(args);
    }
    if (!card) {
        auto* plain = new AppButton(ButtonVariant::text, stringOrEmpty(group, "name"));
        connect(plain, &QAbstractButton::clicked, this,
            [this, group] { runDetached(open(group), QStringLiteral("group tour")); });
        card = plain;
    }
    card->setObjectName(QStringLiteral("group-tour-") + id);
    // The role is a quieter line than a tour's destination.
    if (auto* role = card->findChild<QLabel*>(QStringLiteral("tour-list-details-group-") + id)) {
        const ThemeData& theme = Theme::of(this);
        role->setFont(theme.text.bodySmall.font(theme.fontFamilies));
    }
    // The card itself is registered, not the swipe wrapper that may go around it below.
    m_controls << card;

    // The sharing of a group tour shows where the sharing feature has its swipe and its page.
    if (links.tourSharingSwipe && links.tourSharingInfoPage) {
        TourSharingSwipeArgs swipe;
        swipe.child = card;
        swipe.onSharing
            = [this, group] { runDetached(openSharing(group), QStringLiteral("group tour sharing")); };
        swipe.color = AppearanceWallpaperBackdrop::cardSurfaceOf(this, true);
        swipe.key = QStringLiteral("group-tour-swipe-") + id;
        // When the hook returns nothing, the bare card is used and the row simply has no swipe.
        if (QWidget* wrapped = links.tourSharingSwipe(swipe)) {
            wrapped->setObjectName(swipe.key);
            return wrapped;
        }
    }
    return card;
}

// Sets the flag that respond() and open() test at their start, and mirrors it on the widgets. The
// controls are held by guarded pointers, so one that has been deleted meanwhile is skipped.
void GroupToursSection::setBusy(bool busy)
{
    m_busy = busy;
    if (m_progress)
        m_progress->setVisible(busy);
    for (const QPointer<QWidget>& control : std::as_const(m_controls))
        if (control)
            control->setEnabled(!busy);
}

QWidget* GroupToursSection::screenContext()
{
    Navigator* navigator = Navigator::of(this);
    // Without a navigator the section itself has to serve as the context. The cast gives both
    // branches of the expression a common type.
    return navigator ? static_cast<QWidget*>(navigator) : this;
}

// Sends the user's answer to an invitation. Accepting first has to pass the sharing profile check;
// declining goes straight to the call. The invitation is taken by value because the section that
// held it may be replaced during a wait.
QCoro::Task<void> GroupToursSection::respond(Json invitation, bool accept)
{
    if (m_busy)
        co_return;
    // Taken while the section certainly exists. After every wait the token is asked before any
    // member is used.
    const AliveToken alive = m_alive.token();
    setBusy(true);
    if (accept) {
        // A refusal ends here without a word: the gate explains itself.
        const auto gate = NeighbourLinks::of(this).ensureSharingProfile;
        // With no check available the answer counts as not allowed, so accepting stops there as
        // well. The hook was copied into the coroutine first, so the wait does not rely on the
        // links object.
        const bool allowed = gate && co_await gate(SharingProfileCheckArgs { this, m_args.store });
        if (!alive)
            co_return;
        if (!allowed) {
            setBusy(false);
            co_return;
        }
    }
    try {
        const JourneyGroups client(m_args.store, m_args.clock);
        co_await client.call(accept ? QStringLiteral("accept") : QStringLiteral("decline"), Json::object(),
            std::nullopt, stringOrEmpty(invitation, "id"));
        if (alive)
            reload();
    } catch (const std::exception& error) {
        qCInfo(lcGroupToursSection) << "the invitation could not be answered:" << error.what();
        if (alive)
            showSnackBar(this, textsOf(this).operationFailed());
    }
    // Asked once more because reload() above may have replaced this section. If it is still here,
    // the controls come back after success and failure alike.
    if (alive)
        setBusy(false);
}

// Asks where the row should lead, then opens the tour or the expenses and reloads the lists
// afterwards. The busy flag is set after a choice was made, so a sheet closed without one leaves
// the section as it was.
QCoro::Task<void> GroupToursSection::open(Json group)
{
    if (m_busy)
        co_return;
    const AliveToken alive = m_alive.token();
    const AppLocalizations& texts = textsOf(this);
    const QString role = stringOrEmpty(group, "role");
    // A row without a role is presented as a viewer's.
    const QString choice = co_await GroupTourEntrySheet::ask(screenContext(), stringOrEmpty(group, "name"),
        roleName(texts, role.isEmpty() ? QStringLiteral("viewer") : role), groupTourEditable(group));
    if (!alive || choice.isEmpty())
        co_return;
    setBusy(true);
    const QString id = stringOrEmpty(group, "id");
    // Fetched before the waits below, since the screens need a context that survives a reload of
    // the tab.
    QWidget* context = screenContext();
    try {
        if (choice == kGroupToursTourChoice) {
            const JourneyGroups client(m_args.store, m_args.clock);
            // The list row is plain JSON, while the tour screen takes a complete group, so the
            // group is read by its id first.
            const JourneyGroup loaded = co_await client.get(id);
            if (!alive)
                co_return;
            // Thrown to the handler below, so a group without a tour ends in the same log line and
            // message as a failed request.
            if (!loaded.tour())
                throw FormatError(QStringLiteral("Tour unavailable"));
            co_await openJourneyTourDetail(
                context, client, loaded, m_args.mapBuilder, m_args.invalidate, m_args.places, m_args.store);
        } else {
            // This page receives the id and the store instead of a loaded group; the name comes
            // from the list row.
            JourneyGroupPageArgs page;
            page.groupId = id;
            page.store = m_args.store;
            page.mapBuilder = m_args.mapBuilder;
            page.places = m_args.places;
            page.name = stringOrEmpty(group, "name");
            page.onChanged = m_args.invalidate;
            // The hook has priority, and the journeys feature's own page is the fallback.
            if (const auto push = NeighbourLinks::of(context).journeyGroupPage)
                co_await push(context, page);
            else
                co_await openJourneyGroupPage(context, page);
        }
        if (alive)
            reload();
    } catch (const std::exception& error) {
        qCInfo(lcGroupToursSection) << "the group tour could not be opened:" << error.what();
        if (alive)
            showSnackBar(this, textsOf(this).operationFailed());
    }
    if (alive)
        setBusy(false);
}

// Opens the sharing page with two callbacks, one that loads the entries and one that adds
// somebody. The lists are reloaded once the page call has ended.
QCoro::Task<void> GroupToursSection::openSharing(Json group)
{
    QWidget* context = screenContext();
    const auto page = NeighbourLinks::of(context).tourSharingInfoPage;
    if (!page)
        co_return;
    const AliveToken alive = m_alive.token();
    const JourneyGroups client(m_args.store, m_args.clock);
    const QString id = stringOrEmpty(group, "id");
    // The slot that links the two callbacks: each load writes the group into it and the add action
    // reads it. It is shared because both outlive this statement and must see the same value.
    auto loaded = std::make_shared<std::optional<JourneyGroup>>();
    const QPointer<QWidget> where(context);
    // The callbacks capture plain copies and not this section, so they keep working when a reload
    // replaces it while the page is open.
    Clock* clock = m_args.clock;
    TourSharingInfoPageArgs args;
    args.name = stringOrEmpty(group, "name");
    args.load = [client, id, loaded, where] { return loadGroupTourSharing(client, id, loaded, where); };
    args.addSharing
        = [client, loaded, clock](QWidget* from) { return inviteToGroupTour(from, client, loaded, clock); };
    co_await page(context, args);
    if (alive)
        reload();
}

void GroupToursSection::reload()
{
    // A copy: the reload may replace this section before the call returns.
    const std::function<void()> refresh = m_args.refresh;
    if (refresh)
        refresh();
}

} // namespace orvanta
