#include "services/photo_import_service.h"

#include "core/errors.h"
#include "core/worker.h"
#include "platform/file_selector.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QUrl>

namespace orvanta {

namespace {

QByteArray readWhole(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw StateError(QStringLiteral("Cannot read photo"));
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw StateError(QStringLiteral("Cannot read photo"));
    return bytes;
}

QByteArray encodedOrEmpty(const std::function<QByteArray()>& encode)
{
    try {
        return encode();
    } catch (const StateError&) {
        return {};
    }
}

PhotoDraft prepareFile(const QString& path, bool gallery, const PhotoImportService::Options& options)
{
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile())
        throw StateError(QStringLiteral("Cannot read photo"));
    if (info.size() > PhotoImportService::maxFileBytes)
        throw StateError(QStringLiteral("Photo too large"));
    QByteArray bytes = readWhole(path);
    // A file that grew between the check and the read is held to the same limit.
    if (bytes.size() > PhotoImportService::maxFileBytes)
        throw StateError(QStringLiteral("Photo too large"));

    PhotoDraft draft;
    const ExifTags tags = readExifTags(bytes);
    draft.point = PhotoImportService::pointFromTags(tags);
    const auto time = tags.constFind(QString::fromLatin1(exif_names::dateTimeOriginal));
    if (time != tags.constEnd())
        draft.capturedAt = time->printable;

    if (gallery) {
        // Kept as it is, undecoded: a JPEG cut short would be stored as a mostly grey photo.
        if (jpegCutShort(bytes))
            throw FormatError(QStringLiteral("Incomplete photo"));
        draft.bytes = std::move(bytes);
        draft.extension = QStringLiteral("jpg");
        draft.mimeType = QStringLiteral("image/jpeg");
        return draft;
    }

    // Upright first: the PNG keeps no orientation tag, so a portrait photo would otherwise be stored
    // lying on its side.
    QImage frame = decodePhoto(bytes);
    bytes.clear();
    QByteArray png = encodedOrEmpty([&] { return options.encodePng(frame); });
    if (!png.isEmpty() && png.size() <= PhotoImportService::maxEncodedBytes) {
        draft.bytes = std::move(png);
        draft.extension = QStringLiteral("png");
        draft.mimeType = QStringLiteral("image/png");
        return draft;
    }
    // A camera photo's lossless form is several times the JPEG it came from and mostly above the cap;
    // a high-quality JPEG of the upright frame keeps such photos addable.
    png.clear();
    const QImage opaque = opaqueOnWhite(frame);
    frame = QImage();
    QByteArray jpeg
        = encodedOrEmpty([&] { return options.encodeJpeg(opaque, PhotoImportService::fallbackJpegQuality); });
    if (jpeg.isEmpty() || jpeg.size() > PhotoImportService::maxEncodedBytes)
        throw StateError(QStringLiteral("Photo too large"));
    draft.bytes = std::move(jpeg);
    draft.extension = QStringLiteral("jpg");
    draft.mimeType = QStringLiteral("image/jpeg");
    return draft;
}

} // namespace

PhotoImportService::PhotoImportService(Options options)
    : m_options(std::move(options))
{ }

QCoro::Task<std::optional<PhotoDraft>> PhotoImportService::pick(bool requestFullMetadata)
{
    Q_UNUSED(requestFullMetadata)
    // The service is often a temporary: the picking outlives it, so it works on a copy of the options.
    auto run = [](Options options) -> QCoro::Task<std::optional<PhotoDraft>> {
        if (!options.picker)
            throw StateError(QStringLiteral("No image picker"));
        const std::shared_ptr<ImagePicker> picker = options.picker;
        const std::optional<QString> path = co_await picker->pickImage();
        if (!path)
            co_return std::nullopt;
        co_return co_await PhotoImportService(std::move(options)).prepare(*path);
    };
    return run(m_options);
}

QCoro::Task<PhotoDraft> PhotoImportService::prepare(QString file, bool gallery)
{
    auto work = [file = std::move(file), gallery, options = m_options] {
        return prepareFile(file, gallery, options);
    };
    return runInWorker(std::move(work));
}

QCoro::Task<PhotoDraft> PhotoImportService::fromPath(QString text)
{
    if (text.startsWith(u"file:", Qt::CaseInsensitive))
        text = QUrl(text).toLocalFile();
    return prepare(std::move(text));
}

} // namespace orvanta
