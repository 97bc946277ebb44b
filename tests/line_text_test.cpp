#include "../shared/line_text.h"
#include "../shared/prompt_reference.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(TrimTrailingBlanks, RemovesBlanksOnly)
{
    struct Case { std::string in, out; } cases[] = {
        {"ab  ", "ab"}, {"   ", ""}, {"a b", "a b"}, {"a\t", "a\t"}, {" a", " a"}, {"", ""},
    };
    for (const auto& c : cases) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%s", c.in.c_str());
        trim_trailing_blanks(buf);
        EXPECT_EQ(std::string(buf), c.out) << c.in;
    }
}

TEST(PromptReference, BuildsNamesWithoutLeadingZeros)
{
    char out[80];
    ASSERT_TRUE(build_prompt_reference("PROMPTS", 7, out, sizeof out));
    EXPECT_STREQ(out, "%PROMPTS\\prm7.");
    ASSERT_TRUE(build_prompt_reference("C:\\ZEL\\PROMPT", 123, out, sizeof out));
    EXPECT_STREQ(out, "%C:\\ZEL\\PROMPT\\prm123.");
    ASSERT_TRUE(build_prompt_file_name("C:\\ZEL\\PROMPT", 123, out, sizeof out));
    EXPECT_STREQ(out, "C:\\ZEL\\PROMPT\\prm123.");
    ASSERT_TRUE(build_prompt_file_name("P\\", 1, out, sizeof out));
    EXPECT_STREQ(out, "P\\\\prm1.");
    EXPECT_FALSE(build_prompt_reference("PROMPTS", 7, out, 14));
    EXPECT_TRUE(build_prompt_reference("PROMPTS", 7, out, 15));
}

TEST(PromptReference, Recognition)
{
    struct Case { const char* text; bool reference; } cases[] = {
        {"%C:\\ZEL\\PROMPT\\prm12.", true}, {"%C:\\ZEL\\PROMPT\\PRM12.", true},
        {"%x\\PrM", true}, {"%\\prm", true}, {"%abc", false}, {"C:\\prm12.", false},
        {"%C:/prm12.", false}, {"%\\pr", false}, {"%", false}, {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_prompt_reference(c.text), c.reference) << c.text;
}

} // namespace
