#include "quorvel/engine/WordResources.h"

#include "FixtureBundle.h"
#include "ResourceBundle.h"
#include "WordListFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>

using namespace quorvel;
namespace fs = std::filesystem;

namespace {

const bool fixtureInstalled = (test::useFixtureBundle(), true);

std::set<std::string> sorted(const WordSet& words) {
    return {words.members().begin(), words.members().end()};
}

// A scratch folder per test, removed afterwards.
class TempFolder {
public:
    TempFolder() {
        path_ = fs::temp_directory_path() / ("qv-words-" + std::to_string(::getpid()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~TempFolder() { fs::remove_all(path_); }
    const fs::path& path() const { return path_; }
    fs::path bundleIn(const std::string& folder) const {
        const fs::path bundle = path_ / folder / "QuorvelEngine_QuorvelEngine.bundle";
        fs::create_directories(bundle);
        return bundle;
    }

private:
    fs::path path_;
};

void write(const fs::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
}

} // namespace

TEST(WordListFile, EntriesAreTrimmedLowerCasedAndDeduplicated) {
    struct Case {
        std::string file;
        std::set<std::string> entries;
    };
    const Case cases[] = {
        {"one\ntwo\n", {"one", "two"}},
        {"one\r\ntwo\r\n", {"one", "two"}},              // CR LF: the empty piece between is dropped
        {"  Hello World  \n   \n\t\n", {"hello world"}}, // inner space stays, blank lines add nothing
        {"NASA\nnasa\nNasa", {"nasa"}},                  // last line without a break
        {"Caf\xc3\xa9", {"caf\xc3\xa9"}},                // Café keeps its accent
        {"a\x0b"
         "b\x0c"
         "c\r"
         "d\xc2\x85"
         "e\xe2\x80\xa8"
         "f\xe2\x80\xa9"
         "g",
         {"a", "b", "c", "d", "e", "f", "g"}},
        {"\xc2\xa0padded\xe2\x80\x83\n", {"padded"}},               // no-break space and em space are blanks
        {"\xce\xa3\xce\x91\xce\xa3", {"\xcf\x83\xce\xb1\xcf\x83"}}, // ΣΑΣ: no final-sigma rule
        {"", {}},
        {"good\nbad\xff\n", {}},    // one invalid byte empties the list
        {"over\xc0\xaflong\n", {}}, // overlong "/" is invalid too
    };
    for (const auto& c : cases)
        EXPECT_EQ(sorted(WordListFile::parse(c.file)), c.entries) << c.file;
}

TEST(WordListFile, MembershipGoesByCanonicalEquivalence) {
    const WordSet decomposed = WordListFile::parse("cafe\xcc\x81\n"); // e + combining acute
    EXPECT_TRUE(decomposed.contains("caf\xc3\xa9"));
    EXPECT_TRUE(decomposed.contains("cafe\xcc\x81"));
    EXPECT_FALSE(decomposed.contains("cafe"));
}

TEST(WordListFile, UnreadableFileIsEmpty) {
    EXPECT_TRUE(WordListFile::read("/nonexistent/words.txt").empty());
    TempFolder temp;
    EXPECT_TRUE(WordListFile::read(temp.path()).empty()); // a folder, not a file
}

TEST(ResourceBundle, FirstCandidateHoldingTheBundleWins) {
    TempFolder temp;
    const fs::path empty = temp.path() / "empty";
    fs::create_directories(empty);
    const fs::path notAFolder = temp.path() / "file";
    fs::create_directories(notAFolder);
    write(notAFolder / "QuorvelEngine_QuorvelEngine.bundle", "not a bundle");
    const fs::path second = temp.bundleIn("second");
    temp.bundleIn("third");

    const std::vector<fs::path> order = {temp.path() / "missing", empty, notAFolder, temp.path() / "second",
                                         temp.path() / "third"};
    EXPECT_EQ(ResourceBundle::locate(order), second);
    EXPECT_EQ(ResourceBundle::locate({temp.path() / "third", temp.path() / "second"}),
              temp.path() / "third" / "QuorvelEngine_QuorvelEngine.bundle");
    EXPECT_EQ(ResourceBundle::locate({empty, notAFolder}), std::nullopt);
    EXPECT_EQ(ResourceBundle::locate({}), std::nullopt);
}

TEST(ResourceBundle, OverrideReplacesTheSearch) {
    const std::string saved = std::getenv(ResourceBundle::overrideVariable);
    ::setenv(ResourceBundle::overrideVariable, "/some/folder", 1);
    EXPECT_EQ(ResourceBundle::candidates(), std::vector<fs::path>{"/some/folder"});

    // Without it: next to the executable, then the build tree, then the installed share folder.
    ::unsetenv(ResourceBundle::overrideVariable);
    const auto defaults = ResourceBundle::candidates();
    ASSERT_EQ(defaults.size(), 3u);
    EXPECT_EQ(defaults[0], fs::read_symlink("/proc/self/exe").parent_path());
    EXPECT_EQ(defaults[1].filename(), "resources");
    EXPECT_EQ(defaults[2].filename(), "quorvel");
    EXPECT_EQ(defaults[2].parent_path().filename(), "share");

    ::setenv(ResourceBundle::overrideVariable, "", 1); // empty counts as unset
    EXPECT_EQ(ResourceBundle::candidates(), defaults);
    ::setenv(ResourceBundle::overrideVariable, saved.c_str(), 1);
}

TEST(WordResources, SetsComeFromTheBundle) {
    const auto& english = WordResources::englishWords();
    EXPECT_EQ(english.size(), 17u);
    for (const char* w : {"hello world", "nasa", "kaf\xc3\xa9", "jura"})
        EXPECT_TRUE(english.contains(w)) << w;
    EXPECT_FALSE(english.contains("NASA")); // members are lower-case; callers look up lower-cased words
    EXPECT_EQ(sorted(WordResources::commonML()), (std::set<std::string>{"cafe", "strase", "haus"}));

    const auto& all = WordResources::protectionUnion();
    EXPECT_EQ(all.size(), english.size() + 3);
    EXPECT_TRUE(all.contains("strase"));
    EXPECT_TRUE(all.contains("nasa"));
    EXPECT_EQ(&WordResources::protectionUnion(), &all); // built once
}

bool commonMissingAsExpected() {
    return WordResources::commonML().empty() && WordResources::englishWords().size() == 2 &&
           sorted(WordResources::protectionUnion()) == std::set<std::string>{"the", "jura"};
}

bool brokenEnglishAsExpected() {
    return WordResources::englishWords().empty() &&
           sorted(WordResources::protectionUnion()) == std::set<std::string>{"hus"};
}

// The sets are built once per process, so the cases below each run in a fresh child.
TEST(WordResourcesDeathTest, MissingCommonListLeavesTheEnglishAlone) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            test::useFixtureBundle("english-only");
            std::exit(commonMissingAsExpected() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(WordResourcesDeathTest, InvalidUtf8EmptiesThatListOnly) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TempFolder temp;
    const fs::path bundle = temp.bundleIn("broken");
    write(bundle / "words.txt", "fine\nbroken\xfe\n");
    write(bundle / "common_ml.txt", "hus\n");
    const std::string folder = (temp.path() / "broken").string();
    EXPECT_EXIT(
        {
            ::setenv(ResourceBundle::overrideVariable, folder.c_str(), 1);
            std::exit(brokenEnglishAsExpected() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(WordResourcesDeathTest, MissingBundleStopsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TempFolder temp;
    const std::string folder = temp.path().string();
    for (int which = 0; which < 3; ++which) {
        EXPECT_DEATH(
            {
                ::setenv(ResourceBundle::overrideVariable, folder.c_str(), 1);
                if (which == 0) (void)WordResources::englishWords();
                if (which == 1) (void)WordResources::commonML();
                if (which == 2) (void)WordResources::protectionUnion();
            },
            "unable to find bundle named QuorvelEngine_QuorvelEngine\n");
    }
}
