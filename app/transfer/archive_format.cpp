#include "transfer/archive_format.h"

#include "core/errors.h"
#include "core/text.h"

#include <QBuffer>
#include <QDateTime>
#include <QFileDevice>
#include <QFuture>
#include <QStringEncoder>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <QtEndian>
#include <utility>
#include <zlib.h>

namespace orvanta {

namespace {

QString csvField(const QString& text)
{
    const bool quote = text.contains(u',') || text.contains(u'\r') || text.contains(u'\n')
        || text.contains(u'"') || text.startsWith(u' ') || text.endsWith(u' ');
    if (!quote)
        return text;
    QString inner = text;
    inner.replace(u"\""_qs, u"\"\""_qs);
    return u'"' + inner + u'"';
}

// A visit date as the place's JSON form writes it: the year padded to four digits.
QString placeDateText(const QDate& date)
{
    const int year = date.year();
    const QString yearText = QStringLiteral("%1").arg(std::abs(year), 4, 10, QLatin1Char('0'));
    return QStringLiteral("%1%2-%3-%4")
        .arg(year < 0 ? QStringLiteral("-") : QString(), yearText)
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'));
}

Json withoutOwner(const Json& row)
{
    Json out = Json::object();
    for (auto it = row.begin(); it != row.end(); ++it)
        if (it.key() != "owner_id")
            out[it.key()] = it.value();
    return out;
}

} // namespace

QString archivePhotoMemberName(int placeNumber, int photoNumber, const QString& extension)
{
    return QStringLiteral("photos/location-%1-%2.%3").arg(placeNumber).arg(photoNumber).arg(extension);
}

Json archiveTourEntry(const Json& tourRow)
{
    Json entry = Json::object();
    bool stopsWritten = false;
    for (auto it = tourRow.begin(); it != tourRow.end(); ++it) {
        if (it.key() == "owner_id")
            continue;
        if (it.key() == "tour_stops") {
            if (!it->is_array())
                continue;
            Json stops = Json::array();
            for (const Json& stop : *it)
                if (stop.is_object())
                    stops.push_back(withoutOwner(stop));
            entry["tour_stops"] = std::move(stops);
            stopsWritten = true;
            continue;
        }
        entry[it.key()] = it.value();
    }
    if (!stopsWritten)
        entry["tour_stops"] = Json::array();
    return entry;
}

QString archiveTimestamp(std::chrono::system_clock::time_point time)
{
    const auto micros
        = std::chrono::duration_cast<std::chrono::microseconds>(time.time_since_epoch()).count();
    qint64 millis = micros / 1000;
    qint64 rest = micros % 1000;
    if (rest < 0) {
        rest += 1000;
        --millis;
    }
    const QDateTime utc = QDateTime::fromMSecsSinceEpoch(millis, Qt::UTC);
    QString text = utc.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    if (rest != 0)
        text += QString::number(rest).rightJustified(3, u'0');
    return text + u'Z';
}

namespace {

// Collects the pieces of a text member and hands them on in runs of about a megabyte, so a member
// of any size goes out without being held whole. The writer flushes the last run itself.
class ArchiveTextBuffer {
public:
    explicit ArchiveTextBuffer(const ArchiveTextSink& sink)
        : m_sink(sink)
    {
        m_text.reserve(kRun + kRun / 4);
    }
    std::string& text() { return m_text; }
    void append(std::string_view piece)
    {
        m_text.append(piece);
        if (m_text.size() >= kRun)
            flush();
    }
    // After a piece was written into text() directly.
    void wrote()
    {
        if (m_text.size() >= kRun)
            flush();
    }
    void flush()
    {
        if (m_text.empty())
            return;
        m_sink(m_text);
        m_text.clear();
    }

private:
    static constexpr std::size_t kRun = 1 << 20;
    const ArchiveTextSink& m_sink;
    std::string m_text;
};

// `value` as `Json::dump` writes it, as if it stood `depth` levels inside an indented document
// (indent < 0: compact).
void dumpInto(std::string& out, const Json& value, int indent, unsigned depth = 0)
{
    nlohmann::detail::serializer<Json> serializer(
        nlohmann::detail::output_adapter<char, std::string>(out), ' ', Json::error_handler_t::replace);
    if (indent >= 0)
        serializer.dump(value, true, false, unsigned(indent), unsigned(indent) * depth);
    else
        serializer.dump(value, false, false, 0);
}

// Writes JSON text value by value, byte for byte as `Json::dump` writes the same tree (indented by two
// or compact), so that a place entry goes out without a tree of its own. Texts are escaped here from
// their UTF-8 form; numbers and the few nested JSON values go through the library's own serializer.
class JsonTextWriter {
public:
    // `indent` < 0: compact; `depth`: the level the first value stands at.
    JsonTextWriter(ArchiveTextBuffer& out, int indent, unsigned depth)
        : m_out(out)
        , m_indent(indent)
        , m_depth(depth)
        , m_serializer(nlohmann::detail::output_adapter<char, std::string>(out.text()), ' ',
              Json::error_handler_t::replace)
    { }

