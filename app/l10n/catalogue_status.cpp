/*
 * Reports which texts a language's message file lacks or had rejected, using records compiled into
 * the program, so no message file is read at run time. The language code selects a record from a
 * fixed table, and its text lists are copied into Qt strings for the caller.
 */
#include "catalogue_status.h"

#include "app_localizations_ar.h"
#include "app_localizations_cs.h"
#include "app_localizations_da.h"
#include "app_localizations_de.h"
#include "app_localizations_el.h"
#include "app_localizations_en.h"
#include "app_localizations_es.h"
#include "app_localizations_fi.h"
#include "app_localizations_fil.h"
#include "app_localizations_fr.h"
#include "app_localizations_he.h"
#include "app_localizations_hi.h"
#include "app_localizations_hu.h"
#include "app_localizations_id.h"
#include "app_localizations_it.h"
#include "app_localizations_ja.h"
#include "app_localizations_ko.h"
#include "app_localizations_ms.h"
#include "app_localizations_nb.h"
#include "app_localizations_nl.h"
#include "app_localizations_pl.h"
#include "app_localizations_pt.h"
#include "app_localizations_ro.h"
#include "app_localizations_ru.h"
#include "app_localizations_sv.h"
#include "app_localizations_th.h"
#include "app_localizations_tr.h"
#include "app_localizations_uk.h"
#include "app_localizations_vi.h"
#include "app_localizations_zh.h"
#include "message_table.h"

namespace orvanta::l10n {

namespace {

// Passes each view's length along, since a string view need not end in a null character.
QStringList texts(std::span<const std::u16string_view> list)
{
    QStringList out;
    out.reserve(qsizetype(list.size()));
    for (std::u16string_view text : list)
        out << QString::fromUtf16(text.data(), qsizetype(text.size()));
    return out;
}

} // namespace

// The code must match exactly, in case and separator: "zh_Hans" is found, "zh-Hans" is not. An
// unknown code gives empty lists with fileFound false, so an empty missing list alone does not
// prove that a file is complete.
CatalogueGaps catalogueGaps(const QString& code)
{
    using namespace generated;
    // A language without a row here is reported like an unknown code, even if its gap record
    // exists.
    static const std::pair<QStringView, const MessageFileGaps*> table[] = {
        { u"ar", &kGapsAr },
        { u"cs", &kGapsCs },
        { u"da", &kGapsDa },
        { u"de", &kGapsDe },
        { u"el", &kGapsEl },
        { u"en", &kGapsEn },
        { u"es", &kGapsEs },
        { u"fi", &kGapsFi },
        { u"fil", &kGapsFil },
        { u"fr", &kGapsFr },
        { u"he", &kGapsHe },
        { u"hi", &kGapsHi },
        { u"hu", &kGapsHu },
        { u"id", &kGapsId },
        { u"it", &kGapsIt },
        { u"ja", &kGapsJa },
        { u"ko", &kGapsKo },
        { u"ms", &kGapsMs },
        { u"nb", &kGapsNb },
        { u"nl", &kGapsNl },
        { u"pl", &kGapsPl },
        { u"pt", &kGapsPt },
        { u"ro", &kGapsRo },
        { u"ru", &kGapsRu },
        { u"sv", &kGapsSv },
        { u"th", &kGapsTh },
        { u"tr", &kGapsTr },
        { u"uk", &kGapsUk },
        { u"vi", &kGapsVi },
        { u"zh", &kGapsZh },
        { u"zh_Hans", &kGapsZhHans },
    };
    for (const auto& [c, gaps] : table)
        if (code == c)
            return CatalogueGaps { gaps->fileFound, texts(gaps->missing), texts(gaps->rejected) };
    return {};
}

} // namespace orvanta::l10n
