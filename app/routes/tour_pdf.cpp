#include "routes/tour_pdf.h"

#include "app_localizations.h"
#include "core/errors.h"
#include "models/tour_timeline.h"
#include "ui/shared/texts_of.h"

#include <QFontMetricsF>
#include <QLocale>
#include <algorithm>
#include <cmath>

namespace orvanta {

namespace {

const QColor kTitleBlue(0x17, 0x3F, 0x6C);
const QColor kGrey(0x63, 0x75, 0x8A);
const QColor kAccentBlue(0x24, 0x63, 0xEB);
const QColor kPaleBlue(0xED, 0xF4, 0xFF);
const QColor kRuleGrey(0xDC, 0xE5, 0xEF);
const QColor kNoteRed(0xD3, 0x2F, 0x2F);

bool isControl(char32_t c)
{
    return c < 0x20 || c == 0x7F;
}

// Names print on one line: control characters would print as boxes or break it.
QString singleLine(const QString& text)
{
    QString result;
    result.reserve(text.size());
    for (QChar c : text)
        result.append(isControl(c.unicode()) ? QChar(u' ') : c);
    return result;
}

bool isBlank(const QString& text)
{
    return text.trimmed().isEmpty();
}

bool usableLeg(const std::optional<TravelRoute>& leg)
{
    return leg && std::isfinite(leg->meters()) && leg->meters() >= 0
        && TourDistance::isRoutableMode(leg->mode());
}

struct PdfTheme {
    QStringList families; // primary first
    int boldWeight = QFont::Bold;
    qreal headerLetterSpacing = 0;

    QFont font(qreal points, bool bold = false) const
    {
        QFont font;
        font.setFamilies(families);
        font.setPointSizeF(points);
        font.setWeight(bold ? QFont::Weight(boldWeight) : QFont::Normal);
        // Measured and painted on the same device, unhinted, so both agree.
        font.setHintingPreference(QFont::PreferNoHinting);
        font.setStyleStrategy(QFont::PreferOutline);
        return font;
    }
};

} // namespace

QString printableNoteText(const QString& text)
{
    QString result = text;
    result.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    result.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    result.replace(QLatin1Char('\t'), QStringLiteral("    "));
    return result;
}

QString tourPdfFilename(const QString& name)
{
    static const QString refused = QStringLiteral("<>:\"/\\|?*");
    QString cleaned;
    cleaned.reserve(name.size());
    for (QChar c : name)
        cleaned.append(c.unicode() < 0x20 || refused.contains(c) ? QChar(u'_') : c);
    cleaned = cleaned.trimmed();
    const QList<uint> points = cleaned.toUcs4();
    if (points.size() > 100)
        cleaned = QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData()), 100);
    return QStringLiteral("Orvanta - ") + cleaned + QStringLiteral(".pdf");
}

