// The character table reader: both forms of a line, what a table leaves
// out, and every way a file fails to be a table, with the line it names.
#include "../shared/character_table.h"

#include "test_files.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

// Reads `content` as a table file; "" on success, else the message.
std::string read_table(CodePage& page, const std::string& content, std::string* name = nullptr)
{
    TempDir dir;
    // The name is fixed because tests compare it: `page.table_name` and the header value are both
    // expected to say `kam.tbl`.
    const std::string file = dir / "kam.tbl";
    write_file(file, content);
    // Handed back because the reader's messages carry the full path, which a caller cannot know
    // before the directory exists. It is set before the read, so it is there for a refused table
    // too.
    if (name)
        *name = file;
    char message[512];
    // An empty string stands for success here, so a refusal is only noticed if the reader wrote a
    // message.
    return table_read(page, file.c_str(), file.c_str(), message, sizeof message) ? "" : message;
}

// `format` with `value`, as printf writes it.
template <typename T>
std::string hex(const char* format, T value)
{
    // `value` goes through printf's variable arguments unconverted, so its type has to fit
    // `format`: an int for `%02X`, a long for `%04lX`. Output beyond 63 characters would be cut.
    char out[64];
    std::snprintf(out, sizeof out, format, value);
    return out;
}

// Byte `b` as UTF-8 through the page; "-" where it has no character.
std::string shown(CodePage& page, int b)
{
    const char byte = static_cast<char>(b);
    char out[8];
    // The result is a length, not a terminated string, and a negative one means no character. It
    // is tested before the cast to `size_t`, which would turn -1 into a huge length.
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
        // Built with its length, since the converted bytes come without a promise of a terminator.
        return std::string(out, n);
    case FromUtf8::NotInCodePage: {
        char text[64];
        // The column starts at 1 and counts characters, not UTF-8 bytes.
        std::snprintf(text, sizeof text, "refused U+%04lX at %ld", refused.code_point, refused.column);
        return text;
    }
    // Other results share one text that none of the expected strings equals, so they show up as a
    // failed comparison rather than as empty output.
    default:
        return "fails";
    }
}

// One table exercises the accepted syntax together, then is queried in both directions: `shown`
// goes from byte to character, `stored` from character to byte.
TEST(CharacterTable, BothFormsCommentsAndWhatIsNotListed)
{
    CodePage page;
    // The text opens with a UTF-8 byte order mark and mixes CRLF with LF, tabs with spaces, an
    // empty line, both cases of hex digits and indentation. None of these may disturb the entries.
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
    // An ASSERT, because the lookups below mean nothing if the table was refused.
    ASSERT_EQ(read_table(page, table), "");
    EXPECT_TRUE(code_page_is_table(page));
    // The reader was given a full path, but the page keeps only its last component.
    EXPECT_STREQ(page.table_name, "kam.tbl");
    EXPECT_EQ(shown(page, 0x80), "\xC4\x8C");
    EXPECT_EQ(shown(page, 0x81), "\xC3\xBC");
    EXPECT_EQ(shown(page, 0x82), "\xC3\xA9");
    EXPECT_EQ(shown(page, 0x87), "\xC4\x8D");
    EXPECT_EQ(shown(page, 0x9B), "-");
    EXPECT_EQ(shown(page, 0xFF), "-");        // not listed, above 0x7F
    EXPECT_EQ(shown(page, 0x7F), "\x7F");     // not listed, below 0x80
    // Listing an ASCII byte replaces its default meaning: 0x24 now reads as the euro sign and no
    // longer as the dollar sign.
    EXPECT_EQ(shown(page, 0x24), "\xE2\x82\xAC");
    EXPECT_EQ(shown(page, 0x01), "\x01");
    // Back: composed first, each character one byte, the first one missing refused.
    EXPECT_EQ(stored(page, "\xC4\x8C" "e\xCC\x81" "A\xE2\x82\xAC"), "\x80\x82" "A\x24");
    // Byte 0x24 was given to the euro sign, so the dollar sign has no byte left. The letters a and
    // b are not listed and still stand for themselves, which puts the refusal at column 3.
    EXPECT_EQ(stored(page, "ab$"), "refused U+0024 at 3");
    // Being unlisted and above 0x7F, byte 0xFF does not default to U+00FF, so that character has
    // no byte.
    EXPECT_EQ(stored(page, "x\xC3\xBF"), "refused U+00FF at 2");
}

