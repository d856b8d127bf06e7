// A journey's expenses as rows and as a PDF, read back with poppler-utils: the rows of each kind of
// entry, the document information, header and page numbers on every page, the section order, the
// reading direction, notes that run over pages, and the script fonts of Japanese and Chinese.
#include "app_localizations.h"
#include "journeys/journey_export.h"
#include "support/supabase.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <gtest/gtest.h>
#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

using namespace orvanta;

namespace {

Json member(const char* id, const char* name)
{
    return Json { { "id", id }, { "name", name } };
}

// The entries lie under "body", next to the members. The group's currency is EUR, which is what
// entries without a currency of their own are shown in.
Json groupOf(Json entries, Json members = Json::array({ member("m1", "Ada"), member("m2", "Bo") }),
    const char* name = "Lisbon")
{
    return Json { { "id", "g1" }, { "name", name }, { "currency", "EUR" }, { "role", "owner" },
        { "revision", 1 }, { "members", std::move(members) },
        { "body", Json { { "entries", std::move(entries) } } } };
}

// Amounts are whole minor units, so 1000 reads as "10.00". Payers are a list of member and amount,
// while shares are an object from member id to amount; both must add up to the amount for the
// ledger to accept the expense.
Json expense(qint64 amount, Json payers, Json shares)
{
    return Json { { "kind", "expense" }, { "date", "2026-05-02" }, { "title", "Dinner" },
        { "amount", amount }, { "payers", std::move(payers) }, { "shares", std::move(shares) },
        { "status", "confirmed" } };
}

// Besides a member's id, "cash" is used here to let the common fund pay.
Json payer(const char* id, qint64 amount)
{
    return Json { { "member", id }, { "amount", amount } };
}

// The extra fields are merged last and win over the defaults, which is how the pending refund
// below replaces the status "confirmed".
Json entry(const char* kind, qint64 amount, Json extra = Json::object())
{
    Json record { { "kind", kind }, { "date", "2026-05-01" }, { "title", "Move" }, { "amount", amount },
        { "status", "confirmed" } };
    record.update(extra);
    return record;
}

std::unique_ptr<AppLocalizations> texts(const char* language = "en")
{
    return lookupAppLocalizations(LocaleTag { QString::fromLatin1(language) });
}

// Returns standard output alone. A program that is missing or prints nothing there gives an empty
// string, which then fails the callers' checks on the text instead of stopping the test here.
QString run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(60000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

// pdftotext gives Arabic in presentation forms and with directional marks.
QString readable(const QString& text)
{
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text.toStdString());
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
    // Compatibility normalization turns the presentation forms back into ordinary Arabic letters,
    // so the text can be compared with strings as they are typed.
    const icu::UnicodeString normal = nfkc->normalize(unicode, status);
    std::string utf8;
    normal.toUTF8String(utf8);
    QString result = QString::fromStdString(utf8);
    // Drops the direction marks, the embeddings and the isolates. The amounts are wrapped in
    // isolates, so without this a search for "Total spent: 10.00 EUR" would stumble over the
    // invisible characters around the number.
    result.remove(
        QRegularExpression(QStringLiteral("[\\x{200E}\\x{200F}\\x{202A}-\\x{202E}\\x{2066}-\\x{2069}]")));
    return result;
}

} // namespace

