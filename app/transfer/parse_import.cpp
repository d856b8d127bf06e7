/*
 * Decodes an import file on the calling thread or in a worker, and reads single archive members in
 * a worker too, raising FormatError when the file at a path cannot be opened.
 */
#include "transfer/parse_import.h"

#include "core/errors.h"
#include "core/worker.h"

#include <QFile>

namespace orvanta {

ImportDocument decodeImportFile(const ImportFile& file)
{
    if (file.path.isEmpty())
        return PlacesImport::decode(file.bytes, file.fileName, file.limits);
    QFile source(file.path);
    if (!source.open(QIODevice::ReadOnly))
        throw FormatError(QStringLiteral("Cannot read the file"));
    return PlacesImport::decode(source, file.fileName, file.limits);
}

QCoro::Task<ImportDocument> parseImport(ImportFile file)
{
    // The task is returned, not awaited, so the closure has to own the file: the parameter ends
    // with this call.
    return runInWorker([file = std::move(file)] { return decodeImportFile(file); });
}

QCoro::Task<QByteArray> readArchiveMember(QString path, QString member, qint64 cap)
{
    return runInWorker([path = std::move(path), member = std::move(member), cap] {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw FormatError(QStringLiteral("Cannot read the file"));
        return PlacesImport::archiveMember(file, member, cap);
    });
}

} // namespace orvanta