TourPdfLayout layoutTourPdf(const TourPdfInput& input, const AppLocalizations& texts)
{
    TourPdfLayout result;
    const QString script = tourPdfScript(input.language);
    const bool rtl = tourPdfRightToLeft(input.language);
    const QLocale locale = displayLocale(texts);

    // Fonts: every text in Noto Sans (the script font for Arabic and Hebrew), falling back glyph by
    // glyph to the script font, the symbols and Simplified Chinese.
    QStringList fallbacks;
    QString scriptFamily;
    for (const QString& asset : tourPdfFontAssets(input.language)) {
        const TourPdfFont font = loadTourPdfFont(asset, input.fonts);
        if (asset.endsWith(QLatin1String("NotoSans-Bold.ttf")))
            continue;
        if (!script.isEmpty() && asset.contains(QStringLiteral("NotoSans") + script + QLatin1Char('-')))
            scriptFamily = font.family;
        if (!fallbacks.contains(font.family))
            fallbacks.append(font.family);
    }
    // Last, the emoji a place's name may hold (a symbol stands in for each). A system without the
    // face prints those few characters blank rather than no document at all.
    try {
        const QString emoji = loadTourPdfFont(kPdfEmojiAsset, input.fonts).family;
        if (!fallbacks.contains(emoji))
            fallbacks.append(emoji);
    } catch (const StateError&) { }
    PdfTheme theme;
    theme.families = fallbacks;
    if (rtl) {
        // The script font serves regular and bold text: Noto Sans has no Arabic or Hebrew letters.
        theme.families.removeAll(scriptFamily);
        theme.families.prepend(scriptFamily);
        theme.boldWeight = QFont::Normal;
    }
    theme.headerLetterSpacing = script.isEmpty() ? 1.3 : 0;
    result.fontFamilies = theme.families;
    result.title = input.name;

    const PdfPageGeometry geometry;
    result.geometry = geometry;
    const auto device = pdfMeasureDevice();
    const qreal width = geometry.size.width() - geometry.left - geometry.right;
    auto style = [&](qreal points, const QColor& color, bool bold = false, qreal spacing = 0) {
        return PdfTextStyle { theme.font(points, bold), color, spacing };
    };

    // Header and footer heights first: they fix the content area of every page.
    PdfTextStyle brandStyle = style(22, kTitleBlue, true);
    PdfTextStyle labelStyle = style(9, kGrey);
    labelStyle.font.setLetterSpacing(QFont::AbsoluteSpacing, theme.headerLetterSpacing);
    labelStyle.wrap = false;
    PdfTextStyle footerStyle = style(8, kGrey);
    footerStyle.wrap = false;
    PdfFlow measure(geometry, 0, 1, rtl, device.get());
    const PdfParagraph brand = measure.paragraph(QStringLiteral("Orvanta"), brandStyle, width - 42);
    const qreal headerHeight = std::max<qreal>(40, brand.height);
    const qreal headerRuleY = geometry.top + headerHeight + 12;
    const qreal contentTop = headerRuleY + 0.7 + 14;
    const qreal footerLine = QFontMetricsF(footerStyle.font, device.get()).height();
    const qreal footerTextY = geometry.size.height() - geometry.bottom - footerLine;
    const qreal footerRuleY = footerTextY - 10 - 0.7;
    const qreal contentBottom = footerRuleY - 14;

    PdfFlow flow(geometry, contentTop, contentBottom, rtl, device.get());
    auto textBlock = [&](const QString& text, const PdfTextStyle& textStyle, PdfRole role) {
        flow.placeText(text, textStyle, role);
    };

    // Distances count only when they hold one leg per pair of stops.
    const qsizetype stopCount = input.stops.size();
    const bool distancesUsed = input.includeRoutes && input.distances && stopCount >= 2
        && input.distances->legs.size() == stopCount - 1;
    std::optional<double> planned;
    if (distancesUsed && std::all_of(input.distances->legs.begin(), input.distances->legs.end(), usableLeg)) {
        double sum = 0;
        for (const auto& leg : input.distances->legs)
            sum += leg->meters();
        planned = sum;
    }
    auto kilometres
        = [&](double meters) { return locale.toString(meters / 1000.0, 'f', 1) + QStringLiteral(" km"); };

    // Title block.
    flow.gap(18);
    textBlock(singleLine(input.name), style(27, kTitleBlue, true), PdfRole::title);
    if (!isBlank(input.planning.destination)) {
        flow.gap(8);
        textBlock(singleLine(input.planning.destination), style(12, kGrey), PdfRole::destination);
    }
    if (input.planning.startsOn) {
        flow.gap(8);
        textBlock(texts.tourStartDate() + QStringLiteral(": ")
                + displayDateWithWeekday(*input.planning.startsOn, texts),
            style(10, kGrey), PdfRole::departure);
    }

    // Key figures.
    flow.gap(18);
    {
        QList<std::pair<QString, QString>> figures { { locale.toString(input.days), texts.days() },
            { locale.toString(stopCount), texts.myTravels() } };
        if (planned)
            figures.append({ kilometres(*planned), texts.plannedDistance() });
        const qreal columnWidth = (width - 32) / figures.size();
        PdfBlock box;
        qreal inner = 0;
        PdfBlock texts_;
        for (int i = 0; i < figures.size(); ++i) {
            const PdfTextStyle valueStyle = style(21, kTitleBlue, true);
            const PdfTextStyle labelText = style(9, kGrey);
            const PdfParagraph value = flow.paragraph(figures.at(i).first, valueStyle, columnWidth);
            const PdfParagraph label = flow.paragraph(figures.at(i).second, labelText, columnWidth);
            const qreal x = 16 + i * columnWidth;
            flow.addText(texts_, value, valueStyle, PdfRole::figureValue, x, columnWidth, 16);
            flow.addText(
                texts_, label, labelText, PdfRole::figureLabel, x, columnWidth, 16 + value.height + 4);
            inner = std::max(inner, value.height + 4 + label.height);
        }
        box.height = 16 + inner + 16;
        flow.addShape(
            box, PdfItem::Kind::box, PdfRole::figuresBox, QRectF(0, 0, width, box.height), kPaleBlue, 9);
        box.items.append(texts_.items);
        flow.place(box);
    }
    if (input.includeRoutes && stopCount >= 2 && !planned) {
        flow.gap(10);
        textBlock(texts.printDistanceUnavailable(), style(9, kGrey), PdfRole::distanceUnavailable);
    }
    flow.gap(22);

    const PdfTextStyle noteStyle = style(10.5, kTitleBlue, false, 2);
    auto rule = [&](PdfRole role) {
        flow.gap(12);
        PdfBlock line;
        line.height = 0.6;
        flow.addShape(line, PdfItem::Kind::rule, role, QRectF(0, 0, width, 0.6), kRuleGrey);
        flow.place(line);
        flow.gap(12);
    };

    if (input.includeTourNotes && !isBlank(input.notes)) {
        flow.gap(16);
        textBlock(texts.notes(), style(12, kTitleBlue, true), PdfRole::tourNotesHeading);
        textBlock(printableNoteText(input.notes), noteStyle, PdfRole::tourNotes);
        flow.gap(12);
    }

    // The timeline, one table per run of a day's rows.
    QList<TourStop> stops = input.stops;
    QList<TourInlineNote> notes = input.inlineNotes;
    const TourTimeline timeline = tourTimeline(stops, notes);
    const QList<TourTimelineDay> marks = tourTimelineDays(timeline);
    const int firstDay = marks.isEmpty() || !marks.first().day ? 1 : *marks.first().day;

    QList<PdfBlock> pending;
    bool pendingHasHeader = false;
    auto flushDay = [&] {
        if (pending.isEmpty())
            return;
        flow.conditionalBreak(pendingHasHeader ? 180 : 110);
        flow.placeTable(pending, pendingHasHeader);
        flow.gap(8);
        pending.clear();
        pendingHasHeader = false;
    };
    auto dayHeader = [&](int day) {
        QString text = texts.tourDay(day);
        if (const auto date = input.planning.dateForDay(day, firstDay))
            text += QStringLiteral(" · ") + displayDateWithWeekday(*date, texts);
        const PdfTextStyle headerStyle = style(13, kTitleBlue, true);
        const PdfParagraph paragraph = flow.paragraph(text, headerStyle, width - 24);
        PdfBlock block;
        const qreal boxHeight = 9 + paragraph.height + 9;
        flow.addShape(
            block, PdfItem::Kind::box, PdfRole::dayHeaderBox, QRectF(0, 10, width, boxHeight), kPaleBlue, 6);
        flow.addText(block, paragraph, headerStyle, PdfRole::dayHeader, 12, width - 24, 10 + 9);
        block.height = 10 + boxHeight + 14;
        pending = { block };
        pendingHasHeader = true;
    };
    auto stopRow = [&](const TourStop& stop, int number) {
        PdfBlock block;
        flow.addShape(block, PdfItem::Kind::circle, PdfRole::stopCircle, QRectF(0, 0, 27, 27), kAccentBlue);
        PdfTextStyle numberStyle = style(10, Qt::white, true);
        numberStyle.alignment = Qt::AlignHCenter;
        numberStyle.wrap = false;
        const PdfParagraph numberText = flow.paragraph(locale.toString(number), numberStyle, 27);
        flow.addText(
            block, numberText, numberStyle, PdfRole::stopNumber, 0, 27, (27 - numberText.height) / 2);
        const qreal x = 27 + 12;
        const qreal columnWidth = width - x;
        qreal y = 0;
        auto line = [&](const QString& text, const PdfTextStyle& lineStyle, PdfRole role, qreal above) {
            y += above;
            const PdfParagraph paragraph = flow.paragraph(text, lineStyle, columnWidth);
            flow.addText(block, paragraph, lineStyle, role, x, columnWidth, y);
            y += paragraph.height;
        };
        line(singleLine(stop.place.name), style(13, kTitleBlue, true), PdfRole::stopName, 0);
        if (!isBlank(stop.place.address))
            line(singleLine(stop.place.address), style(10, kGrey), PdfRole::stopAddress, 5);
        QString city = stop.place.city;
        if (stop.place.cityUnavailable && isBlank(city))
            city = texts.noCity();
        const QString country = input.countryLabels.value(stop.place.country, stop.place.country);
        QStringList location;
        for (const QString& part : { city, country }) {
            if (!isBlank(part))
                location.append(singleLine(part.trimmed()));
        }
        if (!location.isEmpty())
            line(location.join(QStringLiteral(" · ")), style(9, kGrey), PdfRole::stopLocation, 4);
        if (number >= 2 && distancesUsed && usableLeg(input.distances->legs.at(number - 2))) {
            const TravelRoute& leg = *input.distances->legs.at(number - 2);
            const QString mode = leg.mode() == QLatin1String("walking") ? texts.walking()
                : leg.mode() == QLatin1String("driving")                ? texts.driving()
                                                                        : texts.transit();
            line(texts.printPreviousLeg() + QStringLiteral("  ") + kilometres(leg.meters())
                    + QStringLiteral(" · ") + mode,
                style(9, kAccentBlue), PdfRole::stopLeg, 8);
        }
        const qreal contentHeight = std::max<qreal>(27, y);
        flow.addShape(block, PdfItem::Kind::rule, PdfRole::rowRule, QRectF(0, contentHeight + 14, width, 0.6),
            kRuleGrey);
        block.height = contentHeight + 14 + 0.6 + 12;
        pending.append(block);
    };

    for (qsizetype i = 0; i < timeline.size(); ++i) {
        const TourTimelineEntry& entry = timeline.at(i);
        const TourTimelineDay& mark = marks.at(i);
        if (mark.startsDay && mark.day) {
            flushDay();
            dayHeader(*mark.day);
        }
        if (entry.isStop()) {
            const TourStop& stop = *entry.stop;
            stopRow(stop, int(entry.stop - stops.data()) + 1);
            QStringList parts;
            if (input.includeTourNotes && !isBlank(stop.tourNotes))
                parts.append(stop.tourNotes);
            if (input.includePlaceNotes && !isBlank(stop.place.notes))
                parts.append(stop.place.notes);
            if (!parts.isEmpty()) {
                flushDay();
                flow.conditionalBreak(60);
                textBlock(texts.notes(), style(9, kTitleBlue, true), PdfRole::notesHeading);
                flow.gap(5);
                textBlock(printableNoteText(parts.join(QStringLiteral("\n\n"))), noteStyle, PdfRole::notes);
                rule(PdfRole::noteRule);
            }
        } else if (input.includeTourNotes) {
            flushDay();
            flow.gap(6);
            PdfTextStyle inlineStyle = noteStyle;
            inlineStyle.color = entry.note->red ? kNoteRed : kTitleBlue;
            textBlock(printableNoteText(entry.note->text), inlineStyle, PdfRole::inlineNote);
            rule(PdfRole::noteRule);
        }
    }
    flushDay();

    // Header and footer, now that the number of pages is known.
    result.pages = flow.takePages();
    const int total = int(result.pages.size());
    PdfFlow chrome(geometry, 0, geometry.size.height(), rtl, device.get());
    const QString label = texts.printItinerary().toUpper();
    for (int p = 0; p < total; ++p) {
        PdfBlock block;
        chrome.addShape(block, PdfItem::Kind::logo, PdfRole::logo, QRectF(0, geometry.top, 32, 40), QColor());
        chrome.addText(block, brand, brandStyle, PdfRole::brand, 42, width - 42,
            geometry.top + (headerHeight - brand.height) / 2);
        PdfTextStyle trailing = labelStyle;
        trailing.alignment = Qt::AlignTrailing;
        // Letter spacing follows the last letter too: keep it inside the margin.
        const qreal labelWidth = width - 2 * theme.headerLetterSpacing;
        const PdfParagraph labelText = chrome.paragraph(label, trailing, labelWidth);
        chrome.addText(block, labelText, trailing, PdfRole::headerLabel, 0, labelWidth,
            geometry.top + (headerHeight - labelText.height) / 2);
        chrome.addShape(
            block, PdfItem::Kind::rule, PdfRole::headerRule, QRectF(0, headerRuleY, width, 0.7), kRuleGrey);
        chrome.addShape(
            block, PdfItem::Kind::rule, PdfRole::footerRule, QRectF(0, footerRuleY, width, 0.7), kRuleGrey);
        const PdfParagraph pageText = chrome.paragraph(texts.printPage(p + 1, total), footerStyle, width);
        const qreal pageWidth = std::ceil(pageText.width) + 1;
        PdfTextStyle pageStyle = footerStyle;
        pageStyle.alignment = Qt::AlignTrailing;
        const PdfParagraph pageLine = chrome.paragraph(texts.printPage(p + 1, total), pageStyle, width);
        chrome.addText(block, pageLine, pageStyle, PdfRole::footerPage, 0, width, footerTextY);
        const qreal nameWidth = std::max<qreal>(0, width - pageWidth - 16);
        const QString name = QFontMetricsF(footerStyle.font, device.get())
                                 .elidedText(singleLine(input.name), Qt::ElideRight, nameWidth);
        const PdfParagraph nameLine = chrome.paragraph(name, footerStyle, nameWidth);
        chrome.addText(block, nameLine, footerStyle, PdfRole::footerName, 0, nameWidth, footerTextY);
        result.pages[p].items.append(block.items);
    }
    return result;
}

