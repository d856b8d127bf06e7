#include "transfer/archive_format.h"

#include "core/errors.h"

#include <QDateTime>
#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>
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

QString textOf(const Json& value)
{
    if (value.is_string())
        return toQString(value);
    if (value.is_number_float())
        return numberText(value.get<double>());
    if (value.is_number_integer())
        return QString::number(value.get<qint64>());
    if (value.is_number_unsigned())
        return QString::number(value.get<quint64>());
    if (value.is_boolean())
        return value.get<bool>() ? u"true"_qs : u"false"_qs;
    return {};
}

Json field(const Json& object, const char* key)
{
    const auto it = object.find(key);
    return it == object.end() ? Json(nullptr) : *it;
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

Json archivePlaceEntry(const ArchivePlace& place)
{
    Json entry = Json::object();
    for (auto it = place.savedPlace.begin(); it != place.savedPlace.end(); ++it) {
        if (it.key() == "photos") {
            Json photos = Json::array();
            for (const QString& member : place.photoMembers)
                photos.push_back(Json { { "file", toJson(member) } });
            entry["photos"] = std::move(photos);
        } else if (it.key() == "import_metadata") {
            // Only what the import of a file recorded about its source, never its photo links.
            Json reduced = Json::object();
            if (it->is_object())
                for (const char* key : { "source_rating", "source_created_at" })
                    if (const auto value = it->find(key); value != it->end() && !value->is_null())
                        reduced[key] = *value;
            entry["import_metadata"] = std::move(reduced);
        } else {
            entry[it.key()] = it.value();
        }
    }
    entry["id"] = toJson(place.id);
    return entry;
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

// One array member of the archive document, as `dump(2)` writes it one level inside the document.
template<typename List, typename Entry>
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
            dumpInto(out.text(), entry(items[i]), 2, 2);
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
    writeDocumentArray(out, "places", contents.places, [](const ArchivePlace& place) { return archivePlaceEntry(place); }, false);
    writeDocumentArray(out, "collections", contents.collections, [](const ArchiveCollection& collection) {
        return Json { { "id", toJson(collection.id) }, { "name", toJson(collection.name) },
            { "description", toJson(collection.description) }, { "icon", toJson(collection.icon) },
            { "color", collection.color } };
    }, false);
    writeDocumentArray(out, "categories", contents.categories, [](const Json& category) -> const Json& { return category; }, false);
    writeDocumentArray(out, "tours", contents.tours, [](const Json& tour) { return archiveTourEntry(tour); }, true);
    out.append("}");
    out.flush();
}

void writeLocationsGeoJson(const ArchiveContents& contents, const ArchiveTextSink& sink)
{
    ArchiveTextBuffer out(sink);
    out.append(R"({"type":"FeatureCollection","features":[)");
    bool first = true;
    for (const ArchivePlace& place : contents.places) {
        Json properties = archivePlaceEntry(place);
        const Json latitude = properties["latitude"];
        const Json longitude = properties["longitude"];
        properties.erase("latitude");
        properties.erase("longitude");
        Json feature = Json::object();
        feature["type"] = "Feature";
        feature["geometry"]
            = Json { { "type", "Point" }, { "coordinates", Json::array({ longitude, latitude }) } };
        feature["properties"] = std::move(properties);
        if (!first)
            out.append(",");
        first = false;
        dumpInto(out.text(), feature, -1);
        out.wrote();
    }
    out.append("]}");
    out.flush();
}

void writeLocationsCsv(const ArchiveContents& contents, const ArchiveTextSink& sink)
{
    ArchiveTextBuffer out(sink);
    out.append("name,latitude,longitude,address,description,notes,city,country,visit_status,visited_on,rating,groups");
    for (const ArchivePlace& place : contents.places) {
        const Json& saved = place.savedPlace;
        QStringList memberIds;
        if (const Json single = field(saved, "collection_id"); single.is_string())
            memberIds.append(toQString(single));
        if (const Json list = field(saved, "collection_ids"); list.is_array())
            for (const Json& id : list)
                if (id.is_string())
                    memberIds.append(toQString(id));
        QStringList groupNames;
        for (const ArchiveCollection& collection : contents.collections)
            if (memberIds.contains(collection.id))
                groupNames.append(collection.name);
        QStringList fields;
        for (const char* key : { "name", "latitude", "longitude", "address", "description", "notes", "city",
                 "country", "visit_status", "visited_on", "rating" })
            fields.append(csvField(textOf(field(saved, key))));
        fields.append(csvField(groupNames.join(u'|')));
        const QByteArray line = fields.join(u',').toUtf8();
        out.append("\r\n");
        out.append(std::string_view(line.constData(), std::size_t(line.size())));
    }
    out.flush();
}

namespace {

QByteArray collected(void (*write)(const ArchiveContents&, const ArchiveTextSink&), const ArchiveContents& contents)
{
    QByteArray text;
    write(contents, [&text](std::string_view piece) { text.append(piece.data(), qsizetype(piece.size())); });
    return text;
}

} // namespace

QByteArray archiveDocumentText(const ArchiveContents& contents) { return collected(writeArchiveDocument, contents); }

QByteArray archiveLocationsGeoJson(const ArchiveContents& contents)
{
    return collected(writeLocationsGeoJson, contents);
}

QByteArray archiveLocationsCsv(const ArchiveContents& contents) { return collected(writeLocationsCsv, contents); }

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
    : m_zip(std::make_unique<QuaZip>(&device))
{
    // Exports can pass 4 GiB or 65,535 members.
    m_zip->setZip64Enabled(true);
    if (!m_zip->open(QuaZip::mdCreate))
        throw FormatError(QStringLiteral("Cannot write the archive"));
}

ArchiveZipWriter::~ArchiveZipWriter() = default;

void ArchiveZipWriter::addMember(const QString& name, const QByteArray& bytes)
{
    QuaZipFile file(m_zip.get());
    QuaZipNewInfo info(name);
    info.setPermissions(
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    if (!file.open(QIODevice::WriteOnly, info, nullptr, 0, Z_DEFLATED, Z_DEFAULT_COMPRESSION)
        || file.write(bytes) != bytes.size()) {
        throw FormatError(QStringLiteral("Cannot write the archive"));
    }
    file.close();
    if (file.getZipError() != 0)
        throw FormatError(QStringLiteral("Cannot write the archive"));
}

void ArchiveZipWriter::addStoredFile(const QString& name, QIODevice& source)
{
    QuaZipFile file(m_zip.get());
    QuaZipNewInfo info(name);
    info.setPermissions(
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    // Photos are compressed already: stored as they are, copied in chunks so no photo is held whole.
    if (!file.open(QIODevice::WriteOnly, info, nullptr, 0, 0, 0))
        throw FormatError(QStringLiteral("Cannot write the archive"));
    QByteArray chunk(256 * 1024, Qt::Uninitialized);
    for (;;) {
        const qint64 read = source.read(chunk.data(), chunk.size());
        if (read < 0)
            throw FormatError(QStringLiteral("Cannot write the archive"));
        if (read == 0)
            break;
        if (file.write(chunk.constData(), read) != read)
            throw FormatError(QStringLiteral("Cannot write the archive"));
    }
    file.close();
    if (file.getZipError() != 0)
        throw FormatError(QStringLiteral("Cannot write the archive"));
}

void ArchiveZipWriter::addWrittenMember(
    const QString& name, void (*write)(const ArchiveContents&, const ArchiveTextSink&), const ArchiveContents& contents)
{
    QuaZipFile file(m_zip.get());
    QuaZipNewInfo info(name);
    info.setPermissions(
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    if (!file.open(QIODevice::WriteOnly, info, nullptr, 0, Z_DEFLATED, Z_DEFAULT_COMPRESSION))
        throw FormatError(QStringLiteral("Cannot write the archive"));
    write(contents, [&file](std::string_view piece) {
        if (file.write(piece.data(), qint64(piece.size())) != qint64(piece.size()))
            throw FormatError(QStringLiteral("Cannot write the archive"));
    });
    file.close();
    if (file.getZipError() != 0)
        throw FormatError(QStringLiteral("Cannot write the archive"));
}

void ArchiveZipWriter::addTextMembers(const ArchiveContents& contents)
{
    addWrittenMember(QStringLiteral("archive.json"), writeArchiveDocument, contents);
    addWrittenMember(QStringLiteral("locations.geojson"), writeLocationsGeoJson, contents);
    addWrittenMember(QStringLiteral("locations.csv"), writeLocationsCsv, contents);
    addMember(QStringLiteral("README.txt"), archiveReadme());
}

void ArchiveZipWriter::finish()
{
    m_zip->close();
    if (m_zip->getZipError() != 0)
        throw FormatError(QStringLiteral("Cannot write the archive"));
}

} // namespace orvanta
