#include "core/json_document.h"

namespace orvanta {

namespace {

using simdjson::dom::element_type;

void buildTree(simdjson::dom::element value, Json& out)
{
    switch (value.type()) {
    case element_type::ARRAY: {
        const simdjson::dom::array elements = value.get_array().value_unsafe();
        out = Json::array();
        auto& list = out.get_ref<Json::array_t&>();
        list.reserve(elements.size());
        for (const simdjson::dom::element element : elements)
            buildTree(element, list.emplace_back());
        return;
    }
    case element_type::OBJECT: {
        const simdjson::dom::object members = value.get_object().value_unsafe();
        out = Json::object();
        auto& map = out.get_ref<Json::object_t&>();
        map.reserve(members.size());
        for (const simdjson::dom::key_value_pair member : members) {
            // A repeated key keeps its first place and takes the last value, as Json's parser does.
            Json& slot = map[std::string(member.key)];
            slot = Json();
            buildTree(member.value, slot);
        }
        return;
    }
    case element_type::INT64: {
        const int64_t number = value.get_int64().value_unsafe();
        if (number >= 0)
            out = Json(uint64_t(number));
        else
            out = Json(number);
        return;
    }
    case element_type::UINT64:
        out = Json(value.get_uint64().value_unsafe());
        return;
    case element_type::DOUBLE:
        out = Json(value.get_double().value_unsafe());
        return;
    case element_type::STRING: {
        const std::string_view text = value.get_string().value_unsafe();
        out = Json(std::string(text));
        return;
    }
    case element_type::BOOL:
        out = Json(value.get_bool().value_unsafe());
        return;
    case element_type::NULL_VALUE:
        out = Json(nullptr);
        return;
    }
}

} // namespace

double JsonDocumentValue::number() const
{
    switch (m_value.type()) {
    case element_type::INT64:
        return double(m_value.get_int64().value_unsafe());
    case element_type::UINT64:
        return double(m_value.get_uint64().value_unsafe());
    default:
        return m_value.get_double().value_unsafe();
    }
}

qint64 JsonDocumentValue::integer() const
{
    switch (m_value.type()) {
    case element_type::INT64:
        return m_value.get_int64().value_unsafe();
    case element_type::UINT64:
        return qint64(m_value.get_uint64().value_unsafe());
    default:
        return qint64(m_value.get_double().value_unsafe());
    }
}

quint64 JsonDocumentValue::unsignedInteger() const
{
    switch (m_value.type()) {
    case element_type::INT64:
        return quint64(m_value.get_int64().value_unsafe());
    case element_type::UINT64:
        return m_value.get_uint64().value_unsafe();
    default:
        return quint64(m_value.get_double().value_unsafe());
    }
}

namespace {

// The parser's own count of an array or object stops at 0xFFFFFF; past it, count one by one.
template <typename Container> qsizetype countOf(const Container& container)
{
    const size_t counted = container.size();
    if (counted < 0xFFFFFF)
        return qsizetype(counted);
    return qsizetype(std::distance(container.begin(), container.end()));
}

} // namespace

qsizetype JsonDocumentValue::size() const
{
    if (isArray())
        return countOf(m_value.get_array().value_unsafe());
    if (isObject())
        return countOf(m_value.get_object().value_unsafe());
    return isNull() ? 0 : 1; // as Json counts a scalar
}

Json JsonDocumentValue::toJson() const
{
    Json tree;
    buildTree(m_value, tree);
    return tree;
}

// The parser's buffers grow to the largest text it has read and serve the next one: making them
// anew costs many times the parse itself, the fresh pages being what it spends its time on. Each
// thread keeps its own; the pool ends a worker, and its parser with it, after half a minute without
// work. A document made while another one of the same thread still lives uses a parser of its own.
namespace {
// Texts up to this size leave the thread's parser its buffers (about 14 times as many bytes).
constexpr size_t kKeptCapacity = 4 * 1024 * 1024;
} // namespace

struct JsonDocument::ThreadParser {
    simdjson::dom::parser parser;
    bool busy = false;
};

JsonDocument::~JsonDocument()
{
    if (!m_borrowed)
        return;
    // Buffers grown for a large text (the whole archive: 14 bytes each of its bytes, most of them
    // touched) would stay resident for as long as the worker lives; they go with the document, and
    // the usual small answers keep the speed of a reused parser.
    if (m_borrowed->parser.capacity() > kKeptCapacity)
        m_borrowed->parser = simdjson::dom::parser();
    m_borrowed->busy = false;
}

bool JsonDocument::parse(const QByteArray& bytes)
{
    thread_local ThreadParser threadParser;
    simdjson::dom::parser* parser = nullptr;
    if (m_borrowed || m_own) {
        parser = m_borrowed ? &m_borrowed->parser : m_own.get();
    } else if (!threadParser.busy) {
        threadParser.busy = true;
        m_borrowed = &threadParser;
        parser = &threadParser.parser;
    } else {
        m_own = std::make_unique<simdjson::dom::parser>();
        parser = m_own.get();
    }
    // The parser reads a few bytes past the end; a buffer with that much spare room is read in
    // place, any other is copied first.
    const bool padded = bytes.capacity() - bytes.size() >= qsizetype(simdjson::SIMDJSON_PADDING);
    return parser->parse(bytes.constData(), size_t(bytes.size()), !padded).get(m_root) == simdjson::SUCCESS;
}

Json parseAnswer(const QByteArray& body)
{
    for (const char c : body) {
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\v' && c != '\f')
            return parseJson(body);
    }
    return nullptr;
}

} // namespace orvanta
