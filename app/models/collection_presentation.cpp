/*
 * Picks an emoji for a collection or tag from the words of its name. The name is folded and cut
 * into plain ASCII words, which are then tested against a fixed multilingual stem table; the first
 * entry that matches decides, with a default icon behind it. A stored icon takes precedence unless
 * it is blank or the default place icon, and the suggestion is worked out on each call rather than
 * saved.
 */
#include "models/collection_presentation.h"

#include "core/text.h"
#include "models/folded_name.h"
#include "models/place.h"

#include <QStringList>
#include <array>
#include <initializer_list>

namespace orvanta {

namespace {

// Some emoji end in U+FE0F, the variation selector that asks for the coloured emoji form of a
// character that may otherwise be drawn as text.
struct IconKeywords {
    const char16_t* emoji;
    std::initializer_list<const char*> stems;
};

// Stems are lower-case ASCII already in folded form; the first matching entry wins.
const std::array<IconKeywords, 18>& iconKeywords()
{
    // Entry order is part of the behaviour: "Bar Mare" gets the icon of the `mare` entry because
    // it stands before the one with `bar`. Moving a row can change the icons of existing names.
    static const std::array<IconKeywords, 18> table { {
        { u"\U0001F3D6\uFE0F", { "spiagg", "beach", "plage", "strand" } },
        { u"\U0001F30A", { "mare", "ocean", "sea", "mer", "meer" } },
        { u"\U0001F37D\uFE0F", { "ristorant", "restaurant", "restaur", "cibo", "food" } },
        { u"\u2615", { "caffe", "cafe", "coffee", "kaffee", "bar" } },
        { u"\U0001F377", { "vino", "wine", "vin", "wein", "enotec" } },
        { u"\U0001F3E8", { "albergo", "albergh", "hotel", "resort" } },
        { u"\U0001F3DB\uFE0F", { "museo", "musei", "museum", "musee" } },
        { u"\u26F0\uFE0F", { "montagn", "mountain", "montagne", "berg" } },
        { u"\U0001F333", { "parco", "parchi", "park", "parc", "bosco", "forest", "wald" } },
        { u"\U0001F3DD\uFE0F", { "isola", "isole", "island", "insel", "ile" } },
        { u"\U0001F6CD\uFE0F", { "shopping", "negoz", "shop", "magasin", "einkauf" } },
        { u"\u26EA", { "chiesa", "chiese", "church", "eglise", "kirche" } },
        { u"\U0001F3F0", { "castell", "castle", "chateau", "schloss", "burg" } },
        { u"\U0001F3E0", { "casa", "home", "maison", "haus" } },
        { u"\u2708\uFE0F", { "aeroport", "airport", "flughafen" } },
        { u"\U0001F3D9\uFE0F", { "citta", "city", "ville", "stadt" } },
        { u"\U0001F9F3", { "viagg", "travel", "voyage", "reise" } },
        { u"\U0001F5FA\uFE0F", { "tour", "itinerar", "route" } },
    } };
    return table;
}

const char16_t* const kDefaultCollectionIcon = u"\U0001F5C2\uFE0F";

// Letters that folding leaves outside a-z count as separators, so a name written wholly in
// Cyrillic yields no usable word and gets the default icon.
bool isWordCharacter(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
        || (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
}

// The folded name cut at every run of characters outside a-z and 0-9.
QStringList words(const QString& folded)
{
    QStringList result;
    QString current;
    bool inSeparator = false;
    for (const QChar c : folded) {
        if (isWordCharacter(c)) {
            current.append(c);
            inSeparator = false;
        } else if (!inSeparator) {
            // Only the first character of a separator run closes a word, so "caffe & bar" gives
            // "caffe" and "bar". A name that starts or ends with a separator adds an empty word
            // there, which is harmless because no stem is empty.
            result.append(current);
            current.clear();
            inSeparator = true;
        }
    }
    result.append(current);
    return result;
}

bool stemMatches(const QLatin1String stem, const QStringList& words)
{
    for (const QString& word : words) {
        // Short stems begin too many unrelated words: as a prefix, "bar" would also catch
        // "barcelona". Longer ones may match a beginning, so "beach" covers "beaches".
        if (stem.size() < 4 ? word == stem : word.startsWith(stem))
            return true;
    }
    return false;
}

} // namespace

QString suggestedCollectionIcon(const QString& name)
{
    // Folding comes first because the stems carry no accents or capitals: "Caffè" has to become
    // "caffe" to match.
    const QStringList tokens = words(foldedName(name));
    for (const IconKeywords& entry : iconKeywords()) {
        for (const char* stem : entry.stems) {
            if (stemMatches(QLatin1String(stem), tokens))
                return QString::fromUtf16(entry.emoji);
        }
    }
    return QString::fromUtf16(kDefaultCollectionIcon);
}

QString collectionDisplayIcon(const QString& name, const QString& icon)
{
    // A pushpin the user picked deliberately cannot be told from the default one, so it is
    // replaced too. Trimming serves only this test.
    if (icon == kDefaultPlaceIcon || trimText(icon).isEmpty())
        return suggestedCollectionIcon(name);
    return icon;
}

} // namespace orvanta