// Each case is one file that must be refused, compared against the whole message. A change of
// wording in the reader therefore has to be made here too.
TEST(CharacterTable, WhatIsNoTable)
{
    const std::string NOT_A_MAPPING = "not a mapping (0xXX 0xYYYY, 0xXX alone, or XX=c)";
    const std::string GAME = ": the dual-tile and multi-byte entries of game-script tables are not supported";
    // For example, were byte 0x80 to stand for U+0301, the bytes of "e" and 0x80 would read as e
    // plus an acute accent. Composing turns that pair into the single character U+00E9, and the
    // two bytes could not be recovered.
    const std::string COMPOSES =
        ": a listing read back composes it with the character before it (NFC), so no byte can stand for it alone";
    struct Case {
        const char* what;
        // A `std::string` rather than a `const char*`, because one case has a NUL inside its line.
        // That case passes its length of 7 explicitly, as construction from a plain literal would
        // stop at the NUL.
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
        // A listing read back is composed: what that would change or
        // combine with the character before it cannot stand for a byte.
        {"a combining mark", "0x80 0x0301\n", 1, "U+0301 (\xE2\x97\x8C\xCC\x81) is a combining mark" + COMPOSES},
        {"a combining mark alone, written", "# ok\n81=\xCC\x81\n", 2,
         "U+0301 (\xE2\x97\x8C\xCC\x81) is a combining mark" + COMPOSES},
        {"a combining mark for an ASCII byte", "0x41 0x0308\n", 1,
         "U+0308 (\xE2\x97\x8C\xCC\x88) is a combining mark" + COMPOSES},
        {"a spacing mark that composes after a letter", "0x80 0x09BE\n", 1,
         "U+09BE (\xE2\x97\x8C\xE0\xA6\xBE) is a combining mark" + COMPOSES},
        {"a spacing mark of class 0", "0x80 0x0903\n", 1,
         "U+0903 (\xE2\x97\x8C\xE0\xA4\x83) is a combining mark" + COMPOSES},
        {"an enclosing mark", "0x80 0x20DD\n", 1, "U+20DD (\xE2\x97\x8C\xE2\x83\x9D) is a combining mark" + COMPOSES},
        {"a mark of the last class", "0x80 0x0345\n", 1,
         "U+0345 (\xE2\x97\x8C\xCD\x85) is a combining mark" + COMPOSES},
        {"a Hangul vowel", "0x80 0x1161\n", 1,
         "U+1161 (\xE2\x97\x8C\xE1\x85\xA1) is a conjoining Hangul letter" + COMPOSES},
        {"a Hangul leading consonant", "80=\xE1\x84\x80\n", 1,
         "U+1100 (\xE2\x97\x8C\xE1\x84\x80) is a conjoining Hangul letter" + COMPOSES},
        {"a Hangul final consonant", "0x80 0x11A8\n", 1,
         "U+11A8 (\xE2\x97\x8C\xE1\x86\xA8) is a conjoining Hangul letter" + COMPOSES},
        {"an extended-A jamo", "0x80 0xA960\n", 1,
         "U+A960 (\xE2\x97\x8C\xEA\xA5\xA0) is a conjoining Hangul letter" + COMPOSES},
        {"an extended-B jamo", "0x80 0xD7FB\n", 1,
         "U+D7FB (\xE2\x97\x8C\xED\x9F\xBB) is a conjoining Hangul letter" + COMPOSES},
        {"a letter and its mark, composed, then the mark alone", "80=e\xCC\x81\n0x81 0x0301\n", 2,
         "U+0301 (\xE2\x97\x8C\xCC\x81) is a combining mark" + COMPOSES},
        {"the Angstrom sign", "0x80 0x212B\n", 1,
         "U+212B (\xE2\x84\xAB) is not in the composed form (NFC) a listing is read back in, which makes it "
         "U+00C5 (\xC3\x85): give that character"},
        {"the Ohm sign, written", "80=\xE2\x84\xA6\n", 1,
         "U+2126 (\xE2\x84\xA6) is not in the composed form (NFC) a listing is read back in, which makes it "
         "U+03A9 (\xCE\xA9): give that character"},
        {"a CJK compatibility ideograph", "0xFF 0xF900\n", 1,
         "U+F900 (\xEF\xA4\x80) is not in the composed form (NFC) a listing is read back in, which makes it "
         "U+8C48 (\xE8\xB1\x88): give that character"},
        {"a mark that composes to another", "0x80 0x0340\n", 1,
         "U+0340 (\xE2\x97\x8C\xCD\x80) is a combining mark" + COMPOSES},
        {"a composition exclusion of one character", "0x80 0x0374\n", 1,
         "U+0374 (\xCD\xB4) is not in the composed form (NFC) a listing is read back in, which makes it "
         "U+02B9 (\xCA\xB9): give that character"},
        {"a composition exclusion of two", "0x80 0xFB1D\n", 1,
         "more than one character (once composed) in one entry" + GAME},
        {"a surrogate", "0x80 0xD800\n", 1, "0xD800 is not a Unicode character"},
        {"beyond Unicode", "0x80 0x110000\n", 1, "0x110000 is not a Unicode character"},
        {"not UTF-8", "80=\xE9\n", 1, "not UTF-8 (saved in another character set?): save the table as UTF-8"},
        {"a NUL inside a line", std::string("80=x\0y\n", 7), 1, NOT_A_MAPPING},
        {"a line too long to read", "# ok\n80=" + std::string(600, 'x') + "\n", 2, NOT_A_MAPPING},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new page for each case, so no state from the previous table can affect the result.
        CodePage page;
        std::string name;
        const std::string got = read_table(page, c.content, &name);
        // The path is taken from `read_table`, since it belongs to the temporary directory of this
        // one read.
        EXPECT_EQ(got, "table " + name + ", line " + std::to_string(c.line) + ": " + c.message);
        // A refusal must not leave the page in use as a table, even where valid lines came before
        // the bad one.
        EXPECT_FALSE(code_page_is_table(page));
    }
}

