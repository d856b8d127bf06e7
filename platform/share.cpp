#include "platform/share.h"

#include "core/errors.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QSaveFile>

namespace orvanta {

QCoro::Task<ShareResult> saveWithDialog(
    FileSelector& selector, QByteArray bytes, QString fileName, QString title)
{
    FileDialogOptions options;
    options.title = title;
    options.suggestedName = fileName;
    const std::optional<QString> path = co_await selector.saveFile(options);
    if (!path)
        co_return ShareResult::dismissed;
    // Written beside the target first, so a failed write never leaves a damaged file behind.
    QSaveFile file(*path);
    // A short write counts as a failure as well. Without a successful commit QSaveFile discards
    // its temporary file, so a file already at the path stays as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw StateError(QStringLiteral("File not saved"));
    co_return ShareResult::shared;
}

DesktopShare::DesktopShare(std::shared_ptr<FileSelector> selector)
    : m_selector(std::move(selector))
{ }

QCoro::Task<ShareResult> DesktopShare::shareFile(SharedFile file, QRect)
{
    co_return co_await saveWithDialog(*m_selector, std::move(file.bytes), file.fileName);
}

QCoro::Task<ShareResult> DesktopShare::shareText(QString text, QString)
{
    QGuiApplication::clipboard()->setText(text);
    co_return ShareResult::shared;
}

QCoro::Task<ShareResult> DesktopShare::shareUri(QUrl uri, QString)
{
    QGuiApplication::clipboard()->setText(uri.toString(QUrl::FullyEncoded));
    co_return ShareResult::shared;
}

QCoro::Task<ShareResult> FakeShare::record(Call call)
{
    // Kept before the failure check, so a call that is made to fail still shows in the list.
    m_calls.append(std::move(call));
    if (m_fail)
        throw StateError(QStringLiteral("Share failed"));
    co_return m_result;
}

QCoro::Task<ShareResult> FakeShare::shareFile(SharedFile file, QRect anchor)
{
    Call call;
    call.kind = QStringLiteral("file");
    call.file = std::move(file);
    call.anchor = anchor;
    return record(std::move(call));
}

QCoro::Task<ShareResult> FakeShare::shareText(QString text, QString)
{
    Call call;
    call.kind = QStringLiteral("text");
    call.text = std::move(text);
    return record(std::move(call));
}

QCoro::Task<ShareResult> FakeShare::shareUri(QUrl uri, QString)
{
    Call call;
    call.kind = QStringLiteral("uri");
    call.uri = std::move(uri);
    return record(std::move(call));
}

void registerSharePlugin(PluginRegistrar& registrar)
{
    registrar.publish(std::make_shared<DesktopShare>(std::make_shared<DialogFileSelector>(registrar.view())));
}

} // namespace orvanta
