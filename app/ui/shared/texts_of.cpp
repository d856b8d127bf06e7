#include "ui/shared/texts_of.h"

#include "app_localizations.h"
#include "localization_lookup.h"

namespace orvanta {

const AppLocalizations& textsOf(const QObject* context)
{
    if (const AppLocalizations* texts = AppLocalizations::of(context))
        return *texts;
    static const std::unique_ptr<AppLocalizations> english
        = lookupAppLocalizations(LocaleTag { QStringLiteral("en") });
    return *english;
}

} // namespace orvanta
