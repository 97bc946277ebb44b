// The host's conversion from UTF-8 to each code page it offers: every
// code point becomes exactly one byte or is refused, naming itself, and
// a decomposed accent becomes the precomposed letter's byte. The byte
// tables built from the converters say what converting each byte alone says.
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

// What a table must say for byte b: the conversion of b alone, nothing
// where it has none; byte 0 is never a character of a text.
void expect_table_is_conversion(const ByteTable& table, long (*convert)(void*, const char*, std::size_t, char*, std::size_t),
                                void* converter)
{
    ASSERT_TRUE(table.open);
    EXPECT_EQ(table.of[0].length, 0);
    for (int b = 1; b < 256; ++b) {
        const char byte = static_cast<char>(b);
        char one[8];
        const long n = convert(converter, &byte, 1, one, sizeof one);
        const std::string expected = n > 0 && n <= 3 ? std::string(one, static_cast<std::size_t>(n)) : "";
        EXPECT_EQ(std::string(table.of[b].utf8, table.of[b].length), expected) << "byte " << b;
    }
}

long page_convert(void* page, const char* in, std::size_t n, char* out, std::size_t size)
{
    return code_page_to_utf8(*static_cast<CodePage*>(page), in, n, out, size);
}

long charset_convert(void* charset, const char* in, std::size_t n, char* out, std::size_t size)
{
    return charset_to_utf8(*static_cast<Charset*>(charset), in, n, out, size);
}

TEST(CodePageConversion, ByteTablesSayWhatEachByteConvertsTo)
{
    for (int k = 0; k < static_cast<int>(sizeof CODE_PAGE_CANDIDATES / sizeof CODE_PAGE_CANDIDATES[0]); ++k) {
        CodePage page;
        if (!code_page_open(page, CODE_PAGE_CANDIDATES[k])) {
            EXPECT_FALSE(code_page_table(k).open);
            continue;
        }
        SCOPED_TRACE("code page " + std::to_string(CODE_PAGE_CANDIDATES[k]));
        expect_table_is_conversion(code_page_table(k), page_convert, &page);
        // Kept, not built again: the same table each time.
        EXPECT_EQ(&code_page_table(k), &code_page_table(k));
    }
    // With a byte and its character from each set's published table.
    const struct {
        EditorCharset charset;
        const char* name;
        unsigned char byte;
        const char* utf8;
    } editors[] = {
        {EditorCharset::Latin1, "ISO-8859-1", 0xE9, "é"},   {EditorCharset::Windows1252, "CP1252", 0x80, "€"},
        {EditorCharset::Windows1250, "CP1250", 0xEC, "ě"},  {EditorCharset::Windows1251, "CP1251", 0xC0, "А"},
        {EditorCharset::Windows1253, "CP1253", 0xC1, "Α"},  {EditorCharset::Windows1254, "CP1254", 0xF0, "ğ"},
        {EditorCharset::Windows1255, "CP1255", 0xF9, "ש"},  {EditorCharset::Windows1256, "CP1256", 0xC7, "ا"},
        {EditorCharset::Windows1257, "CP1257", 0xE8, "č"},
    };
    for (const auto& e : editors) {
        SCOPED_TRACE(e.name);
        Charset charset;
        ASSERT_TRUE(charset_open(charset, e.name));
        const ByteTable& table = editor_charset_table(e.charset);
        expect_table_is_conversion(table, charset_convert, &charset);
        EXPECT_EQ(std::string(table.of[e.byte].utf8, table.of[e.byte].length), e.utf8);
    }
}

TEST(CodePageConversion, AByteTableFilledAgainKeepsNothingOfBefore)
{
    // A character table with bytes unused here and there, among runs of
    // bytes that all have one, filled into a table that held a full page.
    long points[256];
    for (int b = 0; b < 256; ++b)
        points[b] = b % 37 == 5 ? -1 : b < 0x80 ? b : 0x400 + b;
    CodePage table_page;
    code_page_use_table(table_page, points, "HOLES.TXT");
    CodePage full;
    ASSERT_TRUE(code_page_open(full, 437));
    ByteTable table;
    code_page_fill_table(table, full);
    code_page_fill_table(table, table_page);
    expect_table_is_conversion(table, page_convert, &table_page);
    EXPECT_EQ(table.of[42].length, 0);  // 42 % 37 == 5
}

} // namespace
