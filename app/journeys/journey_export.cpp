/*
 * Turns a journey group's ledger into rows of text and writes them as a PDF or a spreadsheet.
 * entryRows(), balanceRows() and transferRows() serve both formats; their `isolate` flag adds
 * direction marks for the PDF only. For the PDF, journeyPdfContent() gathers texts, amounts and
 * fonts, then renderJourneyPdf() lays them out with JourneyPdfBuilder, paints page by page and
 * lets withDocumentInformation() rewrite the metadata; journeyPdf() runs the rendering in a
 * worker. journeyXlsx() writes the XML parts by hand and zips them in memory. A malformed ledger
 * entry throws, so an export fails as a whole rather than leaving the entry out.
 */
#include "journeys/journey_export.h"

#include "app_localizations.h"
#include "core/errors.h"
#include "core/worker.h"
#include "journeys/logic/journey_json.h"
#include "journeys/logic/journey_money.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>
#include <algorithm>
#include <cmath>
#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

namespace orvanta {

namespace {

// This id in an expense's payers, or as the sender of a transfer, means the common fund and not a
// member.
const QString kCashPayer = QStringLiteral("cash");
const QString kEntrySeparator = QStringLiteral(" \u00B7 ");

QString entryText(const Json& entry, const char* key)
{
    // For fields an entry must have: a missing or non-string value throws and ends the whole
    // export.
    const Json* value = journey_json::field(entry, key);
    if (!value || !value->is_string())
        throw TypeError(QStringLiteral("Invalid ledger entry"));
    return QString::fromStdString(value->get<std::string>());
}

std::optional<QString> entryOptionalText(const Json& entry, const char* key)
{
    // Unlike entryText(), anything but a string counts as absent: notes stored as the number 5
    // give an empty cell, not an error.
    const Json* value = journey_json::field(entry, key);
    if (!value || !value->is_string())
        return std::nullopt;
    return QString::fromStdString(value->get<std::string>());
}

qint64 entryAmount(const Json* value)
{
    // Takes a pointer so that a lookup's result can be passed straight in; null, a missing field,
    // throws like a value of the wrong type. A number that truncatedInteger() cannot turn into an
    // integer gives a FormatError instead.
    if (!value || !value->is_number())
        throw TypeError(QStringLiteral("Invalid ledger entry"));
    const std::optional<qint64> amount = journey_json::truncatedInteger(*value);
    if (!amount)
        throw FormatError(QStringLiteral("Invalid amount"));
    return *amount;
}

// A value inside a line of the PDF keeps its own direction and its place: an amount stays with its
// currency, a Hebrew title does not carry the figures beside it into its run.
QString pdfIsolated(const QString& value)
{
    // U+2068 opens an isolate whose direction follows its first strong character, and U+2069
    // closes it. They must stay paired, or the isolate would run on to the end of the paragraph.
    return QChar(0x2068) + value + QChar(0x2069);
}

// A member's name; in the PDF a bidi isolate, or an Arabic or Hebrew name next to an amount would
// pull the amount into its right-to-left run.
QString shownName(const JourneyGroup& group, const QString& id, bool isolate)
{
    const QString name = group.memberName(id);
    return isolate ? QChar(0x2068) + name + QChar(0x2069) : name;
}

QString journeyPayerName(
    const JourneyGroup& group, const AppLocalizations& texts, const QString& id, bool isolate)
{
    // Only payers and transfer senders go through here. Shares and receivers use shownName(),
    // which does not treat the fund's id specially.
    return id == kCashPayer ? texts.journeyFund() : shownName(group, id, isolate);
}

qint64 memberAmount(const JourneyAmounts& amounts, const QString& id)
{
    // A member without an entry in the list counts as 0, so the balance table still shows a full
    // row for them.
    for (const auto& [member, amount] : amounts)
        if (member == id)
            return amount;
    return 0;
}

QList<QStringList> entryRows(const JourneyGroup& group, const AppLocalizations& texts, bool isolate)
{
    const QString currency = group.currency();
    const auto money = [&currency](qint64 amount) { return JourneyMoney::decimal(amount, currency); };
    // Each row has 11 cells in a fixed order, counted from 0: date 0, title 1, amount 2, currency
    // 3, payers 4, split 5, notes 6, pending 7, then the amount, currency and rate as paid.
    // JourneyPdfBuilder::build() reads cells 0 to 7 by index, so a change of order here must be
    // made there too.
    QList<QStringList> rows;
    // Columns 9 and 10 hold the amount and currency the entry was paid in: headed apart from the
    // group's amount and currency, or a spreadsheet shows two columns of each by one name. The notes
    // are the entry's, whoever reads the file.
    rows.append({ texts.journeyDate(), texts.name(), texts.journeyAmount(), texts.journeyCurrency(),
        texts.journeyPaidBy(), texts.journeySplitBetween(), texts.journeyNotes(), texts.journeyPending(),
        texts.journeyAmountAsPaid(), texts.journeyCurrencyAsPaid(), texts.journeyRate() });
    for (const Json& entry : group.entries()) {
        // A missing kind becomes an empty string and is handled like a movement of money between a
        // member and the fund or another member.
        const QString kind = entryOptionalText(entry, "kind").value_or(QString());
        const qint64 amount = entryAmount(journey_json::field(entry, "amount"));
        QString paidBy;
        QString split;
        if (kind == QLatin1String("expense")) {
            QStringList payers;
            // An expense without payers gives an empty cell, but a value that is not an array
            // throws. The shares below follow the same rule with an object.
            const Json* list = journey_json::field(entry, "payers");
            if (list && !list->is_array())
                throw TypeError(QStringLiteral("Invalid ledger entry"));
            // Two payers become one cell such as "Ann: 10.00; Ben: 5.00". The amounts are
            // formatted in the group's currency, not in the one paid.
            if (list)
                for (const Json& payer : *list)
                    payers << journeyPayerName(group, texts, entryText(payer, "member"), isolate)
                            + QStringLiteral(": ") + money(entryAmount(journey_json::field(payer, "amount")));
            paidBy = payers.join(QStringLiteral("; "));
            QStringList shares;
            const Json* map = journey_json::field(entry, "shares");
            if (map && !map->is_object())
                throw TypeError(QStringLiteral("Invalid ledger entry"));
            // Shares are keyed by member id, with the amount as the value.
            if (map)
                for (auto it = map->begin(); it != map->end(); ++it)
                    shares << shownName(group, QString::fromStdString(it.key()), isolate)
                            + QStringLiteral(": ") + money(entryAmount(&it.value()));
            split = shares.join(QStringLiteral("; "));
        } else {
            // Other kinds show who gave and who received. A refund comes from the fund; otherwise
            // the giver is `from`. Without a `to` the receiver is the fund, so an entry with only
            // `from` reads as a member paying into it.
            paidBy = kind == QLatin1String("refund")
                ? texts.journeyFund()
                : shownName(group, entryOptionalText(entry, "from").value_or(QString()), isolate);
            const std::optional<QString> to = entryOptionalText(entry, "to");
            split = to ? shownName(group, *to, isolate) : texts.journeyFund();
        }
        // An entry paid in the group's own currency may leave out these fields: currency and
        // amount then repeat the group's, and the rate reads "1".
        const QString ownCurrency = entryOptionalText(entry, "currency").value_or(currency);
        const Json* original = journey_json::field(entry, "original_amount");
        const qint64 ownAmount = original && !original->is_null() ? entryAmount(original) : amount;
        QString rate = QStringLiteral("1");
        // The rate is copied as the string it was stored as, without parsing or rounding.
        if (const Json* value = journey_json::field(entry, "rate"); value && value->is_string())
            rate = QString::fromStdString(value->get<std::string>());
        // A missing status is an empty optional, which never equals the string, so such an entry
        // is not pending.
        const bool pending = entryOptionalText(entry, "status") == QStringLiteral("pending");
        // The backend keeps an entry without a date; the group's page shows it with none.
        const Json* date = journey_json::field(entry, "date");
        // A missing or null date gives an empty cell, but a date of another type still throws in
        // entryText(), as does a missing title.
        rows.append(
            { date && !date->is_null() ? entryText(entry, "date") : QString(), entryText(entry, "title"),
                money(amount), currency, paidBy, split, entryOptionalText(entry, "notes").value_or(QString()),
                pending ? texts.journeyPending() : QString(), JourneyMoney::decimal(ownAmount, ownCurrency),
                ownCurrency, rate });
    }
    return rows;
}

QList<QStringList> balanceRows(const JourneyGroup& group, const AppLocalizations& texts, bool isolate)
{
    const QString currency = group.currency();
    // In the PDF an amount is isolated as its lines above are: alone in a right-to-left cell it would
    // read "EUR 10.00-".
    const auto money = [&currency, isolate](qint64 amount) {
        // Amount and currency share one cell here, unlike in entryRows(), where the currency has
        // its own column.
        const QString shown = JourneyMoney::decimal(amount, currency) + u' ' + currency;
        return isolate ? pdfIsolated(shown) : shown;
    };
    const JourneyLedger ledger = group.ledger();
    QList<QStringList> rows;
    // The header must stay first: the PDF table prints row 0 in bold and takes its number of
    // columns from it.
    rows.append({ texts.journeyParticipants(), texts.journeyBalances(), texts.journeyDeposits() });
    for (const Json& member : group.rows()) {
        const QString id = entryText(member, "id");
        rows.append({ shownName(group, id, isolate), money(memberAmount(ledger.balances(), id)),
            money(memberAmount(ledger.deposits(), id)) });
    }
    // The fund and total rows have no deposit, so an empty third cell keeps them as wide as the
    // header.
    rows.append({ texts.journeyFund(), money(ledger.fund()), QString() });
    rows.append({ texts.journeyTotal(), money(ledger.spent()), QString() });
    return rows;
}

QStringList transferRows(const JourneyGroup& group, const AppLocalizations& texts, bool isolate)
{
    // Each transfer becomes one sentence. The sender may be the fund, so it goes through
    // journeyPayerName(); the receiver is always named as a member.
    const QString currency = group.currency();
    const JourneyLedger ledger = group.ledger();
    QStringList rows;
    for (const JourneyTransfer& transfer : ledger.transfers())
        rows << texts.journeyOwes(journeyPayerName(group, texts, transfer.from, isolate),
            shownName(group, transfer.to, isolate),
            JourneyMoney::decimal(transfer.amount, currency) + u' ' + currency);
    // Added after the transfers, so a settled ledger gives at least this one line.
    if (ledger.settled())
        rows << texts.journeySettled();
    return rows;
}

} // namespace

QList<QStringList> journeyEntryRows(const JourneyGroup& group, const AppLocalizations& texts)
{
    // The public row functions leave out the direction marks: journeyXlsx() puts their text into
    // cells, where the marks would become part of the stored values.
    return entryRows(group, texts, false);
}

QList<QStringList> journeyBalanceRows(const JourneyGroup& group, const AppLocalizations& texts)
{
    return balanceRows(group, texts, false);
}

QStringList journeyTransferRows(const JourneyGroup& group, const AppLocalizations& texts)
{
    return transferRows(group, texts, false);
}

JourneyPdfContent journeyPdfContent(const JourneyGroup& group, const AppLocalizations& texts,
    const QString& language, const PdfFontSource& fonts)
{
    // Everything that needs the group, the translations or the font source is resolved here, so
    // renderJourneyPdf() needs this plain value only.
    JourneyPdfContent content;
    content.title = group.name();
    content.rightToLeft = pdfRightToLeft(language);
    // The order of the assets becomes the order of the font families, and Qt tries the earlier
    // ones first for each character.
    for (const QString& asset : pdfFontAssets(language)) {
        const PdfFont font = loadPdfFont(asset, fonts);
        // The bold face joins the regular one's family.
        if (!content.families.contains(font.family))
            content.families.append(font.family);
    }
    const QString currency = group.currency();
    const JourneyLedger ledger = group.ledger();
    content.pageTitle = texts.journeyExpenses();
    content.totalLine = texts.journeyTotal() + QStringLiteral(": ")
        + pdfIsolated(JourneyMoney::decimal(ledger.spent(), currency) + u' ' + currency);
    content.fundLine = texts.journeyFund() + QStringLiteral(": ")
        + pdfIsolated(JourneyMoney::decimal(ledger.fund(), currency) + u' ' + currency);
    content.balancesHeading = texts.journeyBalances();
    content.balanceRows = balanceRows(group, texts, true);
    content.settlementHeading = texts.journeySettlement();
    content.transferRows = transferRows(group, texts, true);
    content.expensesHeading = texts.journeyExpenses();
    content.entryRows = entryRows(group, texts, true);
    // The header row is for the spreadsheet; the PDF prints entries as paragraphs. entryRows()
    // always adds that row, so this holds for a ledger without entries too.
    content.entryRows.removeFirst();
    content.paidBy = texts.journeyPaidBy();
    content.splitBetween = texts.journeySplitBetween();
    content.created = QDateTime::currentDateTimeUtc();
    return content;
}

namespace {

// 72 points to the inch and 2.54 cm to the inch make about 56.7 points.
constexpr qreal kJourneyPageMargin = 72.0 * 2.0 / 2.54; // 2 cm in points
constexpr qreal kJourneyTextSize = 11;
const QColor kJourneyHeadingBlue(0x17, 0x3F, 0x6C);

// Text as one paragraph of the document: line ends stay (as line breaks inside the paragraph, so
// a long note may run over pages), other control characters would print as boxes.
QString pdfPrintable(const QString& text)
{
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // The "\r" of a "\r\n" pair is dropped and its "\n" writes the break, so "a\r\nb" gets one
        // line break, as "a\nb" and "a\rb" do.
        if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
            continue;
        // A line separator breaks the line without ending the block. A raw "\n" would make
        // QTextCursor::insertText() start a new block, and a paragraph would no longer be one
        // block.
        if (c == u'\n' || c == u'\r')
            result.append(QChar::LineSeparator);
        else if (c == u'\t')
            result.append(c);
        else if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            result.append(u' ');
        else
            result.append(c);
    }
    return result;
}

// Fills a QTextDocument from the content. build() runs once, after the page size is set, and
// keepEntriesTogether() after it, since that uses the block numbers build() recorded.
class JourneyPdfBuilder {
public:
    JourneyPdfBuilder(const JourneyPdfContent& content, QTextDocument& document)
        : m_content(content)
        , m_cursor(&document)
    { }

