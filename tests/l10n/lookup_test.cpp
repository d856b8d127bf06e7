// Which catalogue a locale gets: deprecated codes, the simplified-Chinese script, region and script
// otherwise ignored, and the failure for a language without a catalogue.

#include "app_localizations.h"
#include "app_localizations_en.h"
#include "app_localizations_fil.h"
#include "app_localizations_he.h"
#include "app_localizations_id.h"
#include "app_localizations_nb.h"
#include "app_localizations_pt.h"
#include "app_localizations_ro.h"
#include "app_localizations_zh.h"
#include "core/errors.h"

#include <gtest/gtest.h>
#include <set>
#include <typeindex>

namespace orvanta {
namespace {

// Checks how a locale tag leads to a catalogue: by direct lookup, through the delegate and from
// written tags. Tables of tags run through isSupported() and lookupAppLocalizations(), which must
// agree: a supported tag yields a catalogue, and any other makes the lookup throw an ArgumentError
// that ends in the quoted locale. Class and locale name are checked separately, because the lookup
// returns a pointer to the common base.
struct LookupCase {
    LocaleTag tag;
    // type_index wraps the result of typeid so that it can be stored, compared and, further down,
    // kept in an ordered set.
    std::type_index expectedClass;
    // The name the catalogue reports, not the one asked for: iw expects he, and en_GB expects
    // plain en.
    const char* expectedLocaleName;
};

TEST(CatalogueLookup, PicksTheClassAndLocaleNameForEachLocale)
{
    const LookupCase cases[] = {
        { { "en" }, typeid(AppLocalizationsEn), "en" },
        { { "en", "", "GB" }, typeid(AppLocalizationsEn), "en" },
        { { "en", "", "US" }, typeid(AppLocalizationsEn), "en" },
        { { "pt", "", "BR" }, typeid(AppLocalizationsPt), "pt" },
        { { "pt", "", "PT" }, typeid(AppLocalizationsPt), "pt" },
        { { "iw" }, typeid(AppLocalizationsHe), "he" },
        { { "iw", "", "IL" }, typeid(AppLocalizationsHe), "he" },
        { { "in" }, typeid(AppLocalizationsId), "id" },
        { { "mo" }, typeid(AppLocalizationsRo), "ro" },
        { { "fil", "", "PH" }, typeid(AppLocalizationsFil), "fil" },
        { { "nb", "", "NO" }, typeid(AppLocalizationsNb), "nb" },
        { { "zh", "Hans" }, typeid(AppLocalizationsZhHans), "zh_Hans" },
        { { "zh", "Hans", "CN" }, typeid(AppLocalizationsZhHans), "zh_Hans" },
        { { "zh", "Hant" }, typeid(AppLocalizationsZh), "zh" },
        { { "zh", "Hant", "TW" }, typeid(AppLocalizationsZh), "zh" },
        { { "zh" }, typeid(AppLocalizationsZh), "zh" },
        // No script guessed from the region: only an explicit "Hans" means simplified.
        { { "zh", "", "CN" }, typeid(AppLocalizationsZh), "zh" },
        { { "zh", "", "SG" }, typeid(AppLocalizationsZh), "zh" },
        // The script says nothing for other languages.
        { { "en", "Hans" }, typeid(AppLocalizationsEn), "en" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag.toString().toStdString());
        EXPECT_TRUE(isSupported(c.tag));
        const auto catalogue = lookupAppLocalizations(c.tag);
        // Ends the test on a null pointer, which the next lines would dereference.
        ASSERT_TRUE(catalogue);
        // Applied to a reference to a polymorphic class, typeid gives the class of the object
        // itself, not AppLocalizations.
        const AppLocalizations& texts = *catalogue;
        EXPECT_EQ(std::type_index(typeid(texts)), c.expectedClass);
        EXPECT_EQ(catalogue->localeName(), QString::fromLatin1(c.expectedLocaleName));
    }
}

TEST(CatalogueLookup, EveryLanguageCodeGetsItsOwnCatalogue)
{
    // Adding or removing a language means changing this number and the one at the end of the test.
    ASSERT_EQ(supportedLanguageCodes().size(), 30);
    std::set<std::type_index> classes;
    for (const QString& code : supportedLanguageCodes()) {
        const auto catalogue = lookupAppLocalizations({ code });
        // Holds only if the list contains the codes in use today; an alias such as iw would come
        // back as he.
        EXPECT_EQ(catalogue->localeName(), code);
        const AppLocalizations& texts = *catalogue;
        classes.insert(typeid(texts));
    }
    // Equal names alone would not reveal two codes sharing a class, but the set would then be
    // smaller. The Hans variant does not count, as the tags carry a language only.
    EXPECT_EQ(classes.size(), 30);
}

TEST(CatalogueLookup, RefusesLanguagesWithoutACatalogueNamingTheLocale)
{
    // "no" and "tl" are aliases that the interface-language resolution maps before a locale gets
    // here; "ji" becomes "yi", which has no catalogue either.
    const std::pair<LocaleTag, const char*> cases[] = {
        { { "sk" }, "\"sk\"" },
        { { "sk", "", "SK" }, "\"sk_SK\"" },
        { { "no" }, "\"no\"" },
        { { "no", "", "NO" }, "\"no_NO\"" },
        { { "tl" }, "\"tl\"" },
        { { "ji" }, "\"ji\"" },
        { { "" }, "\"\"" },
    };
    for (const auto& [tag, quoted] : cases) {
        SCOPED_TRACE(quoted);
        EXPECT_FALSE(isSupported(tag));
        try {
            // The result is dropped because the call has to throw; reaching the next line is the
            // failure.
            lookupAppLocalizations(tag);
            ADD_FAILURE() << "no error";
        } catch (const ArgumentError& e) {
            EXPECT_TRUE(
                e.message().startsWith(u"AppLocalizations.delegate failed to load unsupported locale"));
            // The quotes belong to the expected ending, so "sk" cannot pass for "sk_SK" or the
            // other way round. For the empty tag just the two quotes remain.
            EXPECT_TRUE(e.message().endsWith(QString::fromUtf8(quoted))) << e.message().toStdString();
        }
    }
}

TEST(CatalogueLookup, DelegateLoadsLikeTheLookupAndNeverReloads)
{
    const AppLocalizationsDelegate delegate;
    EXPECT_TRUE(delegate.isSupported({ "iw" }));
    EXPECT_FALSE(delegate.isSupported({ "tl" }));
    EXPECT_EQ(delegate.load({ "zh", "Hans" })->localeName(), u"zh_Hans");
    // A different delegate object gives no reason to load again.
    EXPECT_FALSE(delegate.shouldReload(AppLocalizationsDelegate()));
}

TEST(LocaleTagText, ParsesTagsWrittenEitherWay)
{
    const std::pair<const char*, LocaleTag> cases[] = {
        { "en_GB", { "en", "", "GB" } },
        { "zh-Hans-CN", { "zh", "Hans", "CN" } },
        { "zh_hant_tw", { "zh", "Hant", "TW" } },
        { " EN_us ", { "en", "", "US" } },
        { "pt_BR", { "pt", "", "BR" } },
        { "es-419", { "es", "", "419" } },
        { "sr-Latn", { "sr", "Latn", "" } },
        { "de-DE-u-co-phonebk", { "de", "", "DE" } },
        { "fil", { "fil", "", "" } },
        { "", {} },
    };
    // Separators are interchangeable, outer blanks are dropped and letter case is normalised, so "
    // EN_us " becomes en with region US. A region may be three digits, as in es-419, and what
    // follows it, such as -u-co-phonebk, is ignored.
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(LocaleTag::parse(QString::fromUtf8(text)), expected);
    }
    // Writing a tag out joins its parts with underscores, even if it was read with hyphens.
    EXPECT_EQ(LocaleTag::parse(u"zh-Hans-CN").toString(), u"zh_Hans_CN");
    EXPECT_EQ(lookupAppLocalizations(LocaleTag::parse(u"zh-Hans-HK"))->localeName(), u"zh_Hans");
}

} // namespace
} // namespace orvanta
