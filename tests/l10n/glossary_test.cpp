// One word per thing in every catalogue: the labels that name a place, a collection, a tour, a
// stop or the account use the term the language's glossary entry gives, and the words the entry
// rules out name nothing anywhere. Labels of one thing drift apart when a later change renames it
// in one message and not in the next; the glossary is where a language's choice is written down.

#include "catalogue_checks.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QDir>
#include <QRegularExpression>

#include <fstream>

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
        { "place", { { "activityKind", "place" }, { "activityDetail", "places" }, { "receivedShareSummary", "place" } } },
        { "collection",
            { { "activityKind", "collection" }, { "activityDetail", "collections" },
                { "activityField", "collection_id" }, { "receivedShareSummary", "collection" } } },
        { "tour", { { "activityKind", "tour" }, { "activityDetail", "tour" }, { "receivedShareSummary", "tour" } } },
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

// Every text a catalogue can show: each message once, and each select message in each of its cases.
QList<MessageText> everyCaseText(const AppLocalizations& l)
{
    QList<MessageText> texts = everyText(l);
    const Json english = readJson(messageDir() + QStringLiteral("/en.json"));
    for (const auto& [key, message] : english.items()) {
        if (!message.is_object() || !message.contains("select"))
            continue;
        for (const auto& [selectCase, text] : message["select"].items()) {
            (void)text;
            const QVariantList values { q(selectCase), QStringLiteral("X") };
            const QVariantList arguments = values.mid(0, message["args"].size());
            texts.append({ q(key) + u'.' + q(selectCase), arguments,
                l10n::callMessage(l, q(key), arguments).value_or(QString()) });
        }
    }
    return texts;
}

// A word of a script that spaces its words is matched whole and in any letter case; Chinese,
// Japanese and Thai run words together, so there it is matched anywhere.
QRegularExpression wordPattern(const QString& word)
{
    const QChar::Script script = word.at(0).script();
    const bool spaced = script != QChar::Script_Han && script != QChar::Script_Hiragana
        && script != QChar::Script_Katakana && script != QChar::Script_Thai;
    const QString escaped = QRegularExpression::escape(word);
    return QRegularExpression(spaced ? QStringLiteral("(?<!\\w)%1(?!\\w)").arg(escaped) : escaped,
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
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
                EXPECT_EQ(selectLabel(*l, QString::fromLatin1(label.message), QString::fromLatin1(label.selectCase)),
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
        const QList<MessageText> texts = everyCaseText(*l);
        for (const auto& word : entry["avoid"]) {
            ++ruledOut;
            expectNowhere(texts, wordPattern(q(word.get<std::string>())), word.get<std::string>().c_str());
        }
    }
    EXPECT_GT(ruledOut, 0);
}

// The check would pass on a pattern that never matches; these are the texts it must catch.
TEST(Glossary, RuledOutWordsAreFoundInRunningText)
{
    const struct {
        const char* word;
        const char* text;
        bool found;
    } cases[] = {
        { "Omvisning", "Ny omvisning i dag", true },
        { "Omvisning", "Omvisningene", false },
        { "旅游", "分享旅游行程", true },
        { "账户", "在“账户”中", true },
        { "Tour", "Tours", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(QString::fromUtf8(c.text).contains(wordPattern(QString::fromUtf8(c.word))), c.found)
            << c.word << " in " << c.text;
}

} // namespace
} // namespace orvanta
