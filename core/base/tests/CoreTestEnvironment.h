// The process set-up every core test main shares: a fixed time zone and private XDG folders, so no
// test depends on the machine's zone or touches the user's real data.
#pragma once

#include <QString>
#include <QTemporaryDir>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <string_view>

namespace quorvel::test {

// Call first thing in main(), before Qt or ICU read the zone (both cache it on first use); keep the
// returned folder alive until the tests end.
inline std::unique_ptr<QTemporaryDir> prepareTestEnvironment() {
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    auto home = std::make_unique<QTemporaryDir>();
    setenv("XDG_DATA_HOME", qPrintable(home->path() + QStringLiteral("/data")), 1);
    setenv("XDG_CONFIG_HOME", qPrintable(home->path() + QStringLiteral("/config")), 1);
    return home;
}

// Whether GoogleTest was asked only to list the tests (as CTest's discovery does): then no test runs,
// and a main need not start the servers its tests use.
inline bool listingTests(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::string_view(argv[i]) == "--gtest_list_tests") return true;
    return false;
}

} // namespace quorvel::test
