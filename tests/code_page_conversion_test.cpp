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

// A few bytes of each code page and their characters, as the published
// mapping tables give them (read from Python's codecs): pinned here, since
// a converter that swapped two characters would still round trip every
// byte. -1: the byte has no character.
struct Pair {
    unsigned char byte;
    long code_point;
};
const struct {
    int page;
    Pair pairs[6];
} PUBLISHED[] = {
    {437, {{0x80, 0x00C7}, {0x82, 0x00E9}, {0x9B, 0x00A2}, {0xC4, 0x2500}, {0xE1, 0x00DF}, {0xFF, 0x00A0}}},
    {737, {{0x80, 0x0391}, {0x82, 0x0393}, {0x9B, 0x03B4}, {0xA4, 0x03BD}, {0xD5, 0x2552}, {0xE1, 0x03AC}}},
    {775, {{0x80, 0x0106}, {0x82, 0x00E9}, {0x9B, 0x00F8}, {0xA4, 0x017C}, {0xD5, 0x0161}, {0xE1, 0x00DF}}},
    {850, {{0x80, 0x00C7}, {0x82, 0x00E9}, {0x9B, 0x00F8}, {0xA4, 0x00F1}, {0xD5, 0x0131}, {0xE1, 0x00DF}}},
    {852, {{0x80, 0x00C7}, {0x82, 0x00E9}, {0x9B, 0x0164}, {0xA4, 0x0104}, {0xD5, 0x0147}, {0xE1, 0x00DF}}},
    {855, {{0x80, 0x0452}, {0x82, 0x0453}, {0x9B, 0x040F}, {0xA4, 0x0446}, {0xD5, 0x041D}, {0xE1, 0x0440}}},
    {857, {{0x80, 0x00C7}, {0x82, 0x00E9}, {0x9B, 0x00F8}, {0xA4, 0x00F1}, {0xD5, -1}, {0xE1, 0x00DF}}},
    {858, {{0x80, 0x00C7}, {0x82, 0x00E9}, {0x9B, 0x00F8}, {0xA4, 0x00F1}, {0xD5, 0x20AC}, {0xE1, 0x00DF}}},
    {860, {{0x80, 0x00C7}, {0x82, 0x00E9}, {0x9B, 0x00A2}, {0xA4, 0x00F1}, {0xD5, 0x2552}, {0xE1, 0x00DF}}},
    {861, {{0x80, 0x00C7}, {0x82, 0x00E9}, {0x9B, 0x00F8}, {0xA4, 0x00C1}, {0xD5, 0x2552}, {0xE1, 0x00DF}}},
    {862, {{0x80, 0x05D0}, {0x82, 0x05D2}, {0x9B, 0x00A2}, {0xA4, 0x00F1}, {0xD5, 0x2552}, {0xE1, 0x00DF}}},
    {863, {{0x80, 0x00C7}, {0x82, 0x00E9}, {0x9B, 0x00A2}, {0xA4, 0x00A8}, {0xD5, 0x2552}, {0xE1, 0x00DF}}},
    {865, {{0x80, 0x00C7}, {0x82, 0x00E9}, {0x9B, 0x00F8}, {0xA4, 0x00F1}, {0xD5, 0x2552}, {0xE1, 0x00DF}}},
    {866, {{0x80, 0x0410}, {0x82, 0x0412}, {0x9B, 0x042B}, {0xA4, 0x0434}, {0xD5, 0x2552}, {0xE1, 0x0441}}},
    {869, {{0x80, -1}, {0x82, -1}, {0x9B, 0x03AC}, {0xA4, 0x0391}, {0xD5, 0x03A9}, {0xE1, 0x03B7}}},
};

TEST(CodePageConversion, BytesAreThePublishedCharacters)
{
    // Every page offered is pinned.
    for (int number : CODE_PAGE_CANDIDATES) {
        bool pinned = false;
        for (const auto& p : PUBLISHED)
            pinned = pinned || p.page == number;
        EXPECT_TRUE(pinned) << number;
    }
    for (const auto& p : PUBLISHED) {
        CodePage page;
        if (!code_page_open(page, p.page))
            continue;
        SCOPED_TRACE("code page " + std::to_string(p.page));
        for (const Pair& pair : p.pairs) {
            SCOPED_TRACE(static_cast<int>(pair.byte));
            // The byte reads as its character, and the character converts back to it.
            const char byte = static_cast<char>(pair.byte);
            char out[16];
            const long n = code_page_to_utf8(page, &byte, 1, out, sizeof out);
            if (pair.code_point < 0) {
                EXPECT_EQ(n, -1);
                // Nor is the C1 control of the same number, which a host may
                // give a byte its page leaves out, a character of the page.
                const std::string control = utf8(pair.byte);
                std::size_t written = 0;
                Refused refused;
                if (pair.byte <= 0x9F) {
                    EXPECT_EQ(code_page_from_utf8(page, control.data(), control.size(), out, sizeof out, written,
                                                  refused),
                              FromUtf8::NotInCodePage);
                }
                continue;
            }
            ASSERT_GT(n, 0);
            EXPECT_EQ(std::string(out, static_cast<std::size_t>(n)), utf8(pair.code_point));
            const std::string character = utf8(pair.code_point);
            std::size_t written = 0;
            Refused refused;
            ASSERT_EQ(code_page_from_utf8(page, character.data(), character.size(), out, sizeof out, written, refused),
                      FromUtf8::Ok);
            EXPECT_EQ(std::string(out, written), std::string(1, byte));
        }
    }
}

// Code page 858 is 850 but for the euro sign at 0xD5, on every host: the
// dotless i that 850 has there has no byte in it.
TEST(CodePageConversion, Page858Is850WithTheEuroSign)
{
    CodePage page_850, page_858;
    if (!code_page_open(page_850, 850))
        GTEST_SKIP() << "no code page 850 on this host";
    ASSERT_TRUE(code_page_open(page_858, 858));
    EXPECT_FALSE(code_page_is_table(page_858));
    for (int b = 1; b < 256; ++b) {
        const char byte = static_cast<char>(b);
        char a[8], c[8];
        const long n_850 = code_page_to_utf8(page_850, &byte, 1, a, sizeof a);
        const long n_858 = code_page_to_utf8(page_858, &byte, 1, c, sizeof c);
        const std::string expected = b == 0xD5 ? "\xE2\x82\xAC" : std::string(a, static_cast<std::size_t>(n_850));
        EXPECT_EQ(std::string(c, static_cast<std::size_t>(n_858 > 0 ? n_858 : 0)), expected) << b;
    }
    char out[16];
    std::size_t n = 0;
    Refused refused;
    const std::string line = "5 \xE2\x82\xAC, \xC4\xB1";  // "5 €, ı"
    EXPECT_EQ(code_page_from_utf8(page_858, line.data(), line.size(), out, sizeof out, n, refused),
              FromUtf8::NotInCodePage);
    EXPECT_EQ(refused.code_point, 0x131);
    EXPECT_EQ(refused.column, 6);
    const std::string euro = "5 \xE2\x82\xAC";
    ASSERT_EQ(code_page_from_utf8(page_858, euro.data(), euro.size(), out, sizeof out, n, refused), FromUtf8::Ok);
    EXPECT_EQ(std::string(out, n), "5 \xD5");
    // Opened again as another page, it converts as that page.
    ASSERT_TRUE(code_page_open(page_858, 850));
    EXPECT_EQ(code_page_to_utf8(page_858, "\xD5", 1, out, sizeof out), 2);
    EXPECT_EQ(std::string(out, 2), "\xC4\xB1");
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
