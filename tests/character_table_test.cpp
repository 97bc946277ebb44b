// The character table reader: both forms of a line, what a table leaves
// out, and every way a file fails to be a table, with the line it names.
#include "../shared/character_table.h"

#include "test_files.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Reads `content` as a table file; "" on success, else the message.
std::string read_table(CodePage& page, const std::string& content, std::string* name = nullptr)
{
    TempDir dir;
    const std::string file = dir / "kam.tbl";
    write_file(file, content);
    // Handed back because the reader's messages contain the table's full path, which the caller
    // cannot know beforehand.
    if (name)
        *name = file;
    char message[512];
    return table_read(page, file.c_str(), message, sizeof message) ? "" : message;
}

// Byte `b` as UTF-8 through the page; "-" where it has no character.
std::string shown(CodePage& page, int b)
{
    const char byte = static_cast<char>(b);
    char out[8];
    // A negative length marks a byte that has no character, which the tests must tell apart from a
    // byte that converts.
    long n = code_page_to_utf8(page, &byte, 1, out, sizeof out);
    return n < 0 ? "-" : std::string(out, static_cast<std::size_t>(n));
}

// UTF-8 through the page back to bytes; "refused U+XXXX at N" where it cannot be.
std::string stored(CodePage& page, const std::string& utf8)
{
    char out[256];
    std::size_t n = 0;
    Refused refused;
    switch (code_page_from_utf8(page, utf8.data(), utf8.size(), out, sizeof out, n, refused)) {
    case FromUtf8::Ok:
        return std::string(out, n);
    case FromUtf8::NotInCodePage: {
        char text[64];
        std::snprintf(text, sizeof text, "refused U+%04lX at %ld", refused.code_point, refused.column);
        return text;
    }
    // Other results become a word that none of the expected values here equals, so they fail the
    // comparison.
    default:
        return "fails";
    }
}

// Loads one table that mixes both line forms, both line ends, tabs, blanks and a byte order mark,
// then checks it in both directions: bytes to UTF-8 with shown, UTF-8 to bytes with stored.
TEST(CharacterTable, BothFormsCommentsAndWhatIsNotListed)
{
    CodePage page;
    // A control byte may be listed as itself: 0x0A with U+000A passes here, while 0x0A with U+00E9
    // is refused in WhatIsNoTable. Byte 0x24 is taken from $ and given to the euro sign, which the
    // refusal of $ further down relies on.
    const std::string table = "\xEF\xBB\xBF# Kamenicky, in part\r\n"
                              "\r\n"
                              "0x80\t0x010C\t# LATIN CAPITAL LETTER C WITH CARON\r\n"
                              "0x81 0x00fc\n"
                              "82=e\xCC\x81\n"           // e and a combining acute: é once composed
                              "  87=\xC4\x8D\n"          // č
                              "0x9B\n"                   // no character
                              "0x41\t0x0041\n"           // ASCII listed as itself
                              "0x0A\t0x000A\n"           // a line feed as itself
                              "24=\xE2\x82\xAC\n";       // € in place of $
    ASSERT_EQ(read_table(page, table), "");
    EXPECT_TRUE(code_page_is_table(page));
    // The page keeps the file's name alone, without the directory it was read from.
    EXPECT_STREQ(page.table_name, "kam.tbl");
    EXPECT_EQ(shown(page, 0x80), "\xC4\x8C");
    EXPECT_EQ(shown(page, 0x81), "\xC3\xBC");
    EXPECT_EQ(shown(page, 0x82), "\xC3\xA9");
    EXPECT_EQ(shown(page, 0x87), "\xC4\x8D");
    EXPECT_EQ(shown(page, 0x9B), "-");
    EXPECT_EQ(shown(page, 0xFF), "-");        // not listed, above 0x7F
    EXPECT_EQ(shown(page, 0x7F), "\x7F");     // not listed, below 0x80
    EXPECT_EQ(shown(page, 0x24), "\xE2\x82\xAC");
    EXPECT_EQ(shown(page, 0x01), "\x01");
    // Back: composed first, each character one byte, the first one missing refused.
    EXPECT_EQ(stored(page, "\xC4\x8C" "e\xCC\x81" "A\xE2\x82\xAC"), "\x80\x82" "A\x24");
    // Byte 0x24 now stands for the euro sign, so $ has no byte left. Columns count from 1, which
    // makes $ the third.
    EXPECT_EQ(stored(page, "ab$"), "refused U+0024 at 3");
    EXPECT_EQ(stored(page, "x\xC3\xBF"), "refused U+00FF at 2");
}

