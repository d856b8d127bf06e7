#pragma once

#include "core/json.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>
#include <string_view>

class QIODevice;
class QuaZip;

namespace orvanta {

// One place of an archive: its saved form (the place's JSON form of 22 keys), its id and the photo
// members written for it, in photo-number order.
struct ArchivePlace {
    Json savedPlace;
    QString id;
    QStringList photoMembers;
};

struct ArchiveCollection {
    QString id;
    QString name;
    QString description;
    QString icon;
    qint64 color = 0xFF2463EB;
};

// Everything the archive's text members are written from.
struct ArchiveContents {
    QList<ArchivePlace> places; // ascending place id
    QList<ArchiveCollection> collections; // ascending id
    QList<Json> categories; // the user's tag rows, as the backend gave them
    QList<Json> tours; // tour rows with their "tour_stops", as the backend gave them
    std::chrono::system_clock::time_point createdAt;
};

// "photos/location-3-2.jpg": the member of a place's photo (both numbers count from 1).
QString archivePhotoMemberName(int placeNumber, int photoNumber, const QString& extension);

Json archivePlaceEntry(const ArchivePlace& place);
Json archiveTourEntry(const Json& tourRow);
// "2024-05-01T10:20:30.123456Z", or three decimals when the microseconds are whole milliseconds.
QString archiveTimestamp(std::chrono::system_clock::time_point time);

// Takes a text member piece by piece, in order.
using ArchiveTextSink = std::function<void(std::string_view)>;

// The text members, byte for byte, handed to `sink` as they are written: archive.json (indented by
// two), locations.geojson (compact), locations.csv (CRLF between lines).
void writeArchiveDocument(const ArchiveContents& contents, const ArchiveTextSink& sink);
void writeLocationsGeoJson(const ArchiveContents& contents, const ArchiveTextSink& sink);
void writeLocationsCsv(const ArchiveContents& contents, const ArchiveTextSink& sink);
// The same, whole.
QByteArray archiveDocumentText(const ArchiveContents& contents);
QByteArray archiveLocationsGeoJson(const ArchiveContents& contents);
QByteArray archiveLocationsCsv(const ArchiveContents& contents);
QByteArray archiveReadme();

// Writes an archive ZIP file member by member (Deflate), onto a device the caller opened for writing.
class ArchiveZipWriter {
public:
    explicit ArchiveZipWriter(QIODevice& device);
    ~ArchiveZipWriter();
    ArchiveZipWriter(const ArchiveZipWriter&) = delete;
    ArchiveZipWriter& operator=(const ArchiveZipWriter&) = delete;

    void addMember(const QString& name, const QByteArray& bytes);
    // A member copied from `source` (open for reading) without compression.
    void addStoredFile(const QString& name, QIODevice& source);
    // The text members after the photos, in the archive's order: archive.json, locations.geojson,
    // locations.csv, README.txt.
    void addTextMembers(const ArchiveContents& contents);
    // Writes the central directory; the file is complete only after this.
    void finish();

private:
    void addWrittenMember(const QString& name, void (*write)(const ArchiveContents&, const ArchiveTextSink&),
        const ArchiveContents& contents);

    std::unique_ptr<QuaZip> m_zip;
};

} // namespace orvanta