    void beginObject() { open('{'); }
    void endObject() { close('}'); }
    void beginArray() { open('['); }
    void endArray() { close(']'); }

    void key(std::string_view name)
    {
        element();
        std::string& out = m_out.text();
        out += '"';
        out += name;
        out += m_indent >= 0 ? "\": " : "\":";
        m_keyed = true;
    }

    void text(QStringView value)
    {
        element();
        if (m_utf8.size() < std::size_t(value.size()) * 3)
            m_utf8.resize(std::size_t(value.size()) * 3);
        char* end = m_encoder.appendToBuffer(m_utf8.data(), value);
        escaped(std::string_view(m_utf8.data(), std::size_t(end - m_utf8.data())));
    }
    void text(std::string_view utf8)
    {
        element();
        escaped(utf8);
    }
    void optionalText(const std::optional<QString>& value)
    {
        if (value)
            text(*value);
        else
            null();
    }
    void null()
    {
        element();
        m_out.text() += "null";
    }
    void boolean(bool value)
    {
        element();
        m_out.text() += value ? "true" : "false";
    }
    void integer(qint64 value)
    {
        element();
        m_out.text() += std::to_string(value);
    }
    void number(double value) { json(Json(value)); }
    void json(const Json& value)
    {
        element();
        if (m_indent >= 0)
            m_serializer.dump(value, true, false, unsigned(m_indent), unsigned(m_indent) * m_depth);
        else
            m_serializer.dump(value, false, false, 0);
    }
    void texts(const QStringList& values)
    {
        beginArray();
        for (const QString& value : values)
            text(value);
        endArray();
    }

private:
    // Before a value or a key: the separator and line of an element inside an object or array.
    void element()
    {
        if (m_keyed) {
            m_keyed = false;
            return;
        }
        if (m_open.empty())
            return;
        std::string& out = m_out.text();
        if (!m_open.back())
            out += ',';
        m_open.back() = false;
        if (m_indent >= 0) {
            out += '\n';
            out.append(std::size_t(m_indent) * m_depth, ' ');
        }
    }
    void open(char bracket)
    {
        element();
        m_out.text() += bracket;
        m_open.push_back(true);
        ++m_depth;
    }
    void close(char bracket)
    {
        const bool empty = m_open.back();
        m_open.pop_back();
        --m_depth;
        std::string& out = m_out.text();
        if (!empty && m_indent >= 0) {
            out += '\n';
            out.append(std::size_t(m_indent) * m_depth, ' ');
        }
        out += bracket;
        m_out.wrote();
    }
    // As the library escapes a valid UTF-8 text without forcing ASCII.
    void escaped(std::string_view utf8)
    {
        std::string& out = m_out.text();
        out += '"';
        std::size_t plain = 0;
        for (std::size_t i = 0; i < utf8.size(); ++i) {
            const auto c = static_cast<unsigned char>(utf8[i]);
            if (c >= 0x20 && c != '"' && c != '\\')
                continue;
            out.append(utf8.data() + plain, i - plain);
            plain = i + 1;
            switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default: {
                static const char digits[] = "0123456789abcdef";
                out += "\\u00";
                out += digits[c >> 4];
                out += digits[c & 0xF];
            }
            }
        }
        out.append(utf8.data() + plain, utf8.size() - plain);
        out += '"';
    }

