// How fast a long list of text replacements runs over a page of dictation that holds none of them.
#include "quorvel/engine/ReplacementsPass.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

int main() {
    std::string text;
    for (int i = 0; i < 3000; ++i)
        text += "alpha beta gamma ";
    std::vector<quorvel::ReplacementEntry> entries;
    for (int i = 0; i < 200; ++i)
        entries.emplace_back("trigger" + std::to_string(i), "expansion", true);
    const auto start = std::chrono::steady_clock::now();
    (void)quorvel::ReplacementsPass::apply(text, entries);
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("text replacements: %zu bytes, %zu entries: %.1f ms\n", text.size(), entries.size(), ms);
}
