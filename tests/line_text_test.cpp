/*
 * Pins down the exact results of the shared helpers that build and recognise prompt references,
 * read record numbers, count records from a file size and compare text without regard to ASCII
 * case. The tests share no state, so they can run in any order. Most walk a table of inputs and
 * expected results, and print the failing input. The edges matter most: buffers one byte too
 * small, numbers around 32767, and bytes beyond ASCII.
 */
#include "../shared/line_text.h"
#include "../shared/prompt_reference.h"
#include "../shared/record_format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(PromptReference, BuildsNamesWithoutLeadingZeros)
{
    char out[80];
    ASSERT_TRUE(build_prompt_reference("PROMPTS", 7, out, sizeof out));
    EXPECT_STREQ(out, "%PROMPTS\\prm7.");
    ASSERT_TRUE(build_prompt_reference("C:\\ZEL\\PROMPT", 123, out, sizeof out));
    EXPECT_STREQ(out, "%C:\\ZEL\\PROMPT\\prm123.");
    ASSERT_TRUE(build_prompt_file_name("C:\\ZEL\\PROMPT", 123, out, sizeof out));
    EXPECT_STREQ(out, "C:\\ZEL\\PROMPT\\prm123.");
    // The separator is added even after a directory that already ends in a backslash, so two stand
    // in the result.
    ASSERT_TRUE(build_prompt_file_name("P\\", 1, out, sizeof out));
    EXPECT_STREQ(out, "P\\\\prm1.");
    // The reference has 14 characters, so 14 bytes leave no room for the terminating zero and 15
    // are just enough.
    EXPECT_FALSE(build_prompt_reference("PROMPTS", 7, out, 14));
    EXPECT_TRUE(build_prompt_reference("PROMPTS", 7, out, 15));
}

// A name that does not fit is cut to the buffer, zero-terminated, at
// every size; nothing is written past it.
TEST(PromptReference, CutsANameThatDoesNotFit)
{
    struct Case { const char* dir; int number; const char* reference; } cases[] = {
        {"PROMPTS", 7, "%PROMPTS\\prm7."},
        {"C:\\P", 32767, "%C:\\P\\prm32767."},
        {"", 1, "%\\prm1."},
    };
    for (const auto& c : cases) {
        const std::string whole = c.reference;
        // Starts at 1 because the zero needs a byte, and because size - 1 would wrap around at 0.
        for (std::size_t size = 1; size <= whole.size() + 1; ++size) {
            char out[40];
            // The filler makes a write at out[size] visible; a longer case must keep that index
            // inside the 40 bytes.
            std::memset(out, '#', sizeof out);
            const bool fits = build_prompt_reference(c.dir, c.number, out, size);
            EXPECT_EQ(fits, size > whole.size()) << c.reference << " in " << size;
            EXPECT_EQ(std::string(out), whole.substr(0, size - 1)) << c.reference << " in " << size;
            EXPECT_EQ(out[size], '#') << c.reference << " in " << size;
            // The file name is the reference without its "%", so it fits a buffer one byte
            // smaller.
            ASSERT_EQ(build_prompt_file_name(c.dir, c.number, out, size), size > whole.size() - 1);
            EXPECT_EQ(std::string(out), whole.substr(1, size - 1)) << c.reference << " in " << size;
        }
    }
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

// The prompt file a reference names: the number after its last "\prm".
TEST(PromptReference, NumberAfterTheLastPrm)
{
    // The last "\prm" decides even without digits: "%\prm3x\prm" gives 0, not 3. Above 32767 the
    // result is 0 too.
    struct Case { const char* text; int number; } cases[] = {
        {"%P\\prm12.", 12}, {"%P\\PrM7", 7}, {"%\\prm1\\prm2.", 2}, {"%\\prm3x\\prm", 0},
        {"%P\\prm032767.", 32767}, {"%P\\prm32768.", 0}, {"%P\\prm99999999999.", 0}, {"%P\\prm0.", 0},
        {"%P\\prm.", 0}, {"%P/prm5.", 0}, {"", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(prompt_reference_number(c.text), c.number) << c.text;
}

TEST(RecordNumbers, FromDigits)
{
    // Overlong numbers stop at 32768 while their digits are still counted: twelve digits give
    // 32768 and 12.
    struct Case { std::string digits; int value; std::size_t read; } cases[] = {
        {"123", 123, 3}, {"0042x", 42, 4}, {"x1", 0, 0}, {"", 0, 0}, {"32767", 32767, 5},
        {"32768", 32768, 5}, {"123456789012", 32768, 12}, {" 5", 0, 0},
    };
    for (const auto& c : cases) {
        // Starting from -1 proves that the value is set to 0 when no digit is read.
        int value = -1;
        EXPECT_EQ(read_record_number(c.digits.data(), c.digits.size(), value), c.read) << c.digits;
        EXPECT_EQ(value, c.value) << c.digits;
    }
}

TEST(RecordNumbers, RecordsInAFile)
{
    // The first 80 bytes hold no record, and a partial one after them counts: 161 is 80 + 80 + 1,
    // so 2.
    struct Case { long size, records; } cases[] = {
        {0, 0}, {79, 0}, {80, 0}, {81, 1}, {160, 1}, {161, 2}, {80 * 32768, 32767},
    };
    for (const auto& c : cases)
        EXPECT_EQ(records_in_file(c.size), c.records) << c.size;
}

TEST(SameIgnoringCase, FoldsAsciiOnly)
{
    EXPECT_TRUE(same_ignoring_case("Content-Type", "content-type", 12));
    EXPECT_TRUE(same_ignoring_case("PRM1x", "prm1y", 4));
    EXPECT_FALSE(same_ignoring_case("prm1", "prm2", 4));
    // Bytes beyond ASCII, and the neighbours of the letters, are never folded.
    EXPECT_FALSE(same_ignoring_case("\xC4", "\xE4", 1));
    // These pairs differ only in bit 0x20, as letter cases do, so folding by that bit alone would
    // wrongly match them.
    EXPECT_FALSE(same_ignoring_case("@[", "`{", 2));
    EXPECT_EQ(lower_ascii('Z'), 'z');
    EXPECT_EQ(lower_ascii('\xC4'), '\xC4');
}

} // namespace
