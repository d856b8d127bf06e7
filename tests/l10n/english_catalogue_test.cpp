// The English catalogue against its message file, byte for byte, and the English fall-back of
// every language for the keys its file does not (yet) give.

#include "app_localizations.h"
#include "catalogue_status.h"
#include "message_index.h"

#include <QRegularExpression>
#include <QSet>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace orvanta {
namespace {

using Json = nlohmann::ordered_json;

// Holds the English catalogue against the JSON file it comes from, then uses English as the
// yardstick for the other languages. The file is parsed with its key order kept, and its entries
// are compared with the message index, with their own placeholders and with the rendered texts.
// Expected texts are built here by a simple fill-in of sample values, independently of the
// catalogue's own formatting. The fall-back tests then take the gaps reported for each language
// and require the English answer for those keys.
Json readMessageFile(const char* name)
{
    std::ifstream in(std::string(ORVANTA_L10N_MESSAGE_DIR) + "/" + name);
    // EXPECT is used because ASSERT cannot return from a function that has a result. If the file
    // could not be opened, parsing fails next by throwing, and this line has already named the
    // file.
    EXPECT_TRUE(in.good()) << name;
    return Json::parse(in);
}

QString q(const std::string& utf8)
{
    return QString::fromStdString(utf8);
}

QSet<QString> placeholdersOf(const QString& text)
{
    // Accepts names that start with a letter or underscore, so "{count}" yields "count" while
    // "{2}" is ignored. The result is a set: a placeholder used twice in a text counts once.
    static const QRegularExpression placeholder(QStringLiteral("\\{([A-Za-z_][A-Za-z0-9_]*)\\}"));
    QSet<QString> names;
    for (const auto& m : placeholder.globalMatch(text))
        names.insert(m.captured(1));
    return names;
}

// Argument values that show up unmistakably in a text: large integers (inserted without grouping)
// and texts with characters outside ASCII.
struct Arguments {
    // Kept in the declared order, because the values are passed by position, while the expected
    // text is filled in by name.
    QVariantList values;
    QHash<QString, QString> shown; // placeholder name -> inserted text
};

Arguments argumentsFor(const QStringList& declared, int count)
{
    Arguments a;
    // A declaration has the form name:type. With a count of 5, "done:int" in first place gives
    // 12345, "total:int" in second place 12346 and "count:int" gives 5, so swapped integers are
    // noticed. Any other type gets its own name in angle marks with an accented letter, which also
    // shows damage to the encoding.
    for (qsizetype i = 0; i < declared.size(); ++i) {
        const QString name = declared[i].section(u':', 0, 0);
        const QString type = declared[i].section(u':', 1);
        if (type == u"int") {
            const int value = name == u"count" ? count : 12345 + int(i);
            a.values << value;
            a.shown[name] = QString::number(value);
        } else {
            const QString value = QStringLiteral("\u2039") + name + QStringLiteral("\u00E9\u203A");
            a.values << QVariant(value);
            a.shown[name] = value;
        }
    }
    return a;
}

QString fill(QString text, const QHash<QString, QString>& shown)
{
    // The hash has no fixed order, but the sample values contain no braces, so inserting one never
    // creates a placeholder for another.
    for (auto it = shown.begin(); it != shown.end(); ++it)
        text.replace(u'{' + it.key() + u'}', it.value());
    return text;
}

// The position matters as well as the name, so the two sequences are walked side by side. Keys
// that start with "@" are not messages and do not advance the position.
TEST(EnglishCatalogue, InterfaceHasEveryKeyOfTheMessageFileInOrderWithItsArguments)
{
    const Json en = readMessageFile("en.json");
    const auto& index = l10n::messageIndex();
    ASSERT_EQ(index.size(), 754);
    qsizetype i = 0;
    for (const auto& [key, value] : en.items()) {
        if (key.front() == '@')
            continue;
        // Stops the test before an index past the end if the file has more messages than the
        // interface.
        ASSERT_LT(i, index.size());
        EXPECT_EQ(index[i].key, q(key));
        QStringList args;
        if (value.is_object())
            for (const auto& a : value.at("args"))
                args << q(a.get<std::string>());
        EXPECT_EQ(index[i].arguments, args) << key;
        ++i;
    }
    // Catches the opposite case, where the interface goes on after the file's last message.
    EXPECT_EQ(i, index.size());
}

// Compares two sets of names for each message, so it finds both an argument that is declared but
// never placed and a placeholder that nobody declared.
TEST(EnglishCatalogue, EveryTemplatePlacesExactlyItsArguments)
{
    const Json en = readMessageFile("en.json");
    for (const auto& [key, value] : en.items()) {
        if (key.front() == '@')
            continue;
        if (value.is_string()) {
            EXPECT_TRUE(placeholdersOf(q(value.get<std::string>())).isEmpty()) << key;
            continue;
        }
        QSet<QString> declared;
        for (const auto& a : value.at("args"))
            declared.insert(q(a.get<std::string>()).section(u':', 0, 0));
        QSet<QString> used;
        if (value.contains("text"))
            used += placeholdersOf(q(value.at("text").get<std::string>()));
        // Without a frame text the chosen case is the whole message, so the select argument never
        // appears as a placeholder and is counted as used here. Such a message must declare at
        // least one argument, or there would be nothing to dereference.
        if (value.contains("select") && !value.contains("text"))
            used.insert(*declared.begin());
        if (value.contains("plural")) {
            const Json& forms = value.at("plural");
            // The other form always shows the count; the one form may spell it out.
            EXPECT_TRUE(
                placeholdersOf(q(forms.at("other").get<std::string>())).contains(QStringLiteral("count")))
                << key;
            // The forms are taken together: a placeholder that only one of them uses still counts
            // as used.
            for (const auto& [form, text] : forms.items())
                used += placeholdersOf(q(text.get<std::string>()));
        }
        EXPECT_EQ(used, declared) << key;
    }
}

TEST(EnglishCatalogue, AnswersEveryKeyExactlyAsTheMessageFileSays)
{
    const Json en = readMessageFile("en.json");
    const auto catalogue = lookupAppLocalizations({ "en" });
    for (const auto& info : l10n::messageIndex()) {
        const Json& value = en.at(info.key.toStdString());
        SCOPED_TRACE(info.key.toStdString());
        if (value.is_string()) {
            EXPECT_EQ(l10n::callMessage(*catalogue, info.key), q(value.get<std::string>()));
        } else if (value.contains("plural")) {
            const Json& forms = value.at("plural");
            // 1 must take the "one" form and the rest "other"; 12345 also shows that counts are
            // inserted without grouping.
            for (int count : { 0, 1, 2, 12345 }) {
                const Arguments a = argumentsFor(info.arguments, count);
                const QString form = q(forms.at(count == 1 ? "one" : "other").get<std::string>());
                EXPECT_EQ(l10n::callMessage(*catalogue, info.key, a.values), fill(form, a.shown)) << count;
            }
        } else if (value.contains("select")) {
            // The select argument is the first one declared. When there is no frame text, a frame
            // of just that placeholder lets both kinds of message share the same comparison.
            const QString selectArg = info.arguments.front().section(u':', 0, 0);
            const QString frame
                = value.contains("text") ? q(value.at("text").get<std::string>()) : u'{' + selectArg + u'}';
            for (const auto& [caseValue, caseText] : value.at("select").items()) {
                Arguments a = argumentsFor(info.arguments, 0);
                // The call receives the code, but the text must show the label belonging to it, so
                // the value passed and the text expected are set separately.
                a.values[0] = q(caseValue);
                a.shown[selectArg] = q(caseText.get<std::string>());
                EXPECT_EQ(l10n::callMessage(*catalogue, info.key, a.values), fill(frame, a.shown))
                    << caseValue;
            }
        } else {
            const Arguments a = argumentsFor(info.arguments, 7);
            EXPECT_EQ(l10n::callMessage(*catalogue, info.key, a.values),
                fill(q(value.at("text").get<std::string>()), a.shown));
        }
    }
}

TEST(EnglishCatalogue, TextsTheScreensDependOn)
{
    using namespace Qt::StringLiterals;
    const auto en = lookupAppLocalizations({ "en" });
    EXPECT_EQ(en->tourTraceLegCount(0), u"0 legs");
    EXPECT_EQ(en->tourTraceLegCount(1), u"1 leg");
    EXPECT_EQ(en->tourTraceLegCount(-1), u"-1 legs");
    EXPECT_EQ(en->galleryRecognitionTotal(1), u"1 photo in total");
    EXPECT_EQ(en->galleryRecognitionTotal(2000), u"2000 photos in total");
    EXPECT_EQ(en->alphabeticalAscending(), u"A\u2013Z");
    EXPECT_EQ(en->emptyMapTitle(), u"Your map\nstarts here.");
    EXPECT_EQ(en->biometricSetupPending(QString()), u"Complete sign-in to enable .");
    EXPECT_EQ(en->incomingGuide(QString()), u"Guide \u00B7 ");
    // Counts agree with their noun.
    EXPECT_EQ(en->geographyCountsIncomplete(1), u"City and country data still needed for 1 place.");
    EXPECT_EQ(en->geographyCountsIncomplete(2), u"City and country data still needed for 2 places.");
    EXPECT_EQ(en->galleryPhotosCount(1), u"1 photo");
    EXPECT_EQ(en->tourListDays(1), u"1 Day");
    EXPECT_EQ(en->tourListDays(0), u"0 Days");
    EXPECT_EQ(en->locationCount(1), u"1 Location");
    EXPECT_EQ(en->locationCount(1234), u"1234 Locations");
    EXPECT_EQ(en->journeyOwes(QVariant(u"Ana"_s), QVariant(u"Ben"_s), u"12.50 EUR"_s),
        u"Ana must pay Ben 12.50 EUR");
    // The first two arguments are variants and may hold numbers, which appear in their plain text
    // form.
    EXPECT_EQ(en->journeyOwes(QVariant(7), QVariant(2.5), u"1 EUR"_s), u"7 must pay 2.5 1 EUR");
    EXPECT_EQ(en->deleteCollectionTitle(u"Rome"_s), u"Delete \u201CRome\u201D?");
}

TEST(CatalogueFallback, EveryLanguageAnswersTheKeysItLacksInEnglish)
{
    const auto english = lookupAppLocalizations({ "en" });
    QStringList codes = supportedLanguageCodes();
    for (const QString& code : codes) {
        const auto catalogue = lookupAppLocalizations({ code });
        const l10n::CatalogueGaps gaps = l10n::catalogueGaps(code);
        // Both kinds of gap must fall back to English. A rejected entry is reported as the key, a
        // colon and the reason, so the part before the colon is taken.
        QStringList unanswered = gaps.missing;
        for (const QString& problem : gaps.rejected)
            unanswered << problem.section(u':', 0, 0);
        for (const auto& info : l10n::messageIndex()) {
            if (!unanswered.contains(info.key))
                continue;
            // Several counts are tried because a fallen-back message must also follow the English
            // choice of plural form, not just use English words.
            for (int count : { 0, 1, 5 }) {
                const Arguments a = argumentsFor(info.arguments, count);
                EXPECT_EQ(l10n::callMessage(*catalogue, info.key, a.values),
                    l10n::callMessage(*english, info.key, a.values))
                    << code.toStdString() << " " << info.key.toStdString();
            }
        }
    }
}

TEST(CatalogueFallback, MessageFilesThatExistAreUsableThroughout)
{
    // A language may still lack keys while it is being written, but whatever its file gives must
    // be usable: an unknown placeholder or a malformed entry silently shows English instead.
    QStringList codes = supportedLanguageCodes();
    // Checked in addition to the supported codes, as a message file of its own.
    codes << QStringLiteral("zh_Hans");
    for (const QString& code : codes) {
        const l10n::CatalogueGaps gaps = l10n::catalogueGaps(code);
        EXPECT_TRUE(gaps.rejected.isEmpty())
            << code.toStdString() << ": " << gaps.rejected.join(u"; ").toStdString();
    }
    // Only English has to be complete here, since it answers for the keys that other languages
    // lack.
    EXPECT_TRUE(l10n::catalogueGaps(QStringLiteral("en")).missing.isEmpty());
}

} // namespace
} // namespace orvanta
