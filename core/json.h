#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

namespace orvanta {

// Key order and integer-versus-real survive a round trip, which request bodies and tests rely on.
using Json = nlohmann::ordered_json;

QString toQString(const Json& text); // a JSON string as QString
Json toJson(const QString& text); // QString as a JSON string
QString dumpJson(const Json& value); // compact text, UTF-8 kept as is
Json parseJson(const QByteArray& bytes); // throws FormatError("Invalid JSON")

// The shortest text that reads back as the same double, in the program's usual number form:
// "4.0" for whole values, "0.1", "1e+21" from 1e21 up, "1e-7" below 1e-6, "-0.0", "NaN", "Infinity".
QString numberText(double value);
// Shortest round-trip form without the ".0" suffix for whole values, as query filters send them.
QString compactNumberText(double value);

// ISO-8601 as the backend and the program's files write it: "2024-05-01" (local midnight),
// "2024-05-01T10:20:30" with an optional fraction (digits after the third are dropped), "Z" or an
// offset (+02:00, +0200, +02); "T" may be a space. A text without zone is local time; one with a
// zone comes back in UTC. Returns nullopt when invalid.
std::optional<QDateTime> parseIso8601(const QString& text);
// "2024-05-01T10:20:30.123Z" for UTC times (fractionDigits 3 or 6), local times without zone.
QString formatIso8601(const QDateTime& time, int fractionDigits = 3);
// Calendar dates as "YYYY-MM-DD".
std::optional<QDate> parseIsoDate(const QString& text);
QString formatIsoDate(const QDate& date);

// Typed readers: missing or mistyped fields fail with a TypeError carrying `failure`.
QString requireString(const Json& object, const char* key, const QString& failure);
qint64 requireInt(const Json& object, const char* key, const QString& failure);
double requireNumber(const Json& object, const char* key, const QString& failure);
bool requireBool(const Json& object, const char* key, const QString& failure);
// Lenient readers: a missing, null or mistyped field gives nullopt.
std::optional<QString> optionalString(const Json& object, const char* key);
// The same, empty where optionalString gives nullopt: for text shown as it stands.
QString stringOrEmpty(const Json& object, const char* key);
std::optional<qint64> optionalInt(const Json& object, const char* key);
std::optional<double> optionalNumber(const Json& object, const char* key);
std::optional<bool> optionalBool(const Json& object, const char* key);

} // namespace orvanta
