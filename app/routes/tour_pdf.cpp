/*
 * Lays a tour out as pages of measured text and shapes, then paints those pages into PDF bytes. A
 * composer picks the fonts, fixes the content area, feeds blocks to a flow and adds the header and
 * footer to the pages the flow hands back; painting reads nothing but that finished layout. The
 * rows of a day wait in a pending list and are placed as one table, so whatever interrupts a table
 * must flush the list first. The painted bytes are edited once more to carry an author, which
 * shifts file offsets stored in them.
 */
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
    // Each control character becomes one space, so the length stays the same: "A\r\nB" prints with
    // two spaces between the letters.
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

// The legs come in with the caller's input, so they are checked here again. Code that reads a
// leg's length or mode relies on this test having passed.
bool usableLeg(const std::optional<TravelRoute>& leg)
{
    return leg && std::isfinite(leg->meters()) && leg->meters() >= 0
        && TourDistance::isRoutableMode(leg->mode());
}

// Filled by chooseFonts(). A style made before that would carry no font families.
struct PdfTheme {
    QStringList families; // primary first
    int boldWeight = QFont::Bold;
    qreal headerLetterSpacing = 0;

    // `bold` asks for boldWeight, which chooseFonts() lowers to normal for right-to-left
    // languages; bold and regular text then look alike.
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
    // The pair goes first: replacing lone "\r" before it would turn each "\r\n" into two line
    // breaks. "a\r\nb\rc" ends up as three lines.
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
    // Each refused character becomes one underscore: "Rome/Paris?" gives "Orvanta -
    // Rome_Paris_.pdf".
    for (QChar c : name)
        cleaned.append(c.unicode() < 0x20 || refused.contains(c) ? QChar(u'_') : c);
    cleaned = cleaned.trimmed();
    // The cut counts code points, not UTF-16 units, so it cannot split a surrogate pair. A name of
    // 100 emoji takes 200 units and still passes whole. The limit covers the name alone; the
    // prefix and the extension come on top.
    const QList<uint> points = cleaned.toUcs4();
    if (points.size() > 100)
        cleaned = QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData()), 100);
    return QStringLiteral("Orvanta - ") + cleaned + QStringLiteral(".pdf");
}

namespace {

// Lays one tour out, in the order the page depends on: the fonts, the header and footer heights
// (they fix every page's content area), the title, the key figures, the tour's notes and the
// timeline, and last the header and footer of each page, once the number of pages is known.
class TourPdfComposer {
public:
    TourPdfComposer(const TourPdfInput& input, const AppLocalizations& texts)
        : m_input(input)
        , m_texts(texts)
        , m_script(tourPdfScript(input.language))
        , m_rtl(tourPdfRightToLeft(input.language))
        , m_locale(displayLocale(texts))
        , m_device(pdfMeasureDevice())
        , m_width(m_geometry.size.width() - m_geometry.left - m_geometry.right)
    { }

    TourPdfLayout compose()
    {
        chooseFonts();
        measureChrome();
        m_result.title = m_input.name;
        m_result.geometry = m_geometry;
        // Must run before keyFigures() and timeline(), which read the total and the per-leg switch
        // it sets.
        weighDistances();
        titleBlock();
        keyFigures();
        tourNotes();
        timeline();
        // Header and footer, now that the number of pages is known.
        m_result.pages = m_flow->takePages();
        // Appends to m_result.pages, so the pages must already have been taken from the flow.
        addChrome();
        return m_result;
    }

private:
    // Takes its font from the theme, so it is of use only after chooseFonts().
    PdfTextStyle style(qreal points, const QColor& color, bool bold = false, qreal spacing = 0) const
    {
        return PdfTextStyle { m_theme.font(points, bold), color, spacing };
    }

    // One decimal in the tour's display locale: 12345 m prints as "12.3 km" in English, and 40 m
    // as "0.0 km".
    QString kilometres(double meters) const
    {
        return m_locale.toString(meters / 1000.0, 'f', 1) + QStringLiteral(" km");
    }

    void textBlock(const QString& text, const PdfTextStyle& textStyle, PdfRole role)
    {
        m_flow->placeText(text, textStyle, role);
    }

