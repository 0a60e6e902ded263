// Tables of {language, input, expected} for the multilingual passes, one line per case.
#pragma once

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>

namespace quorvel::test {

struct LangCase {
    const char* lang;
    const char* in;
    const char* out;
};

using LangPass = std::function<icu::UnicodeString(const icu::UnicodeString&, const icu::UnicodeString&)>;

inline void expectTable(std::initializer_list<LangCase> cases, const LangPass& pass) {
    for (const auto& c : cases)
        EXPECT_EQ(s(pass(u(c.in), u(c.lang))), c.out) << c.lang << ": " << c.in;
}

} // namespace quorvel::test
