// Listings in UTF-8 for texts in a DOS code page: every byte round trips,
// edits made in UTF-8 are stored as code-page bytes, counted as such, and
// nothing is ever stored as a near character.
#include "program_fixtures.h"

#include <gtest/gtest.h>

#include "../host/code_page.h"

#include <iconv.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// The characters of a UTF-8 text; empty if it is not UTF-8.
std::u32string decode(const std::string& utf8)
{
    iconv_t cd = iconv_open("UTF-32LE", "UTF-8");
    std::u32string out(utf8.size() + 1, U'\0');
    char* in = const_cast<char*>(utf8.data());
    char* to = reinterpret_cast<char*>(&out[0]);
    std::size_t left = utf8.size(), room = out.size() * 4;
    bool ok = iconv(cd, &in, &left, &to, &room) != static_cast<std::size_t>(-1);
    iconv_close(cd);
    if (!ok)
        return U"";
    out.resize((out.size() * 4 - room) / 4);
    return out;
}

std::string bytes(int from, int to)
{
    std::string s;
    for (int b = from; b <= to; ++b)
        s += static_cast<char>(b);
    return s;
}

// Every byte a listing can carry, in texts and as type bytes, and a prompt
// file of bytes above 0x7F: listed in UTF-8 and assembled back, the record
// file and the prompt file are as they were, byte for byte.
TEST(CodePage, EveryByteRoundTrips)
{
    // The control bytes a listing carries: all but line feed, carriage return and Ctrl-Z.
    std::string controls;
    for (int b = 1; b < 0x20; ++b)
        if (b != '\n' && b != '\r' && b != 0x1A)
            controls += static_cast<char>(b);
    controls += '\x7F';
    struct Case { int page; std::vector<std::pair<unsigned char, char32_t>> known; } cases[] = {
        {437, {{0x82, U'\u00E9'}, {0xB3, U'\u2502'}, {0xE1, U'\u00DF'}, {0xFF, U'\u00A0'}}},
        {850, {{0x82, U'\u00E9'}, {0xD5, U'\u0131'}, {0x9B, U'\u00F8'}, {0xFF, U'\u00A0'}}},
        {858, {{0x82, U'\u00E9'}, {0xD5, U'\u20AC'}, {0x9B, U'\u00F8'}, {0xFF, U'\u00A0'}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        const std::string option = "--code-page=" + std::to_string(c.page);
        TempDir dir;
        make_dir(dir / "P");
        const std::string prompt = bytes(0x80, 0xFF).substr(0, 100);
        write_file(dir / "P/PRM4", prompt);
        std::string records = record('0', bytes(0x20, 0x6C)) + record('1', bytes(0x6D, 0xB9)) +
                              record('2', bytes(0xBA, 0xFF)) + record('3', "%P\\prm4.") + record('4', controls);
        for (int type = 0x20; type <= 0xFF; ++type)
            records += record(static_cast<char>(type), "type");
        write_file(dir / "REC", record_file(records));

        RunResult listed = zeldisas(dir, {option, "REC", "L.LST"});
        EXPECT_EQ(listed.status, 0);
        const std::string listing = read_file(dir / "L.LST");
        EXPECT_NE(listing.substr(0, 3), "\xEF\xBB\xBF"); // no byte order mark
        const std::u32string characters = decode(listing);
        ASSERT_FALSE(characters.empty()) << "the listing is not UTF-8";
        for (const auto& [byte, character] : c.known) {
            SCOPED_TRACE(static_cast<int>(byte));
            EXPECT_NE(characters.find(character), std::u32string::npos);
        }

        // Type characters above "9" are refused as ever (the type is never
        // written); every other line is read back as it was listed.
        RunResult assembled = zelasm(dir, {option, "L.LST", "REC", "P"});
        for (int type = 0x20; type <= 0xFF; ++type) {
            std::string error = "Number/Type Error in line #" + std::to_string(5 + type - 0x20 + 1) + ",";
            EXPECT_EQ(assembled.out.find(error) != std::string::npos, type > '9' && type < 0x80) << type;
        }
        EXPECT_EQ(assembled.out.substr(assembled.out.size() - done(5 + 0xE0).size()), done(5 + 0xE0));
        EXPECT_EQ(assembled.status, 1);
        EXPECT_TRUE(read_file(dir / "REC") == record_file(records));
        EXPECT_EQ(read_file(dir / "P/PRM4"), prompt);
        EXPECT_EQ(list_dir(dir / "P"), "PRM4");
    }
}

// An edit in UTF-8 is stored as code-page bytes, and every limit counts
// code-page bytes: the 77/78 spill and the 255-character line.
TEST(CodePage, EditsAreCountedInCodePageBytes)
{
    const std::string e_utf8 = "\xC3\xA9", e_437 = "\x82";
    auto times = [](const std::string& s, int n) {
        std::string out;
        for (int i = 0; i < n; ++i)
            out += s;
        return out;
    };
    TempDir dir;
    write_file(dir / "REC", record_file(record('0', "cafe") + record('0', "b") + record('0', "c") + record('0', "d")));
    write_file(dir / "IN.LST", "  1 0 caf" + e_utf8 + "\r\n  2 0 " + times(e_utf8, 77) + "\r\n  3 0 " +
                                   times(e_utf8, 78) + "\r\n  4 0 " + times(e_utf8, 249) + "\r\n");
    RunResult r = zelasm(dir, {"--code-page=437", "IN.LST", "REC", "P"});
    EXPECT_EQ(r.out, ASM_BANNER + done(4));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_file(dir / "REC"), record_file(record('0', "caf" + e_437) + record('0', times(e_437, 77)) +
                                                  record('0', "%P\\prm3.") + record('0', "%P\\prm4.")));
    EXPECT_EQ(read_file(dir / "P/prm3"), times(e_437, 78));
    EXPECT_EQ(read_file(dir / "P/prm4"), times(e_437, 249));

    // And back: the prompt file's 249 code-page bytes make a line of 255, inlined.
    RunResult listed = zeldisas(dir, {"--code-page=437", "REC", "OUT.LST"});
    EXPECT_EQ(listed.status, 0);
    EXPECT_EQ(read_file(dir / "OUT.LST"), read_file(dir / "IN.LST"));
}

// What cannot be converted exactly is not stored; the run goes on.
TEST(CodePage, RefusedLines)
{
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::vector<std::string> env;
        std::string listing;
        std::string out, err;
        int status;
        std::string first_record;  // record 1's text afterwards
    } cases[] = {
        {"a character the code page has none for", {"--code-page=437", "IN.LST", "REC", "P"}, {},
         "  1 0 5 \xE2\x82\xAC\r\n  2 0 ok\r\n",
         ASM_BANNER + error_in_line("U+20AC (\xE2\x82\xAC) at column 9 is not in code page 437", 1) + done(2), "", 1,
         "old"},
        {"bytes that are not UTF-8", {"--code-page=437", "IN.LST", "REC", "P"}, {},
         "  1 0 \xC3\x28\r\n  2 0 ok\r\n  3 0 \xC3\xA9\r\n", ASM_BANNER + error_in_line("Invalid UTF-8", 1) + done(3), "", 1,
         "old"},
        {"a byte order mark with a code page is skipped", {"--code-page=437", "IN.LST", "REC", "P"}, {},
         "\xEF\xBB\xBF  1 0 caf\xC3\xA9\r\n  2 0 ok\r\n", ASM_BANNER + done(2), "", 0, "caf\x82"},
        {"a byte order mark without one stops the run",
         {"IN.LST", "REC", "P"}, {}, "\xEF\xBB\xBF  1 0 caf\xC3\xA9\r\n  2 0 ok\r\n",
         ASM_BANNER + "Listing is UTF-8 (it starts with a byte order mark): give its code page, for example "
                      "--code-page=437\n",
         "", 2, "old"},
        {"the code page from the environment", {"IN.LST", "REC", "P"}, {"ZEL_CODE_PAGE=850"},
         "  1 0 \xC4\xB1\r\n  2 0 ok\r\n", ASM_BANNER + done(2), "", 0, "\xD5"},
        {"the option wins over the environment", {"--code-page=437", "IN.LST", "REC", "P"}, {"ZEL_CODE_PAGE=850"},
         "  1 0 \xE2\x95\x92\r\n  2 0 ok\r\n", ASM_BANNER + done(2), "", 0, "\xD5"},
        {"an unknown code page", {"--code-page=999", "IN.LST", "REC", "P"}, {}, "  1 0 x\r\n  2 0 ok\r\n", "",
         "zelasm: unknown code page 999; this host has ", 2, "old"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write_file(dir / "REC", record_file(record('0', "old") + record('0', "old 2")));
        write_file(dir / "IN.LST", c.listing);
        RunOptions options;
        options.env = c.env;
        RunResult r = zelasm(dir, c.args, options);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err.substr(0, c.err.size()), c.err);
        EXPECT_EQ(r.status, c.status);
        const std::string records = read_file(dir / "REC");
        EXPECT_EQ(records.substr(81, 79), record(' ', c.first_record).substr(1));
        EXPECT_EQ(records.substr(161, 79), record(' ', c.status == 2 ? "old 2" : "ok").substr(1));
    }
}

