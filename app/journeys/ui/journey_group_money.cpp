// The Cash fund and Balances sections of a group's page: what the ledger computes from the entries,
// and the deposits and settle-up payments that follow from it.
#include "app_localizations.h"
#include "journeys/ui/journey_entry_editor.h"
#include "journeys/ui/journey_group_page.h"
#include "toolkit/buttons.h"
#include "toolkit/icons.h"
#include "toolkit/list_row.h"
#include "toolkit/theme.h"
#include "ui/shared/bordered_list_entry.h"
#include "ui/shared/texts_of.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace orvanta {

namespace {

constexpr char32_t kPlusIcon = 0xe145; // add
constexpr char32_t kExpandIcon = 0xe5cf; // expand_more
constexpr char32_t kCollapseIcon = 0xe5ce; // expand_less

// Serves members and entries alike. Anything missing or of the wrong type reads as an empty
// string, so an entry without a status is not taken for "pending", nor a member without one for
// "accepted".
QString memberField(const Json& row, const char* key)
{
    if (!row.is_object())
        return {};
    const auto it = row.find(key);
    return it != row.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

QLabel* sectionHeading(const QString& text, QWidget* parent)
{
    auto* heading = new QLabel(text, parent);
    heading->setWordWrap(true);
    const ThemeData& theme = Theme::of(parent);
    heading->setFont(theme.text.titleMedium.font(theme.fontFamilies));
    return heading;
}

// "Deposits: 12.50 EUR"
QLabel* labelledLine(const AppLocalizations& texts, const QString& label, const QString& money,
    QWidget* parent, const QString& key = {})
{
    // The parent may be null: the lines meant for a card are made without one, and linesCard()
    // adopts them.
    auto* line
        = new QLabel(label + QStringLiteral(": ") + JourneyGroupPage::placedInLine(texts, money), parent);
    line->setWordWrap(true);
    if (!key.isEmpty())
        line->setObjectName(key);
    return line;
}

// Takes lines made without a parent and makes them children of one body, in list order from top to
// bottom, so they are freed together with it.
QWidget* linesCard(const QList<QWidget*>& lines, QWidget* parent)
{
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(8);
    for (QWidget* line : lines) {
        line->setParent(body);
        column->addWidget(line);
    }
    return new BorderedListEntry(body, 0, std::nullopt, parent);
}

// A payment of this transfer recorded and waiting for its receiver's confirmation: the ledger leaves
// it out until then, so the transfer still shows, but paying it again would pay one debt twice.
bool paymentPending(const JourneyGroup& group, const JourneyTransfer& transfer)
{
    // A settlement must match both ends of the transfer. A refund matches by its receiver alone,
    // provided the transfer comes from "cash". So a pending settlement from a to b covers the
    // transfer a to b but not cash to b. The amount is not compared: a pending payment of part of
    // the debt also counts.
    for (const Json& entry : group.entries()) {
        const QString kind = memberField(entry, "kind");
        if (memberField(entry, "status") == QLatin1String("pending")
            && (kind == QLatin1String("settlement") || kind == QLatin1String("refund"))
            && memberField(entry, "to") == transfer.to
            && (kind == QLatin1String("refund") ? transfer.from == QLatin1String("cash")
                                                : memberField(entry, "from") == transfer.from))
            return true;
    }
    return false;
}

// Searches the list from the front. A member the ledger does not list gets 0, the same as one
// whose amount is 0.
qint64 amountOf(const JourneyAmounts& amounts, const QString& id)
{
    for (const auto& [member, amount] : amounts)
        if (member == id)
            return amount;
    return 0;
}

// The deposits into the cash fund, the latest first.
QList<Json> newestContributions(const JourneyGroup& group)
{
    // Nothing is sorted by date; prepending simply turns the order of entries() round, so deposit
    // 1, an expense and deposit 2 give deposit 2, deposit 1. Only the kind decides, so a deposit
    // is listed whatever its status.
    QList<Json> contributions;
    for (const Json& entry : group.entries())
        if (memberField(entry, "kind") == QLatin1String("contribution"))
            contributions.prepend(entry);
    return contributions;
}

} // namespace

// Top to bottom: the fund's figures, a button for a new deposit, a card for each member who
// counts, and the deposits themselves. Only the figures depend on the ledger. When the check
// fails, a failure line takes their place and the rest is still drawn, so the entries stay within
// reach.
QWidget* JourneyGroupPage::commonFund(const JourneyGroup& group)
{
    const AppLocalizations& texts = textsOf(this);
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("journey-fund"));
    QVBoxLayout* column = nullptr;
    QScrollArea* scroll = sectionScroll(content, column, 24);
    scroll->setObjectName(QStringLiteral("journey-fund-page"));
    QWidget* inner = column->parentWidget();
    const QString currency = group.currency();
    const AliveToken alive = m_alive.token();
    // The check is made once and serves the whole section. Its ledger may be read only after ok(),
    // and it lives no longer than this call, so no click handler may hold a reference into it.
    const JourneyGroupCheck check = group.check();

