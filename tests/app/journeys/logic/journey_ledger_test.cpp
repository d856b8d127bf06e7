/*
 * Builds small journey ledgers in memory and checks what a replay of their entries yields or why
 * it is refused. The helpers make well-formed JSON entries, which the tests then bend one field at
 * a time. Tables of cases run through the JourneyLedger constructor, where all failures surface as
 * exceptions. Accepted ledgers are compared figure by figure, while refused ones go through
 * failureOf, which turns the exception into a string that a table can hold. The last test feeds
 * the same entries as a QList and as a JSON array.
 */
#include "journeys/logic/journey_ledger.h"

#include <gtest/gtest.h>
#include <limits>

using namespace orvanta;

namespace {

// Payers become an array of objects but shares become an object keyed by member, so a member
// repeated in shares would keep just the last value. The sums are not checked here, which lets the
// tests build expenses that do not balance.
Json expense(qint64 amount, const JourneyAmounts& payers, const JourneyAmounts& shares)
{
    Json entry { { "kind", "expense" }, { "amount", amount }, { "status", "confirmed" } };
    // Setting the empty array first keeps the field an array when there are no payers; the loop
    // alone would leave the key out, and that is a type error rather than an unbalanced expense.
    entry["payers"] = Json::array();
    for (const auto& [member, value] : payers)
        entry["payers"].push_back(Json { { "member", member.toStdString() }, { "amount", value } });
    entry["shares"] = Json::object();
    for (const auto& [member, value] : shares)
        entry["shares"][member.toStdString()] = value;
    return entry;
}

// The status stays "pending", yet the ledger counts the deposit in full: unlike refunds and
// settlements, contributions do not wait for confirmation.
Json contribution(const char* from, qint64 amount)
{
    return Json { { "kind", "contribution" }, { "amount", amount }, { "from", from },
        { "status", "pending" } };
}

Json refund(const char* to, qint64 amount, const char* status)
{
    return Json { { "kind", "refund" }, { "amount", amount }, { "to", to }, { "status", status } };
}

Json settlement(const char* from, const char* to, qint64 amount, const char* status)
{
    return Json { { "kind", "settlement" }, { "amount", amount }, { "from", from }, { "to", to },
        { "status", status } };
}

// Takes the entry by value and returns the changed copy, so a shared entry such as the const paid
// below can serve many cases. It adds the key when it is absent and replaces its value otherwise.
Json with(Json entry, const char* key, Json value)
{
    entry[key] = std::move(value);
    return entry;
}

Json without(Json entry, const char* key)
{
    entry.erase(key);
    return entry;
}

// "TypeError", the format error's message, or "" when the ledger builds.
QString failureOf(const QStringList& members, const QList<Json>& entries)
{
    // Only these two exception types become text; anything else escapes and fails the test that
    // called. The ledger itself is dropped, since building it is what replays the entries.
    try {
        JourneyLedger ledger(members, entries);
        return {};
    } catch (const TypeError&) {
        return QStringLiteral("TypeError");
    } catch (const FormatError& error) {
        return error.message();
    }
}

// This pair tells UTF-16 order from code point order. The emoji is U+1F600, stored as the
// surrogates D83D DE00, so its first unit sorts below FF61 although its code point is higher.
const QString kSmallKana = QString(QChar(0xFF61));
const QString kEmoji = QStringLiteral("😀");

// In each case the balances add up to the fund, because every unit left in it is still owed to
// someone. A new case should keep that: in the first, 1500 + 1500 - 1500 equals the 1500 that
// remain of 6000 after a cash expense of 4500.
TEST(JourneyLedger, ReplaysEntries)
{
    const struct {
        const char* name;
        QStringList members;
        QList<Json> entries;
        // What a member put in minus what they used, in the order of the member list, zeros
        // included. Confirmed settlements move it too: B owes 1000, pays A 400, and the balances
        // become 600 and -600.
        JourneyAmounts balances;
        // May dip below zero during the replay as long as it ends at zero or more: a cash expense
        // of 500 listed before the deposit of 500 is accepted and leaves 0.
        qint64 fund;
        // Gross deposits: a confirmed refund of 400 lowers the fund and the balance to 600 but
        // leaves the deposit at 1000.
        JourneyAmounts deposits;
        qint64 spent;
        // The part of spent that the "cash" payer covered, so an expense of 600 paid half by the
        // fund and half by A gives 600 spent and 300 here.
        qint64 fundSpent;
        qint64 refunded;
        // The order matters to the comparison. The fund pays first, then debtors by size. A debtor
        // pays until nothing is left before the next one starts: D owes 600 and C 200, so D gives
        // A 500 and B 100, and C gives B 200, although C owed more than D's remaining 100. Equal
        // amounts go by id.
        QList<JourneyTransfer> transfers;
    } cases[] = {
        { "fund pays an expense shared by three", { "A", "B", "C" },
            { contribution("A", 3000), contribution("B", 3000),
                expense(4500, { { "cash", 4500 } }, { { "A", 1500 }, { "B", 1500 }, { "C", 1500 } }) },
            { { "A", 1500 }, { "B", 1500 }, { "C", -1500 } }, 1500,
            { { "A", 3000 }, { "B", 3000 }, { "C", 0 } }, 4500, 4500, 0,
            { { "cash", "A", 1500 }, { "C", "B", 1500 } } },
        { "largest debt to largest credit", { "A", "B", "C", "D" },
            { expense(800, { { "A", 500 }, { "B", 300 } }, { { "C", 200 }, { "D", 600 } }) },
            { { "A", 500 }, { "B", 300 }, { "C", -200 }, { "D", -600 } }, 0,
            { { "A", 0 }, { "B", 0 }, { "C", 0 }, { "D", 0 } }, 800, 0, 0,
            { { "D", "A", 500 }, { "D", "B", 100 }, { "C", "B", 200 } } },
        { "a pending refund changes nothing", { "A" },
            { contribution("A", 1000), refund("A", 400, "pending") }, { { "A", 1000 } }, 1000,
            { { "A", 1000 } }, 0, 0, 0, { { "cash", "A", 1000 } } },
        { "a confirmed refund lowers the fund and the receiver", { "A" },
            { contribution("A", 1000), refund("A", 400, "confirmed") }, { { "A", 600 } }, 600,
            { { "A", 1000 } }, 0, 0, 400, { { "cash", "A", 600 } } },
        { "an expense half from the cash fund", { "A", "B" },
            { contribution("B", 1000),
                expense(600, { { "cash", 300 }, { "A", 300 } }, { { "A", 300 }, { "B", 300 } }) },
            { { "A", 0 }, { "B", 700 } }, 700, { { "A", 0 }, { "B", 1000 } }, 600, 300, 0,
            { { "cash", "B", 700 } } },
        { "a cash expense before the deposit that covers it", { "A" },
            { expense(500, { { "cash", 500 } }, { { "A", 500 } }), contribution("A", 500) }, { { "A", 0 } },
            0, { { "A", 500 } }, 500, 500, 0, {} },
        { "settlements count once confirmed; unconfirmed ones need no ends", { "A", "B" },
            { expense(1000, { { "A", 1000 } }, { { "B", 1000 } }), settlement("B", "A", 1000, "pending"),
                without(without(settlement("B", "A", 5, "declined"), "from"), "to"),
                settlement("B", "A", 400, "confirmed") },
            { { "A", 600 }, { "B", -600 } }, 0, { { "A", 0 }, { "B", 0 } }, 1000, 0, 0,
            { { "B", "A", 600 } } },
        { "single payer values of any sign", { "A", "B" },
            { expense(1000, { { "A", 1500 }, { "B", -500 } }, { { "A", 500 }, { "B", 500 } }) },
            { { "A", 1000 }, { "B", -1000 } }, 0, { { "A", 0 }, { "B", 0 } }, 1000, 0, 0,
            { { "B", "A", 1000 } } },
        { "equal creditors are paid in the order of their ids", { "b", "a", "c" },
            { expense(200, { { "b", 100 }, { "a", 100 } }, { { "c", 200 } }) },
            { { "b", 100 }, { "a", 100 }, { "c", -200 } }, 0, { { "b", 0 }, { "a", 0 }, { "c", 0 } }, 200, 0,
            0, { { "c", "a", 100 }, { "c", "b", 100 } } },
        { "ids compare by UTF-16 code units", { kSmallKana, kEmoji, "z" },
            { expense(200, { { kSmallKana, 100 }, { kEmoji, 100 } }, { { "z", 200 } }) },
            { { kSmallKana, 100 }, { kEmoji, 100 }, { "z", -200 } }, 0,
            { { kSmallKana, 0 }, { kEmoji, 0 }, { "z", 0 } }, 200, 0, 0,
            { { "z", kEmoji, 100 }, { "z", kSmallKana, 100 } } },
        { "the cash fund pays before a larger debtor", { "A", "B" },
            { contribution("A", 100), expense(1000, { { "B", 1000 } }, { { "A", 1000 } }) },
            { { "A", -900 }, { "B", 1000 } }, 100, { { "A", 100 }, { "B", 0 } }, 1000, 0, 0,
            { { "cash", "B", 100 }, { "A", "B", 900 } } },
        { "real amounts are truncated", { "A" },
            { with(contribution("A", 0), "amount", 12.7),
                with(expense(5, { { "cash", 5 } }, { { "A", 5 } }), "amount", 5.99) },
            { { "A", 7 } }, 7, { { "A", 12 } }, 5, 5, 0, { { "cash", "A", 7 } } },
        { "no entries", { "A", "B" }, {}, { { "A", 0 }, { "B", 0 } }, 0, { { "A", 0 }, { "B", 0 } }, 0, 0, 0,
            {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const JourneyLedger ledger(c.members, c.entries);
        EXPECT_EQ(ledger.balances(), c.balances);
        EXPECT_EQ(ledger.fund(), c.fund);
        EXPECT_EQ(ledger.deposits(), c.deposits);
        EXPECT_EQ(ledger.spent(), c.spent);
        EXPECT_EQ(ledger.fundSpent(), c.fundSpent);
        EXPECT_EQ(ledger.refunded(), c.refunded);
        EXPECT_EQ(ledger.transfers(), c.transfers);
        // Settled means that no transfer is left, not that nothing was spent: a cash expense of
        // 500 with a deposit of 500 is settled, and so is an empty ledger.
        EXPECT_EQ(ledger.settled(), c.transfers.isEmpty());
        qint64 deposits = 0;
        for (const auto& deposit : c.deposits)
            deposits += deposit.second;
        EXPECT_EQ(ledger.totalDeposits(), deposits);
    }
}

// Each case is meant to break one rule while meeting the others, so the expected message names the
// rule. The refund to X, for example, follows a deposit of 100 so that the fund could cover it.
TEST(JourneyLedger, RefusesEntriesThatDoNotAddUp)
{
    // One deposit of this size fits in 64 bits; the second pushes the sum past the limit, which
    // must be reported rather than wrap around.
    const qint64 most = std::numeric_limits<qint64>::max();
    // Shares that add up to 100, so an expense of 100 built with them can fail only on its payers
    // or on the fund.
    const JourneyAmounts both { { "A", 50 }, { "B", 50 } };
    const struct {
        const char* name;
        // Real amounts are cut to whole units before the check, so 0.9 counts as 0 and is refused.
        // The amount is checked whatever the status, which is why a pending settlement of 0 fails
        // too.
        QList<Json> entries;
        const char* failure;
    } cases[] = {
        { "amount 0 on a pending settlement", { settlement("A", "B", 0, "pending") }, "Invalid amount" },
        { "a negative amount", { contribution("A", -5) }, "Invalid amount" },
        { "amount -0", { with(contribution("A", 1), "amount", -0.0) }, "Invalid amount" },
        { "amount 0.9", { with(contribution("A", 1), "amount", 0.9) }, "Invalid amount" },
        { "amount 1e300", { with(contribution("A", 1), "amount", 1e300) }, "Invalid amount" },
        { "amount beyond 64 bits",
            { with(contribution("A", 1), "amount", std::numeric_limits<std::uint64_t>::max()) },
            "Invalid amount" },
        { "a payer value beyond 64 bits",
            { with(expense(100, {}, both), "payers",
                Json::array({ Json { { "member", "A" }, { "amount", 1e300 } } })) },
            "Invalid amount" },
        { "sums beyond 64 bits", { contribution("A", most), contribution("B", most) }, "Invalid amount" },
        { "an unknown share", { expense(100, { { "A", 100 } }, { { "A", 50 }, { "X", 50 } }) },
            "Unknown member" },
        { "an unknown payer", { expense(100, { { "X", 100 } }, both) }, "Unknown member" },
        { "a share for the cash fund", { expense(100, { { "A", 100 } }, { { "cash", 100 } }) },
            "Unknown member" },
        { "an unknown contributor", { contribution("X", 100) }, "Unknown member" },
        { "an unknown refund receiver", { contribution("A", 100), refund("X", 10, "confirmed") },
            "Unknown member" },
        { "an unknown settlement receiver", { settlement("A", "X", 10, "confirmed") }, "Unknown member" },
        { "payers short of the amount", { expense(100, { { "A", 99 } }, both) }, "Unbalanced expense" },
        { "shares short of the amount", { expense(100, { { "A", 100 } }, { { "A", 50 } }) },
            "Unbalanced expense" },
        { "kind loan", { with(contribution("A", 100), "kind", "loan") }, "Unknown ledger entry" },
        { "no kind", { without(contribution("A", 100), "kind") }, "Unknown ledger entry" },
        { "the first failure ends the replay",
            { with(contribution("A", 100), "kind", "loan"), contribution("A", 0) }, "Unknown ledger entry" },
        { "a cash expense no deposit covers", { expense(100, { { "cash", 100 } }, both) },
            "Unbalanced fund" },
        { "a refund beyond the fund", { contribution("A", 100), refund("A", 101, "confirmed") },
            "Unbalanced fund" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(failureOf({ "A", "B" }, c.entries), QString::fromLatin1(c.failure)) << c.name;
}

// A missing field or one of the wrong JSON type raises TypeError, whereas a number with an
// unacceptable value raises a format error with a message. Fields are read before the fund is
// judged: the refund without "to" has no deposit behind it, yet the type error is what comes out.
TEST(JourneyLedger, MissingOrMistypedFieldsAreTypeErrors)
{
    // A valid expense in which A pays for A, so the one field a case changes is the sole cause of
    // its failure.
    const Json paid = expense(100, { { "A", 100 } }, { { "A", 100 } });
    const struct {
        const char* name;
        Json entry;
    } cases[] = {
        { "an entry that is no object", Json::array() },
        { "no amount", without(contribution("A", 1), "amount") },
        { "amount as text", with(contribution("A", 1), "amount", "100") },
        { "amount null", with(contribution("A", 1), "amount", nullptr) },
        { "amount true", with(contribution("A", 1), "amount", true) },
        { "no payers", without(paid, "payers") },
        { "payers as an object", with(paid, "payers", Json::object()) },
        { "a payer that is no object", with(paid, "payers", Json::array({ "A" })) },
        { "a payer without member", with(paid, "payers", Json::array({ Json { { "amount", 100 } } })) },
        { "a payer whose member is a number",
            with(paid, "payers", Json::array({ Json { { "member", 1 }, { "amount", 100 } } })) },
        { "a payer amount as text",
            with(paid, "payers", Json::array({ Json { { "member", "A" }, { "amount", "100" } } })) },
        { "no shares", without(paid, "shares") },
        { "shares as a list", with(paid, "shares", Json::array({ 100 })) },
        { "a share of null", with(paid, "shares", Json { { "A", nullptr } }) },
        { "a contribution without from", without(contribution("A", 1), "from") },
        { "a contributor id that is a number", with(contribution("A", 1), "from", 7) },
        { "a confirmed refund without to", without(refund("A", 1, "confirmed"), "to") },
        { "a confirmed settlement without from", without(settlement("A", "B", 1, "confirmed"), "from") },
    };
    for (const auto& c : cases)
        EXPECT_EQ(failureOf({ "A", "B" }, { c.entry }), u"TypeError") << c.name;
}

TEST(JourneyLedger, ReadsAJsonListAsTheSameEntries)
{
    // Leaves A at 3500, B at -3000 and 500 in the fund, so both the fund and a debtor have
    // something to transfer and the comparison is not between empty lists.
    const QList<Json> entries { contribution("A", 5000),
        expense(4500, { { "cash", 4500 } }, { { "A", 1500 }, { "B", 3000 } }) };
    const JourneyLedger fromList({ "A", "B" }, entries);
    Json list = Json::array();
    for (const Json& entry : entries)
        list.push_back(entry);
    const JourneyLedger fromJson({ "A", "B" }, list);
    EXPECT_EQ(fromJson.balances(), fromList.balances());
    EXPECT_EQ(fromJson.transfers(), fromList.transfers());
    // Even an empty object is refused; it must not pass for a ledger without entries.
    EXPECT_THROW(JourneyLedger({ "A" }, Json::object()), TypeError);
}

} // namespace
