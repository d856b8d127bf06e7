#pragma once

#include "core/json.h"

#include <memory>
#include <optional>

namespace orvanta {

// A JSON value that copies share until one of them is written. Records that carry a JSON map are
// copied whole whenever a list of them changes a neighbour; a deep copy per record would cost heap
// allocations per record for maps that are nearly always empty or never written again.
class SharedJson {
public:
    // An empty object; every default shares one.
    SharedJson()
        : m_value(emptyObject())
    { }
    SharedJson(Json value)
        : m_value(std::make_shared<Json>(std::move(value)))
    { }
    SharedJson& operator=(Json value)
    {
        m_value = std::make_shared<Json>(std::move(value));
        return *this;
    }

    const Json& value() const { return *m_value; }
    operator const Json&() const { return *m_value; }
    const Json& operator*() const { return *m_value; }
    const Json* operator->() const { return m_value.get(); }
    // Whether both are one stored value (a copy that neither side has written since).
    bool sharesWith(const SharedJson& other) const { return m_value == other.m_value; }

    // The value to change in place: this copy's own from now on.
    Json& edit()
    {
        if (m_value.use_count() != 1 || m_value == emptyObject())
            m_value = std::make_shared<Json>(*m_value);
        return *m_value;
    }

    // The reads the records' users make, as on the value itself.
    bool is_object() const { return m_value->is_object(); }
    bool is_null() const { return m_value->is_null(); }
    bool empty() const { return m_value->empty(); }
    template <typename Key> bool contains(Key&& key) const
    {
        return m_value->contains(std::forward<Key>(key));
    }
    template <typename Key> Json::const_iterator find(Key&& key) const
    {
        return m_value->find(std::forward<Key>(key));
    }
    // No begin(): the JSON library would take a value with both ends for a list of its members.
    Json::const_iterator end() const { return m_value->cend(); }
    template <typename Key> const Json& operator[](Key&& key) const
    {
        return (*m_value)[std::forward<Key>(key)];
    }
    template <typename Key> Json& operator[](Key&& key) { return edit()[std::forward<Key>(key)]; }

    friend bool operator==(const SharedJson& a, const SharedJson& b)
    {
        return a.m_value == b.m_value || *a.m_value == *b.m_value;
    }
    friend bool operator==(const SharedJson& a, const Json& b) { return *a.m_value == b; }

private:
    static const std::shared_ptr<Json>& emptyObject()
    {
        static const std::shared_ptr<Json> empty = std::make_shared<Json>(Json::object());
        return empty;
    }

    std::shared_ptr<Json> m_value; // written only through edit(), which makes it this copy's own
};

// An optional value that copies share until one of them is written. For a large member that records
// rarely carry, so that the records stay small and cheap to copy.
template <typename T> class SharedOptional {
public:
    SharedOptional() = default;
    SharedOptional(std::nullopt_t) { }
    SharedOptional(T value)
        : m_value(std::make_shared<T>(std::move(value)))
    { }
    SharedOptional(std::optional<T> value)
    {
        if (value)
            m_value = std::make_shared<T>(std::move(*value));
    }
    operator std::optional<T>() const { return m_value ? std::optional<T>(*m_value) : std::nullopt; }

    bool has_value() const { return m_value != nullptr; }
    explicit operator bool() const { return has_value(); }
    const T& operator*() const { return *m_value; }
    const T* operator->() const { return m_value.get(); }
    // The value to change in place: this copy's own from now on.
    T& operator*() { return *edit(); }
    T* operator->() { return edit(); }
    void reset() { m_value.reset(); }

    friend bool operator==(const SharedOptional& a, const SharedOptional& b)
    {
        return a.m_value == b.m_value || (a.m_value && b.m_value && *a.m_value == *b.m_value);
    }
    friend bool operator==(const SharedOptional& a, const T& b) { return a.m_value && *a.m_value == b; }
    friend bool operator==(const SharedOptional& a, const std::optional<T>& b)
    {
        return b ? a == *b : !a.m_value;
    }

private:
    T* edit()
    {
        if (m_value && m_value.use_count() != 1)
            m_value = std::make_shared<T>(*m_value);
        return m_value.get();
    }

    std::shared_ptr<T> m_value;
};

} // namespace orvanta