    // Every text in Noto Sans (the script font for Arabic and Hebrew), falling back glyph by glyph
    // to the script font, the symbols and Simplified Chinese.
    void chooseFonts()
    {
        QStringList fallbacks;
        QString scriptFamily;
        for (const QString& asset : tourPdfFontAssets(m_input.language)) {
            const TourPdfFont font = loadTourPdfFont(asset, m_input.fonts);
            // The bold face is loaded like the others but adds no family to the list; bold text is
            // asked for by weight in PdfTheme::font().
            if (asset.endsWith(QLatin1String("NotoSans-Bold.ttf")))
                continue;
            // The hyphen makes the script's name match as a whole, not as the start of a longer
            // one.
            if (!m_script.isEmpty()
                && asset.contains(QStringLiteral("NotoSans") + m_script + QLatin1Char('-')))
                scriptFamily = font.family;
            if (!fallbacks.contains(font.family))
                fallbacks.append(font.family);
        }
        // Last, the emoji a place's name may hold (a symbol stands in for each). A system without
        // the face prints those few characters blank rather than no document at all.
        try {
            // Only a StateError is absorbed here. An exception from the loop above is not caught
            // and ends the layout.
            const QString emoji = loadTourPdfFont(kPdfEmojiAsset, m_input.fonts).family;
            if (!fallbacks.contains(emoji))
                fallbacks.append(emoji);
        } catch (const StateError&) { }
        m_theme.families = fallbacks;
        if (m_rtl) {
            // The script font serves regular and bold text: Noto Sans has no Arabic or Hebrew letters.
            m_theme.families.removeAll(scriptFamily);
            // Removing the family first and then putting it in front moves it to the head of the
            // list without leaving a second entry.
            m_theme.families.prepend(scriptFamily);
            m_theme.boldWeight = QFont::Normal;
        }
        // Extra spacing would pull apart letters that join, as Arabic ones do, so a language with
        // a script font gets none.
        m_theme.headerLetterSpacing = m_script.isEmpty() ? 1.3 : 0;
        m_result.fontFamilies = m_theme.families;
    }

    void measureChrome()
    {
        m_brandStyle = style(22, kTitleBlue, true);
        m_labelStyle = style(9, kGrey);
        m_labelStyle.font.setLetterSpacing(QFont::AbsoluteSpacing, m_theme.headerLetterSpacing);
        m_labelStyle.wrap = false;
        m_footerStyle = style(8, kGrey);
        m_footerStyle.wrap = false;
        // A throwaway flow used just to measure the brand. The real one needs the content area,
        // which depends on this very height.
        PdfFlow measure(m_geometry, 0, 1, m_rtl, m_device.get());
        // The 42 leaves room for the logo, 32 wide, and a gap of 10. addChrome() draws the brand
        // at the same offset and width, so the two must change together.
        m_brand = measure.paragraph(QStringLiteral("Orvanta"), m_brandStyle, m_width - 42);
        // At least as high as the logo, which is drawn 40 high.
        m_headerHeight = std::max<qreal>(40, m_brand.height);
        // Downwards from the top margin: with a header height of 40 the rule lies at 52 and the
        // content starts at 66.7.
        m_headerRuleY = m_geometry.top + m_headerHeight + 12;
        const qreal contentTop = m_headerRuleY + 0.7 + 14;
        const qreal footerLine = QFontMetricsF(m_footerStyle.font, m_device.get()).height();
        // The footer is worked out upwards from the bottom margin: the text line, 10 of space, the
        // 0.7 rule, then 14 of space. The content therefore ends 24.7 above the footer text.
        m_footerTextY = m_geometry.size.height() - m_geometry.bottom - footerLine;
        m_footerRuleY = m_footerTextY - 10 - 0.7;
        const qreal contentBottom = m_footerRuleY - 14;
        m_flow.emplace(m_geometry, contentTop, contentBottom, m_rtl, m_device.get());
        m_noteStyle = style(10.5, kTitleBlue, false, 2);
    }