    QFont font(qreal points, bool bold) const
    {
        QFont font;
        font.setFamilies(m_content.families);
        font.setPointSizeF(points);
        font.setWeight(bold ? QFont::Bold : QFont::Normal);
        // One device unit is a whole point in this PDF, too coarse a grid to fit glyph shapes to,
        // so hinting is off.
        font.setHintingPreference(QFont::PreferNoHinting);
        return font;
    }

    QTextCharFormat characters(qreal points = kJourneyTextSize, bool bold = false) const
    {
        QTextCharFormat format;
        format.setFont(font(points, bold));
        return format;
    }

    QTextBlockFormat block(qreal above = 0, qreal below = 0) const
    {
        QTextBlockFormat format;
        format.setLayoutDirection(m_content.rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
        // Leading alignment follows the block's direction: left for left-to-right text, right for
        // right-to-left.
        format.setAlignment(Qt::AlignLeading);
        format.setTopMargin(above);
        format.setBottomMargin(below);
        return format;
    }

    void paragraph(const QString& text, const QTextCharFormat& format, const QTextBlockFormat& blockFormat)
    {
        // The document's first block, and the one Qt keeps after a table, take the next paragraph.
        if (m_reuseBlock) {
            // Reformats the empty block that is already there. Inserting another would leave a
            // blank line at the top of the document or after a table.
            m_cursor.setBlockFormat(blockFormat);
            m_cursor.setBlockCharFormat(format);
            m_reuseBlock = false;
        } else {
            m_cursor.insertBlock(blockFormat, format);
        }
        m_cursor.insertText(pdfPrintable(text), format);
    }

    // A section heading: bold 16 pt in the document's blue, 18 pt above and 10 pt below.
    void heading(const QString& text)
    {
        QTextCharFormat format = characters(16, true);
        format.setForeground(kJourneyHeadingBlue);
        paragraph(text, format, block(18, 10));
    }

    void table(const QList<QStringList>& rows)
    {
        // Returns before rows.first(), which needs at least one row. m_reuseBlock stays as it was,
        // because no table was inserted.
        if (rows.isEmpty())
            return;
        QTextTableFormat format;
        // Qt repeats a header row at the top of each page that the table runs on to.
        format.setHeaderRowCount(1);
        format.setBorder(0.5);
        format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
        format.setBorderCollapse(true);
        format.setCellPadding(4);
        format.setCellSpacing(0);
        format.setWidth(QTextLength(QTextLength::PercentageLength, 100));
        // This direction orders the columns. The text inside a cell takes its direction from the
        // block format set for each cell below.
        format.setLayoutDirection(m_content.rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
        const int columns = int(rows.first().size());
        QTextTable* table = m_cursor.insertTable(int(rows.size()), columns, format);
        for (int row = 0; row < rows.size(); ++row)
            for (int column = 0; column < columns; ++column) {
                // value(column) gives an empty string for a row shorter than the first, so such a
                // row is padded instead of failing.
                QTextCursor cell = table->cellAt(row, column).firstCursorPosition();
                cell.setBlockFormat(block());
                cell.insertText(
                    pdfPrintable(rows[row].value(column)), characters(kJourneyTextSize, row == 0));
            }
        // insertTable() leaves the cursor in the first cell. Without this move the next paragraph
        // would be written inside the table.
        m_cursor.movePosition(QTextCursor::End);
        m_reuseBlock = true;
    }

    void divider()
    {
        // An empty paragraph that carries Qt's horizontal rule property. The 4 pt font keeps the
        // blank line itself low.
        QTextBlockFormat format = block(4, 8);
        format.setProperty(
            QTextFormat::BlockTrailingHorizontalRulerWidth, QTextLength(QTextLength::PercentageLength, 100));
        paragraph(QString(), characters(4), format);
    }

    void build()
    {
        const JourneyPdfContent& c = m_content;
        heading(c.title);
        paragraph(c.totalLine, characters(), block());
        paragraph(c.fundLine, characters(), block());
        heading(c.balancesHeading);
        table(c.balanceRows);
        heading(c.settlementHeading);
        for (const QString& transfer : c.transferRows)
            paragraph(transfer, characters(), block(0, 8));
        heading(c.expensesHeading);
        for (const QStringList& row : c.entryRows) {
            // Date, title and amount are isolated one by one, so the order of the three parts
            // follows the document and not the letters in the title. Amount and currency share one
            // isolate to stay side by side.
            paragraph(pdfIsolated(row.value(0)) + kEntrySeparator + pdfIsolated(row.value(1))
                    + kEntrySeparator + pdfIsolated(row.value(2) + u' ' + row.value(3)),
                characters(kJourneyTextSize, true), block(6, 2));
            // Read after the headline was written, so it is the headline's own block. One line
            // earlier it would still be the block before the entry.
            const int first = m_cursor.blockNumber();
            paragraph(c.paidBy + QStringLiteral(": ") + row.value(4), characters(10), block());
            paragraph(c.splitBetween + QStringLiteral(": ") + row.value(5), characters(10), block());
            // Notes and the pending mark appear only when filled, so an entry takes four to six
            // blocks, divider included. That is why its last block is recorded and not computed.
            if (!row.value(6).isEmpty())
                paragraph(row.value(6), characters(10), block(2));
            if (!row.value(7).isEmpty())
                paragraph(row.value(7), characters(), block(2));
            divider();
            // The cursor stands in the divider's block, so the divider counts as part of the entry
            // and moves with it.
            m_entries.append({ first, m_cursor.blockNumber() });
        }
    }

    // Moves each entry that would run over a page break to the next page whole (one taller than a
    // page cannot be helped). Drawn split, an entry's lines near the break were painted on both
    // pages, clipped on one: the reader saw one, the text layer (search, copy) held both.
    void keepEntriesTogether(QTextDocument& document, qreal pageHeight) const
    {
        // Asking the layout for rectangles lays the document out, so the page size must already be
        // set. The entries go from first to last because moving one shifts those after it, and
        // each rectangle is read after the earlier moves.
        QAbstractTextDocumentLayout* layout = document.documentLayout();
        for (const auto& [first, last] : m_entries) {
            const QTextBlock start = document.findBlockByNumber(first);
            const QTextBlock end = document.findBlockByNumber(last);
            if (!start.isValid() || !end.isValid())
                continue;
            const QRectF top = layout->blockBoundingRect(start);
            const QRectF bottom = layout->blockBoundingRect(end);
            // The half point keeps an entry that ends exactly on the break. With a page height of
            // 700 and an entry from 600 to 700, floor(600 / 700) and floor(699.5 / 700) are both
            // 0, so it stays. If it ended at 720, the second would be 1 and the entry would move.
            const qreal height = bottom.bottom() - top.top();
            const bool split
                = std::floor(top.top() / pageHeight) != std::floor((bottom.bottom() - 0.5) / pageHeight);
            if (!split || height > pageHeight)
                continue;
            QTextCursor cursor(start);
            // Starts from the block's present format, because setBlockFormat() replaces the whole
            // format and the margins and direction would be lost.
            QTextBlockFormat format = start.blockFormat();
            format.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
            cursor.setBlockFormat(format);
        }
    }

private:
    // Held by reference: the content must outlive the builder.
    const JourneyPdfContent& m_content;
    QTextCursor m_cursor;
    // True from the start, because a new QTextDocument already has one empty block.
    bool m_reuseBlock = true;
    QList<std::pair<int, int>> m_entries; // first and last block of each entry
};

// The writer's information dictionary replaced by the document's own: title, author, the creation
// time in UTC and the writer's producer, without a creator. The object keeps its number; the
// cross-reference offsets of everything after it move by the change in length.
QByteArray withDocumentInformation(QByteArray pdf, const QString& title, const QDateTime& created)
{
    // The added 1 steps over the leading newline to the "x" of "xref". A failed search gives -1 +
    // 1 = 0, which the test below catches. The leading newline also keeps "startxref" from
    // matching.
    const qsizetype xref = pdf.lastIndexOf("\nxref\n") + 1;
    const qsizetype trailer = pdf.lastIndexOf("trailer");
    if (xref <= 0 || trailer < xref)
        return pdf;
    // Wherever the expected layout is not found, the function returns the PDF as the writer made
    // it.
    static const QRegularExpression infoReference(QStringLiteral("/Info (\\d+) 0 R"));
    const QRegularExpressionMatch info = infoReference.match(QString::fromLatin1(pdf.mid(trailer)));
    if (!info.hasMatch())
        return pdf;
    const int object = info.captured(1).toInt();

    // "xref", "0 N", then N entries of 20 bytes: ten digits of offset, generation, "n" or "f".
    const qsizetype headerEnd = pdf.indexOf('\n', xref + 5);
    // Skips the 5 bytes of "xref\n" and takes the second number, so "0 12" gives 12. Text that is
    // no number gives 0, and the range test below then returns early.
    const qlonglong count
        = pdf.mid(xref + 5, headerEnd - xref - 5).split(' ').value(1).trimmed().toLongLong();
    const qsizetype entries = headerEnd + 1;
    // Entry i starts 20 * i bytes into the table, and its first ten digits are the object's
    // position in the file. Position 17 in an entry, used below, is the letter after ten digits, a
    // space, five digits and a space.
    const auto offsetAt = [&pdf, entries](qlonglong i) { return pdf.mid(entries + i * 20, 10).toLongLong(); };
    // Entry 0 heads the list of free objects and is never a real one. The last test keeps the
    // reads below inside the data.
    if (object <= 0 || object >= count || entries + count * 20 > pdf.size())
        return pdf;
    const qsizetype start = offsetAt(object);
    // The object ends where the next one in the file begins (or the table does).
    qsizetype end = xref;
    // Objects need not lie in number order, so the nearest larger offset is searched for. With
    // offsets 15, 300 and 120 and a start of 120, the object ends at 300.
    for (qlonglong i = 1; i < count; ++i)
        if (pdf.at(entries + i * 20 + 17) == 'n' && offsetAt(i) > start)
            end = std::min<qsizetype>(end, offsetAt(i));
    const QByteArray old = pdf.mid(start, end - start);
    // The match begins at the newline before the key, so the copied line starts one byte later and
    // includes its closing newline. The replacement relies on that newline to start its next line.
    const qsizetype producerAt = old.lastIndexOf("\n/Producer ");
    const QByteArray producer = producerAt < 0
        ? QByteArray()
        : old.mid(producerAt + 1, old.indexOf('\n', producerAt + 1) - producerAt);

    // The title is written as a hexadecimal UTF-16 string with the byte order mark FEFF in front,
    // so brackets and letters outside Latin need no escaping. "A" becomes 0041, and a character
    // outside the basic plane gives two groups, one for each surrogate.
    QByteArray titleText = "<FEFF";
    for (const QChar c : title)
        titleText += QByteArray::number(c.unicode(), 16).rightJustified(4, '0').toUpper();
    titleText += '>';
    QByteArray replacement = QByteArray::number(object) + " 0 obj\n<<\n/Title " + titleText
        + "\n/Author (Orvanta)\n" + producer + "/CreationDate (D:"
        + created.toUTC().toString(QStringLiteral("yyyyMMddHHmmss")).toLatin1() + "Z)\n>>\nendobj\n";
    // If the old object has 200 bytes and the new one 180, delta is -20: an object at 500 is then
    // found at 480, and the table itself moves as well.
    const qsizetype delta = replacement.size() - old.size();
    pdf.replace(start, old.size(), replacement);

    // The table has moved with the text before it, so offsetAt(), which holds the old position,
    // must not be used from here on.
    const qsizetype movedEntries = entries + delta;
    for (qlonglong i = 0; i < count; ++i) {
        const qsizetype at = movedEntries + i * 20;
        // In a free entry these digits are the number of the next free object, not a position, and
        // must not be shifted.
        if (pdf.at(at + 17) != 'n')
            continue;
        const qlonglong offset = pdf.mid(at, 10).toLongLong();
        // Padding to ten digits keeps each entry at 20 bytes, so the table keeps its length.
        // Objects before the replaced one, and that one itself, keep their offsets.
        if (offset > start)
            pdf.replace(at, 10, QByteArray::number(offset + delta).rightJustified(10, '0'));
    }
    // A reader begins at this number to find the table, so it must follow the move. It stands 10
    // bytes on, after "startxref\n", and may change its digit count because no recorded offset
    // points behind it.
    const qsizetype startxref = pdf.lastIndexOf("startxref\n");
    if (startxref >= 0) {
        const qsizetype numberAt = startxref + 10;
        const qsizetype numberEnd = pdf.indexOf('\n', numberAt);
        pdf.replace(numberAt, numberEnd - numberAt, QByteArray::number(xref + delta));
    }
    return pdf;
}

} // namespace

QByteArray renderJourneyPdf(const JourneyPdfContent& content)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        // The inner scope ends the painter and the writer before buffer.data() is read, so the
        // buffer holds the finished file.
        QPdfWriter writer(&buffer);
        // One device unit per point: sizes and spacing read as the points they are.
        writer.setResolution(72);
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
            QMarginsF(kJourneyPageMargin, kJourneyPageMargin, kJourneyPageMargin, kJourneyPageMargin),
            QPageLayout::Point));
        // Stays in the file if withDocumentInformation() returns the PDF unchanged.
        writer.setTitle(content.title);
        writer.setCreator(QString());
        // A4 is about 595 by 842 points, so 2 cm on each side leaves about 482 by 729.
        const QRectF area = writer.pageLayout().paintRectPoints();
        const qreal width = area.width();

        QTextDocument document;
        // Makes the layout measure fonts for the PDF. Measured for the screen, lines would break
        // at other widths than the ones drawn.
        document.documentLayout()->setPaintDevice(&writer);
        // Qt's default margin would indent the text against the header and footer.
        document.setDocumentMargin(0);
        QTextOption option = document.defaultTextOption();
        option.setTextDirection(content.rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
        document.setDefaultTextOption(option);
        JourneyPdfBuilder builder(content, document);
        document.setDefaultFont(builder.font(kJourneyTextSize, false));

        const QFont brandFont = builder.font(19, true);
        const QFont titleFont = builder.font(kJourneyTextSize, false);
        const QFont footerFont = builder.font(9, false);
        // The header and 14 points below it, and the footer and 12 points above it, come off each
        // page. With a header of 26 and a footer of 12 in 729 points, the text starts at 40 and
        // has 729 - 40 - 12 - 12 = 665 points.
        const qreal headerHeight = QFontMetricsF(brandFont, &writer).height();
        const qreal footerHeight = QFontMetricsF(footerFont, &writer).height();
        const qreal contentTop = headerHeight + 14;
        const qreal contentHeight = area.height() - contentTop - footerHeight - 12;
        // Set before build(), so the document is paginated by the same height that the entry moves
        // and the page slices use.
        document.setPageSize(QSizeF(width, contentHeight));
        builder.build();
        builder.keepEntriesTogether(document, contentHeight);
        // Counted after the entries were moved, because those moves can add pages.
        const int pages = std::max(1, document.pageCount());

        QPainter painter(&writer);
        painter.setLayoutDirection(content.rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
        // Sides as drawn, whatever the painter's direction.
        const Qt::Alignment start
            = Qt::AlignAbsolute | (content.rightToLeft ? Qt::AlignRight : Qt::AlignLeft);
        const Qt::Alignment end = Qt::AlignAbsolute | (content.rightToLeft ? Qt::AlignLeft : Qt::AlignRight);
        for (int page = 0; page < pages; ++page) {
            // The writer begins with a page open, so only later pages are requested; asking for
            // the first would leave a blank sheet in front.
            if (page > 0)
                writer.newPage();
            const QRectF header(0, 0, width, headerHeight);
            painter.setPen(Qt::black);
            painter.setFont(brandFont);
            painter.drawText(header, int(start | Qt::AlignVCenter), QStringLiteral("Orvanta"));
            painter.setFont(titleFont);
            painter.drawText(header, int(end | Qt::AlignVCenter), content.pageTitle);

            painter.save();
            // The document is one tall strip, and this brings a page's slice under the header.
            // With a text height of 665 and a top of 40, the second page shifts by 40 - 665 =
            // -625, so document position 665 is drawn at 40.
            painter.translate(0, contentTop - page * contentHeight);
            // In document coordinates, because it is set after the shift. It keeps the
            // neighbouring pages' lines out of the header and footer.
            const QRectF clip(0, page * contentHeight, width, contentHeight);
            painter.setClipRect(clip);
            QAbstractTextDocumentLayout::PaintContext context;
            context.clip = clip;
            document.documentLayout()->draw(&painter, context);
            // Drops the shift and the clip, or the footer would be moved and cut off.
            painter.restore();

            painter.setFont(footerFont);
            // The page number stands on the right in both text directions, unlike the header's two
            // texts, which swap sides.
            painter.drawText(QRectF(0, area.height() - footerHeight, width, footerHeight),
                int(Qt::AlignAbsolute | Qt::AlignRight | Qt::AlignVCenter),
                QStringLiteral("%1 / %2").arg(page + 1).arg(pages));
        }
        painter.end();
    }
    return withDocumentInformation(buffer.data(), content.title, content.created);
}

