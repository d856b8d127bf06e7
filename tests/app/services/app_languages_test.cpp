/*
 * Checks how language tags turn into catalogue entries, supported locales and saved choices. Text
 * enters through find, LocaleTag::parse or savedLocale and comes out as a canonical code such as
 * "zh-Hans", as a LocaleTag or as nothing. The expectations are fixed positions and codes, so a
 * change to the catalogue or its order has to be matched here.
 */
#include "services/app_languages.h"

#include <gtest/gtest.h>

using namespace orvanta;

namespace {

QString codeOf(const char* tag)
{
    const auto entry = AppLanguages::find(QString::fromUtf8(tag));
    return entry ? entry->code : QStringLiteral("<none>");
}

} // namespace

TEST(AppLanguages, CatalogueOrderAndLocales)
{
    const auto released = AppLanguages::released();
    // A wrong count ends the test here, before fixed positions are read from the list.
    ASSERT_EQ(released.size(), 30);
    EXPECT_EQ(released.first().code, "it");
    EXPECT_EQ(released.at(1).code, "en");
    EXPECT_EQ(released.last().code, "zh-Hans");
    EXPECT_EQ(released.last().nativeName, QString::fromUtf8("简体中文"));
    int rightToLeft = 0;
    // Each flag adds 0 or 1, so the sum counts the right-to-left languages.
    for (const AppLanguage& language : released)
        rightToLeft += language.rightToLeft;
    EXPECT_EQ(rightToLeft, 2);
    EXPECT_TRUE(AppLanguages::find(QStringLiteral("he"))->rightToLeft);

    const auto locales = AppLanguages::releasedLocales();
    EXPECT_EQ(locales.last(), (LocaleTag { "zh", "Hans", "" }));
    // Adding or moving a language before index 26 shifts "fil" and fails here.
    EXPECT_EQ(locales.at(26), (LocaleTag { "fil", "", "" }));
}

TEST(AppLanguages, FindTable)
{
    const std::vector<std::pair<const char*, const char*>> cases {
        // Simplified Chinese, by script or by a mainland-style region.
        { "zh_CN", "zh-Hans" },
        { "zh-SG", "zh-Hans" },
        { "zh-Hans-HK", "zh-Hans" },
        { "zh", "zh-Hans" },
        // Traditional Chinese has no entry.
        { "zh-TW", "<none>" },
        { "zh-Hant", "<none>" },
        { "zh-HK", "<none>" },
        { "zh-MO", "<none>" },
        { "zh-Hant-CN", "<none>" },
        // Old codes.
        { "iw-IL", "he" },
        { "in", "id" },
        { "no-NO", "nb" },
        { "tl", "fil" },
        // Case, separators and blanks; regions of other languages are ignored.
        { "  EN_us ", "en" },
        { "pt-BR", "pt" },
        { "sr-Latn-RS", "<none>" },
        { "sw-KE", "<none>" },
        { "", "<none>" },
        { "   ", "<none>" },
    };
    for (const auto& [tag, expected] : cases)
        EXPECT_EQ(codeOf(tag), QString::fromUtf8(expected)) << tag;
    EXPECT_FALSE(AppLanguages::find(std::nullopt));
}

TEST(AppLanguages, ResolveFallsThroughToTheFirstSupportedDeviceLanguage)
{
    const auto supported = AppLanguages::releasedLocales();
    const auto resolve = [&supported](QList<LocaleTag> device) {
        return languageTag(AppLanguages::resolve(device, supported));
    };
    // "zh-Hant-TW" has no entry, so the search moves on, and "de-AT" matches "de" once its region
    // is dropped.
    EXPECT_EQ(resolve({ LocaleTag::parse(u"zh-Hant-TW"), LocaleTag::parse(u"de-AT") }), "de");
    EXPECT_EQ(resolve({ LocaleTag::parse(u"zh_CN") }), "zh-Hans");
    EXPECT_EQ(resolve({ LocaleTag::parse(u"sw-KE") }), "en");
    EXPECT_EQ(resolve({ LocaleTag::parse(u"zh-HK") }), "en");
    EXPECT_EQ(resolve({}), "en");
    EXPECT_EQ(languageTag(AppLanguages::resolve(std::nullopt, supported)), "en");

    // Without English among the supported ones, the first supported locale wins; without any, "en".
    const QList<LocaleTag> noEnglish { LocaleTag { "fr", "", "" }, LocaleTag { "de", "", "" } };
    // "sw" has no entry and "en" is not in the list, so the order of the supported list decides:
    // "fr" stands before "de".
    EXPECT_EQ(
        languageTag(AppLanguages::resolve(QList<LocaleTag> { LocaleTag { "sw", "", "" } }, noEnglish)), "fr");
    EXPECT_EQ(languageTag(AppLanguages::resolve(QList<LocaleTag> { LocaleTag { "de", "", "" } }, {})), "en");
    // A device language with an entry that is not among the supported ones goes on to the next.
    EXPECT_EQ(languageTag(AppLanguages::resolve(
                  QList<LocaleTag> { LocaleTag { "it", "", "" }, LocaleTag { "de", "", "" } }, noEnglish)),
        "de");
}

TEST(AppLanguages, TagForAndSavedLocale)
{
    EXPECT_EQ(AppLanguages::tagFor(LocaleTag { "zh", "Hans", "" }), "zh-Hans");
    EXPECT_EQ(AppLanguages::tagFor(LocaleTag { "pt", "", "BR" }), "pt");
    // A locale without an entry gives "en" here, never an empty tag.
    EXPECT_EQ(AppLanguages::tagFor(LocaleTag { "sw", "", "" }), "en");
    EXPECT_EQ(AppLanguages::tagFor(LocaleTag { "zh", "Hant", "" }), "en");

    EXPECT_EQ(AppLanguages::savedLocale(QStringLiteral("zh-Hans")), (LocaleTag { "zh", "Hans", "" }));
    EXPECT_EQ(AppLanguages::savedLocale(QStringLiteral("it")), (LocaleTag { "it", "", "" }));
    // Unlike tagFor, an unknown saved text gives no locale instead of English, so a caller can
    // tell that there is no usable choice.
    EXPECT_FALSE(AppLanguages::savedLocale(QStringLiteral("xx-??")));
    EXPECT_FALSE(AppLanguages::savedLocale(std::nullopt));
}
