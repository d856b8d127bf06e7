#pragma once

#include "platform/file_selector.h"
#include "platform/platform_service.h"

#include <QByteArray>
#include <QCoroTask>
#include <QRect>
#include <QUrl>

namespace orvanta {

enum class ShareResult { shared, dismissed };

struct SharedFile {
    QByteArray bytes;
    QString fileName;
    QString mimeType;
};

// Hands content to other programs. The Linux desktop has no share sheet: a file is saved where the
// user chooses, a text or link goes to the clipboard.
class Share : public PlatformService {
public:
    // `anchor` is where the share was asked for, in window coordinates (unused where nothing pops up).
    virtual QCoro::Task<ShareResult> shareFile(SharedFile file, QRect anchor = {}) = 0;
    virtual QCoro::Task<ShareResult> shareText(QString text, QString subject = {}) = 0;
    virtual QCoro::Task<ShareResult> shareUri(QUrl uri, QString title = {}) = 0;
};

// Writes `bytes` to a file the user picks in a save dialog proposing `fileName`: shared when written,
// dismissed when the dialog was cancelled; a failed write fails with StateError "File not saved".
QCoro::Task<ShareResult> saveWithDialog(
    FileSelector& selector, QByteArray bytes, QString fileName, QString title = {});

class DesktopShare : public Share {
public:
    explicit DesktopShare(std::shared_ptr<FileSelector> selector);
    QCoro::Task<ShareResult> shareFile(SharedFile file, QRect anchor = {}) override;
    QCoro::Task<ShareResult> shareText(QString text, QString subject = {}) override;
    QCoro::Task<ShareResult> shareUri(QUrl uri, QString title = {}) override;

private:
    std::shared_ptr<FileSelector> m_selector;
};

class FakeShare : public Share {
public:
    struct Call {
        QString kind; // "file", "text", "uri"
        SharedFile file;
        QString text;
        QUrl uri;
        QRect anchor;
    };
    QCoro::Task<ShareResult> shareFile(SharedFile file, QRect anchor = {}) override;
    QCoro::Task<ShareResult> shareText(QString text, QString subject = {}) override;
    QCoro::Task<ShareResult> shareUri(QUrl uri, QString title = {}) override;

    void setResult(ShareResult result) { m_result = result; }
    void setFail(bool fail) { m_fail = fail; }
    const QList<Call>& calls() const { return m_calls; }

private:
    QCoro::Task<ShareResult> record(Call call);
    ShareResult m_result = ShareResult::shared;
    bool m_fail = false;
    QList<Call> m_calls;
};

void registerSharePlugin(PluginRegistrar& registrar);

} // namespace orvanta
