#include "ui/shared/texts_of.h"

#include "app_localizations.h"
#include "core/date_format.h"
#include "localization_lookup.h"
#include "localization_scope.h"

#include <QLocale>

namespace orvanta {

const AppLocalizations& textsOf(const QObject* context)
{
    if (const AppLocalizations* texts = AppLocalizations::of(context))
        return *texts;
    // Not yet in the screen tree (a row or page made before it is placed): the language in force.
    if (const LocalizationScope* scope = LocalizationScope::application(); scope && scope->localizations())
        return *scope->localizations();
    static const std::unique_ptr<AppLocalizations> english
        = lookupAppLocalizations(LocaleTag { QStringLiteral("en") });
    return *english;
}

QLocale displayLocale(const AppLocalizations& texts)
{
    const QString name = texts.localeName();
    // Qt's Arabic writes Arabic-Indic digits; the Emirates' Arabic writes the Western ones.
    if (name == QLatin1String("ar") || name.startsWith(QLatin1String("ar_")))
        return QLocale(QLocale::Arabic, QLocale::UnitedArabEmirates);
    return QLocale(name);
}

QString displayDate(QDate date, const AppLocalizations& texts)
{
    return formatDateSkeleton(date, u"yMMMd", displayLocale(texts));
}

QString displayDateWithWeekday(QDate date, const AppLocalizations& texts)
{
    return formatDateSkeleton(date, u"yMMMEd", displayLocale(texts));
}

} // namespace orvanta