    // Distances count only when they hold one leg per pair of stops; the planned total only when
    // every leg can be routed.
    void weighDistances()
    {
        const qsizetype stopCount = m_input.stops.size();
        // Four stops need exactly three legs. With any other number the legs could not be matched
        // to stops, so none is used.
        m_distancesUsed = m_input.includeRoutes && m_input.distances && stopCount >= 2
            && m_input.distances->legs.size() == stopCount - 1;
        // One unusable leg withholds the total, but m_distancesUsed stays true and the rows still
        // print the legs that are usable.
        if (!m_distancesUsed
            || !std::all_of(m_input.distances->legs.begin(), m_input.distances->legs.end(), usableLeg))
            return;
        double sum = 0;
        for (const auto& leg : m_input.distances->legs)
            sum += leg->meters();
        m_planned = sum;
    }

    void titleBlock()
    {
        m_flow->gap(18);
        textBlock(singleLine(m_input.name), style(27, kTitleBlue, true), PdfRole::title);
        // A blank destination is left out together with its gap, and so is a missing start date
        // below.
        if (!isBlank(m_input.planning.destination)) {
            m_flow->gap(8);
            textBlock(singleLine(m_input.planning.destination), style(12, kGrey), PdfRole::destination);
        }
        if (m_input.planning.startsOn) {
            m_flow->gap(8);
            textBlock(m_texts.tourStartDate() + QStringLiteral(": ")
                    + displayDateWithWeekday(*m_input.planning.startsOn, m_texts),
                style(10, kGrey), PdfRole::departure);
        }
    }

    void keyFigures()
    {
        PdfFlow& flow = *m_flow;
        flow.gap(18);
        QList<std::pair<QString, QString>> figures { { m_locale.toString(m_input.days), m_texts.days() },
            { m_locale.toString(m_input.stops.size()), m_texts.myTravels() } };
        if (m_planned)
            figures.append({ kilometres(*m_planned), m_texts.plannedDistance() });
        // The box keeps 16 of padding at both sides and shares the rest evenly. At a width of 500,
        // three figures get 156 each and start at 16, 172 and 328.
        const qreal columnWidth = (m_width - 32) / figures.size();
        PdfBlock box;
        qreal inner = 0;
        // The texts are collected apart because the box's height is known only after the tallest
        // column is measured. The box is then added first, so that it comes before the texts it
        // lies behind.
        PdfBlock labels;
        for (int i = 0; i < figures.size(); ++i) {
            const PdfTextStyle valueStyle = style(21, kTitleBlue, true);
            const PdfTextStyle labelText = style(9, kGrey);
            const PdfParagraph value = flow.paragraph(figures.at(i).first, valueStyle, columnWidth);
            const PdfParagraph label = flow.paragraph(figures.at(i).second, labelText, columnWidth);
            const qreal x = 16 + i * columnWidth;
            flow.addText(labels, value, valueStyle, PdfRole::figureValue, x, columnWidth, 16);
            flow.addText(
                labels, label, labelText, PdfRole::figureLabel, x, columnWidth, 16 + value.height + 4);
            inner = std::max(inner, value.height + 4 + label.height);
        }
        box.height = 16 + inner + 16;
        flow.addShape(
            box, PdfItem::Kind::box, PdfRole::figuresBox, QRectF(0, 0, m_width, box.height), kPaleBlue, 9);
        box.items.append(labels.items);
        flow.place(box);
        // Shown whenever distances were asked for but no total could be formed, even if some legs
        // are known and appear in their rows.
        if (m_input.includeRoutes && m_input.stops.size() >= 2 && !m_planned) {
            flow.gap(10);
            textBlock(m_texts.printDistanceUnavailable(), style(9, kGrey), PdfRole::distanceUnavailable);
        }
        flow.gap(22);
    }

    void tourNotes()
    {
        // Notes made up of spaces or line breaks count as none, so no heading is left standing
        // alone.
        if (!m_input.includeTourNotes || isBlank(m_input.notes))
            return;
        m_flow->gap(16);
        textBlock(m_texts.notes(), style(12, kTitleBlue, true), PdfRole::tourNotesHeading);
        textBlock(printableNoteText(m_input.notes), m_noteStyle, PdfRole::tourNotes);
        m_flow->gap(12);
    }

