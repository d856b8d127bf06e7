// The Participants section of a group's page: every member with role, status and tour access, the
// owner's menu for the others, and the invitation of further participants.
#include "app_localizations.h"
#include "journeys/ui/journey_group_page.h"
#include "journeys/ui/journey_group_result.h"
#include "journeys/ui/journey_groups_page.h"
#include "journeys/ui/journey_invite_page.h"
#include "toolkit/menus.h"
#include "toolkit/navigator.h"
#include "ui/shared/bordered_list_entry.h"
#include "ui/shared/main_add_button.h"
#include "ui/shared/texts_of.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace orvanta {

namespace {

constexpr char32_t kMemberMenuIcon = 0xe5d4; // more_vert

// A row that is no object, a missing key and a value that is not text all give an empty string, so
// callers can compare and join the result without checks of their own. The row is const, so the
// key is looked up with find(); operator[] may not be used on a const object that lacks the key.
QString participantField(const Json& row, const char* key)
{
    if (!row.is_object())
        return {};
    const auto it = row.find(key);
    return it != row.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

} // namespace

QString JourneyGroupPage::memberLine(const AppLocalizations& texts, const Json& member)
{
    QString line;
    // For a member that is no object this is member.end(), which the next test turns away. Only an
    // explicit false adds the prefix; a missing or non-boolean tour_access adds nothing. With
    // false, role "viewer" and status "pending" the line has three parts: expenses only, the
    // role's name, pending.
    const auto access = member.is_object() ? member.find("tour_access") : member.end();
    if (access != member.end() && access->is_boolean() && !access->get<bool>())
        line = texts.journeyExpensesOnly() + QStringLiteral(" · ");
    line += roleName(texts, participantField(member, "role")) + QStringLiteral(" · ");
    const QString status = participantField(member, "status");
    if (status == QLatin1String("accepted"))
        line += texts.shareAccepted();
    else if (status == QLatin1String("pending"))
        line += texts.journeyPending();
    else if (status == QLatin1String("declined"))
        line += texts.shareDeclined();
    else
        // A status this program does not know is shown as it stands rather than as a button text.
        line += status;
    return line;
}

// Builds the section anew from the given group and returns it without a parent; sectionContent()
// places it in the page. The callbacks keep copies of the ids they need, because m_group may have
// been replaced by the time the user clicks.
QWidget* JourneyGroupPage::participantList(const JourneyGroup& group)
{
    const AppLocalizations& texts = textsOf(this);
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("journey-participants"));
    QVBoxLayout* column = nullptr;
    // column is null until this call fills it in, so nothing can be added before it.
    sectionScroll(content, column, 102);
    column->setContentsMargins(20, 20, 20, 102);
    QWidget* inner = column->parentWidget();
    const AliveToken alive = m_alive.token();
    // While a change runs, change() rebuilds the section with m_busy set, so the menus and the add
    // button vanish and return with the rebuild that follows the answer.
    const bool manages = group.owner() && !group.closed() && !m_busy;
    const QString me = group.myId();
    for (const Json& member : group.rows()) {
        const QString id = participantField(member, "id");
        auto* card = new QWidget;
        card->setObjectName(QStringLiteral("journey-participant-") + id);
        auto* row = new QHBoxLayout(card);
        row->setContentsMargins(16, 12, 8, 12);
        auto* lines = new QVBoxLayout;
        lines->setSpacing(4);
        auto* name = new QLabel(participantField(member, "name"), card);
        name->setWordWrap(true);
        QFont nameFont = name->font();
        nameFont.setWeight(QFont::DemiBold);
        name->setFont(nameFont);
        lines->addWidget(name);
        auto* status = new QLabel(memberLine(texts, member), card);
        status->setObjectName(QStringLiteral("journey-participant-line"));
        status->setWordWrap(true);
        lines->addWidget(status);
        row->addLayout(lines, 1);
        // The owner's own row gets no menu, so neither the role nor the membership of the person
        // using the page can be changed here.
        if (manages && id != me) {
            auto* menu = new PopupMenuButton(kMemberMenuIcon, participantField(member, "name"), card);
            menu->setObjectName(QStringLiteral("journey-participant-menu-") + id);
            menu->addEntry(texts.journeyEditor(), QStringLiteral("editor"));
            menu->addEntry(texts.journeyViewer(), QStringLiteral("viewer"));
            menu->addEntry(texts.remove(), QStringLiteral("remove"));
            // The entry's value picks the action. "viewer" chosen for member b sends the action
            // "role" with recipient b and role "viewer", while "remove" becomes an action of its
            // own. The last argument makes change() ask for confirmation first.
            menu->setOnSelected([this, alive, id](const QVariant& value) {
                if (!alive)
                    return;
                const QString choice = value.toString();
                Json data = Json::object();
                data["recipient"] = id.toStdString();
                data["role"] = choice.toStdString();
                runDetached(change(choice == QLatin1String("remove") ? QStringLiteral("remove")
                                                                     : QStringLiteral("role"),
                                std::move(data), true),
                    QStringLiteral("participant"));
            });
            row->addWidget(menu, 0, Qt::AlignVCenter);
        }
        column->addWidget(new BorderedListEntry(card, 12, std::nullopt, inner));
    }
    column->addStretch(1);
    if (manages)
        mainAddButtonOverlay(
            content, QStringLiteral("journey-add-participant"),
            [this, alive] {
                // The token comes before anything else, since a callback that outlives the page
                // must not use this.
                if (alive)
                    runDetached(inviteParticipant(), QStringLiteral("invite participant"));
            },
            texts.journeyAddParticipant());
    return content;
}

QCoro::Task<void> JourneyGroupPage::inviteParticipant()
{
    // These are the conditions that put the add button on the page, tested again because the group
    // may have changed between drawing and click.
    if (m_busy || !m_group || !m_group->owner() || m_group->closed() || !open())
        co_return;
    Navigator* navigator = Navigator::of(this);
    if (!navigator)
        co_return;
    const AliveToken alive = m_alive.token();
    JourneyInviteArgs invite { client(), m_group->json(), true, m_clientClock };
    const QVariant result = co_await navigator->pushPage(
        new JourneyInvitePage(std::move(invite)), QStringLiteral("journey-invite"));
    // The invitation page may have been open for a long time, so the token is tested before open()
    // reads a member. A page left without inviting returns no JourneyGroupResult, and the shown
    // group stays as it is.
    if (!alive || !open() || result.metaType() != QMetaType::fromType<JourneyGroupResult>())
        co_return;
    JourneyGroup invited(result.value<JourneyGroupResult>().group);
    // A group that fails its own check is dropped before it can replace the one on screen.
    if (!invited.check().ok())
        co_return;
    // Taken as it comes, and above any load still in flight: an older answer must not undo it.
    ++m_generation;
    // refresh() compares the generation it started with: a load begun at 7 finds 8 here and
    // discards its answer.
    m_group = std::move(invited);
    rebuildSection();
    redraw();
}

} // namespace orvanta