    ArchiveTextBuffer& m_out;
    int m_indent;
    unsigned m_depth;
    std::vector<bool> m_open; // per open object or array: no element written yet
    bool m_keyed = false; // a key was written and its value comes next
    nlohmann::detail::serializer<Json> m_serializer;
    QStringEncoder m_encoder { QStringEncoder::Utf8 };
    std::string m_utf8;
};

// The place entry: the place's JSON form with the written photo members, the reduced import
// record and the id at the end; without its two coordinates when `point` is false (GeoJSON
// properties, which carry them in the geometry).
void writePlaceEntry(JsonTextWriter& out, const ArchivePlace& entry, bool point)
{
    const SavedPlace& place = entry.place;
    const QString city = trimText(place.city);
    out.beginObject();
    out.key("name");
    out.text(trimText(place.name));
    if (point) {
        out.key("latitude");
        out.number(place.point.latitude);
        out.key("longitude");
        out.number(place.point.longitude);
    }
    out.key("address");
    out.text(trimText(place.address));
    out.key("description");
    out.text(trimText(place.description));
    out.key("notes");
    out.text(trimText(place.notes));
    out.key("collection_id");
    out.optionalText(place.collectionId);
    out.key("provider");
    out.text(place.provider);
    out.key("provider_id");
    out.optionalText(place.providerId);
    out.key("photos");
    out.beginArray();
    for (const QString& member : entry.photoMembers) {
        out.beginObject();
        out.key("file");
        out.text(member);
        out.endObject();
    }
    out.endArray();
    out.key("category");
    out.text(place.category);
    out.key("icon");
    out.text(place.icon);
    out.key("visit_status");
    out.optionalText(place.visitStatus);
    out.key("visited_on");
    if (place.visitedOn)
        out.text(placeDateText(*place.visitedOn));
    else
        out.null();
    out.key("rating");
    if (place.rating)
        out.integer(*place.rating);
    else
        out.null();
    out.key("city");
    out.text(city);
    out.key("city_unavailable");
    out.boolean(place.cityUnavailable && city.isEmpty());
    out.key("country");
    out.text(upperCase(trimText(place.country)));
    out.key("web_info");
    out.json(place.webInfo);
    // Only what the import of a file recorded about its source, never its photo links.
    out.key("import_metadata");
    out.beginObject();
    if (place.importMetadata.is_object())
        for (const char* key : { "source_rating", "source_created_at" })
            if (const auto value = place.importMetadata.find(key);
                value != place.importMetadata.end() && !value->is_null()) {
                out.key(key);
                out.json(*value);
            }
    out.endObject();
    out.key("collection_ids");
    out.texts(place.collectionIds);
    out.key("tag_ids");
    out.texts(place.tagIds);
    out.key("id");
    out.text(place.id.value_or(QString()));
    out.endObject();
}

// One array member of the archive document, as `dump(2)` writes it one level inside the document.
template <typename List, typename Entry>
void writeDocumentArray(ArchiveTextBuffer& out, const char* key, const List& items, Entry entry, bool last)
{
    out.append("  \"");
    out.append(key);
    out.append("\": ");
    if (items.isEmpty()) {
        out.append("[]");
    } else {
        out.append("[\n");
        for (qsizetype i = 0; i < items.size(); ++i) {
            out.append("    ");
            entry(items[i]);
            out.append(i + 1 < items.size() ? ",\n" : "\n");
        }
        out.append("  ]");
    }
    out.append(last ? "\n" : ",\n");
}

} // namespace

