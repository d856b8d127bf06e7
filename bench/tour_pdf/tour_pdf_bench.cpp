// The printed tour: buildTourPdf of a 100-stop, 14-day tour with place notes, tour notes and 20
// inline notes, against a baseline in the same run that draws the same text runs with plain
// QPainter::drawText at fixed positions into a QPdfWriter, with the same fonts and page count.
// Budget: at most 3 times the baseline. Both report pages and bytes.
#include "app_localizations.h"
#include "routes/tour_pdf.h"
#include "widget_main.h"

#include <QBuffer>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <benchmark/benchmark.h>

using namespace orvanta;

namespace {

// Builds the same input on each call, with no randomness or clock, so the program's renderer and
// the baseline work from equal tours.
TourPdfInput bigTour()
{
    TourPdfInput input;
    input.name = QStringLiteral("Two weeks along the Rhône");
    input.days = 14;
    input.includePlaceNotes = true;
    input.includeRoutes = true;
    input.includeTourNotes = true;
    input.countryLabels.insert(QStringLiteral("FR"), QStringLiteral("France"));
    // Ten repeats of two lines give twenty lines of tour notes.
    input.notes = QStringLiteral("Book the trains a week ahead.\nKeep Sunday free.\n").repeated(10);
    input.planning.startsOn = QDate(2025, 6, 14);
    TourDistanceResult distances;
    for (int i = 0; i < 100; ++i) {
        SavedPlace place;
        place.name = QStringLiteral("Place %1 by the river").arg(i + 1);
        place.point = { 45 + i * 0.01, 4.8 };
        place.address = QStringLiteral("%1 quai Saint-Antoine").arg(i + 1);
        place.city = QStringLiteral("Lyon");
        place.country = QStringLiteral("FR");
        place.notes = QStringLiteral("Open from nine; the terrace faces west.\nAsk for the tasting menu.");
        // Integer division spreads the stops over days 1 to 14 in order: i = 7 gives 98 / 100 = 0,
        // day 1; i = 8 gives 112 / 100 = 1, day 2; i = 99 gives day 14.
        input.stops.append(TourStop(place, QString::number(i), std::nullopt, 1 + i * 14 / 100));
        // A leg joins two neighbouring stops, so the first stop adds none and 100 stops yield 99
        // legs.
        if (i > 0)
            distances.legs.append(TravelRoute(1200 + i, QStringLiteral("walking"), 900.0));
    }
    input.distances = distances;
    for (int i = 0; i < 20; ++i)
        input.inlineNotes.append(
            TourInlineNote(i * 6 + 2, std::nullopt, QStringLiteral("Coffee break by the bridge"), i % 2));
    return input;
}

void BM_BuildTourPdf(benchmark::State& state)
{
    const auto texts = lookupAppLocalizations(LocaleTag { QStringLiteral("en") });
    const TourPdfInput input = bigTour();
    QByteArray pdf;
    int pages = 0;
    for (auto _ : state) {
        // Layout and rendering are both timed here, while the texts and the input are prepared
        // before the loop.
        const TourPdfLayout layout = layoutTourPdf(input, *texts);
        pages = int(layout.pages.size());
        pdf = renderTourPdf(layout);
        benchmark::DoNotOptimize(pdf.data());
    }
    state.counters["pages"] = pages;
    state.counters["bytes"] = pdf.size();
}
BENCHMARK(BM_BuildTourPdf)->Unit(benchmark::kMillisecond);

void BM_PlainDrawTextBaseline(benchmark::State& state)
{
    const auto texts = lookupAppLocalizations(LocaleTag { QStringLiteral("en") });
    // Laid out once, outside the timing: the baseline borrows its fonts, positions and page breaks
    // but pays only for drawing.
    const TourPdfLayout layout = layoutTourPdf(bigTour(), *texts);
    qint64 bytes = 0;
    for (auto _ : state) {
        // A new buffer each round keeps the byte count that of one document.
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        // At 72 dpi one painter unit is one point, matching the page size given in points below.
        writer.setResolution(72);
        writer.setPageLayout(QPageLayout(QPageSize(layout.geometry.size, QPageSize::Point),
            QPageLayout::Portrait, QMarginsF(), QPageLayout::Point));
        QPainter painter(&writer);
        for (int p = 0; p < layout.pages.size(); ++p) {
            // The writer already starts on its first page; a call for p = 0 would leave a blank
            // one in front.
            if (p > 0)
                writer.newPage();
            for (const PdfItem& item : layout.pages.at(p).items) {
                if (item.kind != PdfItem::Kind::text)
                    continue;
                painter.setFont(item.layout->font());
                painter.setPen(item.color);
                // This overload takes the text's baseline origin and does no wrapping or
                // alignment.
                painter.drawText(item.rect.bottomLeft(), item.text);
            }
        }
        // Ending the painter completes the PDF, so the size is read only afterwards.
        painter.end();
        bytes = buffer.size();
    }
    state.counters["pages"] = double(layout.pages.size());
    state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_PlainDrawTextBaseline)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return runWidgetBenchmarks(argc, argv);
}
