#pragma once

#include "core/errors.h"

#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

namespace orvanta {

// Amounts per member in a fixed order (member id → minor units): the weights and shares of a split,
// the balances and deposits of a ledger. Ids are unique.
using JourneyAmounts = std::vector<std::pair<QString, qint64>>;

// The one failure of money arithmetic: the typed amount, the rate or the split is not valid. It has
// no message; editors catch this type alone and show their own field error.
class JourneyMoneyError : public FormatError {
public:
    JourneyMoneyError()
        : FormatError(QString())
    { }
};

// The 45 currencies groups and entries accept, in the order of every currency drop-down.
extern const QStringList journeyCurrencies;

// The largest amount that `JourneyMoney::parse` and `JourneyMoney::convert` give (inclusive).
inline constexpr qint64 journeyMaxAmount = 999'999'999'999;

// Fraction digits of a currency: 0, 3, or 2 for every other text (unknown codes and "" included).
int currencyDigits(const QString& code);

// Amounts are counts of minor units; these turn typed text into them and back, convert by a typed
// rate and split totals. No binary floating point anywhere: intermediates are exact big integers.
class JourneyMoney {
public:
    JourneyMoney() = delete;

    // Plain decimal text: no grouping, always ".", no symbol ("-12.34", "1234", "0.001").
    static QString decimal(qint64 amount, const QString& code);
    // Typed text ("12,50" or "12.50") as an amount in 0..journeyMaxAmount.
    static qint64 parse(const QString& text, const QString& code);
    // `amount` of `source` in `target` at `rate` (target units for one source unit, at most eight
    // decimals, already trimmed), rounded half up.
    static qint64 convert(qint64 amount, const QString& source, const QString& target, const QString& rate);
    // Splits `total` in proportion to the weights so that the shares add up to it exactly; the
    // leftover units go to the largest remainders, ties to the smaller id (UTF-16 order).
    static JourneyAmounts allocate(qint64 total, const JourneyAmounts& weights);
};

} // namespace orvanta