    // Closes a note that interrupted the timeline, before the next rows begin a table of their
    // own.
    void rule(PdfRole role)
    {
        m_flow->gap(12);
        PdfBlock line;
        line.height = 0.6;
        m_flow->addShape(line, PdfItem::Kind::rule, role, QRectF(0, 0, m_width, 0.6), kRuleGrey);
        m_flow->place(line);
        m_flow->gap(12);
    }

    // The timeline, one table per run of a day's rows; notes interrupt a table.
    void timeline()
    {
        // The timeline's entries point into this copy, so it must live and stay unmodified until
        // the loop ends.
        QList<TourStop> stops = m_input.stops;
        QList<TourInlineNote> notes = m_input.inlineNotes;
        const TourTimeline timeline = tourTimeline(stops, notes);
        // Runs parallel to the timeline: entry i of one belongs to entry i of the other.
        const QList<TourTimelineDay> marks = tourTimelineDays(timeline);
        // Must be set before the first day header, which hands it to dateForDay() along with its
        // own day. It falls back to 1 for an empty timeline or a first entry without a day.
        m_firstDay = marks.isEmpty() || !marks.first().day ? 1 : *marks.first().day;
        for (qsizetype i = 0; i < timeline.size(); ++i) {
            const TourTimelineEntry& entry = timeline.at(i);
            const TourTimelineDay& mark = marks.at(i);
            if (mark.startsDay && mark.day) {
                // dayHeader() overwrites the pending list, so the previous day's rows have to be
                // placed before it runs.
                flushDay();
                dayHeader(*mark.day);
            }
            if (entry.isStop()) {
                const TourStop& stop = *entry.stop;
                // The number comes from the stop's position in the stop list, not in the timeline,
                // so notes in between use up no numbers: stop, note, stop prints 1 and 2.
                // stopRow() also finds the leg by it.
                stopRow(stop, int(entry.stop - stops.data()) + 1);
                stopNotes(stop);
            } else if (m_input.includeTourNotes) {
                // Note text goes straight to the flow, so the rows waiting must be placed first or
                // they would land after it. When notes are left out, this branch is skipped and
                // the table runs on unbroken.
                flushDay();
                m_flow->gap(6);
                PdfTextStyle inlineStyle = m_noteStyle;
                inlineStyle.color = entry.note->red ? kNoteRed : kTitleBlue;
                textBlock(printableNoteText(entry.note->text), inlineStyle, PdfRole::inlineNote);
                rule(PdfRole::noteRule);
            }
        }
        // The last day has no following header to flush it.
        flushDay();
    }

    void flushDay()
    {
        if (m_pending.isEmpty())
            return;
        // The larger figure goes with a table that opens with a day header, which takes up room
        // before the first row.
        m_flow->conditionalBreak(m_pendingHasHeader ? 180 : 110);
        m_flow->placeTable(m_pending, m_pendingHasHeader);
        m_flow->gap(8);
        m_pending.clear();
        // Rows of the same day that follow a note form a further table, without repeating the day
        // header.
        m_pendingHasHeader = false;
    }

    void dayHeader(int day)
    {
        QString text = m_texts.tourDay(day);
        if (const auto date = m_input.planning.dateForDay(day, m_firstDay))
            text += QStringLiteral(" · ") + displayDateWithWeekday(*date, m_texts);
        const PdfTextStyle headerStyle = style(13, kTitleBlue, true);
        const PdfParagraph paragraph = m_flow->paragraph(text, headerStyle, m_width - 24);
        PdfBlock block;
        // 9 of padding above and below the text. A text 18 high gives a box of 36 and, with 10
        // above and 14 below, a block of 60.
        const qreal boxHeight = 9 + paragraph.height + 9;
        m_flow->addShape(block, PdfItem::Kind::box, PdfRole::dayHeaderBox, QRectF(0, 10, m_width, boxHeight),
            kPaleBlue, 6);
        m_flow->addText(block, paragraph, headerStyle, PdfRole::dayHeader, 12, m_width - 24, 10 + 9);
        block.height = 10 + boxHeight + 14;
        // Starts a new list and drops whatever was in the old one, so callers flush first.
        m_pending = { block };
        m_pendingHasHeader = true;
    }

