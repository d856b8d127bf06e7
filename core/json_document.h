#pragma once

// Fast reading of large JSON answers. This header brings in the simdjson parser, which is large:
// include it only in the .cpp files that read answers, never in another header.

#include "core/errors.h"
#include "core/json.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <memory>
#include <optional>
#include <simdjson.h>
#include <string_view>

namespace orvanta {

// The two kinds of value below answer the same questions in the same way, so that a record's
// reading rules are written once, as a template over the kind, and read a Json tree (one row handed
// over by a caller) as well as a fast-parsed answer (a whole list of rows) with the same results.
// Numbers follow Json's reading: a non-negative integer is unsigned, a negative one signed, any
// number with a fraction or an exponent is real. Of repeated keys in an object the last one counts.

// A value inside a Json tree.
class JsonTreeValue {
public:
    explicit JsonTreeValue(const Json& value)
        : m_value(&value)
    { }

    bool isNull() const { return m_value->is_null(); }
    bool isString() const { return m_value->is_string(); }
    bool isNumber() const { return m_value->is_number(); }
    bool isInteger() const { return m_value->is_number_integer(); }
    bool isUnsigned() const { return m_value->is_number_unsigned(); }
    bool isBool() const { return m_value->is_boolean(); }
    bool isObject() const { return m_value->is_object(); }
    bool isArray() const { return m_value->is_array(); }

    // Readers of a value of the matching kind.
    std::string_view textView() const { return m_value->get_ref<const std::string&>(); }
    QString text() const { return toQString(*m_value); }
    double number() const { return m_value->get<double>(); }
    qint64 integer() const { return m_value->get<qint64>(); }
    quint64 unsignedInteger() const { return m_value->get<quint64>(); }
    bool boolean() const { return m_value->get<bool>(); }

    // The member `key` of an object; none when absent or when this is no object.
    std::optional<JsonTreeValue> field(const char* key) const
    {
        if (!m_value->is_object())
            return std::nullopt;
        const auto it = m_value->find(key);
        if (it == m_value->end())
            return std::nullopt;
        return JsonTreeValue(*it);
    }
    // The elements of an array, in order.
    template <typename F> void forEach(F&& visit) const
    {
        for (const Json& element : *m_value)
            visit(JsonTreeValue(element));
    }
    qsizetype size() const { return qsizetype(m_value->size()); }

    Json toJson() const { return *m_value; }

private:
    const Json* m_value;
};

// A value inside a JsonDocument; valid while the document lives.
class JsonDocumentValue {
public:
    explicit JsonDocumentValue(simdjson::dom::element value)
        : m_value(value)
    { }

    bool isNull() const { return m_value.type() == simdjson::dom::element_type::NULL_VALUE; }
    bool isString() const { return m_value.type() == simdjson::dom::element_type::STRING; }
    bool isNumber() const { return isInteger() || m_value.type() == simdjson::dom::element_type::DOUBLE; }
    bool isInteger() const
    {
        const auto type = m_value.type();
        return type == simdjson::dom::element_type::INT64 || type == simdjson::dom::element_type::UINT64;
    }
    bool isUnsigned() const
    {
        const auto type = m_value.type();
        return type == simdjson::dom::element_type::UINT64
            || (type == simdjson::dom::element_type::INT64 && m_value.get_int64().value_unsafe() >= 0);
    }
    bool isBool() const { return m_value.type() == simdjson::dom::element_type::BOOL; }
    bool isObject() const { return m_value.type() == simdjson::dom::element_type::OBJECT; }
    bool isArray() const { return m_value.type() == simdjson::dom::element_type::ARRAY; }

    std::string_view textView() const { return m_value.get_string().value_unsafe(); }
    QString text() const
    {
        const std::string_view text = textView();
        return QString::fromUtf8(text.data(), qsizetype(text.size()));
    }
    double number() const;
    qint64 integer() const;
    quint64 unsignedInteger() const;
    bool boolean() const { return m_value.get_bool().value_unsafe(); }

    std::optional<JsonDocumentValue> field(const char* key) const
    {
        if (!isObject())
            return std::nullopt;
        const std::string_view wanted(key);
        std::optional<JsonDocumentValue> found;
        // Every member is looked at: of repeated keys the last one counts, as in a Json tree. The
        // object is held here: the loop would keep only a reference into a temporary result.
        const simdjson::dom::object object = m_value.get_object().value_unsafe();
        for (const simdjson::dom::key_value_pair member : object) {
            if (member.key == wanted)
                found.emplace(member.value);
        }
        return found;
    }
    template <typename F> void forEach(F&& visit) const
    {
        const simdjson::dom::array array = m_value.get_array().value_unsafe();
        for (const simdjson::dom::element element : array)
            visit(JsonDocumentValue(element));
    }
    qsizetype size() const;

    // The value as a Json tree, the same tree Json's own parser builds from the same text.
    Json toJson() const;

private:
    simdjson::dom::element m_value;
};

// A whole answer parsed by the fast parser. The parser refuses what Json's parser refuses, and
// a little more (nesting deeper than 1024 levels, numbers beyond 64-bit integers, a byte order
// mark); callers then read the same bytes with parseJson, which gives today's value or failure.
class JsonDocument {
public:
    JsonDocument() = default;
    ~JsonDocument();
    JsonDocument(const JsonDocument&) = delete;
    JsonDocument& operator=(const JsonDocument&) = delete;

    // False when the fast parser refuses the bytes. Parses once per document.
    bool parse(const QByteArray& bytes);
    JsonDocumentValue root() const { return JsonDocumentValue(m_root); }

private:
    struct ThreadParser;
    ThreadParser* m_borrowed = nullptr;
    std::unique_ptr<simdjson::dom::parser> m_own;
    simdjson::dom::element m_root;
};

// The answer's value: null for an empty or blank body, otherwise the parsed JSON (FormatError
// "Invalid JSON" when it is none).
Json parseAnswer(const QByteArray& body);

// Reads an answer that is a list of rows into records, with `readRow` a generic callable taking
// either kind of value above. Fast-parsed when possible; whenever that path fails (bytes it
// refuses, a row that does not read), the answer is read again through a Json tree, so that
// failures are exactly those of parsing the answer and reading each row: FormatError "Invalid
// JSON", TypeError `notAList` when the value is no list, or the first row's own failure.
template <typename Record, typename ReadRow>
QList<Record> readRows(const QByteArray& body, const QString& notAList, ReadRow&& readRow)
{
    {
        JsonDocument document;
        if (document.parse(body) && document.root().isArray()) {
            try {
                const JsonDocumentValue rows = document.root();
                QList<Record> records;
                records.reserve(rows.size());
                rows.forEach([&](const JsonDocumentValue& row) { records.append(readRow(row)); });
                return records;
            } catch (...) {
                // Read again below, where the failure takes its usual form.
            }
        }
    }
    const Json rows = parseAnswer(body);
    if (!rows.is_array())
        throw TypeError(notAList);
    QList<Record> records;
    records.reserve(qsizetype(rows.size()));
    for (const Json& row : rows)
        records.append(readRow(JsonTreeValue(row)));
    return records;
}

} // namespace orvanta
