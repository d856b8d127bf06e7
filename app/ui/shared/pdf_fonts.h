#pragma once

#include <QString>
#include <QStringList>

namespace orvanta {

// The fonts of the program's printed documents (the tour, a journey's expenses): Noto Sans, a
// script font by the document's language, the symbols and Simplified Chinese as fallbacks.

// The script whose font a language's document adds: "Arabic", "Hebrew", "Devanagari", "Thai", "SC",
// "JP", "KR", or empty. The code is cut at the first "-" or "_".
QString pdfScript(const QString& language);
// Arabic and Hebrew documents run right to left.
bool pdfRightToLeft(const QString& language);

// The fonts a document in `language` uses, as asset names ("assets/fonts/NotoSans-Regular.ttf"):
// regular, bold, the script font, the symbols, then Simplified Chinese unless it is the script font.
QStringList pdfFontAssets(const QString& language);

// Where the fonts come from: the asset names are keys resolved to Debian's Noto files. Debian ships
// the CJK faces only in one collection, which stands in for the single SC, JP and KR files.
struct PdfFontSource {
    QString notoDirectory = QStringLiteral("/usr/share/fonts/truetype/noto");
    QString cjkDirectory = QStringLiteral("/usr/share/fonts/opentype/noto");
    // Emoji with outlines (Symbola): Noto's colour emoji are bitmaps, which a PDF cannot carry.
    QString emojiFile = QStringLiteral("/usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf");
};
// The asset name of that emoji face.
inline const QString kPdfEmojiAsset = QStringLiteral("assets/fonts/Symbola.ttf");

// A font asset's file and family; StateError "Missing font: <asset>" when the file is absent or
// unreadable as a font. Each file is registered once per process; safe from any thread.
struct PdfFont {
    QString file;
    QString family;
};
PdfFont loadPdfFont(const QString& asset, const PdfFontSource& source = {});

} // namespace orvanta
