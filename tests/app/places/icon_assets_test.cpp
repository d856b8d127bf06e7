// The emoji catalogue and the country names the build generates into the program's resources: both
// readable, in the shape their readers require, and covering every interface language.
#include "app_localizations.h"
#include "core/json.h"

#include <QFile>
#include <QSet>
#include <gtest/gtest.h>

using namespace orvanta;

namespace {

// Reports a failed open with EXPECT because ASSERT macros return void and this function returns a
// value. The test therefore goes on, and the parser is handed the empty bytes an unopened file
// yields.
Json resource(const char* path)
{
    QFile file(QString::fromLatin1(path));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path;
    return parseJson(file.readAll());
}

TEST(IconAssets, EmojiCatalogueHasTheNineGroupsAnEnglishLabelEverywhereAndEveryLanguage)
{
    const Json catalogue = resource(":/assets/icons/emoji_library.json");
    ASSERT_TRUE(catalogue.contains("items") && catalogue["items"].is_array());
    // A reference into catalogue, which must stay alive for the whole test.
    const Json& items = catalogue["items"];
    // The bound is strict: 1000 items fail, 1001 pass. Stopping here also keeps the later look at
    // the first item off an empty list.
    ASSERT_GT(items.size(), 1000u);

    QStringList groups;
    QSet<QString> labelled;
    QSet<QString> searchable;
    for (const Json& item : items) {
        ASSERT_TRUE(item["icon"].is_string() && item["group"].is_string());
        ASSERT_TRUE(item["labels"].is_object() && item["search"].is_object()) << item.dump();
        const QString icon = toQString(item["icon"]);
        EXPECT_TRUE(item["labels"].contains("en")) << icon.toStdString();
        // Skin-tone variants are left out.
        for (char32_t cp : icon.toUcs4())
            EXPECT_FALSE(cp >= 0x1F3FB && cp <= 0x1F3FF) << icon.toStdString();
        // Groups are gathered in the order they first appear, so the comparison after the loop
        // checks their sequence too: a tenth group, a missing one or two swapped ones all fail.
        const QString group = toQString(item["group"]);
        if (!groups.contains(group))
            groups << group;
        // Languages are pooled over all items. One item labelled in a language is enough for it to
        // count; only English is demanded of each item.
        for (const auto& [language, label] : item["labels"].items())
            labelled << QString::fromStdString(language);
        for (const auto& [language, words] : item["search"].items())
            searchable << QString::fromStdString(language);
    }
    EXPECT_EQ(groups,
        (QStringList { "Smileys & Emotion", "People & Body", "Animals & Nature", "Food & Drink",
            "Travel & Places", "Activities", "Objects", "Symbols", "Flags" }));
    // Pins the catalogue's order: the grinning face must stay first, and the German label is read
    // from that same item.
    EXPECT_EQ(toQString(items.front()["icon"]), QStringLiteral("😀"));
    EXPECT_EQ(items.front()["labels"]["de"], "grinsendes Gesicht");
    for (const QString& language : supportedLanguageCodes()) {
        EXPECT_TRUE(labelled.contains(language)) << language.toStdString();
        EXPECT_TRUE(searchable.contains(language)) << language.toStdString();
    }
}

TEST(IconAssets, CountryNamesNameTheSameCountryInEveryInterfaceLanguage)
{
    const Json names = resource(":/assets/icons/country_names.json");
    ASSERT_TRUE(names.contains("labels") && names["labels"].is_object());
    const Json& labels = names["labels"];
    for (const QString& language : supportedLanguageCodes()) {
        const std::string code = language.toStdString();
        // Stops at a missing language before the const object is indexed with that code.
        ASSERT_TRUE(labels.contains(code)) << code;
        // Counts the countries per language, so a table cut short in one language fails under that
        // language's code, even when the others are complete.
        EXPECT_GT(labels[code].size(), 200u) << code;
        EXPECT_TRUE(labels[code].contains("IT")) << code;
    }
    EXPECT_EQ(labels["en"]["IT"], "Italy");
    EXPECT_EQ(labels["de"]["IT"], "Italien");
    EXPECT_EQ(labels["ja"]["JP"], "日本");
}

} // namespace
