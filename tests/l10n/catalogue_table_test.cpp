// The checks every language's catalogue passes alike, over one table of the languages: the locales
// that reach each catalogue (with a text that shows the right one answered), a message file that
// gives a usable text for every key, and keys that repeat another key's text agreeing with it. Each
// language's own table (languages/<code>.cpp) holds what is its own: argument order, plural and
// select outcomes, typography.

#include "catalogue_checks.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace orvanta {
namespace {

using namespace catalogue_checks;

struct Language {
    const char* code;
    // Every tag here reaches the catalogue `code`.
    std::vector<LocaleTag> tags;
    // Texts that only that catalogue gives.
    std::vector<Case> probes;
};

// clang-format off
const std::vector<Language> kLanguages = {
    { "ar", {{"ar"}, {"ar", {}, "EG"}, {"ar", {}, "SA"}},
        { {"signIn", &AppLocalizations::signIn, "تسجيل الدخول"} } },
    { "cs", {{"cs"}, {"cs", {}, "CZ"}},
        { {"close", &AppLocalizations::close, "Zavřít"} } },
    { "da", {{"da"}, {"da", {}, "DK"}, {"da", {}, "GL"}},
        { {"close", &AppLocalizations::close, "Luk"} } },
    { "de", {{"de"}, {"de", {}, "DE"}, {"de", {}, "AT"}, {"de", {}, "CH"}},
        { {"close", &AppLocalizations::close, "Schließen"} } },
    { "el", {{"el"}, {"el", {}, "GR"}, {"el", {}, "CY"}},
        { {"close", &AppLocalizations::close, "Κλείσιμο"} } },
    { "es", {{"es"}, {"es", {}, "ES"}, {"es", {}, "MX"}, {"es", {}, "419"}},
        { {"close", &AppLocalizations::close, "Cerrar"} } },
    { "fi", {{"fi"}, {"fi", {}, "FI"}, {"fi", {}, "SE"}},
        { {"close", &AppLocalizations::close, "Sulje"} } },
    { "fil", {{"fil"}, {"fil", {}, "PH"}, {"fil", {}, "US"}},
        { {"close", &AppLocalizations::close, "Isara"} } },
    { "fr", {{"fr"}, {"fr", {}, "FR"}, {"fr", {}, "CA"}, {"fr", {}, "BE"}, {"fr", {}, "CH"}},
        { {"close", &AppLocalizations::close, "Fermer"} } },
    { "he", {{"he"}, {"he", {}, "IL"}, {"iw"}, {"iw", {}, "IL"}},
        { {"close", &AppLocalizations::close, "סגירה"} } },
    { "hi", {{"hi"}, {"hi", {}, "IN"}},
        { {"cancel", &AppLocalizations::cancel, "कैंसल करें"} } },
    { "hu", {{"hu"}, {"hu", {}, "HU"}, {"hu", {}, "RO"}},
        { {"close", &AppLocalizations::close, "Bezárás"} } },
    // "in" is the withdrawn code for Indonesian and still reaches this catalogue.
    { "id", {{"id"}, {"id", {}, "ID"}, {"id", "Latn", "ID"}, {"in", {}, "ID"}},
        { {"close", &AppLocalizations::close, "Tutup"} } },
    { "it", {{"it"}, {"it", {}, "IT"}, {"it", {}, "CH"}, {"it", {}, "SM"}},
        { {"close", &AppLocalizations::close, "Chiudi"} } },
    { "ja", { { "ja" }, { "ja", {}, "JP" }, { "ja", "Jpan", "JP" } },
        { { "close", &AppLocalizations::close, "閉じる" } } },
    { "ko", {{"ko"}, {"ko", {}, "KR"}, {"ko", "Kore", "KP"}},
        { {"close", &AppLocalizations::close, "닫기"} } },
    { "ms", {{"ms"}, {"ms", {}, "MY"}, {"ms", {}, "BN"}, {"ms", {}, "SG"}, {"ms", "Arab", "MY"}},
        { {"close", &AppLocalizations::close, "Tutup"} } },
    { "nb", {{"nb"}, {"nb", {}, "NO"}, {"nb", {}, "SJ"}, {"nb", "Latn", "NO"}},
        { {"close", &AppLocalizations::close, "Lukk"} } },
    { "nl", {{"nl"}, {"nl", {}, "NL"}, {"nl", {}, "BE"}, {"nl", {}, "SR"}},
        { {"close", &AppLocalizations::close, "Sluiten"}, {"cancel", &AppLocalizations::cancel, "Annuleren"} } },
    { "pl", {{"pl"}, {"pl", {}, "PL"}, {"pl", "Latn", "PL"}, {"pl", {}, "DE"}},
        { {"close", &AppLocalizations::close, "Zamknij"} } },
    { "pt", {{"pt"}, {"pt", {}, "BR"}, {"pt", {}, "PT"}, {"pt", {}, "AO"}},
        { {"close", &AppLocalizations::close, "Fechar"}, {"cancel", &AppLocalizations::cancel, "Cancelar"}, {"share", &AppLocalizations::share, "Compartilhar"}, {"search", &AppLocalizations::search, "Pesquisar"}, {"journeyRefresh", &AppLocalizations::journeyRefresh, "Atualizar"} } },
    { "ro", {{"ro"}, {"ro", {}, "RO"}, {"ro", {}, "MD"}, {"ro", "Cyrl", "MD"}, {"mo"}},
        { {"close", &AppLocalizations::close, "Închideți"}, {"cancel", &AppLocalizations::cancel, "Anulați"} } },
    { "ru", {{"ru"}, {"ru", {}, "RU"}, {"ru", "Cyrl", "UA"}},
        { {"close", &AppLocalizations::close, "Закрыть"} } },
    { "sv", {{"sv"}, {"sv", {}, "SE"}, {"sv", {}, "FI"}, {"sv", {}, "AX"}, {"sv", "Latn", "SE"}},
        { {"close", &AppLocalizations::close, "Stäng"} } },
    { "th", {{"th"}, {"th", {}, "TH"}, {"th", "Thai", "TH"}},
        { {"close", &AppLocalizations::close, "ปิด"} } },
    // The dotted capital I of Turkish, not a Latin I, in "İptal".
    { "tr", {{"tr"}, {"tr", {}, "TR"}, {"tr", {}, "CY"}, {"tr", {}, "DE"}},
        { {"close", &AppLocalizations::close, "Kapat"}, {"cancel", &AppLocalizations::cancel, "\u0130ptal"} } },
    { "uk", {{"uk"}, {"uk", {}, "UA"}, {"uk", "Cyrl", "UA"}},
        { {"close", &AppLocalizations::close, "Закрити"} } },
    { "vi", {{"vi"}, {"vi", {}, "VN"}, {"vi", "Latn", "US"}},
        { {"close", &AppLocalizations::close, "Đóng"} } },
};
// clang-format on

class EveryCatalogue : public ::testing::TestWithParam<Language> { };

TEST_P(EveryCatalogue, LookupAnswersItsLocales)
{
    const Language& language = GetParam();
    for (const LocaleTag& tag : language.tags) {
        SCOPED_TRACE(tag.toString().toStdString());
        const auto l = lookupAppLocalizations(tag);
        ASSERT_TRUE(l);
        EXPECT_EQ(l->localeName(), QString::fromLatin1(language.code));
        for (const Case& probe : language.probes)
            EXPECT_EQ(probe.render(*l), QString::fromUtf8(probe.expected)) << probe.name;
    }
}

TEST_P(EveryCatalogue, MessageFileIsComplete)
{
    expectCompleteMessageFile(QString::fromLatin1(GetParam().code));
}

TEST_P(EveryCatalogue, KeysThatShareTextAgree)
{
    expectCounterpartsAgree(*catalogue(QString::fromLatin1(GetParam().code)));
}

INSTANTIATE_TEST_SUITE_P(Languages, EveryCatalogue, ::testing::ValuesIn(kLanguages),
    [](const ::testing::TestParamInfo<Language>& info) { return std::string(info.param.code); });

} // namespace
} // namespace orvanta
