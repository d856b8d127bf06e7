// One word per thing in every catalogue: the labels that name a place, a collection, a tour, a
// stop or the account use the term the language's glossary entry gives; running text names a
// saved place, the cloud, the archive, a leg, a duplicate, the AI and the account menu by the
// entry's words, in every plural form and select case; and the words the entry rules out name
// nothing anywhere. Labels and sentences drift apart when a later change renames a thing in one
// message and not in the next; the glossary is where a language's choice is written down.

#include "catalogue_checks.h"

#include <QDir>
#include <QRegularExpression>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace orvanta {
namespace {

using namespace catalogue_checks;
using Json = nlohmann::ordered_json;

QString q(const std::string& utf8)
{
    return QString::fromStdString(utf8);
}

Json readJson(const QString& path)
{
    std::ifstream in(path.toStdString());
    EXPECT_TRUE(in.good()) << path.toStdString();
    return in.good() ? Json::parse(in) : Json::object();
}

QString messageDir()
{
    return QStringLiteral(ORVANTA_L10N_MESSAGE_DIR);
}

// The glossary names catalogues as their message files do: "zh_Hans" is Chinese in the Hans script.
std::unique_ptr<AppLocalizations> catalogueNamed(const std::string& code)
{
    return lookupAppLocalizations(LocaleTag::parse(q(code)));
}

Json glossary()
{
    return readJson(messageDir() + QStringLiteral("/terms/glossary.json"));
}

// The select labels that name each thing of the glossary: message, case.
struct Label {
    const char* message;
    const char* selectCase;
};

const std::vector<std::pair<std::string, std::vector<Label>>>& labelsByThing()
{
    static const std::vector<std::pair<std::string, std::vector<Label>>> table {
        { "place",
            { { "activityKind", "place" }, { "activityDetail", "places" },
                { "receivedShareSummary", "place" } } },
        { "collection",
            { { "activityKind", "collection" }, { "activityDetail", "collections" },
                { "activityField", "collection_id" }, { "receivedShareSummary", "collection" } } },
        { "tour",
            { { "activityKind", "tour" }, { "activityDetail", "tour" },
                { "receivedShareSummary", "tour" } } },
        { "stop", { { "activityKind", "tour_stop" } } },
        { "account", { { "activityKind", "account" }, { "activityDetail", "account" } } },
    };
    return table;
}

QString selectLabel(const AppLocalizations& l, const QString& message, const QString& selectCase)
{
    // receivedShareSummary joins the label and the sender with " · "; an empty sender leaves the label.
    QVariantList arguments { selectCase };
    if (message == u"receivedShareSummary")
        arguments << QString();
    QString text = l10n::callMessage(l, message, arguments).value_or(QString());
    if (message == u"receivedShareSummary")
        text.chop(QStringLiteral(" · ").size());
    return text;
}

// One text of a message: a message without arguments once, a message with a count once per count
// class (so every plural form is read), a select message once per case of the English table.
struct FormText {
    QString key;
    QString form;
    QString text;
};

QList<FormText> everyForm(const AppLocalizations& l)
{
    static const Json english = readJson(messageDir() + QStringLiteral("/en.json"));
    QList<FormText> forms;
    for (const l10n::MessageInfo& m : l10n::messageIndex()) {
        const std::string key = m.key.toStdString();
        const Json* message = english.contains(key) ? &english[key] : nullptr;
        if (message && message->is_object() && message->contains("select")) {
            for (const auto& [selectCase, text] : (*message)["select"].items()) {
                (void)text;
                const QVariantList values { q(selectCase), QStringLiteral("X") };
                const QVariantList arguments = values.mid(0, m.arguments.size());
                forms.append(
                    { m.key, q(selectCase), l10n::callMessage(l, m.key, arguments).value_or(QString()) });
            }
        } else if (std::any_of(m.arguments.begin(), m.arguments.end(), isIntArgument)) {
            for (int count : agreementCounts())
                forms.append({ m.key, QString::number(count),
                    l10n::callMessage(l, m.key, sameArguments(count, QStringLiteral("X"))(m.arguments))
                        .value_or(QString()) });
        } else {
            forms.append({ m.key, QString(),
                l10n::callMessage(l, m.key, sameArguments(7, QStringLiteral("X"))(m.arguments))
                    .value_or(QString()) });
        }
    }
    return forms;
}

QList<MessageText> asMessageTexts(const QList<FormText>& forms)
{
    QList<MessageText> texts;
    for (const FormText& f : forms)
        texts.append({ f.form.isEmpty() ? f.key : f.key + u'.' + f.form, {}, f.text });
    return texts;
}

// A glossary word of a script that spaces its words is matched whole and in any letter case; a
// "*" after it takes any ending (inflections), before it any beginning (compounds and attached
// prefixes). Chinese, Japanese and Thai run words together, so there a word is matched anywhere.
enum class LetterCase { Any, AsWritten };

QRegularExpression wordPattern(QString word, LetterCase letterCase = LetterCase::Any)
{
    const bool anyStart = word.startsWith(u'*');
    if (anyStart)
        word.remove(0, 1);
    const bool anyEnd = word.endsWith(u'*');
    if (anyEnd)
        word.chop(1);
    const QChar::Script script = word.at(0).script();
    const bool spaced = script != QChar::Script_Han && script != QChar::Script_Hiragana
        && script != QChar::Script_Katakana && script != QChar::Script_Thai;
    const QString escaped = QRegularExpression::escape(word);
    const QString pattern = spaced ? (anyStart ? QString() : QStringLiteral("(?<!\\w)")) + escaped
            + (anyEnd ? QString() : QStringLiteral("(?!\\w)"))
                                   : escaped;
    QRegularExpression::PatternOptions options = QRegularExpression::UseUnicodePropertiesOption;
    if (letterCase == LetterCase::Any)
        options |= QRegularExpression::CaseInsensitiveOption;
    return QRegularExpression(pattern, options);
}

bool containsAny(const QString& text, const Json& words, LetterCase letterCase)
{
    return std::any_of(words.begin(), words.end(), [&text, letterCase](const Json& word) {
        return text.contains(wordPattern(q(word.get<std::string>()), letterCase));
    });
}

// The slogans play on their words ("one place at a time") and name no saved thing.
const QSet<QString>& slogans()
{
    static const QSet<QString> keys { QStringLiteral("bannerTagline"), QStringLiteral("tagline") };
    return keys;
}

// The things running text names, as English names them. Where an English text names one, the same
// text in every language names it by a word its glossary entry gives for that thing.
struct RunningTerm {
    const char* thing;
    QRegularExpression english;
    LetterCase letterCase = LetterCase::Any;
};

const std::vector<RunningTerm>& runningTerms()
{
    const auto ci = QRegularExpression::CaseInsensitiveOption;
    static const std::vector<RunningTerm> terms {
        // A saved place, not the {place} an argument inserts.
        { "place", QRegularExpression(QStringLiteral("(?<!\\{)\\bplaces?\\b"), ci) },
        { "cloud", QRegularExpression(QStringLiteral("\\bcloud"), ci) },
        { "archive", QRegularExpression(QStringLiteral("\\barchive\\b"), ci) },
        { "leg", QRegularExpression(QStringLiteral("\\blegs?\\b"), ci) },
        { "duplicate", QRegularExpression(QStringLiteral("\\bduplicates?\\b"), ci) },
        { "ai", QRegularExpression(QStringLiteral("\\bAI\\b")) },
        // The account menu, where a text sends the user to it ("in Account"): a name on screen, so
        // written as the menu writes it, not as the common noun "account".
        { "accountMenu", QRegularExpression(QStringLiteral("\\b(?:in|from) Account\\b")),
            LetterCase::AsWritten },
    };
    return terms;
}

TEST(Glossary, EveryCatalogueHasAnEntry)
{
    QStringList catalogues = QDir(messageDir()).entryList({ QStringLiteral("*.json") }, QDir::Files);
    for (QString& name : catalogues)
        name.chop(5);
    QStringList entries;
    const Json terms = glossary();
    for (const auto& [code, entry] : terms.items())
        if (!code.starts_with("@@"))
            entries << q(code);
    catalogues.sort();
    entries.sort();
    EXPECT_EQ(entries, catalogues);
}

TEST(Glossary, LabelsNameEachThingByTheLanguagesTerm)
{
    const Json terms = glossary();
    for (const auto& [code, entry] : terms.items()) {
        if (code.starts_with("@@"))
            continue;
        SCOPED_TRACE(code);
        const auto l = catalogueNamed(code);
        ASSERT_TRUE(l);
        for (const auto& [thing, labels] : labelsByThing()) {
            if (!entry.contains(thing))
                continue;
            const QString term = q(entry[thing].get<std::string>());
            for (const Label& label : labels)
                EXPECT_EQ(selectLabel(
                              *l, QString::fromLatin1(label.message), QString::fromLatin1(label.selectCase)),
                    term)
                    << label.message << '.' << label.selectCase << " names the " << thing;
        }
    }
}

TEST(Glossary, RuledOutWordsNameNothing)
{
    qsizetype ruledOut = 0;
    const Json terms = glossary();
    for (const auto& [code, entry] : terms.items()) {
        if (code.starts_with("@@") || !entry.contains("avoid"))
            continue;
        SCOPED_TRACE(code);
        const auto l = catalogueNamed(code);
        ASSERT_TRUE(l);
        const QList<MessageText> texts = asMessageTexts(everyForm(*l));
        for (const auto& word : entry["avoid"]) {
            ++ruledOut;
            expectNowhere(texts, wordPattern(q(word.get<std::string>())), word.get<std::string>().c_str());
        }
    }
    EXPECT_GT(ruledOut, 0);
}

// Running text names each thing as the labels do: wherever the English text of a message form
// names one, that form in every language holds one of the words its entry gives for the thing.
TEST(Glossary, RunningTextNamesEachThingByTheLanguagesWords)
{
    qsizetype checked = 0;
    const auto en = english();
    const QList<FormText> englishForms = everyForm(*en);
    const Json terms = glossary();
    for (const auto& [code, entry] : terms.items()) {
        if (code.starts_with("@@") || !entry.contains("words"))
            continue;
        SCOPED_TRACE(code);
        const auto l = catalogueNamed(code);
        ASSERT_TRUE(l);
        const QList<FormText> forms = everyForm(*l);
        ASSERT_EQ(forms.size(), englishForms.size());
        for (const RunningTerm& term : runningTerms()) {
            if (!entry["words"].contains(term.thing))
                continue;
            const Json& words = entry["words"][term.thing];
            // One line per message: the first of its forms that misses the thing.
            QStringList lacking;
            QSet<QString> seen;
            for (qsizetype i = 0; i < forms.size(); ++i) {
                if (!englishForms[i].text.contains(term.english) || slogans().contains(forms[i].key))
                    continue;
                ++checked;
                if (!containsAny(forms[i].text, words, term.letterCase) && !seen.contains(forms[i].key)) {
                    seen.insert(forms[i].key);
                    lacking << forms[i].key + u'.' + forms[i].form + QStringLiteral(": ") + forms[i].text;
                }
            }
            EXPECT_TRUE(lacking.isEmpty())
                << "the " << term.thing << " is not named by " << words.dump() << " in:\n"
                << lacking.join(u'\n').toStdString();
        }
    }
    EXPECT_GT(checked, 0);
}

// The checks would pass on patterns that never match; these are the texts they must catch.
TEST(Glossary, WordsAreFoundInRunningText)
{
    const struct {
        const char* word;
        const char* text;
        bool found;
    } cases[] = {
        { "Omvisning", "Ny omvisning i dag", true },
        { "Omvisning", "Omvisningene", false },
        { "Omvisning*", "Omvisningene", true },
        { "Omvisning*", "Byomvisning", false },
        { "*omvisning*", "Byomvisningene", true },
        { "*Strecke", "Teilstrecke", true },
        { "*Strecke", "Strecken", false },
        { "*ענן*", "בענן של Orvanta", true },
        { "旅游", "分享旅游行程", true },
        { "账户", "在“账户”中", true },
        { "Tour", "Tours", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(QString::fromUtf8(c.text).contains(wordPattern(QString::fromUtf8(c.word))), c.found)
            << c.word << " in " << c.text;
    // A menu's name keeps its letter case; the common noun does not name the menu.
    EXPECT_TRUE(QStringLiteral("w sekcji Konto.")
                    .contains(wordPattern(QStringLiteral("Konto"), LetterCase::AsWritten)));
    EXPECT_FALSE(QStringLiteral("cofnąć zgodę z konto")
                     .contains(wordPattern(QStringLiteral("Konto"), LetterCase::AsWritten)));
}

} // namespace
} // namespace orvanta
