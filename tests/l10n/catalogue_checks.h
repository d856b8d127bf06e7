#pragma once

// The checks that every language's catalogue test makes in the same way, so that a language's table
// of checks holds only what is its own: the texts it expects, the keys it lists and its typography
// rules.

#include "app_localizations.h"
#include "catalogue_status.h"
#include "message_index.h"

#include <QList>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <vector>

// Failures show texts as text rather than as UTF-16 code units.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

namespace orvanta::catalogue_checks {

inline std::unique_ptr<AppLocalizations> catalogue(const QString& code)
{
    return lookupAppLocalizations(LocaleTag { code });
}

inline std::unique_ptr<AppLocalizations> english()
{
    return catalogue(QStringLiteral("en"));
}

// ---- Expected texts ----------------------------------------------------------------------------

// A message called with fixed arguments: a lambda, or a pointer to a message without arguments.
using Render = std::function<QString(const AppLocalizations&)>;

struct Case {
    const char* name;
    Render render;
    const char* expected; // UTF-8
};

inline void expectTexts(const AppLocalizations& l, std::initializer_list<Case> cases)
{
    for (const Case& c : cases)
        EXPECT_EQ(c.render(l), QString::fromUtf8(c.expected)) << c.name;
}

// A message with one count argument.
using CountRender = std::function<QString(const AppLocalizations&, int)>;

struct CountCase {
    int count;
    const char* expected; // UTF-8
};

inline void expectCounts(
    const AppLocalizations& l, const CountRender& message, std::initializer_list<CountCase> cases)
{
    for (const CountCase& c : cases)
        EXPECT_EQ(message(l, c.count), QString::fromUtf8(c.expected)) << c.count;
}

// A count and what each message of a table reads for it, in the table's order.
struct CountRow {
    int count;
    std::vector<const char*> expected; // UTF-8
};

inline void expectCountTable(const AppLocalizations& l, std::initializer_list<CountRender> messages,
    std::initializer_list<CountRow> rows)
{
    for (const CountRow& row : rows) {
        EXPECT_EQ(row.expected.size(), messages.size()) << row.count;
        qsizetype column = 0;
        for (const CountRender& message : messages) {
            if (column < qsizetype(row.expected.size()))
                EXPECT_EQ(message(l, row.count), QString::fromUtf8(row.expected[column]))
                    << row.count << " in column " << column;
            ++column;
        }
    }
}

// A message without plural forms: every count reads as `pattern` with the count in place of %1.
inline void expectOneTextForEveryCount(const AppLocalizations& l, const CountRender& message,
    const char* pattern, std::initializer_list<int> counts)
{
    for (int count : counts)
        EXPECT_EQ(message(l, count), QString::fromUtf8(pattern).arg(count)) << count;
}

// ---- Locale lookup and completeness ------------------------------------------------------------

// Each of `tags` reaches the catalogue named `localeName`, and that catalogue gives the probed texts.
inline void expectLookup(
    const QString& localeName, std::initializer_list<LocaleTag> tags, std::initializer_list<Case> probes)
{
    for (const LocaleTag& tag : tags) {
        SCOPED_TRACE(tag.toString().toStdString());
        const auto l = lookupAppLocalizations(tag);
        ASSERT_TRUE(l);
        EXPECT_EQ(l->localeName(), localeName);
        expectTexts(*l, probes);
    }
}

// The generator found the language's message file and took a usable text for every key from it.
inline void expectCompleteMessageFile(const QString& code)
{
    const l10n::CatalogueGaps gaps = l10n::catalogueGaps(code);
    const std::string name = code.toStdString();
    EXPECT_TRUE(gaps.fileFound) << name;
    EXPECT_TRUE(gaps.missing.isEmpty()) << name << " lacks " << gaps.missing.join(u' ').toStdString();
    EXPECT_TRUE(gaps.rejected.isEmpty()) << name << ":\n" << gaps.rejected.join(u'\n').toStdString();
}

// ---- Every message at once ---------------------------------------------------------------------

// A message as it was called and what it said.
struct MessageText {
    QString key;
    QVariantList arguments;
    QString text;
};

// The values to call a message with, from its declared arguments ("name:Type" in call order).
using Arguments = std::function<QVariantList(const QStringList& declared)>;

inline bool isIntArgument(const QString& declared)
{
    return declared.endsWith(QLatin1String(":int"));
}

// Every int argument `number`, every other argument `text`: enough to read a message's fixed wording.
inline Arguments sameArguments(int number, const QString& text)
{
    return [number, text](const QStringList& declared) {
        QVariantList values;
        for (const QString& d : declared)
            values << (isIntArgument(d) ? QVariant(number) : QVariant(text));
        return values;
    };
}

// A value of its own for every argument, so that a dropped or swapped placeholder shows: the
// argument at position p (counted from `firstPosition`) is the int `numberBase + p` or the text
// `textPattern` with p in place of %1.
inline Arguments markedArguments(
    int numberBase, const QString& textPattern = QStringLiteral("<arg%1>"), int firstPosition = 1)
{
    return [numberBase, textPattern, firstPosition](const QStringList& declared) {
        QVariantList values;
        for (qsizetype i = 0; i < declared.size(); ++i) {
            const int p = firstPosition + int(i);
            values << (isIntArgument(declared[i]) ? QVariant(numberBase + p) : QVariant(textPattern.arg(p)));
        }
        return values;
    };
}

enum class Messages { Plain, WithArguments, Every };

// The messages of the kind asked for, in the order of the English message file; those with
// arguments are called with `arguments`.
inline QList<MessageText> messageTexts(
    const AppLocalizations& l, Messages which, const Arguments& arguments = {})
{
    QList<MessageText> texts;
    for (const l10n::MessageInfo& m : l10n::messageIndex()) {
        const bool plain = m.arguments.isEmpty();
        if ((which == Messages::Plain && !plain) || (which == Messages::WithArguments && plain))
            continue;
        const QVariantList values = plain ? QVariantList() : arguments(m.arguments);
        texts.append({ m.key, values, l10n::callMessage(l, m.key, values).value_or(QString()) });
    }
    return texts;
}

inline QList<MessageText> plainTexts(const AppLocalizations& l)
{
    return messageTexts(l, Messages::Plain);
}

// Every message, those with arguments called with 7 for a number and "X" for a text.
inline QList<MessageText> everyText(const AppLocalizations& l)
{
    return messageTexts(l, Messages::Every, sameArguments(7, QStringLiteral("X")));
}

// ---- Which keys a property holds for -----------------------------------------------------------

inline QSet<QString> keysWhere(
    const QList<MessageText>& texts, const std::function<bool(const MessageText&)>& holds)
{
    QSet<QString> keys;
    for (const MessageText& m : texts)
        if (holds(m))
            keys.insert(m.key);
    return keys;
}

// The keys whose text contains `needle`: a character, a text or a regular expression.
template <typename Needle> QSet<QString> keysContaining(const QList<MessageText>& texts, const Needle& needle)
{
    return keysWhere(texts, [&needle](const MessageText& m) { return m.text.contains(needle); });
}

// Fails naming the keys found beyond `expected` and the expected keys not found.
inline void expectKeys(const QSet<QString>& found, const QSet<QString>& expected, const char* what)
{
    QStringList extra = (found - expected).values();
    QStringList lacking = (expected - found).values();
    extra.sort();
    lacking.sort();
    EXPECT_TRUE(extra.isEmpty()) << what << ", unexpected: " << extra.join(u' ').toStdString();
    EXPECT_TRUE(lacking.isEmpty()) << what << ", lacking: " << lacking.join(u' ').toStdString();
}

// Exactly the texts of `keys` contain `needle`.
template <typename Needle>
void expectOnlyIn(
    const QList<MessageText>& texts, const Needle& needle, const QSet<QString>& keys, const char* what)
{
    expectKeys(keysContaining(texts, needle), keys, what);
}

template <typename Needle>
void expectNowhere(const QList<MessageText>& texts, const Needle& needle, const char* what)
{
    expectKeys(keysContaining(texts, needle), {}, what);
}

// Every text holds as many `open` as `close` marks.
inline void expectPaired(const QList<MessageText>& texts, QChar open, QChar close, const char* what)
{
    const auto unpaired
        = [open, close](const MessageText& m) { return m.text.count(open) != m.text.count(close); };
    expectKeys(keysWhere(texts, unpaired), {}, what);
}

// The keys whose text reads exactly as the English catalogue's, called with the same arguments.
inline QSet<QString> keysAsInEnglish(const QList<MessageText>& texts)
{
    const auto en = english();
    return keysWhere(
        texts, [&en](const MessageText& m) { return l10n::callMessage(*en, m.key, m.arguments) == m.text; });
}

// Of the 689 plain texts, exactly those of `keys` read as in English.
inline void expectPlainTextsAsInEnglishOnly(const AppLocalizations& l, const QSet<QString>& keys)
{
    const QList<MessageText> texts = plainTexts(l);
    EXPECT_EQ(texts.size(), 689);
    expectKeys(keysAsInEnglish(texts), keys, "as in English");
}

// The select messages, whose first argument picks a case instead of being inserted.
inline bool selectsOnFirstArgument(const QString& key)
{
    static const QSet<QString> keys { QStringLiteral("activityDetail"), QStringLiteral("activityField"),
        QStringLiteral("activityKind"), QStringLiteral("activityVerb"),
        QStringLiteral("receivedShareSummary") };
    return keys.contains(key);
}

enum class Shows { AtLeastOnce, ExactlyOnce };

// The text is not empty, leaves no placeholder behind and shows each inserted argument (called with
// markedArguments, so that each one is recognisable).
inline void expectArgumentsFilledIn(const MessageText& m, Shows shows = Shows::AtLeastOnce)
{
    const std::string key = m.key.toStdString();
    EXPECT_FALSE(m.text.isEmpty()) << key;
    EXPECT_FALSE(m.text.contains(u'{') || m.text.contains(u'}')) << key << ": " << m.text.toStdString();
    for (qsizetype i = selectsOnFirstArgument(m.key) ? 1 : 0; i < m.arguments.size(); ++i) {
        const qsizetype times = m.text.count(m.arguments[i].toString());
        if (shows == Shows::ExactlyOnce)
            EXPECT_EQ(times, 1) << key << " argument " << i << ": " << m.text.toStdString();
        else
            EXPECT_GE(times, 1) << key << " lacks argument " << i << ": " << m.text.toStdString();
    }
}

// ---- Counts and the nouns after them -----------------------------------------------------------

// Counts that fall into different plural categories in the languages whose nouns change with the
// count: zero, one, two, the few of 2-4 (3-10 in Arabic), the teens, the last-digit rules of 21, 22
// and 25, the hundreds and 101, 102 after them.
inline QList<int> agreementCounts()
{
    return { 0, 1, 2, 3, 5, 11, 21, 22, 25, 100, 101, 102 };
}

// No integer template puts a count right before one of `nouns` (the word forms a language inflects
// after numbers, given as they are written; matched as whole words, in any letter case): a fixed
// noun form after a number is wrong for most counts in such a language, where "label: {count}"
// reads right for every count. Plural messages, whose wording changes with the count, are left to
// the language's own count tables.
inline void expectNoBareCountNouns(const AppLocalizations& l, const QStringList& nouns)
{
    ASSERT_FALSE(nouns.isEmpty());
    QStringList escaped;
    for (const QString& noun : nouns)
        escaped << QRegularExpression::escape(noun);
    const QString nounGroup = QStringLiteral("(?:%1)(?!\\w)").arg(escaped.join(u'|'));
    const QRegularExpression digits(QStringLiteral("\\d+"));
    const QList<int> counts = agreementCounts();

    QStringList faults;
    for (const l10n::MessageInfo& m : l10n::messageIndex()) {
        if (!std::any_of(m.arguments.begin(), m.arguments.end(), isIntArgument))
            continue;
        QStringList texts;
        QSet<QString> wordings;
        for (int count : counts) {
            const QVariantList values = sameArguments(count, QStringLiteral("X"))(m.arguments);
            texts << l10n::callMessage(l, m.key, values).value_or(QString());
            wordings.insert(QString(texts.last()).replace(digits, QStringLiteral("#")));
        }
        if (wordings.size() > 1)
            continue;
        for (qsizetype i = 0; i < counts.size(); ++i) {
            const QRegularExpression countThenNoun(
                QStringLiteral("(?<!\\d)%1[\\s\\x{00A0}\\x{202F}]+%2").arg(counts[i]).arg(nounGroup),
                QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
            if (texts[i].contains(countThenNoun)) {
                faults << m.key + QStringLiteral(": ") + texts[i];
                break;
            }
        }
    }
    EXPECT_TRUE(faults.isEmpty()) << "a count right before a noun that changes with it:\n"
                                  << faults.join(u'\n').toStdString();
}

// ---- The section of saved places ---------------------------------------------------------------

// The texts that name the section `myTravels` titles (English "Locations"), not just places.
inline QSet<QString> sectionNameKeys()
{
    return { QStringLiteral("galleryAddSelected"), QStringLiteral("galleryLocationsToCreate"),
        QStringLiteral("galleryOpenLocations") };
}

// Every text that names the section calls it by the catalogue's `myTravels` word, so that a button
// names the section the user sees; the English name stays out unless that word is English itself.
inline void expectSectionNamedAsMyTravels(const AppLocalizations& l)
{
    const QString name = l.myTravels();
    ASSERT_FALSE(name.isEmpty());
    const QString englishName = english()->myTravels();
    qsizetype seen = 0;
    for (const MessageText& m : everyText(l)) {
        if (!sectionNameKeys().contains(m.key))
            continue;
        ++seen;
        EXPECT_TRUE(m.text.contains(name))
            << m.key.toStdString() << ": " << m.text.toStdString() << " does not name " << name.toStdString();
        if (!name.contains(englishName))
            EXPECT_FALSE(m.text.contains(englishName)) << m.key.toStdString() << ": " << m.text.toStdString();
    }
    EXPECT_EQ(seen, sectionNameKeys().size());
}

// ---- Product name ------------------------------------------------------------------------------

inline QString productName()
{
    return QStringLiteral("Orvanta");
}

// The messages whose English text names the product; of those with arguments, only importConfirm.
inline QSet<QString> productNameKeys(Messages which)
{
    QSet<QString> keys { QStringLiteral("appleDesktopSetupPending"), QStringLiteral("appleRouteImportHint"),
        QStringLiteral("biometricReason"), QStringLiteral("brand"), QStringLiteral("deleteConfirm"),
        QStringLiteral("discoverable"), QStringLiteral("loadFailed"), QStringLiteral("locationDenied"),
        QStringLiteral("previewNotice"), QStringLiteral("profilePhotoConsentText"),
        QStringLiteral("profilePhotoVisibility"), QStringLiteral("savedInOrvanta"),
        QStringLiteral("signInToSave"), QStringLiteral("welcome") };
    if (which != Messages::Plain)
        keys.insert(QStringLiteral("importConfirm"));
    return keys;
}

// The product name stands in exactly the texts of `texts` whose English wording carries it.
inline void expectProductNameWhereEnglishHasIt(const QList<MessageText>& texts, Messages which)
{
    expectKeys(keysContaining(texts, productName()), productNameKeys(which), "product name");
}

// ---- Keys English sets apart --------------------------------------------------------------------

// The texts English sets on two lines.
inline QSet<QString> twoLineKeys()
{
    return { QStringLiteral("emptyMapTitle"), QStringLiteral("tagline") };
}

// The messages that quote the name inserted into them.
inline QSet<QString> quotedNameKeys()
{
    return { QStringLiteral("deleteCollectionTitle"), QStringLiteral("moveAfter") };
}

// ---- Keys that share one text ------------------------------------------------------------------

struct SameText {
    const char* key;
    const char* sameAs;
};

// Each pair of messages without arguments reads the same, and not empty.
inline void expectSameTexts(const AppLocalizations& l, std::initializer_list<SameText> pairs)
{
    for (const SameText& p : pairs) {
        const auto text = l10n::callMessage(l, QString::fromLatin1(p.key));
        const auto other = l10n::callMessage(l, QString::fromLatin1(p.sameAs));
        if (!text || !other) {
            ADD_FAILURE() << "no message " << (text ? p.sameAs : p.key);
            continue;
        }
        EXPECT_FALSE(text->isEmpty()) << p.key;
        EXPECT_EQ(*text, *other) << p.key << " / " << p.sameAs;
    }
}

// The keys that name one thing twice in English, as every language must keep them.
inline void expectCounterpartsAgree(const AppLocalizations& l)
{
    expectSameTexts(l,
        { { "sharedArchiveTitle", "receivedTours" }, { "allFilterLabel", "allPlacesFilter" },
            { "nearbyNoUsers", "sharingNoUsers" }, { "tourAiTimeout", "galleryAnalysisTimeout" },
            { "tourAiQuota", "galleryAnalysisQuota" }, { "tourAiSession", "galleryAnalysisSession" } });
}

// ---- Select messages ---------------------------------------------------------------------------

// A code without a case of its own in activityKind, activityField and activityDetail reads as the
// generic label. activityVerb has other cases ("created"), so it has a check of its own.
inline void expectGenericNounLabels(
    const AppLocalizations& l, std::initializer_list<QString> codes, const QString& label)
{
    for (const QString& code : codes) {
        const std::string c = code.toStdString();
        EXPECT_EQ(l.activityKind(code), label) << "activityKind " << c;
        EXPECT_EQ(l.activityField(code), label) << "activityField " << c;
        EXPECT_EQ(l.activityDetail(code), label) << "activityDetail " << c;
    }
}

inline void expectGenericVerbLabel(
    const AppLocalizations& l, std::initializer_list<QString> codes, const QString& label)
{
    for (const QString& code : codes)
        EXPECT_EQ(l.activityVerb(code), label) << "activityVerb " << code.toStdString();
}

// Codes that none of the four activity messages has a case for.
inline void expectGenericActivityLabels(
    const AppLocalizations& l, std::initializer_list<QString> codes, const QString& label)
{
    expectGenericNounLabels(l, codes, label);
    expectGenericVerbLabel(l, codes, label);
}

// Kinds that receivedShareSummary has no case for read as its generic summary of `sender`.
inline void expectGenericShareSummary(const AppLocalizations& l, std::initializer_list<QString> kinds,
    const QString& sender, const char* expected)
{
    for (const QString& kind : kinds)
        EXPECT_EQ(l.receivedShareSummary(kind, sender), QString::fromUtf8(expected)) << kind.toStdString();
}

} // namespace orvanta::catalogue_checks
