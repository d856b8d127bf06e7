/*
 * Turns typed decimal text into integer minor units and back, converts amounts between currencies
 * and splits totals by weight. Parsing and converting share one path: the text is split into digit
 * strings, these are joined into a big integer, and the result is range-checked before it is
 * narrowed to 64 bits. The number of fraction digits of a currency sets the scale in both
 * directions. Splitting needs no currency, as it works on bare units.
 */
#include "journeys/logic/journey_money.h"

#include <QSet>
#include <algorithm>
#include <boost/multiprecision/cpp_int.hpp>
#include <numeric>

namespace orvanta {

using boost::multiprecision::cpp_int;

namespace {
// The pieces join into one string that is split at single spaces, so the space at the end of a
// line matters: without it two codes would merge into one.
constexpr char kCurrencyCodes[]
    = "EUR USD GBP CHF CAD AUD JPY KRW CNY HKD SGD PHP THB VND IDR MYR INR AED SAR TRY "
      "PLN CZK HUF DKK SEK NOK ISK BRL MXN ARS CLP COP PEN NZD ZAR EGP MAD ILS RON BGN "
      "KWD BHD JOD OMR TND";
} // namespace

const QStringList journeyCurrencies = QString::fromLatin1(kCurrencyCodes).split(u' ');

int currencyDigits(const QString& code)
{
    static const QStringList whole = QStringLiteral("JPY KRW VND CLP ISK").split(u' ');
    static const QStringList thousandths = QStringLiteral("KWD BHD JOD OMR TND").split(u' ');
    if (whole.contains(code))
        return 0;
    if (thousandths.contains(code))
        return 3;
    return 2;
}

namespace {

bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// Digits, optionally one point and more digits: the integer and fraction digits, or false. Only
// ASCII digits count: other scripts' digits are not what the user meant to type here.
bool splitNumber(const QString& text, QString& integer, QString& fraction)
{
    // Only the first point splits. In "1.2.3" the fraction becomes "2.3" and fails the digit test,
    // as does a sign. ".5" and "5." fail because one part is empty.
    const qsizetype point = text.indexOf(u'.');
    integer = point < 0 ? text : text.left(point);
    fraction = point < 0 ? QString() : text.mid(point + 1);
    if (integer.isEmpty() || (point >= 0 && fraction.isEmpty()))
        return false;
    const auto digitsOnly
        = [](const QString& part) { return std::all_of(part.begin(), part.end(), isAsciiDigit); };
    return digitsOnly(integer) && digitsOnly(fraction);
}

// A digit string as a big integer. Leading zeros go first: the library reads a leading "0" as octal.
cpp_int bigInteger(const QString& digits)
{
    qsizetype first = 0;
    // Stops before the last digit, so that "000" becomes "0" and not an empty string.
    while (first < digits.size() - 1 && digits.at(first) == u'0')
        ++first;
    return cpp_int(digits.mid(first).toStdString());
}

cpp_int powerOfTen(int exponent)
{
    return boost::multiprecision::pow(cpp_int(10), static_cast<unsigned>(exponent));
}

qint64 checkedAmount(const cpp_int& value)
{
    // Compared while still a big integer, since narrowing first could turn a huge value into a
    // valid-looking one.
    if (value < 0 || value > journeyMaxAmount)
        throw JourneyMoneyError();
    return value.convert_to<qint64>();
}

} // namespace

QString JourneyMoney::decimal(qint64 amount, const QString& code)
{
    const int digits = currencyDigits(code);
    const bool negative = amount < 0;
    // Through the unsigned type, so that the most negative amount has an absolute value too.
    const quint64 magnitude = negative ? 0ULL - static_cast<quint64>(amount) : static_cast<quint64>(amount);
    // Padding to one digit more than the fraction leaves a digit before the point: 5 with two
    // fraction digits becomes "005" and then "0.05".
    const QString text = QString::number(magnitude).rightJustified(digits + 1, u'0');
    const QString sign = negative ? QStringLiteral("-") : QString();
    if (digits == 0)
        return sign + text;
    return sign + text.left(text.size() - digits) + u'.' + text.right(digits);
}

qint64 JourneyMoney::parse(const QString& text, const QString& code)
{
    if (!journeyCurrencies.contains(code))
        throw JourneyMoneyError();
    QString typed = text.trimmed();
    // A comma is a decimal separator here, never a grouping mark: "1,234" is refused for EUR as
    // having too many decimals, but gives 1234 units for KWD.
    typed.replace(u',', u'.');
    QString integer;
    QString fraction;
    const int digits = currencyDigits(code);
    if (!splitNumber(typed, integer, fraction) || fraction.size() > digits)
        throw JourneyMoneyError();
    // Filling up the fraction scales to minor units: "12.5" in EUR joins "12" and "50" to 1250.
    return checkedAmount(bigInteger(integer + fraction.leftJustified(digits, u'0')));
}

qint64 JourneyMoney::convert(qint64 amount, const QString& source, const QString& target, const QString& rate)
{
    if (amount < 0 || !journeyCurrencies.contains(source) || !journeyCurrencies.contains(target))
        throw JourneyMoneyError();
    QString integer;
    QString fraction;
    if (!splitNumber(rate, integer, fraction) || fraction.size() > 8)
        throw JourneyMoneyError();
    const cpp_int units = bigInteger(integer + fraction);
    if (units == 0)
        throw JourneyMoneyError();
    // The rate is its digits over a power of ten. 1000 EUR units to JPY at "160.55" give 1000 *
    // 16055 * 1 over 10^(2+2), which is 1605.5 and rounds to 1606.
    const cpp_int numerator = cpp_int(amount) * units * powerOfTen(currencyDigits(target));
    const cpp_int denominator = powerOfTen(static_cast<int>(fraction.size()) + currencyDigits(source));
    // Adding half the denominator rounds half up. A denominator of 1 adds 0, and then there is
    // nothing to round.
    return checkedAmount((numerator + denominator / 2) / denominator);
}

JourneyAmounts JourneyMoney::allocate(qint64 total, const JourneyAmounts& weights)
{
    if (total <= 0 || weights.empty())
        throw JourneyMoneyError();
    cpp_int sum = 0;
    QSet<QString> ids;
    for (const auto& [id, weight] : weights) {
        // A repeated id would also leave ties below without a definite order.
        if (weight < 0 || ids.contains(id))
            throw JourneyMoneyError();
        ids.insert(id);
        sum += weight;
    }
    // Weights that are all zero give no proportion, and the division below would be by zero.
    if (sum == 0)
        throw JourneyMoneyError();

    JourneyAmounts shares;
    shares.reserve(weights.size());
    std::vector<cpp_int> remainders;
    remainders.reserve(weights.size());
    qint64 leftover = total;
    for (const auto& [id, weight] : weights) {
        const cpp_int product = cpp_int(total) * weight;
        // The share is at most the total, so it fits.
        const qint64 share = (product / sum).convert_to<qint64>();
        shares.emplace_back(id, share);
        remainders.push_back(product % sum);
        leftover -= share;
    }

    std::vector<size_t> order(weights.size());
    std::iota(order.begin(), order.end(), size_t(0));
    // Sorts positions only, so the shares stay in the order of the weights. A total of 100 over
    // three weights of 1 gives 33 each with equal remainders, and the one leftover unit goes to
    // the smallest id.
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        if (remainders[a] != remainders[b])
            return remainders[a] > remainders[b];
        return QString::compare(weights[a].first, weights[b].first) < 0;
    });
    // Fewer units are left over than members with a remainder, so each gets at most one.
    for (size_t i = 0; leftover > 0 && i < order.size(); ++i, --leftover)
        ++shares[order[i]].second;
    return shares;
}

} // namespace orvanta
