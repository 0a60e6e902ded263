// Spoken English number phrases through the whole deterministic pipeline: each is written whole in
// digits or left whole as spoken, never part of each ("One million 156173.", "The 20 first of may.").
#include "quorvel/engine/QuorvelPipeline.h"

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

struct Phrase {
    const char* said;
    const char* written;
};

void expectWritten(std::initializer_list<Phrase> phrases) {
    const QuorvelPipeline pipeline;
    for (const auto& p : phrases)
        EXPECT_EQ(pipeline.deterministicOnly(p.said, TextCategory::other, TextStyle::casual, "en"), p.written)
            << p.said;
}

} // namespace

TEST(EnglishNumberPhrases, ReportedHalfWrittenNumbers) {
    expectWritten({
        {"one million one hundred fifty six thousand one hundred seventy three", "1,156,173."},
        {"eighteen million nine hundred twenty five thousand dollars", "$18,925,000."},
        {"the rate is two point five percent", "The rate is 2.5%"},
        {"the twenty first of may", "The 21st of may."},
        {"eleven fifty five p m", "11:55 pm."},
        {"it is seven forty five", "It is seven forty five."},
    });
}

TEST(EnglishNumberPhrases, Cardinals) {
    expectWritten({
        {"we sold four hundred and twenty five copies", "We sold 425 copies."},
        {"twelve thousand three hundred forty five people", "12345 people."},
        {"seven billion people", "7 billion people."},
        {"seven billion two hundred million people", "7,200,000,000 people."},
        {"three trillion", "3 trillion."},
        {"nine hundred ninety nine trillion nine hundred ninety nine billion nine hundred ninety nine "
         "million "
         "nine hundred ninety nine thousand nine hundred ninety nine",
         "999,999,999,999,999."},
        {"a million thanks", "A million thanks."},
        {"in twenty twenty four", "In twenty twenty four."},
    });
}

TEST(EnglishNumberPhrases, Money) {
    expectWritten({
        {"it costs fifty million dollars", "It costs $50 million."},
        {"fifty million dollars", "$50 million."},
        {"two point five billion dollars", "$2.5 billion."},
        {"twelve thousand five hundred dollars", "$12,500."},
        {"five dollars and twenty five cents", "$5.25."},
        {"one dollar and five cents", "$1.05."},
        {"it was one dollar fifty", "It was $1.50."},
        {"three hundred forty five thousand euros", "345,000 euros."},
        {"five dollars", "$5."},
        {"twenty five cents", "25 cents."},
    });
}

TEST(EnglishNumberPhrases, Decimals) {
    expectWritten({
        {"growth was twenty point five percent", "Growth was 20.5%"},
        {"zero point five percent", "0.5%"},
        {"two point oh five percent", "2.05%"},
        {"one point five million users", "1.5 million users."},
        {"it is ten point five kilometers away", "It is 10.5 kilometers away."},
        {"the file is three point two gigabytes", "The file is 3.2 GB."},
        {"at one point two of them left", "At one point two of them left."},
        {"two point twenty five percent", "Two point twenty five percent."},
    });
}

TEST(EnglishNumberPhrases, CompoundOrdinals) {
    expectWritten({
        {"the thirty first of december", "The 31st of December."},
        {"on the twenty second of june", "On the 22nd of June."},
        {"the thirty second floor", "The 32nd floor."},
        {"a thirty second video", "A thirty second video."},
        {"the one hundred and first time", "The 101st time."},
        {"the fourth of july", "The 4th of July."},
        {"the first of june", "The first of June."},
    });
}

TEST(EnglishNumberPhrases, ClockTimes) {
    expectWritten({
        {"see you at seven thirty pm", "See you at 7:30 pm."},
        {"see you at seven thirty p m", "See you at 7:30 pm."},
        {"see you at seven thirty p.m. sharp", "See you at 7:30 p.m. sharp."},
        {"wake me at six fifteen am", "Wake me at 6:15 am."},
        {"wake me at six fifteen a m", "Wake me at 6:15 am."},
        {"wake me at six fifteen a.m.", "Wake me at 6:15 a.m."},
        {"the call is at nine oh five a m", "The call is at 9:05 am."},
        {"lunch at twelve forty five p m", "Lunch at 12:45 pm."},
        {"at five p m", "At 5 pm."},
        {"it starts at ten fifteen o'clock", "It starts at 10:15 o'clock."},
        {"meet at seven forty five tomorrow", "Meet at seven forty five tomorrow."},
    });
}
