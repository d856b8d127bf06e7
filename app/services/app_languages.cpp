/*
 * Maps loosely written language tags onto a fixed catalogue of interface languages. find() does
 * the matching: it normalises the tag, applies aliases and treats Chinese separately. resolve(),
 * tagFor() and savedLocale() build on it and differ in what they do when nothing matches: the
 * first two fall back, the last returns none. The catalogue is a static list created on first use,
 * so references to it stay valid while the program runs.
 */
#include "services/app_languages.h"

#include <QHash>
#include <QStringList>

namespace orvanta {

LocaleTag AppLanguage::locale() const
{
    // "zh-Hans" splits into language "zh" and script "Hans"; "it" has one part and leaves the
    // script empty. A second part is always taken as a script, so a code with a region, such as
    // "pt-BR", would be misread here.
    const QStringList parts = code.split(QLatin1Char('-'));
    LocaleTag tag;
    tag.language = parts.value(0);
    if (parts.size() >= 2)
        tag.script = parts.at(1);
    return tag;
}

QString languageTag(const LocaleTag& locale)
{
    // The order matters: resolve() compares this text with catalogue codes, and only language
    // before script gives "zh-Hans".
    QStringList parts { locale.language };
    if (!locale.script.isEmpty())
        parts.append(locale.script);
    if (!locale.region.isEmpty())
        parts.append(locale.region);
    return parts.join(QLatin1Char('-'));
}

const QList<AppLanguage>& AppLanguages::all()
{
    // The two optional flags are released and rightToLeft, in that order, so a right-to-left entry
    // has to spell out both. Codes use a lowercase language part because find() compares it with
    // lowercased input.
    static const QList<AppLanguage> languages {
        { QStringLiteral("it"), QStringLiteral("Italiano") },
        { QStringLiteral("en"), QStringLiteral("English") },
        { QStringLiteral("fr"), QStringLiteral("Français") },
        { QStringLiteral("de"), QStringLiteral("Deutsch") },
        { QStringLiteral("es"), QStringLiteral("Español") },
        { QStringLiteral("pt"), QStringLiteral("Português") },
        { QStringLiteral("nl"), QStringLiteral("Nederlands") },
        { QStringLiteral("pl"), QStringLiteral("Polski") },
        { QStringLiteral("ro"), QStringLiteral("Română") },
        { QStringLiteral("cs"), QStringLiteral("Čeština") },
        { QStringLiteral("hu"), QStringLiteral("Magyar") },
        { QStringLiteral("el"), QStringLiteral("Ελληνικά") },
        { QStringLiteral("sv"), QStringLiteral("Svenska") },
        { QStringLiteral("da"), QStringLiteral("Dansk") },
        { QStringLiteral("nb"), QStringLiteral("Norsk bokmål") },
        { QStringLiteral("fi"), QStringLiteral("Suomi") },
        { QStringLiteral("tr"), QStringLiteral("Türkçe") },
        { QStringLiteral("ru"), QStringLiteral("Русский") },
        { QStringLiteral("uk"), QStringLiteral("Українська") },
        { QStringLiteral("ar"), QStringLiteral("العربية"), true, true },
        { QStringLiteral("he"), QStringLiteral("עברית"), true, true },
        { QStringLiteral("hi"), QStringLiteral("हिन्दी") },
        { QStringLiteral("id"), QStringLiteral("Bahasa Indonesia") },
        { QStringLiteral("ms"), QStringLiteral("Bahasa Melayu") },
        { QStringLiteral("vi"), QStringLiteral("Tiếng Việt") },
        { QStringLiteral("th"), QStringLiteral("ไทย") },
        { QStringLiteral("fil"), QStringLiteral("Filipino") },
        { QStringLiteral("ko"), QStringLiteral("한국어") },
        { QStringLiteral("ja"), QStringLiteral("日本語") },
        { QStringLiteral("zh-Hans"), QStringLiteral("简体中文") },
    };
    return languages;
}

QList<AppLanguage> AppLanguages::released()
{
    QList<AppLanguage> result;
    for (const AppLanguage& language : all())
        if (language.released)
            result.append(language);
    return result;
}

QList<LocaleTag> AppLanguages::releasedLocales()
{
    QList<LocaleTag> result;
    for (const AppLanguage& language : released())
        result.append(language.locale());
    return result;
}

std::optional<AppLanguage> AppLanguages::find(const std::optional<QString>& tag)
{
    if (!tag)
        return std::nullopt;
    QString text = tag->trimmed();
    if (text.isEmpty())
        return std::nullopt;
    // "pt_BR" becomes "pt-BR", then the parts "pt" and "br"; only "pt" takes part in the match,
    // which finds the entry "pt".
    text.replace(QLatin1Char('_'), QLatin1Char('-'));
    const QStringList parts = text.toLower().split(QLatin1Char('-'));
    QString language = parts.first();
    static const QHash<QString, QString> aliases {
        { QStringLiteral("iw"), QStringLiteral("he") },
        { QStringLiteral("in"), QStringLiteral("id") },
        { QStringLiteral("no"), QStringLiteral("nb") },
        { QStringLiteral("tl"), QStringLiteral("fil") },
    };
    // A code without an alias is its own default and passes unchanged.
    language = aliases.value(language, language);

    if (language == QLatin1String("zh")) {
        std::optional<QString> script;
        // The first four-letter part is taken as the script and outweighs any region: "zh-Hans-HK"
        // is accepted, "zh-Hant" is not.
        for (qsizetype i = 1; i < parts.size(); ++i) {
            if (parts.at(i).size() == 4) {
                script = parts.at(i);
                break;
            }
        }
        if (script && *script != QLatin1String("hans"))
            return std::nullopt;
        // Regions count only when no script is given, so "zh-TW" finds nothing while "zh" and
        // "zh-CN" lead to "zh-Hans".
        if (!script) {
            for (const QString& part : parts)
                if (part == QLatin1String("tw") || part == QLatin1String("hk") || part == QLatin1String("mo"))
                    return std::nullopt;
        }
    }

    // Compares the language part and not the whole code, which lets a plain "zh" reach "zh-Hans".
    // It relies on no two entries sharing a language.
    for (const AppLanguage& entry : all())
        if (entry.locale().language == language)
            return entry;
    return std::nullopt;
}

LocaleTag AppLanguages::resolve(
    const std::optional<QList<LocaleTag>>& deviceLocales, const QList<LocaleTag>& supported)
{
    if (supported.isEmpty())
        return LocaleTag { QStringLiteral("en") };
    if (deviceLocales) {
        // The device's order decides, not that of the supported list. With device locales "ja",
        // "pt-BR" and supported "en", "pt", the first has no supported match and the second gives
        // "pt". The supported locale itself is returned, and it must be written like the catalogue
        // code: a supported "pt-BR" would not match the entry "pt".
        for (const LocaleTag& device : *deviceLocales) {
            const auto entry = find(languageTag(device));
            if (!entry)
                continue;
            for (const LocaleTag& candidate : supported)
                if (languageTag(candidate) == entry->code)
                    return candidate;
        }
    }
    for (const LocaleTag& candidate : supported)
        if (languageTag(candidate) == QLatin1String("en"))
            return candidate;
    return supported.first();
}

QString AppLanguages::tagFor(const LocaleTag& locale)
{
    const auto entry = find(languageTag(locale));
    return entry ? entry->code : QStringLiteral("en");
}

std::optional<LocaleTag> AppLanguages::savedLocale(const std::optional<QString>& tag)
{
    // Gives no fallback, so a caller can tell a missing or unknown saved choice from a saved "en".
    const auto entry = find(tag);
    if (!entry)
        return std::nullopt;
    return entry->locale();
}

} // namespace orvanta
