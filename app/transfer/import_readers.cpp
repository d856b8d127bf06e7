// The format readers behind PlacesImport::decode: ZIP, JSON and GeoJSON, CSV, GPX and KML.
#include "core/errors.h"
#include "core/text.h"
#include "transfer/places_import.h"

#include <QHash>
#include <QIODevice>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>
#include <QXmlStreamReader>
#include <algorithm>
#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipfileinfo.h>
#include <quazip/unzip.h>
#include <zlib.h>

namespace orvanta {

namespace {

// JSON deeper than this is refused before parsing: writing a nested value's text recurses.
constexpr int kMaxJsonDepth = 512;

// Gives the lower-cased text after the last dot, so "Export/Places.GeoJSON" becomes "geojson". A
// name without a dot comes back whole, which means a member called just "csv" counts as having
// that extension.
QString lastExtension(const QString& name)
{
    const QString lower = name.toLower();
    const qsizetype dot = lower.lastIndexOf(u'.');
    return dot < 0 ? lower : lower.mid(dot + 1);
}

// Decodes in one stateless step, so a sequence cut off at the end of the bytes is an error instead
// of being held back for a next call. An initial byte order mark is kept as U+FEFF; zip() looks
// for it and strips it from both the text and the bytes.
QString strictUtf8(const QByteArray& bytes)
{
    QStringDecoder decoder(
        QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    // The decoder converts lazily: assigning to a QString is what runs the conversion. With `auto`
    // here, hasError() would be asked before a single byte had been decoded.
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        throw FormatError(QStringLiteral("Invalid UTF-8"));
    return text;
}

// Counts open brackets outside strings without building anything. It doesn't check that brackets
// pair up or that the text is JSON at all; Json::parse does that afterwards in parseText.
void checkJsonDepth(const QByteArray& bytes)
{
    int depth = 0;
    bool inString = false;
    const char* p = bytes.constData();
    const char* end = p + bytes.size();
    for (; p < end; ++p) {
        const char c = *p;
        if (inString) {
            // Steps over the escaped character, so \" doesn't end the string and brackets after it
            // are still seen as text. Without this, "a\"[" would leave the string early and count
            // a bracket that is only content.
            if (c == '\\')
                ++p;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // Depth 512 still passes and the 513th open bracket throws. Siblings don't add up:
            // "[[1],[2]]" reaches depth 2, not 3.
            if (++depth > kMaxJsonDepth)
                throw FormatError(QStringLiteral("JSON nested too deeply"));
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
}

// The depth check has to come before the parse, since it bounds the nesting of each value that
// later code may write out again. The library's own exceptions are turned into FormatError here,
// so callers deal with one kind of failure for malformed text.
Json parseText(const QByteArray& utf8)
{
    checkJsonDepth(utf8);
    try {
        return Json::parse(utf8.constData(), utf8.constData() + utf8.size());
    } catch (const Json::exception&) {
        throw FormatError(QStringLiteral("Invalid JSON"));
    }
}

// A symbol is one emoji, a few code units long; anything longer is not one the program wrote.
constexpr qsizetype kMaxIconLength = 16;

// Photos sit under "photos/" by the writer's own names: nothing else of the file is restored.
bool isArchivePhotoMember(const QString& name)
{
    // Digits and a fixed list of lower-case extensions are all that fits, so
    // "photos/location-3-2.jpg" passes while "photos/location-3-2.JPG", "photos/cover.jpg" and a
    // name with a further folder in it are refused.
    static const QRegularExpression pattern(
        QStringLiteral("^photos/location-\\d+-\\d+\\.(jpg|png|heic|webp)$"));
    return pattern.match(name).hasMatch();
}

// Recognises the program's own document by its two marker entries. The version is compared as a
// number, so 1 and 1.0 both match, while the string "1" and version 2 don't. The type tests must
// stay ahead of the reads, because reading a value as the wrong kind throws.
bool isArchiveDocument(const Json& value)
{
    if (!value.is_object())
        return false;
    const auto format = value.find("format");
    const auto version = value.find("version");
    return format != value.end() && format->is_string() && format->get_ref<const std::string&>() == "Orvanta"
        && version != value.end() && version->is_number() && version->get<double>() == 1;
}

// Object rows: the shape is worked out again only when the keys differ from the previous object's.
class ObjectShapes {
public:
    // Returns the shape for the object's keys, calling `make` only when they differ in number,
    // name or order from those of the previous call. A thousand records with equal keys therefore
    // share one shape. Rows that hold an older shape keep it, as a change replaces the shared
    // pointer and leaves the shape itself untouched.
    template <typename MakeShape> std::shared_ptr<const ImportRowShape> of(const Json& object, MakeShape make)
    {
        // The null test on m_shape covers the first call: without it an empty first object would
        // match the empty key list and get a null shape.
        bool same = m_shape && m_keys.size() == object.size();
        if (same) {
            size_t i = 0;
            for (auto it = object.begin(); it != object.end(); ++it, ++i)
                if (it.key() != m_keys[i]) {
                    same = false;
                    break;
                }
        }
        if (!same) {
            m_keys.clear();
            QStringList names;
            for (auto it = object.begin(); it != object.end(); ++it) {
                m_keys.push_back(it.key());
                names.append(QString::fromStdString(it.key()));
            }
            m_shape = make(std::move(names));
        }
        return m_shape;
    }

private:
    std::vector<std::string> m_keys;
    std::shared_ptr<const ImportRowShape> m_shape;
};

// Null means the key is absent; a key present with a JSON null gives a valid pointer, so callers
// can tell the two apart. The pointer leads into `object` and holds only while that value lives
// unchanged.
const Json* member(const Json& object, const char* key)
{
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// A list the document requires: missing counts as empty, another kind fails the import.
const Json* requiredList(const Json& object, const char* key)
{
    // A JSON null is another kind too: "collections": null throws, while leaving the key out
    // returns null and the caller skips the loop.
    const Json* value = member(object, key);
    if (value && !value->is_array())
        throw TypeError(QStringLiteral("\"%1\" must be a list").arg(QLatin1String(key)));
    return value;
}

} // namespace

// ---------------------------------------------------------------------------------------------- JSON

void PlacesImport::archivePlaces(const Json& document, const ImportLimits& limits, ImportDocument& out)
{
    // Groups come from the collections and categories the place's ids name.
    QHash<QString, const Json*> lookup;
    // Both lists feed one table, categories second. If a collection and a category carry the same
    // id, the category replaces the collection. The table points into `document`, which must
    // outlive it.
    for (const char* key : { "collections", "categories" }) {
        if (const Json* list = requiredList(document, key))
            for (const Json& entry : *list) {
                const Json* id = entry.is_object() ? member(entry, "id") : nullptr;
                if (id && id->is_string())
                    lookup.insert(toQString(*id), &entry);
            }
    }
    // Dereferenced without a null test because json() comes here only after it found "places" and
    // saw that it is a list. Entries that aren't objects are passed over and not added to the
    // ignored count.
    for (const Json& place : *member(document, "places")) {
        if (place.is_object())
            out.places.append(archivePlace(place, lookup, limits));
    }
}

// Turns one archive record into a place: its ids are resolved to group entries through `lookup`,
// the record with those groups goes through the same row() as other formats, and then the symbol
// and photo names, which only an archive may bring, are added to the result.
ImportedPlace PlacesImport::archivePlace(
    const Json& place, const QHash<QString, const Json*>& lookup, const ImportLimits& limits)
{
    QStringList ids;
    // Keeps the ids in order of first mention and drops repeats and values that aren't strings.
    // With "collection_id": "a", "collection_ids": ["a", "b"] and "tag_ids": ["t"], the ids end as
    // a, b, t, and the groups follow that order.
    const auto addId = [&](const Json& id) {
        if (id.is_string() && !ids.contains(toQString(id)))
            ids.append(toQString(id));
    };
    if (const Json* single = member(place, "collection_id"); single && !single->is_null())
        addId(*single);
    for (const char* key : { "collection_ids", "tag_ids" })
        if (const Json* list = requiredList(place, key))
            for (const Json& id : *list)
                addId(id);
    // Ids without an entry in the lookup are left out silently, so a place that names a deleted
    // collection still imports, just without that group.
    Json groupList = Json::array();
    for (const QString& id : ids)
        if (const Json* group = lookup.value(id))
            groupList.push_back(*group);
    // The record is the place with its "groups" entry replaced or added, without copying the
    // place itself.
    QStringList names;
    // The row stores addresses of values inside `place` and of the local `groupList`, so neither
    // may change or go away before PlacesImport::row has read them.
    ImportRow row;
    // Names and values are matched by index, so each pass must append exactly one of both. An
    // existing "groups" entry keeps its position and only its value is swapped; `replaced` stops a
    // second "groups" column from being added after the loop.
    bool replaced = false;
    for (auto it = place.begin(); it != place.end(); ++it) {
        names.append(QString::fromStdString(it.key()));
        if (it.key() == "groups") {
            row.values.emplace_back(&groupList);
            replaced = true;
        } else {
            row.values.emplace_back(&it.value());
        }
    }
    if (!replaced) {
        names.append(QStringLiteral("groups"));
        row.values.emplace_back(&groupList);
    }
    row.shape = shapeOf(std::move(names));
    ImportedPlace read = PlacesImport::row(row, limits);
    // The archive is the program's own backup: its symbols and photos come back with it.
    if (!read.iconText.isEmpty() && read.iconText.size() <= kMaxIconLength)
        read.icon = read.iconText;
    // Missing photos, or a value that isn't a list, simply give a place without photos, unlike the
    // id lists above, which throw. Names collected here are only claims of the document; zip()
    // later removes those for which the file has no member.
    if (const Json* photos = member(place, "photos"); photos && photos->is_array()) {
        for (const Json& photo : *photos) {
            const Json* file = photo.is_object() ? member(photo, "file") : nullptr;
            if (!file || !file->is_string())
                continue;
            const QString name = toQString(*file);
            if (isArchivePhotoMember(name) && !read.photoMembers.contains(name))
                read.photoMembers.append(name);
        }
        // The link limit serves for photos too. It is tested after repeats and unfitting names are
        // dropped, so only usable names count, and exactly maxLinks of them still pass.
        if (read.photoMembers.size() > limits.maxLinks)
            throw FormatError(ImportCode::photos);
    }
    return read;
}

// Parses the whole text, then picks a reading by the top-level value: feature collection, single
// feature, the program's own archive, or a plain list of records. When `utf8` is given it is
// parsed in place of `text`, which saves encoding the text again, so both must say the same.
ImportDocument PlacesImport::json(const QString& text, const ImportLimits& limits, const QByteArray* utf8)
{
    const Json document = parseText(utf8 ? *utf8 : text.toUtf8());
    limits.checkCancelled();
    ImportDocument out;
    const auto makeShape = [](QStringList names) { return shapeOf(std::move(names)); };
    // Lives across all records of the document, so that a long list of equally keyed objects works
    // out its shape once.
    ObjectShapes shapes;
    // Shape and values both follow the object's iteration order, which is what lines up each value
    // with its name. The values are addresses inside `document`, which stays alive until json()
    // returns.
    const auto objectRow = [&](const Json& object, const std::optional<PlacePoint>& point) {
        ImportRow row;
        row.shape = shapes.of(object, makeShape);
        row.values.reserve(object.size());
        for (auto it = object.begin(); it != object.end(); ++it)
            row.values.emplace_back(&it.value());
        out.places.append(PlacesImport::row(row, limits, point));
    };

    // Takes either a GeoJSON feature or a plain object. Something that isn't an object, such as a
    // number in a list, is skipped without being counted, whereas a feature that holds no point is
    // counted as ignored.
    const auto readRecord = [&](const Json& record) {
        if (!record.is_object())
            return;
        const Json* type = member(record, "type");
        // Only the exact string "Feature" leads to the GeoJSON reading. A plain record with its
        // own "type": "cafe" stays a normal row and keeps that entry as one of its columns.
        if (!type || *type != "Feature") {
            objectRow(record, std::nullopt);
            return;
        }
        const Json* geometry = member(record, "geometry");
        const Json* geometryType = geometry && geometry->is_object() ? member(*geometry, "type") : nullptr;
        // Lines, polygons and features whose geometry is null or missing all end here: they have
        // no single position to make a place from.
        if (!geometryType || *geometryType != "Point") {
            ++out.ignored;
            return;
        }
        std::optional<PlacePoint> point;
        const Json* coordinates = member(*geometry, "coordinates");
        if (coordinates && coordinates->is_array() && coordinates->size() >= 2) {
            // GeoJSON puts longitude first: [13.4, 52.5] is latitude 52.5, longitude 13.4. Further
            // elements such as an altitude are not looked at. Values that aren't numbers or lie
            // out of range leave the point unset, yet the feature still becomes a row from its
            // properties.
            const std::optional<double> longitude = number(&(*coordinates)[0]);
            const std::optional<double> latitude = number(&(*coordinates)[1]);
            if (latitude && longitude && PlacePoint { *latitude, *longitude }.isValid())
                point = PlacePoint { *latitude, *longitude };
        }
        // Static, so that `properties` can point at it and the object outlives the call of
        // objectRow.
        static const Json noProperties = Json::object();
        const Json* properties = member(record, "properties");
        // GeoJSON writes a feature without properties as "properties": null, and many exports do.
        if (!properties || properties->is_null())
            properties = &noProperties;
        if (!properties->is_object())
            throw TypeError(QStringLiteral("\"properties\" must be an object"));
        objectRow(*properties, point);
    };

    // The order of the tests decides for documents that would fit more than one: a "type" of
    // FeatureCollection or Feature wins over the archive markers. A lone object that is none of
    // the three is refused below, even if its keys look like those of a place.
    if (document.is_object() && member(document, "type")
        && *member(document, "type") == "FeatureCollection") {
        const Json* features = member(document, "features");
        if (!features || !features->is_array())
            throw TypeError(QStringLiteral("\"features\" must be a list"));
        out.places.reserve(qsizetype(features->size()));
        for (const Json& record : *features)
            readRecord(record);
    } else if (document.is_object() && member(document, "type") && *member(document, "type") == "Feature") {
        readRecord(document);
    } else if (isArchiveDocument(document) && member(document, "places")
        && member(document, "places")->is_array()) {
        archivePlaces(document, limits, out);
    } else if (document.is_array()) {
        for (const Json& record : document)
            readRecord(record);
    } else {
        throw FormatError(ImportCode::format);
    }
    return out;
}

// ----------------------------------------------------------------------------------------------- CSV

namespace {

// Splits CSV text into lines of fields: quotes with doubled quotes inside, CR LF, CR or LF.
class CsvTokenizer {
public:
    // Keeps pointers and references only: the text and the limits must outlive the tokenizer, and
    // the text must not be changed while it runs. `start` lets csv() begin after a byte order mark
    // or a "sep=" line.
    CsvTokenizer(const QString& text, QChar delimiter, qsizetype start, const ImportLimits& limits)
        : m_data(text.constData())
        , m_size(text.size())
        , m_pos(start)
        , m_delimiter(delimiter)
        , m_limits(limits)
    { }

    // The next line; false at the end of the text.
    bool next(QStringList& fields)
    {
        // Each pass of the loop reads one field and then the character that ended it. A blank line
        // gives one empty field, not none, and "a," at the end of the text gives two, "a" and "".
        // A final line break doesn't produce an extra line.
        fields.clear();
        if (m_pos >= m_size)
            return false;
        QString field;
        while (true) {
            field.clear();
            // Quotes have meaning only as the first character of a field. In `x"y"` or with a
            // space before the quote they are kept as plain text.
            if (m_pos < m_size && m_data[m_pos] == u'"') {
                ++m_pos;
                while (m_pos < m_size) {
                    // Copies up to the next quote, then looks at what follows it. For `"a""b",c`
                    // this takes a, turns the doubled quote into one, takes b, and steps over the
                    // closing quote, giving a"b. Delimiters and line breaks met on the way are
                    // part of the field.
                    const qsizetype quote = indexOfQuote();
                    field.append(m_data + m_pos, quote - m_pos);
                    m_pos = quote;
                    // A quote that is never closed makes the rest of the text one field, since the
                    // search then gives the end of the text.
                    if (m_pos >= m_size)
                        break;
                    if (m_pos + 1 < m_size && m_data[m_pos + 1] == u'"') {
                        field.append(u'"');
                        m_pos += 2;
                    } else {
                        ++m_pos;
                        break;
                    }
                }
            }
            // Unquoted text, or what follows a closing quote, runs to the delimiter or line end.
            const qsizetype begin = m_pos;
            // After a closing quote this loop usually stops at once. If more text follows, it is
            // joined on: `"ab"cd` gives abcd.
            while (m_pos < m_size) {
                const QChar c = m_data[m_pos];
                if (c == m_delimiter || c == u'\n' || c == u'\r')
                    break;
                ++m_pos;
            }
            field.append(m_data + begin, m_pos - begin);
            fields.append(field);
            // One line may hold millions of cells: a cancel need not wait for its end.
            if ((fields.size() & 4095) == 0)
                m_limits.checkCancelled();
            if (m_pos >= m_size)
                return true;
            const QChar c = m_data[m_pos++];
            if (c == m_delimiter)
                continue;
            // CR LF has to be consumed as a pair; otherwise the LF would be read as a blank line
            // of its own on the next call.
            if (c == u'\r' && m_pos < m_size && m_data[m_pos] == u'\n')
                ++m_pos;
            return true;
        }
    }

private:
    // Gives m_size when no quote is left, so the caller can append the remainder without a special
    // case.
    qsizetype indexOfQuote() const
    {
        const QChar* found = std::find(m_data + m_pos, m_data + m_size, QChar(u'"'));
        return found - m_data;
    }

    const QChar* m_data;
    qsizetype m_size;
    qsizetype m_pos;
    QChar m_delimiter;
    const ImportLimits& m_limits;
};

// Scores each candidate over the first ten lines: one point per occurrence, and two more whenever
// a line has the same count as the last line that contained it. For "a;b;c", "1,5;2;3", "x;y;z"
// the semicolon gets 2 + 4 + 4 = 10 and the comma 1. Quotes are not interpreted, so delimiters
// inside quoted cells count as well.
QChar detectDelimiter(const QString& text)
{
    static const QChar candidates[] = { u',', u';', u'\t', u'|' };
    QList<QStringView> lines;
    qsizetype pos = 0;
    while (lines.size() < 10 && pos <= text.size()) {
        qsizetype end = pos;
        while (end < text.size() && text[end] != u'\n' && text[end] != u'\r')
            ++end;
        lines.append(QStringView(text).mid(pos, end - pos));
        if (end >= text.size())
            break;
        // Moves past the line break, two characters for CR LF, so that such files don't fill half
        // of the ten lines with empty ones.
        pos = end + (text[end] == u'\r' && end + 1 < text.size() && text[end + 1] == u'\n' ? 2 : 1);
    }
    QChar best = u',';
    // Below zero on purpose of the comparison further down: a candidate found in the text only
    // after the tenth line scores 0 and still beats the comma default. On equal scores the earlier
    // candidate stays, so the order of the list matters.
    int bestScore = -1;
    for (QChar candidate : candidates) {
        if (!text.contains(candidate))
            continue;
        int score = 0;
        int previous = 0;
        for (QStringView line : lines) {
            if (line.isEmpty())
                continue;
            const int count = int(line.count(candidate));
            score += count;
            if (count != 0) {
                if (count == previous)
                    score += 2;
                // Lines without the candidate leave this value alone: counts of 2, 0, 2 still earn
                // the bonus on the third line.
                previous = count;
            }
        }
        if (score > bestScore) {
            bestScore = score;
            best = candidate;
        }
    }
    return best;
}

// "<!DOCTYPE" or "<!ENTITY" in any letter case, anywhere. (Qt's case-insensitive search folds every
// character of the text; "<!" is rare, so it is found first and the word compared after it.)
bool declaresDocumentType(const QString& text)
{
    // Works on the decoded text, so matches inside comments or CDATA sections count too. Each
    // search resumes two characters later, just past the "<!" that was examined.
    for (qsizetype at = text.indexOf(u"<!"); at >= 0; at = text.indexOf(u"<!", at + 2)) {
        const QStringView rest = QStringView(text).mid(at + 2);
        if (rest.startsWith(u"DOCTYPE", Qt::CaseInsensitive)
            || rest.startsWith(u"ENTITY", Qt::CaseInsensitive))
            return true;
    }
    return false;
}

// True when the XML declaration names no encoding or UTF-8.
bool declaresUtf8(const QByteArray& bytes)
{
    // Without a declaration the bytes pass as UTF-8 unless the first one is zero.
    if (!bytes.startsWith("<?xml"))
        return !bytes.startsWith('\0');
    const qsizetype end = bytes.indexOf("?>");
    // A declaration that never closes leaves an empty string here, finds no "encoding", and so
    // counts as naming none. Lower-casing lets "UTF-8" and "utf8" meet the one pattern below.
    const QByteArray declaration = bytes.left(end < 0 ? 0 : end).toLower();
    const qsizetype at = declaration.indexOf("encoding");
    if (at < 0)
        return true;
    static const QRegularExpression utf8(QStringLiteral("^encoding\\s*=\\s*[\"']utf-?8[\"']"));
    return utf8.match(QString::fromLatin1(declaration.mid(at))).hasMatch();
}

// Tests for truly empty cells, without trimming: it catches blank lines and lines of bare
// delimiters such as ",,,". Cells of spaces don't count as empty here; csv() applies a trimmed
// test of its own to the lines after the header.
bool allEmpty(const QStringList& fields)
{
    return std::all_of(fields.begin(), fields.end(), [](const QString& f) { return f.isEmpty(); });
}

} // namespace

// The first line with any content is the header and each later one becomes a row with a value per
// unique header name. The delimiter comes from a leading "sep=" line if there is one, otherwise
// from detectDelimiter.
ImportDocument PlacesImport::csv(const QString& text, const ImportLimits& limits)
{
    ImportDocument out;
    qsizetype start = text.startsWith(QChar(0xFEFF)) ? 1 : 0;
    QChar delimiter;
    if (QStringView(text).mid(start).startsWith(u"sep=") && text.size() > start + 4) {
        // The directive counts only if exactly one character stands between "sep=" and the line
        // end. In "sep=;\r\nname" the delimiter is at 4, the line end at 5, and reading starts at
        // 7. Anything else, such as "sep=;;", is left in place as ordinary CSV text.
        const qsizetype after = start + 5;
        const bool lineEnds = after >= text.size() || text[after] == u'\n' || text[after] == u'\r';
        if (lineEnds && text[start + 4] != u'\n' && text[start + 4] != u'\r') {
            delimiter = text[start + 4];
            start = after;
            if (start < text.size() && text[start] == u'\r')
                ++start;
            if (start < text.size() && text[start] == u'\n')
                ++start;
        }
    }
    // A null QChar marks that no directive was found.
    if (delimiter.isNull())
        delimiter = detectDelimiter(text);

    // Room for the places the lines can hold, within the limit (a place per line, or fewer).
    qsizetype lines = text.count(u'\n');
    // An estimate for the reservation only. Files that use bare CR have no LF to count, so CR is
    // counted for them; line breaks inside quotes make the number too high, which merely reserves
    // more. The limit caps it, so a file of empty lines can't demand a huge block.
    lines = (lines > 0 ? lines : text.count(u'\r')) + 1;
    out.places.reserve(std::min<qsizetype>(lines, qsizetype(limits.maxPlaces) + 1));
    CsvTokenizer tokenizer(text, delimiter, start, limits);
    QStringList fields;
    bool haveHeader = false;
    std::shared_ptr<const ImportRowShape> shape;
    // For the header "name,url,name" the unique names are name and url, and this holds 2 and 1:
    // the value of "name" is read from the third cell.
    std::vector<int> cellOfColumn; // per unique header name, the cell that gives its value
    while (tokenizer.next(fields)) {
        if (allEmpty(fields))
            continue;
        if (!haveHeader) {
            haveHeader = true;
            QStringList names;
            // Looked up by hash: a header of 100,000 columns must not compare every pair of them.
            QHash<QString, qsizetype> positions;
            positions.reserve(fields.size());
            for (const QString& field : fields) {
                const QString name = trimText(field);
                const auto known = positions.constFind(name);
                // `field` is a reference into `fields`, so subtracting the start of the list gives
                // the cell's index. Iterating over copies would break this.
                if (known != positions.constEnd()) {
                    // A repeated name keeps its first position and takes the later cell's value.
                    cellOfColumn[*known] = int(&field - fields.constData());
                    continue;
                }
                positions.insert(name, names.size());
                names.append(name);
                cellOfColumn.push_back(int(&field - fields.constData()));
                if ((names.size() & 4095) == 0)
                    limits.checkCancelled();
            }
            shape = shapeOf(std::move(names));
            continue;
        }
        // Lines of spaces and delimiters give no row, so they neither become nameless places nor
        // count as such.
        if (std::all_of(fields.begin(), fields.end(), [](const QString& f) { return trimText(f).isEmpty(); }))
            continue;
        ImportRow row;
        row.shape = shape;
        row.values.reserve(cellOfColumn.size());
        // A row shorter than the header yields a monostate for each missing cell, which keeps "no
        // cell" distinct from an empty one and keeps the values in step with the shape. Cells
        // beyond the header's last column are never read.
        for (int cellIndex : cellOfColumn) {
            if (cellIndex < fields.size())
                row.values.emplace_back(fields[cellIndex]);
            else
                row.values.emplace_back(std::monostate());
        }
        out.places.append(PlacesImport::row(row, limits));
    }
    return out;
}

// ----------------------------------------------------------------------------------------------- XML

// Reads the places of a GPX or KML document: one row per row element in the order of their start
// tags; texts are gathered while elements are open, without recursion, so any depth costs only the
// stack of open elements. The steps share the rows and the open elements, hence one reader object.
struct PlacesImport::XmlReader {
public:
    XmlReader(bool gpx, qsizetype textSize, const ImportLimits& limits)
        : m_gpx(gpx)
        , m_limits(limits)
        , m_gatherBudget(4 * textSize + 1'000'000)
    { }

    // Drives the whole parse; document() may be called only after it returns. The cancel check
    // runs once in 4096 tokens, so it costs little on large files.
    void read(QXmlStreamReader& reader)
    {
        for (quint32 tokens = 1; !reader.atEnd(); ++tokens) {
            if ((tokens & 4095) == 0)
                m_limits.checkCancelled();
            const QXmlStreamReader::TokenType token = reader.readNext();
            if (token == QXmlStreamReader::StartElement) {
                startElement(reader);
            } else if (token == QXmlStreamReader::Characters) {
                // Text is kept only while some wanted element is open; all other text passes
                // without being copied.
                if (m_collecting > 0) {
                    const QStringView characters = reader.text();
                    m_gathered.append(characters);
                }
            } else if (token == QXmlStreamReader::EndElement) {
                endElement();
            }
        }
        // The loop also ends on a syntax error, so this must be tested afterwards. A file cut off
        // halfway thus fails as a whole instead of giving the rows read up to there.
        if (reader.hasError())
            throw FormatError(QStringLiteral("Invalid XML: %1").arg(reader.errorString()));
    }

    ImportDocument document() const;

private:
    // One place in the making. `taken` is set at the start tag and kept apart from the text, so
    // the first element of a kind wins even when it is empty. `pointId` is an index into m_points,
    // used for KML only; GPX fills `point` directly.
    struct PendingRow {
        QString fields[3]; // name, description, notes (GPX) / name, description (KML)
        bool taken[3] = { false, false, false };
        std::optional<PlacePoint> point;
        int pointId = -1;
    };
    struct PointState {
        bool coordinatesTaken = false;
        QString coordinates;
    };
    // One per open element, and all -1 for elements that don't matter. Rows and points are named
    // by index and not by address, because their vectors grow, and so move, while frames are open.
    struct Frame {
        int rowIndex = -1; // this element is a row element
        int pointId = -1; // this element is a placemark's chosen Point
        int collectRow = -1; // this element's text is a field of that row (or a Point's coordinates)
        int collectField = -1;
        qsizetype collectStart = 0;
    };

    void startElement(const QXmlStreamReader& reader)
    {
        Frame frame;
        // Points into m_frames and is dead after the push_back at the end of this method, so it is
        // only handed down to the two start methods.
        const Frame* parent = m_frames.empty() ? nullptr : &m_frames.back();
        if (m_gpx)
            startGpxElement(reader, frame, parent);
        else
            startKmlElement(reader.name(), frame, parent);
        // All open fields share one buffer, and each remembers where its own text begins. The
        // offset is taken before any of the element's text has arrived.
        if (frame.collectField >= 0) {
            frame.collectStart = m_gathered.size();
            ++m_collecting;
        }
        m_frames.push_back(frame);
    }

    // Waypoints and route points become rows right at their start tag, as their position stands in
    // the attributes. Tracks only add one each to the ignored count; their track points are not
    // read.
    void startGpxElement(const QXmlStreamReader& reader, Frame& frame, const Frame* parent)
    {
        const QStringView name = reader.name();
        if (name == u"wpt" || name == u"rtept") {
            frame.rowIndex = int(m_rows.size());
            PendingRow row;
            const QXmlStreamAttributes attributes = reader.attributes();
            row.point = point(attributes.value(QLatin1String("lat")).toString(),
                attributes.value(QLatin1String("lon")).toString());
            m_rows.push_back(std::move(row));
            // Counted before the row is filled, so with a limit of 3 the fourth point stops the
            // parse at its start tag.
            if (++m_places > m_limits.maxPlaces)
                throw FormatError(ImportCode::rows);
        } else if (name == u"trk") {
            ++m_ignored;
        }
        const int field = name == u"name" ? 0 : name == u"desc" ? 1 : name == u"cmt" ? 2 : -1;
        // The parent test restricts this to direct children: a <name> deeper inside a waypoint,
        // say within an extension element, doesn't overwrite the waypoint's own.
        if (parent && parent->rowIndex >= 0 && field >= 0 && !m_rows[parent->rowIndex].taken[field]) {
            m_rows[parent->rowIndex].taken[field] = true;
            frame.collectRow = parent->rowIndex;
            frame.collectField = field;
        }
    }

    // A Placemark opens a row without a position; the first Point found at any depth below it, for
    // instance inside a MultiGeometry, supplies that later.
    void startKmlElement(QStringView name, Frame& frame, const Frame* parent)
    {
        if (name == u"Placemark") {
            frame.rowIndex = int(m_rows.size());
            m_rows.push_back({});
            m_openPlacemarks.push_back(frame.rowIndex);
        } else if (name == u"Point") {
            // Offers the Point to each open placemark that has none yet. With nested placemarks
            // both can end up sharing one entry of m_points. If none takes it, the frame's pointId
            // stays -1 and its coordinates are skipped.
            for (int placemark : m_openPlacemarks)
                if (m_rows[placemark].pointId < 0) {
                    if (frame.pointId < 0) {
                        frame.pointId = int(m_points.size());
                        m_points.push_back({});
                    }
                    m_rows[placemark].pointId = frame.pointId;
                }
        }
        const int field = name == u"name" ? 0 : name == u"description" ? 1 : -1;
        if (parent && parent->rowIndex >= 0 && field >= 0 && !m_rows[parent->rowIndex].taken[field]) {
            m_rows[parent->rowIndex].taken[field] = true;
            frame.collectRow = parent->rowIndex;
            frame.collectField = field;
        } else if (parent && parent->pointId >= 0 && name == u"coordinates"
            && !m_points[parent->pointId].coordinatesTaken) {
            // Here collectRow holds an index into m_points instead of m_rows; the field number 3
            // is what tells endElement which of the two is meant.
            m_points[parent->pointId].coordinatesTaken = true;
            frame.collectRow = parent->pointId;
            frame.collectField = 3;
        }
    }

    void endElement()
    {
        // Copied, as the pop on the next line destroys the original.
        const Frame frame = m_frames.back();
        m_frames.pop_back();
        if (frame.collectField >= 0) {
            // Takes all text since the element began, including that of elements inside it:
            // <name>A<b>B</b></name> gives "AB".
            QString value = m_gathered.mid(frame.collectStart);
            // Nested placemarks inside a collected element make the same characters be copied once
            // per level, so the total can grow far past the size of the file. The budget of four
            // times the text plus a million characters bounds that: a text of 1,000 characters may
            // gather 1,004,000.
            m_gatheredTotal += value.size();
            if (m_gatheredTotal > m_gatherBudget)
                throw FormatError(QStringLiteral("XML element texts exceed the file"));
            if (frame.collectField == 3)
                m_points[frame.collectRow].coordinates = std::move(value);
            else
                m_rows[frame.collectRow].fields[frame.collectField] = std::move(value);
            // The buffer may be emptied only when no field is open, because an outer element's
            // collectStart still refers to the text before the inner one.
            if (--m_collecting == 0)
                m_gathered.clear();
        }
        // Whether a placemark yields a place is known only at its end tag, so it is counted here
        // and not at its start. End tags arrive in reverse order of the start tags, so the last
        // open placemark is always the one that closes.
        if (!m_gpx && frame.rowIndex >= 0) {
            m_openPlacemarks.pop_back();
            if (m_rows[frame.rowIndex].pointId >= 0 && ++m_places > m_limits.maxPlaces)
                throw FormatError(ImportCode::rows);
        }
    }

    const bool m_gpx;
    const ImportLimits& m_limits;
    const qsizetype m_gatherBudget;
    std::vector<PendingRow> m_rows;
    std::vector<PointState> m_points;
    std::vector<int> m_openPlacemarks;
    std::vector<Frame> m_frames;
    QString m_gathered;
    int m_collecting = 0;
    qsizetype m_gatheredTotal = 0;
    int m_places = 0;
    int m_ignored = 0;
};

// Turns the gathered rows into places in start-tag order. It changes nothing in the reader, adding
// skipped placemarks to a local copy of the ignored count.
ImportDocument PlacesImport::XmlReader::document() const
{
    ImportDocument out;
    int ignored = m_ignored;
    out.places.reserve(qsizetype(m_rows.size()));
    for (const PendingRow& pending : m_rows) {
        std::optional<PlacePoint> at = pending.point;
        if (!m_gpx) {
            // Placemarks that hold only lines, areas or no geometry are counted as ignored.
            if (pending.pointId < 0) {
                ++ignored;
                continue;
            }
            static const QRegularExpression separators(
                QStringLiteral("[,\\s]+"), QRegularExpression::UseUnicodePropertiesOption);
            // KML writes longitude first: "13.4,52.5,0" splits into three parts, of which the
            // second is the latitude. Splitting on spaces as well accepts "13.4, 52.5". With fewer
            // than two parts the row is still made, just without a position.
            const QStringList parts = trimText(m_points[pending.pointId].coordinates).split(separators);
            if (parts.size() >= 2)
                at = point(parts[1], parts[0]);
        }
        // The order must follow the shapes below: name, description and, for GPX alone, notes.
        std::vector<ImportValue> values = { pending.fields[0], pending.fields[1] };
        if (m_gpx)
            values.emplace_back(pending.fields[2]);
        static const std::shared_ptr<const ImportRowShape> gpxShape
            = shapeOf({ QStringLiteral("name"), QStringLiteral("description"), QStringLiteral("notes") });
        static const std::shared_ptr<const ImportRowShape> kmlShape
            = shapeOf({ QStringLiteral("name"), QStringLiteral("description") });
        ImportRow row { m_gpx ? gpxShape : kmlShape, std::move(values) };
        out.places.append(PlacesImport::row(row, m_limits, at));
    }
    out.ignored = ignored;
    return out;
}

ImportDocument PlacesImport::xml(
    const QString& text, const QString& extension, const ImportLimits& limits, const QByteArray* utf8)
{
    // Runs before the reader gets any text, so entities declared by the file are never expanded.
    if (declaresDocumentType(text))
        throw FormatError(ImportCode::xml);
    // Any extension other than "gpx" is read as KML. The text size sets how much the reader may
    // gather.
    XmlReader places(extension == u"gpx", text.size(), limits);
    // The reader takes the file's own UTF-8 bytes where their declaration agrees (handing it the
    // decoded text makes it encode that again); a declaration naming another encoding must not
    // change what the already decoded text says.
    QXmlStreamReader reader;
    if (utf8 && declaresUtf8(*utf8))
        reader.addData(*utf8);
    else
        reader.addData(text);
    places.read(reader);
    return places.document();
}

// ----------------------------------------------------------------------------------------------- ZIP

namespace {

// One entry as the central directory describes it. Sizes and checksum are the file's own
// statements until ZipReader::read has compared them with the actual bytes.
struct ZipEntry {
    QString name;
    quint64 declaredSize = 0;
    quint64 compressedSize = 0;
    quint32 crc = 0;
    quint16 method = 0;
    bool encrypted = false;
    // Finds exactly this entry again, also when another one has the same name.
    unz64_file_pos position {};
};

// Two places count as the same when name and address agree after trimming and lower-casing: " Cafe
// " at "Main St 1" gives "cafe|main st 1". Places without either share the key "|".
QString mergeKey(const ImportedPlace& place)
{
    return trimText(place.name).toLower() + u'|' + trimText(place.address).toLower();
}

[[noreturn]] void damaged()
{
    throw FormatError(QStringLiteral("Damaged ZIP file"));
}

} // namespace

// The entries of a ZIP file from its central directory; members are inflated here, never by the
// library, so that no member grows past the size its entry declares.
struct PlacesImport::ZipReader {
    // Lists all entries up front and inflates nothing. The device is kept by reference for later
    // reads, so it must outlive the reader.
    explicit ZipReader(QIODevice& device)
        : m_device(device)
    {
        m_zip.setIoDevice(&device);
        if (!m_zip.open(QuaZip::mdUnzip))
            damaged();
        for (bool more = m_zip.goToFirstFile(); more; more = m_zip.goToNextFile()) {
            QuaZipFileInfo64 info;
            if (!m_zip.getCurrentFileInfo(&info))
                damaged();
            ZipEntry entry;
            entry.name = info.name;
            entry.declaredSize = info.uncompressedSize;
            entry.compressedSize = info.compressedSize;
            entry.crc = info.crc;
            entry.method = info.method;
            entry.encrypted = info.isEncrypted();
            if (unzGetFilePos64(m_zip.getUnzFile(), &entry.position) != UNZ_OK)
                damaged();
            entries.push_back(std::move(entry));
        }
        // goToNextFile returns false at the end of the list and on an error alike; only the error
        // code tells them apart.
        if (m_zip.getZipError() != UNZ_OK)
            damaged();
    }

    // The member's bytes, checked against its declared size and CRC-32 (IMPORT_ARCHIVE);
    // IMPORT_SIZE when it declares more than `cap` bytes.
    QByteArray read(const ZipEntry& entry, qint64 cap)
    {
        // Refused before any memory is set aside, since the declared size later determines the
        // output buffer.
        if (entry.declaredSize > quint64(cap))
            throw FormatError(ImportCode::size);
        if (entry.encrypted)
            throw FormatError(QStringLiteral("Encrypted ZIP entries are not read"));
        if (entry.method != 0 && entry.method != Z_DEFLATED)
            throw FormatError(QStringLiteral("Unsupported ZIP compression"));
        // No member can take more room than the file itself, so a larger figure is false. Testing
        // it first keeps the raw read below from asking for that much memory.
        if (entry.compressedSize > quint64(m_device.size()))
            damaged();
        // QuaZip selects entries by name only, and names may repeat: select the first entry through
        // QuaZip, then move minizip to the entry's own place in the central directory.
        unz64_file_pos position = entry.position;
        if (!m_zip.goToFirstFile() || unzGoToFilePos64(m_zip.getUnzFile(), &position) != UNZ_OK)
            damaged();
        QuaZipFile file(&m_zip);
        int method = 0;
        int level = 0;
        // The last argument asks for the raw, still compressed bytes, which leaves the inflating
        // to the code below.
        if (!file.open(QIODevice::ReadOnly, &method, &level, true))
            damaged();
        const QByteArray raw = file.read(qint64(entry.compressedSize));
        file.close();
        if (raw.size() != qint64(entry.compressedSize))
            damaged();

        QByteArray bytes;
        if (entry.method == 0) {
            bytes = raw;
        } else {
            // Inflate into room for one byte more than declared: a longer member stops there.
            bytes.resize(qsizetype(entry.declaredSize) + 1);
            z_stream stream {};
            // Negative window bits select a bare deflate stream, which is how ZIP members are
            // held, without the header and checksum of the zlib format.
            if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
                throw FormatError(QStringLiteral("Cannot inflate"));
            stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.constData()));
            stream.avail_in = uInt(raw.size());
            stream.next_out = reinterpret_cast<Bytef*>(bytes.data());
            stream.avail_out = uInt(bytes.size());
            int status = Z_OK;
            // Stops when the stream ends, fails or fills the buffer. A member declared as 10 bytes
            // that inflates to more fills all 11 and is then refused for its size, however long it
            // would have become.
            while (status == Z_OK && stream.avail_out > 0)
                status = inflate(&stream, Z_NO_FLUSH);
            const qsizetype produced = bytes.size() - qsizetype(stream.avail_out);
            inflateEnd(&stream);
            // A full buffer leaves Z_OK and input that ran out leaves Z_BUF_ERROR; both go on to
            // the size and checksum tests, which settle the matter. The stream has already been
            // released, so throwing here leaks nothing.
            if (status != Z_STREAM_END && status != Z_OK && status != Z_BUF_ERROR)
                damaged();
            bytes.truncate(produced);
        }
        // Applies to stored members as well, whose compressed and declared sizes might differ.
        if (quint64(bytes.size()) != entry.declaredSize)
            throw FormatError(ImportCode::archive);
        const quint32 crc = quint32(crc32(
            crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(bytes.constData()), uInt(bytes.size())));
        if (crc != entry.crc)
            throw FormatError(ImportCode::archive);
        return bytes;
    }

    // In central directory order. zip() keeps pointers to these elements, so the list must not
    // change after construction.
    std::vector<ZipEntry> entries;

private:
    QIODevice& m_device;
    QuaZip m_zip;
};

namespace {

// The members an import reads, CSV files last, so that their rows can add their details to the
// places another member already gave.
std::vector<const ZipEntry*> readableMembers(const std::vector<ZipEntry>& entries)
{
    // Folder entries, macOS resource copies and files with other extensions are left out silently.
    static const QStringList readable = { u"geojson"_qs, u"json"_qs, u"gpx"_qs, u"kml"_qs, u"csv"_qs };
    std::vector<const ZipEntry*> members;
    for (const ZipEntry& entry : entries)
        if (!entry.name.endsWith(u'/') && !entry.name.startsWith(u"__MACOSX/")
            && readable.contains(lastExtension(entry.name)))
            members.push_back(&entry);
    // True only for a non-CSV before a CSV, so all other pairs count as equal and the stable sort
    // keeps their order: a.csv, b.json, c.csv, d.gpx becomes b.json, d.gpx, a.csv, c.csv.
    std::stable_sort(members.begin(), members.end(), [](const ZipEntry* a, const ZipEntry* b) {
        return !a->name.toLower().endsWith(u".csv") && b->name.toLower().endsWith(u".csv");
    });
    return members;
}

// What a CSV row adds to the place an earlier member already gave: what that one lacked.
void addCsvDetails(ImportedPlace& earlier, const ImportedPlace& place)
{
    // The earlier place wins wherever it has a value, and links are joined without repeats.
    // Anything else the CSV row holds is dropped.
    if (!earlier.rating)
        earlier.rating = place.rating;
    if (!earlier.createdAt)
        earlier.createdAt = place.createdAt;
    for (const QString& link : place.links)
        if (!earlier.links.contains(link))
            earlier.links.append(link);
}

} // namespace

ImportDocument PlacesImport::zip(QIODevice& device, const ImportLimits& limits)
{
    ZipReader reader(device);
    quint64 declared = 0;
    // ~declared is the room left before the sum would wrap. Once exceeded, the total sticks at the
    // largest value, which then fails the limit.
    for (const ZipEntry& entry : reader.entries) // ZIP64 sizes could wrap the sum around
        declared = entry.declaredSize > ~declared ? ~quint64(0) : declared + entry.declaredSize;
    // Only noted here and not yet thrown: an archive of the program with many large photos may
    // exceed these limits and still be imported.
    const bool overLimits = device.size() > limits.maxFileBytes
        || reader.entries.size() > size_t(limits.maxZipEntries)
        || declared > quint64(limits.maxZipDeclaredBytes);

    std::vector<const ZipEntry*> candidates = readableMembers(reader.entries);

    // The program's own archive is read from its document alone. Its other members (photos) neither
    // count toward the limits nor get inflated; the document itself keeps the file size limit.
    const ZipEntry* archive = nullptr;
    QByteArray archiveBytes;
    for (const ZipEntry* candidate : candidates) {
        const QString name = candidate->name.toLower();
        // Compares the last path segment, so the document is also found inside a folder, as in
        // "backup/archive.json".
        if (name.mid(name.lastIndexOf(u'/') + 1) != u"archive.json")
            continue;
        try {
            QByteArray bytes = reader.read(*candidate, limits.maxFileBytes);
            // Called for its exception alone; the decoded text is discarded.
            strictUtf8(bytes);
            if (isArchiveDocument(parseText(bytes))) {
                archive = candidate;
                archiveBytes = std::move(bytes);
                break;
            }
        } catch (...) {
            // Within the limits, an unreadable archive.json fails the import with its own error.
            // Beyond them the candidate is just passed over, and the size error below is reported
            // if no other one fits.
            if (!overLimits)
                throw;
        }
    }
    if (!archive && overLimits)
        throw FormatError(ImportCode::size);
    if (archive)
        candidates = { archive };

    ImportDocument out;
    // Maps a merge key to positions in out.places. Positions stay valid while the list grows;
    // addresses would not.
    QHash<QString, QList<qsizetype>> index;
    for (const ZipEntry* candidate : candidates) {
        QByteArray bytes
            = candidate == archive ? archiveBytes : reader.read(*candidate, limits.maxZipDeclaredBytes);
        QString decoded = strictUtf8(bytes);
        if (decoded.startsWith(QChar(0xFEFF))) {
            // The mark is one character in the text but three bytes in UTF-8. Both forms are
            // passed on together, so they must be stripped together.
            decoded.remove(0, 1);
            bytes.remove(0, 3);
        }
        const ImportDocument member = text(decoded, lastExtension(candidate->name), limits, &bytes);
        const bool csvMember = candidate->name.toLower().endsWith(u".csv");
        QHash<QString, int> merged;
        for (const ImportedPlace& place : member.places) {
            const QString key = mergeKey(place);
            if (csvMember) {
                int& n = merged[key];
                const auto known = index.constFind(key);
                if (known != index.constEnd() && n < known->size()) {
                    addCsvDetails(out.places[known->at(n)], place);
                    ++n;
                    continue;
                }
            }
            index[key].append(out.places.size());
            out.places.append(place);
        }
        out.ignored += member.ignored;
        // Checked after each member against the running total, since members that each respect the
        // limit can exceed it jointly. CSV rows merged into an existing place don't count.
        if (out.places.size() > limits.maxPlaces)
            throw FormatError(ImportCode::rows);
    }
    if (out.places.isEmpty())
        throw FormatError(ImportCode::empty);
    // Only photos the file holds can be restored.
    QSet<QString> members;
    // Built from all entries, not just the readable ones, because photos are never candidates.
    // Names must match exactly, including case.
    for (const ZipEntry& entry : reader.entries)
        members.insert(entry.name);
    for (ImportedPlace& place : out.places)
        place.photoMembers.removeIf([&members](const QString& name) { return !members.contains(name); });
    return out;
}

// Reads one member by its exact name, the first if the name repeats. Each call opens the file and
// walks its directory anew, so the cost grows with the number of entries. An absent name gives the
// same error code as a member whose size or checksum is wrong.
QByteArray PlacesImport::archiveMember(QIODevice& file, const QString& name, qint64 cap)
{
    ZipReader reader(file);
    for (const ZipEntry& entry : reader.entries)
        if (entry.name == name)
            return reader.read(entry, cap);
    throw FormatError(ImportCode::archive);
}

} // namespace orvanta
