#include "quorvel/runtime/ConfigFields.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace quorvel::runtime {

using nlohmann::json;

const json* ConfigFields::find(std::string_view key) const {
    const json* node = &object;
    while (node) {
        const std::size_t dot = key.find('.');
        const std::string part(key.substr(0, dot));
        const auto it = node->is_object() ? node->find(part) : node->end();
        node = node->is_object() && it != node->end() ? &*it : nullptr;
        if (dot == std::string_view::npos) break;
        key.remove_prefix(dot + 1);
    }
    return node;
}

const json* ConfigFields::present(std::string_view key, bool hasFallback) {
    const json* node = find(key);
    if (node && node->is_null()) node = nullptr;
    if (!node && !hasFallback && problem.empty()) problem = "config.json lacks \"" + std::string(key) + "\"";
    return node;
}

const json* ConfigFields::required(std::string_view key) {
    return present(key, false);
}

void ConfigFields::invalid(std::string_view key, const std::string& what) {
    if (problem.empty()) problem = "config.json has an invalid \"" + std::string(key) + "\": " + what;
}

int ConfigFields::positive(std::string_view key, std::optional<int> fallback) {
    const json* node = present(key, fallback.has_value());
    if (!node) return fallback.value_or(0);
    // Read wide: a value past int must not wrap round into range.
    if (node->is_number_integer() && !node->is_number_unsigned()) {
        const auto value = node->get<std::int64_t>();
        if (value >= 1 && value <= kMaxSize) return int(value);
    } else if (node->is_number_unsigned() && node->get<std::uint64_t>() <= std::uint64_t(kMaxSize) &&
               node->get<std::uint64_t>() >= 1) {
        return int(node->get<std::uint64_t>());
    }
    invalid(key, "not a whole number from 1 to " + std::to_string(kMaxSize));
    return 0;
}

double ConfigFields::number(std::string_view key, std::optional<double> fallback) {
    const json* node = present(key, fallback.has_value());
    if (!node) return fallback.value_or(0);
    if (node->is_number() && std::isfinite(node->get<double>()) && node->get<double>() > 0)
        return node->get<double>();
    invalid(key, "not a number above zero");
    return fallback.value_or(0);
}

float ConfigFields::real(std::string_view key, std::optional<double> fallback) {
    const json* node = present(key, fallback.has_value());
    const double value = node ? (node->is_number() ? node->get<double>() : NAN) : fallback.value_or(0);
    // The conversion of a double past the float range has no defined result.
    if (std::isfinite(value) && std::fabs(value) <= std::numeric_limits<float>::max()) return float(value);
    invalid(key, "not a finite number");
    return 0;
}

bool ConfigFields::flag(std::string_view key, std::optional<bool> fallback) {
    const json* node = present(key, fallback.has_value());
    if (!node) return fallback.value_or(false);
    if (node->is_boolean()) return node->get<bool>();
    invalid(key, "not true or false");
    return fallback.value_or(false);
}

std::string ConfigFields::text(std::string_view key, std::optional<std::string> fallback) {
    const json* node = present(key, fallback.has_value());
    if (!node) return fallback.value_or("");
    if (node->is_string()) return node->get<std::string>();
    invalid(key, "not a text");
    return fallback.value_or("");
}

void ConfigFields::expect(std::string_view key, const std::string& wanted, bool absentIsWanted) {
    const json* node = present(key, absentIsWanted);
    if (!node) return;
    if (!node->is_string())
        invalid(key, "not a text");
    else if (node->get<std::string>() != wanted && problem.empty())
        problem = "config.json: " + std::string(key) + " \"" + node->get<std::string>() +
                  "\" is not supported (only \"" + wanted + "\")";
}

} // namespace quorvel::runtime
