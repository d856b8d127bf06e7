/*
 * Chooses the fonts of a document by its language and resolves each asset name to an installed
 * file and a family name. pdfFontAssets() lists the names, and loadPdfFont() takes one at a time,
 * registers its file with Qt's font database and throws when no usable family results. The
 * registered families are kept in a table shared by all threads under a mutex.
 */
#include "ui/shared/pdf_fonts.h"

#include "core/errors.h"

#include <QFileInfo>
#include <QFontDatabase>
#include <QHash>
#include <QMutex>
#include <QRegularExpression>

namespace orvanta {

namespace {

// "pt_BR" gives "pt" and "ZH-Hant" gives "zh"; a code without a separator is used whole.
QString languageOf(const QString& code)
{
    static const QRegularExpression cut(QStringLiteral("[-_]"));
    const qsizetype at = code.indexOf(cut);
    return (at < 0 ? code : code.left(at)).toLower();
}

} // namespace

QString pdfScript(const QString& language)
{
    static const QHash<QString, QString> scripts {
        { QStringLiteral("ar"), QStringLiteral("Arabic") },
        { QStringLiteral("he"), QStringLiteral("Hebrew") },
        { QStringLiteral("hi"), QStringLiteral("Devanagari") },
        { QStringLiteral("th"), QStringLiteral("Thai") },
        { QStringLiteral("zh"), QStringLiteral("SC") },
        { QStringLiteral("ja"), QStringLiteral("JP") },
        { QStringLiteral("ko"), QStringLiteral("KR") },
    };
    // A language not in the table gives an empty string, which callers read as no extra script
    // font.
    return scripts.value(languageOf(language));
}

bool pdfRightToLeft(const QString& language)
{
    const QString code = languageOf(language);
    return code == QLatin1String("ar") || code == QLatin1String("he");
}

QStringList pdfFontAssets(const QString& language)
{
    const QString script = pdfScript(language);
    QStringList assets { QStringLiteral("assets/fonts/NotoSans-Regular.ttf"),
        QStringLiteral("assets/fonts/NotoSans-Bold.ttf") };
    if (!script.isEmpty())
        assets.append(QStringLiteral("assets/fonts/NotoSans") + script + QStringLiteral("-Regular.ttf"));
    assets.append(QStringLiteral("assets/fonts/NotoSansSymbols2-Regular.ttf"));
    // Chinese already has this font as its script font and must not list it twice: "zh" and "en"
    // both give four names, "ja" gives five.
    if (script != QLatin1String("SC"))
        assets.append(QStringLiteral("assets/fonts/NotoSansSC-Regular.ttf"));
    return assets;
}

PdfFont loadPdfFont(const QString& asset, const PdfFontSource& source)
{
    const QString base = asset.section(QLatin1Char('/'), -1);
    static const QHash<QString, QString> cjk {
        { QStringLiteral("NotoSansSC-Regular.ttf"), QStringLiteral("Noto Sans CJK SC") },
        { QStringLiteral("NotoSansJP-Regular.ttf"), QStringLiteral("Noto Sans CJK JP") },
        { QStringLiteral("NotoSansKR-Regular.ttf"), QStringLiteral("Noto Sans CJK KR") },
    };
    PdfFont font;
    QString wanted;
    if (cjk.contains(base)) {
        font.file = source.cjkDirectory + QStringLiteral("/NotoSansCJK-Regular.ttc");
        wanted = cjk.value(base);
    } else if (asset == kPdfEmojiAsset) {
        font.file = source.emojiFile;
    } else {
        font.file = source.notoDirectory + QLatin1Char('/') + base;
    }
    // Loading registers the file once per process; the database hands back the same id after.
    static QMutex mutex;
    // The key is the file and not the asset, because the SC, JP and KR assets share one
    // collection: the first registers it and the others find its families here.
    static QHash<QString, QStringList> loaded;
    // Held until the function returns, so two threads cannot both miss the table and register the
    // same file.
    QMutexLocker lock(&mutex);
    QStringList families;
    if (loaded.contains(font.file)) {
        families = loaded.value(font.file);
    } else if (QFileInfo(font.file).isReadable()) {
        const int id = QFontDatabase::addApplicationFont(font.file);
        if (id >= 0) {
            families = QFontDatabase::applicationFontFamilies(id);
            // Failures are not stored, so a later call tries the file again.
            loaded.insert(font.file, families);
        }
    }
    // A collection that loads but lacks the wanted face also counts as missing; taking its first
    // family instead would give the glyph forms of another language.
    if (families.isEmpty() || (!wanted.isEmpty() && !families.contains(wanted)))
        throw StateError(QStringLiteral("Missing font: ") + asset);
    font.family = wanted.isEmpty() ? families.first() : wanted;
    return font;
}

} // namespace orvanta
