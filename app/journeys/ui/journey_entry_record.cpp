// The save checks of the entry editor and the record they build: pure work over the form's values,
// so the rules can be read and tested apart from the widgets.
#include "app_localizations.h"
#include "journeys/logic/journey_money.h"
#include "journeys/ui/journey_entry_editor.h"

namespace orvanta {

namespace {

const QString kExpenseKind = QStringLiteral("expense");

// Accepts a decimal comma, so " 1,08 " becomes "1.08". The conversion and the stored record both
// use this form, which keeps the saved rate equal to the one applied. It checks nothing; an
// unusable rate shows up when convert throws.
QString rateOf(const QString& text)
{
    QString rate = text.trimmed();
    rate.replace(QLatin1Char(','), QLatin1Char('.'));
    return rate;
}

} // namespace

QString journeyKind(const AppLocalizations& texts, const QString& kind)
{
    if (kind == QLatin1String("contribution"))
        return texts.journeyContribution();
    if (kind == QLatin1String("refund"))
        return texts.journeyRefund();
    if (kind == QLatin1String("settlement"))
        return texts.journeySettlement();
    return texts.journeyNewExpense();
}

QString journeyMoney(qint64 amount, const QString& currency)
{
    return JourneyMoney::decimal(amount, currency) + QLatin1Char(' ') + currency;
}

// Turns the parser's exception into an empty result. It sets no lower limit of its own, so callers
// test for zero themselves.
std::optional<qint64> journeyParsedAmount(const QString& text, const QString& currency)
{
    try {
        return JourneyMoney::parse(text, currency);
    } catch (const JourneyMoneyError&) {
        return std::nullopt;
    }
}

std::optional<qint64> journeyBaseAmount(const JourneyEntryForm& form, const QString& groupCurrency)
{
    const std::optional<qint64> parsed = journeyParsedAmount(form.amountText, form.currency);
    if (!parsed || *parsed <= 0)
        return std::nullopt;
    // With equal currencies the rate text is not even looked at, so leftover text there cannot
    // block saving.
    if (form.currency == groupCurrency)
        return parsed;
    try {
        const qint64 converted
            = JourneyMoney::convert(*parsed, form.currency, groupCurrency, rateOf(form.rateText));
        // A small amount can round down to nothing in the group currency; that ends as none, just
        // like a rate that throws.
        if (converted >= 1)
            return converted;
    } catch (const JourneyMoneyError&) { }
    return std::nullopt;
}

QString journeyShareCurrency(const JourneyEntryForm& form, const QString& groupCurrency)
{
    // With two decimals, "33.34" percent parses to 3334, and a full split adds up to 10000, the
    // target that expenseSplit checks.
    return form.splitMode == QLatin1String("percent") ? QStringLiteral("EUR") : groupCurrency;
}

// Keeps the order of the participants. With no participants the result is an empty list and not
// none, so expenseSplit has to check for that case separately.
std::optional<JourneyAmounts> journeyEnteredShares(const JourneyEntryForm& form, const QString& groupCurrency)
{
    const QString currency = journeyShareCurrency(form, groupCurrency);
    JourneyAmounts shares;
    for (const QString& member : form.participants) {
        const std::optional<qint64> share = journeyParsedAmount(form.shareTexts.value(member), currency);
        if (!share)
            return std::nullopt;
        shares.emplace_back(member, *share);
    }
    return shares;
}

namespace {

// Each participant's share of an expense in minor units of the group currency; none when the
// split does not add up or cannot be divided.
std::optional<JourneyAmounts> expenseSplit(
    const JourneyEntryForm& form, qint64 base, const QString& groupCurrency)
{
    // Equal shares become a weight of 1 each, percentages are weights in hundredths, and exact
    // shares are already the amounts. An unparsable share leaves the weights empty.
    const bool equal = form.splitMode == QLatin1String("equal");
    const bool percent = form.splitMode == QLatin1String("percent");
    std::optional<JourneyAmounts> weights;
    if (equal) {
        weights = JourneyAmounts();
        for (const QString& member : form.participants)
            weights->emplace_back(member, 1);
    } else {
        weights = journeyEnteredShares(form, groupCurrency);
    }
    if (form.participants.isEmpty() || !weights)
        return std::nullopt;
    // Typed shares must meet their target exactly: 10000 for percentages, otherwise the whole base
    // amount. For a base of 1250, exact shares of 700 and 550 pass, while 700 and 500 are refused.
    // Equal weights need no such check.
    if (!equal) {
        const qint64 target = percent ? 10000 : base;
        qint64 sum = 0;
        for (const auto& weight : *weights)
            sum += weight.second; // each below 10^12, so no overflow
        if (sum != target)
            return std::nullopt;
    }
    // These already add up to the base, so dividing them again is unnecessary.
    if (form.splitMode == QLatin1String("exact"))
        return weights;
    try {
        return JourneyMoney::allocate(base, *weights);
    } catch (const JourneyMoneyError&) {
        return std::nullopt;
    }
}

// Who paid an expense and how much; none when several payers do not add up to the amount.
std::optional<Json> expensePayers(const JourneyEntryForm& form, qint64 base, const QString& groupCurrency)
{
    Json payers = Json::array();
    // "multiple" is a marker in the payer field and not a member id. Any other value names the one
    // payer, who is recorded with the whole base amount.
    if (form.payer != QLatin1String("multiple")) {
        payers.push_back(Json { { "member", form.payer.toStdString() }, { "amount", base } });
        return payers;
    }
    qint64 sum = 0;
    for (const QString& member : form.payerSet) {
        // Amounts of several payers are read in the group currency, even when the entry itself was
        // typed in another one.
        const std::optional<qint64> amount
            = journeyParsedAmount(form.payerAmountTexts.value(member), groupCurrency);
        if (!amount || *amount < 1)
            return std::nullopt;
        sum += *amount;
        payers.push_back(Json { { "member", member.toStdString() }, { "amount", *amount } });
    }
    // The sum must match the converted amount to the minor unit. An empty set is refused on its
    // own.
    if (form.payerSet.isEmpty() || sum != base)
        return std::nullopt;
    return payers;
}

} // namespace

// Stops at the first failed check and returns its field name with no record. An empty field name
// means success, so callers must look at that before they use the record.
JourneyEntryCheck journeyEntryRecord(
    const JourneyEntryForm& form, const QString& groupCurrency, const QString& kindName)
{
    // Checked apart from the conversion, because journeyBaseAmount gives none for a bad amount and
    // a bad rate alike. Once this passes, a missing base can only be due to the rate.
    const std::optional<qint64> typed = journeyParsedAmount(form.amountText, form.currency);
    if (!typed || *typed < 1)
        return { QStringLiteral("amount"), {} };
    const std::optional<qint64> base = journeyBaseAmount(form, groupCurrency);
    if (!base)
        return { QStringLiteral("rate"), {} };
    const bool expense = form.kind == kExpenseKind;
    if (expense && form.payer.isEmpty())
        return { QStringLiteral("payer"), {} };
    // Paying oneself back moves nothing and only clutters the ledger.
    if (form.kind == QLatin1String("settlement") && form.payer == form.recipient)
        return { QStringLiteral("payer"), {} };

    Json payers = Json::array();
    Json shares = Json::object();
    // Only expenses are split and have payers; for the other kinds both values stay empty and are
    // not stored.
    if (expense) {
        const std::optional<JourneyAmounts> split = expenseSplit(form, *base, groupCurrency);
        if (!split)
            return { QStringLiteral("split"), {} };
        for (const auto& share : *split)
            shares[share.first.toStdString()] = share.second;
        std::optional<Json> paid = expensePayers(form, *base, groupCurrency);
        if (!paid)
            return { QStringLiteral("payers"), {} };
        payers = std::move(*paid);
    }

    const QString title = form.title.trimmed();
    Json record = Json::object();
    record["id"] = toJson(form.entryId);
    record["kind"] = toJson(form.kind);
    record["title"] = toJson(title.isEmpty() ? kindName : title);
    record["notes"] = toJson(form.notes.trimmed());
    // The amount is in the group currency and original_amount in the entry's own. When the two
    // currencies are the same, both hold the same number and the rate is stored as "1".
    record["amount"] = *base;
    record["currency"] = toJson(form.currency);
    record["original_amount"] = *typed;
    record["rate"] = toJson(form.currency == groupCurrency ? QStringLiteral("1") : rateOf(form.rateText));
    record["date"] = toJson(form.date);
    record["photos"] = form.photos.is_array() ? form.photos : Json::array();
    if (expense) {
        record["payers"] = std::move(payers);
        record["shares"] = std::move(shares);
        if (form.tour)
            record["tour_cost"] = form.tour->toJson();
    }
    // A contribution has only a sender, a refund only a receiver, and a settlement both. An
    // expense has neither, since its payers and shares say who is involved.
    if (form.kind == QLatin1String("contribution") || form.kind == QLatin1String("settlement"))
        record["from"] = toJson(form.payer);
    if (form.kind == QLatin1String("refund") || form.kind == QLatin1String("settlement"))
        record["to"] = toJson(form.recipient);
    return { QString(), std::move(record) };
}

} // namespace orvanta
