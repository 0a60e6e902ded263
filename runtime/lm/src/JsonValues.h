#pragma once
// What the model folder's JSON files may hold where a number must fit the runtime's int: config.json
// and the tokenizer files are read with the same rules.
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>

namespace quorvel::lm::json_values {

// Whether a value is a JSON integer within int's range. A float such as 1e300 is not one: converting
// it would be undefined; a wider integer would be narrowed into some other, valid-looking value.
inline bool isInt(const nlohmann::json& value) {
    if (value.is_number_unsigned())
        return value.get<std::uint64_t>() <= std::uint64_t(std::numeric_limits<int>::max());
    return value.is_number_integer() && value.get<std::int64_t>() >= std::numeric_limits<int>::min() &&
           value.get<std::int64_t>() <= std::numeric_limits<int>::max();
}

// Ids index the model's embedding rows: only a non-negative int is one.
inline std::optional<int> tokenId(const nlohmann::json& value) {
    if (!isInt(value) || value.get<int>() < 0) return std::nullopt;
    return value.get<int>();
}

} // namespace quorvel::lm::json_values
