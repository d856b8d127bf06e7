#pragma once

#include "models/tour.h"
#include "routes/tour_distance.h"
#include "routes/tour_pdf_layout.h"
#include "ui/shared/pdf_fonts.h"

#include <QByteArray>
#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace orvanta {

class AppLocalizations;

// Notes as the page prints them: CR LF and lone CR become LF, then every tab four spaces.
QString printableNoteText(const QString& text);

// "Orvanta - <name>.pdf": characters file systems refuse (< > : " / \ | ? * and U+0000..U+001F)
// become "_", the name is trimmed and keeps at most its first 100 code points.
QString tourPdfFilename(const QString& name);

// The document's fonts: the shared printed-document fonts (ui/shared/pdf_fonts.h).
inline QString tourPdfScript(const QString& language)
{
    return pdfScript(language);
}
inline bool tourPdfRightToLeft(const QString& language)
{
    return pdfRightToLeft(language);
}
inline QStringList tourPdfFontAssets(const QString& language)
{
    return pdfFontAssets(language);
}
using TourPdfFontSource = PdfFontSource;
using TourPdfFont = PdfFont;
inline TourPdfFont loadTourPdfFont(const QString& asset, const TourPdfFontSource& source = {})
{
    return loadPdfFont(asset, source);
}

struct TourPdfInput {
    QHash<QString, QString> countryLabels;
    int days = 1;
    std::optional<TourDistanceResult> distances;
    bool includePlaceNotes = false;
    bool includeRoutes = false;
    bool includeTourNotes = false;
    QList<TourInlineNote> inlineNotes;
    QString language = QStringLiteral("en");
    QString name;
    TourPlanning planning;
    QList<TourStop> stops;
    QString notes;
    TourPdfFontSource fonts;
};

// The document laid out: its pages with header, footer and content.
struct TourPdfLayout {
    QList<PdfPage> pages;
    PdfPageGeometry geometry;
    QString title;
    QStringList fontFamilies; // primary first, then the fallbacks in order
};

// Lays the document out; StateError "Missing font: …" when a font is missing.
TourPdfLayout layoutTourPdf(const TourPdfInput& input, const AppLocalizations& texts);

// The finished PDF: title the tour name, author and creator "Orvanta".
QByteArray renderTourPdf(const TourPdfLayout& layout);

// Both steps. Runs on the caller's thread before the task is first awaited; `texts` is read only then.
QCoro::Task<QByteArray> buildTourPdf(TourPdfInput input, const AppLocalizations& texts);

} // namespace orvanta
