#pragma once

#include <QDate>
#include <QString>

class QLocale;
class QObject;

namespace orvanta {

class AppLocalizations;

// The catalogue in force at `context`; outside every scope the application's, else English.
const AppLocalizations& textsOf(const QObject* context);

// The locale numbers and dates are written in beside the catalogue's texts: its language, with the
// digits its texts use (Western digits in Arabic, as every number the catalogue inserts), so that
// one page never mixes two digit systems.
QLocale displayLocale(const AppLocalizations& texts);

// The two ways a calendar day is written wherever a screen asks for no form of its own, so that the
// same day reads the same on every page: year, abbreviated month and day ("Jun 14, 2025",
// "14. Juni 2025", "2025年6月14日"), and the same with the weekday ("Sat, Jun 14, 2025"), in the
// catalogue's language and `displayLocale`'s digits. An invalid date gives an empty text.
QString displayDate(QDate date, const AppLocalizations& texts);
QString displayDateWithWeekday(QDate date, const AppLocalizations& texts);

} // namespace orvanta