// A listing whose lines lost their leading blanks (sed 's/^ *//') is not
// applied where its type column holds neither a digit nor a blank: that
// is the text's first byte, a box character's or a letter's. In its
// columns a type byte beyond ASCII is the record's and reads back.
TEST(CodePage, ALineOutOfItsColumnsTakesNoTextByteForAType)
{
    const std::string records = record('0', "Open") + record('1', "\xC3\xC4 4. Close") + record('\xC3', "x") +
                                record('5', "\x81 5. Help");
    const char* const pages[] = {"--code-page=bytes", "--code-page=437"};
    const char* const modes[] = {"", "--check", "-n", "-v"};
    for (const char* page : pages) {
        for (const char* mode : modes) {
            SCOPED_TRACE(std::string(page) + " " + mode);
            TempDir dir;
            write_file(dir / "REC", record_file(records));
            ASSERT_EQ(zeldisas(dir, {page, "REC", "L.LST"}).status, 0);
            std::vector<std::string> args;
            if (*mode)
                args.push_back(mode);
            args.insert(args.end(), {page, "L.LST", "REC", "P"});
            // Unedited, in its columns, every line reads as its record.
            RunResult unedited = zelasm(dir, args);
            EXPECT_EQ(unedited.out.find("Error"), std::string::npos) << unedited.out;
            EXPECT_EQ(unedited.status, 0);

            std::string stripped;
            const std::string listing = read_file(dir / "L.LST");
            for (std::size_t at = 0; at < listing.size();) {
                const std::size_t end = listing.find('\n', at) + 1;
                const std::size_t start = listing.find_first_not_of(' ', at);
                stripped += listing.substr(start, end - start);
                at = end;
            }
            write_file(dir / "L.LST", stripped);
            RunResult r = zelasm(dir, args);
            for (int line = 1; line <= 4; ++line)
                EXPECT_NE(r.out.find(error_in_line("Number/Type Error", line)), std::string::npos) << line;
            EXPECT_EQ(r.status, 1);
            EXPECT_TRUE(read_file(dir / "REC") == record_file(records));
        }
    }
}

