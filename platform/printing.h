#pragma once

#include "platform/file_selector.h"
#include "platform/platform_service.h"

#include <QByteArray>
#include <QCoroTask>
#include <QRect>

namespace orvanta {

struct PdfPreviewOptions {
    QString fileName;
    // Pages are shown at most this wide (logical pixels).
    int maxPageWidth = 720;
};

// Printing PDF documents, handing them out as files, and showing their pages.
class Printing : public PlatformService {
public:
    // Opens the print dialog for `pdf`; true when printed, false when the user cancelled. Bytes that are
    // not a PDF fail with FormatError "Invalid PDF".
    virtual QCoro::Task<bool> printPdf(QByteArray pdf, QString jobName) = 0;
    // Hands the document out as a file named `fileName`; true when shared, false when cancelled.
    virtual QCoro::Task<bool> sharePdf(QByteArray pdf, QString fileName, QRect anchor = {}) = 0;
    // A widget showing every page of `pdf`, one below the other.
    virtual QWidget* createPreview(QByteArray pdf, PdfPreviewOptions options, QWidget* parent = nullptr) = 0;
};

class DesktopPrinting : public Printing {
public:
    DesktopPrinting(QWidget* parent, std::shared_ptr<FileSelector> selector);
    QCoro::Task<bool> printPdf(QByteArray pdf, QString jobName) override;
    QCoro::Task<bool> sharePdf(QByteArray pdf, QString fileName, QRect anchor = {}) override;
    QWidget* createPreview(QByteArray pdf, PdfPreviewOptions options, QWidget* parent = nullptr) override;

private:
    QPointer<QWidget> m_parent;
    std::shared_ptr<FileSelector> m_selector;
};

class FakePrinting : public Printing {
public:
    struct Call {
        QString kind; // "print", "share"
        QByteArray pdf;
        QString name;
        QRect anchor;
    };
    QCoro::Task<bool> printPdf(QByteArray pdf, QString jobName) override;
    QCoro::Task<bool> sharePdf(QByteArray pdf, QString fileName, QRect anchor = {}) override;
    QWidget* createPreview(QByteArray pdf, PdfPreviewOptions options, QWidget* parent = nullptr) override;

    void setResult(bool done) { m_result = done; }
    void setFail(bool fail) { m_fail = fail; }
    const QList<Call>& calls() const { return m_calls; }

private:
    bool m_result = true;
    bool m_fail = false;
    QList<Call> m_calls;
};

void registerPrintingPlugin(PluginRegistrar& registrar);

} // namespace orvanta
