#include "transfer/archive_format.h"

#include "core/errors.h"
#include "core/text.h"

#include <QDateTime>
#include <QFuture>
#include <QStringEncoder>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>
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

ArchiveZipWriter::ArchiveZipWriter(QIODevice& device)
    : m_device(device)
    , m_zip(std::make_unique<QuaZip>(&device))
{
    // Exports can pass 4 GiB or 65,535 members.
    m_zip->setZip64Enabled(true);
    if (!m_zip->open(QuaZip::mdCreate))
        throw FormatError(QStringLiteral("Cannot write the archive"));
}

ArchiveZipWriter::~ArchiveZipWriter() = default;

namespace {

QuaZipNewInfo memberInfo(const QString& name)
{
    QuaZipNewInfo info(name);
    info.setPermissions(
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    return info;
}

void closeMember(QuaZipFile& file)
{
    file.close();
    if (file.getZipError() != 0)
        throw FormatError(QStringLiteral("Cannot write the archive"));
}

} // namespace

void ArchiveZipWriter::addMember(const QString& name, const QByteArray& bytes)
{
    QuaZipFile file(m_zip.get());
    if (!file.open(QIODevice::WriteOnly, memberInfo(name), nullptr, 0, Z_DEFLATED, Z_DEFAULT_COMPRESSION)
        || file.write(bytes) != bytes.size()) {
        throw FormatError(QStringLiteral("Cannot write the archive"));
    }
    closeMember(file);
}

void ArchiveZipWriter::beginStoredMember(const QString& name)
{
    // Photos are compressed already: stored as they are.
    m_stored = std::make_unique<QuaZipFile>(m_zip.get());
    if (!m_stored->open(QIODevice::WriteOnly, memberInfo(name), nullptr, 0, 0, 0))
        throw FormatError(QStringLiteral("Cannot write the archive"));
    // A file opened for writing does not know its member's name.
    m_storedName = name;
}

void ArchiveZipWriter::writeStored(const char* data, qint64 size)
{
    if (m_stored->write(data, size) != size)
        throw FormatError(QStringLiteral("Cannot write the archive"));
}

void ArchiveZipWriter::endStoredMember(bool keep)
{
    const std::unique_ptr<QuaZipFile> file = std::move(m_stored);
    const QString name = std::exchange(m_storedName, QString());
    if (!keep)
        m_leftOut.append(name);
    closeMember(*file);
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
        if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY)
            != Z_OK)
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
    struct Member {
        QString name;
        TextMemberWrite write;
        QFuture<BlockDeflater::Deflated> deflated;
    };
    QList<Member> members { { QStringLiteral("archive.json"), writeArchiveDocument, {} },
        { QStringLiteral("locations.geojson"), writeLocationsGeoJson, {} },
        { QStringLiteral("locations.csv"), writeLocationsCsv, {} } };
    for (Member& member : members) {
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
    for (Member& member : members) {
        const BlockDeflater::Deflated deflated = member.deflated.result();
        if (deflated.bytes.isEmpty())
            throw FormatError(QStringLiteral("Cannot write the archive"));
        QuaZipFile file(m_zip.get());
        QuaZipNewInfo info = memberInfo(member.name);
        info.uncompressedSize = quint64(deflated.size);
        if (!file.open(
                QIODevice::WriteOnly, info, nullptr, deflated.crc, Z_DEFLATED, Z_DEFAULT_COMPRESSION, true)
            || file.write(deflated.bytes) != deflated.bytes.size())
            throw FormatError(QStringLiteral("Cannot write the archive"));
        closeMember(file);
    }
    addMember(QStringLiteral("README.txt"), archiveReadme());
}

bool ArchiveZipWriter::finish(QIODevice* rewrite)
{
    m_zip->close();
    if (m_zip->getZipError() != 0)
        throw FormatError(QStringLiteral("Cannot write the archive"));
    if (m_leftOut.isEmpty() || !rewrite)
        return false;
    // A member cannot be taken back once written: the rare archive holding a broken one is copied
    // member by member, as the bytes stand (no inflating or deflating), without it.
    if (m_device.isOpen())
        m_device.close();
    if (!m_device.open(QIODevice::ReadOnly))
        throw FormatError(QStringLiteral("Cannot write the archive"));
    QuaZip source(&m_device);
    QuaZip target(rewrite);
    target.setZip64Enabled(true);
    if (!source.open(QuaZip::mdUnzip) || !target.open(QuaZip::mdCreate))
        throw FormatError(QStringLiteral("Cannot write the archive"));
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (bool more = source.goToFirstFile(); more; more = source.goToNextFile()) {
        QuaZipFileInfo64 info;
        if (!source.getCurrentFileInfo(&info))
            throw FormatError(QStringLiteral("Cannot write the archive"));
        if (m_leftOut.contains(info.name))
            continue;
        QuaZipFile from(&source);
        QuaZipFile to(&target);
        int method = 0;
        int level = 0;
        QuaZipNewInfo copy = memberInfo(info.name);
        copy.dateTime = info.dateTime;
        copy.uncompressedSize = info.uncompressedSize;
        if (!from.open(QIODevice::ReadOnly, &method, &level, true)
            || !to.open(QIODevice::WriteOnly, copy, nullptr, info.crc, method, level, true))
            throw FormatError(QStringLiteral("Cannot write the archive"));
        for (;;) {
            const qint64 read = from.read(block.data(), block.size());
            if (read < 0 || (read > 0 && to.write(block.constData(), read) != read))
                throw FormatError(QStringLiteral("Cannot write the archive"));
            if (read == 0)
                break;
        }
        from.close();
        to.close();
        if (to.getZipError() != 0)
            throw FormatError(QStringLiteral("Cannot write the archive"));
    }
    source.close();
    target.close();
    m_device.close();
    if (target.getZipError() != 0)
        throw FormatError(QStringLiteral("Cannot write the archive"));
    return true;
}

} // namespace orvanta
