// Typed amounts, rates and split weights of any shape: an amount within the limit or the money
// error, nothing else; splits add up to their total.
#include "journeys/logic/journey_money.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace orvanta;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Two codes from the first bytes, then the text.
    if (size < 2)
        return 0;
    const auto code = [](uint8_t byte) {
        return byte % 50 < 45 ? journeyCurrencies.at(byte % 50) : QStringLiteral("XYZ");
    };
    const QString source = code(data[0]);
    const QString target = code(data[1]);
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data + 2), qsizetype(size - 2));
    try {
        const qint64 amount = JourneyMoney::parse(text, source);
        if (amount < 0 || amount > journeyMaxAmount)
            std::abort();
        if (JourneyMoney::decimal(amount, source).isEmpty())
            std::abort();
        const qint64 converted = JourneyMoney::convert(amount, source, target, text);
        if (converted < 0 || converted > journeyMaxAmount)
            std::abort();
    } catch (const JourneyMoneyError&) { }
    // The bytes as 8-byte weights, the first as the total.
    if (size >= 16) {
        qint64 total;
        std::memcpy(&total, data, sizeof total);
        JourneyAmounts weights;
        for (size_t at = 8; at + 8 <= size && weights.size() < 64; at += 8) {
            qint64 weight;
            std::memcpy(&weight, data + at, sizeof weight);
            weights.emplace_back(QString::number(at), weight);
        }
        try {
            qint64 sum = 0;
            for (const auto& share : JourneyMoney::allocate(total, weights))
                sum += share.second;
            if (sum != total)
                std::abort();
        } catch (const JourneyMoneyError&) { }
    }
    return 0;
}
