#include "DoubleMetaphone.h"

#include <gtest/gtest.h>

#include <string>

using quorvel::DoubleMetaphone::encode;

namespace {

struct Case {
    const char* word;
    const char* primary;
    const char* secondary;
};

template <size_t N> void expectCodes(const Case (&cases)[N], int maxLength) {
    for (const auto& c : cases) {
        const auto codes = encode(c.word, maxLength);
        EXPECT_EQ(codes.primary, c.primary) << c.word;
        EXPECT_EQ(codes.secondary, c.secondary) << c.word;
    }
}

} // namespace

TEST(DoubleMetaphone, CodesAtTheEnginesLength) {
    const Case cases[] = {
        {"Smith", "SM0", "XMT"},
        {"Schmidt", "XMT", "SMT"},
        {"Thomas", "TMS", "TMS"},
        {"Xavier", "SF", "SFR"},       // final R after IE only in the secondary
        {"Jose", "HS", "HS"},          // exactly JOSE: H alone
        {"Breaux", "PR", "PR"},        // final X after EAU is silent
        {"Faux", "F", "F"},            // ... and after AU
        {"François", "FRNK", "FRNKS"}, // ç is C, K before O; final S after OI only in the secondary
        {"Zoë", "S", "S"},
        {"Zoe", "S", "S"},
        {"O'Brien", "APRN", "APRN"}, // inner punctuation dropped
        {"OBrien", "APRN", "APRN"},
        {"Straße", "STRS", "STRS"},   // ß upper-cases to SS
        {"Søren", "SRN", "SRN"},      // ø has no decomposition: dropped
        {"Cafe\xcc\x81", "KF", "KF"}, // decomposed é
        {"Ñandu", "NNT", "NNT"},      // Ñ arrives as N
        {"Wasserman", "ASRMN", "FSRMN"},
        {"", "", ""},
        {"1234", "", ""},
        {"--'", "", ""},
    };
    expectCodes(cases, 32);
}

// With the published length of 4 the codes are the reference's.
TEST(DoubleMetaphone, ReferenceCodesAtLengthFour) {
    const Case cases[] = {
        {"FRANCOIS", "FRNK", "FRNK"},   {"JANKELOWICZ", "JNKL", "ANKL"},
        {"THUMB", "0M", "TM"},          {"MCHUGH", "MK", "MK"},
        {"CAESAR", "SSR", "SSR"},       {"CHIANTI", "KNT", "KNT"},
        {"MICHAEL", "MKL", "MXL"},      {"CHEMISTRY", "KMST", "KMST"},
        {"ARCHITECT", "ARKT", "ARKT"},  {"CZERNY", "SRN", "XRN"},
        {"FOCACCIA", "FKX", "FKX"},     {"BELLOCCHIO", "PLX", "PLX"},
        {"ACCIDENT", "AKST", "AKST"},   {"BACCHUS", "PKS", "PKS"},
        {"EDGE", "AJ", "AJ"},           {"EDGAR", "ATKR", "ATKR"},
        {"GHISLANE", "JLN", "JLN"},     {"HUGH", "H", "H"},
        {"LAUGH", "LF", "LF"},          {"BOUGH", "P", "P"},
        {"CAGNEY", "KKN", "KKN"},       {"TAGLIARO", "TKLR", "TLR"},
        {"GALLEGOS", "KLKS", "KKS"},    {"DANGER", "TNJR", "TNKR"},
        {"BIAGGI", "PJ", "PK"},         {"DUMB", "TM", "TM"},
        {"CAMPBELL", "KMPL", "KMPL"},   {"ROGIER", "RJ", "RJR"},
        {"ARNOW", "ARN", "ARNF"},       {"FILIPOWICZ", "FLPT", "FLPF"},
        {"KNIGHT", "NT", "NT"},         {"WRIGHT", "RT", "RT"},
        {"PSYCHOLOGY", "SXLJ", "SKLK"}, {"SUGAR", "XKR", "SKR"},
        {"ISLAND", "ALNT", "ALNT"},     {"SCHOOL", "SKL", "SKL"},
        {"SCHENKER", "XNKR", "SKNK"},   {"ZHAO", "J", "J"},
        {"ZUCCHINI", "SXN", "SXN"},     {"TICHNER", "TXNR", "TKNR"},
        {"CATHERINE", "K0RN", "KTRN"},  {"RESNAIS", "RSN", "RSNS"},
        {"NATION", "NXN", "NXN"},       {"JACINTO", "JSNT", "ASNT"},
        {"SCIENCE", "SNS", "SNS"},
    };
    expectCodes(cases, 4);
}

TEST(DoubleMetaphone, LengthLimit) {
    EXPECT_EQ(encode("Smith", 0).primary, "");
    EXPECT_EQ(encode("Smith", 0).secondary, "");
    EXPECT_EQ(encode("Xavier", 0).primary, ""); // the initial X is coded before the loop, then cut
    EXPECT_EQ(encode("Smith", 1).primary, "S");
    EXPECT_EQ(encode("Smith", 1).secondary, "X");

    // 40 syllables give 40 letters per code; the engine keeps the first 32 of each.
    std::string longWord;
    for (int i = 0; i < 40; ++i)
        longWord += "BATH";
    const auto full = encode(longWord, 200);
    ASSERT_EQ(full.primary.size(), 80u);
    const auto cut = encode(longWord, 32);
    EXPECT_EQ(cut.primary, full.primary.substr(0, 32));
    EXPECT_EQ(cut.secondary, full.secondary.substr(0, 32));
    EXPECT_NE(cut.primary, cut.secondary); // TH: 0 in the primary, T in the secondary

    // A rule that adds two letters at the limit is cut back to it.
    EXPECT_EQ(encode("AXAXAXAX", 3).primary, "AKS");
}
