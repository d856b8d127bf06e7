/*
 * Decides which variant of a plural or select message is shown. For plurals, ICU turns locale and
 * count into a category, which is then narrowed to a form the message supplies; selects match by
 * name alone. The ICU rule sets sit in a process-wide cache guarded by a mutex.
 */
#include "message_rules.h"

#include <QHash>
#include <QMutex>
#include <memory>
#include <unicode/locid.h>
#include <unicode/plurrule.h>

namespace orvanta::l10n {

namespace {

// Building a rule set parses CLDR data, so each locale's is built once and kept.
const icu::PluralRules* rulesFor(QStringView localeName)
{
    static QMutex mutex;
    static QHash<QString, std::shared_ptr<icu::PluralRules>> cache;
    const QString key = localeName.toString();
    QMutexLocker lock(&mutex);
    auto it = cache.constFind(key);
    if (it != cache.constEnd())
        return it->get();
    UErrorCode status = U_ZERO_ERROR;
    std::shared_ptr<icu::PluralRules> rules(
        icu::PluralRules::forLocale(icu::Locale(key.toUtf8().constData()), UPLURAL_TYPE_CARDINAL, status));
    if (U_FAILURE(status))
        rules.reset();
    // A failed build is stored as null too, so it is not retried. Entries are never removed, which
    // keeps the returned raw pointer valid after the lock is released.
    cache.insert(key, rules);
    return rules.get();
}

} // namespace

QString pluralCategory(QStringView localeName, int count)
{
    const icu::PluralRules* rules = rulesFor(localeName);
    if (!rules)
        return QStringLiteral("other");
    const icu::UnicodeString keyword = rules->select(static_cast<int32_t>(count));
    // The length is passed because ICU's buffer need not be null-terminated.
    return QString(reinterpret_cast<const QChar*>(keyword.getBuffer()), keyword.length());
}

PluralForm choosePluralForm(QStringView localeName, int count, PluralForms forms)
{
    if (count == 0 && forms.zero)
        return PluralForm::Zero;
    // Comes before the category, so 1 takes this form even in languages whose rules put every
    // count in "other".
    if (count == 1)
        return PluralForm::One;
    if (count == 2 && forms.two)
        return PluralForm::Two;
    const QString category = pluralCategory(localeName, count);
    if (category == u"zero")
        return forms.zero ? PluralForm::Zero : PluralForm::Other;
    // Russian puts 21 in "one": a form reading "{count} legs" fits, but a fixed "1 leg" would be
    // wrong, so "other" is used.
    if (category == u"one")
        return forms.oneMeansExactlyOne ? PluralForm::Other : PluralForm::One;
    if (category == u"two")
        return forms.two ? PluralForm::Two : forms.few ? PluralForm::Few : PluralForm::Other;
    if (category == u"few")
        return forms.few ? PluralForm::Few : PluralForm::Other;
    if (category == u"many")
        return forms.many ? PluralForm::Many : PluralForm::Other;
    return PluralForm::Other;
}

int selectCase(QStringView value, std::span<const std::u16string_view> cases)
{
    auto find = [&](QStringView v) {
        for (std::size_t i = 0; i < cases.size(); ++i)
            if (v == QStringView(cases[i].data(), qsizetype(cases[i].size())))
                return int(i);
        return -1;
    };
    if (const int exact = find(value); exact >= 0)
        return exact;
    // With no exact match, "Status.open" is looked up as "open"; a value without a dot gives -1.
    const qsizetype dot = value.lastIndexOf(u'.');
    return dot < 0 ? -1 : find(value.mid(dot + 1));
}

} // namespace orvanta::l10n