    if (check.ok()) {
        const JourneyLedger& ledger = *check.ledger;
        column->addWidget(new JourneySummary(texts.journeyFundAvailable(),
            journeyMoney(ledger.fund(), currency), QStringLiteral("journey-fund-balance"), inner));
        column->addSpacing(20);
        QList<QWidget*> lines { labelledLine(texts, texts.journeyDeposits(),
                                    journeyMoney(ledger.totalDeposits(), currency), nullptr),
            labelledLine(
                texts, texts.journeyFundSpent(), journeyMoney(ledger.fundSpent(), currency), nullptr) };
        // Most of the figures stand here even at zero, but the refund line appears only once
        // something was paid back out of the fund.
        if (ledger.refunded() > 0)
            lines << labelledLine(texts, texts.journeyRefund(), journeyMoney(ledger.refunded(), currency),
                nullptr, QStringLiteral("journey-fund-refunded"));
        column->addWidget(linesCard(lines, inner));
    } else {
        column->addWidget(failureLine(inner));
    }
    column->addSpacing(20);

    // A group that cannot be edited has no button at all, while a running change only greys it
    // out.
    if (group.editable()) {
        auto* add = new AppButton(ButtonVariant::outlined, kPlusIcon, texts.journeyAddDeposit(), inner);
        add->setObjectName(QStringLiteral("journey-add-deposit"));
        add->setEnabled(!m_busy);
        connect(add, &QAbstractButton::clicked, this, [this, alive] {
            // No member is passed here, whereas the plus button on a member's card hands over that
            // member's id.
            if (alive && !m_busy)
                runDetached(editEntry(std::nullopt, std::nullopt, QStringLiteral("contribution")),
                    QStringLiteral("new deposit"));
        });
        column->addWidget(add, 0, Qt::AlignLeading);
        column->addSpacing(24);
    }

    column->addWidget(sectionHeading(texts.journeyParticipants(), inner));
    column->addSpacing(12);
    // A role other than "viewer" may pay in, as long as the group is not closed.
    const bool mayDeposit = !group.closed() && group.role() != QLatin1String("viewer");
    for (const Json& member : group.rows()) {
        const QString id = memberField(member, "id");
        const bool accepted = memberField(member, "status") == QLatin1String("accepted");
        // With a failed check there are no sums to go by, so this is 0 and the test below leaves
        // only the accepted members.
        const qint64 deposits = check.ok() ? amountOf(check.ledger->deposits(), id) : 0;
        // A member who has not accepted is listed only while the ledger holds deposits of theirs:
        // with 2000 paid in the card stays, though without a button, and with 0 it is left out.
        // Otherwise the cards would not account for money that is in the total.
        if (!accepted && deposits <= 0)
            continue;
        // An empty value and 0 mean different things to the card: empty leaves the deposits line
        // out because the sum is unknown, 0 prints it.
        QWidget* card = fundMemberCard(
            group, id, check.ok() ? std::optional<qint64>(deposits) : std::nullopt, mayDeposit && accepted);
        column->addWidget(new BorderedListEntry(card, 12, std::nullopt, inner));
    }

    column->addSpacing(12);
    column->addWidget(sectionHeading(texts.journeyDeposits(), inner));
    column->addSpacing(12);
    const QList<Json> contributions = newestContributions(group);
    if (contributions.isEmpty()) {
        auto* none = new QLabel(texts.journeyNoDeposits(), inner);
        none->setObjectName(QStringLiteral("journey-no-deposits"));
        column->addWidget(none);
    }
    for (const Json& entry : contributions)
        column->addWidget(entryCard(group, entry));
    column->addStretch(1);
    return content;
}