TEST(CharacterTable, WhatIsNoTable)
{
    const std::string NOT_A_MAPPING = "not a mapping (0xXX 0xYYYY, 0xXX alone, or XX=c)";
    const std::string GAME = ": the dual-tile and multi-byte entries of game-script tables are not supported";
    struct Case {
        const char* what;
        std::string content;
        int line;
        std::string message;
    } cases[] = {
        {"byte twice", "0x80 0x010C\n# c\n80=\xC4\x8D\n", 3, "byte 0x80 is given twice (first in line 1)"},
        {"character twice", "0x80 0x010C\n0x81 0x010C\n", 2,
         "U+010C (\xC4\x8C) is given twice (first for byte 0x80 in line 1)"},
        {"character twice once composed", "82=\xC3\xA9\n83=e\xCC\x81\n", 2,
         "U+00E9 (\xC3\xA9) is given twice (first for byte 0x82 in line 1)"},
        {"an ASCII byte's own character, that byte not listed", "0x80 0x0041\n", 1,
         "U+0041 (A) is given twice (byte 0x41, which the table does not list, stands for itself)"},
        {"NUL for a character", "00=x\n", 1,
         "byte 0x00 is NUL, which a listing cannot carry: it stands for no other character"},
        {"line feed for a character", "0x0A 0x00E9\n", 1,
         "byte 0x0A is a line feed, which a listing cannot carry: it stands for no other character"},
        {"carriage return for a character", "0D=x\n", 1,
         "byte 0x0D is a carriage return, which a listing cannot carry: it stands for no other character"},
        {"Ctrl-Z for a character", "1a=x\n", 1,
         "byte 0x1A is Ctrl-Z, which a listing cannot carry: it stands for no other character"},
        {"a line feed for another byte", "0x80 0x000A\n", 1,
         "U+000A is a line feed, which a listing cannot carry: no byte but 0x0A stands for it"},
        {"Ctrl-Z for another byte", "0x80 0x001A\n", 1,
         "U+001A is Ctrl-Z, which a listing cannot carry: no byte but 0x1A stands for it"},
        {"two characters", "# ok\n80=ch\n", 2, "more than one character in one entry" + GAME},
        {"a tag for a character", "80=<name>\n", 1, "more than one character in one entry" + GAME},
        {"a dual-tile entry", "8081=\xC4\x8C\n", 1, "more than one byte in one entry" + GAME},
        {"a multi-byte mapping line", "0x8140 0x3000\n", 1, "more than one byte in one entry" + GAME},
        {"a sequence of code points", "0x80 0x0041+0x030C\n", 1, "more than one character in one entry" + GAME},
        {"two code points", "0x80 0x0041 0x030C\n", 1, "more than one character in one entry" + GAME},
        {"a code point that decomposes", "0x80 0x0958\n", 1,
         "more than one character (once composed) in one entry" + GAME},
        {"no character after =", "80=\n", 1, NOT_A_MAPPING},
        {"a game-script end token", "/FF=<end>\n", 1, NOT_A_MAPPING},
        {"a word", "0x80 0x010C\nhello\n", 2, NOT_A_MAPPING},
        {"a three-digit byte", "0x800 0x010C\n", 1, NOT_A_MAPPING},
        {"no hex", "0x 0x010C\n", 1, NOT_A_MAPPING},
        {"a code point not in hex", "0x80 U+010C\n", 1, NOT_A_MAPPING},
        {"text after the code point", "0x80 0x010C LATIN\n", 1, NOT_A_MAPPING},
        {"a surrogate", "0x80 0xD800\n", 1, "0xD800 is not a Unicode character"},
        {"beyond Unicode", "0x80 0x110000\n", 1, "0x110000 is not a Unicode character"},
        {"not UTF-8", "80=\xE9\n", 1, "not UTF-8"},
        {"a NUL inside a line", std::string("80=x\0y\n", 7), 1, NOT_A_MAPPING},
        {"a line too long to read", "# ok\n80=" + std::string(600, 'x') + "\n", 2, NOT_A_MAPPING},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new page for each case, so a table from an earlier one cannot affect the check that
        // the page holds none.
        CodePage page;
        std::string name;
        const std::string got = read_table(page, c.content, &name);
        // The whole message is compared, path and line number included, so a change of wording in
        // the reader has to be made here as well.
        EXPECT_EQ(got, "table " + name + ", line " + std::to_string(c.line) + ": " + c.message);
        EXPECT_FALSE(code_page_is_table(page));
    }
}

// When the file as a whole cannot be read there is no line to blame, so the message has the path
// but no line number.
TEST(CharacterTable, FileThatCannotBeRead)
{
    TempDir dir;
    CodePage page;
    char message[512];
    const std::string missing = dir / "none.tbl";
    EXPECT_FALSE(table_read(page, missing.c_str(), message, sizeof message));
    EXPECT_EQ(std::string(message), "table " + missing + ": cannot be read");
    // On some systems a directory can be opened like a file and fails only at the first read, so
    // this can take another path through the reader than the missing file, yet must give the same
    // message.
    EXPECT_FALSE(table_read(page, dir.path.c_str(), message, sizeof message));
    EXPECT_EQ(std::string(message), "table " + dir.path + ": cannot be read");
}

} // namespace
