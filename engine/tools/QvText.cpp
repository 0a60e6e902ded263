#include "QvText.h"

#include "quorvel/engine/ContractV2.h"
#include "quorvel/engine/DictionaryCorrector.h"
#include "quorvel/engine/LangID.h"
#include "quorvel/engine/NumwordsML.h"
#include "quorvel/engine/OutputGuards.h"
#include "quorvel/engine/ReplacementsPass.h"
#include "quorvel/engine/ServingSandwich.h"

#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <ostream>
#include <sstream>

namespace quorvel::tools {

namespace {

constexpr const char* kUsage =
    "usage: qv-text COMMAND [ARGS] < text\n"
    "  detect                                   language of the text\n"
    "  prompt CATEGORY STYLE CLEANUP            the model's ChatML prompt for the text\n"
    "  pre CATEGORY STYLE LANG                  pre-processing (number passes included)\n"
    "  post CATEGORY STYLE LANG                 post-processing\n"
    "  deterministic CATEGORY STYLE [LANG]      the whole pipeline without a model (LANG detected if "
    "absent)\n"
    "  digitize LANG                            multilingual number normalisation\n"
    "  correct TERM...                          correction against vocabulary terms\n"
    "  replace FILE                             text replacements, one \"trigger<TAB>expansion\" a line\n"
    "  guards INPUT_FILE [LANG [STYLE [CLEANUP]]]  the output guards on the text as the model's answer\n"
    "                                           to INPUT_FILE; flags go to standard error\n"
    "  sandwich CATEGORY STYLE LANG ANSWER_FILE [CLEANUP]  the full sandwich with ANSWER_FILE as the\n"
    "                                           model's answer; LANG \"auto\" detects it\n"
    "CATEGORY: personal work email other code ai; STYLE: formal casual very_casual excited;\n"
    "CLEANUP: off light medium high (default medium); LANG: en sv de es fr pt\n";

// A bad argument: its message goes to standard error as one line, and the exit status is 2.
struct BadArguments {
    std::string message;
};

using Args = std::vector<std::string>;

template <typename T>
T parsed(const std::optional<T>& value, const std::string& what, const std::string& raw) {
    if (!value) throw BadArguments{"unknown " + what + " \"" + raw + "\""};
    return *value;
}

TextCategory category(const std::string& raw) {
    return parsed(textCategoryFromRaw(raw), "category", raw);
}
TextStyle style(const std::string& raw) {
    return parsed(textStyleFromRaw(raw), "style", raw);
}
CleanupLevel cleanup(const std::string& raw) {
    return parsed(cleanupLevelFromRaw(raw), "clean-up level", raw);
}

void expectCount(const Args& args, size_t least, size_t most) {
    if (args.size() < least || args.size() > most) throw BadArguments{"wrong number of arguments"};
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    auto content = in ? readAll(in) : std::nullopt;
    if (!content) throw BadArguments{"cannot read \"" + path + "\""};
    return *std::move(content);
}

// One entry a line: trigger, a tab, expansion. Blank lines and lines starting with "#" are skipped.
std::vector<ReplacementEntry> readReplacements(const std::string& path) {
    std::vector<ReplacementEntry> entries;
    std::istringstream lines(readFile(path));
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        const auto tab = line.find('\t');
        if (tab == std::string::npos)
            throw BadArguments{path + ":" + std::to_string(number) + ": expected \"trigger<TAB>expansion\""};
        entries.emplace_back(line.substr(0, tab), line.substr(tab + 1), true);
    }
    return entries;
}

const QuorvelPipeline kPipeline{};

std::string run(const std::string& command, const Args& a, const std::string& text, std::ostream& err) {
    if (command == "detect") {
        expectCount(a, 0, 0);
        return LangID::detect(text);
    }
    if (command == "prompt") {
        expectCount(a, 3, 3);
        return ContractV2::chatmlPrompt(category(a[0]), style(a[1]), cleanup(a[2]), text).text;
    }
    if (command == "pre") {
        expectCount(a, 3, 3);
        style(a[1]); // checked for symmetry with "post"; pre-processing does not read it
        return kPipeline.preProcess(text, category(a[0]), true, a[2]);
    }
    if (command == "post") {
        expectCount(a, 3, 3);
        return kPipeline.postProcess(text, category(a[0]), style(a[1]), a[2]);
    }
    if (command == "deterministic") {
        expectCount(a, 2, 3);
        const auto lang = a.size() == 3 ? std::optional(a[2]) : std::nullopt;
        return ServingSandwich(kPipeline).runDeterministic(text, category(a[0]), style(a[1]),
                                                           CleanupLevel::medium, lang);
    }
    if (command == "digitize") {
        expectCount(a, 1, 1);
        return NumwordsML::digitizeNumbers(text, a[0]);
    }
    if (command == "correct") {
        expectCount(a, 1, SIZE_MAX);
        return DictionaryCorrector::correct(text, a);
    }
    if (command == "replace") {
        expectCount(a, 1, 1);
        return ReplacementsPass::apply(text, readReplacements(a[0]));
    }
    if (command == "guards") {
        expectCount(a, 1, 4);
        const std::string input = readFile(a[0]);
        const auto result = OutputGuards::applyGuards(
            input, text, TextCategory::other, a.size() > 2 ? style(a[2]) : TextStyle::casual, input,
            a.size() > 3 ? cleanup(a[3]) : CleanupLevel::medium, a.size() > 1 ? a[1] : "en");
        for (const auto& flag : result.flags)
            err << "flag: " << flag << '\n';
        return result.text;
    }
    if (command == "sandwich") {
        expectCount(a, 4, 5);
        const std::string answer = readFile(a[3]);
        const auto lang = a[2] == "auto" ? std::nullopt : std::optional(a[2]);
        return ServingSandwich(kPipeline).run(text, category(a[0]), style(a[1]),
                                              a.size() > 4 ? cleanup(a[4]) : CleanupLevel::medium, lang,
                                              [&](const FramedPrompt&, int64_t) { return answer; });
    }
    throw BadArguments{"unknown command \"" + command + "\""};
}

} // namespace

std::optional<std::string> readAll(std::istream& in) {
    // A read error (a directory opens like a file on Linux) surfaces as an exception from the
    // stream buffer, whatever the stream's exception mask.
    try {
        std::string content{std::istreambuf_iterator<char>(in), {}};
        if (in.bad()) return std::nullopt;
        return content;
    } catch (const std::ios_base::failure&) {
        return std::nullopt;
    }
}

int runQvText(const Args& args, const std::string& input, std::ostream& out, std::ostream& err) {
    if (args.empty() || args[0] == "-h" || args[0] == "--help") {
        (args.empty() ? err : out) << kUsage;
        return args.empty() ? 2 : 0;
    }
    try {
        out << run(args[0], Args(args.begin() + 1, args.end()), input, err) << '\n';
        return 0;
    } catch (const BadArguments& bad) {
        err << "qv-text: " << bad.message << " (qv-text --help)\n";
        return 2;
    }
}

} // namespace quorvel::tools
