#pragma once

#include "core/json.h"
#include "models/place.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

class QIODevice;

namespace orvanta {

// One place of an archive: the place as read (written in its JSON form of 22 keys and its id) and the
// photo members written for it, in photo-number order.
struct ArchivePlace {
    SavedPlace place;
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

// Writes an archive ZIP file member by member onto a file or buffer the caller opened for writing
// (the writer seeks within what it wrote). Stored members are copied onto the device in the pieces
// they arrive in; text members are deflated.
class ArchiveZipWriter {
public:
    explicit ArchiveZipWriter(QIODevice& device);
    ~ArchiveZipWriter();
    ArchiveZipWriter(const ArchiveZipWriter&) = delete;
    ArchiveZipWriter& operator=(const ArchiveZipWriter&) = delete;

    // A member deflated whole.
    void addMember(const QString& name, const QByteArray& bytes);
    // A member stored without compression, written piece by piece as its bytes arrive: begin, write
    // any number of times, end. A member ended with `keep` false (its bytes broke off) is taken back:
    // what follows is written over it.
    void beginStoredMember(const QString& name);
    void writeStored(const char* data, qint64 size);
    void endStoredMember(bool keep);
    // The text members after the photos, in the archive's order: archive.json, locations.geojson,
    // locations.csv, README.txt.
    void addTextMembers(const ArchiveContents& contents);
    // Writes the central directory; the file is complete only after this.
    void finish();

private:
    struct Member {
        QByteArray name;
        quint64 offset = 0;
        quint64 compressedSize = 0;
        quint64 size = 0;
        quint32 crc = 0;
        quint16 method = 0;
    };

    void addDeflated(const QString& name, const QByteArray& deflated, quint32 crc, quint64 size);
    void writeLocalHeader(const Member& member, bool sizesKnown);
    void put(const QByteArray& bytes) { put(bytes.constData(), bytes.size()); }
    void put(const char* data, qint64 size);
    void seek(quint64 position);

    QIODevice& m_device;
    quint64 m_position = 0;
    quint16 m_dosTime = 0;
    quint16 m_dosDate = 0;
    QList<Member> m_members;
    std::optional<Member> m_stored;
};

} // namespace orvanta
