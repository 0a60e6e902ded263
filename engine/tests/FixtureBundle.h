// Points the engine at the word-list bundles under fixtures/, never at the build's real lists.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace quorvel::test {

inline std::filesystem::path fixtureFolder(const std::string& name) {
    return std::filesystem::path(QV_ENGINE_TESTS_DIR) / "fixtures" / name;
}

// Call before the first use of a word set (the sets are built once per process).
inline void useFixtureBundle(const std::string& name = "full") {
    ::setenv("QUORVEL_ENGINE_RESOURCES", fixtureFolder(name).c_str(), 1);
}

} // namespace quorvel::test