void writeArchiveDocument(const ArchiveContents& contents, const ArchiveTextSink& sink)
{
    ArchiveTextBuffer out(sink);
    out.append("{\n  \"format\": \"Orvanta\",\n  \"version\": 1,\n  \"created_at\": ");
    dumpInto(out.text(), toJson(archiveTimestamp(contents.createdAt)), 2, 1);
    out.append(",\n");
    JsonTextWriter entries(out, 2, 2);
    writeDocumentArray(
        out, "places", contents.places,
        [&entries](const ArchivePlace& place) { writePlaceEntry(entries, place, true); }, false);
    writeDocumentArray(
        out, "collections", contents.collections,
        [&out](const ArchiveCollection& collection) {
            dumpInto(out.text(),
                Json { { "id", toJson(collection.id) }, { "name", toJson(collection.name) },
                    { "description", toJson(collection.description) }, { "icon", toJson(collection.icon) },
                    { "color", collection.color } },
                2, 2);
        },
        false);
    writeDocumentArray(
        out, "categories", contents.categories,
        [&out](const Json& category) { dumpInto(out.text(), category, 2, 2); }, false);
    writeDocumentArray(
        out, "tours", contents.tours,
        [&out](const Json& tour) { dumpInto(out.text(), archiveTourEntry(tour), 2, 2); }, true);
    out.append("}");
    out.flush();
}

void writeLocationsGeoJson(const ArchiveContents& contents, const ArchiveTextSink& sink)
{
    ArchiveTextBuffer out(sink);
    out.append(R"({"type":"FeatureCollection","features":[)");
    JsonTextWriter features(out, -1, 0);
    bool first = true;
    for (const ArchivePlace& place : contents.places) {
        if (!first)
            out.append(",");
        first = false;
        out.append(R"({"type":"Feature","geometry":{"type":"Point","coordinates":[)");
        features.number(place.place.point.longitude);
        out.append(",");
        features.number(place.place.point.latitude);
        out.append(R"(]},"properties":)");
        writePlaceEntry(features, place, false);
        out.append("}");
    }
    out.append("]}");
    out.flush();
}

void writeLocationsCsv(const ArchiveContents& contents, const ArchiveTextSink& sink)
{
    ArchiveTextBuffer out(sink);
    out.append("name,latitude,longitude,address,description,notes,city,country,visit_status,visited_on,"
               "rating,groups");
    QString line;
    for (const ArchivePlace& entry : contents.places) {
        const SavedPlace& place = entry.place;
        QStringList groupNames;
        for (const ArchiveCollection& collection : contents.collections)
            if (place.collectionId == collection.id || place.collectionIds.contains(collection.id))
                groupNames.append(collection.name);
        const QString fields[] = { trimText(place.name), numberText(place.point.latitude),
            numberText(place.point.longitude), trimText(place.address), trimText(place.description),
            trimText(place.notes), trimText(place.city), upperCase(trimText(place.country)),
            place.visitStatus.value_or(QString()),
            place.visitedOn ? placeDateText(*place.visitedOn) : QString(),
            place.rating ? QString::number(*place.rating) : QString(), groupNames.join(u'|') };
        line.clear();
        for (std::size_t i = 0; i < std::size(fields); ++i) {
            if (i > 0)
                line += u',';
            line += csvField(fields[i]);
        }
        const QByteArray bytes = line.toUtf8();
        out.append("\r\n");
        out.append(std::string_view(bytes.constData(), std::size_t(bytes.size())));
    }
    out.flush();
}

namespace {

QByteArray collected(
    void (*write)(const ArchiveContents&, const ArchiveTextSink&), const ArchiveContents& contents)
{
    QByteArray text;
    write(contents, [&text](std::string_view piece) { text.append(piece.data(), qsizetype(piece.size())); });
    return text;
}

} // namespace

QByteArray archiveDocumentText(const ArchiveContents& contents)
{
    return collected(writeArchiveDocument, contents);
}

QByteArray archiveLocationsGeoJson(const ArchiveContents& contents)
{
    return collected(writeLocationsGeoJson, contents);
}

