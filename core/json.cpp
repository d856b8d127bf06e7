/*
 * Converts between JSON, Qt types and text. Parsing tries the fast document parser first and falls
 * back to the JSON library, while the field readers share one lookup and differ in whether a bad
 * field throws or gives nullopt. Number formatting reduces a double to its shortest digits and a
 * decimal position, then picks plain or exponent notation. The date functions reshape the accepted
 * ISO variants into what Qt can read.
 */
#include "core/json.h"

#include "core/errors.h"
#include "core/json_document.h"

#include <QRegularExpression>
#include <QTimeZone>
#include <charconv>
#include <cmath>

namespace orvanta {

QString toQString(const Json& text)
{
    // A value that is not a string gives a null QString instead of an exception.
    return text.is_string() ? QString::fromStdString(text.get_ref<const std::string&>()) : QString();
}

Json toJson(const QString& text)
{
    return Json(text.toStdString());
}

QString dumpJson(const Json& value)
{
    // The indent of -1 selects the compact form. The replace handler puts U+FFFD in place of
    // invalid UTF-8, where the default handler would throw.
    return QString::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

Json parseJson(const QByteArray& bytes)
{
    // Building the tree from the fast parser's document takes a fraction of Json's own parse; what
    // that parser refuses is parsed again here for the value or the failure Json's parser gives.
    {
        JsonDocument document;
        // The returned tree holds its own copies of the strings, so it outlives the document,
        // whose parser is released at the end of this block.
        if (document.parse(bytes))
            return document.root().toJson();
    }
    try {
        return Json::parse(bytes.begin(), bytes.end());
    } catch (const Json::exception&) {
        // Library parse errors leave here as the program's own FormatError.
        throw FormatError(QStringLiteral("Invalid JSON"));
    }
}

namespace {

// Digits and decimal exponent of the shortest round-trip form: value = 0.d1d2... * 10^point.
void shortestDigits(double value, std::string& digits, int& point)
{
    char buffer[64];
    // Without a precision, to_chars gives the shortest digits that read back as the same double.
    // For 1234.5 it writes "1.2345e+03", which becomes digits "12345" and point 4, meaning 0.12345
    // * 10^4.
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    std::string text(buffer, result.ptr);
    auto e = text.find('e');
    std::string mantissa = text.substr(0, e);
    int exponent = std::stoi(text.substr(e + 1));
    digits.clear();
    for (char c : mantissa)
        if (c >= '0' && c <= '9')
            digits.push_back(c);
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();
    point = exponent + 1;
}

QString formatNumber(double value, bool wholeSuffix)
{
    if (std::isnan(value))
        return QStringLiteral("NaN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    // Negative zero equals zero, so only signbit can tell them apart; zero also has no leading
    // digit for the layout below.
    if (value == 0)
        return std::signbit(value) ? (wholeSuffix ? QStringLiteral("-0.0") : QStringLiteral("-0"))
                                   : (wholeSuffix ? QStringLiteral("0.0") : QStringLiteral("0"));
    std::string sign = value < 0 ? "-" : "";
    std::string digits;
    int n = 0;
    shortestDigits(std::fabs(value), digits, n);
    const int k = int(digits.size());
    std::string out;
    // Here n is the place of the decimal point and k the digit count. A whole value is padded with
    // zeros: 300 has digits "3" and n = 3, giving "300.0" or "300". The limit of 21 keeps 1e20
    // plain, while 1e21 has n = 22 and takes the exponent form.
    if (k <= n && n <= 21) {
        out = digits + std::string(n - k, '0') + (wholeSuffix ? ".0" : "");
    } else if (0 < n && n <= 21) {
        // The point falls inside the digits: 12.5 has "125" and n = 2.
        out = digits.substr(0, n) + "." + digits.substr(n);
    } else if (-6 < n && n <= 0) {
        // Small fractions get -n zeros after the point: 0.000001 has n = -5 and stays plain, while
        // 1e-7 has n = -6 and goes to the exponent form.
        out = "0." + std::string(-n, '0') + digits;
    } else {
        // One digit stands before the point, so the exponent is one less than n.
        const int e = n - 1;
        out = digits.substr(0, 1);
        if (k > 1)
            out += "." + digits.substr(1);
        out += "e";
        out += e >= 0 ? "+" : "-";
        out += std::to_string(std::abs(e));
    }
    return QString::fromStdString(sign + out);
}

} // namespace

QString numberText(double value)
{
    return formatNumber(value, true);
}

QString compactNumberText(double value)
{
    return formatNumber(value, false);
}

namespace {

bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

} // namespace

std::optional<QDateTime> parseIso8601(const QString& input)
{
    QString text = input.trimmed();
    if (text.size() == 10) {
        // A calendar day alone stands for its local midnight.
        const std::optional<QDate> day = parseIsoDate(text);
        if (!day)
            return std::nullopt;
        // startOfDay gives the first valid moment of the day, which matters in zones where a clock
        // change skips midnight.
        const QDateTime midnight = day->startOfDay(Qt::LocalTime);
        return midnight.isValid() ? std::optional<QDateTime>(midnight) : std::nullopt;
    }
    // PostgreSQL's own text form separates the day and the time with a space.
    if (text.size() > 10 && text[10] == u' ')
        text[10] = u'T';
    // The backend sends microseconds; Qt reads a fraction of any length but rounds it, and a time
    // rounded up into the next second would no longer order with its neighbours as stored.
    const qsizetype point = text.indexOf(u'.', 19);
    // "2024-05-01T10:20:30" is 19 characters long, so a fraction can only start at index 19.
    if (point == 19) {
        qsizetype end = point + 1;
        while (end < text.size() && isAsciiDigit(text[end]))
            ++end;
        if (end == point + 1)
            return std::nullopt;
        // Keeps the point and three digits: in ".123456" the span is 7, so the last 3 characters
        // go and any offset behind them stays.
        if (end - point > 4)
            text.remove(point + 4, end - point - 4);
    }
    // An offset of whole hours ("+00"), as PostgreSQL writes it, which Qt does not read.
    const qsizetype sign = std::max(text.lastIndexOf(u'+'), text.lastIndexOf(u'-'));
    // Starting at 19 keeps the dashes of the date from being taken for an offset. "+02" is 3
    // characters long and becomes "+02:00"; "+0200" is left alone.
    if (sign >= 19 && text.size() - sign == 3)
        text += QLatin1String(":00");
    const QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!parsed.isValid())
        return std::nullopt;
    // A text with "Z" or an offset is converted, so "10:20:30+02:00" comes back as 08:20:30 UTC.
    return parsed.timeSpec() == Qt::LocalTime ? parsed : parsed.toUTC();
}

QString formatIso8601(const QDateTime& time, int fractionDigits)
{
    // Times with an offset or a named zone are converted to UTC and end in "Z"; only local times
    // keep their own fields and carry no zone.
    const bool utc = time.timeSpec() == Qt::UTC || time.timeSpec() == Qt::OffsetFromUTC
        || time.timeSpec() == Qt::TimeZone;
    const QDateTime t = utc ? time.toUTC() : time;
    QString text = t.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    QString fraction = QStringLiteral("%1").arg(t.time().msec(), 3, 10, QLatin1Char('0'));
    // The time holds milliseconds only, so six digits are three real ones and zeros: 7 ms gives
    // ".007000". With fractionDigits at 0 no fraction is written.
    if (fractionDigits == 6)
        fraction += QStringLiteral("000");
    if (fractionDigits > 0)
        text += QLatin1Char('.') + fraction;
    if (utc)
        text += QLatin1Char('Z');
    return text;
}

std::optional<QDate> parseIsoDate(const QString& input)
{
    const QString text = input.trimmed();
    if (text.size() == 10) {
        const QDate date = QDate::fromString(text, Qt::ISODate);
        return date.isValid() ? std::optional<QDate>(date) : std::nullopt;
    }
    // Years outside 1 to 9999, which Qt does not read, as the program writes them ("-0001-05-01",
    // "12024-05-01"; a sign may lead a year of more than four digits).
    const qsizetype yearEnd = text.size() - 6;
    const qsizetype sign = !text.isEmpty() && (text[0] == u'+' || text[0] == u'-') ? 1 : 0;
    // Counts from the end, where "-MM-DD" takes 6 characters: "-0001-05-01" has yearEnd 5 and sign
    // 1, so 4 year digits. The length tests must come first, since they keep the indexing inside
    // the text.
    if (yearEnd - sign < 4 || yearEnd - sign > 6 || text[yearEnd] != u'-' || text[yearEnd + 3] != u'-')
        return std::nullopt;
    // Checked by hand because toInt would also accept spaces around a number.
    for (qsizetype i = sign; i < text.size(); ++i)
        if (i != yearEnd && i != yearEnd + 3 && !isAsciiDigit(text[i]))
            return std::nullopt;
    const QDate date(text.left(yearEnd).toInt(), text.mid(yearEnd + 1, 2).toInt(), text.right(2).toInt());
    return date.isValid() ? std::optional<QDate>(date) : std::nullopt;
}

QString formatIsoDate(const QDate& date)
{
    return date.toString(QStringLiteral("yyyy-MM-dd"));
}

namespace {
// Returns a pointer into the object, valid only while the object is unchanged. A JSON null counts
// as present here and is turned away by the readers' type tests.
const Json* field(const Json& object, const char* key)
{
    if (!object.is_object())
        return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}
} // namespace

QString requireString(const Json& object, const char* key, const QString& failure)
{
    auto v = field(object, key);
    if (!v || !v->is_string())
        throw TypeError(failure);
    return toQString(*v);
}

qint64 requireInt(const Json& object, const char* key, const QString& failure)
{
    // A real number such as 4.0 is refused even though it is whole; requireNumber takes both 4 and
    // 4.0.
    auto v = field(object, key);
    if (!v || !v->is_number_integer())
        throw TypeError(failure);
    return v->get<qint64>();
}

double requireNumber(const Json& object, const char* key, const QString& failure)
{
    auto v = field(object, key);
    if (!v || !v->is_number())
        throw TypeError(failure);
    return v->get<double>();
}

bool requireBool(const Json& object, const char* key, const QString& failure)
{
    auto v = field(object, key);
    if (!v || !v->is_boolean())
        throw TypeError(failure);
    return v->get<bool>();
}

std::optional<QString> optionalString(const Json& object, const char* key)
{
    // An empty string in the object is a value, not nullopt, so callers can tell it from a missing
    // field.
    auto v = field(object, key);
    if (!v || !v->is_string())
        return std::nullopt;
    return toQString(*v);
}

QString stringOrEmpty(const Json& object, const char* key)
{
    return optionalString(object, key).value_or(QString());
}

std::optional<qint64> optionalInt(const Json& object, const char* key)
{
    // As in requireInt, 3 is read but 3.0 gives nullopt.
    auto v = field(object, key);
    if (!v || !v->is_number_integer())
        return std::nullopt;
    return v->get<qint64>();
}

std::optional<double> optionalNumber(const Json& object, const char* key)
{
    auto v = field(object, key);
    if (!v || !v->is_number())
        return std::nullopt;
    return v->get<double>();
}

std::optional<bool> optionalBool(const Json& object, const char* key)
{
    // Only true and false count; 0, 1 and "true" give nullopt.
    auto v = field(object, key);
    if (!v || !v->is_boolean())
        return std::nullopt;
    return v->get<bool>();
}

} // namespace orvanta
