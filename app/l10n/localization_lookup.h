#pragma once

// Which catalogue answers a locale. Included by app_localizations.h; include that header instead.

#include <QString>
#include <QStringList>
#include <QStringView>
#include <memory>

namespace orvanta {

class AppLocalizations;

// A locale as the program passes it around: language, optional script ("Hans") and region ("BR").
struct LocaleTag {
    QString language;
    QString script;
    QString region;

    // Reads "en_GB", "zh-Hans-CN", "pt_BR" or " EN_us ": subtags split at "_" or "-", the language
    // lower-cased, a four-letter script title-cased, a two-letter or three-digit region upper-cased;
    // further subtags are ignored.
    static LocaleTag parse(QStringView text);
    // language_Script_REGION, leaving out what is empty.
    QString toString() const;

    friend bool operator==(const LocaleTag&, const LocaleTag&) = default;
};

// The current code of a deprecated ISO 639 language code ("iw" -> "he"); any other code unchanged.
QString canonicalLanguageCode(const QString& language);

// The 30 interface languages, in the order the lookup compares them.
const QStringList& supportedLanguageCodes();

// True when the locale's canonical language code is one of the 30; script and region do not matter.
bool isSupported(const LocaleTag& locale);

// A new catalogue for the locale: Chinese with the explicit script "Hans" gets the simplified
// variant, every other locale the class of its canonical language code. Throws ArgumentError for a
// language without a catalogue.
std::unique_ptr<AppLocalizations> lookupAppLocalizations(const LocaleTag& locale);

// What the root of the screen tree installs to load catalogues when the locale changes.
class AppLocalizationsDelegate {
public:
    bool isSupported(const LocaleTag& locale) const { return orvanta::isSupported(locale); }
    // Loading is synchronous, so the first frame after a locale change already has its texts.
    std::unique_ptr<AppLocalizations> load(const LocaleTag& locale) const
    {
        return lookupAppLocalizations(locale);
    }
    // The catalogues never change while the program runs.
    bool shouldReload(const AppLocalizationsDelegate&) const { return false; }
};

} // namespace orvanta
