// Character tables from the command line: a code page's printed table
// lists and patches as the code page does, every byte of a font's own
// table round trips through a listing and a PO file, and a table that
// cannot be one, or that contradicts a PO file, stops the run first.
#include "program_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

const int PAGES[] = {437, 737, 775, 850, 852, 855, 857, 858, 860, 861, 862, 863, 865, 866, 869};


// A printed table's characters, byte to UTF-8; a byte without one is absent.
std::map<int, std::string> parse_table(const std::string& table)
{
    std::map<int, std::string> chars;
    std::size_t at = 0;
    while (at < table.size()) {
        std::size_t end = table.find('\n', at);
        std::string line = table.substr(at, end - at);
        at = end == std::string::npos ? table.size() : end + 1;
        if (line.empty() || line[0] == '#')
            continue;
        const int byte = std::stoi(line.substr(2, 2), nullptr, 16);
        if (line.size() > 5)
            chars[byte] = utf8(std::stol(line.substr(7), nullptr, 16));
    }
    return chars;
}

std::string replace_all(std::string s, const std::string& from, const std::string& to)
{
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

// The code point of the one character in `c`, UTF-8.
long code_point_of(const std::string& c)
{
    const unsigned char lead = static_cast<unsigned char>(c[0]);
    long point = c.size() == 1 ? lead : lead & (0x7F >> c.size());
    for (std::size_t i = 1; i < c.size(); ++i)
        point = (point << 6) | (static_cast<unsigned char>(c[i]) & 0x3F);
    return point;
}

// What a template's X-Character-Table says of a table of the characters
// `chars` (byte to UTF-8, a byte absent without one), named `name`: its
// digest is FNV-1a 64 over each byte's code point in byte order, 4 bytes
// little-endian each, 0xFFFFFFFF for a byte without one.
std::string table_header(const std::string& name, const std::map<int, std::string>& chars)
{
    std::uint64_t h = 0xCBF29CE484222325ULL;
    for (int b = 0; b < 256; ++b) {
        const auto found = chars.find(b);
        const std::uint32_t c =
            found == chars.end() ? 0xFFFFFFFFu : static_cast<std::uint32_t>(code_point_of(found->second));
        for (int i = 0; i < 4; ++i)
            h = (h ^ ((c >> (8 * i)) & 0xFF)) * 0x100000001B3ULL;
    }
    char digest[32];
    std::snprintf(digest, sizeof digest, "%016llx", static_cast<unsigned long long>(h));
    return "X-Character-Table: " + name + "; digest=" + digest;
}

// Records 1 to 255 hold byte N between two letters; then random texts of
// any bytes, and one reference to a prompt file of random bytes.
std::string every_byte_records(std::mt19937& random, std::string& prompt)
{
    std::string records;
    for (int b = 1; b < 256; ++b)
        records += record('0', std::string("x") + static_cast<char>(b) + "y");
    std::uniform_int_distribution<int> byte(1, 255), length(1, 79);
    for (int i = 0; i < 40; ++i) {
        std::string text;
        for (int n = length(random); n > 0; --n) {
            const int b = byte(random);
            if (b != '\n' && b != '\r' && b != 0x1A)
                text += static_cast<char>(b);
        }
        records += record(static_cast<char>('0' + i % 10), text.empty() ? "e" : text);
    }
    prompt.clear();
    while (prompt.size() < 150) {
        const int b = byte(random);
        if (b >= 0x20)
            prompt += static_cast<char>(b);
    }
    records += record('5', "%P\\prm296.");
    return records;
}

// A listing of every record from `first` on, with random texts of the
// page's characters (some long enough for a prompt file), and now and then
// one no code page has.
std::string random_edits(std::mt19937& random, const std::map<int, std::string>& chars, int first, int last)
{
    std::vector<std::string> shown;
    for (const auto& [b, c] : chars)
        if (b >= 0x20 && b != 0x7F && static_cast<unsigned char>(c[0]) >= 0x20 && c != "\xC2\x85")
            shown.push_back(c);
    std::uniform_int_distribution<std::size_t> pick(0, shown.size() - 1);
    std::uniform_int_distribution<int> length(1, 120), rare(0, 29);
    std::string listing;
    for (int number = first; number <= last; ++number) {
        std::string text;
        for (int n = length(random); n > 0; --n)
            text += rare(random) == 0 ? "\xE4\xB8\x80" : shown[pick(random)];
        listing += listing_line(number, '0', text);
    }
    return listing;
}

// What a run under the table prints where the code page's run names the code page.
std::string as_table(const std::string& out, int page, const std::string& table)
{
    return replace_all(out, "code page " + std::to_string(page), "the table " + table);
}

// A run's output without the bytes a table's message names where a
// record holds a byte it has no character for ("..., not listed: 0xD5 at
// column 2 of its text"), which a code page's message does not name.
std::string without_bytes(std::string out)
{
    const std::string said = ", not listed: ";
    for (std::size_t at = out.find(said); at != std::string::npos; at = out.find(said, at))
        out.erase(at + said.size() - 2, out.find('\n', at) - (at + said.size() - 2));
    return out;
}

// For each supported code page, its printed table lists, writes a PO
// template and patches exactly as the code page does, for every byte and
// on random texts.
TEST(Table, PrintedTableIsItsCodePage)
{
    for (int page : PAGES) {
        SCOPED_TRACE(page);
        std::mt19937 random(static_cast<unsigned>(page));
        TempDir dir;
        const std::string cp = "--code-page=" + std::to_string(page);
        const std::string name = "cp" + std::to_string(page) + ".tbl";
        RunResult printed = zeldisas(dir, {"--print-table=" + std::to_string(page)});
        ASSERT_EQ(printed.status, 0);
        EXPECT_EQ(printed.err, "");
        EXPECT_EQ(printed.out.rfind("# Code page " + std::to_string(page) + " ", 0), 0u) << printed.out;
        write_file(dir / name, printed.out);
        const std::string table = "--table=" + name;

        std::string prompt;
        const std::string records = every_byte_records(random, prompt);
        write_file(dir / "REC", record_file(records));
        make_dir(dir / "P");
        write_file(dir / "P/PRM296", prompt);

        RunResult by_page = zeldisas(dir, {cp, "REC", "A.LST"});
        RunResult by_table = zeldisas(dir, {table, "REC", "B.LST"});
        EXPECT_EQ(by_table.status, by_page.status);
        EXPECT_EQ(without_bytes(by_table.out), as_table(by_page.out, page, name));
        EXPECT_EQ(by_table.err, by_page.err);
        EXPECT_TRUE(read_file(dir / "B.LST") == read_file(dir / "A.LST"));

        by_page = zeldisas(dir, {"--po", cp, "REC", "A.pot"});
        by_table = zeldisas(dir, {"--po", table, "REC", "B.pot"});
        EXPECT_EQ(by_table.status, by_page.status);
        EXPECT_EQ(without_bytes(by_table.out), as_table(by_page.out, page, name));
        EXPECT_EQ(by_table.err, by_page.err);
        EXPECT_TRUE(read_file(dir / "B.pot") ==
                    replace_all(read_file(dir / "A.pot"), "X-DOS-Code-Page: " + std::to_string(page),
                                table_header(name, parse_table(printed.out))));

        // The listing edited: every record gets a random text, so that
        // every character of the page is stored, and some are refused.
        const std::string edits = random_edits(random, parse_table(printed.out), 1, 296);
        TempDir other;
        for (const TempDir* d : {&dir, &other}) {
            write_file(*d / "E.LST", edits);
            write_file(*d / "REC", record_file(records));
            if (!file_exists(*d / "P"))
                make_dir(*d / "P");
            write_file(*d / "P/PRM296", prompt);
        }
        write_file(other / name, printed.out);
        RunResult patched_by_page = zelasm(dir, {cp, "E.LST", "REC", "P"});
        RunResult patched_by_table = zelasm(other, {table, "E.LST", "REC", "P"});
        EXPECT_EQ(patched_by_table.status, patched_by_page.status);
        EXPECT_EQ(patched_by_table.out, as_table(patched_by_page.out, page, name));
        EXPECT_TRUE(read_file(other / "REC") == read_file(dir / "REC"));
        EXPECT_TRUE(prompt_files(other) == prompt_files(dir));
        EXPECT_FALSE(read_file(dir / "REC") == record_file(records)); // the edits were applied
    }
}

// Kamenický's letters on 0x80 to 0xAF in the table-file form, over code
// page 437's printed table, and a house for 0x7F as a DOS font shows it.
const char* const CZECH[] = {"Č", "ü", "é", "ď", "ä", "Ď", "Ť", "č", "ě", "Ě", "Ĺ", "Í", "ľ", "ĺ", "Ä", "Á",
                             "É", "ž", "Ž", "ô", "ö", "Ó", "ů", "Ú", "ý", "Ö", "Ü", "Š", "Ľ", "Ý", "Ř", "ť",
                             "á", "í", "ó", "ú", "ň", "Ň", "Ů", "Ô", "š", "ř", "ŕ", "Ŕ", "¼", "§", "«", "»"};

// The custom table's text, and each byte's character in `chars`.
std::string czech_table(const TempDir& dir, std::map<int, std::string>& chars)
{
    const std::string printed = zeldisas(dir, {"--print-table=437"}).out;
    chars = parse_table(printed);
    std::string table = "# A font with Czech letters on 0x80-0xAF\n7F=⌂\n";
    chars[0x7F] = "⌂";
    for (int b = 0x80; b <= 0xAF; ++b) {
        char line[16];
        std::snprintf(line, sizeof line, "%02X=", b);
        table += line + std::string(CZECH[b - 0x80]) + "\n";
        chars[b] = CZECH[b - 0x80];
    }
    std::size_t at = 0;
    while (at < printed.size()) {
        std::size_t end = printed.find('\n', at);
        const std::string line = printed.substr(at, end + 1 - at);
        at = end + 1;
        const int b = line[0] == '0' ? std::stoi(line.substr(2, 2), nullptr, 16) : -1;
        if (b != 0x7F && (b < 0x80 || b > 0xAF))
            table += line;
    }
    return table;
}

std::string bytes_through(const std::map<int, std::string>& chars, const std::string& text)
{
    std::string out;
    for (unsigned char c : text)
        out += chars.at(c);
    return out;
}

// Every byte through a font's own table: listed in UTF-8 as the table
// says, and patched back from a listing and from a PO file byte for byte.
TEST(Table, EveryByteRoundTripsThroughACustomTable)
{
    TempDir dir;
    std::map<int, std::string> chars;
    write_file(dir / "kam.tbl", czech_table(dir, chars));
    std::string records;
    for (int b = 1; b < 256; ++b)
        records += record('0', std::string("x") + static_cast<char>(b) + "y");
    write_file(dir / "REC", record_file(records));

    RunResult listed = zeldisas(dir, {"--table=kam.tbl", "REC", "L.LST"});
    EXPECT_EQ(listed.status, 1); // line feed, carriage return and Ctrl-Z are not listed
    std::string expected, edited;
    std::string patched = record_file(records);
    for (int b = 1; b < 256; ++b) {
        if (b == '\n' || b == '\r' || b == 0x1A)
            continue;
        const std::string text = std::string("x") + static_cast<char>(b) + "y";
        expected += listing_line(b, '0', bytes_through(chars, text));
        const std::string now = std::string(1, static_cast<char>(b)) + "z" + static_cast<char>(b);
        edited += listing_line(b, '0', bytes_through(chars, now));
        patched = with_text(patched, b, now);
    }
    EXPECT_TRUE(read_file(dir / "L.LST") == expected);
    write_file(dir / "E.LST", edited);
    RunResult assembled = zelasm(dir, {"--table=kam.tbl", "E.LST", "REC", "P"});
    EXPECT_EQ(assembled.status, 0) << assembled.out;
    EXPECT_TRUE(read_file(dir / "REC") == patched);

    // Through a PO file: the header names the table; each msgstr is its
    // msgid with "!" added, and lands as the record's bytes with "!" added.
    write_file(dir / "REC", record_file(records));
    RunResult templated = zeldisas(dir, {"--po", "--table", "kam.tbl", "REC", "T.pot"});
    EXPECT_EQ(templated.status, 1); // and 0x04, 0x07, 0x08, 0x0B, 0x0C are left out
    const std::string pot = read_file(dir / "T.pot");
    EXPECT_NE(pot.find("\"" + table_header("kam.tbl", chars) + "\\n\"\n"), std::string::npos) << pot;
    EXPECT_EQ(pot.find("X-DOS-Code-Page"), std::string::npos);
    std::string po;
    std::string last_id;
    std::size_t at = 0;
    while (at < pot.size()) {
        std::size_t end = pot.find('\n', at);
        std::string line = pot.substr(at, end + 1 - at);
        at = end + 1;
        if (line.compare(0, 7, "msgid \"") == 0)
            last_id = line;
        if (line == "msgstr \"\"\n" && last_id != "msgid \"\"\n")
            line = "msgstr" + last_id.substr(5, last_id.size() - 7) + "!\"\n";
        po += line;
    }
    write_file(dir / "T.po", po);
    std::string translated = record_file(records);
    for (int b = 1; b < 256; ++b)
        if (b != '\n' && b != '\r' && b != 0x1A && b != 0x04 && b != 0x07 && b != 0x08 && b != 0x0B && b != 0x0C)
            translated = with_text(translated, b, std::string("x") + static_cast<char>(b) + "y!");
    RunResult applied = zelasm(dir, {"--po", "--table=kam.tbl", "T.po", "REC", "P"});
    EXPECT_EQ(applied.status, 0) << applied.out;
    EXPECT_TRUE(read_file(dir / "REC") == translated);
}

// The record file judges a table as it judges a code page: a listing
// written with code page 437 and read with the font's table stops before
// anything is written, naming the code page that fits.
TEST(Table, TheRecordFileJudgesATable)
{
    TempDir dir;
    std::map<int, std::string> chars;
    write_file(dir / "kam.tbl", czech_table(dir, chars));
    // Bytes that the table and code page 437 read apart, and one line edited.
    const std::string records = record_file(record('0', "Cena 5\x9D") + record('0', "Kr\x87l") + record('0', "ASCII"));
    write_file(dir / "REC", records);
    ASSERT_EQ(zeldisas(dir, {"--code-page=437", "REC", "CP.LST"}).status, 0);
    ASSERT_EQ(zeldisas(dir, {"--table=kam.tbl", "REC", "KAM.LST"}).status, 0);
    for (const char* name : {"CP.LST", "KAM.LST"})
        write_file(dir / name, replace_all(read_file(dir / name), "ASCII", "Text"));
    const struct {
        const char* what;
        std::vector<std::string> args;
        std::string says;
    } rows[] = {
        {"437's listing read with the table", {"--table=kam.tbl", "CP.LST", "REC", "P"},
         "Listing reads as code page 437 (lines #1 and #2 show their records unchanged that way, and would change "
         "under the table kam.tbl): give --code-page=437\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        for (const char* mode : {"--check", "--verbose"}) {
            std::vector<std::string> args = row.args;
            args.insert(args.begin(), mode);
            RunResult r = zelasm(dir, args);
            EXPECT_EQ(r.status, 2) << r.out;
            EXPECT_EQ(r.out, ASM_BANNER + row.says);
            EXPECT_TRUE(read_file(dir / "REC") == records);
        }
    }
    // The font's letters are no code page's: read as 437, its lines are
    // refused one by one and their records keep their texts.
    RunResult refused = zelasm(dir, {"--check", "--code-page=437", "KAM.LST", "REC", "P"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.out.find("U+010D (\xC4\x8D) at column 9 is not in code page 437 in line #2, skipping..."),
              std::string::npos)
        << refused.out;
    // Read as it was written, each applies its one edit.
    for (const auto& args : {std::vector<std::string>{"--table=kam.tbl", "KAM.LST", "REC", "P"},
                             std::vector<std::string>{"--code-page=437", "CP.LST", "REC", "P"}}) {
        write_file(dir / "REC", records);
        RunResult r = zelasm(dir, args);
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_TRUE(read_file(dir / "REC") == with_text(records, 3, "Text"));
    }
}

// A table that cannot be read or is no table, and --table with
// --code-page, stop the tool before it reads or writes anything; the
// environment's code page yields to --table; a relative table is read
// from the directory -C enters, as the other names are.
TEST(Table, OptionsAndStops)
{
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::vector<std::string> env;
        std::string table;     // T.tbl's content
        std::string err;       // the same for both tools but for the name
        int status;
    } cases[] = {
        {"both given", {"--code-page=437", "--table=T.tbl"}, {}, "80=\xC4\x8C\n",
         ": --code-page and --table both given: give one of them\n", 2},
        {"both given, the other way round", {"--table=T.tbl", "--code-page=bytes"}, {}, "80=\xC4\x8C\n",
         ": --code-page and --table both given: give one of them\n", 2},
        {"no such file", {"--table=none.tbl"}, {}, "", ": table none.tbl: cannot be read\n", 2},
        {"a directory", {"--table=D"}, {}, "", ": table D: cannot be read\n", 2},
        {"no table", {"--table=T.tbl"}, {}, "80=\xC4\x8C\n81=\xC4\x8C\n",
         ": table T.tbl, line 2: U+010C (\xC4\x8C) is given twice (first for byte 0x80 in line 1)\n", 2},
        {"the environment's code page yields", {"--table=T.tbl"}, {"ZEL_CODE_PAGE=850"}, "80=\xC4\x8C\n", "", 0},
        {"an unknown environment code page is not read", {"--table=T.tbl"}, {"ZEL_CODE_PAGE=12"}, "80=\xC4\x8C\n", "",
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        make_dir(dir / "D");
        if (!c.table.empty())
            write_file(dir / "T.tbl", c.table);
        const std::string records = record_file(record('0', "a\x80"));
        write_file(dir / "REC", records);
        write_file(dir / "IN.LST", listing_line(1, '0', "b\xC4\x8C"));
        RunOptions options;
        options.env = c.env;
        std::vector<std::string> args = c.args;
        for (const char* name : {"REC", "OUT.LST"})
            args.push_back(name);
        RunResult listed = zeldisas(dir, args, options);
        EXPECT_EQ(listed.status, c.status);
        EXPECT_EQ(listed.err, c.err.empty() ? "" : "zeldisas" + c.err);
        EXPECT_EQ(file_exists(dir / "OUT.LST"), c.status == 0);
        if (c.status == 0) {
            EXPECT_EQ(read_file(dir / "OUT.LST"), listing_line(1, '0', "a\xC4\x8C"));
        }
        args = c.args;
        for (const char* name : {"IN.LST", "REC", "P"})
            args.push_back(name);
        RunResult assembled = zelasm(dir, args, options);
        EXPECT_EQ(assembled.status, c.status);
        EXPECT_EQ(assembled.err, c.err.empty() ? "" : "zelasm" + c.err);
        EXPECT_EQ(file_exists(dir / "P"), c.status == 0);
        EXPECT_EQ(read_file(dir / "REC"), c.status == 0 ? record_file(record('0', "b\x80")) : records);
    }

    // Seen from -C, as the listing is.
    TempDir dir;
    make_dir(dir / "GAME");
    write_file(dir / "GAME/T.tbl", "80=\xC4\x8C\n");
    write_file(dir / "GAME/REC", record_file(record('0', "a\x80")));
    RunResult listed = zeldisas(dir, {"-C", "GAME", "--table=T.tbl", "REC", "../OUT.LST"});
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(read_file(dir / "OUT.LST"), listing_line(1, '0', "a\xC4\x8C"));
    listed = zeldisas(dir, {"--table=T.tbl", "-C", "GAME", "REC", "../OUT.LST"});
    EXPECT_EQ(listed.status, 0) << listed.err;

    // --print-table prints only the table, and only for a code page.
    RunResult printed = zeldisas(dir, {"--print-table", "850"});
    EXPECT_EQ(printed.status, 0);
    EXPECT_EQ(printed.out.find("ZELText"), std::string::npos);
    EXPECT_NE(printed.out.find("\n0x82\t0x00E9\t# \xC3\xA9\n"), std::string::npos);
    EXPECT_EQ(std::count(printed.out.begin(), printed.out.end(), '\n'), 2 + 256);
    printed = zeldisas(dir, {"--print-table=bytes"});
    EXPECT_EQ(printed.status, 2);
    EXPECT_EQ(printed.out, "");
    EXPECT_EQ(printed.err.compare(0, 37, "zeldisas: unknown code page bytes; th"), 0) << printed.err;
    EXPECT_EQ(zelasm(dir, {"--print-table=437"}).status, 2);
}

// What a code page's messages say of the code page, they say of the table.
TEST(Table, MessagesNameTheTable)
{
    TempDir dir;
    write_file(dir / "kam.tbl", "80=\xC4\x8C\n0xFF\n");
    write_file(dir / "REC", record_file(record('0', "a\x80") + record('0', "b\xFF") + record('0', "c")));
    RunResult listed = zeldisas(dir, {"--table=kam.tbl", "REC", "OUT.LST"});
    EXPECT_EQ(listed.status, 1);
    EXPECT_NE(listed.out.find("Record #2 holds a byte with no character in the table kam.tbl, not listed: 0xFF at "
                              "column 2 of its text\n"),
              std::string::npos)
        << listed.out;
    EXPECT_EQ(read_file(dir / "OUT.LST"), listing_line(1, '0', "a\xC4\x8C") + listing_line(3, '0', "c"));

    write_file(dir / "IN.LST", listing_line(1, '0', "\xC4\x8C\xC3\xA9") + listing_line(3, '0', "d"));
    RunResult assembled = zelasm(dir, {"--table=kam.tbl", "IN.LST", "REC", "P"});
    EXPECT_EQ(assembled.status, 1);
    EXPECT_NE(assembled.out.find(error_in_line("U+00E9 (\xC3\xA9) at column 8 is not in the table kam.tbl", 1)),
              std::string::npos)
        << assembled.out;
    EXPECT_EQ(read_file(dir / "REC"), record_file(record('0', "a\x80") + record('0', "b\xFF") + record('0', "d")));
}

// A record left out for bytes the table gives no character is said with
// each such byte and the first column it stands in, in a listing and in a
// template alike; a code page's message stays as it was.
TEST(Table, BytesWithNoCharacterAreNamed)
{
    TempDir dir;
    write_file(dir / "kam.tbl", "80=\xC4\x8C\n0x9B\n");
    make_dir(dir / "P");
    write_file(dir / "P/PRM5", "long text \xF8 and \x80 and \xF9" + std::string(60, '.'));
    const std::string records =
        record_file(record('0', "ab\xF8") + record('0', "\xF8x\xF9\xF8\x9B") + record('\xF8', "typed") +
                    record('\xF8', "\xFA") + record('0', "%P\\prm5.") + record('0', "ok \x80"));
    write_file(dir / "REC", records);
    const std::string said = "holds a byte with no character in the table kam.tbl, not listed: ";
    const char* const expected[] = {
        "Record #1 ", "0xF8 at column 3 of its text\n",
        "Record #2 ", "0xF8 at column 1, 0xF9 at column 3, 0x9B at column 5 of its text\n",
        "Record #3 ", "0xF8 as its type\n",
        "Record #4 ", "0xF8 as its type, 0xFA at column 1 of its text\n",
        "Record #5 ", "0xF8 at column 11, 0xF9 at column 23 of its prompt file's text\n",
    };
    RunResult listed = zeldisas(dir, {"--table=kam.tbl", "REC", "OUT.LST"});
    RunResult templated = zeldisas(dir, {"--po", "--table=kam.tbl", "REC", "OUT.pot"});
    for (const RunResult* r : {&listed, &templated}) {
        EXPECT_EQ(r->status, 1);
        std::string messages;
        for (std::size_t i = 0; i < sizeof expected / sizeof expected[0]; i += 2)
            messages += std::string(expected[i]) + said + expected[i + 1];
        std::string out;
        for (std::size_t at = 0; at < r->out.size();) {
            std::size_t end = r->out.find('\n', at);
            const std::string line = r->out.substr(at, end + 1 - at);
            at = end + 1;
            if (line.find("no character") != std::string::npos)
                out += line.substr(line.rfind('\r') == std::string::npos ? 0 : line.rfind('\r') + 1);
        }
        EXPECT_EQ(out, messages) << r->out;
    }
    EXPECT_EQ(read_file(dir / "OUT.LST"), listing_line(6, '0', "ok \xC4\x8C"));

    // A code page's message names no byte: as it did.
    const std::string page = zeldisas(dir, {"--print-table=857"}).out;
    int hole = -1;
    for (int b = 0x80; b < 256 && hole < 0; ++b)
        if (parse_table(page).count(b) == 0)
            hole = b;
    ASSERT_GE(hole, 0) << page;
    write_file(dir / "REC", record_file(record('0', std::string("a") + static_cast<char>(hole))));
    listed = zeldisas(dir, {"--code-page=857", "REC", "OUT.LST"});
    EXPECT_EQ(listed.status, 1);
    EXPECT_NE(listed.out.find("Record #1 holds a byte with no character in code page 857, not listed\n"),
              std::string::npos)
        << listed.out;
}

// Characters on both sides of what composing changes: precomposed
// letters, the starters marks and vowel signs would compose with, Hangul
// syllables, and the marks, jamo, singletons and exclusions themselves.
const long NEAR_COMPOSITION[] = {
    0x00C0, 0x00C5, 0x00C7, 0x00E0, 0x00E5, 0x00E9, 0x00F1, 0x00FC, 0x0100, 0x010C, 0x010D, 0x011B, 0x0159, 0x0161,
    0x017E, 0x01D5, 0x1E9B, 0x1EA0, 0x1EC7, 0x1F00, 0x1F01, 0x1F70, 0x1FB3, 0x0391, 0x03B1, 0x03C9, 0x0415, 0x0418,
    0x0419, 0x0439, 0x0915, 0x0928, 0x0929, 0x0930, 0x0933, 0x0995, 0x09C7, 0x09CB, 0x0B47, 0x0B4B, 0x0BC6, 0x0CC6,
    0x0CCA, 0x0D46, 0x0DD9, 0x0DDA, 0x1025, 0x1026, 0x1B05, 0x1B06, 0x304B, 0x304C, 0x306F, 0x3070, 0x30AB, 0x30AC,
    0xAC00, 0xAC01, 0xAC1C, 0xD7A3, 0x05D9, 0x05E9, 0x0627, 0x0622, 0x0648, 0x20AC, 0x2020, 0x00A0, 0x1F600, 0xE000,
    0x0300, 0x0301, 0x0308, 0x030C, 0x0327, 0x0342, 0x0345, 0x05B0, 0x05B4, 0x0653, 0x0654, 0x093C, 0x0903, 0x09BE,
    0x09D7, 0x0B3E, 0x0B56, 0x0BBE, 0x0CD5, 0x0D3E, 0x0DCF, 0x102E, 0x1B35, 0x3099, 0x309A, 0x20DD, 0xFE20, 0x1D165,
    0x1100, 0x1161, 0x11A8, 0xA960, 0xD7B0, 0xD7CB, 0x212B, 0x2126, 0x212A, 0x2000, 0x2329, 0x0340, 0x0374, 0x1F71,
    0xF900, 0xFA10, 0x2F800, 0x0958, 0x0F73, 0xFB1D, 0x1D15E, 0x2ADC, 0x0344,
};

// A table of NEAR_COMPOSITION on bytes 0x80 on, in both forms, without
// the lines zeldisas refuses (each refusal names its line), and each of
// its bytes' characters; the code points refused into `refused`.
std::string near_composition_table(const TempDir& dir, std::map<int, std::string>& chars,
                                   std::vector<long>& refused)
{
    std::vector<long> points(std::begin(NEAR_COMPOSITION), std::end(NEAR_COMPOSITION));
    write_file(dir / "EMPTY", record_file(""));
    for (;;) {
        std::string table;
        for (std::size_t i = 0; i < points.size(); ++i) {
            char line[32];
            if (i % 2)
                std::snprintf(line, sizeof line, "0x%02zX\t0x%04lX\n", 0x80 + i, points[i]);
            else
                std::snprintf(line, sizeof line, "%02zX=", 0x80 + i);
            table += line + (i % 2 ? std::string() : utf8(points[i]) + "\n");
        }
        write_file(dir / "near.tbl", table);
        RunResult r = zeldisas(dir, {"--table=near.tbl", "EMPTY", "EMPTY.LST"});
        if (r.status != 2) {
            for (std::size_t i = 0; i < points.size(); ++i)
                chars[static_cast<int>(0x80 + i)] = utf8(points[i]);
            return table;
        }
        const std::string at = "zeldisas: table near.tbl, line ";
        if (r.err.compare(0, at.size(), at) != 0)
            return r.err;
        const std::size_t line = std::stoul(r.err.substr(at.size()));
        refused.push_back(points.at(line - 1));
        points.erase(points.begin() + static_cast<long>(line - 1));
    }
}

// Whatever a table accepts of the characters composing acts on, a listing
// through it reads back unedited with no byte changed: every pair of its
// bytes, and of them and ASCII letters, stands in some record; the
// listing checks as no change and leaves the record file as it was.
TEST(Table, AcceptedEntriesRoundTripThroughAListing)
{
    TempDir dir;
    std::map<int, std::string> chars;
    std::vector<long> refused;
    near_composition_table(dir, chars, refused);
    ASSERT_FALSE(chars.empty()) << read_file(dir / "near.tbl");
    // Both kinds were there: the letters stay, the marks and jamo go.
    for (long c : {0x00C5L, 0x0995L, 0x304BL, 0xAC00L, 0x0915L, 0x1025L})
        EXPECT_EQ(std::count(refused.begin(), refused.end(), c), 0) << std::hex << c;
    for (long c : {0x0301L, 0x09BEL, 0x09C7L, 0x3099L, 0x1161L, 0x1100L, 0x212BL, 0xF900L, 0x0958L})
        EXPECT_EQ(std::count(refused.begin(), refused.end(), c), 1) << std::hex << c;

    std::string bytes = "aeoAEO kK.";
    for (const auto& [b, c] : chars)
        bytes += static_cast<char>(b);
    std::string all;
    for (char x : bytes)
        for (char y : bytes)
            all += std::string(1, x) + y;
    std::string records;
    for (std::size_t at = 0; at < all.size(); at += 76)
        records += record('0', all.substr(at, 76));
    write_file(dir / "REC", record_file(records));
    RunResult listed = zeldisas(dir, {"--table=near.tbl", "REC", "L.LST"});
    ASSERT_EQ(listed.status, 0) << listed.out;
    RunResult checked = zelasm(dir, {"--check", "--table=near.tbl", "L.LST", "REC", "P"});
    EXPECT_EQ(checked.status, 0) << checked.out;
    EXPECT_NE(checked.out.find("0 records and 0 prompt files would change\n"), std::string::npos) << checked.out;
    RunResult applied = zelasm(dir, {"--table=near.tbl", "L.LST", "REC", "P"});
    EXPECT_EQ(applied.status, 0) << applied.out;
    EXPECT_TRUE(read_file(dir / "REC") == record_file(records));
}

// A table's character may be beyond U+FFFF, four bytes of UTF-8: a
// prompt file of the longest text in such characters is listed and read
// back unchanged, and a template names a prompt file spelled in them
// whole, however long the reference.
TEST(Table, CharactersOfFourBytes)
{
    TempDir dir;
    write_file(dir / "emoji.tbl", "80=\xF0\x9F\x98\x80\n");
    make_dir(dir / "P");
    write_file(dir / "P/PRM1", std::string(240, '\x80'));
    write_file(dir / "LONG", record_file(record('0', "%P\\prm1.")));
    RunResult listed = zeldisas(dir, {"--table=emoji.tbl", "LONG", "L.LST"});
    EXPECT_EQ(listed.status, 0) << listed.out;
    std::string shown;
    for (int i = 0; i < 240; ++i)
        shown += "\xF0\x9F\x98\x80";
    EXPECT_EQ(read_file(dir / "L.LST"), listing_line(1, '0', shown));
    RunResult checked = zelasm(dir, {"--check", "--table=emoji.tbl", "L.LST", "LONG", "P"});
    EXPECT_EQ(checked.status, 0) << checked.out;
    EXPECT_NE(checked.out.find("0 records and 0 prompt files would change\n"), std::string::npos) << checked.out;

    const std::string reference = "%" + std::string(70, '\x80') + "\\prm1.";
    write_file(dir / "REC", record_file(record('0', reference)));
    RunResult templated = zeldisas(dir, {"--po", "--table=emoji.tbl", "REC", "T.pot"});
    EXPECT_EQ(templated.status, 1);
    std::string name;
    for (int i = 0; i < 70; ++i)
        name += "\xF0\x9F\x98\x80";
    EXPECT_NE(templated.err.find("Record #1 left out: its prompt file " + name + "\\prm1. does not exist\n"),
              std::string::npos)
        << templated.err;
}

// A PO file's header names its table: without --table, or with a code
// page, the run stops; a table where the header names a code page stops
// too; a table of another name is said, and --check fails on it; another
// table under the same name is caught as a stale entry.
TEST(Table, PoFilesNameTheirTable)
{
    TempDir dir;
    write_file(dir / "kam.tbl", "80=\xC4\x8C\n81=\xC3\xBC\n");
    const std::string records = record_file(record('0', "a\x80") + record('0', "hello"));
    write_file(dir / "REC", records);
    ASSERT_EQ(zeldisas(dir, {"--po", "--table=kam.tbl", "REC", "T.pot"}).status, 0);
    ASSERT_EQ(zeldisas(dir, {"--po", "--code-page=437", "REC", "C.pot"}).status, 0);
    // Record 1 becomes "ü", record 2 "Čau".
    auto translate = [](std::string po) {
        po = replace_all(po, "msgid \"a\xC4\x8C\"\nmsgstr \"\"", "msgid \"a\xC4\x8C\"\nmsgstr \"\xC3\xBC\"");
        po = replace_all(po, "msgid \"a\xC3\x87\"\nmsgstr \"\"", "msgid \"a\xC3\x87\"\nmsgstr \"\xC3\xBC\"");
        return replace_all(po, "msgid \"hello\"\nmsgstr \"\"", "msgid \"hello\"\nmsgstr \"\xC4\x8C" "au\"");
    };
    write_file(dir / "T.po", translate(read_file(dir / "T.pot")));
    write_file(dir / "C.po", translate(read_file(dir / "C.pot")));
    // Each table's characters, and the header line a template gives them.
    std::map<int, std::string> kam, other;
    for (int b = 0; b < 0x80; ++b)
        kam[b] = other[b] = std::string(1, static_cast<char>(b));
    kam[0x80] = other[0x81] = "\xC4\x8C";
    kam[0x81] = other[0x80] = "\xC3\xBC";
    const std::string header = table_header("kam.tbl", kam);
    ASSERT_NE(read_file(dir / "T.po").find("\"" + header + "\\n\"\n"), std::string::npos) << read_file(dir / "T.po");
    write_file(dir / "T0.po", replace_all(read_file(dir / "T.po"), header, "X-Character-Table: kam.tbl"));
    const std::string digest = header.substr(header.size() - 16);
    const std::string other_digest = table_header("kam.tbl", other).substr(header.size() - 16);
    auto other_mapping = [&](const std::string& given) {
        return "The PO file was written with the character table kam.tbl (X-Character-Table in line #3, digest " +
               digest + "), and --table=" + given + " maps other characters (digest " + other_digest +
               "): give the table it was written with, or, where " + given +
               " is that table mended, copy the X-Character-Table line of a template written with zeldisas --po "
               "--table=" + given + " into the PO file's header (msgmerge keeps the old one)\n";
    };
    const std::string applied = record_file(record('0', "\x81") + record('0', "\x80" "au"));

    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string message;   // in what zelasm prints
        int status;
        std::string after;     // the record file afterwards; "": record 1 as it was
    } cases[] = {
        {"no --table", {"T.po"},
         "The PO file was written with the character table kam.tbl (X-Character-Table in line #3): give "
         "--table=kam.tbl, that table's file\n",
         2, records},
        {"a code page", {"--code-page=437", "T.po"},
         "--code-page=437 contradicts the PO file's header in line #3, which says X-Character-Table: kam.tbl: give "
         "--table=kam.tbl, that table's file\n",
         2, records},
        {"a table for a code page's file", {"--table=kam.tbl", "C.po"},
         "--table=kam.tbl contradicts the PO file's header in line #3, which says X-DOS-Code-Page: 437: give "
         "--code-page=437, or none\n",
         2, records},
        {"its table", {"--table=kam.tbl", "T.po"}, "", 0,
         record_file(record('0', "\x81") + record('0', "\x80" "au"))},
        // The header's digest knows the table by what it maps.
        {"a copy of another name", {"--table=copy.tbl", "T.po"}, "", 0, applied},
        {"a copy of another name, checked", {"--check", "--table=copy.tbl", "T.po"}, "", 0, records},
        {"another table of the same name", {"--table=other/kam.tbl", "T.po"}, other_mapping("other/kam.tbl"), 2,
         records},
        {"another table of the same name, checked", {"--check", "--table=other/kam.tbl", "T.po"},
         other_mapping("other/kam.tbl"), 2, records},
        {"another table of another name", {"--table=other/swapped.tbl", "T.po"},
         other_mapping("other/swapped.tbl"), 2, records},
        // A header of a template written before digests: known by name.
        {"an older header, a copy of another name", {"--table=copy.tbl", "T0.po"},
         "Warning: the PO file was written with the character table kam.tbl (X-Character-Table in line #3), and "
         "--table gives copy.tbl: make sure it is the same table\n",
         0, applied},
        {"an older header, a copy of another name, checked", {"--check", "--table=copy.tbl", "T0.po"},
         "Warning: the PO file was written with the character table kam.tbl", 1, records},
        {"an older header, its table", {"--table=kam.tbl", "T0.po"}, "", 0, applied},
        {"an older header, another table of the same name", {"--table=other/kam.tbl", "T0.po"},
         "Record #1 no longer shows the text of the entry in line #", 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(dir / "REC", records);
        write_file(dir / "copy.tbl", "80=\xC4\x8C\n81=\xC3\xBC\n");
        if (!file_exists(dir / "other"))
            make_dir(dir / "other");
        write_file(dir / "other/kam.tbl", "81=\xC4\x8C\n80=\xC3\xBC\n");
        write_file(dir / "other/swapped.tbl", "81=\xC4\x8C\n80=\xC3\xBC\n");
        std::vector<std::string> args = {"--po"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back("REC");
        args.push_back("P");
        RunResult r = zelasm(dir, args);
        EXPECT_EQ(r.status, c.status) << r.out;
        if (!c.message.empty()) {
            EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
        } else {
            EXPECT_EQ(r.out.find("Warning"), std::string::npos) << r.out;
        }
        // Where only record 1 is known: an entry whose msgid is ASCII shows no table.
        if (c.after.empty()) {
            EXPECT_EQ(read_file(dir / "REC").substr(80, 80), records.substr(80, 80));
        } else {
            EXPECT_TRUE(read_file(dir / "REC") == c.after);
        }
    }

    // The table mended: as the message says, the new template's
    // X-Character-Table line in the old header lets the PO file through
    // (its entries then judged against the records as the new table shows them).
    write_file(dir / "REC", records);
    ASSERT_EQ(zeldisas(dir, {"--po", "--table=other/kam.tbl", "REC", "N.pot"}).status, 0);
    const std::string fresh = read_file(dir / "N.pot");
    const std::size_t at = fresh.find("\"X-Character-Table: ");
    ASSERT_NE(at, std::string::npos);
    const std::string line = fresh.substr(at, fresh.find('\n', at) - at);
    EXPECT_EQ(line, "\"" + table_header("kam.tbl", other) + "\\n\"");
    write_file(dir / "M.po", replace_all(read_file(dir / "T.po"), "\"" + header + "\\n\"", line));
    RunResult mended = zelasm(dir, {"--po", "--table=other/kam.tbl", "M.po", "REC", "P"});
    EXPECT_EQ(mended.status, 1) << mended.out;
    EXPECT_NE(mended.out.find("Record #1 no longer shows the text of the entry in line #"), std::string::npos)
        << mended.out;
    EXPECT_TRUE(read_file(dir / "REC") == record_file(record('0', "a\x80") + record('0', "\x81" "au")));
}

} // namespace
