// How the generator reads a language's message file against the English definitions: what it
// accepts, what it answers in English instead, and what it reports as missing.

#include "cpp_emitter.h"
#include "message_catalogue.h"

#include <QTemporaryDir>
#include <fstream>
#include <gtest/gtest.h>

namespace l10ngen {
namespace {

namespace fs = std::filesystem;

// Fixture for reading a language file against a small English catalogue. Each test passes JSON
// text to read(), which writes it to a temporary directory and parses it, and then looks at the
// sorted outcome: renderings that are usable, keys that are missing, entries that were rejected
// and notes on repairs. The plain tests at the end call the template parser and the literal writer
// directly.
class MessageFiles : public ::testing::Test {
protected:
    // The five messages cover the shapes of the format: plain text, text with an argument, a
    // plural, and a select with a frame. Their order matters, because missing keys and select
    // cases are reported in it.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        write("en.json", R"({
  "@@locale": "en",
  "hello": "Hello",
  "bye": "Bye",
  "tourDay": {"args": ["day:int"], "text": "Day {day}"},
  "legs": {"args": ["count:int"], "plural": {"one": "1 leg", "other": "{count} legs"}},
  "kind": {"args": ["kind:String", "sender:String"], "text": "{kind} · {sender}",
           "select": {"place": "Location", "tour": "Tour", "other": "Content"}}
})");
        english = readEnglish(path("en.json"));
    }

    fs::path path(const std::string& name) const { return fs::path(dir.path().toStdString()) / name; }
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // anyone reads it. Binary mode keeps line ends as given.
    void write(const std::string& name, const std::string& text) const
    {
        std::ofstream(path(name), std::ios::binary) << text;
    }
    // Reuses one file name, so a second call in a test overwrites the first. With partial set,
    // absent keys are not counted as missing.
    LanguageCatalogue read(const std::string& text, bool partial = false)
    {
        write("xx.json", text);
        return readLanguage(english, path("xx.json"), "xx", partial);
    }
    static std::vector<std::string> keysOf(const std::vector<Problem>& problems)
    {
        std::vector<std::string> keys;
        for (const auto& p : problems)
            keys.push_back(p.key);
        return keys;
    }

    // The directory and its files are removed with the fixture, so each test starts from an empty
    // one.
    QTemporaryDir dir;
    EnglishCatalogue english;
};

TEST_F(MessageFiles, AbsentFileLacksEveryKeyAndAPartialOneLacksNone)
{
    const auto absent = readLanguage(english, path("nope.json"), "nope", false);
    EXPECT_FALSE(absent.fileFound);
    EXPECT_EQ(absent.missing, (std::vector<std::string> { "hello", "bye", "tourDay", "legs", "kind" }));

    const auto variant = read(R"({"bye": "Tschüss"})", true);
    EXPECT_TRUE(variant.missing.empty());
    EXPECT_EQ(variant.renderings.size(), 1u);
}

TEST_F(MessageFiles, AcceptsEveryFormOfTheFormat)
{
    const auto lang = read(R"({
  "@@locale": "xx",
  "hello": "Hallo",
  "bye": "Tschüss",
  "tourDay": "{day}. Tag",
  "legs": {"plural": {"one": "eine Strecke", "few": "{count} Strecken", "other": "{count} Strecken"}},
  "kind": {"select": {"tour": "Tour", "place": "Ort", "other": "Inhalt"}, "text": "{sender}: {kind}"}
})");
    EXPECT_TRUE(lang.rejected.empty());
    EXPECT_TRUE(lang.missing.empty());
    EXPECT_TRUE(lang.notes.empty());
    // The cases keep the English order whatever order the file uses.
    ASSERT_EQ(lang.renderings.at("kind").cases.size(), 3u);
    // The file lists tour first, but English lists place first.
    EXPECT_EQ(lang.renderings.at("kind").cases[0].first, "place");
    // A language may add forms that English lacks, here few.
    EXPECT_EQ(lang.renderings.at("legs").forms.size(), 3u);
}

