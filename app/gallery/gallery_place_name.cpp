/*
 * Decides whether a recognised name is specific enough to stand for one place. A name is reduced
 * to a word key by folding it and collapsing everything but letters and digits, and that key is
 * looked up in a fixed table of generic words in several languages. The tables are built on first
 * use and handed out by reference, so callers share one copy.
 */
#include "gallery/gallery_place_name.h"

#include "models/folded_name.h"

#include <QSet>

namespace orvanta {

QString galleryWordKey(const QString& text)
{
    const QString folded = foldedName(text);
    QString key;
    key.reserve(folded.size());
    // A gap is only remembered here and written when the next letter or digit arrives, so a run of
    // separators gives one blank and none is left at either end. A folded "- bar -- roma!" becomes
    // "bar roma".
    bool gap = false;
    for (qsizetype i = 0; i < folded.size(); ++i) {
        char32_t c = folded.at(i).unicode();
        qsizetype width = 1;
        // Characters outside the basic plane take two UTF-16 units. They are joined before the
        // test, because half a pair is neither a letter nor a digit and would be taken for a gap.
        if (QChar::isHighSurrogate(c) && i + 1 < folded.size() && folded.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(folded.at(i), folded.at(i + 1));
            width = 2;
        }
        if (QChar::isLetterOrNumber(c)) {
            if (gap && !key.isEmpty())
                key += QLatin1Char(' ');
            gap = false;
            key += folded.mid(i, width);
        } else {
            gap = true;
        }
        // The loop adds the other one, so a pair moves the index by two.
        i += width - 1;
    }
    return key;
}

// Stays long: a table of words, one a line.
const QStringList& genericGalleryPlaceNames()
{
    // Entries are matched as whole keys, so each must be written exactly as galleryWordKey returns
    // it, with single blanks and no punctuation; an entry in any other form would never match.
    static const QStringList names = {
        QStringLiteral("other"),
        QStringLiteral("others"),
        QStringLiteral("other places"),
        QStringLiteral("altri luoghi"),
        QStringLiteral("altro"),
        QStringLiteral("poi"),
        QStringLiteral("point of interest"),
        QStringLiteral("points of interest"),
        QStringLiteral("punto di interesse"),
        QStringLiteral("punti di interesse"),
        QStringLiteral("square"),
        QStringLiteral("squares"),
        QStringLiteral("piazza"),
        QStringLiteral("piazze"),
        QStringLiteral("restaurant"),
        QStringLiteral("restaurants"),
        QStringLiteral("ristorante"),
        QStringLiteral("ristoranti"),
        QStringLiteral("bar"),
        QStringLiteral("bars"),
        QStringLiteral("cafe"),
        QStringLiteral("caffe"),
        QStringLiteral("locali"),
        QStringLiteral("museum"),
        QStringLiteral("museums"),
        QStringLiteral("museo"),
        QStringLiteral("musei"),
        QStringLiteral("castle"),
        QStringLiteral("castles"),
        QStringLiteral("castello"),
        QStringLiteral("castelli"),
        QStringLiteral("monument"),
        QStringLiteral("monuments"),
        QStringLiteral("monumento"),
        QStringLiteral("monumenti"),
        QStringLiteral("beach"),
        QStringLiteral("beaches"),
        QStringLiteral("spiaggia"),
        QStringLiteral("spiagge"),
        QStringLiteral("hotel"),
        QStringLiteral("hotels"),
        QStringLiteral("albergo"),
        QStringLiteral("alberghi"),
        QStringLiteral("park"),
        QStringLiteral("parks"),
        QStringLiteral("parco"),
        QStringLiteral("parchi"),
        QStringLiteral("location"),
        QStringLiteral("locations"),
        QStringLiteral("musee"),
        QStringLiteral("musees"),
        QStringLiteral("plage"),
        QStringLiteral("plages"),
        QStringLiteral("chateau"),
        QStringLiteral("chateaux"),
        QStringLiteral("restaurantes"),
        QStringLiteral("restaurante"),
        QStringLiteral("playa"),
        QStringLiteral("playas"),
        QStringLiteral("museos"),
        QStringLiteral("strand"),
        QStringLiteral("strande"),
        QStringLiteral("sehenswurdigkeiten"),
        QStringLiteral("museumi"),
        QStringLiteral("музей"),
        QStringLiteral("музеи"),
        QStringLiteral("ресторан"),
        QStringLiteral("рестораны"),
        QStringLiteral("博物馆"),
        QStringLiteral("博物館"),
        QStringLiteral("餐厅"),
        QStringLiteral("餐廳"),
        QStringLiteral("レストラン"),
        QStringLiteral("公園"),
        QStringLiteral("박물관"),
        QStringLiteral("식당"),
    };
    return names;
}

bool specificGalleryPlaceName(const QString& name)
{
    // Both iterators come from the same static list, which makes the range valid. The set is built
    // once, on the first call.
    static const QSet<QString> generic(
        genericGalleryPlaceNames().cbegin(), genericGalleryPlaceNames().cend());
    const QString key = galleryWordKey(name);
    // The whole key has to match, so "Museo" is generic while "Museo del Prado" passes. A name
    // made only of punctuation or blanks has an empty key and is not specific.
    return !key.isEmpty() && !generic.contains(key);
}

const QStringList& galleryPhotoTypes()
{
    static const QStringList types = { QStringLiteral("square"), QStringLiteral("restaurant"),
        QStringLiteral("bar"), QStringLiteral("museum"), QStringLiteral("castle"), QStringLiteral("monument"),
        QStringLiteral("beach"), QStringLiteral("hotel"), QStringLiteral("park"), QStringLiteral("other") };
    return types;
}

} // namespace orvanta