QByteArray archiveLocationsCsv(const ArchiveContents& contents)
{
    return collected(writeLocationsCsv, contents);
}

QByteArray archiveReadme()
{
    return QByteArrayLiteral("Orvanta archive\n"
                             "\n"
                             "locations.csv / locations.geojson: locations and personal fields.\n"
                             "archive.json: locations, collections, categories and tours.\n"
                             "photos/: available location images.\n"
                             "Unavailable images are omitted. No credentials, account identity or Home "
                             "configuration are exported.\n");
}

namespace {

// The ZIP container's records (PKWARE's application note): little-endian fields, 32-bit sizes and
// offsets with ZIP64 extra fields where they do not fit.
constexpr quint32 kLocalHeaderSignature = 0x04034b50;
constexpr quint32 kCentralHeaderSignature = 0x02014b50;
constexpr quint32 kEndSignature = 0x06054b50;
constexpr quint32 kZip64EndSignature = 0x06064b50;
constexpr quint32 kZip64LocatorSignature = 0x07064b50;
constexpr quint16 kZip64ExtraId = 0x0001;
constexpr quint16 kVersion = 20;
constexpr quint16 kZip64Version = 45;
constexpr quint16 kMadeOnUnix = 3 << 8;
constexpr quint16 kUtf8Names = 1 << 11;
constexpr quint16 kStored = 0;
constexpr quint16 kDeflated = 8;
constexpr quint32 kNoRoom32 = 0xFFFFFFFF;
constexpr quint16 kNoRoom16 = 0xFFFF;
// A regular file, rw-r--r--, in the upper half of the external attributes.
constexpr quint32 kFileAttributes = quint32(0100644) << 16;
// Where the CRC-32 and the two sizes stand in a local header.
constexpr quint64 kLocalSizesAt = 14;

class Record {
public:
    explicit Record(qsizetype reserve = 64) { m_bytes.reserve(reserve); }
    Record& u16(quint16 value) { return add(value); }
    Record& u32(quint32 value) { return add(value); }
    Record& u64(quint64 value) { return add(value); }
    Record& bytes(const QByteArray& value)
    {
        m_bytes.append(value);
        return *this;
    }
    const QByteArray& data() const { return m_bytes; }

private:
    template <typename T> Record& add(T value)
    {
        char field[sizeof(T)];
        qToLittleEndian(value, field);
        m_bytes.append(field, qsizetype(sizeof(T)));
        return *this;
    }
    QByteArray m_bytes;
};

quint32 fits32(quint64 value)
{
    return value >= kNoRoom32 ? kNoRoom32 : quint32(value);
}

[[noreturn]] void cannotWrite()
{
    throw FormatError(QStringLiteral("Cannot write the archive"));
}

QByteArray deflateWhole(const QByteArray& bytes)
{
    z_stream stream {};
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        cannotWrite();
    QByteArray out(qsizetype(deflateBound(&stream, uLong(bytes.size()))), Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.constData()));
    stream.avail_in = uInt(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    const int result = deflate(&stream, Z_FINISH);
    out.resize(qsizetype(stream.total_out));
    deflateEnd(&stream);
    if (result != Z_STREAM_END)
        cannotWrite();
    return out;
}

} // namespace

ArchiveZipWriter::ArchiveZipWriter(QIODevice& device)
    : m_device(device)
{
    if (!m_device.isWritable() || m_device.isSequential())
        cannotWrite();
    m_position = quint64(m_device.pos());
    // Members carry the time of the export in the local time of the machine, as ZIP tools do.
    const QDateTime now = QDateTime::currentDateTime();
    const QDate day = now.date();
    const QTime time = now.time();
    m_dosDate = day.year() < 1980 ? quint16((1 << 5) | 1)
                                  : quint16(((day.year() - 1980) << 9) | (day.month() << 5) | day.day());
    m_dosTime = quint16((time.hour() << 11) | (time.minute() << 5) | (time.second() / 2));
}

ArchiveZipWriter::~ArchiveZipWriter() = default;