QCoro::Task<QByteArray> journeyPdf(
    JourneyGroup group, const AppLocalizations& texts, QString language, PdfFontSource fonts)
{
    // Translations and fonts are read before the await, so `texts`, a reference, is not needed
    // while the worker runs. The worker owns the moved content and shares nothing with the group.
    JourneyPdfContent content = journeyPdfContent(group, texts, language, fonts);
    co_return co_await runInWorker([content = std::move(content)] { return renderJourneyPdf(content); });
}

namespace {

const QByteArray kXmlDeclaration = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";
const QByteArray kSpreadsheetNamespace = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const QByteArray kPackageRelationships = "http://schemas.openxmlformats.org/package/2006/relationships";
// Serves both as the "r" namespace of the workbook and as the beginning of the relationship types
// below.
const QByteArray kOfficeRelationships = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// Text as XML takes it: control characters other than tab and line ends go, and so do the
// characters XML forbids outright (U+FFFE, U+FFFF, a surrogate without its partner), so every sheet
// stays well-formed; then the four entities, "&" first. Apostrophes stay.
QByteArray xlsxEscaped(const QString& text)
{
    QString kept;
    kept.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const char16_t u = c.unicode();
        // A valid pair is copied whole and the index moves past its second half. Any surrogate
        // that reaches the next test therefore has no partner.
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            kept.append(c);
            kept.append(text.at(++i));
            continue;
        }
        if (c.isSurrogate() || u == 0xFFFE || u == 0xFFFF)
            continue;
        if (u < 0x20 && u != u'\t' && u != u'\n' && u != u'\r')
            continue;
        kept.append(c);
    }
    // Done after the others, this would also change their results: "<" would end up as "&amp;lt;".
    // Quotes are replaced because the text is used in a sheet name attribute too.
    kept.replace(u'&', QStringLiteral("&amp;"));
    kept.replace(u'<', QStringLiteral("&lt;"));
    kept.replace(u'>', QStringLiteral("&gt;"));
    kept.replace(u'"', QStringLiteral("&quot;"));
    return kept.toUtf8();
}

