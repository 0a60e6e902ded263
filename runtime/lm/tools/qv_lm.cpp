// qv-lm: loads a model folder and either prints the token ids of a prompt (--encode) or streams its
// greedy continuation, then the speeds (see QvLm.h).
#include <iostream>
#include <iterator>

#include "QvLm.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    // Standard input is the prompt only when no --prompt is given.
    bool prompted = false;
    for (const auto& arg : args)
        prompted = prompted || arg == "--prompt";
    std::string input;
    if (!prompted && !args.empty())
        input.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    return quorvel::tools::runQvLm(args, input, std::cout, std::cerr);
}
