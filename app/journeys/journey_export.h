#pragma once

#include "journeys/logic/journey_group.h"
#include "ui/shared/pdf_fonts.h"

#include <QByteArray>
#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

namespace orvanta {

class AppLocalizations;

// A journey's expenses as rows of texts, shared by its PDF and its spreadsheet. Amounts are plain
// decimals of their currency. Every builder fails as a whole (TypeError, or the ledger's
// FormatError) when an entry or the ledger does not read.

// A header row, then one row of 11 texts per entry in stored order: date, title, amount, group
// currency, paid by, split between, notes, pending marker, original amount, its currency, rate.
QList<QStringList> journeyEntryRows(const JourneyGroup& group, const AppLocalizations& texts);
// A header row, one row per member, the cash-fund row and the total row; three texts each.
QList<QStringList> journeyBalanceRows(const JourneyGroup& group, const AppLocalizations& texts);
// One text per settle-up payment, then the settled text when nothing is owed.
QStringList journeyTransferRows(const JourneyGroup& group, const AppLocalizations& texts);

// Everything the PDF prints, read on the caller's thread so that the worker touches no group,
// catalogue or font database.
struct JourneyPdfContent {
    QString title;
    bool rightToLeft = false;
    QStringList families; // Noto Sans first, then the fallbacks in order
    QString pageTitle; // the header's end
    QString totalLine;
    QString fundLine;
    QString balancesHeading;
    QList<QStringList> balanceRows;
    QString settlementHeading;
    QStringList transferRows;
    QString expensesHeading;
    QList<QStringList> entryRows; // without the header row
    QString paidBy;
    QString splitBetween;
    QDateTime created; // UTC
};

// Reads the group's rows and the document's texts, and loads the fonts of `language`
// (StateError "Missing font: …" when one is missing).
JourneyPdfContent journeyPdfContent(const JourneyGroup& group, const AppLocalizations& texts,
    const QString& language, const PdfFontSource& fonts = {});

// Lays the content out on A4 pages and writes the PDF: title the journey's name, author "Orvanta",
// the creation time in UTC and no creator. Safe on a worker thread.
QByteArray renderJourneyPdf(const JourneyPdfContent& content);

// Both: the content on the caller's thread before the task is first awaited, the document in a
// worker.
QCoro::Task<QByteArray> journeyPdf(
    JourneyGroup group, const AppLocalizations& texts, QString language, PdfFontSource fonts = {});

// The journey as a spreadsheet package (SpreadsheetML): three worksheets of inline text cells, the
// entries, the balances and the settle-up payments; built at once on the calling thread.
QByteArray journeyXlsx(const JourneyGroup& group, const AppLocalizations& texts);

// "Orvanta - <name>.<extension>": characters file systems refuse (< > : " / \ | ? * and
// U+0000..U+001F) become "_", and the name keeps at most its first 80 code points.
QString journeyExportName(const QString& name, const QString& extension);

} // namespace orvanta
