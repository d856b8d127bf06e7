// The Qt PDF and Qt Print Support side of the printing service, built as a plug-in library of its
// own and loaded on first use (see pdf_printing.h).
#include "platform/pdf_printing.h"

#include "core/errors.h"

#include <QCoroSignal>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfPageNavigator>
#include <QPdfView>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QResizeEvent>
#include <QTemporaryFile>
#include <algorithm>

namespace orvanta {

namespace {

// Loads `pdf` from a private temporary copy (synchronous, unlike loading from memory).
class LoadedPdf {
public:
    explicit LoadedPdf(const QByteArray& pdf, QObject* parent = nullptr)
        : m_document(new QPdfDocument(parent))
    {
        if (!pdf.startsWith("%PDF") || !m_file.open() || m_file.write(pdf) != pdf.size() || !m_file.flush())
            return;
        m_ok
            = m_document->load(m_file.fileName()) == QPdfDocument::Error::None && m_document->pageCount() > 0;
    }
    ~LoadedPdf()
    {
        if (!m_document->parent())
            delete m_document;
    }
    bool ok() const { return m_ok; }
    QPdfDocument* document() const { return m_document; }

private:
    QTemporaryFile m_file;
    QPdfDocument* m_document;
    bool m_ok = false;
};

// The preview keeps its document for as long as it is shown.
class PdfPreview : public QPdfView {
public:
    PdfPreview(const QByteArray& pdf, const PdfPreviewOptions& options, QWidget* parent)
        : QPdfView(parent)
        , m_pdf(pdf, this)
        , m_pageWidth(options.maxPageWidth)
    {
        setObjectName(QStringLiteral("pdf-preview"));
        setPageMode(QPdfView::PageMode::MultiPage);
        setZoomMode(QPdfView::ZoomMode::FitToWidth);
        setAccessibleName(options.fileName);
        if (m_pdf.ok())
            setDocument(m_pdf.document());
    }
    // The document is a child of the view and closes as the children go, when the view's own state
    // is already gone: the view lets go of it first, or the document's last signal reaches that state.
    ~PdfPreview() override { setDocument(nullptr); }

protected:
    // The view fills its place and keeps the pages at a readable width in the middle: capped in
    // width itself, it sat as a narrow column against the left edge of a wide window.
    void resizeEvent(QResizeEvent* event) override
    {
        QPdfView::resizeEvent(event);
        const int side = std::max(kMinimumMargin, (viewport()->width() - m_pageWidth) / 2);
        const QMargins margins(side, kMinimumMargin, side, kMinimumMargin);
        if (documentMargins() != margins)
            setDocumentMargins(margins);
    }

private:
    static constexpr int kMinimumMargin = 6;
    LoadedPdf m_pdf;
    int m_pageWidth;
};

} // namespace

int printPdfPages(QPrinter& printer, const QByteArray& pdf)
{
    LoadedPdf loaded(pdf);
    if (!loaded.ok())
        throw FormatError(QStringLiteral("Invalid PDF"));
    QPdfDocument* document = loaded.document();
    QPainter painter;
    if (!painter.begin(&printer))
        throw StateError(QStringLiteral("Printer unavailable"));
    // Pages are drawn as images: beyond 300 dpi they only grow, not sharpen.
    const int dpi = qMin(printer.resolution(), 300);
    int printed = 0;
    for (int page = 0; page < document->pageCount(); ++page) {
        if (page > 0 && !printer.newPage())
            break;
        const QSizeF points = document->pagePointSize(page);
        const QSize pixels = (points * dpi / 72.0).toSize();
        const QImage image = document->render(page, pixels);
        const QRect target = painter.viewport();
        const QSize fitted = pixels.scaled(target.size(), Qt::KeepAspectRatio);
        painter.setViewport(target);
        painter.setWindow(target);
        painter.drawImage(QRect(target.topLeft(), fitted), image);
        ++printed;
    }
    painter.end();
    return printed;
}

namespace {

class QtPdfPrinting : public PdfPrinting {
public:
    QCoro::Task<bool> printPdf(QByteArray pdf, QString jobName, QWidget* owner) override
    {
        {
            LoadedPdf check(pdf);
            if (!check.ok())
                throw FormatError(QStringLiteral("Invalid PDF"));
        }
        auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
        printer->setDocName(jobName);
        QPointer<QPrintDialog> dialog = new QPrintDialog(printer.get(), owner);
        dialog->setWindowModality(owner ? Qt::WindowModal : Qt::ApplicationModal);
        dialog->open();
        const int result = co_await qCoro(dialog.data(), &QDialog::finished);
        if (dialog)
            dialog->deleteLater();
        if (result != QDialog::Accepted)
            co_return false;
        co_return printPdfPages(*printer, pdf) > 0;
    }

    QWidget* createPreview(QByteArray pdf, PdfPreviewOptions options, QWidget* parent) override
    {
        return new PdfPreview(pdf, options, parent);
    }
};

} // namespace

} // namespace orvanta

extern "C" Q_DECL_EXPORT orvanta::PdfPrinting* ORVANTA_PDF_PRINTING_ENTRY()
{
    return new orvanta::QtPdfPrinting;
}
