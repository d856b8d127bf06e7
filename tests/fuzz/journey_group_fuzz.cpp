// Group objects of any shape from the backend: the check never throws, and a group that passes it
// has a fund that its balances add up to and settle-up payments that leave nothing owed.
#include "journeys/logic/journey_group.h"

#include <QHash>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace orvanta;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const Json json = Json::parse(data, data + size, nullptr, false);
    if (json.is_discarded())
        return 0;
    const JourneyGroupCheck check = JourneyGroup(json).check();
    if (!check.ok())
        return 0;
    const JourneyLedger& ledger = *check.ledger;
    QHash<QString, qint64> work;
    __int128 sum = 0;
    for (const auto& [member, balance] : ledger.balances()) {
        work[member] += balance;
        sum += balance;
    }
    if (ledger.fund() < 0 || sum != ledger.fund())
        std::abort();
    work[QStringLiteral("cash")] -= ledger.fund();
    for (const JourneyTransfer& transfer : ledger.transfers()) {
        if (transfer.amount < 1)
            std::abort();
        work[transfer.from] += transfer.amount;
        work[transfer.to] -= transfer.amount;
    }
    for (const qint64 value : work)
        if (value != 0)
            std::abort();
    return 0;
}
