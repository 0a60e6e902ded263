#include "AppStateTestSupport.h"
#include "CoreTestSupport.h"
#include "FakeLoginItem.h"
#include "ManualClock.h"
#include "quorvel/core/dictation/PipelineParameters.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace quorvel;

namespace {

TEST(PipelineParametersTest, WritingStylesMapToTheirPolishParameters) {
    EXPECT_EQ(pipelineParams(WritingStyle::general),
              (PipelineParams{TextCategory::other, TextStyle::formal, CleanupLevel::light}));
    EXPECT_EQ(pipelineParams(WritingStyle::casual),
              (PipelineParams{TextCategory::personal, TextStyle::casual, CleanupLevel::light}));
    EXPECT_EQ(pipelineParams(WritingStyle::excited),
              (PipelineParams{TextCategory::personal, TextStyle::excited, CleanupLevel::light}));
    EXPECT_EQ(pipelineParams(WritingStyle::formal),
              (PipelineParams{TextCategory::email, TextStyle::formal, CleanupLevel::medium}));
}

TEST(PipelineParametersTest, ParametersFollowTheResolvedStyle) {
    QTemporaryDir dir;
    test::ManualClock clock;
    test::FakeLoginItem login;
    AppState state(test::environmentIn(dir.path(), clock, login));
    const AppContext gmail{u"com.apple.Safari"_s, u"Safari"_s, u"Inbox - Gmail"_s};
    const AppContext slack{u"slack"_s, u"Slack"_s, u"general"_s};
    const AppContext editor{u"code"_s, u"Code"_s, u"main.cpp"_s};
    const PipelineParams general{TextCategory::other, TextStyle::formal, CleanupLevel::light};
    const PipelineParams formal{TextCategory::email, TextStyle::formal, CleanupLevel::medium};
    const PipelineParams casual{TextCategory::personal, TextStyle::casual, CleanupLevel::light};

    EXPECT_EQ(resolvePipelineParams(gmail, &state), formal); // the default mail style
    EXPECT_EQ(resolvePipelineParams(editor, &state), general);
    state.setDefaultStyle(WritingStyle::casual);
    EXPECT_EQ(resolvePipelineParams(editor, &state), casual);
    state.setCategoryStyles({{AppCategory::messaging, WritingStyle::formal}});
    EXPECT_EQ(resolvePipelineParams(slack, &state), formal);
    state.setActiveStyleOverride(WritingStyle::general); // the menu's pick wins everywhere
    EXPECT_EQ(resolvePipelineParams(slack, &state), general);
    EXPECT_EQ(resolvePipelineParams(gmail, &state), general);
    EXPECT_EQ(resolvePipelineParams(gmail, nullptr), general);
}

} // namespace
