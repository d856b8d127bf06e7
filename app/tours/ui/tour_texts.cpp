/*
 * Looks up the texts for a context, with one shared English fallback.
 */
#include "tours/ui/tour_texts.h"

#include "app_localizations.h"

namespace orvanta {

const AppLocalizations& tourTextsOf(const QObject* context)
{
    if (const AppLocalizations* texts = AppLocalizations::of(context))
        return *texts;
    // Static so that the returned reference outlives the call; built on the first miss.
    static const std::unique_ptr<AppLocalizations> english
        = lookupAppLocalizations(LocaleTag { QStringLiteral("en") });
    return *english;
}

} // namespace orvanta