QString leadingCodePoints(const QString& text, int count)
{
    // Counts code points and not UTF-16 units, so a cut never falls inside a surrogate pair. Text
    // within the limit is returned unchanged.
    const QList<uint> points = text.toUcs4();
    if (points.size() <= count)
        return text;
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData()), count);
}

QString xlsxSheetName(int number, QString text)
{
    // Spreadsheet programs refuse these characters in a sheet name. The leading number keeps the
    // names distinct even if two translations are equal, and with the space and 27 code points a
    // name has at most 29, where the limit is 31 characters.
    for (const QChar c : QStringLiteral("[]:*?/\\"))
        text.replace(c, u' ');
    return QString::number(number) + u' ' + leadingCodePoints(text, 27);
}

QByteArray xlsxWorksheet(const QList<QStringList>& rows)
{
    QByteArray xml = kXmlDeclaration + "<worksheet xmlns=\"" + kSpreadsheetNamespace + "\"><sheetData>";
    for (int row = 0; row < rows.size(); ++row) {
        const QByteArray number = QByteArray::number(row + 1);
        xml += "<row r=\"" + number + "\">";
        // Cell names join a letter and a row number counted from 1, so row 0, column 2 is "C1".
        // One letter reaches 26 columns, and the widest sheet has 11, up to "K". Text is stored
        // inline, which saves a shared string table but makes amounts text as well; the space
        // attribute keeps blanks at either end.
        for (int column = 0; column < rows[row].size(); ++column)
            xml += "<c r=\"" + QByteArray(1, char('A' + column)) + number
                + R"(" t="inlineStr"><is><t xml:space="preserve">)" + xlsxEscaped(rows[row][column])
                + "</t></is></c>";
        xml += "</row>";
    }
    return xml + "</sheetData></worksheet>";
}

} // namespace

