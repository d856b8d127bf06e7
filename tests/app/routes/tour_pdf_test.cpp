/*
 * Checks the tour PDF at three levels: the small text and font helpers, the layout as pages of
 * items tagged with a role, and the finished file. Builders make inputs of evenly spaced stops and
 * uniform legs, which a test then bends to its case. Layout tests filter the items by role and
 * compare texts, order or rectangles, so they need no drawn page. The last test writes the bytes
 * of buildTourPdf to disk and reads them back through the Poppler command line tools, which must
 * therefore be installed. Tests share no state.
 */
#include "app_localizations.h"
#include "core/errors.h"
#include "routes/tour_pdf.h"
#include "support/task_wait.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

using namespace orvanta;
using orvanta::test::waitForTask;

namespace {

// Chooses the wording alone. The language of the document is a separate field, input.language, so
// a test that wants both to agree has to set both. The caller owns the result and keeps it in a
// local until the layout or the task that reads it is done.
std::unique_ptr<AppLocalizations> catalogue(const char* code)
{
    return lookupAppLocalizations(LocaleTag::parse(QString::fromLatin1(code)));
}

// The name goes in twice, into the place and into the stop itself. Tests that later change
// stops[i].place leave the stop's own copy as it was built here.
TourStop stop(const QString& name, double latitude, double longitude, int day = 1)
{
    SavedPlace place;
    place.name = name;
    place.point = { latitude, longitude };
    place.city = QStringLiteral("Lyon");
    place.country = QStringLiteral("FR");
    return TourStop(place, name, std::nullopt, day);
}

// Days come from integer division: tour(4, 2) gives days 1, 1, 2, 2 and tour(12, 3) runs to day 4.
// The default of 100 keeps up to 100 stops on day 1. Neighbouring stops lie 0.01 degrees of
// latitude apart, so no two share a point unless a test makes them.
TourPdfInput tour(int stops, int stopsPerDay = 100)
{
    TourPdfInput input;
    input.name = QStringLiteral("Rhône trip");
    // Fixed, whatever days the stops fall on. FiguresAndLegs reads this 2 back as its first
    // figure.
    input.days = 2;
    input.countryLabels.insert(QStringLiteral("FR"), QStringLiteral("France"));
    for (int i = 0; i < stops; ++i)
        input.stops.append(
            stop(QStringLiteral("Stop %1").arg(i + 1), 45 + i * 0.01, 4.8, 1 + i / stopsPerDay));
    return input;
}

// The missing index counts from zero, and -1 matches no leg. A gap is appended as an empty
// optional rather than skipped, so the list keeps its length and legs(5, 2) still has five
// entries, the third of them unknown.
TourDistanceResult legs(int count, int missing = -1)
{
    TourDistanceResult result;
    for (int i = 0; i < count; ++i) {
        if (i == missing)
            result.legs.append(std::nullopt);
        else
            result.legs.append(TravelRoute(1250, QStringLiteral("driving"), 60.0));
    }
    return result;
}

// Collects over the whole document in page order and then item order, so first() is the earliest
// such item and the size counts across page breaks.
QStringList roleTexts(const TourPdfLayout& layout, PdfRole role)
{
    QStringList texts;
    for (const PdfPage& page : layout.pages) {
        for (const PdfItem& item : page.items) {
            if (item.role == role)
                texts.append(item.text);
        }
    }
    return texts;
}

// The content roles of one page in reading order.
QList<PdfRole> pageRoles(const PdfPage& page, const QList<PdfRole>& wanted)
{
    QList<PdfRole> roles;
    for (const PdfItem& item : page.items) {
        if (wanted.contains(item.role))
            roles.append(item.role);
    }
    return roles;
}

// Blocks for up to 30 seconds. A program that can't be started gives an empty string, and neither
// the exit code nor the error stream is passed on, so callers have to judge by the output.
QString run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(30000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

} // namespace

// Characters that file systems refuse, and control characters, become one underscore each, while
// outer spaces are trimmed. The line feed at the end of "a\0b\tc\n" must come out as an
// underscore, so it may not be trimmed away as white space first. The name is cut at 100 code
// points, not counting the prefix and the extension.
TEST(TourPdf, FileNames)
{
    const QString longName(150, QLatin1Char('a'));
    // One code point, but two UTF-16 units in a QString, which is what makes it useful for testing
    // where the cut falls.
    const QString emoji = QStringLiteral("\U0001F30D");
    // 101 code points: the emoji is the one too many and has to go as a whole.
    const QString hundredThenEmoji = QString(100, QLatin1Char('b')) + emoji;
    // 99 letters, the emoji and a "d" are 101 code points but 102 UTF-16 units. A cut after 100
    // units would keep half of the surrogate pair and leave an invalid string.
    const QString ninetyNineThenEmoji = QString(99, QLatin1Char('c')) + emoji + QStringLiteral("d");
    const struct {
        QString name;
        QString expected;
    } cases[] = {
        { QStringLiteral("Paris: day 1/2"), QStringLiteral("Orvanta - Paris_ day 1_2.pdf") },
        { QStringLiteral("<a>\"b\\c|d?e*"), QStringLiteral("Orvanta - _a__b_c_d_e_.pdf") },
        { QString(), QStringLiteral("Orvanta - .pdf") },
        { QStringLiteral("  Lyon  "), QStringLiteral("Orvanta - Lyon.pdf") },
        { QStringLiteral("a") + QChar(u'\0') + QStringLiteral("b\tc\n"),
            QStringLiteral("Orvanta - a_b_c_.pdf") },
        { longName, QStringLiteral("Orvanta - ") + QString(100, QLatin1Char('a')) + QStringLiteral(".pdf") },
        { hundredThenEmoji,
            QStringLiteral("Orvanta - ") + QString(100, QLatin1Char('b')) + QStringLiteral(".pdf") },
        // 101 code points ending in an emoji: the emoji is the hundredth, kept whole.
        { ninetyNineThenEmoji,
            QStringLiteral("Orvanta - ") + QString(99, QLatin1Char('c')) + emoji + QStringLiteral(".pdf") },
    };
    for (const auto& c : cases)
        EXPECT_EQ(tourPdfFilename(c.name), c.expected) << c.name.toStdString();
}

// A CR LF pair is one break and a lone CR is one too, so the pair has to be recognised before
// single CRs are. In "\r\r\n" the first CR stands alone and the rest is a pair, giving two breaks,
// not three. A tab becomes four spaces.
TEST(TourPdf, PrintableNoteText)
{
    const std::pair<QString, QString> cases[] = {
        { QStringLiteral("a\r\nb\tc"), QStringLiteral("a\nb    c") },
        { QStringLiteral("a\rb\n\rc"), QStringLiteral("a\nb\n\nc") },
        { QStringLiteral("\r\r\n"), QStringLiteral("\n\n") },
        { QStringLiteral("plain"), QStringLiteral("plain") },
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(printableNoteText(text), expected);
}

// For Arabic and Hebrew the family of the script comes first and Noto Sans second; for the other
// languages listed it is the reverse. Languages without a script of their own here give an empty
// string and have the symbol font in second place.
TEST(TourPdf, ScriptAndFontsPerLanguage)
{
    const struct {
        const char* language;
        const char* script;
        bool rtl;
        QStringList primaryFamilies; // the first families of the document's font
    } cases[] = {
        { "ar", "Arabic", true, { "Noto Sans Arabic", "Noto Sans" } },
        { "he", "Hebrew", true, { "Noto Sans Hebrew", "Noto Sans" } },
        { "hi", "Devanagari", false, { "Noto Sans", "Noto Sans Devanagari" } },
        { "th", "Thai", false, { "Noto Sans", "Noto Sans Thai" } },
        { "zh", "SC", false, { "Noto Sans", "Noto Sans CJK SC" } },
        { "ja", "JP", false, { "Noto Sans", "Noto Sans CJK JP" } },
        { "ko", "KR", false, { "Noto Sans", "Noto Sans CJK KR" } },
        { "pt-BR", "", false, { "Noto Sans", "Noto Sans Symbols2" } },
        { "en", "", false, { "Noto Sans", "Noto Sans Symbols2" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        const QString language = QString::fromLatin1(c.language);
        EXPECT_EQ(tourPdfScript(language), QString::fromLatin1(c.script));
        EXPECT_EQ(tourPdfRightToLeft(language), c.rtl);
        const QStringList assets = tourPdfFontAssets(language);
        // The simplified Chinese font is there for each language, as a fallback where it isn't the
        // main one. For "zh" it is both, and must still be listed once.
        EXPECT_EQ(assets.count(QStringLiteral("assets/fonts/NotoSansSC-Regular.ttf")), 1);
        EXPECT_TRUE(assets.contains(QStringLiteral("assets/fonts/NotoSansSymbols2-Regular.ttf")));
        TourPdfInput input = tour(1);
        input.language = language;
        const auto texts = catalogue(c.language);
        const TourPdfLayout layout = layoutTourPdf(input, *texts);
        EXPECT_EQ(layout.fontFamilies.mid(0, 2), c.primaryFamilies);
        EXPECT_EQ(layout.fontFamilies.count(QStringLiteral("Noto Sans CJK SC")), 1);
        // A set drops duplicates, so equal sizes mean that no family is named twice.
        EXPECT_EQ(QSet<QString>(layout.fontFamilies.begin(), layout.fontFamilies.end()).size(),
            layout.fontFamilies.size());
    }
}

// Layout itself throws, before any task is started. The message names the base Noto Sans file
// although the language is Thai, which fixes the order of the check: the base font is looked for
// before the font of the script.
TEST(TourPdf, MissingFontFails)
{
    TourPdfInput input = tour(2);
    input.language = QStringLiteral("th");
    input.fonts.notoDirectory = QStringLiteral("/nonexistent");
    const auto texts = catalogue("en");
    // FAIL records the failure and returns from the test, so the handler below doesn't see it. An
    // exception of another type isn't caught here and fails the test as well.
    try {
        layoutTourPdf(input, *texts);
        FAIL() << "built without fonts";
    } catch (const StateError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("Missing font: assets/fonts/NotoSans-Regular.ttf"));
    }
}

// A total appears when the number of legs is one less than the number of stops and none of them is
// missing. One gap among five legs takes away the total and brings the sentence, but the four
// known legs keep their lines. With four legs for six stops none of the lines is shown.
TEST(TourPdf, FiguresAndLegs)
{
    const auto texts = catalogue("en");
    const QString unavailable = QStringLiteral("Total distance is unavailable for some legs.");
    struct Case {
        const char* name;
        TourPdfInput input;
        // In order: the days, the stops and, where it is known, the total distance. A missing
        // third value means that no total is printed.
        QStringList figures;
        // Used as a yes or no: whether the sentence about the unavailable distance is expected.
        int sentences;
        int legLines;
    };
    TourPdfInput one = tour(1);
    one.includeRoutes = true;
    // An empty result is complete for a single stop, which has no legs, so neither a total nor the
    // sentence may appear.
    one.distances = TourDistanceResult {};
    TourPdfInput same = tour(2);
    // Zero is a known distance, not a missing one: the total must read "0.0 km" and the leg keep
    // its line.
    same.stops[1].place.point = same.stops[0].place.point;
    same.includeRoutes = true;
    same.distances = TourDistanceResult { { TravelRoute(0, QStringLiteral("driving"), 0.0) } };
    TourPdfInput oneMissing = tour(6);
    oneMissing.includeRoutes = true;
    oneMissing.distances = legs(5, 2);
    TourPdfInput complete = tour(6);
    complete.includeRoutes = true;
    complete.distances = legs(5);
    TourPdfInput mismatched = tour(6);
    mismatched.includeRoutes = true;
    mismatched.distances = legs(4);
    // Distances are supplied but includeRoutes isn't set, so they must leave no trace in the
    // figures or under the stops.
    TourPdfInput routesOff = tour(6);
    routesOff.distances = legs(5);
    const QList<Case> cases {
        { "one stop", one, { "2", "1" }, 0, 0 },
        { "same point", same, { "2", "2", "0.0 km" }, 0, 1 },
        { "one leg missing of five", oneMissing, { "2", "6" }, 1, 4 },
        { "every leg", complete, { "2", "6", "6.3 km" }, 0, 5 },
        { "legs not matching the stops", mismatched, { "2", "6" }, 1, 0 },
        { "routes not included", routesOff, { "2", "6" }, 0, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TourPdfLayout layout = layoutTourPdf(c.input, *texts);
        EXPECT_EQ(roleTexts(layout, PdfRole::figureValue), c.figures);
        // Joining checks the count as well as the words: a second copy of the sentence would make
        // the string longer, and no copy gives an empty string, which equals the null one.
        EXPECT_EQ(roleTexts(layout, PdfRole::distanceUnavailable).join(QLatin1Char(' ')),
            c.sentences ? unavailable : QString());
        const QStringList legLines = roleTexts(layout, PdfRole::stopLeg);
        EXPECT_EQ(legLines.size(), c.legLines);
        for (const QString& line : legLines)
            EXPECT_TRUE(line.startsWith(QStringLiteral("From previous stop  "))) << line.toStdString();
    }
    // 1250 m is exactly 1.25 km and has to round up to 1.3, as the total of 6250 m has to give
    // 6.3. Formatting that rounds exact halves to the even digit would print 1.2 and 6.2.
    EXPECT_EQ(roleTexts(layoutTourPdf(complete, *texts), PdfRole::stopLeg).first(),
        QStringLiteral("From previous stop  1.3 km · Driving"));
}

// Stops 1 and 2 fall on day 1, stops 3 and 4 on day 2. The inline note at position 1 comes after
// the first stop, and the place notes hang under stop 3, between its name and stop 4.
TEST(TourPdf, TimelineTablesAndNotes)
{
    const auto texts = catalogue("en");
    TourPdfInput input = tour(4, 2);
    input.includeTourNotes = true;
    input.includePlaceNotes = true;
    input.stops[2].place.notes = QStringLiteral("Bring a\r\nb\tc");
    // Between the first two stops, same day.
    const TourInlineNote note(1, std::nullopt, QStringLiteral("Lunch break"), true);
    input.inlineNotes = { note };
    const TourPdfLayout layout = layoutTourPdf(input, *texts);
    // Other roles, such as figures and footers, are filtered out, so the comparison covers the
    // timeline alone.
    QList<PdfRole> order;
    for (const PdfPage& page : layout.pages)
        order += pageRoles(page,
            { PdfRole::dayHeader, PdfRole::stopName, PdfRole::inlineNote, PdfRole::notesHeading,
                PdfRole::notes });
    // The stop after a same-day note continues the day without a header; the notes split at the line feed.
    const QList<PdfRole> expected { PdfRole::dayHeader, PdfRole::stopName, PdfRole::inlineNote,
        PdfRole::stopName, PdfRole::dayHeader, PdfRole::stopName, PdfRole::notesHeading, PdfRole::notes,
        PdfRole::notes, PdfRole::stopName };
    EXPECT_EQ(order, expected);
    EXPECT_EQ(roleTexts(layout, PdfRole::dayHeader), QStringList({ "Day 1", "Day 2" }));
    QStringList noteLines = roleTexts(layout, PdfRole::notes);
    // The text of a laid-out line may still carry Qt's line separator character, which isn't
    // visible but would make the comparison fail.
    for (QString& line : noteLines)
        line.remove(QChar::LineSeparator);
    EXPECT_EQ(noteLines, QStringList({ "Bring a", "b    c" }));

    // Without tour notes, inline notes are left out.
    input.includeTourNotes = false;
    EXPECT_TRUE(roleTexts(layoutTourPdf(input, *texts), PdfRole::inlineNote).isEmpty());
}

// All 30 stops are on day 1, so one table has to run over the page breaks.
TEST(TourPdf, DayTableRepeatsItsHeaderOnEveryPage)
{
    const auto texts = catalogue("en");
    TourPdfInput input = tour(30);
    input.planning.startsOn = QDate(2025, 6, 14);
    const TourPdfLayout layout = layoutTourPdf(input, *texts);
    // At least three pages are needed for a middle one, where the table neither starts nor ends.
    // On a single page the loop would prove nothing about repeating.
    ASSERT_GE(layout.pages.size(), 3);
    for (const PdfPage& page : layout.pages) {
        const QList<PdfRole> roles = pageRoles(page, { PdfRole::dayHeader, PdfRole::stopName });
        ASSERT_FALSE(roles.isEmpty());
        EXPECT_EQ(roles.first(), PdfRole::dayHeader);
        EXPECT_EQ(roles.count(PdfRole::dayHeader), 1);
    }
    // The start date is what adds the weekday and date to the label; without it the header is just
    // "Day 1", as in the timeline test.
    EXPECT_EQ(roleTexts(layout, PdfRole::dayHeader).first(), QStringLiteral("Day 1 · Sat, Jun 14, 2025"));
    // Exactly 30 names: no row may be lost at a page break or drawn on both sides of it.
    EXPECT_EQ(roleTexts(layout, PdfRole::stopName).size(), 30);
    const QStringList footers = roleTexts(layout, PdfRole::footerPage);
    EXPECT_EQ(footers.first(), QStringLiteral("Page 1 of %1").arg(layout.pages.size()));
}

// Tests the flow without a document, on pages whose usable height runs from 0 to a round number,
// so that each break can be worked out by hand.
TEST(TourPdfFlow, ConditionalBreaksAndTables)
{
    // The flows below get a raw pointer to this device, so it is declared first and outlives them.
    const auto device = pdfMeasureDevice();
    const PdfPageGeometry geometry;
    // Remaining space against the thresholds the document uses (day 180, continuation 110, notes 60).
    const struct {
        qreal used;
        qreal need;
        bool breaks;
    } breaks[] = { { 230, 180, true }, { 210, 180, false }, { 300, 110, true }, { 290, 110, false },
        { 350, 60, true }, { 340, 60, false } };
    for (const auto& c : breaks) {
        PdfFlow flow(geometry, 0, 400, false, device.get());
        flow.gap(c.used);
        flow.conditionalBreak(c.need);
        EXPECT_EQ(flow.pages().size(), c.breaks ? 2 : 1) << c.used << " " << c.need;
    }

    // A header of 50 and two rows of 100 take 250 of the 300; a third row would reach 350. Six
    // rows therefore make three pages of two, each opened by the header.
    PdfFlow flow(geometry, 0, 300, false, device.get());
    QList<PdfBlock> rows;
    for (int i = 0; i < 7; ++i) {
        PdfBlock row;
        row.height = i == 0 ? 50 : 100;
        // The rectangle is relative to its own block and starts at 0 in each row. Placing the
        // table has to move it to its position on the page, which the checks on top and bottom
        // below rely on.
        flow.addShape(row, PdfItem::Kind::box, i == 0 ? PdfRole::dayHeaderBox : PdfRole::stopCircle,
            QRectF(0, 0, 10, row.height), Qt::black);
        rows.append(row);
    }
    flow.placeTable(rows, true);
    const QList<PdfPage> pages = flow.pages();
    ASSERT_EQ(pages.size(), 3);
    for (const PdfPage& page : pages) {
        EXPECT_EQ(page.items.first().role, PdfRole::dayHeaderBox);
        EXPECT_EQ(page.items.first().rect.top(), 0);
        // Rows are moved whole to the next page and never run over the lower edge.
        for (const PdfItem& item : page.items)
            EXPECT_LE(item.rect.bottom(), 300);
    }
}

// The circle and the logo touch the left margin in English and the right one in Arabic and Hebrew.
// The name keeps the same distance of 39 from that margin in both directions, so a change to the
// column width has to be made here too.
TEST(TourPdf, RightToLeftMirrorsPositions)
{
    const PdfPageGeometry geometry;
    for (const char* language : { "en", "ar", "he" }) {
        SCOPED_TRACE(language);
        const auto texts = catalogue(language);
        TourPdfInput input = tour(2);
        input.language = QString::fromLatin1(language);
        const TourPdfLayout layout = layoutTourPdf(input, *texts);
        const bool rtl = tourPdfRightToLeft(input.language);
        for (const PdfItem& item : layout.pages.first().items) {
            if (item.role == PdfRole::stopCircle || item.role == PdfRole::logo) {
                if (rtl)
                    EXPECT_NEAR(item.rect.right(), geometry.size.width() - geometry.right, 0.01);
                else
                    EXPECT_NEAR(item.rect.left(), geometry.left, 0.01);
            }
            if (item.role == PdfRole::stopName) {
                // The name reads from the side of the circle.
                if (rtl)
                    EXPECT_NEAR(item.rect.right(), geometry.size.width() - geometry.right - 39, 1);
                else
                    EXPECT_NEAR(item.rect.left(), geometry.left + 39, 1);
            }
        }
    }
}

// Puts many kinds of bad input into one tour and asks that layout neither throws nor lets an item
// leave the margins.
TEST(TourPdf, BadInputStaysOnThePage)
{
    const auto texts = catalogue("en");
    TourPdfInput input = tour(12, 3);
    // The hexadecimal escape ends at the slash because that isn't a hex digit; a letter from a to
    // f in its place would be read as part of the number.
    input.name = QStringLiteral("Bad\x01/name\t") + QString(150, QLatin1Char('x'));
    input.days = 2; // stops run to day 4
    input.includeTourNotes = true;
    input.includePlaceNotes = true;
    QString notes;
    // Each round adds 88 UTF-16 units: a CR LF, a tab, an emoji, Japanese, Arabic, a run of 60
    // letters with no place to wrap, and a lone CR. 228 rounds give 20064 units, enough to carry
    // the notes over several pages.
    while (notes.size() < 20000)
        notes += QStringLiteral("Line\r\nwith\ttab \U0001F600 東京 مرحبا ") + QString(60, QLatin1Char('w'))
            + QLatin1Char('\r');
    input.notes = notes;
    input.stops[3].place.notes = notes.left(5000);
    // Neither value is a possible latitude or longitude, yet the stop must still be laid out.
    input.stops[5].place.point = { 200, -500 };
    // The positions 100 to 102 lie far beyond the 12 stops. The notes must still be printed, and
    // the count after the loop checks that all three are.
    for (int i = 0; i < 3; ++i) {
        input.inlineNotes.append(
            TourInlineNote(100 + i, std::nullopt, QStringLiteral("Past the end %1").arg(i)));
    }
    const TourPdfLayout layout = layoutTourPdf(input, *texts);
    const PdfPageGeometry geometry;
    ASSERT_GT(layout.pages.size(), 5);
    for (const PdfPage& page : layout.pages) {
        // No role is exempt, so headers and footers have to stay inside the margins too. Half a
        // unit is allowed for rounding.
        for (const PdfItem& item : page.items) {
            EXPECT_GE(item.rect.left(), geometry.left - 0.5);
            EXPECT_LE(item.rect.right(), geometry.size.width() - geometry.right + 0.5)
                << int(item.role) << " " << item.text.toStdString();
            EXPECT_GE(item.rect.top(), geometry.top - 0.5);
            EXPECT_LE(item.rect.bottom(), geometry.size.height() - geometry.bottom + 0.5);
        }
    }
    EXPECT_EQ(roleTexts(layout, PdfRole::inlineNote).size(), 3);
    // The checks so far stop at the layout. This one drives the same input through the drawing
    // step as well and looks for the marker that opens a PDF file.
    const QByteArray pdf = waitForTask(buildTourPdf(input, *texts));
    EXPECT_TRUE(pdf.startsWith("%PDF-"));
}

// Follows three languages through the whole path: build, save, then inspect the metadata, the
// fonts and the extracted text with separate tools.
TEST(TourPdf, ReadsBackWithPoppler)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const struct {
        const char* language;
        QString name;
    } documents[] = {
        { "en", QStringLiteral("Rhône trip") },
        { "ja", QStringLiteral("東京の旅") },
        { "ar", QStringLiteral("رحلة القاهرة") },
    };
    for (const auto& d : documents) {
        SCOPED_TRACE(d.language);
        const auto texts = catalogue(d.language);
        // Twelve stops a day put stops 1 to 12 on day 1, 13 to 24 on day 2 and 25 to 30 on day 3,
        // the three days searched for at the end.
        TourPdfInput input = tour(30, 12);
        input.language = QString::fromLatin1(d.language);
        input.name = d.name;
        // A place named with an emoji, as people name them.
        input.stops[1].place.name += QStringLiteral(" \U0001F305");
        const QByteArray pdf = waitForTask(buildTourPdf(input, *texts));
        const QString file = dir.filePath(QString::fromLatin1(d.language) + QStringLiteral(".pdf"));
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(pdf);
        // Closing flushes what Qt still buffers; a tool started before that could read a shortened
        // file.
        out.close();

        // The first page as a picture, for a reader to look at.
        const QString renders = QStringLiteral(ORVANTA_RENDER_DIR);
        QDir().mkpath(renders);
        // Nothing is asserted on the picture. It goes to the render folder, not the temporary one,
        // so it is still there after the test, and -singlefile keeps the page number out of its
        // name.
        run(QStringLiteral("pdftoppm"),
            { QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("60"), QStringLiteral("-f"),
                QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("1"), QStringLiteral("-singlefile"),
                file, renders + QStringLiteral("/tour-pdf-") + QString::fromLatin1(d.language) });

        const QString info = run(QStringLiteral("pdfinfo"), { file });
        const QRegularExpressionMatch pagesMatch
            = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(info);
        // Also stops the test here when pdfinfo gave no output, for instance because it couldn't
        // be started.
        ASSERT_TRUE(pagesMatch.hasMatch()) << info.toStdString();
        const int pages = pagesMatch.captured(1).toInt();
        EXPECT_GE(pages, 2);
        // The multiline option lets ^ and $ match at each line of the output, not just at its
        // ends. A field that is absent gives an empty string and so fails the comparison.
        auto field = [&](const char* name) {
            return QRegularExpression(
                QStringLiteral("^%1:\\s+(.*)$").arg(QLatin1String(name)), QRegularExpression::MultilineOption)
                .match(info)
                .captured(1);
        };
        EXPECT_EQ(field("Title"), d.name);
        EXPECT_EQ(field("Author"), QStringLiteral("Orvanta"));
        EXPECT_EQ(field("Creator"), QStringLiteral("Orvanta"));

        const QString fonts = run(QStringLiteral("pdffonts"), { file });
        // The place's emoji is drawn in a face that has it, not left blank.
        EXPECT_TRUE(fonts.contains(QStringLiteral("Symbola"))) << fonts.toStdString();
        // The first two lines of pdffonts are the column titles and the rule beneath them.
        const QStringList rows = fonts.split(QLatin1Char('\n'), Qt::SkipEmptyParts).mid(2);
        ASSERT_FALSE(rows.isEmpty());
        for (const QString& row : rows) {
            // name type encoding emb sub uni object ID: "yes" for embedded.
            const QStringList columns = row.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            // Columns are counted from the end because a font type such as "CID TrueType" contains
            // a space. The object ID takes the last two, uni, sub and emb come before it, so emb
            // is fifth from the end.
            ASSERT_GE(columns.size(), 6);
            EXPECT_EQ(columns.at(columns.size() - 5), QStringLiteral("yes")) << row.toStdString();
        }

        for (int page = 1; page <= pages; ++page) {
            const QString text = run(QStringLiteral("pdftotext"),
                { QStringLiteral("-layout"), QStringLiteral("-f"), QString::number(page),
                    QStringLiteral("-l"), QString::number(page), file, QStringLiteral("-") });
            if (QLatin1String(d.language) == QLatin1String("en"))
                EXPECT_TRUE(text.contains(QStringLiteral("Page %1 of %2").arg(page).arg(pages))) << page;
        }
        const QString whole
            = run(QStringLiteral("pdftotext"), { QStringLiteral("-layout"), file, QStringLiteral("-") });
        // pdftotext gives Arabic in presentation forms and with directional marks.
        icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(whole.toStdString());
        // ICU functions do nothing when handed a status that already holds an error, so it has to
        // start at zero.
        UErrorCode status = U_ZERO_ERROR;
        const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
        ASSERT_TRUE(U_SUCCESS(status));
        const icu::UnicodeString normal = nfkc->normalize(unicode, status);
        std::string utf8;
        normal.toUTF8String(utf8);
        QString readable = QString::fromStdString(utf8);
        // These invisible marks can stand between letters or words and would hide a name from a
        // plain search.
        readable.remove(
            QRegularExpression(QStringLiteral("[\\x{200E}\\x{200F}\\x{202A}-\\x{202E}\\x{2066}-\\x{2069}]")));
        // Each search starts where the last stop was found, which makes the order part of the
        // check. After a miss the position stays, so one lost stop doesn't make the later ones
        // fail with it.
        qsizetype at = 0;
        for (int i = 1; i <= 30; ++i) {
            const qsizetype next = readable.indexOf(QStringLiteral("Stop %1").arg(i), at);
            EXPECT_GE(next, at) << "stop " << i;
            if (next >= 0)
                at = next;
        }
        // Right-to-left lines come back in visual order: the day's words are looked for on one line.
        const QStringList lines = readable.split(QLatin1Char('\n'));
        for (int day = 1; day <= 3; ++day) {
            const QStringList words = texts->tourDay(day).split(QLatin1Char(' '), Qt::SkipEmptyParts);
            const bool found = std::any_of(lines.begin(), lines.end(), [&](const QString& line) {
                return std::all_of(
                    words.begin(), words.end(), [&](const QString& word) { return line.contains(word); });
            });
            EXPECT_TRUE(found) << texts->tourDay(day).toStdString();
        }
        EXPECT_TRUE(readable.contains(d.name)) << readable.left(400).toStdString();
    }
}
