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

namespace orvanta::l10n {

CatalogueGaps catalogueGaps(const QString& code)
{
    using namespace generated;
    static const std::pair<QStringView, CatalogueGaps (*)()> table[] = {
        {u"ar", catalogueGapsAr}, {u"cs", catalogueGapsCs}, {u"da", catalogueGapsDa}, {u"de", catalogueGapsDe},
        {u"el", catalogueGapsEl}, {u"en", catalogueGapsEn}, {u"es", catalogueGapsEs}, {u"fi", catalogueGapsFi},
        {u"fil", catalogueGapsFil}, {u"fr", catalogueGapsFr}, {u"he", catalogueGapsHe}, {u"hi", catalogueGapsHi},
        {u"hu", catalogueGapsHu}, {u"id", catalogueGapsId}, {u"it", catalogueGapsIt}, {u"ja", catalogueGapsJa},
        {u"ko", catalogueGapsKo}, {u"ms", catalogueGapsMs}, {u"nb", catalogueGapsNb}, {u"nl", catalogueGapsNl},
        {u"pl", catalogueGapsPl}, {u"pt", catalogueGapsPt}, {u"ro", catalogueGapsRo}, {u"ru", catalogueGapsRu},
        {u"sv", catalogueGapsSv}, {u"th", catalogueGapsTh}, {u"tr", catalogueGapsTr}, {u"uk", catalogueGapsUk},
        {u"vi", catalogueGapsVi}, {u"zh", catalogueGapsZh}, {u"zh_Hans", catalogueGapsZhHans},
    };
    for (const auto& [c, gaps] : table)
        if (code == c)
            return gaps();
    return {};
}

} // namespace orvanta::l10n