void ArchiveZipWriter::put(const char* data, qint64 size)
{
    if (size > 0 && m_device.write(data, size) != size)
        cannotWrite();
    m_position += quint64(size);
}

void ArchiveZipWriter::seek(quint64 position)
{
    if (!m_device.seek(qint64(position)))
        cannotWrite();
}

void ArchiveZipWriter::writeLocalHeader(const Member& member, bool sizesKnown)
{
    // A streamed member's sizes and checksum are filled in once it ends; photos stay far below 4 GiB.
    const bool zip64 = sizesKnown && (member.size >= kNoRoom32 || member.compressedSize >= kNoRoom32);
    Record header(30 + member.name.size() + 20);
    header.u32(kLocalHeaderSignature)
        .u16(zip64 ? kZip64Version : kVersion)
        .u16(kUtf8Names)
        .u16(member.method)
        .u16(m_dosTime)
        .u16(m_dosDate)
        .u32(sizesKnown ? member.crc : 0)
        .u32(zip64 ? kNoRoom32 : quint32(member.compressedSize))
        .u32(zip64 ? kNoRoom32 : quint32(member.size))
        .u16(quint16(member.name.size()))
        .u16(zip64 ? 20 : 0)
        .bytes(member.name);
    if (zip64)
        header.u16(kZip64ExtraId).u16(16).u64(member.size).u64(member.compressedSize);
    put(header.data());
}

void ArchiveZipWriter::addMember(const QString& name, const QByteArray& bytes)
{
    const quint32 crc
        = quint32(crc32_z(0, reinterpret_cast<const Bytef*>(bytes.constData()), size_t(bytes.size())));
    addDeflated(name, deflateWhole(bytes), crc, quint64(bytes.size()));
}

void ArchiveZipWriter::addDeflated(const QString& name, const QByteArray& deflated, quint32 crc, quint64 size)
{
    Member member;
    member.name = name.toUtf8();
    member.offset = m_position;
    member.compressedSize = quint64(deflated.size());
    member.size = size;
    member.crc = crc;
    member.method = kDeflated;
    writeLocalHeader(member, true);
    put(deflated);
    m_members.append(std::move(member));
}

void ArchiveZipWriter::beginStoredMember(const QString& name)
{
    // Photos are compressed already: stored as they are.
    Member member;
    member.name = name.toUtf8();
    member.offset = m_position;
    member.method = kStored;
    writeLocalHeader(member, false);
    m_stored = std::move(member);
}

void ArchiveZipWriter::writeStored(const char* data, qint64 size)
{
    // The pieces go onto the device as they are; only their checksum is worked out on the way.
    m_stored->crc = quint32(crc32_z(m_stored->crc, reinterpret_cast<const Bytef*>(data), size_t(size)));
    m_stored->size += quint64(size);
    put(data, size);
}

void ArchiveZipWriter::endStoredMember(bool keep)
{
    Member member = std::exchange(m_stored, std::nullopt).value();
    if (!keep) {
        // Nothing was written after it: the next member or the directory goes where it began.
        seek(member.offset);
        m_position = member.offset;
        return;
    }
    if (member.size >= kNoRoom32)
        cannotWrite();
    member.compressedSize = member.size;
    const quint64 end = m_position;
    seek(member.offset + kLocalSizesAt);
    put(Record(12).u32(member.crc).u32(quint32(member.size)).u32(quint32(member.size)).data());
    m_position = end;
    seek(end);
    m_members.append(std::move(member));
}

namespace {

// A text member deflated in blocks on a pool while it is still being written: each block is primed
// with the 32 KiB of text before it and ends on a byte boundary (a sync flush), so the blocks joined
// in order are one Deflate stream, as pigz makes them. The compressed member is held (a few percent
// of the text), the text only a few blocks at a time.
class BlockDeflater {
public:
    static constexpr qsizetype kBlock = 1 << 20;
    static constexpr qsizetype kWindow = 32 * 1024;
    static constexpr qsizetype kInFlight = 8;
    // Beside its photos the text is a small part of an archive: time counts more than its size.
    static constexpr int kTextLevel = Z_BEST_SPEED;