// One member's line of the cash fund: their deposits while the figures add up, and a deposit
// button for a member who may still pay in.
QWidget* JourneyGroupPage::fundMemberCard(
    const JourneyGroup& group, const QString& id, std::optional<qint64> deposits, bool mayDeposit)
{
    const AppLocalizations& texts = textsOf(this);
    const AliveToken alive = m_alive.token();
    // Made without a parent; commonFund() puts it into a bordered entry.
    auto* card = new QWidget;
    card->setObjectName(QStringLiteral("journey-fund-member-") + id);
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(16, 12, 8, 12);
    auto* memberLines = new QVBoxLayout;
    memberLines->setSpacing(4);
    auto* name = new QLabel(memberShown(texts, group, id), card);
    name->setWordWrap(true);
    QFont nameFont = name->font();
    nameFont.setWeight(QFont::DemiBold);
    name->setFont(nameFont);
    memberLines->addWidget(name);
    // This tests whether a sum is known, not whether it is above zero, so a member who paid in
    // nothing still gets the line.
    if (deposits)
        memberLines->addWidget(
            labelledLine(texts, texts.journeyDeposits(), journeyMoney(*deposits, group.currency()), card));
    row->addLayout(memberLines, 1);
    if (mayDeposit) {
        auto* plus = new IconButton(kPlusIcon, texts.journeyAddDeposit(), card);
        plus->setObjectName(QStringLiteral("journey-deposit-") + id);
        plus->setEnabled(!m_busy);
        // The id is copied into the handler because the group it was read from can be replaced
        // while the card is still on screen.
        connect(plus, &QAbstractButton::clicked, this, [this, alive, id] {
            if (alive && !m_busy)
                runDetached(editEntry(std::nullopt, id, QStringLiteral("contribution")),
                    QStringLiteral("new deposit"));
        });
        row->addWidget(plus, 0, Qt::AlignVCenter);
    }
    return card;
}

// Shows the total and the fund, then entries awaiting confirmation, then the transfers that would
// settle the group, and last each member's balance behind a row that folds. Transfers and balances
// come from the ledger, so they are missing when the check fails; the pending entries come from
// the group and are shown either way.
QWidget* JourneyGroupPage::balanceList(const JourneyGroup& group)
{
    const AppLocalizations& texts = textsOf(this);
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("journey-balances"));
    QVBoxLayout* column = nullptr;
    sectionScroll(content, column, 24);
    QWidget* inner = column->parentWidget();
    const QString currency = group.currency();
    const AliveToken alive = m_alive.token();
    const JourneyGroupCheck check = group.check();

    if (check.ok()) {
        column->addWidget(new JourneySummary(
            texts.journeyTotal(), journeyMoney(check.ledger->spent(), currency), {}, inner));
        column->addSpacing(20);
        column->addWidget(
            linesCard({ labelledLine(texts, texts.journeyFund(), journeyMoney(check.ledger->fund(), currency),
                          nullptr, QStringLiteral("journey-balances-fund")) },
                inner));
    } else {
        column->addWidget(failureLine(inner));
    }
    column->addSpacing(20);

    // Entries of whatever kind appear here as long as they are pending, in the order of entries().
    // They stand above the transfers because a waiting payment explains why a transfer below it
    // has no button.
    for (const Json& entry : group.entries())
        if (memberField(entry, "status") == QLatin1String("pending"))
            column->addWidget(entryCard(group, entry));

    if (check.ok()) {
        const JourneyLedger& ledger = *check.ledger;
        // The settled line does not replace the transfers; the loop below runs in any case and
        // adds nothing when there are none.
        if (ledger.settled()) {
            auto* settled = new QLabel(texts.journeySettled(), inner);
            settled->setObjectName(QStringLiteral("journey-settled"));
            settled->setWordWrap(true);
            column->addWidget(settled);
        }
        const bool mayRecord = !group.closed() && group.role() != QLatin1String("viewer");
        // The index only makes the object names distinct, such as journey-transfer-0 and
        // journey-mark-paid-0. It is a position in this ledger's list, so the same number may
        // stand for another transfer after the next load.
        int index = 0;
        for (const JourneyTransfer& transfer : ledger.transfers()) {
            QWidget* body = transferCard(group, transfer, index, mayRecord);
            column->addWidget(new BorderedListEntry(body, 14, std::nullopt, inner));
            ++index;
        }

        column->addSpacing(20);
        auto* toggle = new ListRow(inner);
        toggle->setObjectName(QStringLiteral("journey-participant-details"));
        toggle->setTitle(texts.journeyParticipants());
        column->addWidget(toggle);
        QWidget* details = participantBalances(group, ledger, inner);
        // The section is drawn again on every load: the list stays as the user left it.
        details->setVisible(m_participantBalancesOpen);
        toggle->setTrailingIcon(m_participantBalancesOpen ? kCollapseIcon : kExpandIcon);
        column->addWidget(details);
        // isHidden() is used because it reports the list's own state, while isVisible() would also
        // be false whenever a parent is not shown. From folded: isHidden() is true, the list is
        // shown, isHidden() is then false, and the row gets the collapse icon. The icon and the
        // remembered state must therefore be read after the switch.
        toggle->setOnTap([this, alive, toggle, details] {
            details->setVisible(details->isHidden());
            toggle->setTrailingIcon(details->isHidden() ? kExpandIcon : kCollapseIcon);
            // Only this line touches the page. The row and the list belong to the same section and
            // are removed together.
            if (alive)
                m_participantBalancesOpen = !details->isHidden();
        });
    }
    column->addStretch(1);
    return content;
}

