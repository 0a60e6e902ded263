// Which locale dates are written in: POSIX names as ICU ids, the environment's order of precedence, and
// the application's own choice above it.
#include "CoreTestSupport.h"
#include "quorvel/core/base/UserLocale.h"

#include <gtest/gtest.h>

#include <optional>

namespace quorvel {
namespace {

TEST(UserLocaleTest, PosixNamesAsIcuIds) {
    const struct {
        const char* name;
        const char* id;
    } cases[] = {
        {"en_GB", "en_GB"},
        {"en_US.UTF-8", "en_US"},
        {"de_DE.utf8@euro", "de_DE"},
        {"de_AT@euro", "de_AT"},
        {"de", "de"},
        {"C", ""},
        {"POSIX", ""},
        {"C.UTF-8", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UserLocale::fromPosix(c.name), QByteArray(c.id)) << c.name;
}

TEST(UserLocaleTest, TheEnvironmentIsReadAsForTimes) {
    const struct {
        const char *lcAll, *lcTime, *lang, *id;
    } cases[] = {
        {"", "", "de_DE.UTF-8", "de_DE"},
        {"", "en_GB.UTF-8", "de_DE.UTF-8", "en_GB"},            // LC_TIME above LANG
        {"fr_FR.UTF-8", "en_GB.UTF-8", "de_DE.UTF-8", "fr_FR"}, // LC_ALL above both
        {"C.UTF-8", "en_GB.UTF-8", "de_DE.UTF-8", ""},          // even when it chooses no language
        {"", "", "", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UserLocale::fromEnvironment(c.lcAll, c.lcTime, c.lang), QByteArray(c.id))
            << c.lcAll << '|' << c.lcTime << '|' << c.lang;
}

// Sets an environment variable (or clears it) for one test and puts the previous value back.
struct PinnedVariable {
    PinnedVariable(const char* name, const char* value) : name(name) {
        if (qEnvironmentVariableIsSet(name)) previous = qgetenv(name);
        set(value ? std::optional<QByteArray>(value) : std::nullopt);
    }
    ~PinnedVariable() { set(previous); }
    void set(const std::optional<QByteArray>& value) const {
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
    const char* name;
    std::optional<QByteArray> previous;
};

TEST(UserLocaleTest, TheApplicationsChoiceComesBeforeTheEnvironment) {
    PinnedVariable all("LC_ALL", nullptr), time("LC_TIME", "de_DE.UTF-8"), lang("LANG", "en_US.UTF-8");
    EXPECT_EQ(UserLocale::forDates(), QByteArray("de_DE"));
    {
        test::PinnedLocale pinned("en_GB");
        EXPECT_EQ(UserLocale::forDates(), QByteArray("en_GB"));
    }
    {
        test::PinnedLocale pinned("C");
        EXPECT_EQ(UserLocale::forDates(), QByteArray());
    }
    EXPECT_EQ(UserLocale::forDates(), QByteArray("de_DE"));
}

} // namespace
} // namespace quorvel