    struct Deflated {
        QByteArray bytes;
        quint32 crc = 0;
        qint64 size = 0;
    };

    explicit BlockDeflater(QThreadPool* pool)
        : m_pool(pool)
    {
        m_block.reserve(kBlock);
    }
    ~BlockDeflater()
    {
        for (QFuture<QByteArray>& block : m_blocks)
            block.waitForFinished();
    }

    void add(std::string_view piece)
    {
        while (!piece.empty()) {
            const qsizetype take = std::min(qsizetype(piece.size()), kBlock - m_block.size());
            m_block.append(piece.data(), take);
            piece.remove_prefix(size_t(take));
            if (m_block.size() == kBlock)
                submit(false);
        }
    }

    Deflated finish()
    {
        submit(true);
        while (!m_blocks.isEmpty())
            collect();
        return std::move(m_out);
    }

private:
    static QByteArray deflateBlock(const QByteArray& text, const QByteArray& window, bool last)
    {
        z_stream stream {};
        if (deflateInit2(&stream, kTextLevel, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            return {};
        if (!window.isEmpty()
            && deflateSetDictionary(
                   &stream, reinterpret_cast<const Bytef*>(window.constData()), uInt(window.size()))
                != Z_OK) {
            deflateEnd(&stream);
            return {};
        }
        // The bound covers a whole stream; the sync flush adds its empty stored block.
        QByteArray out(qsizetype(deflateBound(&stream, uLong(text.size()))) + 64, Qt::Uninitialized);
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.constData()));
        stream.avail_in = uInt(text.size());
        stream.next_out = reinterpret_cast<Bytef*>(out.data());
        stream.avail_out = uInt(out.size());
        const int result = deflate(&stream, last ? Z_FINISH : Z_SYNC_FLUSH);
        const bool whole = stream.avail_in == 0 && (last ? result == Z_STREAM_END : result == Z_OK);
        out.resize(qsizetype(stream.total_out));
        deflateEnd(&stream);
        return whole && !out.isEmpty() ? out : QByteArray();
    }

    void submit(bool last)
    {
        m_out.crc = quint32(
            crc32_z(m_out.crc, reinterpret_cast<const Bytef*>(m_block.constData()), size_t(m_block.size())));
        m_out.size += m_block.size();
        const QByteArray text = std::exchange(m_block, QByteArray());
        const QByteArray window = std::exchange(m_window, text.right(kWindow));
        m_blocks.append(
            QtConcurrent::run(m_pool, [text, window, last] { return deflateBlock(text, window, last); }));
        m_block.reserve(kBlock);
        // Text waits for the pool only this far ahead of it.
        while (m_blocks.size() > kInFlight)
            collect();
    }

    void collect()
    {
        const QByteArray block = m_blocks.takeFirst().result();
        if (block.isEmpty())
            throw FormatError(QStringLiteral("Cannot write the archive"));
        m_out.bytes.append(block);
    }

    QThreadPool* m_pool;
    QByteArray m_block;
    QByteArray m_window;
    QList<QFuture<QByteArray>> m_blocks;
    Deflated m_out;
};

using TextMemberWrite = void (*)(const ArchiveContents&, const ArchiveTextSink&);

} // namespace

