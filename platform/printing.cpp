/*
 * Prints, shares and previews PDF documents on the desktop, with a recording double for tests.
 * Printing and previewing go through a plug-in that is looked up on first use, while sharing goes
 * through the file selector and so works without it. When the plug-in is absent, printing throws
 * and previewing falls back to an empty widget.
 */
#include "platform/printing.h"

#include "core/errors.h"
#include "platform/pdf_printing.h"
#include "platform/plugin_library.h"
#include "platform/share.h"

#include <QLabel>
#include <QLoggingCategory>

namespace orvanta {

namespace {

Q_LOGGING_CATEGORY(lcPrinting, "orvanta.printing")

// Loads the PDF plug-in once per process; none when it is missing or broken.
PdfPrinting* pdfPrinting()
{
    // The static keeps a null result too, so a failed load is not tried again until the process
    // restarts.
    static PdfPrinting* const printing = []() -> PdfPrinting* {
        auto entry = reinterpret_cast<OrvantaPdfPrintingEntry>(loadPlatformPlugin(
            QStringLiteral(ORVANTA_PDF_PRINTING_LIBRARY), ORVANTA_PDF_PRINTING_ENTRY_SYMBOL));
        return entry ? entry() : nullptr;
    }();
    return printing;
}

} // namespace

DesktopPrinting::DesktopPrinting(QWidget* parent, std::shared_ptr<FileSelector> selector)
    : m_parent(parent)
    , m_selector(std::move(selector))
{ }

QCoro::Task<bool> DesktopPrinting::printPdf(QByteArray pdf, QString jobName)
{
    PdfPrinting* printing = pdfPrinting();
    // As this is a coroutine, the error is held in the task and reaches the caller when it awaits.
    if (!printing)
        throw StateError(QStringLiteral("Printing unavailable"));
    // A QPointer reads as null once its widget is gone, so the dialog then gets no owner instead
    // of a dangling one.
    QWidget* owner = m_parent ? m_parent->window() : nullptr;
    co_return co_await printing->printPdf(std::move(pdf), std::move(jobName), owner);
}

QCoro::Task<bool> DesktopPrinting::sharePdf(QByteArray pdf, QString fileName, QRect)
{
    co_return co_await saveWithDialog(*m_selector, std::move(pdf), fileName) == ShareResult::shared;
}

QWidget* DesktopPrinting::createPreview(QByteArray pdf, PdfPreviewOptions options, QWidget* parent)
{
    if (PdfPrinting* printing = pdfPrinting())
        return printing->createPreview(std::move(pdf), std::move(options), parent);
    qCWarning(lcPrinting) << "No preview for" << options.fileName << ": the PDF plug-in is missing";
    auto* empty = new QWidget(parent);
    empty->setObjectName(QStringLiteral("pdf-preview"));
    return empty;
}

QCoro::Task<bool> FakePrinting::printPdf(QByteArray pdf, QString jobName)
{
    // Recorded before the failure check, so calls() also lists the attempts that threw.
    m_calls.append({ QStringLiteral("print"), pdf, jobName, {} });
    if (m_fail)
        throw StateError(QStringLiteral("Printing failed"));
    co_return m_result;
}

QCoro::Task<bool> FakePrinting::sharePdf(QByteArray pdf, QString fileName, QRect anchor)
{
    m_calls.append({ QStringLiteral("share"), pdf, fileName, anchor });
    if (m_fail)
        throw StateError(QStringLiteral("Sharing failed"));
    co_return m_result;
}

QWidget* FakePrinting::createPreview(QByteArray pdf, PdfPreviewOptions options, QWidget* parent)
{
    auto label = new QLabel(QStringLiteral("%1 (%2 bytes)").arg(options.fileName).arg(pdf.size()), parent);
    label->setObjectName(QStringLiteral("pdf-preview"));
    return label;
}

void registerPrintingPlugin(PluginRegistrar& registrar)
{
    registrar.publish(std::make_shared<DesktopPrinting>(
        registrar.view(), std::make_shared<DialogFileSelector>(registrar.view())));
}

} // namespace orvanta
