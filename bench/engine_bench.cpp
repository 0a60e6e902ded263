// Prints how long the text engine's operations take on a typical dictation. A figure, not a test: run
// build/bench/engine_bench after a change to the engine and compare.
//
// To add a figure, append a Measurement to measurements().
#include "quorvel/engine/LangID.h"
#include "quorvel/engine/ServingSandwich.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace quorvel;

// 100 words, as a minute of relaxed dictation comes out of speech recognition.
const std::string kTranscript =
    "so um I wanted to follow up on the meeting we had yesterday about the new onboarding flow "
    "I think we agreed that the first screen should explain what the app does in one sentence "
    "and then ask for the microphone permission right away because people get confused when they "
    "see three permission prompts in a row uh the second thing was the model download which takes "
    "a while on slow connections so we should show the progress and let them try the app with "
    "the raw transcript in the meantime can you send me the updated mockups by friday thanks";

// The same in German, with a clock time and a number word for the multilingual chain.
const std::string kGermanTranscript =
    "also ähm ich wollte noch mal kurz auf das Treffen von gestern zurückkommen wir haben ja besprochen "
    "dass der erste Bildschirm in einem Satz erklären soll was die App macht und dann gleich nach dem "
    "Mikrofon fragt weil die Leute sonst bei drei Abfragen hintereinander verwirrt sind das zweite Thema "
    "war der Download des Modells der bei langsamen Verbindungen etwa zwanzig Minuten dauert deshalb "
    "sollten wir den Fortschritt anzeigen und die App in der Zwischenzeit mit dem rohen Text benutzbar "
    "machen wir treffen uns am Freitag um halb zehn und kannst du mir bis dahin die neuen "
    "Entwürfe schicken danke";

struct Measurement {
    const char* name;
    std::function<void()> run;
};

// Printed at the end, so the optimiser cannot drop the results.
size_t sink = 0;

std::vector<Measurement> measurements() {
    static const ServingSandwich sandwich{QuorvelPipeline{}};
    // A model that answers at once, so the figure is the engine's own cost around the call.
    static const ModelCallback canned = [](const FramedPrompt& framed, int64_t) {
        const std::string& prompt = framed.text;
        return "<think>\n\n</think>\n\n" + prompt.substr(prompt.rfind("user\n") + 5, kTranscript.size()) +
               ".<|im_end|>";
    };
    return {
        {"LangID::detect (100 words)", [] { sink += LangID::detect(kTranscript).size(); }},
        {"ServingSandwich::runPure, canned model (100 words)",
         [] {
             sink += sandwich
                         .runPure(kTranscript, TextCategory::work, TextStyle::casual, CleanupLevel::medium,
                                  std::nullopt, canned)
                         .size();
         }},
        {"QuorvelPipeline::deterministicOnly, English (100 words)",
         [] {
             sink +=
                 sandwich.pipeline.deterministicOnly(kTranscript, TextCategory::work, TextStyle::casual, "en")
                     .size();
         }},
        {"QuorvelPipeline::deterministicOnly, German (100 words)",
         [] {
             sink += sandwich.pipeline
                         .deterministicOnly(kGermanTranscript, TextCategory::work, TextStyle::casual, "de")
                         .size();
         }},
    };
}

// Median of several rounds, each long enough to swamp the clock's resolution.
double microsecondsPerCall(const std::function<void()>& run) {
    using Clock = std::chrono::steady_clock;
    run(); // warm up one-time tables and caches
    int callsPerRound = 1;
    for (;;) {
        const auto start = Clock::now();
        for (int i = 0; i < callsPerRound; ++i)
            run();
        if (Clock::now() - start > std::chrono::milliseconds(20) || callsPerRound >= (1 << 20)) break;
        callsPerRound *= 2;
    }
    std::vector<double> rounds;
    for (int r = 0; r < 7; ++r) {
        const auto start = Clock::now();
        for (int i = 0; i < callsPerRound; ++i)
            run();
        const std::chrono::duration<double, std::micro> elapsed = Clock::now() - start;
        rounds.push_back(elapsed.count() / callsPerRound);
    }
    std::nth_element(rounds.begin(), rounds.begin() + 3, rounds.end());
    return rounds[3];
}

} // namespace

int main() {
    for (const auto& m : measurements())
        std::printf("%-56s %10.1f us/call\n", m.name, microsecondsPerCall(m.run));
    std::printf("(checksum %zu)\n", sink);
    return 0;
}