namespace {

// QPdfWriter writes no author; the document information gets one, and the cross-reference table
// is moved along with the bytes after it.
QByteArray withAuthor(QByteArray pdf, const QByteArray& author)
{
    const qsizetype at = pdf.lastIndexOf("/Creator ");
    const qsizetype xref = pdf.lastIndexOf("\nxref\n");
    if (at < 0 || xref < at)
        return pdf;
    const QByteArray entry = "/Author (" + author + ")\n";
    const qsizetype delta = entry.size();
    pdf.insert(at, entry);
    // "xref", "0 N", then N entries of 20 bytes: ten digits of offset, generation, "n" or "f".
    const qsizetype header = xref + delta + 6;
    const qsizetype headerEnd = pdf.indexOf('\n', header);
    const qlonglong count = pdf.mid(header, headerEnd - header).split(' ').value(1).trimmed().toLongLong();
    qsizetype pos = headerEnd + 1;
    for (qlonglong i = 0; i < count && pos + 20 <= pdf.size(); ++i, pos += 20) {
        if (pdf.at(pos + 17) != 'n')
            continue;
        bool ok = false;
        const qlonglong offset = pdf.mid(pos, 10).toLongLong(&ok);
        if (ok && offset > at)
            pdf.replace(pos, 10, QByteArray::number(offset + delta).rightJustified(10, '0'));
    }
    const qsizetype start = pdf.lastIndexOf("startxref\n");
    if (start >= 0) {
        const qsizetype numberAt = start + 10;
        const qsizetype end = pdf.indexOf('\n', numberAt);
        bool ok = false;
        const qlonglong offset = pdf.mid(numberAt, end - numberAt).toLongLong(&ok);
        if (ok)
            pdf.replace(numberAt, end - numberAt, QByteArray::number(offset + delta));
    }
    return pdf;
}

} // namespace

QByteArray renderTourPdf(const TourPdfLayout& layout)
{
    return withAuthor(
        paintPdf(layout.pages, layout.geometry, layout.title, QStringLiteral("Orvanta")), "Orvanta");
}

QCoro::Task<QByteArray> buildTourPdf(TourPdfInput input, const AppLocalizations& texts)
{
    const TourPdfLayout layout = layoutTourPdf(input, texts);
    co_return renderTourPdf(layout);
}

} // namespace orvanta
