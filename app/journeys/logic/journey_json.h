#pragma once

#include "core/json.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

namespace orvanta::journey_json {

// The value under `key`, or null when the key is missing or `object` is no object.
inline const Json* field(const Json& object, const char* key)
{
    if (!object.is_object())
        return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// A JSON number as a 64-bit integer, a real truncated toward zero; none when it is not finite or
// lies outside the range. Read through nlohmann's integer accessors, so integers never pass a double.
inline std::optional<qint64> truncatedInteger(const Json& number)
{
    if (number.is_number_unsigned()) {
        const auto value = number.get<std::uint64_t>();
        if (value > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return static_cast<qint64>(value);
    }
    if (number.is_number_integer())
        return number.get<std::int64_t>();
    const double real = std::trunc(number.get<double>());
    // 2^63 is exact as a double; every finite double from -2^63 up to below it converts exactly.
    if (!std::isfinite(real) || real < -9223372036854775808.0 || real >= 9223372036854775808.0)
        return std::nullopt;
    return static_cast<qint64>(real);
}

} // namespace orvanta::journey_json
