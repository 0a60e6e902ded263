// Points the engine at the word-list bundles under fixtures/, never at the build's real lists.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace quorvel::test {

// By the absolute source folder the build names: __FILE__ may be relative to the build tree (a
// compiler cache rewrites paths), which the tests, run from their own folders, would not find.
inline std::filesystem::path fixtureFolder(const std::string& name) {
    return std::filesystem::path(QV_ENGINE_SOURCE_DIR) / "tests" / "fixtures" / name;
}

// Call before the first use of a word set (the sets are built once per process).
inline void useFixtureBundle(const std::string& name = "full") {
    ::setenv("QUORVEL_ENGINE_RESOURCES", fixtureFolder(name).c_str(), 1);
}

} // namespace quorvel::test