// What python3 prints running `script` with `arg`: its codecs are a
// reading of the published mapping tables that nobody here wrote. False
// where it cannot be run.
bool python(const std::string& script, const std::string& arg, std::string& out)
{
    out.clear();
    FILE* p = popen(("python3 '" + script + "' " + arg + " 2>/dev/null").c_str(), "r");
    if (!p)
        return false;
    char buffer[4096];
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, p)) > 0;)
        out.append(buffer, n);
    return pclose(p) == 0;
}

// Every byte beyond ASCII of every code page reads as Python's codecs read
// it, in the table zeldisas prints of the page: the page each program
// converts with, on the host it runs on.
TEST(CodePage, EveryPageIsThePublishedTable)
{
    TempDir dir;
    write_file(dir / "page.py", "import sys\n"
                                "for b in range(0x80, 0x100):\n"
                                "    try:\n"
                                "        print('0x%02X\\t0x%04X' % (b, ord(bytes([b]).decode(sys.argv[1]))))\n"
                                "    except UnicodeDecodeError:\n"
                                "        print('0x%02X' % b)\n");
    std::string published;
    if (!python(dir / "page.py", "cp437", published))
        GTEST_SKIP() << "no python3";
    for (int number : CODE_PAGE_CANDIDATES) {
        SCOPED_TRACE(number);
        ASSERT_TRUE(python(dir / "page.py", "cp" + std::to_string(number), published));
        RunResult printed = zeldisas(dir, {"--print-table=" + std::to_string(number)});
        if (printed.status != 0 && under_wine())
            continue;  // a page this Wine has no table for
        ASSERT_EQ(printed.status, 0);
        // The printed lines from byte 0x80 on, without the characters shown after them.
        std::string table;
        for (std::size_t at = printed.out.find("\n0x80") + 1; at < printed.out.size();) {
            const std::size_t end = printed.out.find('\n', at);
            const std::string line = printed.out.substr(at, end - at);
            table += line.substr(0, line.find("\t#")) + "\n";
            at = end + 1;
        }
        EXPECT_EQ(table, published);
    }
}

