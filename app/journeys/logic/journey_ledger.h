#pragma once

#include "core/json.h"
#include "journeys/logic/journey_money.h"

#include <QList>
#include <QStringList>

namespace orvanta {

// One settle-up payment: `from` is a member id or "cash" for the cash fund.
struct JourneyTransfer {
    QString from;
    QString to;
    qint64 amount = 0;

    bool operator==(const JourneyTransfer& other) const = default;
};

// Who owes what in one expense group, replayed from its entries; the replay is also the group's
// consistency check. Amounts are minor units of the group currency.
//
// Building fails with a FormatError carrying one of "Invalid amount", "Unknown member", "Unbalanced
// expense", "Unknown ledger entry", "Unbalanced fund" (the first failing entry ends the replay), or
// with a TypeError when a field the replay reads is missing or of the wrong JSON type.
class JourneyLedger {
public:
    JourneyLedger(const QStringList& memberIds, const QList<Json>& entries);
    // The same over a JSON list of entries, without copying them.
    JourneyLedger(const QStringList& memberIds, const Json& entries);

    // Per member, in the given order: paid and contributed minus consumed and received (positive:
    // the group owes the member).
    const JourneyAmounts& balances() const { return m_balances; }
    // Per member, in the given order: the member's contributions into the cash fund.
    const JourneyAmounts& deposits() const { return m_deposits; }
    qint64 fund() const { return m_fund; }
    qint64 spent() const { return m_spent; }
    qint64 fundSpent() const { return m_fundSpent; }
    qint64 refunded() const { return m_refunded; }

    bool settled() const;
    qint64 totalDeposits() const;
    // The payments that settle everything: the cash fund pays first, then the largest debts go to
    // the largest credits; at most (debtors + creditors - 1) payments.
    QList<JourneyTransfer> transfers() const;

private:
    class Replay;

    JourneyAmounts m_balances;
    JourneyAmounts m_deposits;
    qint64 m_fund = 0;
    qint64 m_spent = 0;
    qint64 m_fundSpent = 0;
    qint64 m_refunded = 0;
};

} // namespace orvanta
