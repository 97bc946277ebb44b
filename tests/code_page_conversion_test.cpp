// The host's conversion from UTF-8 to each code page it offers: every
// code point becomes exactly one byte or is refused, naming itself, and
// a decomposed accent becomes the precomposed letter's byte.
#include "../host/code_page.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(CodePageConversion, EveryCodePointIsOneByteOrRefused)
{
    for (int number : CODE_PAGE_CANDIDATES) {
        CodePage page;
        if (!code_page_open(page, number))
            continue;
        SCOPED_TRACE("code page " + std::to_string(number));
        long accepted = 0, failures = 0;
        for (long c = 0; c <= 0x10FFFF && failures < 10; ++c) {
            if (c >= 0xD800 && c <= 0xDFFF)
                continue;
            // Marks that nothing composes with stand on either side.
            const std::string in = "#" + utf8(c) + "!";
            char out[16];
            std::size_t n = 0;
            Refused refused;
            FromUtf8 result = code_page_from_utf8(page, in.data(), in.size(), out, sizeof out, n, refused);
            if (result == FromUtf8::Ok) {
                ++accepted;
                if (n != 3 || out[0] != '#' || out[2] != '!') {
                    ADD_FAILURE() << "U+" << std::hex << c << " became " << std::dec << n - 2 << " bytes";
                    ++failures;
                }
            } else if (result != FromUtf8::NotInCodePage || refused.column < 2 || refused.column > 4) {
                // A character that composition splits is refused by one of its parts.
                ADD_FAILURE() << "U+" << std::hex << c << " neither one byte nor refused in its place";
                ++failures;
            }
        }
        // Each byte of the page but those it leaves out has a character.
        EXPECT_GE(accepted, 250) << "too few characters";
    }
}

TEST(CodePageConversion, RefusalsNameTheCharacter)
{
    CodePage page;
    ASSERT_TRUE(code_page_open(page, 437));
    struct Case {
        const char* name;
        std::string line;
        long code_point;
        long column;
    } cases[] = {
        {"the euro sign", "5 \xE2\x82\xAC", 0x20AC, 3},
        {"a curly apostrophe", "d\xE2\x80\x99" "acc\xC3\xA8s", 0x2019, 2},
        {"a narrow no-break space before ?", "Quoi\xE2\x80\xAF?", 0x202F, 5},
        {"a tag character, which would become no byte at all", "A\xF3\xA0\x81\x81" "B", 0xE0041, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        char out[64];
        std::size_t n = 0;
        Refused refused;
        EXPECT_EQ(code_page_from_utf8(page, c.line.data(), c.line.size(), out, sizeof out, n, refused),
                  FromUtf8::NotInCodePage);
        EXPECT_EQ(refused.code_point, c.code_point);
        EXPECT_EQ(refused.column, c.column);
        EXPECT_EQ(refused.utf8, utf8(c.code_point));
    }
}

TEST(CodePageConversion, ADecomposedAccentIsStoredPrecomposed)
{
    CodePage page;
    ASSERT_TRUE(code_page_open(page, 437));
    const std::string decomposed = "caf" "e\xCC\x81";  // e and a combining acute accent
    char out[16];
    std::size_t n = 0;
    Refused refused;
    ASSERT_EQ(code_page_from_utf8(page, decomposed.data(), decomposed.size(), out, sizeof out, n, refused),
              FromUtf8::Ok);
    EXPECT_EQ(std::string(out, n), "caf\x82");
}

} // namespace