void ArchiveZipWriter::addTextMembers(const ArchiveContents& contents)
{
    // The three members are written and deflated side by side, then added in the archive's order as
    // they were compressed (raw writes: nothing deflated twice).
    QThreadPool pool;
    pool.setMaxThreadCount(std::max(2, QThread::idealThreadCount()));
    struct TextMember {
        QString name;
        TextMemberWrite write;
        QFuture<BlockDeflater::Deflated> deflated;
    };
    QList<TextMember> members { { QStringLiteral("archive.json"), writeArchiveDocument, {} },
        { QStringLiteral("locations.geojson"), writeLocationsGeoJson, {} },
        { QStringLiteral("locations.csv"), writeLocationsCsv, {} } };
    for (TextMember& member : members) {
        const TextMemberWrite write = member.write;
        member.deflated = QtConcurrent::run(&pool, [write, &contents, &pool] {
            BlockDeflater deflater(&pool);
            try {
                write(contents, [&deflater](std::string_view piece) { deflater.add(piece); });
                return deflater.finish();
            } catch (...) {
                // Worker exceptions reach the waiting thread only as Qt's own wrapper: an empty
                // result says it instead.
                return BlockDeflater::Deflated {};
            }
        });
    }
    for (TextMember& member : members) {
        const BlockDeflater::Deflated deflated = member.deflated.result();
        if (deflated.bytes.isEmpty())
            throw FormatError(QStringLiteral("Cannot write the archive"));
        addDeflated(member.name, deflated.bytes, deflated.crc, quint64(deflated.size));
    }
    addMember(QStringLiteral("README.txt"), archiveReadme());
}

void ArchiveZipWriter::finish()
{
    const quint64 directoryAt = m_position;
    for (const Member& member : m_members) {
        // Sizes and offsets of 4 GiB or more move into a ZIP64 field, in this order.
        Record extra(28);
        if (member.size >= kNoRoom32)
            extra.u64(member.size);
        if (member.compressedSize >= kNoRoom32)
            extra.u64(member.compressedSize);
        if (member.offset >= kNoRoom32)
            extra.u64(member.offset);
        const bool zip64 = !extra.data().isEmpty();
        Record header(46 + member.name.size() + 28);
        header.u32(kCentralHeaderSignature)
            .u16(kMadeOnUnix | (zip64 ? kZip64Version : kVersion))
            .u16(zip64 ? kZip64Version : kVersion)
            .u16(kUtf8Names)
            .u16(member.method)
            .u16(m_dosTime)
            .u16(m_dosDate)
            .u32(member.crc)
            .u32(fits32(member.compressedSize))
            .u32(fits32(member.size))
            .u16(quint16(member.name.size()))
            .u16(zip64 ? quint16(4 + extra.data().size()) : 0)
            .u16(0) // comment
            .u16(0) // disk
            .u16(0) // internal attributes
            .u32(kFileAttributes)
            .u32(fits32(member.offset))
            .bytes(member.name);
        if (zip64)
            header.u16(kZip64ExtraId).u16(quint16(extra.data().size())).bytes(extra.data());
        put(header.data());
    }
    const quint64 directorySize = m_position - directoryAt;
    const quint64 count = quint64(m_members.size());
    if (count >= kNoRoom16 || directoryAt >= kNoRoom32 || directorySize >= kNoRoom32) {
        const quint64 recordAt = m_position;
        put(Record(56)
                .u32(kZip64EndSignature)
                .u64(44) // the record's size after this field
                .u16(kMadeOnUnix | kZip64Version)
                .u16(kZip64Version)
                .u32(0)
                .u32(0)
                .u64(count)
                .u64(count)
                .u64(directorySize)
                .u64(directoryAt)
                .data());
        put(Record(20).u32(kZip64LocatorSignature).u32(0).u64(recordAt).u32(1).data());
    }
    const quint16 shortCount = count >= kNoRoom16 ? kNoRoom16 : quint16(count);
    put(Record(22)
            .u32(kEndSignature)
            .u16(0)
            .u16(0)
            .u16(shortCount)
            .u16(shortCount)
            .u32(fits32(directorySize))
            .u32(fits32(directoryAt))
            .u16(0) // comment
            .data());
    // A member taken back at the end may have left bytes beyond the directory.
    if (auto* file = qobject_cast<QFileDevice*>(&m_device)) {
        if (!file->flush() || (quint64(file->size()) > m_position && !file->resize(qint64(m_position))))
            cannotWrite();
    } else if (auto* buffer = qobject_cast<QBuffer*>(&m_device)) {
        buffer->buffer().truncate(qsizetype(m_position));
    }
}

} // namespace orvanta