// Each case goes through all three row functions, so one set of entries is checked as entry rows,
// as balances and as transfers.
TEST(JourneyRows, EachKindOfEntryAndTheLedgerRows)
{
    const auto en = texts();
    struct Case {
        const char* name;
        Json entries;
        int entryRow; // the row of the entries checked (1: the first entry)
        QStringList columns; // the checked row's columns 3 to 11, or empty
        QString firstTransfer; // the first transfer row's beginning
    };
    // Ada puts in 10.00 and names no receiver; the entry row must then show the cash fund as the
    // receiving side.
    const Json fund = entry("contribution", 1000, Json { { "from", "m1" } });
    // In the settled case Ada pays 10.00 and half of it is Bo's, so Bo owes 5.00 until the
    // settlement of 500 clears it. In the cash fund case 10.00 goes in and 4.00 is spent, so the
    // fund still holds 6.00 that belongs to Ada and appears as a debtor in the transfers.
    const Case cases[] = {
        { "no entries", Json::array(), 0, {}, QStringLiteral("All accounts are settled.") },
        { "settled",
            Json::array(
                { expense(1000, Json::array({ payer("m1", 1000) }), Json { { "m1", 500 }, { "m2", 500 } }),
                    entry("settlement", 500, Json { { "from", "m2" }, { "to", "m1" } }) }),
            2, { "5.00", "EUR", "Bo", "Ada", "", "", "5.00", "EUR", "1" },
            QStringLiteral("All accounts are settled.") },
        { "a transfer out of the cash fund; a contribution without to",
            Json::array({ fund,
                expense(400, Json::array({ payer("cash", 400) }), Json { { "m1", 200 }, { "m2", 200 } }) }),
            1, { "10.00", "EUR", "Ada", "Cash fund", "", "", "10.00", "EUR", "1" },
            QStringLiteral("Cash fund must pay ") },
        { "the fund and a member pay, the fund first",
            Json::array({ fund,
                expense(1000, Json::array({ payer("cash", 300), payer("m1", 700) }),
                    Json { { "m2", 600 }, { "m1", 400 } }) }),
            2,
            { "10.00", "EUR", "Cash fund: 3.00; Ada: 7.00", "Bo: 6.00; Ada: 4.00", "", "", "10.00", "EUR",
                "1" },
            {} },
        { "a pending refund to a member",
            Json::array({ fund, entry("refund", 100, Json { { "to", "m2" }, { "status", "pending" } }) }), 2,
            { "1.00", "EUR", "Cash fund", "Bo", "", "Awaiting confirmation", "1.00", "EUR", "1" }, {} },
        { "a foreign currency with its rate and notes", Json::array({ [] {
             Json e = expense(1000, Json::array({ payer("m1", 1000) }), Json { { "m1", 1000 } });
             // The entry's currency belongs to original_amount, so 1100 becomes "11.00 USD" in the
             // as-paid columns while the amount itself stays in the group's EUR. The rate is text
             // and is shown as given. The ampersand and the quotes must come through unescaped,
             // since these are plain rows.
             e.update(Json { { "original_amount", 1100 }, { "currency", "USD" }, { "rate", "1.1" },
                 { "notes", "Tip & \"wine\"" } });
             return e;
         }() }),
            1, { "10.00", "EUR", "Ada: 10.00", "Ada: 10.00", "Tip & \"wine\"", "", "11.00", "USD", "1.1" },
            QStringLiteral("All accounts are settled.") },
        { "yen without minor digits", Json::array({ [] {
             Json e = expense(1000, Json::array({ payer("m1", 1000) }), Json { { "m1", 1000 } });
             // Yen has no minor unit, so 1500 is printed as "1500" and not as "15.00"; the digits
             // must follow the currency of the entry, not that of the group.
             e.update(Json { { "original_amount", 1500 }, { "currency", "JPY" }, { "rate", "0.0066" } });
             return e;
         }() }),
            1, { "10.00", "EUR", "Ada: 10.00", "Ada: 10.00", "", "", "1500", "JPY", "0.0066" }, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const JourneyGroup group(groupOf(c.entries));
        const QList<QStringList> rows = journeyEntryRows(group, *en);
        // One header row plus one row for each entry, which also makes the index in entryRow equal
        // to the entry's position counted from 1.
        ASSERT_EQ(rows.size(), qsizetype(c.entries.size()) + 1);
        EXPECT_EQ(rows[0],
            (QStringList { "Date", "Name", "Amount", "Currency", "Paid by", "Split between", "Notes",
                "Awaiting confirmation", "Amount as paid", "Currency as paid", "Exchange rate" }));
        // A set drops duplicates, so two headers with the same text would make it smaller than the
        // row.
        EXPECT_EQ(QSet<QString>(rows[0].cbegin(), rows[0].cend()).size(), rows[0].size())
            << "every header names its column";
        // mid(2) skips the date and the name, which leaves the nine columns listed in the case.
        // Row 0 is the header and means there is no entry to check.
        if (c.entryRow > 0)
            EXPECT_EQ(rows[c.entryRow].mid(2), c.columns);
        // Empty values still take up a cell; a row with fewer cells would shift its later values
        // under the wrong headers.
        for (const QStringList& row : rows)
            EXPECT_EQ(row.size(), 11);
        const QList<QStringList> balances = journeyBalanceRows(group, *en);
        ASSERT_EQ(balances.size(), 5) << "header, two members, fund, total";
        EXPECT_EQ(balances[0], (QStringList { "Participants", "Balances", "Deposits" }));
        EXPECT_EQ(balances[1][0], QStringLiteral("Ada"));
        EXPECT_EQ(balances[3][0], QStringLiteral("Cash fund"));
        EXPECT_EQ(balances[4][0], QStringLiteral("Total spent"));
        EXPECT_TRUE(balances[4][1].endsWith(QStringLiteral(" EUR")));
        const QStringList transfers = journeyTransferRows(group, *en);
        // An empty text in the table means the case makes no claim about its transfers.
        if (!c.firstTransfer.isEmpty()) {
            ASSERT_FALSE(transfers.isEmpty());
            EXPECT_TRUE(transfers[0].startsWith(c.firstTransfer)) << transfers[0].toStdString();
        }
    }

    // The deposits of a contribution, and a member no record names shown as its id.
    const JourneyGroup withFund(groupOf(Json::array({ fund })));
    // Ada's 10.00 counts as a deposit and raises her balance by the same amount. The fund's row
    // shows the 10.00 it holds and leaves its deposit cell empty.
    EXPECT_EQ(journeyBalanceRows(withFund, *en)[1], (QStringList { "Ada", "10.00 EUR", "10.00 EUR" }));
    EXPECT_EQ(journeyBalanceRows(withFund, *en)[3], (QStringList { "Cash fund", "10.00 EUR", "" }));
    const JourneyGroup ghost(
        groupOf(Json::array({ entry("contribution", 100, Json { { "from", "ghost" } }) })));
    // Index 4 is the "Paid by" column. With no member record to take a name from, the id is shown
    // rather than the row being dropped or refused.
    EXPECT_EQ(journeyEntryRows(ghost, *en)[1][4], QStringLiteral("ghost"));
}

TEST(JourneyRows, EntriesThatDoNotReadFailTheWhole)
{
    const auto en = texts();
    const Json good = expense(100, Json::array({ payer("m1", 100) }), Json { { "m1", 100 } });
    // One wrong type per field: a number as the date, null as the title and text as the amount.
    for (const auto& [key, value] :
        { std::pair<const char*, Json> { "date", 20260501 }, { "title", nullptr }, { "amount", "12" } }) {
        // A fresh copy of the valid expense each time, so exactly one field is wrong and the
        // failure can be traced to it.
        Json bad = good;
        bad[key] = value;
        EXPECT_ANY_THROW(journeyEntryRows(JourneyGroup(groupOf(Json::array({ bad }))), *en)) << key;
    }
    // No date is no failure: the backend keeps such entries, and the row has an empty date.
    for (const bool absent : { true, false }) {
        // A missing key and an explicit null are tried separately, since they are different things
        // in JSON yet must give the same empty cell.
        Json undated = good;
        if (absent)
            undated.erase("date");
        else
            undated["date"] = nullptr;
        const QList<QStringList> rows
            = journeyEntryRows(JourneyGroup(groupOf(Json::array({ undated }))), *en);
        ASSERT_EQ(rows.size(), 2) << absent;
        EXPECT_EQ(rows[1][0], QString()) << absent;
        EXPECT_EQ(rows[1][1], QStringLiteral("Dinner")) << absent;
    }
    // An expense whose shares do not add up: the ledger refuses it, and every ledger row with it.
    const JourneyGroup unbalanced(
        groupOf(Json::array({ expense(100, Json::array({ payer("m1", 100) }), Json { { "m1", 90 } }) })));
    // The shares cover 90 of 100. Balances and transfers are both worked out from the ledger, so
    // neither can be given in part.
    EXPECT_ANY_THROW(journeyBalanceRows(unbalanced, *en));
    EXPECT_ANY_THROW(journeyTransferRows(unbalanced, *en));
}

// The order of the families matters because a character is drawn with the first one that has it.
// Japanese and Chinese share many code points with different shapes, so "ja" needs its own CJK
// family ahead of the Simplified Chinese one that closes most lists. For "zh" that family has
// already moved up to second place and must not be listed twice.
TEST(JourneyPdf, FallbackFontsFollowTheLanguage)
{
    const JourneyGroup group(groupOf(Json::array()));
    const struct {
        const char* language;
        QStringList families;
        bool rtl;
    } cases[] = {
        { "en", { "Noto Sans", "Noto Sans Symbols2", "Noto Sans CJK SC" }, false },
        { "ja", { "Noto Sans", "Noto Sans CJK JP", "Noto Sans Symbols2", "Noto Sans CJK SC" }, false },
        { "zh", { "Noto Sans", "Noto Sans CJK SC", "Noto Sans Symbols2" }, false },
        { "he", { "Noto Sans", "Noto Sans Hebrew", "Noto Sans Symbols2", "Noto Sans CJK SC" }, true },
    };
    for (const auto& c : cases) {
        const JourneyPdfContent content
            = journeyPdfContent(group, *texts(c.language), QString::fromLatin1(c.language));
        EXPECT_EQ(content.families, c.families) << c.language;
        EXPECT_EQ(content.rightToLeft, c.rtl) << c.language;
    }
}

// The balances table of the PDF isolates its amounts, as the lines above it do: alone in a
// right-to-left cell "-10.00 EUR" reads "EUR 10.00-". The spreadsheet's cells stay plain.
TEST(JourneyPdf, BalanceAmountsKeepTheirOwnDirection)
{
    // Ada pays 10.00 that is entirely Bo's, so the table holds both a positive and a negative
    // amount; the minus sign is what shows a wrong direction most clearly.
    const JourneyGroup group(
        groupOf(Json::array({ expense(1000, Json::array({ payer("m1", 1000) }), Json { { "m2", 1000 } }) })));
    for (const char* language : { "ar", "en" }) {
        SCOPED_TRACE(language);
        // The plain rows serve as the expected text, so no translated wording has to be written
        // out for either language.
        const QList<QStringList> plain = journeyBalanceRows(group, *texts(language));
        const QList<QStringList> pdf
            = journeyPdfContent(group, *texts(language), QString::fromLatin1(language)).balanceRows;
        ASSERT_EQ(pdf.size(), plain.size());
        int amounts = 0;
        // Starts at 1 in both directions: row 0 is the header and column 0 holds names, and
        // neither is an amount.
        for (qsizetype row = 1; row < pdf.size(); ++row)
            for (qsizetype column = 1; column < pdf[row].size(); ++column) {
                if (plain[row][column].isEmpty())
                    continue;
                ++amounts;
                // U+2068 opens an isolate whose direction follows its own first strong character,
                // and U+2069 closes it. The amount is thus laid out by itself, whatever the
                // direction of the cell.
                EXPECT_EQ(pdf[row][column], QChar(0x2068) + plain[row][column] + QChar(0x2069)) << row;
            }
        // Guards the loop itself: with all cells empty nothing would be compared and the test
        // would pass without having checked an amount.
        EXPECT_GE(amounts, 4);
    }
}

// Tests write a real PDF into a temporary folder and examine it with the poppler programs. The
// folder is removed with the fixture, whereas the pictures go to the build folder and stay there
// for a look.
struct JourneyPdfFile : ::testing::Test {
    QTemporaryDir temp;

    // The file is named after the language alone, so a second call with the same language in one
    // test replaces the first document.
    QString write(const Json& group, const char* language)
    {
        // Held in a local because the PDF task works with a reference to the texts, which must
        // live until the await has finished.
        const auto messages = texts(language);
        const QByteArray pdf = supabase::test::await(
            journeyPdf(JourneyGroup(group), *messages, QString::fromLatin1(language)));
        const QString file = temp.filePath(QString::fromLatin1(language) + QStringLiteral(".pdf"));
        QFile out(file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(pdf);
        // Leaving the function closes the file and flushes it, so the programs started afterwards
        // see the whole document.
        return file;
    }

    // The first page as a picture in the build folder; how many of its sampled pixels are not white.
    int picture(const QString& file, const QString& name)
    {
        const QString folder = QStringLiteral(ORVANTA_RENDER_DIR);
        QDir().mkpath(folder);
        // At 60 dots per inch an A4 page is about 496 by 702 pixels, enough to tell whether
        // something was drawn. The singlefile option keeps the page number out of the output name,
        // which the path loaded below relies on.
        run(QStringLiteral("pdftoppm"),
            { QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("60"),
                QStringLiteral("-singlefile"), QStringLiteral("-f"), QStringLiteral("1"),
                QStringLiteral("-l"), QStringLiteral("1"), file, folder + u'/' + name });
        // If the conversion failed there is no file, the image has no size and the count stays 0,
        // so the callers' lower limit fails.
        const QImage image(folder + u'/' + name + QStringLiteral(".png"));
        int inked = 0;
        // Steps of two in both directions look at a quarter of the pixels. The limit of 200 leaves
        // out white and very faint edges, so mainly real text and lines are counted.
        for (int y = 0; y < image.height(); y += 2)
            for (int x = 0; x < image.width(); x += 2)
                inked += qGray(image.pixel(x, y)) < 200;
        return inked;
    }
};

TEST_F(JourneyPdfFile, InformationHeaderPagesAndSectionsReadBack)
{
    QString note;
    // Far more lines than one page holds, so a single entry has to continue over several pages.
    for (int i = 1; i <= 500; ++i)
        note += QStringLiteral("Line %1 of the note\n").arg(i);
    // Ada pays 10.00 shared with m3, and m2 puts 3.00 into the fund without taking part in the
    // expense. This gives the document all its sections: a total, a fund, balances, transfers and
    // two entries.
    Json long_ = expense(1000, Json::array({ payer("m1", 1000) }), Json { { "m1", 500 }, { "m3", 500 } });
    long_["notes"] = note.toStdString();
    long_["title"] = "Ferry";
    const Json members = Json::array({ member("m1", "Ada"), member("m2", "عمر"), member("m3", "דנה") });
    const QString file
        = write(groupOf(Json::array({ long_, entry("contribution", 300, Json { { "from", "m2" } }) }),
                    members, "Lisbon / Porto"),
            "en");

    const QString info = run(QStringLiteral("pdfinfo"), { file });
    // pdfinfo pads its labels with a varying number of spaces, hence the " +" in the patterns.
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Title: +Lisbon / Porto\n"))))
        << info.toStdString();
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Author: +Orvanta\n"))))
        << info.toStdString();
    EXPECT_FALSE(info.contains(QStringLiteral("Creator:"))) << info.toStdString();
    EXPECT_TRUE(info.contains(QStringLiteral("CreationDate:"))) << info.toStdString();
    EXPECT_TRUE(info.contains(QStringLiteral("(A4)"))) << info.toStdString();
    // The count read here drives the loop below and is also the second number expected in "page /
    // count".
    const QRegularExpressionMatch pages = QRegularExpression(QStringLiteral("Pages: +(\\d+)")).match(info);
    ASSERT_TRUE(pages.hasMatch());
    const int count = pages.captured(1).toInt();
    EXPECT_GE(count, 6) << "the 500-line note runs over pages";

    // Each page is extracted alone, because a search in the whole text would already be satisfied
    // by one page with a header and a number.
    for (int page = 1; page <= count; ++page) {
        const QString text = run(QStringLiteral("pdftotext"),
            { QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"), QString::number(page), file,
                QStringLiteral("-") });
        EXPECT_TRUE(text.contains(QStringLiteral("Orvanta"))) << page;
        EXPECT_TRUE(text.contains(QStringLiteral("%1 / %2").arg(page).arg(count))) << page;
    }
    const QString whole = readable(run(QStringLiteral("pdftotext"), { file, QStringLiteral("-") }));
    // The position moves forward to each part found, and the next search starts there, so the
    // parts must appear in this order and not merely somewhere. A missing part gives -1, which
    // fails the check, but leaves the position alone so that the remaining parts are still tested.
    qsizetype at = 0;
    for (const char* part : { "Lisbon / Porto", "Total spent: 10.00 EUR", "Cash fund: 3.00 EUR", "Balances",
             "Participants", "Reimbursement", "must pay", "Expenses", "2026-05-02 · Ferry · 10.00 EUR",
             "Paid by: Ada: 10.00", "Line 1 of the note", "Line 500 of the note", "2026-05-01 · Move" }) {
        const qsizetype next = whole.indexOf(QString::fromUtf8(part), at);
        EXPECT_GE(next, at) << part;
        if (next >= 0)
            at = next;
    }
    EXPECT_TRUE(whole.contains(QStringLiteral("Ada")));
    // Right-to-left names may come back in visual order: their letters are there either way.
    for (const char* name : { "عمر", "דנה" }) {
        const QString logical = QString::fromUtf8(name);
        // Prepending character by character reverses the name, as "abc" becomes "cba", which is
        // how it reads when the extraction returns it in visual order.
        QString visual;
        for (const QChar c : logical)
            visual.prepend(c);
        EXPECT_TRUE(whole.contains(logical) || whole.contains(visual)) << name;
    }
    EXPECT_GT(picture(file, QStringLiteral("journey_pdf_en")), 100);
}

// Recovers from the text layer on which page each title and each payer line stands, then compares
// the two. An entry cut at a page break would have them on different pages, and one drawn again
// after a break would be found twice.
TEST_F(JourneyPdfFile, AnEntryIsNeverSplitOverPagesNorWrittenTwice)
{
    constexpr int kEntries = 80;
    Json entries = Json::array();
    for (int i = 1; i <= kEntries; ++i) {
        // The amount makes each payer line unique: entry 7 costs 1007 and reads "10.07". The
        // shares of 500 and 500 + i add up to it, so the ledger accepts every entry.
        Json record = expense(
            1000 + i, Json::array({ payer("m1", 1000 + i) }), Json { { "m1", 500 }, { "m2", 500 + i } });
        record["title"] = QStringLiteral("Stop %1").arg(i).toStdString();
        // Notes on every seventh entry vary the heights, so the page breaks do not keep falling at
        // the same point of an entry.
        if (i % 7 == 0)
            record["notes"] = "Two lines\nof notes";
        entries.push_back(record);
    }
    const QString file = write(groupOf(entries), "en");
    const QRegularExpressionMatch pages = QRegularExpression(QStringLiteral("Pages: +(\\d+)"))
                                              .match(run(QStringLiteral("pdfinfo"), { file }));
    ASSERT_TRUE(pages.hasMatch());
    ASSERT_GE(pages.captured(1).toInt(), 3) << "enough entries to cross page breaks";
    // Every page's text layer, as search and copy see it: each entry's title and payer line once in
    // the whole document, and on the same page.
    QHash<int, QList<int>> titlePages;
    QHash<QString, QList<int>> payerPages;
    for (int page = 1; page <= pages.captured(1).toInt(); ++page) {
        const QString text = readable(run(QStringLiteral("pdftotext"),
            { QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"), QString::number(page), file,
                QStringLiteral("-") }));
        // The dots on both sides tie the match to the title line, which has the form "date · Stop
        // 7 · amount".
        auto titles = QRegularExpression(QStringLiteral("· Stop (\\d+) ·")).globalMatch(text);
        while (titles.hasNext())
            titlePages[titles.next().captured(1).toInt()].append(page);
        auto payers = QRegularExpression(QStringLiteral("Paid by: Ada: (\\d+\\.\\d\\d)")).globalMatch(text);
        while (payers.hasNext())
            payerPages[payers.next().captured(1)].append(page);
    }
    for (int i = 1; i <= kEntries; ++i) {
        // Padded to two digits, so 7 gives "10.07" and 80 gives "10.80", the form of 1000 + i in
        // minor units. This holds for numbers below 100, a limit to keep in mind when raising
        // kEntries.
        const QString amount = QStringLiteral("10.%1").arg(i, 2, 10, QLatin1Char('0'));
        // Exactly one page in the list means the title was written once; a second copy would add
        // an element even on the same page.
        ASSERT_EQ(titlePages.value(i).size(), 1) << "Stop " << i;
        // Comparing the lists covers both rules for the payer line: one occurrence, and on the
        // title's page.
        EXPECT_EQ(payerPages.value(amount), titlePages.value(i))
            << "Stop " << i << " paid " << amount.toStdString();
    }
}

TEST_F(JourneyPdfFile, ArabicRunsRightToLeftAndCjkNamesGetTheirFonts)
{
    // Where "Orvanta" stands in the header: its left edge, from the words' boxes.
    const auto brandLeft = [](const QString& file) {
        const QString boxes = run(QStringLiteral("pdftotext"),
            { QStringLiteral("-bbox"), QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                QStringLiteral("1"), file, QStringLiteral("-") });
        // xMin is the word's distance in points from the left edge of the page. Without a match
        // the result is -1.
        const QRegularExpressionMatch word
            = QRegularExpression(QStringLiteral("<word xMin=\"([0-9.]+)\"[^>]*>Orvanta</word>")).match(boxes);
        return word.hasMatch() ? word.captured(1).toDouble() : -1.0;
    };
    const Json members = Json::array({ member("m1", "東京"), member("m2", "北京") });
    // One member pays and the other has the share, so both names must appear in the document.
    const Json entries
        = Json::array({ expense(1000, Json::array({ payer("m1", 1000) }), Json { { "m2", 1000 } }) });
    const QString english = write(groupOf(entries, members), "en");
    const QString arabic = write(groupOf(entries, members), "ar");
    const QString japanese = write(groupOf(entries, members), "ja");
    // Rules out the -1 of a missing word, which would otherwise pass the upper limit on the next
    // line.
    EXPECT_GE(brandLeft(english), 0);
    // An A4 page is 595 points wide, so 297 is about its middle: the English header must begin in
    // the left quarter and the Arabic one in the right half.
    EXPECT_LT(brandLeft(english), 297.0 / 2);
    EXPECT_GT(brandLeft(arabic), 297.0) << "the header starts at the right";

    // The names need a CJK font whatever the language of the document, so the English file is held
    // to the same checks as the Japanese one.
    for (const QString& file : { english, japanese }) {
        const QString fonts = run(QStringLiteral("pdffonts"), { file });
        EXPECT_TRUE(fonts.contains(QStringLiteral("CJK"))) << fonts.toStdString();
        const QString text = run(QStringLiteral("pdftotext"), { file, QStringLiteral("-") });
        for (const char* name : { "東京", "北京" })
            EXPECT_TRUE(text.contains(QString::fromUtf8(name))) << name;
    }
    EXPECT_GT(picture(arabic, QStringLiteral("journey_pdf_ar")), 100);
    EXPECT_GT(picture(japanese, QStringLiteral("journey_pdf_ja")), 100);
}

namespace {

// The package read back member by member, in the order of its directory.
QList<std::pair<QString, QByteArray>> unpack(const QByteArray& package)
{
    // The archive reads through this buffer, so it is declared before the archive and outlives it.
    QBuffer buffer;
    buffer.setData(package);
    buffer.open(QIODevice::ReadOnly);
    QuaZip zip(&buffer);
    QList<std::pair<QString, QByteArray>> members;
    // An archive that cannot be opened gives an empty list, which shows up as a mismatch in the
    // caller's comparison of names.
    if (!zip.open(QuaZip::mdUnzip))
        return members;
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        // Opened on the archive's current member, so the order matters: move to a member first,
        // then open and read it.
        QuaZipFile file(&zip);
        file.open(QIODevice::ReadOnly);
        QuaZipFileInfo64 info;
        zip.getCurrentFileInfo(&info);
        EXPECT_EQ(info.method, Z_DEFLATED) << info.name.toStdString();
        members.append({ zip.getCurrentFileName(), file.readAll() });
    }
    return members;
}

// The cells of a worksheet: reference → text, and the references in document order; the reader's
// error, if any, fails the test.
struct Sheet {
    // Kept beside the hash because a hash has neither order nor duplicates; the list shows which
    // cells were written, how many and in what sequence, even when they are empty.
    QStringList references;
    QHash<QString, QString> cells;
};

Sheet readSheet(const QByteArray& xml)
{
    Sheet sheet;
    QXmlStreamReader reader(xml);
    // Remembers the cell whose text element comes next, since the reference stands on the outer
    // "c" element and the text in a "t" inside it.
    QString reference;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement() && reader.name() == QLatin1String("c")) {
            reference = reader.attributes().value(QLatin1String("r")).toString();
            // The cells carry their own text, which fits the package having no part for shared
            // strings.
            EXPECT_EQ(reader.attributes().value(QLatin1String("t")), QLatin1String("inlineStr"));
            sheet.references << reference;
        } else if (reader.isStartElement() && reader.name() == QLatin1String("t")) {
            sheet.cells[reference] = reader.readElementText();
        }
    }
    EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    return sheet;
}

} // namespace

