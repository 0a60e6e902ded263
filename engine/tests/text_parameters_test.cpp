#include "quorvel/engine/TextParameters.h"

#include <gtest/gtest.h>

using namespace quorvel;

TEST(TextParameters, RawValuesRoundTripAndOnlyExactTextsConstruct) {
    for (auto c : {TextCategory::personal, TextCategory::work, TextCategory::email, TextCategory::other,
                   TextCategory::code, TextCategory::ai})
        EXPECT_EQ(textCategoryFromRaw(rawValue(c)), c);
    for (auto st : {TextStyle::formal, TextStyle::casual, TextStyle::veryCasual, TextStyle::excited})
        EXPECT_EQ(textStyleFromRaw(rawValue(st)), st);
    for (auto l : {CleanupLevel::off, CleanupLevel::light, CleanupLevel::medium, CleanupLevel::high})
        EXPECT_EQ(cleanupLevelFromRaw(rawValue(l)), l);

    EXPECT_EQ(rawValue(TextStyle::veryCasual), "very_casual");
    EXPECT_EQ(textStyleFromRaw("very_casual"), TextStyle::veryCasual);
    for (const char* bad : {"veryCasual", "very casual", "Formal", ""})
        EXPECT_FALSE(textStyleFromRaw(bad)) << bad;
    EXPECT_FALSE(textCategoryFromRaw("Email"));
    EXPECT_FALSE(cleanupLevelFromRaw(" light"));
}
