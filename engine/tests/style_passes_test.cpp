#include "quorvel/engine/StylePasses.h"

#include "StylePassesPrivate.h"

#include <gtest/gtest.h>

using namespace quorvel;
using StylePasses::applyStyle;

namespace {

struct Case {
    TextStyle style;
    const char* input;
    const char* expected;
};

constexpr TextStyle kAllStyles[] = {TextStyle::formal, TextStyle::casual, TextStyle::veryCasual,
                                    TextStyle::excited};

} // namespace

TEST(StylePasses, PerStyle) {
    const Case cases[] = {
        {TextStyle::formal, "hello world. this is it", "Hello world. This is it."},
        {TextStyle::formal, "meet dr. smith at 5 pm. then lunch", "Meet dr. smith at 5 pm. then lunch."},
        {TextStyle::formal, "e.g. this. i.e. that", "E.g. this. I.e. that."},
        // A sentence that begins with a number has no capital to give ("50 million dollars").
        {TextStyle::formal, "2 apples. 3 pears", "2 apples. 3 pears."},
        {TextStyle::formal, "he paid. $50 million dollars. 18 million",
         "He paid. $50 million dollars. 18 million."},
        {TextStyle::formal, "ok. - 3d printing. (5 pm) works", "Ok. - 3d printing. (5 pm) works."},
        {TextStyle::formal, "ok. [note] here", "Ok. [note] here."},
        {TextStyle::formal,
         "\"quoted\" start. \xc3\x9f"
         "e",
         "\"Quoted\" start. SSe."}, // ß upper-cases to SS
        {TextStyle::formal, "- buy milk. call mom", "- buy milk. call mom."},
        {TextStyle::formal, "one\n\ntwo!  three?", "One\n\nTwo!  Three?"},
        {TextStyle::formal, "Done :)", "Done :)"},
        {TextStyle::formal, "I have \xc2\xbd", "I have \xc2\xbd."}, // ½ is a number
        {TextStyle::formal, "ends here \n\n", "Ends here."},
        {TextStyle::formal, "Done :)  \n", "Done :)"}, // trailing white space goes even with nothing added
        {TextStyle::casual, "hey, how are you", "Hey how are you."},
        {TextStyle::casual, "hey,you", "Hey,you."},
        {TextStyle::casual, "Hey John, thanks", "Hey John, thanks."},
        {TextStyle::casual, "  yo,\tgo", "  Yo\tgo."},
        {TextStyle::veryCasual, "Hey, I met John at NASA. It was OK", "hey i met john at NASA. it was OK."},
        {TextStyle::veryCasual, "See (NASA) on my iPhone", "see (NASA) on my iPhone."},
        {TextStyle::veryCasual, "Mail Ann@Example.com or www.Example.com",
         "mail Ann@Example.com or www.Example.com."},
        {TextStyle::veryCasual, "Two  Spaces\nNew Line", "two  spaces\nnew line."},
        {TextStyle::excited, "that is great.", "That is great!"},
        {TextStyle::excited, "wow!!!", "Wow!"},
        {TextStyle::excited, "really?", "Really?"},
        {TextStyle::excited, "wait...", "Wait..!"},
        {TextStyle::excited, "first. second", "First. Second!"},
        {TextStyle::excited, "hi, there  \n", "Hi there!"},
        {TextStyle::excited, "really?  \n\n", "Really?"},
        {TextStyle::veryCasual, "Sure!\t\n", "sure!"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(applyStyle(c.input, TextCategory::personal, c.style), c.expected)
            << rawValue(c.style) << " input: " << c.input;
}

TEST(StylePasses, BlankTextAndCodeComeBackUnchanged) {
    for (const auto style : kAllStyles) {
        EXPECT_EQ(applyStyle("", TextCategory::work, style), "");
        EXPECT_EQ(applyStyle("  \n \n", TextCategory::work, style), "  \n \n");
        EXPECT_EQ(applyStyle("\xc2\x85\xe2\x80\x83", TextCategory::email, style),
                  "\xc2\x85\xe2\x80\x83"); // NEL, em space
        EXPECT_EQ(applyStyle("ls -la. then cd", TextCategory::code, style), "ls -la. then cd");
    }
    // The assistant category is finished like prose.
    EXPECT_EQ(applyStyle("fix it", TextCategory::ai, TextStyle::formal), "Fix it.");
}

TEST(StylePasses, ProtectedTokens) {
    const struct {
        const char* token;
        bool isProtected;
    } cases[] = {
        {"NASA", true},     {"OK", true},      {"U.S.", true},
        {"A1", true},       {"(NASA),", true}, {"iPhone", true},
        {"macOS", true},    {"me@home", true}, {"http://x", true},
        {"www.site", true}, {"I", false},      {"John", false},
        {"hello", false},   {"...", false},    {"", false},
        {"\"I\"", false},   {"123", false},    {"\xc3\x89T\xc3\x89", true}, // ÉTÉ
    };
    for (const auto& c : cases)
        EXPECT_EQ(StylePasses::isProtectedToken(c.token), c.isProtected) << "token: " << c.token;
}
