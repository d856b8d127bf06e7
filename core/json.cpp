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
    return text.is_string() ? QString::fromStdString(text.get_ref<const std::string&>()) : QString();
}

Json toJson(const QString& text)
{
    return Json(text.toStdString());
}

QString dumpJson(const Json& value)
{
    return QString::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

Json parseJson(const QByteArray& bytes)
{
    // Building the tree from the fast parser's document takes a fraction of Json's own parse; what
    // that parser refuses is parsed again here for the value or the failure Json's parser gives.
    {
        JsonDocument document;
        if (document.parse(bytes))
            return document.root().toJson();
    }
    try {
        return Json::parse(bytes.begin(), bytes.end());
    } catch (const Json::exception&) {
        throw FormatError(QStringLiteral("Invalid JSON"));
    }
}

namespace {

// Digits and decimal exponent of the shortest round-trip form: value = 0.d1d2... * 10^point.
void shortestDigits(double value, std::string& digits, int& point)
{
    char buffer[64];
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
    if (value == 0)
        return std::signbit(value) ? (wholeSuffix ? QStringLiteral("-0.0") : QStringLiteral("-0"))
                                   : (wholeSuffix ? QStringLiteral("0.0") : QStringLiteral("0"));
    std::string sign = value < 0 ? "-" : "";
    std::string digits;
    int n = 0;
    shortestDigits(std::fabs(value), digits, n);
    const int k = int(digits.size());
    std::string out;
    if (k <= n && n <= 21) {
        out = digits + std::string(n - k, '0') + (wholeSuffix ? ".0" : "");
    } else if (0 < n && n <= 21) {
        out = digits.substr(0, n) + "." + digits.substr(n);
    } else if (-6 < n && n <= 0) {
        out = "0." + std::string(-n, '0') + digits;
    } else {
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

bool isAsciiSpace(QChar c)
{
    return c == u' ' || (c >= u'\t' && c <= u'\r');
}

// Whether `count` ASCII digits start at `at`.
bool digitsAt(QStringView text, qsizetype at, qsizetype count)
{
    if (at < 0 || at + count > text.size())
        return false;
    for (qsizetype i = at; i < at + count; ++i)
        if (!isAsciiDigit(text[i]))
            return false;
    return true;
}

// Two digits at `at`, after an optional colon: moves `at` past them and returns them, or leaves
// `at` and returns nothing.
QStringView colonPair(QStringView text, qsizetype& at)
{
    qsizetype from = at;
    if (from < text.size() && text[from] == u':')
        ++from;
    if (!digitsAt(text, from, 2))
        return {};
    at = from + 2;
    return text.mid(from, 2);
}

} // namespace

// Read by hand rather than by a regular expression: the stored session's times are read on the
// way to the first page, and the expression's first match on a thread registers a thread-local
// destructor, which waits for the dynamic loader's lock while a worker loads a library. The text
// takes the form [+-]YYYY[YY]-MM-DD, then optionally [T ]hh[[:]mm[[:]ss[[.,]f{1,9}]]], then
// optional spaces and an optional zone (Z, z, [+-]hh[[:]mm]).
std::optional<QDateTime> parseIso8601(const QString& input)
{
    const QString trimmed = input.trimmed();
    const QStringView text(trimmed);
    qsizetype at = 0;
    if (at < text.size() && (text[at] == u'+' || text[at] == u'-'))
        ++at;
    qsizetype yearDigits = 0;
    while (at + yearDigits < text.size() && isAsciiDigit(text[at + yearDigits]))
        ++yearDigits;
    if (yearDigits < 4 || yearDigits > 6)
        return std::nullopt;
    at += yearDigits;
    const QStringView yearText = text.first(at);
    if (at >= text.size() || text[at] != u'-' || !digitsAt(text, at + 1, 2))
        return std::nullopt;
    const QStringView monthText = text.mid(at + 1, 2);
    at += 3;
    if (at >= text.size() || text[at] != u'-' || !digitsAt(text, at + 1, 2))
        return std::nullopt;
    const QStringView dayText = text.mid(at + 1, 2);
    at += 3;

    QStringView hourText, minuteText, secondText, fractionText;
    if (at < text.size() && (text[at] == u'T' || text[at] == u' ') && digitsAt(text, at + 1, 2)) {
        hourText = text.mid(at + 1, 2);
        at += 3;
        minuteText = colonPair(text, at);
        if (!minuteText.isEmpty())
            secondText = colonPair(text, at);
        if (!secondText.isEmpty() && at < text.size() && (text[at] == u'.' || text[at] == u',')) {
            qsizetype fractionDigits = 0;
            while (at + 1 + fractionDigits < text.size() && isAsciiDigit(text[at + 1 + fractionDigits]))
                ++fractionDigits;
            if (fractionDigits > 9)
                return std::nullopt;
            if (fractionDigits > 0) {
                fractionText = text.mid(at + 1, fractionDigits);
                at += 1 + fractionDigits;
            }
        }
    }
    while (at < text.size() && isAsciiSpace(text[at]))
        ++at;
    QStringView zone;
    if (at < text.size() && (text[at] == u'Z' || text[at] == u'z')) {
        zone = text.mid(at, 1);
        ++at;
    } else if (at < text.size() && (text[at] == u'+' || text[at] == u'-') && digitsAt(text, at + 1, 2)) {
        qsizetype end = at + 3;
        qsizetype minutes = end;
        if (!colonPair(text, minutes).isEmpty())
            end = minutes;
        zone = text.mid(at, end - at);
        at = end;
    }
    if (at != text.size())
        return std::nullopt;

    const int year = yearText.toInt();
    const QDate date(year, monthText.toInt(), dayText.toInt());
    if (!date.isValid())
        return std::nullopt;
    const int hour = hourText.isEmpty() ? 0 : hourText.toInt();
    const int minute = minuteText.isEmpty() ? 0 : minuteText.toInt();
    const int second = secondText.isEmpty() ? 0 : secondText.toInt();
    // Milliseconds: the fraction's first three digits, as many as there are, scaled up.
    const QStringView milliseconds = fractionText.first(std::min<qsizetype>(fractionText.size(), 3));
    int msec = milliseconds.isEmpty() ? 0 : milliseconds.toInt();
    for (qsizetype digits = milliseconds.size(); digits > 0 && digits < 3; ++digits)
        msec *= 10;
    if (hour > 24 || minute > 59 || second > 59 || (hour == 24 && (minute || second || msec)))
        return std::nullopt;
    QDateTime result;
    QTime time(hour == 24 ? 0 : hour, minute, second, msec);
    QDate day = hour == 24 ? date.addDays(1) : date;
    if (zone.isEmpty()) {
        result = QDateTime(day, time, Qt::LocalTime);
    } else if (zone == u"Z" || zone == u"z") {
        result = QDateTime(day, time, Qt::UTC);
    } else {
        // [+-]hh, then mm with or without a colon.
        const int hours = zone.sliced(1, 2).toInt();
        QStringView rest = zone.sliced(3);
        if (rest.startsWith(u':'))
            rest = rest.sliced(1);
        const int minutes = rest.size() >= 2 ? rest.first(2).toInt() : 0;
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        const int offset = (hours * 3600 + minutes * 60) * (zone.startsWith(QLatin1Char('-')) ? -1 : 1);
        result = QDateTime(day, time, Qt::OffsetFromUTC, offset).toUTC();
    }
    if (!result.isValid())
        return std::nullopt;
    return result;
}

QString formatIso8601(const QDateTime& time, int fractionDigits)
{
    const bool utc = time.timeSpec() == Qt::UTC || time.timeSpec() == Qt::OffsetFromUTC || time.timeSpec() == Qt::TimeZone;
    const QDateTime t = utc ? time.toUTC() : time;
    QString text = t.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    QString fraction = QStringLiteral("%1").arg(t.time().msec(), 3, 10, QLatin1Char('0'));
    if (fractionDigits == 6)
        fraction += QStringLiteral("000");
    if (fractionDigits > 0)
        text += QLatin1Char('.') + fraction;
    if (utc)
        text += QLatin1Char('Z');
    return text;
}

std::optional<QDate> parseIsoDate(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral(R"(^(\d{4})-(\d\d)-(\d\d)$)"));
    const auto m = pattern.match(text.trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    if (!date.isValid())
        return std::nullopt;
    return date;
}

QString formatIsoDate(const QDate& date)
{
    return date.toString(QStringLiteral("yyyy-MM-dd"));
}

namespace {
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
    auto v = field(object, key);
    if (!v || !v->is_string())
        return std::nullopt;
    return toQString(*v);
}

std::optional<qint64> optionalInt(const Json& object, const char* key)
{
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
    auto v = field(object, key);
    if (!v || !v->is_boolean())
        return std::nullopt;
    return v->get<bool>();
}

} // namespace orvanta
