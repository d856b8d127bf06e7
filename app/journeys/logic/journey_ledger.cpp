/*
 * Replays an expense group's entries into member balances and fund totals, and works out the
 * payments that settle them. Both constructors take the same path: a Replay is given the member
 * ids, takes the entries one by one in list order, and then finish checks the totals before
 * copying them into the ledger. A failure at any step throws out of the constructor, so no
 * half-built ledger exists. The settle-up relies on what finish has proved, above all that the
 * fund equals the sum of the balances.
 */
#include "journeys/logic/journey_ledger.h"

#include "journeys/logic/journey_json.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <string>

namespace orvanta {

namespace {

using journey_json::field;

// Sums are kept wider than the amounts: single payer and share values may have any sign, so a
// running sum may pass the 64-bit range on its way to a valid result.
using Wide = __int128;

const QString kInvalidEntry = QStringLiteral("Invalid ledger entry");

[[noreturn]] void fail(const char* message)
{
    throw FormatError(QString::fromLatin1(message));
}

// An amount as an integer: a real is truncated toward zero; one that is not finite or lies outside
// the 64-bit range is no amount.
qint64 integerOf(const Json* value)
{
    if (!value || !value->is_number())
        throw TypeError(kInvalidEntry);
    const std::optional<qint64> integer = journey_json::truncatedInteger(*value);
    if (!integer)
        fail("Invalid amount");
    return *integer;
}

const std::string& textOf(const Json* value)
{
    if (!value || !value->is_string())
        throw TypeError(kInvalidEntry);
    return value->get_ref<const std::string&>();
}

bool fitsAmount(Wide value)
{
    // The most negative value is left out, so that every balance can be negated in the settle-up.
    return value > std::numeric_limits<qint64>::min() && value <= std::numeric_limits<qint64>::max();
}

} // namespace

// Running totals of one replay. Each accepted entry keeps the sum of the balances equal to the
// fund: a contribution raises both, a refund lowers both, a settlement moves value between two
// members, and an expense lowers both by its cash part.
class JourneyLedger::Replay {
public:
    explicit Replay(const QStringList& memberIds)
    {
        for (const QString& id : memberIds) {
            // The index is the next free slot in m_ids. A repeated id is not added again, so it
            // keeps its first slot and the vectors sized below hold one element per distinct
            // member.
            const auto [it, added] = m_index.emplace(id.toStdString(), m_ids.size());
            if (added)
                m_ids.push_back(id);
        }
        m_balances.assign(m_ids.size(), 0);
        m_deposits.assign(m_ids.size(), 0);
    }

    void add(const Json& entry)
    {
        if (!entry.is_object())
            throw TypeError(kInvalidEntry);
        // Checked for every entry, also for those that are skipped below.
        const qint64 amount = integerOf(field(entry, "amount"));
        // The test runs on the truncated value: 1.9 passes as 1, while 0.9 becomes 0 and fails.
        if (amount < 1)
            fail("Invalid amount");
        const Json* kindValue = field(entry, "kind");
        if (!kindValue || !kindValue->is_string())
            fail("Unknown ledger entry");
        const std::string& kind = kindValue->get_ref<const std::string&>();
        if (kind == "expense") {
            expense(entry, amount);
        } else if (kind == "contribution") {
            m_fund += amount;
            const size_t from = member(textOf(field(entry, "from")));
            m_balances[from] += amount;
            m_deposits[from] += amount;
        } else if (kind == "refund") {
            // An unconfirmed refund moves nothing, and its recipient is not even looked up, so an
            // unknown id there does not fail the replay.
            if (!confirmed(entry))
                return;
            m_fund -= amount;
            m_refunded += amount;
            // The recipient has taken money out of the group, so the balance falls. The deposits
            // stay as they were: they count contributions before refunds.
            m_balances[member(textOf(field(entry, "to")))] -= amount;
        } else if (kind == "settlement") {
            if (!confirmed(entry))
                return;
            // Money passes between members and the fund is untouched. If a stands at -500 and b at
            // 500, a settlement of 500 from a to b brings both to 0.
            m_balances[member(textOf(field(entry, "from")))] += amount;
            m_balances[member(textOf(field(entry, "to")))] -= amount;
        } else {
            fail("Unknown ledger entry");
        }
    }

    void finish(JourneyLedger& ledger) const
    {
        Wide sum = 0;
        for (const Wide balance : m_balances)
            sum += balance;
        // Tested only after the last entry, so the fund may dip below zero during the replay as
        // long as it recovers by the end.
        if (m_fund < 0 || m_fund != sum)
            fail("Unbalanced fund");
        Wide deposits = 0;
        for (const Wide deposit : m_deposits)
            deposits += deposit;
        // Everything is tested before the first narrowing cast below, so none of them can lose
        // bits. The sum of the deposits is tested as well because totalDeposits adds them up in 64
        // bits.
        const bool fits = fitsAmount(m_fund) && fitsAmount(m_spent) && fitsAmount(m_fundSpent)
            && fitsAmount(m_refunded) && fitsAmount(deposits)
            && std::all_of(m_balances.begin(), m_balances.end(), fitsAmount)
            && std::all_of(m_deposits.begin(), m_deposits.end(), fitsAmount);
        if (!fits)
            fail("Invalid amount");
        ledger.m_balances.reserve(m_ids.size());
        ledger.m_deposits.reserve(m_ids.size());
        for (qsizetype i = 0; i < m_ids.size(); ++i) {
            ledger.m_balances.emplace_back(m_ids[i], static_cast<qint64>(m_balances[size_t(i)]));
            ledger.m_deposits.emplace_back(m_ids[i], static_cast<qint64>(m_deposits[size_t(i)]));
        }
        ledger.m_fund = static_cast<qint64>(m_fund);
        ledger.m_spent = static_cast<qint64>(m_spent);
        ledger.m_fundSpent = static_cast<qint64>(m_fundSpent);
        ledger.m_refunded = static_cast<qint64>(m_refunded);
    }

private:
    static bool confirmed(const Json& entry)
    {
        const Json* status = field(entry, "status");
        return status && status->is_string() && status->get_ref<const std::string&>() == "confirmed";
    }

