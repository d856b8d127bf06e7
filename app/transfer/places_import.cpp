/*
 * Turns an import file into ImportedPlace records, and those into JSON rows. The file name's
 * extension picks the reader; text formats are first checked for size and valid UTF-8, then passed
 * on as decoded text along with the raw bytes. Column names are matched to fields once per row
 * shape, and the row converter reads its cells through that shape, so an unusable rating, date or
 * country leaves a field unset instead of failing the file. Exceeded limits and a cancellation
 * raise FormatError. The to-try rule runs last because it needs the whole list of places.
 */
#include "transfer/places_import.h"

#include "core/errors.h"
#include "core/text.h"

#include <QBuffer>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrl>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace orvanta {

namespace {

// The fields of a place in the order the column table reads them.
enum Field {
    // The values index columnTable(), normalisedAliases() and fieldColumns, so a new field goes
    // above fieldCount and needs its table entry at the same position.
    fRating,
    fCategory,
    fVisitStatus,
    fCountry,
    fVisitedOn,
    fName,
    fAddress,
    fDescription,
    fNotes,
    fLatitude,
    fLongitude,
    fGroups,
    fCreatedAt,
    fLinks,
    fIcon,
    fCity,
    fieldCount
};

// With exact set, only the first name counts and it is compared as written, case and underscores
// included. Otherwise both sides go through normalisedName() first.
struct FieldLookup {
    QStringList names;
    bool exact = false;
};

const std::array<FieldLookup, fieldCount>& columnTable()
{
    // The entries marked true find "visit_status" but not "Visit Status"; the others accept either
    // spelling of their names.
    static const std::array<FieldLookup, fieldCount> table = { {
        { { u"rating"_qs, u"valutazione"_qs, u"stars"_qs, u"note"_qs } },
        { { u"category"_qs, u"categoria"_qs } },
        { { u"visit_status"_qs }, true },
        { { u"country"_qs }, true },
        { { u"visited_on"_qs }, true },
        { { u"name"_qs, u"nome"_qs, u"title"_qs, u"titolo"_qs, u"nom"_qs } },
        { { u"address"_qs, u"indirizzo"_qs, u"adresse"_qs } },
        { { u"description"_qs, u"descrizione"_qs } },
        { { u"userComment"_qs, u"notes"_qs, u"comment"_qs, u"commento"_qs, u"notepersonali"_qs } },
        { { u"latitude"_qs, u"lat"_qs, u"latitudine"_qs } },
        { { u"longitude"_qs, u"lon"_qs, u"lng"_qs, u"longitudine"_qs } },
        { { u"tags"_qs, u"groups"_qs, u"collection"_qs, u"group"_qs, u"folder"_qs, u"raccolta"_qs,
            u"gruppo"_qs } },
        { { u"date"_qs, u"created_at"_qs, u"createdat"_qs } },
        { { u"photos"_qs, u"photo_links"_qs, u"images"_qs } },
        { { u"icon"_qs }, true },
        { { u"city"_qs }, true },
    } };
    return table;
}

const QStringList& categoryWords()
{
    // The row converter compares a category with these words exactly, so "Bar" does not match and
    // the place keeps its default, "other".
    static const QStringList words = { u"bar"_qs, u"restaurant"_qs, u"beach"_qs, u"hotel"_qs, u"mountain"_qs,
        u"bridge"_qs, u"museum"_qs, u"park"_qs, u"shopping"_qs };
    return words;
}

// Lets "Created At", "created-at" and "createdAt" all meet as "createdat".
QString normalisedName(const QString& name)
{
    const QString lower = trimText(name).toLower();
    QString out;
    out.reserve(lower.size());
    for (QChar c : lower) {
        if (c == u'_' || c == u'-' || c.isSpace())
            continue;
        out.append(c);
    }
    return out;
}

const std::array<QStringList, fieldCount>& normalisedAliases()
{
    // Built once. The aliases need the same normalisation as the header names, since "created_at"
    // could never equal a name stripped of its underscores.
    static const std::array<QStringList, fieldCount> aliases = [] {
        std::array<QStringList, fieldCount> out;
        for (int field = 0; field < fieldCount; ++field)
            for (const QString& name : columnTable()[field].names)
                out[field].append(normalisedName(name));
        return out;
    }();
    return aliases;
}

// A missing column and a row shorter than its header both give the empty value, so callers need no
// checks of their own. The reference may point into the row and must not outlive it.
const ImportValue& cell(const ImportRow& row, int field)
{
    static const ImportValue none;
    const int column = row.shape->fieldColumns[field];
    return column < 0 || size_t(column) >= row.values.size() ? none : row.values[column];
}

// Tells whether the source has the column at all, even where this row's cell is blank or absent.
bool hasColumn(const ImportRow& row, int field)
{
    return row.shape->fieldColumns[field] >= 0;
}

// A decimal number in the forms a text cell may hold: an optional sign, digits with an optional
// fraction and exponent, or the words "NaN" and "Infinity".
std::optional<double> parseDecimal(const QString& text)
{
    // Numbers are short: their ASCII copy lives on the stack, a longer text's on the heap.
    char local[64];
    std::string heap;
    char* ascii = local;
    // No terminator is written, so a text of exactly 64 characters still fits the stack buffer.
    if (text.size() > qsizetype(sizeof local)) {
        heap.resize(size_t(text.size()));
        ascii = heap.data();
    }
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        // Tested before the narrowing to char, which could turn a wider character into an
        // unrelated ASCII one.
        if (c > 0x7F)
            return std::nullopt;
        ascii[i] = char(c);
    }
    std::string_view s(ascii, size_t(text.size()));
    bool negative = false;
    std::string_view body = s;
    // The sign is taken off here and put back on the result, because std::from_chars does not
    // accept a leading plus.
    if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
        negative = body.front() == '-';
        body.remove_prefix(1);
    }
    // Only these spellings pass. The digit grammar below refuses "nan" and "inf", which
    // std::from_chars would take.
    if (body == "NaN")
        return std::nan("");
    if (body == "Infinity")
        return negative ? -INFINITY : INFINITY;
    // Digits [. digits] | . digits, then an optional exponent; nothing else.
    size_t i = 0;
    size_t intDigits = 0, fracDigits = 0;
    while (i < body.size() && body[i] >= '0' && body[i] <= '9')
        ++i, ++intDigits;
    if (i < body.size() && body[i] == '.') {
        ++i;
        while (i < body.size() && body[i] >= '0' && body[i] <= '9')
            ++i, ++fracDigits;
    }
    // "5." and ".5" each have a digit and pass; a lone "." does not.
    if (intDigits + fracDigits == 0)
        return std::nullopt;
    if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
        ++i;
        if (i < body.size() && (body[i] == '+' || body[i] == '-'))
            ++i;
        size_t expDigits = 0;
        while (i < body.size() && body[i] >= '0' && body[i] <= '9')
            ++i, ++expDigits;
        if (expDigits == 0)
            return std::nullopt;
    }
    // std::from_chars stops at the first character it cannot use and still reports success, so
    // trailing text such as the N of "45.5N" has to be refused here.
    if (i != body.size())
        return std::nullopt;
    double value = 0;
    const auto result = std::from_chars(body.data(), body.data() + body.size(), value);
    if (result.ec == std::errc::result_out_of_range) {
        // Beyond the doubles: the exponent's sign tells infinity from zero.
        const bool tiny
            = body.find("e-") != std::string_view::npos || body.find("E-") != std::string_view::npos;
        value = tiny ? 0.0 : INFINITY;
    } else if (result.ec != std::errc()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

// Days since 1970-01-01 of a proleptic Gregorian date (year 0 exists).
qint64 daysFromCivil(qint64 y, int m, int d)
{
    // Years are counted from March, which puts the leap day at the end of the year and lets one
    // formula give the start of each month. 1970-01-01 becomes year 1969, which is era 4, year 369
    // of the era and day 306: 4 * 146097 + 135080 - 719468 = 0.
    y -= m <= 2;
    // Integer division truncates towards zero, so negative years are shifted first to round down:
    // year -1 gives (-1 - 399) / 400 = -1.
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const qint64 yoe = y - era * 400;
    const qint64 doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const qint64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// The inverse of daysFromCivil(), used once a zone offset may have moved the day. Day 0 gives era
// 4, day 135080 of the era, year 369 and day 306 from March, which is 1 January 1970.
void civilFromDays(qint64 z, qint64& y, int& m, int& d)
{
    z += 719468;
    const qint64 era = (z >= 0 ? z : z - 146096) / 146097;
    const qint64 doe = z - era * 146097;
    // The terms cancel the leap days before the division by 365. The last one matters only on day
    // 146096, the end of an era, which would otherwise come out as year 400 instead of 399.
    const qint64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = yoe + era * 400;
    const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const qint64 mp = (5 * doy + 2) / 153;
    d = int(doy - (153 * mp + 2) / 5 + 1);
    m = int(mp < 10 ? mp + 3 : mp - 9);
    y += m <= 2;
}

// The month must be 1 to 12, as it indexes the table. February has 29 days in 2024 and 2000 but 28
// in 1900.
int daysInMonth(qint64 year, int month)
{
    static const int days[] = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
    if (month != 2)
        return days[month - 1];
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return leap ? 29 : 28;
}

// Years of up to four digits are padded to four, so -44 becomes "-0044"; longer ones carry a sign
// and at least six digits, so 12345 becomes "+012345".
QString yearText(qint64 year)
{
    const qint64 magnitude = year < 0 ? -year : year;
    if (year >= -9999 && year <= 9999)
        return (year < 0 ? u"-"_qs : QString()) + QString::number(magnitude).rightJustified(4, u'0');
    return (year < 0 ? u"-"_qs : u"+"_qs) + QString::number(magnitude).rightJustified(6, u'0');
}

QString two(int value)
{
    return QString::number(value).rightJustified(2, u'0');
}

// A time that the text leaves out stays at midnight. When utc is set the fields have been moved to
// UTC; otherwise they are the local time as written.
struct ParsedTime {
    qint64 year = 0;
    int month = 1, day = 1, hour = 0, minute = 0, second = 0, millisecond = 0;
    bool utc = false;
};

// The ISO-8601 grammar of the rows' dates, fields in range; a zoned value comes back in UTC.
std::optional<ParsedTime> parseDateTime(const QString& text)
{
    // The separators are optional, so "20240131" matches too: the year first takes six digits,
    // then backs off to four to leave two each for month and day. A zone is accepted only after a
    // time.
    static const QRegularExpression pattern(QStringLiteral(
        R"(^([+-]?\d{4,6})-?(\d\d)-?(\d\d)(?:[ T](\d\d)(?::?(\d\d)(?::?(\d\d)(?:[.,](\d+))?)?)?( ?[zZ]| ?([-+])(\d\d)(?::?(\d\d))?)?)?$)"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    ParsedTime t;
    t.year = match.captured(1).toLongLong();
    t.month = match.captured(2).toInt();
    t.day = match.captured(3).toInt();
    t.hour = match.captured(4).isEmpty() ? 0 : match.captured(4).toInt();
    t.minute = match.captured(5).isEmpty() ? 0 : match.captured(5).toInt();
    t.second = match.captured(6).isEmpty() ? 0 : match.captured(6).toInt();
    const QString fraction = match.captured(7);
    // Cut to three digits, not rounded: ".5" is 500 ms and ".12345" is 123 ms.
    if (!fraction.isEmpty())
        t.millisecond = fraction.left(3).leftJustified(3, u'0').toInt();
    // The month has to be tested before daysInMonth() is called with it. Hour 24 and second 60 are
    // refused.
    if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > daysInMonth(t.year, t.month) || t.hour > 23
        || t.minute > 59 || t.second > 59)
        return std::nullopt;
    qint64 days = daysFromCivil(t.year, t.month, t.day);
    // Group 8 is the whole zone and group 9 its sign. A plain Z leaves group 9 empty, so the
    // offset stays 0.
    if (!match.captured(8).isEmpty()) {
        t.utc = true;
        int offsetMinutes = 0;
        if (!match.captured(9).isEmpty()) {
            const int hours = match.captured(10).toInt();
            const int minutes = match.captured(11).isEmpty() ? 0 : match.captured(11).toInt();
            if (hours > 23 || minutes > 59)
                return std::nullopt;
            offsetMinutes = (hours * 60 + minutes) * (match.captured(9) == u"-" ? -1 : 1);
        }
        // 00:30 at +02:00 gives 30 - 120 = -90 minutes. The day shift rounds down to -1, which
        // leaves 1350 minutes: 22:30 on the day before. Offsets are whole minutes, so the seconds
        // do not change.
        qint64 minuteOfDay = t.hour * 60 + t.minute - offsetMinutes;
        qint64 dayShift = minuteOfDay >= 0 ? minuteOfDay / 1440 : -((-minuteOfDay + 1439) / 1440);
        minuteOfDay -= dayShift * 1440;
        days += dayShift;
        t.hour = int(minuteOfDay / 60);
        t.minute = int(minuteOfDay % 60);
        civilFromDays(days, t.year, t.month, t.day);
    }
    // The range of times the program's clock can hold: 100,000,000 days either side of 1970.
    if (days < -100'000'000 || days > 100'000'000)
        return std::nullopt;
    return t;
}

QString dayText(const ParsedTime& t)
{
    return yearText(t.year) + u'-' + two(t.month) + u'-' + two(t.day);
}

bool isHexColour(const QString& text)
{
    if (text.size() != 6)
        return false;
    for (QChar c : text)
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F')))
            return false;
    return true;
}

// Accepts https links with a host and no user name or password. QUrl only judges the candidate
// here; photos() keeps the text as it was given.
bool usableLink(const QString& candidate)
{
    if (candidate.size() > 2000 || candidate.isEmpty())
        return false;
    const QUrl url(candidate, QUrl::TolerantMode);
    return url.isValid() && url.scheme() == u"https" && !url.host().isEmpty() && url.userInfo().isEmpty();
}

// "Trip.2024.GPX" gives "gpx". A name without a dot is returned whole, so a file called just "csv"
// counts as CSV.
QString extensionOf(const QString& fileName)
{
    const QString lower = fileName.toLower();
    const qsizetype dot = lower.lastIndexOf(u'.');
    return dot < 0 ? lower : lower.mid(dot + 1);
}

QString fixedFive(double value)
{
    // The largest double has 309 digits before the point, so 400 characters hold it even with the
    // 40 decimals printed below.
    char buffer[400];
    std::snprintf(buffer, sizeof buffer, "%.5f", value);
    // printf breaks an exact tie towards the even digit; places break it away from zero.
    char exact[400];
    std::snprintf(exact, sizeof exact, "%.40f", std::fabs(value));
    const char* point = std::strchr(exact, '.');
    // point[6] is the sixth decimal, the first one dropped. Only a 5 followed by nothing but zeros
    // is a tie, as in 0.015625, which printf gives as 0.01562.
    if (point && point[6] == '5') {
        bool tie = true;
        for (const char* p = point + 7; *p; ++p)
            if (*p != '0')
                tie = false;
        if (tie) {
            // Rounds the tie as a count of hundred-thousandths: 0.015625 scales to 1562.5 and
            // becomes 1563. Padding to "001563" keeps a digit before the point, which gives
            // "0.01563"; the sign is added last.
            const double scaled = std::floor(std::fabs(value) * 1e5 + 0.5);
            QString digits = QString::number(scaled, 'f', 0).rightJustified(6, u'0');
            digits.insert(digits.size() - 5, u'.');
            return (std::signbit(value) ? u"-"_qs : QString()) + digits;
        }
    }
    return QString::fromLatin1(buffer);
}

} // namespace

void ImportLimits::checkCancelled() const
{
    // An unset callback means no cancellation. It has to be tested first, as calling an empty
    // std::function throws.
    if (cancelled && cancelled())
        throw FormatError(ImportCode::cancelled);
}

Json ImportGroup::toJson() const
{
    Json object = Json::object();
    object["name"] = orvanta::toJson(name);
    object["color"] = color;
    return object;
}

QString placeFingerprint(const QString& name, const PlacePoint& point)
{
    // " Bar Roma " at 41.9, 12.5 gives "bar roma|41.90000|12.50000". Points that agree after
    // rounding share a fingerprint if their names differ only in case or outer white space.
    return trimText(name).toLower() + u'|' + fixedFive(point.latitude) + u'|' + fixedFive(point.longitude);
}

std::optional<QString> ImportedPlace::fingerprint() const
{
    // A place without a point has no identity to compare.
    if (!point)
        return std::nullopt;
    return placeFingerprint(name, *point);
}

bool ImportedPlace::valid() const
{
    // Trimming only decides whether the name is blank; its length is measured untrimmed. Sizes
    // count UTF-16 units, so an emoji outside the basic plane counts as two.
    const QString trimmed = trimText(name);
    if (trimmed.isEmpty() || name.size() > 200 || !point || !point->isValid() || notes.size() > 10000
        || description.size() > 10000)
        return false;
    for (const ImportGroup& group : groups)
        if (group.name.size() > 120)
            return false;
    return true;
}

bool ImportedPlace::hasToTryLabel() const
{
    // Trimmed, lower-cased, every run of white space one space: "per provare". Compared as it is
    // built, as most names fail at their first letters.
    static const QString label = QStringLiteral("per provare");
    for (const ImportGroup& group : groups) {
        if (group.name.size() < label.size())
            continue;
        const QString name = trimText(group.name);
        qsizetype matched = 0;
        bool space = false;
        // Folding white space can only shorten a name, so one shorter than the label cannot match.
        bool same = name.size() >= label.size();
        for (qsizetype i = 0; same && i < name.size(); ++i) {
            const QChar c = name[i];
            if (isWhiteSpace(c.unicode())) {
                space = true;
                continue;
            }
            // A run of white space is compared as one space when the next character arrives. "Per
            // Provare" therefore matches, while "per provare 2" fails because the label is already
            // used up.
            if (space) {
                same = matched < label.size() && label[matched++] == u' ';
                space = false;
            }
            same = same && matched < label.size() && label[matched++] == c.toLower();
        }
        if (same && matched == label.size())
            return true;
    }
    return false;
}

Json ImportedPlace::toJson(const std::optional<QString>& collectionId) const
{
    const auto optionalText
        = [](const std::optional<QString>& text) { return text ? orvanta::toJson(*text) : Json(nullptr); };
    Json fileGroups = Json::array();
    for (const ImportGroup& group : groups)
        fileGroups.push_back(group.toJson());
    Json linkList = Json::array();
    for (const QString& link : links)
        linkList.push_back(orvanta::toJson(link));

    Json row = Json::object();
    row["name"] = orvanta::toJson(name);
    row["latitude"] = point ? Json(point->latitude) : Json(nullptr);
    row["longitude"] = point ? Json(point->longitude) : Json(nullptr);
    row["address"] = orvanta::toJson(address);
    row["description"] = orvanta::toJson(description);
    row["notes"] = orvanta::toJson(notes);
    row["category"] = orvanta::toJson(category);
    row["city"] = orvanta::toJson(city);
    row["country"] = orvanta::toJson(country);
    row["visit_status"] = optionalText(visitStatus);
    row["visited_on"] = optionalText(visitDay);
    // The source's own icon text is not used here; it travels only as source_icon in the metadata,
    // and a place without an icon gets a default symbol.
    row["icon"] = icon && !icon->isEmpty() ? orvanta::toJson(*icon) : Json("\U0001F4CD");
    // Only a whole number fits this field: a rating of 4.5 gives null here and survives as
    // source_rating in the metadata.
    row["rating"] = rating && std::isfinite(*rating) && *rating == std::floor(*rating) ? Json(qint64(*rating))
                                                                                       : Json(nullptr);
    row["collection_id"] = optionalText(collectionId);
    // With a collection given, the row names no groups, though the metadata still records them.
    // This copy has to be taken before the list is moved into the metadata below.
    row["groups"] = collectionId ? Json::array() : fileGroups;
    Json metadata = Json::object();
    metadata["source_rating"] = rating ? Json(*rating) : Json(nullptr);
    metadata["source_created_at"] = optionalText(createdAt);
    metadata["photo_links"] = std::move(linkList);
    metadata["source_icon"] = orvanta::toJson(iconText);
    metadata["source_groups"] = std::move(fileGroups);
    row["import_metadata"] = std::move(metadata);
    return row;
}

namespace {

// The reader comes in as a pointer because PlacesImport's readers are private and cannot be named
// in this free function. The bytes it receives may be a local copy, so it must not keep their
// address.
ImportDocument decodeText(const QByteArray& bytes, const QString& extension, const ImportLimits& limits,
    ImportDocument (*read)(const QString&, const QString&, const ImportLimits&, const QByteArray*))
{
    if (bytes.size() > limits.maxFileBytes)
        throw FormatError(ImportCode::size);
    QStringDecoder decoder(
        QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString decoded = decoder.decode(bytes);
    // Malformed input fails as a whole, so no replacement characters slip into names or notes.
    if (decoder.hasError())
        throw FormatError(QStringLiteral("Invalid UTF-8"));
    // ConvertInitialBom leaves a byte order mark in the output. It is taken off both forms, one
    // character of the text and three bytes of the UTF-8, so that they hold the same content.
    if (decoded.startsWith(QChar(0xFEFF))) {
        decoded.remove(0, 1);
        const QByteArray utf8 = bytes.mid(3);
        return read(decoded, extension, limits, &utf8);
    }
    return read(decoded, extension, limits, &bytes);
}

} // namespace

ImportDocument PlacesImport::decode(
    const QByteArray& bytes, const QString& fileName, const ImportLimits& limits)
{
    const QString extension = extensionOf(fileName);
    ImportDocument document;
    if (extension == u"zip") {
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        document = zip(buffer, limits);
    } else {
        document = decodeText(bytes, extension, limits, &PlacesImport::text);
        // A loose archive document names photos of a ZIP file that is not there.
        for (ImportedPlace& place : document.places)
            place.photoMembers.clear();
    }
    applyToTryRule(document);
    return document;
}

ImportDocument PlacesImport::decode(QIODevice& file, const QString& fileName, const ImportLimits& limits)
{
    const QString extension = extensionOf(fileName);
    if (extension == u"zip") {
        // The size limit of a ZIP file depends on what it holds: the program's own archive is read
        // from its document alone, whatever else the file carries.
        ImportDocument document = zip(file, limits);
        applyToTryRule(document);
        return document;
    }
    // One byte above the limit is enough to detect an oversized file. A sequential device has no
    // size to ask for, so up to this many bytes are read and decodeText() refuses the excess.
    const qint64 room = limits.maxFileBytes + 1;
    // Where the size is known, an oversized file is refused before it is read into memory. Only
    // the bytes from the current position on count.
    if (!file.isSequential() && file.size() - file.pos() >= room)
        throw FormatError(ImportCode::size);
    // The overload for bytes applies the to-try rule itself, which is why this path does not.
    return decode(
        file.isSequential() ? file.read(room) : file.read(file.size() - file.pos()), fileName, limits);
}

void PlacesImport::applyToTryRule(ImportDocument& document)
{
    // A single "per provare" label changes how the whole file is read: labelled places without a
    // status become "wish" and the others "visited". The first pass must finish before anything is
    // set, as the label may appear only on the last place. With no label, statuses stay as they
    // were.
    std::vector<char> labelled(document.places.size());
    bool any = false;
    for (qsizetype i = 0; i < document.places.size(); ++i) {
        labelled[i] = document.places[i].hasToTryLabel();
        any = any || labelled[i];
    }
    if (!any)
        return;
    for (qsizetype i = 0; i < document.places.size(); ++i) {
        ImportedPlace& place = document.places[i];
        // A source with a status column speaks for itself, even where the cell is blank or holds
        // an unknown word, so its places are left alone.
        if (!place.visitStatusGiven && !place.visitStatus)
            place.visitStatus = labelled[i] ? u"wish"_qs : u"visited"_qs;
    }
}

ImportDocument PlacesImport::text(
    const QString& text, const QString& extension, const ImportLimits& limits, const QByteArray* utf8)
{
    ImportDocument document;
    if (extension == u"geojson" || extension == u"json")
        document = json(text, limits, utf8);
    else if (extension == u"csv")
        document = csv(text, limits);
    else if (extension == u"gpx" || extension == u"kml")
        document = xml(text, extension, limits, utf8);
    else
        throw FormatError(ImportCode::format);
    // Counted once the reader is done. Exactly maxPlaces places still pass.
    if (document.places.size() > limits.maxPlaces)
        throw FormatError(ImportCode::rows);
    return document;
}

std::shared_ptr<const ImportRowShape> PlacesImport::shapeOf(QStringList names)
{
    auto shape = std::make_shared<ImportRowShape>();
    QStringList normalised;
    normalised.reserve(names.size());
    for (const QString& name : names)
        normalised.append(normalisedName(name));
    shape->fieldColumns.assign(fieldCount, -1);
    for (int field = 0; field < fieldCount; ++field) {
        const FieldLookup& lookup = columnTable()[field];
        if (lookup.exact) {
            // indexOf() gives -1 for a missing name, the same mark as the initial fill. Of several
            // columns with one name, the first is taken.
            shape->fieldColumns[field] = int(names.indexOf(lookup.names.first()));
            continue;
        }
        // The aliases form the outer loop, so their order decides and not that of the columns:
        // with both "title" and "name" present, "name" supplies the place's name.
        for (const QString& alias : normalisedAliases()[field]) {
            const qsizetype column = normalised.indexOf(alias);
            if (column >= 0) {
                shape->fieldColumns[field] = int(column);
                break;
            }
        }
    }
    // Moved last, because the exact lookups above still read the names.
    shape->names = std::move(names);
    return shape;
}

std::optional<ImportValue> PlacesImport::value(const ImportRow& row, const QStringList& aliases)
{
    // An empty optional means that no alias has a column, while a column this row is too short to
    // fill gives an empty value. Names are normalised again on each call, so shapeOf() is the
    // cheaper way for fields read on every row.
    for (const QString& alias : aliases) {
        const QString wanted = normalisedName(alias);
        for (qsizetype column = 0; column < row.shape->names.size(); ++column)
            if (normalisedName(row.shape->names[column]) == wanted)
                return size_t(column) < row.values.size() ? row.values[column] : ImportValue();
    }
    return std::nullopt;
}

QString PlacesImport::string(const ImportValue& value)
{
    if (const QString* text = std::get_if<QString>(&value))
        return trimText(*text);
    const Json* const* pointer = std::get_if<const Json*>(&value);
    if (!pointer || !*pointer)
        return {};
    const Json& json = **pointer;
    switch (json.type()) {
    case Json::value_t::string:
        return trimText(toQString(json));
    case Json::value_t::number_integer:
        return QString::number(json.get<qint64>());
    case Json::value_t::number_unsigned:
        return QString::number(json.get<quint64>());
    case Json::value_t::number_float:
        return numberText(json.get<double>());
    case Json::value_t::boolean:
        return json.get<bool>() ? u"true"_qs : u"false"_qs;
    // Nested values are kept as their JSON text.
    case Json::value_t::array:
    case Json::value_t::object:
        return trimText(dumpJson(json));
    // JSON null ends up here and reads like an absent cell.
    default:
        return {};
    }
}

std::optional<double> PlacesImport::number(const ImportValue& value)
{
    // JSON numbers are taken directly; a number written as a JSON string takes the same text path
    // as a CSV cell.
    if (const Json* const* pointer = std::get_if<const Json*>(&value);
        pointer && *pointer && (*pointer)->is_number())
        return (*pointer)->get<double>();
    QString text = string(value);
    if (text.isEmpty())
        return std::nullopt;
    // Accepts a decimal comma, so "45,5" becomes 45.5. Mixed separators fail: "1.234,5" turns into
    // "1.234.5", which parseDecimal() refuses.
    text.replace(u',', u'.');
    return parseDecimal(text);
}

std::optional<PlacePoint> PlacesImport::point(const ImportValue& latitude, const ImportValue& longitude)
{
    const std::optional<double> lat = number(latitude);
    const std::optional<double> lon = number(longitude);
    // Both coordinates are needed; one alone gives no point.
    if (!lat || !lon)
        return std::nullopt;
    const PlacePoint point { *lat, *lon };
    return point.isValid() ? std::optional<PlacePoint>(point) : std::nullopt;
}

QList<ImportGroup> PlacesImport::groups(const ImportValue& value, const ImportLimits& limits)
{
    QList<ImportGroup> out;
    QStringList seen;
    const auto add = [&](const QString& name, const std::optional<QString>& colourText) {
        if (name.isEmpty())
            return;
        // Names that differ only in case are one group, and the first spelling and its colour are
        // kept.
        const QString key = name.toLower();
        if (seen.contains(key))
            return;
        quint32 colour = ImportGroup::kDefaultColor;
        if (colourText) {
            QString hex = *colourText;
            const qsizetype hash = hex.indexOf(u'#');
            if (hash >= 0)
                hex.remove(hash, 1);
            // "#FF8800" becomes 0xFFFF8800, with the top byte filled in as in the default. Other
            // forms, such as three digits, keep the default colour.
            if (isHexColour(hex))
                colour = 0xFF000000u | hex.toUInt(nullptr, 16);
        }
        seen.append(key);
        out.append({ name, colour });
        // Duplicates have been dropped by now, so with a limit of 50 it is the 51st distinct name
        // that raises the error.
        if (out.size() > limits.maxGroups)
            throw FormatError(ImportCode::groups);
    };
    const Json* const* pointer = std::get_if<const Json*>(&value);
    if (pointer && *pointer && (*pointer)->is_array()) {
        for (const Json& element : **pointer) {
            if (element.is_object()) {
                const auto name = element.find("name");
                const auto colour = element.find("color");
                add(name == element.end() ? QString() : string(&*name),
                    colour == element.end() ? std::optional<QString>(QString()) : string(&*colour));
            } else {
                add(string(&element), std::nullopt);
            }
        }
        return out;
    }
    const QString text = string(value);
    if (text.isEmpty())
        return out;
    qsizetype start = 0;
    // Runs one step past the last character so that the final name is added without a separator
    // after it. "a, b;;c" gives a, b and c, as add() skips the empty piece.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == u',' || text[i] == u';' || text[i] == u'|') {
            add(trimText(text.mid(start, i - start)), std::nullopt);
            start = i + 1;
        }
    }
    return out;
}

QStringList PlacesImport::photos(const ImportValue& value, const ImportLimits& limits)
{
    QStringList candidates;
    const Json* const* pointer = std::get_if<const Json*>(&value);
    if (pointer && *pointer && (*pointer)->is_array()) {
        for (const Json& element : **pointer)
            candidates.append(string(&element));
    } else {
        const QString text = string(value);
        if (text.contains(u"http")) {
            // The pattern also finds http links, which usableLink() then drops. A link ends at
            // white space or at a comma, semicolon or bar, so several can share one cell.
            static const QRegularExpression link(
                QStringLiteral("https?://[^\\s,;|]+"), QRegularExpression::UseUnicodePropertiesOption);
            for (auto it = link.globalMatch(text); it.hasNext();)
                candidates.append(it.next().captured());
        }
    }
    QStringList out;
    for (const QString& candidate : candidates) {
        // Unusable and repeated links are passed over and do not count towards the limit.
        if (!usableLink(candidate) || out.contains(candidate))
            continue;
        out.append(candidate);
        if (out.size() > limits.maxLinks)
            throw FormatError(ImportCode::photos);
    }
    return out;
}

std::optional<QString> PlacesImport::dateTimeText(const QString& text)
{
    const std::optional<ParsedTime> t = parseDateTime(text);
    if (!t)
        return std::nullopt;
    QString out = dayText(*t) + u'T' + two(t->hour) + u':' + two(t->minute) + u':' + two(t->second) + u'.'
        + QString::number(t->millisecond).rightJustified(3, u'0');
    // Only a text with a zone gets the Z: "2024-01-31 14:05" stays local and gives
    // "2024-01-31T14:05:00.000".
    if (t->utc)
        out += u'Z';
    return out;
}

std::optional<QString> PlacesImport::dateText(const QString& text)
{
    const std::optional<ParsedTime> t = parseDateTime(text);
    // The day is taken after the move to UTC, so "2024-01-01T00:30+02:00" gives "2023-12-31".
    return t ? std::optional<QString>(dayText(*t)) : std::nullopt;
}

ImportedPlace PlacesImport::row(
    const ImportRow& row, const ImportLimits& limits, const std::optional<PlacePoint>& given)
{
    limits.checkCancelled();
    ImportedPlace place;
    // A point supplied by the caller takes precedence over the coordinate columns.
    place.point = given ? given : point(cell(row, fLatitude), cell(row, fLongitude));
    // number() can return NaN or infinity, hence the finite test. Fractions such as 4.5 are kept,
    // while 0 or 6 leaves the rating unset.
    if (const std::optional<double> rating = number(cell(row, fRating));
        rating && std::isfinite(*rating) && *rating >= 1 && *rating <= 5)
        place.rating = rating;
    if (const QString category = string(cell(row, fCategory)); categoryWords().contains(category))
        place.category = category;
    const QString status = string(cell(row, fVisitStatus));
    if (status == u"visited" || status == u"wish")
        place.visitStatus = status;
    // Records the column and not the cell, which is what applyToTryRule() relies on to leave such
    // sources alone.
    place.visitStatusGiven = hasColumn(row, fVisitStatus);
    // "it" becomes "IT"; a full name such as "Italy" fails the two-letter test and leaves the
    // country empty.
    if (const QString country = string(cell(row, fCountry)).toUpper(); country.size() == 2
        && country[0] >= u'A' && country[0] <= u'Z' && country[1] >= u'A' && country[1] <= u'Z')
        place.country = country;
    // A visit day is kept only for a visited place; beside "wish" or a blank status the date is
    // ignored.
    if (status == u"visited")
        place.visitDay = dateText(string(cell(row, fVisitedOn)));
    place.name = string(cell(row, fName));
    place.address = string(cell(row, fAddress));
    place.description = string(cell(row, fDescription));
    place.notes = string(cell(row, fNotes));
    place.iconText = string(cell(row, fIcon));
    place.city = string(cell(row, fCity));
    if (const QString created = string(cell(row, fCreatedAt)); !created.isEmpty())
        place.createdAt = dateTimeText(created);
    // Unlike the fields above, groups and links raise FormatError when they exceed their limits.
    place.groups = groups(cell(row, fGroups), limits);
    place.links = photos(cell(row, fLinks), limits);
    return place;
}

} // namespace orvanta
