#include "QvText.h"

#include "../tests/FixtureBundle.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace quorvel;

namespace {

const bool fixtureInstalled = (test::useFixtureBundle("guards"), true);

struct Outcome {
    int status;
    std::string out, err;
};

Outcome qvText(const std::vector<std::string>& args, const std::string& input = "") {
    std::ostringstream out, err;
    const int status = tools::runQvText(args, input, out, err);
    return {status, out.str(), err.str()};
}

// A file in the temporary folder, removed with the test.
class TempFile {
public:
    explicit TempFile(const std::string& content)
        : path_(std::filesystem::temp_directory_path() /
                ("qv-text-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++))) {
        std::ofstream(path_, std::ios::binary) << content;
    }
    ~TempFile() { std::filesystem::remove(path_); }
    std::string path() const { return path_.string(); }

private:
    static inline int counter_ = 0;
    std::filesystem::path path_;
};

} // namespace

TEST(QvText, Subcommands) {
    TempFile replacements("# mine\nomw\ton my way\n\n");
    TempFile input("we need twenty five units");
    TempFile answer("<think></think>We need 25 units.<|im_end|>");
    struct Case {
        std::vector<std::string> args;
        std::string input, out;
    };
    const Case cases[] = {
        {{"detect"}, "Wir treffen uns morgen um halb acht im Büro", "de\n"},
        {{"digitize", "es"}, "tres mil", "3.000\n"},
        {{"correct", "Quorvel"}, "I use quorvell daily", "I use Quorvel daily\n"},
        {{"replace", replacements.path()}, "omw now", "on my way now\n"},
        {{"post", "personal", "casual", "en"}, "see you monday", "See you Monday.\n"},
        {{"pre", "other", "formal", "en"}, "um twenty one", "21\n"},
        {{"deterministic", "other", "casual", "en"}, "um call 4 o 7", "Call 407.\n"},
        {{"deterministic", "other", "casual"},
         "Necesito 2 o 3 días para terminar el informe, gracias.",
         "Necesito 2 o 3 días para terminar el informe, gracias.\n"},
        {{"guards", input.path()}, "We need 25 units.", "We need 25 units.\n"},
        {{"sandwich", "other", "casual", "en", answer.path()},
         "we need twenty five units",
         "We need 25 units.\n"},
        {{"sandwich", "other", "casual", "auto", answer.path(), "high"},
         "we need twenty five units",
         "We need 25 units.\n"},
    };
    for (const auto& c : cases) {
        const auto outcome = qvText(c.args, c.input);
        EXPECT_EQ(outcome.status, 0) << c.args[0] << ": " << outcome.err;
        EXPECT_EQ(outcome.out, c.out) << c.args[0];
    }
    const auto prompt = qvText({"prompt", "code", "casual", "light"}, "ls");
    EXPECT_NE(prompt.out.find("style=formal cleanup=light"), std::string::npos);
}

TEST(QvText, GuardFlagsGoToStandardError) {
    TempFile input("send two boxes");
    const auto rejected = qvText({"guards", input.path()}, "send 3 boxes");
    EXPECT_EQ(rejected.out, "send two boxes\n"); // the model input is the fallback
    EXPECT_EQ(rejected.err, "flag: number_fallback:3\n");
}

TEST(QvText, BadArgumentsExitWithTwoAndOneLine) {
    const std::vector<std::string> cases[] = {
        {"frobnicate"},
        {"prompt", "chat", "casual", "light"},
        {"prompt", "code", "loud", "light"},
        {"prompt", "code", "casual", "max"},
        {"prompt", "code"},
        {"detect", "extra"},
        {"digitize"},
        {"correct"},
        {"replace", "/nonexistent/replacements"},
        {"sandwich", "other", "casual", "en", "/nonexistent/answer"},
        {"guards"},
        {"guards", std::filesystem::temp_directory_path().string()}, // a directory reads as an error
    };
    for (const auto& args : cases) {
        const auto outcome = qvText(args, "text");
        EXPECT_EQ(outcome.status, 2) << args[0];
        EXPECT_TRUE(outcome.out.empty()) << args[0];
        EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
    }
    TempFile broken("no tab here\n");
    EXPECT_EQ(qvText({"replace", broken.path()}, "x").status, 2);
    EXPECT_EQ(qvText({}).status, 2);
    EXPECT_EQ(qvText({"--help"}).status, 0);
}

TEST(QvText, UnreadableInputIsNoText) {
    std::ifstream directory(std::filesystem::temp_directory_path());
    EXPECT_EQ(tools::readAll(directory), std::nullopt);
    std::istringstream text("some text");
    EXPECT_EQ(tools::readAll(text), "some text");
}

// Every style the usage names is one the tool accepts.
TEST(QvText, UsageNamesTheStylesItAccepts) {
    const std::string usage = qvText({"--help"}).out + qvText({"--help"}).err;
    const auto at = usage.find("STYLE: ");
    ASSERT_NE(at, std::string::npos);
    std::istringstream styles(usage.substr(at + 7, usage.find(';', at) - at - 7));
    for (std::string style; styles >> style;)
        EXPECT_EQ(qvText({"prompt", "other", style, "light"}, "text").status, 0) << style;
}