    size_t member(const std::string& id) const
    {
        const auto it = m_index.find(id);
        if (it == m_index.end())
            fail("Unknown member");
        return it->second;
    }

    // Payers are credited and sharers debited. For 900 paid as 600 by a and 300 from cash, shared
    // 450 each by a and b, a ends at +150, b at -450 and the fund at -300, which is again the sum
    // of the balances.
    void expense(const Json& entry, qint64 amount)
    {
        m_spent += amount;
        const Json* payers = field(entry, "payers");
        if (!payers || !payers->is_array())
            throw TypeError(kInvalidEntry);
        Wide paid = 0;
        for (const Json& payer : *payers) {
            if (!payer.is_object())
                throw TypeError(kInvalidEntry);
            const std::string& id = textOf(field(payer, "member"));
            const qint64 value = integerOf(field(payer, "amount"));
            // Among payers this id stands for the fund and is tested before the member lookup.
            // Among shares it has no special meaning and is looked up like any member id.
            if (id == "cash") {
                m_fund -= value;
                m_fundSpent += value;
            } else {
                m_balances[member(id)] += value;
            }
            paid += value;
        }
        const Json* shares = field(entry, "shares");
        if (!shares || !shares->is_object())
            throw TypeError(kInvalidEntry);
        Wide shared = 0;
        for (const auto& [id, share] : shares->items()) {
            const qint64 value = integerOf(&share);
            m_balances[member(id)] -= value;
            shared += value;
        }
        // The balances have already changed here, which does no harm: the exception ends the
        // constructor and the replay is dropped with it. Both sums must match, or the fund and the
        // balances would drift apart.
        if (paid != amount || shared != amount)
            fail("Unbalanced expense");
    }

    std::map<std::string, size_t, std::less<>> m_index;
    QStringList m_ids;
    // Runs parallel to m_ids, as does m_deposits: the slot found in m_index addresses all three.
    std::vector<Wide> m_balances;
    std::vector<Wide> m_deposits;
    Wide m_fund = 0;
    Wide m_spent = 0;
    Wide m_fundSpent = 0;
    Wide m_refunded = 0;
};

JourneyLedger::JourneyLedger(const QStringList& memberIds, const QList<Json>& entries)
{
    Replay replay(memberIds);
    for (const Json& entry : entries)
        replay.add(entry);
    replay.finish(*this);
}

JourneyLedger::JourneyLedger(const QStringList& memberIds, const Json& entries)
{
    // Iterating a JSON object would walk its values, and a null would pass as an empty list, so
    // both are refused first.
    if (!entries.is_array())
        throw TypeError(kInvalidEntry);
    Replay replay(memberIds);
    for (const Json& entry : entries)
        replay.add(entry);
    replay.finish(*this);
}

bool JourneyLedger::settled() const
{
    // A zero fund alone is not enough: balances of 500 and -500 also add up to 0.
    return m_fund == 0 && std::all_of(m_balances.begin(), m_balances.end(), [](const auto& balance) {
        return balance.second == 0;
    });
}

qint64 JourneyLedger::totalDeposits() const
{
    // Cannot overflow: single deposits are not negative, and finish has checked that their sum
    // fits.
    qint64 total = 0;
    for (const auto& deposit : m_deposits)
        total += deposit.second;
    return total;
}

// Matches debts with credits from two sorted lists. With a fund of 300, a at 500 and b at -200,
// cash pays a 300 and then b pays a 200.
QList<JourneyTransfer> JourneyLedger::transfers() const
{
    struct Work {
        QString key;
        qint64 value;
        bool cash;
    };
    std::vector<Work> debtors;
    std::vector<Work> creditors;
    // Money left in the fund is paid out like a debt.
    if (m_fund > 0)
        debtors.push_back({ QStringLiteral("cash"), -m_fund, true });
    for (const auto& [id, balance] : m_balances) {
        if (balance < 0)
            debtors.push_back({ id, balance, false });
        else if (balance > 0)
            creditors.push_back({ id, balance, false });
    }
    // Debts are negative, so ascending order puts the largest first. The id breaks ties, which
    // makes the result independent of the member order.
    std::sort(debtors.begin(), debtors.end(), [](const Work& a, const Work& b) {
        if (a.cash != b.cash)
            return a.cash;
        if (a.value != b.value)
            return a.value < b.value;
        return QString::compare(a.key, b.key) < 0;
    });
    std::sort(creditors.begin(), creditors.end(), [](const Work& a, const Work& b) {
        if (a.value != b.value)
            return a.value > b.value;
        return QString::compare(a.key, b.key) < 0;
    });

    QList<JourneyTransfer> payments;
    size_t i = 0;
    size_t j = 0;
    // Both lists add up to the same amount, because the fund equals the sum of the balances, so
    // they run out together.
    while (i < debtors.size() && j < creditors.size()) {
        Work& debtor = debtors[i];
        Work& creditor = creditors[j];
        // Taking the smaller side brings at least one of the two to zero, so each pass moves on
        // and the loop ends.
        const qint64 amount = std::min(-debtor.value, creditor.value);
        payments.append({ debtor.key, creditor.key, amount });
        debtor.value += amount;
        creditor.value -= amount;
        if (debtor.value == 0)
            ++i;
        if (creditor.value == 0)
            ++j;
    }
    return payments;
}

} // namespace orvanta
