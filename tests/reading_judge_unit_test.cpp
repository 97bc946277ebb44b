// The reading judge as a PO file's reader calls it: each entry's msgid, in
// the bytes of the file, against what its record shows, with the header's
// character set in force.
#include "../assembler/reading_judge.h"
#include "../host/console.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Entry {
    std::string raw;     // the msgid as the file holds it
    std::string shown;   // what its record shows, in code page 437
    long line;
};

struct Case {
    const char* name;
    int page;
    const char* charset;          // the header's, nullptr for UTF-8
    std::vector<Entry> entries;
    std::string says;             // "" where the reading in force stands
};

TEST(ReadingJudgeUnit, WeighsPoEntries)
{
    const Case cases[] = {
        {"a UTF-8 body under a Latin-1 header", 437, "ISO-8859-1", {{"Caf\xC3\xA9", "Caf\x82", 7}},
         "PO file reads as UTF-8 whatever its header says (the entry in line #7 shows its record unchanged that "
         "way, and would change under its header's charset and 437): make its header say charset=UTF-8\n"},
        {"a Latin-1 body under its own header", 437, "ISO-8859-1", {{"Caf\xE9", "Caf\x82", 7}}, ""},
        {"code page 437 read as 850", 850, nullptr,
         {{"5 \xC2\xA5", "5 \x9D", 3}, {"3 \xC2\xA2", "3 \x9B", 9}, {"Caf\xC3\xA9", "Caf\x82", 12}},
         "PO file reads as code page 437 (the entries in lines #3 and #9 show their records unchanged that way, "
         "and would change under 850): make its header say X-DOS-Code-Page: 437\n"},
        {"saved as Latin-1 by an editor", 437, nullptr, {{"Caf\xE9", "Caf\x82", 5}},
         "PO file was saved as Latin-1 or Windows-1252 (the entry in line #5 shows its record unchanged that way, "
         "and would change under 437): save it as UTF-8 again\n"},
        {"saved as Windows-1250 by an editor", 852, nullptr, {{"P\xF8" "epn\xEC" "te", "P\xFD" "epn\xD8" "te", 5}},
         "PO file was saved as Windows-1250 (the entry in line #5 shows its record unchanged that way, and would "
         "change under 852): open it as Windows-1250 and save it as UTF-8 again\n"},
        {"one entry read right outweighs none", 850, nullptr,
         {{"5 \xC2\xA5", "5 \x9D", 3}, {"5 \xC2\xA5", "5 \xBE", 4}}, ""},
        {"ASCII proves nothing", 437, nullptr, {{"abc", "xyz", 2}}, ""},
        {"a translation", 437, nullptr, {{"Men\xC3\xBC", "Datei", 2}, {"\xE2\x95\x94", "Caf\x82", 6}}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CodePage page;
        ASSERT_TRUE(code_page_open(page, c.page));
        Charset charset;
        if (c.charset) {
            ASSERT_TRUE(charset_open(charset, c.charset));
        }
        static ReadingJudge judge;
        judge_start(judge, page, c.charset ? &charset : nullptr, "PO file");
        for (const auto& e : c.entries)
            judge_weigh(judge, e.raw.data(), e.raw.size(), e.shown.c_str(), e.line);
        testing::internal::CaptureStdout();
        const bool stops = judge_stops(judge);
        console_flush();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.says);
        EXPECT_EQ(stops, !c.says.empty());
    }
}

// Once every other reading has a text against it, nothing can change the
// verdict: the judge is settled and a caller may stop weighing.
TEST(ReadingJudgeUnit, SettlesOnceEveryOtherReadingIsRuledOut)
{
    CodePage page;
    ASSERT_TRUE(code_page_open(page, 437));
    static ReadingJudge judge;
    judge_start(judge, page, nullptr, "Listing");
    EXPECT_FALSE(judge_settled(judge));
    const std::string ascii = "Hello";
    judge_weigh(judge, ascii.data(), ascii.size(), "Hello", 1);
    EXPECT_FALSE(judge_settled(judge));
    // Yen and e acute: at these bytes in code page 437 alone. Every other
    // reading is ruled out at once, and once texts that show their records
    // far outnumber those that move every byte, so is a reading no other
    // explains.
    const std::string yen_e = "\xC2\xA5\xC3\xA9";
    for (int line = 2; line <= 17; ++line) {
        judge_weigh(judge, yen_e.data(), yen_e.size(), "\x9D\x82", line);
        EXPECT_FALSE(judge_settled(judge));
    }
    judge_weigh(judge, yen_e.data(), yen_e.size(), "\x9D\x82", 18);
    EXPECT_TRUE(judge_settled(judge));
    const std::string mangled = "\xC3\xB8";
    judge_weigh(judge, mangled.data(), mangled.size(), "\x9B", 3);
    EXPECT_FALSE(judge_stops(judge));
}

} // namespace