// Code page 858 is 850 with the euro sign at 0xD5. The judge tells them
// apart by the lines that hold the one or the dotless i, and names the
// page that reads as the records; a listing that holds neither reads the
// same both ways, and under another page 850 is named first.
TEST(CodePage, The858ListingIsToldFromThe850One)
{
    const std::string records =
        record_file(record('0', "Preis 5 \xD5") + record('0', "Caf\x82") + record('0', "plain"));
    struct Case {
        int listed, applied;
        std::string out;
        int status;
    } cases[] = {
        {858, 858, done(3), 0},
        {858, 850,
         "Listing reads as code page 858 (line #1 shows its record unchanged that way, and would change under 850): "
         "give --code-page=858\n",
         2},
        {858, 437,
         "Listing reads as code page 858 (line #1 shows its record unchanged that way, and would change under 437): "
         "give --code-page=858\n",
         2},
        {850, 858,
         "Listing reads as code page 850 (line #1 shows its record unchanged that way, and would change under 858): "
         "give --code-page=850\n",
         2},
        {850, 437,
         "Listing reads as code page 850 (line #1 shows its record unchanged that way, and would change under 437): "
         "give --code-page=850\n",
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.listed) + " applied as " + std::to_string(c.applied));
        TempDir dir;
        write_file(dir / "REC", records);
        ASSERT_EQ(zeldisas(dir, {"--code-page=" + std::to_string(c.listed), "REC", "L.LST"}).status, 0);
        RunResult r = zelasm(dir, {"--code-page=" + std::to_string(c.applied), "L.LST", "REC", "P"});
        EXPECT_EQ(r.out, ASM_BANNER + c.out);
        EXPECT_EQ(r.status, c.status);
        EXPECT_TRUE(read_file(dir / "REC") == records);
    }
    // Without the byte that tells them apart, under 437 the listing reads as 850.
    TempDir dir;
    const std::string plain = record_file(record('0', "Caf\x82") + record('0', "\xD0\xE7"));  // "ðþ"
    write_file(dir / "REC", plain);
    ASSERT_EQ(zeldisas(dir, {"--code-page=858", "REC", "L.LST"}).status, 0);
    RunResult r = zelasm(dir, {"--code-page=437", "L.LST", "REC", "P"});
    EXPECT_EQ(r.out, ASM_BANNER + "Listing reads as code page 850 (line #2 shows its record unchanged that way, and "
                                  "would change under 437): give --code-page=850\n");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(zelasm(dir, {"--code-page=850", "L.LST", "REC", "P"}).status, 0);
    EXPECT_TRUE(read_file(dir / "REC") == plain);
}

// Without a code page nothing changes: the bytes are the listing's.
TEST(CodePage, WithoutOneBytesStayBytes)
{
    TempDir dir;
    write_file(dir / "REC", record_file(record('0', "caf\x82")));
    EXPECT_EQ(zeldisas(dir, {"REC", "OUT"}).status, 0);
    EXPECT_EQ(read_file(dir / "OUT"), "  1 0 caf\x82\r\n");
}

} // namespace
