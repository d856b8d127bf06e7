#pragma once

// What the printing service and its Qt PDF plug-in library agree on. Everything that reads PDF or
// talks to printers lives in the plug-in, which the service loads when it is first asked to print or
// to show a document, so that a start maps none of Qt PDF and Qt Print Support.

#include "platform/printing.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

class QPrinter;
class QWidget;

namespace orvanta {

class PdfPrinting {
public:
    virtual ~PdfPrinting() = default;
    // As Printing::printPdf, with the print dialog over `owner` (none: over every window).
    virtual QCoro::Task<bool> printPdf(QByteArray pdf, QString jobName, QWidget* owner) = 0;
    virtual QWidget* createPreview(QByteArray pdf, PdfPreviewOptions options, QWidget* parent) = 0;
};

// Prints every page of `pdf` on `printer` (already set up, e.g. by the print dialog) and answers the
// number of pages printed; fails with FormatError "Invalid PDF". Part of the plug-in library.
int printPdfPages(QPrinter& printer, const QByteArray& pdf);

} // namespace orvanta

// The plug-in's one exported function: a new PDF side of the service (the caller owns it).
#define ORVANTA_PDF_PRINTING_ENTRY orvanta_pdf_printing_service
#define ORVANTA_PDF_PRINTING_ENTRY_SYMBOL "orvanta_pdf_printing_service"
// The plug-in library's file name; it lies next to the platform library.
#define ORVANTA_PDF_PRINTING_LIBRARY "orvanta_pdf_printing.so"

extern "C" {
using OrvantaPdfPrintingEntry = orvanta::PdfPrinting* (*)();
}
