#pragma once

#include "app_localizations.h"

#include <QList>
#include <QString>
#include <optional>

namespace orvanta {

// One interface language of the catalogue.
struct AppLanguage {
    QString code; // a language code, or "zh-Hans" for simplified Chinese
    QString nativeName; // the language's own name, as the language menu shows it
    bool released = true; // offered to users
    bool rightToLeft = false;

    // The code as a locale: "zh-Hans" gives language "zh" with script "Hans"; every other entry has
    // neither script nor region.
    LocaleTag locale() const;
};

// A locale written as a language tag: language, script and region joined by "-" ("zh-Hans", "pt-BR").
QString languageTag(const LocaleTag& locale);

// The fixed catalogue of interface languages and the rules that map a tag, or the device's
// preferred locales, onto one of them.
class AppLanguages {
public:
    // Every entry, in the order of the language menu.
    static const QList<AppLanguage>& all();
    static QList<AppLanguage> released();
    static QList<LocaleTag> releasedLocales();

    // The entry a tag names: blanks trimmed, "_" read as "-", case ignored, the old codes iw, in, no
    // and tl read as he, id, nb and fil. Regions and scripts are ignored except for Chinese, where
    // only simplified Chinese has an entry (traditional scripts and the TW, HK and MO regions find
    // none).
    static std::optional<AppLanguage> find(const std::optional<QString>& tag);

    // The supported locale for the device's preferred locales: the first device locale with an entry
    // among the supported ones, else English, else the first supported locale ("en" without any).
    static LocaleTag resolve(
        const std::optional<QList<LocaleTag>>& deviceLocales, const QList<LocaleTag>& supported);

    // The code of the locale's entry, or "en".
    static QString tagFor(const LocaleTag& locale);

    // The locale of a stored tag's entry; none for a missing tag or one without entry.
    static std::optional<LocaleTag> savedLocale(const std::optional<QString>& tag);
};

} // namespace orvanta