// One payment of the settle-up; "Mark as paid" for the payer (or an owner) unless a payment of
// it already waits for the receiver.
QWidget* JourneyGroupPage::transferCard(
    const JourneyGroup& group, const JourneyTransfer& transfer, int index, bool mayRecord)
{
    const AppLocalizations& texts = textsOf(this);
    const QString currency = group.currency();
    const AliveToken alive = m_alive.token();
    const QString me = group.myId();
    // The ledger names the fund "cash" as if it were a member, and the group's member list is not
    // asked for that id. The lambda holds references to locals, so it must not be kept beyond this
    // call.
    const auto named = [&](const QString& id) {
        return id == QLatin1String("cash") ? texts.journeyFund() : group.memberName(id);
    };
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("journey-transfer-") + QString::number(index));
    auto* card = new QVBoxLayout(body);
    card->setContentsMargins(16, 14, 16, 14);
    card->setSpacing(12);
    auto* owes = new QLabel(
        texts.journeyOwes(named(transfer.from), named(transfer.to), journeyMoney(transfer.amount, currency)),
        body);
    owes->setWordWrap(true);
    card->addWidget(owes);
    // The payer may record the payment, and the owner may do it for others. For a transfer from a
    // to b, member b sees the button only as owner. A pending payment hides it for everybody.
    if (mayRecord && (transfer.from == me || group.owner()) && !paymentPending(group, transfer)) {
        auto* paid = new AppButton(ButtonVariant::outlined, texts.journeyMarkPaid(), body);
        paid->setObjectName(QStringLiteral("journey-mark-paid-") + QString::number(index));
        paid->setEnabled(!m_busy);
        // Money leaving the fund is a refund, and a payment between members a settlement.
        // paymentPending() searches by the same split, so the two must change together or a
        // recorded payment would not hide its button.
        const QString kind = transfer.from == QLatin1String("cash") ? QStringLiteral("refund")
                                                                    : QStringLiteral("settlement");
        // The transfer is captured by value: the ledger it comes from belongs to a local of
        // balanceList() and is gone when the click arrives.
        connect(paid, &QAbstractButton::clicked, this, [this, alive, kind, transfer] {
            if (alive && !m_busy)
                runDetached(
                    editEntry(std::nullopt, std::nullopt, kind, transfer), QStringLiteral("mark as paid"));
        });
        card->addWidget(paid, 0, Qt::AlignLeading);
    }
    return body;
}

// Every member's balance, folded away under the Participants row.
QWidget* JourneyGroupPage::participantBalances(
    const JourneyGroup& group, const JourneyLedger& ledger, QWidget* parent)
{
    const AppLocalizations& texts = textsOf(this);
    const QString currency = group.currency();
    // The parent is given at once because balanceList() sets the visibility before the list is in
    // a layout; without a parent, showing it would open a window of its own.
    auto* details = new QWidget(parent);
    details->setObjectName(QStringLiteral("journey-participant-balances"));
    auto* list = new QVBoxLayout(details);
    list->setContentsMargins(0, 8, 0, 0);
    list->setSpacing(0);
    // Runs over all rows whatever their status, so a member unknown to the ledger appears with a
    // balance of 0.
    for (const Json& member : group.rows()) {
        const QString id = memberField(member, "id");
        const qint64 balance = amountOf(ledger.balances(), id);
        auto* card = new QWidget;
        card->setObjectName(QStringLiteral("journey-balance-") + id);
        auto* row = new QHBoxLayout(card);
        row->setContentsMargins(16, 12, 16, 12);
        auto* names = new QVBoxLayout;
        names->setSpacing(4);
        auto* name = new QLabel(memberShown(texts, group, id), card);
        name->setObjectName(QStringLiteral("journey-balance-name"));
        name->setWordWrap(true);
        names->addWidget(name);
        // Every card says which way its money goes; a sign alone is easily missed.
        auto* label = new QLabel(balance < 0 ? texts.journeyDebt() : texts.journeyCredit(), card);
        label->setObjectName(QStringLiteral("journey-balance-label"));
        names->addWidget(label);
        row->addLayout(names, 1);
        // The label already carries the direction, so the sign is dropped: -1250 shows as a debt
        // of 1250 and 1250 as a credit of 1250. A balance of 0 falls on the credit side.
        auto* amount = new QLabel(journeyMoney(balance < 0 ? -balance : balance, currency), card);
        amount->setObjectName(QStringLiteral("journey-balance-amount"));
        row->addWidget(amount, 0, Qt::AlignVCenter);
        list->addWidget(new BorderedListEntry(card, 12, std::nullopt, details));
    }
    return details;
}

} // namespace orvanta
