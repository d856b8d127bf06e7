#pragma once

#include "transfer/places_import.h"

#include <QCoroTask>

namespace orvanta {

// The file the import page hands to its worker: the name that picks the reader, and either its
// bytes or, when `path` is set, the file to read them from.
struct ImportFile {
    QString fileName;
    QByteArray bytes;
    QString path;
    ImportLimits limits;
};

// Decodes one file on a worker thread; the file is the only thing that crosses into the worker and
// the finished document the only thing that comes back. A failure is raised again at the caller.
QCoro::Task<ImportDocument> parseImport(ImportFile file);

// The same work on the calling thread.
ImportDocument decodeImportFile(const ImportFile& file);

// One member of the ZIP file at `path`, read on a worker thread (PlacesImport::archiveMember).
QCoro::Task<QByteArray> readArchiveMember(QString path, QString member, qint64 cap);

} // namespace orvanta