QByteArray journeyXlsx(const JourneyGroup& group, const AppLocalizations& texts)
{
    // The rows are built before any XML or zip work, so a malformed entry throws while nothing has
    // been written.
    const QList<QStringList> entries = journeyEntryRows(group, texts);
    const QList<QStringList> balances = journeyBalanceRows(group, texts);
    QList<QStringList> transfers;
    // Each sentence becomes a row with a single cell; this sheet has no header.
    for (const QString& transfer : journeyTransferRows(group, texts))
        transfers.append(QStringList { transfer });
    const QString names[] = { xlsxSheetName(1, texts.journeyExpenses()),
        xlsxSheetName(2, texts.journeyBalances()), xlsxSheetName(3, texts.journeySettlement()) };

    QByteArray types = kXmlDeclaration
        + R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
        + R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
        + R"(<Default Extension="xml" ContentType="application/xml"/>)"
        + R"(<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>)";
    QByteArray sheets;
    QByteArray relationships = kXmlDeclaration + "<Relationships xmlns=\"" + kPackageRelationships + "\">";
    // The number n ties the parts together: sheet file, sheet id, relationship id and names[n -
    // 1]. A further sheet needs a longer loop, another name and another entry in `members`.
    for (int n = 1; n <= 3; ++n) {
        const QByteArray number = QByteArray::number(n);
        types += "<Override PartName=\"/xl/worksheets/sheet" + number
            + R"(.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>)";
        sheets += "<sheet name=\"" + xlsxEscaped(names[n - 1]) + "\" sheetId=\"" + number + "\" r:id=\"rId"
            + number + "\"/>";
        relationships += "<Relationship Id=\"rId" + number + "\" Type=\"" + kOfficeRelationships
            + "/worksheet\" Target=\"worksheets/sheet" + number + ".xml\"/>";
    }
    types += "</Types>";
    relationships += "</Relationships>";
    // Leads a reader from the package to the workbook. Its rId1 does not clash with the first
    // sheet's, since ids count only within their own relationships file.
    const QByteArray root = kXmlDeclaration + "<Relationships xmlns=\"" + kPackageRelationships
        + "\"><Relationship Id=\"rId1\" Type=\"" + kOfficeRelationships
        + "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>";
    const QByteArray workbook = kXmlDeclaration + "<workbook xmlns=\"" + kSpreadsheetNamespace
        + "\" xmlns:r=\"" + kOfficeRelationships + "\"><sheets>" + sheets + "</sheets></workbook>";

    const std::pair<const char*, QByteArray> members[] = {
        { "[Content_Types].xml", types },
        { "_rels/.rels", root },
        { "xl/workbook.xml", workbook },
        { "xl/_rels/workbook.xml.rels", relationships },
        { "xl/worksheets/sheet1.xml", xlsxWorksheet(entries) },
        { "xl/worksheets/sheet2.xml", xlsxWorksheet(balances) },
        { "xl/worksheets/sheet3.xml", xlsxWorksheet(transfers) },
    };
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QuaZip zip(&buffer);
    if (!zip.open(QuaZip::mdCreate))
        throw StateError(QStringLiteral("Cannot write the spreadsheet"));
    // Each entry is closed before the next one opens, because the archive is written one file
    // after another.
    for (const auto& [name, bytes] : members) {
        QuaZipFile file(&zip);
        if (!file.open(QIODevice::WriteOnly, QuaZipNewInfo(QString::fromLatin1(name)), nullptr, 0, Z_DEFLATED,
                Z_DEFAULT_COMPRESSION)
            || file.write(bytes) != bytes.size()) {
            throw StateError(QStringLiteral("Cannot write the spreadsheet"));
        }
        file.close();
        // Closing writes out the last compressed data, so an error may show only here, after a
        // write that reported every byte.
        if (file.getZipError() != ZIP_OK)
            throw StateError(QStringLiteral("Cannot write the spreadsheet"));
    }
    // Writes the archive's central directory, without which it cannot be opened, so it has to come
    // before the buffer is read.
    zip.close();
    if (zip.getZipError() != ZIP_OK)
        throw StateError(QStringLiteral("Cannot write the spreadsheet"));
    return buffer.data();
}

QString journeyExportName(const QString& name, const QString& extension)
{
    // Characters that Windows refuses in file names, slashes included, so a name cannot be read as
    // a path. Each is replaced one for one, as control characters are: "Rome/Paris: 3" becomes
    // "Rome_Paris_ 3".
    static const QString refused = QStringLiteral("<>:\"/\\|?*");
    QString cleaned;
    cleaned.reserve(name.size());
    for (const QChar c : name)
        cleaned.append(c.unicode() < 0x20 || refused.contains(c) ? QChar(u'_') : c);
    // Only the journey's name is cut, to 80 code points, so the extension always survives. An
    // empty name leaves just the prefix and the extension.
    return QStringLiteral("Orvanta - ") + leadingCodePoints(cleaned, 80) + u'.' + extension;
}

} // namespace orvanta
