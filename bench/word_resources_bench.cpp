// How long the first use of the word lists takes (read, decode, build the three sets), and how fast
// vocabulary correction then runs. Uses the build's generated lists unless
// QUORVEL_ENGINE_RESOURCES names another folder.
#include "quorvel/engine/DictionaryCorrector.h"
#include "quorvel/engine/WordResources.h"

#include <chrono>
#include <cstdio>
#include <string>

using Clock = std::chrono::steady_clock;

static double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

int main() {
    auto start = Clock::now();
    const auto& all = quorvel::WordResources::protectionUnion();
    std::printf("word lists: %zu English + %zu common = %zu protected words, loaded in %.0f ms\n",
                quorvel::WordResources::englishWords().size(), quorvel::WordResources::commonML().size(),
                all.size(), msSince(start));

    std::string text;
    for (int i = 0; i < 100; ++i)
        text += "We moved the data frame to kubernetis, and the café team liked it. ";
    const std::vector<std::string> vocabulary = {"DataFrame",  "Kubernetes", "PostgreSQL", "Grafana",
                                                 "Prometheus", "NumPy",      "TensorFlow", "Quorvel",
                                                 "Jira",       "Confluence"};
    start = Clock::now();
    const int runs = 20;
    for (int i = 0; i < runs; ++i)
        (void)quorvel::DictionaryCorrector::correct(text, vocabulary);
    std::printf("vocabulary correction: %zu bytes, %zu terms: %.2f ms per call\n", text.size(),
                vocabulary.size(), msSince(start) / runs);

    // A long multi-word term widens the exact pass to that many words at every position.
    std::string longTerm;
    for (int i = 0; i < 100; ++i)
        longTerm += "word" + std::to_string(i) + " ";
    start = Clock::now();
    (void)quorvel::DictionaryCorrector::correct(text, {longTerm, "Kubernetes"});
    std::printf("vocabulary correction with a 100-word term: %.2f ms\n", msSince(start));
}