// A byte listed twice is refused whatever the forms of the two lines, a
// line that gives it no character among them: each form of a byte's line
// against each, for a byte of two hex digits and one of one.
TEST(CharacterTable, AByteListedTwiceInAnyForm)
{
    // Each form for byte `b`, giving character `c` (distinct for each line).
    struct Form {
        const char* what;
        // The same character is passed twice, as UTF-8 in `c` and as a code point in `point`, and
        // each form uses the one it needs or neither. The lambdas capture nothing, which is what
        // lets them convert to this plain function pointer.
        std::string (*line)(int b, const std::string& c, long point);
    };
    const Form forms[] = {
        {"mapping", [](int b, const std::string&, long point) { return hex("0x%02X", b) + hex(" 0x%04lX", point); }},
        {"mapping, lower case", [](int b, const std::string&, long point) {
             // Differs from the first form in its lower-case byte digits, its tab and its trailing
             // comment.
             return hex("0x%02x", b) + hex("\t0x%04lx  # x", point);
         }},
        {"mapping, one digit", [](int b, const std::string&, long point) {
             // Without padding, 0x08 is written `0x8` and U+010C is written `0x10C`. Byte 0x8A
             // still takes two digits, so the short byte form is reached only through 0x08.
             return hex("0x%X", b) + hex(" 0x%lX", point);
         }},
        {"no character", [](int b, const std::string&, long) { return hex("0x%02X", b); }},
        {"no character, a comment", [](int b, const std::string&, long) { return hex("0X%02x\t# none", b); }},
        {"table form", [](int b, const std::string& c, long) { return hex("%02X=", b) + c; }},
        {"table form, one digit, blanks before", [](int b, const std::string& c, long) { return hex("  %x=", b) + c; }},
        {"table form, decomposed", [](int b, const std::string& c, long) {
             // Knows just the two characters this test passes: U+010C becomes C plus a combining
             // caron, and anything else is taken as U+010D and becomes c plus the same caron.
             // Another character in the test would need its own branch.
             return hex("%02x=", b) + (c == "\xC4\x8C" ? "C\xCC\x8C" : "c\xCC\x8C");
         }},
    };
    // 0x8A contains a hex letter, so upper and lower case differ; 0x08 can be written with one
    // digit. With eight forms on either side this makes 8 * 8 * 2 = 128 tables.
    for (int b : {0x8A, 0x08}) {
        for (const Form& first : forms)
            for (const Form& second : forms) {
                SCOPED_TRACE(hex("0x%02X: ", b) + first.what + ", then " + second.what);
                CodePage page;
                std::string name;
                const std::string table = "# two lines for one byte\n" + first.line(b, "\xC4\x8C", 0x010C) + "\n" +
                                          second.line(b, "\xC4\x8D", 0x010D) + "\n";
                const std::string got = read_table(page, table, &name);
                // The message gives the byte as two upper-case digits, whichever form the file
                // used.
                EXPECT_EQ(got, "table " + name + ", line 3: " + hex("byte 0x%02X is given twice (first in line 2)", b));
            }
    }
    // A byte listed as itself, then for another character.
    CodePage page;
    std::string name;
    // The first line only restates the default for 0x41, yet it counts as a listing, so the second
    // line is a duplicate and not an override.
    const std::string got = read_table(page, "0x41 0x0041\n41=\xC4\x8C\n", &name);
    EXPECT_EQ(got, "table " + name + ", line 2: byte 0x41 is given twice (first in line 1)");
}

