// The process set-up every core test main shares: a fixed time zone, no language (the C locale) and
// private XDG folders, so no test depends on the machine's zone or locale or touches the user's real
// data. A test that wants a language pins it (QLocale::setDefault).
#pragma once

#include <QString>
#include <QTemporaryDir>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <string_view>

namespace quorvel::test {

// Call first thing in main(), before Qt or ICU read the zone or locale (both cache them); keep the
// returned folder alive until the tests end.
inline std::unique_ptr<QTemporaryDir> prepareTestEnvironment() {
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    setenv("LC_ALL", "C.UTF-8", 1);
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