    void stopRow(const TourStop& stop, int number)
    {
        PdfFlow& flow = *m_flow;
        PdfBlock block;
        flow.addShape(block, PdfItem::Kind::circle, PdfRole::stopCircle, QRectF(0, 0, 27, 27), kAccentBlue);
        PdfTextStyle numberStyle = style(10, Qt::white, true);
        numberStyle.alignment = Qt::AlignHCenter;
        numberStyle.wrap = false;
        const PdfParagraph numberText = flow.paragraph(m_locale.toString(number), numberStyle, 27);
        // Centres the number in the circle: a text 13 high starts at 7.
        flow.addText(
            block, numberText, numberStyle, PdfRole::stopNumber, 0, 27, (27 - numberText.height) / 2);
        const qreal x = 27 + 12;
        const qreal columnWidth = m_width - x;
        qreal y = 0;
        // Stacks one text line under the last: `above` is the space before it, and y ends at its
        // lower edge. A line that is not called for therefore leaves no gap.
        auto line = [&](const QString& text, const PdfTextStyle& lineStyle, PdfRole role, qreal above) {
            y += above;
            const PdfParagraph paragraph = flow.paragraph(text, lineStyle, columnWidth);
            flow.addText(block, paragraph, lineStyle, role, x, columnWidth, y);
            y += paragraph.height;
        };
        line(singleLine(stop.place.name), style(13, kTitleBlue, true), PdfRole::stopName, 0);
        if (!isBlank(stop.place.address))
            line(singleLine(stop.place.address), style(10, kGrey), PdfRole::stopAddress, 5);
        const QString location = stopLocation(stop);
        if (!location.isEmpty())
            line(location, style(9, kGrey), PdfRole::stopLocation, 4);
        // Stop n shows the leg that arrives at it, which is leg n - 2 counted from zero: stop 2
        // shows leg 0, and the first stop has none.
        if (number >= 2 && m_distancesUsed && usableLeg(m_input.distances->legs.at(number - 2))) {
            const TravelRoute& leg = *m_input.distances->legs.at(number - 2);
            // usableLeg() has limited the mode to three values, so the last branch can only be
            // transit.
            const QString mode = leg.mode() == QLatin1String("walking") ? m_texts.walking()
                : leg.mode() == QLatin1String("driving")                ? m_texts.driving()
                                                                        : m_texts.transit();
            line(m_texts.printPreviousLeg() + QStringLiteral("  ") + kilometres(leg.meters())
                    + QStringLiteral(" · ") + mode,
                style(9, kAccentBlue), PdfRole::stopLeg, 8);
        }
        // The row is never lower than its circle. A lone name 16 high still gives 27, which puts
        // the rule at 41 and makes the block 53.6 high.
        const qreal contentHeight = std::max<qreal>(27, y);
        flow.addShape(block, PdfItem::Kind::rule, PdfRole::rowRule,
            QRectF(0, contentHeight + 14, m_width, 0.6), kRuleGrey);
        block.height = contentHeight + 14 + 0.6 + 12;
        m_pending.append(block);
    }

    // "City · Country", either left out when blank; a city known to be unavailable says so.
    QString stopLocation(const TourStop& stop) const
    {
        QString city = stop.place.city;
        if (stop.place.cityUnavailable && isBlank(city))
            city = m_texts.noCity();
        // A country without a label prints as it is stored in the place.
        const QString country = m_input.countryLabels.value(stop.place.country, stop.place.country);
        QStringList location;
        for (const QString& part : { city, country }) {
            if (!isBlank(part))
                location.append(singleLine(part.trimmed()));
        }
        return location.join(QStringLiteral(" · "));
    }

    void stopNotes(const TourStop& stop)
    {
        // The stop's tour notes and its place's own notes share one heading and are parted by an
        // empty line. Each has its own switch.
        QStringList parts;
        if (m_input.includeTourNotes && !isBlank(stop.tourNotes))
            parts.append(stop.tourNotes);
        if (m_input.includePlaceNotes && !isBlank(stop.place.notes))
            parts.append(stop.place.notes);
        if (parts.isEmpty())
            return;
        // Places the row of this very stop, appended just before, so that its notes follow it on
        // the page.
        flushDay();
        m_flow->conditionalBreak(60);
        textBlock(m_texts.notes(), style(9, kTitleBlue, true), PdfRole::notesHeading);
        m_flow->gap(5);
        textBlock(printableNoteText(parts.join(QStringLiteral("\n\n"))), m_noteStyle, PdfRole::notes);
        rule(PdfRole::noteRule);
    }