// The digest is FNV-1a 64 over the 256 code points in byte order, 4 bytes
// little-endian each, 0xFFFFFFFF for none: the same mapping gives the same
// digest in any form and under any name, another mapping another.
TEST(CharacterTable, DigestOfWhatATableMaps)
{
    struct Row {
        const char* what;
        // Restating a default leaves the mapping alone: 0x41 as itself, or 0x81 with no character.
        // A bare 0x7E does change it, because that byte would otherwise stand for itself, so the
        // last row has a digest of its own.
        std::string table;
        std::string digest;  // "": that of the first row
    } rows[] = {
        {"0x80 as U+010C", "80=\xC4\x8C\n", "78462073b98c7612"},
        {"the same in the mapping form, ASCII listed", "0x80\t0x010C\n0x41 0x0041\n0x81\n", ""},
        {"the same written decomposed", "# Czech\n80=C\xCC\x8C\n", ""},
        {"another character", "80=\xC4\x8D\n", "fd2fac790b7d4507"},
        {"the same character on another byte", "81=\xC4\x8C\n", "fd09e20ff2b2634a"},
        {"an ASCII byte given no character", "80=\xC4\x8C\n0x7E\n", "a19a62f3b41fdc3c"},
    };
    // A row with an empty digest is compared with the first row's, so the first row must always
    // have one.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        CodePage page;
        ASSERT_EQ(read_table(page, row.table), "");
        EXPECT_EQ(hex("%016llx", static_cast<long long>(table_digest(page))),
                  row.digest.empty() ? rows[0].digest : row.digest);
        // The header value joins the table's name and its digest, the latter as 16 lower-case hex
        // digits with leading zeros.
        char value[512];
        table_header_value(page, value, sizeof value);
        EXPECT_EQ(std::string(value), "kam.tbl; digest=" + (row.digest.empty() ? rows[0].digest : row.digest));
    }

    // Read back from a header's value: the name alone stays where no digest ends it.
    struct Value {
        const char* value;
        bool digested;
        const char* name;
        // The suffix counts only with exactly 16 hex digits, of either case, at the very end: 15
        // or 17 digits, a trailing space or a letter x leave the value whole. Where a name itself
        // contains `; digest=`, only the last one is split off.
        std::uint64_t digest;
    } values[] = {
        {"kam.tbl; digest=78462073b98c7612", true, "kam.tbl", 0x78462073b98c7612ULL},
        {"kam.tbl; digest=78462073B98C7612", true, "kam.tbl", 0x78462073b98c7612ULL},
        {"my; digest=1; digest=0000000000000001", true, "my; digest=1", 1},
        {"kam.tbl", false, "kam.tbl", 0},
        {"kam.tbl; digest=78462073b98c761", false, "kam.tbl; digest=78462073b98c761", 0},
        {"kam.tbl; digest=78462073b98c76120", false, "kam.tbl; digest=78462073b98c76120", 0},
        {"kam.tbl; digest=78462073b98c7612 ", false, "kam.tbl; digest=78462073b98c7612 ", 0},
        {"kam.tbl; digest=78462073b98c761x", false, "kam.tbl; digest=78462073b98c761x", 0},
    };
    for (const Value& v : values) {
        SCOPED_TRACE(v.value);
        // Copied into a writable buffer because `table_header_digest` edits the value in place,
        // cutting off the digest and leaving the name.
        char value[512];
        std::snprintf(value, sizeof value, "%s", v.value);
        std::uint64_t digest = 0;
        EXPECT_EQ(table_header_digest(value, digest), v.digested);
        EXPECT_STREQ(value, v.name);
        // Without a digest only the return value and the untouched name are checked, not what
        // `digest` then holds.
        if (v.digested) {
            EXPECT_EQ(digest, v.digest);
        }
    }
}