TEST_F(MessageFiles, UnusableEntriesAreAnsweredInEnglishAndReported)
{
    const auto lang = read(R"({
  "hello": {"text": "Hallo"},
  "tourDay": "Tag {tag}",
  "legs": {"plural": {"few": "{count} Strecken", "other": "{count} Strecken"}},
  "kind": "{kind} von {sender}",
  "bye": 3
})");
    // A plain message given as an object is accepted as its text; everything else is refused.
    EXPECT_EQ(keysOf(lang.rejected), (std::vector<std::string> { "tourDay", "legs", "kind", "bye" }));
    // A rejected entry is reported once and does not count as missing as well. The four fail for
    // different reasons: an unknown placeholder {tag}, a plural without the form one, a plain text
    // where a select is needed, and a number.
    EXPECT_TRUE(lang.missing.empty());
    EXPECT_EQ(lang.renderings.count("hello"), 1u);
}

TEST_F(MessageFiles, IncompleteSelectTablesBorrowEnglishCasesAndDropForeignOnes)
{
    const auto lang
        = read(R"({"kind": {"select": {"place": "Ort", "planet": "Planet", "other": "Inhalt"}}})");
    ASSERT_EQ(lang.renderings.count("kind"), 1u);
    const auto& cases = lang.renderings.at("kind").cases;
    ASSERT_EQ(cases.size(), 3u);
    // English order puts tour second, and its text is the English one because the file has none.
    EXPECT_EQ(cases[1], (std::pair<std::string, std::string> { "tour", "Tour" }));
    EXPECT_EQ(cases[2].second, "Inhalt");
    EXPECT_EQ(lang.notes.size(), 2u); // "tour" borrowed, "planet" dropped
    // Without its own frame the English one is kept.
    EXPECT_EQ(placeholders(lang.renderings.at("kind").text), (std::vector<std::string> { "kind", "sender" }));
}

TEST_F(MessageFiles, UnreadableFileIsReportedAndLacksEverything)
{
    const auto lang = read("{ not json");
    EXPECT_TRUE(lang.fileFound);
    // One problem stands for the whole file, while all five English keys count as missing.
    EXPECT_EQ(lang.rejected.size(), 1u);
    EXPECT_EQ(lang.missing.size(), 5u);
}

TEST_F(MessageFiles, TablesPlaceEachTextOnceByItsUtf16Length)
{
    const LanguageCatalogue lang
        = read(R"({"@@locale": "xx", "hello": "\ud83d\ude00 Hallo", "bye": "\ud83d\ude00 Hallo",
        "legs": {"plural": {"one": "1 Bein", "other": "{count} Beine"}}})",
            true);
    const std::string source = languageSource(english, lang, nullptr);
    // The emoji is two code units: the pool's next text starts after eight.
    EXPECT_NE(source.find("/* hello */ textEntry(0, 8),"), std::string::npos) << source;
    // The same text as hello, so it points to the same place in the pool instead of adding a copy.
    EXPECT_NE(source.find("/* bye */ textEntry(0, 8),"), std::string::npos) << source;
    EXPECT_NE(source.find("/* legs */ pluralEntry(0, 2),"), std::string::npos) << source;
    // Names and texts of the cases share the pool: "one" takes 3 units from 8, so "1 Bein" starts
    // at 11 and takes 6.
    EXPECT_NE(source.find("{{8, 3}, {11, 6}},"), std::string::npos) << source; // one: 1 Bein
    // First and last occurrence coincide, so the text is written exactly once.
    EXPECT_EQ(source.find("\\U0001F600 Hallo"), source.rfind("\\U0001F600 Hallo"));
}

TEST(MessageTemplates, BracesThatNameNoArgumentStayText)
{
    const Template t = parseTemplate("{a} {1} { b} {c");
    EXPECT_EQ(placeholders(t), (std::vector<std::string> { "a" }));
    ASSERT_EQ(t.size(), 2u);
    // A digit, a leading blank or a missing closing brace makes no placeholder, and all of that
    // stays together as one piece of text.
    EXPECT_EQ(t[1].text, " {1} { b} {c");
}

TEST(GeneratedText, LiteralsEscapeEverythingButPrintableAscii)
{
    // Tab is written as three octal digits, a length at which the escape must end, so a digit
    // after it could not be drawn in.
    EXPECT_EQ(utf16Literal("A–Z \"q\" \\ \n\t😀"), "u\"A\\u2013Z \\\"q\\\" \\\\ \\n\\011\\U0001F600\"");
    EXPECT_EQ(classSuffix("zh_Hans"), "ZhHans");
    EXPECT_EQ(classSuffix("fil"), "Fil");
}

} // namespace
} // namespace l10ngen