    void addChrome()
    {
        const int total = int(m_result.pages.size());
        // Spans the full page height because header and footer lie outside the content area. It
        // only measures and builds blocks; nothing is placed through it.
        PdfFlow chrome(m_geometry, 0, m_geometry.size.height(), m_rtl, m_device.get());
        const QString label = m_texts.printItinerary().toUpper();
        for (int p = 0; p < total; ++p) {
            PdfBlock block;
            chrome.addShape(
                block, PdfItem::Kind::logo, PdfRole::logo, QRectF(0, m_geometry.top, 32, 40), QColor());
            // Reuses the paragraph from measureChrome() and centres it in the header height, as
            // the label is below.
            chrome.addText(block, m_brand, m_brandStyle, PdfRole::brand, 42, m_width - 42,
                m_geometry.top + (m_headerHeight - m_brand.height) / 2);
            PdfTextStyle trailing = m_labelStyle;
            trailing.alignment = Qt::AlignTrailing;
            // Letter spacing follows the last letter too: keep it inside the margin.
            const qreal labelWidth = m_width - 2 * m_theme.headerLetterSpacing;
            const PdfParagraph labelText = chrome.paragraph(label, trailing, labelWidth);
            chrome.addText(block, labelText, trailing, PdfRole::headerLabel, 0, labelWidth,
                m_geometry.top + (m_headerHeight - labelText.height) / 2);
            chrome.addShape(block, PdfItem::Kind::rule, PdfRole::headerRule,
                QRectF(0, m_headerRuleY, m_width, 0.7), kRuleGrey);
            chrome.addShape(block, PdfItem::Kind::rule, PdfRole::footerRule,
                QRectF(0, m_footerRuleY, m_width, 0.7), kRuleGrey);
            addFooterTexts(chrome, block, p + 1, total);
            // The items carry heights counted from the top of the page, so they join the page
            // directly instead of passing through the flow.
            m_result.pages[p].items.append(block.items);
        }
    }

    // "Page n of m" at the trailing side, the tour's name before it, cut to the room left.
    void addFooterTexts(PdfFlow& chrome, PdfBlock& block, int page, int total) const
    {
        // Laid out first just to learn its width; the aligned copy below is the one that is drawn.
        const PdfParagraph pageText
            = chrome.paragraph(m_texts.printPage(page, total), m_footerStyle, m_width);
        const qreal pageWidth = std::ceil(pageText.width) + 1;
        PdfTextStyle pageStyle = m_footerStyle;
        pageStyle.alignment = Qt::AlignTrailing;
        const PdfParagraph pageLine = chrome.paragraph(m_texts.printPage(page, total), pageStyle, m_width);
        chrome.addText(block, pageLine, pageStyle, PdfRole::footerPage, 0, m_width, m_footerTextY);
        // Leaves 16 between the name and the page number. At a width of 500, a page text 40.2 wide
        // is reserved 42 and the name gets 442.
        const qreal nameWidth = std::max<qreal>(0, m_width - pageWidth - 16);
        // Cut with the same font and device that lay the line out, so the shortened name matches
        // the measured room.
        const QString name = QFontMetricsF(m_footerStyle.font, m_device.get())
                                 .elidedText(singleLine(m_input.name), Qt::ElideRight, nameWidth);
        const PdfParagraph nameLine = chrome.paragraph(name, m_footerStyle, nameWidth);
        chrome.addText(block, nameLine, m_footerStyle, PdfRole::footerName, 0, nameWidth, m_footerTextY);
    }

    // Held by reference: the input and the texts must outlive the composer.
    const TourPdfInput& m_input;
    const AppLocalizations& m_texts;
    const QString m_script;
    const bool m_rtl;
    const QLocale m_locale;
    const PdfPageGeometry m_geometry;
    const std::shared_ptr<QPaintDevice> m_device;
    // Computed from m_geometry in the constructor, so it must stay declared after it; members are
    // initialised in declaration order.
    const qreal m_width;
    PdfTheme m_theme;
    TourPdfLayout m_result;

