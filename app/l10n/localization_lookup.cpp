/*
 * Turns a language tag into the catalogue of texts for it. LocaleTag::parse splits the tag into
 * language, script and region; the lookup then replaces outdated language codes and searches one
 * static table, whose entries pair a code with a function that creates the catalogue. The list of
 * supported languages and the support check use the same table, so they agree with what the lookup
 * can create. Simplified Chinese is the exception: it has no entry and is chosen by script before
 * the search.
 */
#include "app_localizations.h"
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
#include "core/errors.h"

namespace orvanta {

namespace {

using Factory = std::unique_ptr<AppLocalizations> (*)(QString localeName);

// Gives every catalogue class a creator of the same signature, so the table can hold plain
// function pointers.
template <typename Catalogue> std::unique_ptr<AppLocalizations> make(QString localeName)
{
    return std::make_unique<Catalogue>(std::move(localeName));
}

// The code must be a null-terminated literal, because it is read without a length.
struct Entry {
    const char16_t* code;
    Factory factory;
};

// In the order the lookup compares them.
const Entry kCatalogues[] = {
    { u"ar", make<AppLocalizationsAr> },
    { u"cs", make<AppLocalizationsCs> },
    { u"da", make<AppLocalizationsDa> },
    { u"de", make<AppLocalizationsDe> },
    { u"el", make<AppLocalizationsEl> },
    { u"en", make<AppLocalizationsEn> },
    { u"es", make<AppLocalizationsEs> },
    { u"fi", make<AppLocalizationsFi> },
    { u"fil", make<AppLocalizationsFil> },
    { u"fr", make<AppLocalizationsFr> },
    { u"he", make<AppLocalizationsHe> },
    { u"hi", make<AppLocalizationsHi> },
    { u"hu", make<AppLocalizationsHu> },
    { u"id", make<AppLocalizationsId> },
    { u"it", make<AppLocalizationsIt> },
    { u"ja", make<AppLocalizationsJa> },
    { u"ko", make<AppLocalizationsKo> },
    { u"ms", make<AppLocalizationsMs> },
    { u"nb", make<AppLocalizationsNb> },
    { u"nl", make<AppLocalizationsNl> },
    { u"pl", make<AppLocalizationsPl> },
    { u"pt", make<AppLocalizationsPt> },
    { u"ro", make<AppLocalizationsRo> },
    { u"ru", make<AppLocalizationsRu> },
    { u"sv", make<AppLocalizationsSv> },
    { u"th", make<AppLocalizationsTh> },
    { u"tr", make<AppLocalizationsTr> },
    { u"uk", make<AppLocalizationsUk> },
    { u"vi", make<AppLocalizationsVi> },
    { u"zh", make<AppLocalizationsZh> },
};

// Compares whole codes, so "fi" and "fil" do not get mixed up. The result points into the static
// table and is not the caller's to free; null means no catalogue.
const Entry* findCatalogue(const QString& code)
{
    for (const Entry& e : kCatalogues)
        if (code == QStringView(e.code))
            return &e;
    return nullptr;
}

// Checks ASCII ranges because QChar::isLetter would also accept letters of other alphabets. Empty
// text gives false.
bool isAsciiLetters(QStringView s)
{
    for (QChar c : s)
        if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')))
            return false;
    return !s.isEmpty();
}

bool isAsciiDigits(QStringView s)
{
    for (QChar c : s)
        if (!(c >= u'0' && c <= u'9'))
            return false;
    return !s.isEmpty();
}

} // namespace

// Reads "zh-hant_tw" as language "zh", script "Hant" and region "TW". Blank text gives an empty
// tag, and the language part is lowercased but not checked.
LocaleTag LocaleTag::parse(QStringView text)
{
    // Either separator, without a regular expression: the first page reads the system's languages.
    QString normalized = text.trimmed().toString();
    normalized.replace(QLatin1Char('_'), QLatin1Char('-'));
    const QStringList parts = normalized.split(QLatin1Char('-'), Qt::SkipEmptyParts);
    LocaleTag tag;
    if (parts.isEmpty())
        return tag;
    tag.language = parts.front().toLower();
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QString& part = parts[i];
        // A script counts only before a region: in "en-US-Latn" the last part matches neither
        // branch and ends the loop.
        if (tag.script.isEmpty() && tag.region.isEmpty() && part.size() == 4 && isAsciiLetters(part)) {
            tag.script = part.left(1).toUpper() + part.mid(1).toLower();
        } else if (tag.region.isEmpty()
            && ((part.size() == 2 && isAsciiLetters(part)) || (part.size() == 3 && isAsciiDigits(part)))) {
            // Takes two letters or three digits, as in "pt-BR" or "es-419".
            tag.region = part.toUpper();
        } else {
            break; // variants and extensions say nothing about the catalogue
        }
    }
    return tag;
}

// Skips empty parts, so a tag without a script gives "pt_BR" and a bare language stays "pt".
QString LocaleTag::toString() const
{
    QString text = language;
    for (const QString* part : { &script, &region })
        if (!part->isEmpty())
            text += u'_' + *part;
    return text;
}

// Expects lower case, as parse delivers it. A replacement need not have a catalogue: "ji" becomes
// "yi", which the table does not hold.
QString canonicalLanguageCode(const QString& language)
{
    static const std::pair<QStringView, QStringView> deprecated[] = {
        { u"in", u"id" },
        { u"iw", u"he" },
        { u"ji", u"yi" },
        { u"jw", u"jv" },
        { u"mo", u"ro" },
    };
    for (const auto& [old, current] : deprecated)
        if (language == old)
            return current.toString();
    return language;
}

// Built on the first call and kept, so the reference stays valid. "zh_Hans" is not listed, as it
// has no table entry.
const QStringList& supportedLanguageCodes()
{
    static const QStringList codes = [] {
        QStringList list;
        for (const Entry& e : kCatalogues)
            list << QString::fromUtf16(e.code);
        return list;
    }();
    return codes;
}

// Script and region play no part: "zh_Hant_TW" is supported through "zh". True means
// lookupAppLocalizations finds a catalogue and does not throw its ArgumentError.
bool isSupported(const LocaleTag& locale)
{
    return findCatalogue(canonicalLanguageCode(locale.language)) != nullptr;
}

std::unique_ptr<AppLocalizations> lookupAppLocalizations(const LocaleTag& locale)
{
    const QString code = canonicalLanguageCode(locale.language);
    // Only a script the tag names says "simplified": plain "zh" stays with the Chinese catalogue.
    if (code == u"zh" && locale.script == u"Hans")
        return std::make_unique<AppLocalizationsZhHans>(QStringLiteral("zh_Hans"));
    // The catalogue receives the canonical code without the region, so "pt_BR" creates the
    // Portuguese one with "pt", and "iw" the Hebrew one with "he".
    if (const Entry* e = findCatalogue(code))
        return e->factory(code);
    // Names the tag as the caller gave it, not the replaced code.
    throw ArgumentError(QStringLiteral("AppLocalizations.delegate failed to load unsupported locale \"%1\"")
                            .arg(locale.toString()));
}

} // namespace orvanta
