/*
 * Plays random groups through the ledger and checks that the transfers it proposes bring every
 * balance to zero. The generator keeps its own count of the cash fund while it builds entries, so
 * the input is always one the ledger must accept. The test then applies the transfers to a copy of
 * the balances, with the fund as one more party, and looks at each step as well as the end. The
 * seed is fixed, so each run with the same standard library sees the same groups.
 */
#include "journeys/logic/journey_ledger.h"

#include <QHash>
#include <gtest/gtest.h>
#include <random>

using namespace orvanta;

namespace {

// Random groups whose entries always add up: every split comes from `allocate`, and the cash fund
// never pays more than it holds.
struct RandomGroup {
    QStringList members;
    QList<Json> entries;
};

// The generator is taken by reference, so its state moves on and each round gets a different
// group.
RandomGroup randomGroup(std::mt19937& random)
{
    const auto pick
        = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    RandomGroup group;
    const int memberCount = pick(1, 9);
    // Every fourth id, starting with index 3, contains an emoji, so ids outside plain ASCII also
    // go through the conversion to UTF-8 and back.
    for (int i = 0; i < memberCount; ++i)
        group.members.append(i % 4 == 3 ? QStringLiteral("😀%1").arg(i) : QStringLiteral("m%1").arg(i));
    const auto anyMember = [&] { return group.members.at(pick(0, memberCount - 1)).toStdString(); };
    const auto status = [&] { return pick(0, 2) == 0 ? "pending" : "confirmed"; };

    // Contributions and cash payments change this count whatever their status, but a refund lowers
    // it only once confirmed.
    qint64 fund = 0;
    const int entryCount = pick(0, 40);
    for (int e = 0; e < entryCount; ++e) {
        const int kind = pick(0, 9);
        const qint64 amount = pick(1, 1'000'000);
        // Of ten values two make a contribution, one a refund, one a settlement and the rest an
        // expense. A refund drawn while the fund is empty becomes an expense too.
        if (kind < 2) {
            fund += amount;
            group.entries.append(Json { { "kind", "contribution" }, { "amount", amount },
                { "from", anyMember() }, { "status", status() } });
        } else if (kind == 2 && fund > 0) {
            const qint64 back = std::min(amount, fund);
            const char* state = status();
            if (std::string(state) == "confirmed")
                fund -= back;
            group.entries.append(Json {
                { "kind", "refund" }, { "amount", back }, { "to", anyMember() }, { "status", state } });
        } else if (kind == 3) {
            group.entries.append(Json { { "kind", "settlement" }, { "amount", amount },
                { "from", anyMember() }, { "to", anyMember() }, { "status", status() } });
        } else {
            JourneyAmounts payerWeights;
            for (const QString& member : group.members)
                if (pick(0, 2) == 0)
                    payerWeights.emplace_back(member, pick(0, 5));
            if (fund > 0 && pick(0, 2) == 0)
                payerWeights.emplace_back(QStringLiteral("cash"), pick(1, 5));
            // The extra weight keeps the total above zero when no member was drawn or all drew 0.
            // It stays at the end, because its part is taken from the back of the result and given
            // to a real member.
            payerWeights.emplace_back(QStringLiteral("last"), 1); // someone always pays
            JourneyAmounts payers = JourneyMoney::allocate(amount, payerWeights);
            // The member who pays the rest, and the cash fund within what it holds.
            qint64 rest = payers.back().second;
            payers.pop_back();
            for (auto& [payer, value] : payers) {
                // With 200 in the fund and a cash part of 500, cash pays 200 and the other 300
                // move to the rest, so the payers still add up to the amount.
                if (payer == u"cash" && value > fund) {
                    rest += value - fund;
                    value = fund;
                }
            }
            // This member may already be among the payers, so one expense can list the same payer
            // twice.
            payers.emplace_back(group.members.at(pick(0, memberCount - 1)), rest);
            JourneyAmounts shareWeights;
            for (const QString& member : group.members)
                shareWeights.emplace_back(member, pick(0, 3));
            // One added to the first weight prevents a split in which all weights are zero.
            shareWeights.front().second += 1;
            Json entry { { "kind", "expense" }, { "amount", amount }, { "status", status() },
                { "payers", Json::array() }, { "shares", Json::object() } };
            for (const auto& [payer, value] : payers) {
                entry["payers"].push_back({ { "member", payer.toStdString() }, { "amount", value } });
                if (payer == u"cash")
                    fund -= value;
            }
            for (const auto& [member, value] : JourneyMoney::allocate(amount, shareWeights))
                entry["shares"][member.toStdString()] = value;
            group.entries.append(entry);
        }
    }
    return group;
}

TEST(JourneyLedgerProperty, TransfersSettleEveryRandomGroup)
{
    std::mt19937 random(20240501);
    int fundsPaidOut = 0;
    int longSettlements = 0;
    for (int round = 0; round < 500; ++round) {
        const RandomGroup group = randomGroup(random);
        SCOPED_TRACE(round);
        const JourneyLedger ledger(group.members, group.entries);

        QHash<QString, qint64> work;
        qint64 sum = 0;
        for (const auto& [member, balance] : ledger.balances()) {
            work[member] = balance;
            sum += balance;
        }
        ASSERT_GE(ledger.fund(), 0);
        // What the members are owed in total is the money still in the fund: a lone contribution
        // of 500 gives its giver +500 and the fund 500.
        ASSERT_EQ(sum, ledger.fund());
        // Entered with the opposite sign, the fund acts as a debtor and the whole table adds up to
        // zero, which is what allows the transfers to clear it.
        work[QStringLiteral("cash")] = -ledger.fund();

        int debtors = 0;
        int creditors = 0;
        for (const qint64 value : work) {
            debtors += value < 0;
            creditors += value > 0;
        }
        const QList<JourneyTransfer> transfers = ledger.transfers();
        fundsPaidOut += ledger.fund() > 0;
        longSettlements += transfers.size() >= 3;
        // Each transfer should clear at least one party and the last one clears two, so two
        // debtors and three creditors need at most four. The maximum covers a settled group, where
        // the sum would be −1.
        EXPECT_LE(transfers.size(), std::max(0, debtors + creditors - 1));
        EXPECT_EQ(transfers.isEmpty(), ledger.settled());
        for (const JourneyTransfer& transfer : transfers) {
            ASSERT_GE(transfer.amount, 1);
            // Nobody pays more than they owe or receives more than they are owed.
            ASSERT_LE(work[transfer.from] + transfer.amount, 0);
            ASSERT_GE(work[transfer.to] - transfer.amount, 0);
            work[transfer.from] += transfer.amount;
            work[transfer.to] -= transfer.amount;
        }
        // The cash row is included, so the fund must have been paid out completely as well.
        for (auto it = work.cbegin(); it != work.cend(); ++it)
            EXPECT_EQ(it.value(), 0) << it.key().toStdString();
    }
    // The groups are not trivially settled.
    EXPECT_GT(fundsPaidOut, 100);
    EXPECT_GT(longSettlements, 100);
}

} // namespace
