#pragma once
// qv-lm's whole work, apart from main(): loads a model folder and either prints the token ids of a
// prompt (--encode) or streams the greedy continuation of it, then the speeds.
#include <ostream>
#include <string>
#include <vector>

namespace quorvel::tools {

// `args` without the program name; `input` is standard input, read when no --prompt is given. Returns
// the exit status: 0, 1 for a failure (said on `err`), 2 for a wrong command line.
int runQvLm(const std::vector<std::string>& args, const std::string& input, std::ostream& out,
            std::ostream& err);

} // namespace quorvel::tools