    // The page's chrome, measured before the content.
    PdfTextStyle m_brandStyle, m_labelStyle, m_footerStyle, m_noteStyle;
    PdfParagraph m_brand;
    qreal m_headerHeight = 0, m_headerRuleY = 0, m_footerTextY = 0, m_footerRuleY = 0;
    // Empty until measureChrome() knows the content area; every method that places content needs
    // it filled.
    std::optional<PdfFlow> m_flow;

    bool m_distancesUsed = false;
    // Set only when each leg is usable, so a partial sum is never shown as the total.
    std::optional<double> m_planned;
    int m_firstDay = 1;
    // The rows of the day being laid out, placed as one table.
    QList<PdfBlock> m_pending;
    bool m_pendingHasHeader = false;
};

} // namespace

TourPdfLayout layoutTourPdf(const TourPdfInput& input, const AppLocalizations& texts)
{
    return TourPdfComposer(input, texts).compose();
}

namespace {

// QPdfWriter writes no author; the document information gets one, and the cross-reference table
// is moved along with the bytes after it.
QByteArray withAuthor(QByteArray pdf, const QByteArray& author)
{
    const qsizetype at = pdf.lastIndexOf("/Creator ");
    const qsizetype xref = pdf.lastIndexOf("\nxref\n");
    // Without a creator entry, or without a cross-reference table after it, the bytes go back
    // unchanged.
    if (at < 0 || xref < at)
        return pdf;
    // The author is written unescaped into a PDF string, so it must hold no backslash or
    // unbalanced parenthesis. For "Orvanta" the entry is 18 bytes long, and everything from `at`
    // onwards moves by that much.
    const QByteArray entry = "/Author (" + author + ")\n";
    const qsizetype delta = entry.size();
    pdf.insert(at, entry);
    // "xref", "0 N", then N entries of 20 bytes: ten digits of offset, generation, "n" or "f".
    const qsizetype header = xref + delta + 6;
    const qsizetype headerEnd = pdf.indexOf('\n', header);
    // The second number of "0 N" is the entry count. If it cannot be read it becomes 0 and no
    // entry is touched.
    const qlonglong count = pdf.mid(header, headerEnd - header).split(' ').value(1).trimmed().toLongLong();
    qsizetype pos = headerEnd + 1;
    for (qlonglong i = 0; i < count && pos + 20 <= pdf.size(); ++i, pos += 20) {
        // Ten digits, a space, five digits and a space put the type letter at index 17. Free
        // entries hold no file offset in their first field, so they are skipped.
        if (pdf.at(pos + 17) != 'n')
            continue;
        bool ok = false;
        const qlonglong offset = pdf.mid(pos, 10).toLongLong(&ok);
        // Stored offsets still describe the bytes before the insertion, so they are compared with
        // the old position. Objects that start earlier stay put, among them the one that received
        // the entry. With 18 bytes added, 0000001000 becomes 0000001018; the padding keeps each
        // entry at 20 bytes.
        if (ok && offset > at)
            pdf.replace(pos, 10, QByteArray::number(offset + delta).rightJustified(10, '0'));
    }
    const qsizetype start = pdf.lastIndexOf("startxref\n");
    if (start >= 0) {
        // Skips the ten bytes of "startxref" and its line break.
        const qsizetype numberAt = start + 10;
        const qsizetype end = pdf.indexOf('\n', numberAt);
        bool ok = false;
        const qlonglong offset = pdf.mid(numberAt, end - numberAt).toLongLong(&ok);
        // The table lies after the insertion, so its offset moves without a comparison. This
        // number has no fixed width and may gain a digit.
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

// The input is taken by value and lives in the coroutine, while `texts` is a reference that must
// outlive the task. There is no co_await, so layout and painting run in one go.
QCoro::Task<QByteArray> buildTourPdf(TourPdfInput input, const AppLocalizations& texts)
{
    const TourPdfLayout layout = layoutTourPdf(input, texts);
    co_return renderTourPdf(layout);
}

} // namespace orvanta