// Reads `lines` as a table, dropping each line it refuses (the one its
// message names) until it reads; the lines refused into `refused`, with why.
void read_dropping_refused(CodePage& page, std::vector<std::string> lines, std::vector<std::string>& refused)
{
    // Each pass either ends the loop or removes one line, so it finishes after at most one read
    // more than there are lines. The content is rebuilt each time so that the reader's line
    // numbers match positions in `lines`.
    for (;;) {
        std::string content, name;
        for (const std::string& line : lines)
            content += line + "\n";
        const std::string got = read_table(page, content, &name);
        if (got.empty())
            return;
        const std::string at = "table " + name + ", line ";
        // A failed ASSERT returns from this function only, not from the test that called it. The
        // caller therefore checks afterwards that the page became a table.
        ASSERT_EQ(got.compare(0, at.size(), at), 0) << got;
        // `stoul` stops at the colon after the number, so "12: byte ..." gives 12.
        const std::size_t line = std::stoul(got.substr(at.size()));
        ASSERT_TRUE(line >= 1 && line <= lines.size()) << got;
        // Recorded before the erase below, which would shift another line into this index.
        refused.push_back(lines[line - 1] + ": " + got.substr(got.find(": ") + 2));
        lines.erase(lines.begin() + static_cast<long>(line - 1));
    }
}

// Every ordered pair of the bytes in `bytes` stored back from its UTF-8
// through `page`: the pairs that change, "" where none does.
std::string pairs_that_change(CodePage& page, const std::string& bytes)
{
    std::string changed;
    for (char x : bytes) {
        // One line per first byte: x then y, for every y.
        std::string line;
        // For bytes A and B the line for A is "AAAB". Putting the pairs in one line saves
        // conversions, and it also sets each y before the next x, so more neighbours are tried
        // than the pairs themselves.
        for (char y : bytes)
            line += std::string(1, x) + y;
        // Large enough for the random test: at most 44 + 128 = 172 bytes give a line of 344
        // characters, or 1376 bytes of UTF-8 at four each.
        char utf8[4096], back[4096];
        const long u = code_page_to_utf8(page, line.data(), line.size(), utf8, sizeof utf8);
        std::size_t n = 0;
        Refused refused;
        // The sign is tested first, so a failed conversion is never cast to a length and passed
        // on.
        const bool back_ok =
            u >= 0 &&
            code_page_from_utf8(page, utf8, static_cast<std::size_t>(u), back, sizeof back, n, refused) == FromUtf8::Ok;
        if (!back_ok || std::string(back, n) != line) {
            // Through `unsigned char`, since where `char` is signed a byte such as 0x80 would
            // otherwise print as 0xFFFFFF80.
            changed += hex("0x%02X ", static_cast<unsigned char>(x));
        }
    }
    return changed;
}

