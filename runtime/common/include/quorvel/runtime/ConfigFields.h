// The fields of a model folder's config.json, read the same strict way for every model we run, with
// the same limits and the same wording in every error.
//
// A key may be a dotted path into nested objects ("preprocessor.sample_rate"). A field that is absent
// or null takes the fallback when there is one; anything else wrong is a problem. The first problem is
// kept (later reads return their fallback or zero), so a parser reads what it needs and then reports
// `problem` once, or checks it after each read when it must stop at once.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace quorvel::runtime {

struct ConfigFields {
    const nlohmann::json& object;
    std::string problem; // the first one; empty while there is none

    // The largest size or width a configuration may give: far above any real model, and low enough
    // that the product of two stays within 64 bits.
    static constexpr int kMaxSize = 1 << 24;

    // The field as it stands (a JSON null included), or null when it is absent.
    const nlohmann::json* find(std::string_view key) const;
    // The field, which must be there and not null (else a problem and null).
    const nlohmann::json* required(std::string_view key);

    // A JSON integer from 1 to kMaxSize.
    int positive(std::string_view key, std::optional<int> fallback = std::nullopt);
    // A number above zero.
    double number(std::string_view key, std::optional<double> fallback = std::nullopt);
    // A number that a float holds: finite and within the float range.
    float real(std::string_view key, std::optional<double> fallback = std::nullopt);
    // true or false.
    bool flag(std::string_view key, std::optional<bool> fallback = std::nullopt);
    // A text.
    std::string text(std::string_view key, std::optional<std::string> fallback = std::nullopt);
    // A setting we run only one way: the text `wanted` (or, when `absentIsWanted`, nothing at all).
    void expect(std::string_view key, const std::string& wanted, bool absentIsWanted);

    // Records a problem of the caller's own about the field, worded like the others:
    // config.json has an invalid "<key>": <what>.
    void invalid(std::string_view key, const std::string& what);

private:
    const nlohmann::json* present(std::string_view key, bool hasFallback);
};

} // namespace quorvel::runtime