TEST(JourneyXlsx, ThePackageReadsBackWellFormed)
{
    const auto en = texts();
    Json noted = expense(1000, Json::array({ payer("m1", 1000) }), Json { { "m1", 500 }, { "m2", 500 } });
    // The notes mix characters that XML needs escaped with control characters that XML 1.0 does
    // not allow in any form, so the first kind must be escaped and the second removed.
    noted["notes"] = "Tip & <cash> \"wine\" 'n' \v\f\x01 over\nlines";
    // U+FFFF is not allowed in XML either, and unlike the control characters it lies at the top of
    // its range, so a check for low values alone would miss it.
    noted["title"] = std::string("Odd ") + QString(QChar(0xFFFF)).toStdString() + "end";
    const QByteArray package = journeyXlsx(JourneyGroup(groupOf(Json::array({ noted }))), *en);
    const auto members = unpack(package);
    QStringList names;
    for (const auto& [name, bytes] : members)
        names << name;
    // The order is compared as well, and the fixed indexes into members further down depend on it:
    // 1 for the package relations, 2 for the workbook and 4 to 6 for the sheets.
    EXPECT_EQ(names,
        (QStringList { "[Content_Types].xml", "_rels/.rels", "xl/workbook.xml", "xl/_rels/workbook.xml.rels",
            "xl/worksheets/sheet1.xml", "xl/worksheets/sheet2.xml", "xl/worksheets/sheet3.xml" }));
    for (const auto& [name, bytes] : members) {
        EXPECT_TRUE(bytes.startsWith(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><)"))
            << name.toStdString();
        // Finds whitespace that stands alone between two tags, such as indentation, which the
        // parts must not contain.
        EXPECT_FALSE(QString::fromUtf8(bytes).contains(QRegularExpression(QStringLiteral(">\\s+<"))))
            << name.toStdString();
        QXmlStreamReader reader(bytes);
        while (!reader.atEnd())
            reader.readNext();
        EXPECT_FALSE(reader.hasError()) << name.toStdString() << reader.errorString().toStdString();
    }
    const QByteArray workbook = members[2].second;
    EXPECT_TRUE(workbook.contains(R"(<sheet name="1 Expenses" sheetId="1" r:id="rId1"/>)"))
        << workbook.toStdString();
    EXPECT_TRUE(workbook.contains(R"(<sheet name="3 Reimbursement" sheetId="3" r:id="rId3"/>)"));
    EXPECT_TRUE(members[1].second.contains(
        R"(Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml")"));

    const QByteArray expenses = members[4].second;
    // Checked on the raw bytes, because a reader undoes the escaping. The double quote is escaped
    // while the apostrophe is left as it is.
    EXPECT_TRUE(expenses.contains("Tip &amp; &lt;cash&gt; &quot;wine&quot; 'n' "));
    const Sheet first = readSheet(expenses);
    EXPECT_EQ(first.references.mid(0, 11),
        (QStringList { "A1", "B1", "C1", "D1", "E1", "F1", "G1", "H1", "I1", "J1", "K1" }));
    // Two rows, the header and one entry, with 11 columns each.
    EXPECT_EQ(first.references.size(), 22) << "every column, empty or not";
    // The three control characters are gone without a replacement, so the spaces that stood around
    // them now meet as two. The line break is allowed in XML and stays.
    EXPECT_EQ(first.cells["G2"], QStringLiteral("Tip & <cash> \"wine\" 'n'  over\nlines"));
    EXPECT_EQ(first.cells["B2"], QStringLiteral("Odd end"));
    // A cell that was not written would also give an empty text here; it is the count of 22
    // references above that proves the cell exists.
    EXPECT_EQ(first.cells["H2"], QString()) << "the empty pending cell is written";
    EXPECT_EQ(first.cells["K2"], QStringLiteral("1"));
    const Sheet balances = readSheet(members[5].second);
    EXPECT_EQ(balances.cells["A1"], QStringLiteral("Participants"));
    EXPECT_EQ(balances.cells["A4"], QStringLiteral("Cash fund"));
    // Five rows of three columns: the header, Ada, Bo, the cash fund and the total.
    EXPECT_EQ(balances.references.size(), 15);
    const Sheet settlement = readSheet(members[6].second);
    EXPECT_EQ(settlement.references, QStringList { "A1" }) << "one text per row, no header";
    // Ada paid 10.00 and half of it is Bo's, which leaves one payment of 5.00.
    EXPECT_EQ(settlement.cells["A1"], QStringLiteral("Bo must pay Ada 5.00 EUR"));

    // No entries: the header row alone, and the settled text as the only payment.
    const auto empty = unpack(journeyXlsx(JourneyGroup(groupOf(Json::array())), *en));
    EXPECT_EQ(readSheet(empty[4].second).references.size(), 11);
    EXPECT_EQ(readSheet(empty[6].second).cells["A1"], QStringLiteral("All accounts are settled."));
}

TEST(JourneyXlsx, FileNamesAreCleanedAndCut)
{
    // One code point but two UTF-16 units in a QString, which makes it a test for cutting through
    // the middle of a character.
    const QString emoji = QStringLiteral("\U0001F30D");
    // Each forbidden character becomes one underscore, so neighbours such as the closing bracket
    // and the quote give two, while spaces stay. The journey's name is cut at 80 characters, not
    // counting prefix and extension. In the last row 79 letters and the emoji make 80 code points
    // although they take 81 units: the emoji is kept whole and the "z" after it is dropped.
    const struct {
        QString name;
        QString expected;
    } cases[] = {
        { QStringLiteral("Lisbon/Porto: May"), QStringLiteral("Orvanta - Lisbon_Porto_ May.xlsx") },
        { QStringLiteral("<a>\"b\\c|d?e*\t"), QStringLiteral("Orvanta - _a__b_c_d_e__.xlsx") },
        { QString(100, u'x'), QStringLiteral("Orvanta - ") + QString(80, u'x') + QStringLiteral(".xlsx") },
        { QString(79, u'y') + emoji + QStringLiteral("z"),
            QStringLiteral("Orvanta - ") + QString(79, u'y') + emoji + QStringLiteral(".xlsx") },
    };
    for (const auto& c : cases)
        EXPECT_EQ(journeyExportName(c.name, QStringLiteral("xlsx")), c.expected) << c.name.toStdString();
    EXPECT_EQ(journeyExportName(QStringLiteral("Trip"), QStringLiteral("pdf")),
        QStringLiteral("Orvanta - Trip.pdf"));
}