// Random tables, their characters drawn most of all from where composing
// acts (marks, jamo, Indic vowel signs, precomposed letters, singletons,
// exclusions): whatever the reader accepts, every pair of the table's
// bytes, and of them and ASCII, reads back from UTF-8 as it was.
TEST(CharacterTable, WhatATableAcceptsRoundTrips)
{
    // Both ends of each range are included. No range contains surrogates: the one at 0xD7B0 stops
    // at 0xD7FF, just before them.
    const long RANGES[][2] = {
        {0x00A0, 0x024F}, {0x0300, 0x036F}, {0x0370, 0x03FF}, {0x0590, 0x06FF}, {0x0900, 0x0DFF},
        {0x0F00, 0x0FFF}, {0x1000, 0x109F}, {0x1100, 0x11FF}, {0x1B00, 0x1B7F}, {0x1E00, 0x1FFF},
        {0x2000, 0x214F}, {0x2ADC, 0x2ADC}, {0x3040, 0x30FF}, {0xA960, 0xA97F}, {0xAC00, 0xAC60},
        {0xD7B0, 0xD7FF}, {0xF900, 0xFAFF}, {0xFB1D, 0xFB4F}, {0x110B0, 0x1114F}, {0x11300, 0x1137F},
        {0x1D150, 0x1D1FF}, {0x2F800, 0x2FA1F}, {0x10000, 0x10FFFD},
    };
    // The fixed seed makes a run repeatable with the same standard library. The distributions
    // below may draw differently in another library, so nothing here should depend on particular
    // characters.
    std::mt19937 random(29);
    std::uniform_int_distribution<std::size_t> range(0, sizeof RANGES / sizeof RANGES[0] - 1);
    std::uniform_int_distribution<int> form(0, 2);
    std::string ascii;
    // Every third printable character keeps the lines of pairs short while still sampling the
    // whole ASCII range.
    for (int c = 0x20; c < 0x7F; c += 3)
        ascii += static_cast<char>(c);
    // Letters that compose with marks, which the sampling above may miss. Some are now in twice,
    // which does no harm.
    ascii += "aeouAEOUnNkK";
    std::size_t accepted = 0, refused_count = 0;
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        std::vector<std::string> lines;
        for (int b = 0x80; b <= 0xFF; ++b) {
            long c;
            // The range is drawn first and the code point second, so the single character U+2ADC
            // is as likely as the whole of the last range. Noncharacters are drawn again: U+FDD0
            // to U+FDEF, and the last two code points of each plane, such as U+1FFFE and U+1FFFF.
            do {
                const std::size_t r = range(random);
                c = std::uniform_int_distribution<long>(RANGES[r][0], RANGES[r][1])(random);
            } while ((c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE);
            // The syntax is drawn as well, so both mapping spellings and the written character
            // meet the same kinds of code points.
            switch (form(random)) {
            case 0: lines.push_back(hex("0x%02X", b) + hex("\t0x%04lX", c)); break;
            case 1: lines.push_back(hex("0x%02x", b) + hex(" 0x%lx  # x", c)); break;
            default: lines.push_back(hex("%02X=", b) + utf8(c)); break;
            }
        }
        CodePage page;
        std::vector<std::string> refused;
        read_dropping_refused(page, lines, refused);
        ASSERT_TRUE(code_page_is_table(page));
        std::string bytes = ascii;
        // The page itself is asked which bytes kept a character; a byte whose line was dropped has
        // length 0 and is left out.
        for (int b = 0x80; b <= 0xFF; ++b)
            if (page.table_length[b] > 0)
                bytes += static_cast<char>(b);
        accepted += bytes.size() - ascii.size();
        refused_count += refused.size();
        EXPECT_EQ(pairs_that_change(page, bytes), "");
        // The generated lines are all well formed, so a refusal for any other reason, such as "not
        // a mapping", is a failure of the reader.
        for (const std::string& why : refused)
            EXPECT_TRUE(why.find("combining mark") != std::string::npos ||
                        why.find("conjoining Hangul letter") != std::string::npos ||
                        why.find("is not in the composed form") != std::string::npos ||
                        why.find("is given twice") != std::string::npos ||
                        why.find("more than one character") != std::string::npos)
                << why;
    }
    // Both sides were drawn, many times.
    EXPECT_GT(accepted, 2000u);
    // The 40 rounds draw 40 * 128 = 5120 lines. These two bounds keep the test from passing
    // emptily if the reader came to refuse, or accept, nearly everything.
    EXPECT_GT(refused_count, 500u);
}

// Here the failure comes before any line is read, so the message has the path but no line number.
TEST(CharacterTable, FileThatCannotBeRead)
{
    TempDir dir;
    CodePage page;
    char message[512];
    // Only the name is formed; nothing is written there, so opening it must fail.
    const std::string missing = dir / "none.tbl";
    EXPECT_FALSE(table_read(page, missing.c_str(), missing.c_str(), message, sizeof message));
    EXPECT_EQ(std::string(message), "table " + missing + ": cannot be read");
    // A directory in place of a file has to give the same message as a missing one.
    EXPECT_FALSE(table_read(page, dir.path.c_str(), dir.path.c_str(), message, sizeof message));
    EXPECT_EQ(std::string(message), "table " + dir.path + ": cannot be read");
}

} // namespace
