#pragma once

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

} // namespace orvanta
