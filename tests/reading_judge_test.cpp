// The record file judges how a listing is read: under a wrong code page,
// as bytes where it is UTF-8, or after an editor saved it as Latin-1 or
// Windows-1252, zelasm stops before it writes anything and names the
// reading that fits; a genuine translation is never stopped.
#include "program_fixtures.h"

#include <gtest/gtest.h>

#include <iconv.h>

#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Converts all of `in` with iconv; "" with `ok` false where it cannot.
std::string convert(const std::string& in, const char* to, const char* from, bool& ok)
{
    iconv_t cd = iconv_open(to, from);
    std::string out(4 * in.size() + 4, '\0');
    char* src = const_cast<char*>(in.data());
    char* dst = &out[0];
    std::size_t left = in.size(), room = out.size();
    ok = cd != reinterpret_cast<iconv_t>(-1) && iconv(cd, &src, &left, &dst, &room) != static_cast<std::size_t>(-1);
    if (cd != reinterpret_cast<iconv_t>(-1))
        iconv_close(cd);
    out.resize(ok ? out.size() - room : 0);
    return out;
}

std::string cp(int page)
{
    return "CP" + std::to_string(page);
}

// Code-page bytes as UTF-8.
std::string utf8_of(const std::string& bytes, int page)
{
    bool ok = false;
    std::string s = convert(bytes, "UTF-8", cp(page).c_str(), ok);
    EXPECT_TRUE(ok) << "not all in code page " << page;
    return s;
}

// A UTF-8 file saved as an editor saves it in a character set of one byte
// a character: each character it lacks becomes "?".
std::string saved_as(const std::string& utf8, const char* charset)
{
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const unsigned char lead = static_cast<unsigned char>(utf8[i]);
        const std::size_t k = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        bool ok = false;
        const std::string one = convert(utf8.substr(i, k), charset, "UTF-8", ok);
        out += ok ? one : "?";
        i += k;
    }
    return out;
}

// Records in code page 437: yen, cent, florin, accents and box drawing,
// and ASCII; record 8 refers to a prompt file of yen signs.
const std::map<int, std::string> TEXTS = {
    {1, "Preis: 5\x9D"},          {2, "Kosten 3\x9B"},       {3, "Caf\x82 cr\x8A" "me"},
    {4, "\xC9\xCD\xCD\xBB"},      {5, "Hello"},              {6, "\xBA Men\x81 \xBA"},
    {7, "Stra\xE1" "e"},          {8, "%P\\prm8."},          {9, "OK"},
    {10, "\xD5\xCD\xB8 Rahmen"},  {11, "Preis in \x9F"},
};
const std::string PROMPT8 = "Kurs: " + std::string(40, '\x9D') + std::string(40, '-') + " Ende";

void write_fixture(const TempDir& dir)
{
    std::string records;
    for (const auto& [number, text] : TEXTS)
        records += record(static_cast<char>('0' + number % 10), text);
    write_file(dir / "REC", record_file(records));
    make_dir(dir / "P");
    write_file(dir / "P/PRM8", PROMPT8);
}

// The listing zeldisas writes with `page` (0: without one).
std::string listed(const TempDir& dir, int page, const std::string& name)
{
    std::vector<std::string> args = {"REC", name};
    if (page)
        args.insert(args.begin(), "--code-page=" + std::to_string(page));
    RunResult r = zeldisas(dir, args);
    EXPECT_EQ(r.status, 0) << r.out;
    return read_file(dir / name);
}

// `listing` with the lines for the records in `edits` given new texts.
std::string edited(const std::string& listing, const std::map<int, std::string>& edits)
{
    std::istringstream in(listing);
    std::string line, out;
    while (std::getline(in, line)) {
        const int number = std::atoi(line.c_str());
        auto edit = edits.find(number);
        out += edit == edits.end() ? line + "\n" : listing_line(number, line[4], edit->second);
    }
    return out;
}

std::string option_for(int page)
{
    return page ? std::to_string(page) : "bytes";
}

// Every pair of the page a listing was written with, the --code-page
// given and ZEL_CODE_PAGE: what is read right is applied exactly, what is
// read wrong stops before a byte changes, naming the reading that fits.
TEST(ReadingJudge, CodePageMatrix)
{
    struct Written { int page; int wrong; std::map<int, std::string> edits; };
    const Written listings[] = {
        {437, 850, {{3, utf8_of("Caf\x82 au lait", 437)}, {5, "Hallo Welt"}, {9, "5 " + utf8_of("\x9D", 437) + " net"}}},
        {850, 437, {{3, utf8_of("Caf\x82 au lait", 850)}, {5, "Hallo Welt"}, {9, "5 " + utf8_of("\xBE", 850) + " net"}}},
        {0, 437, {{3, "Caf\x82 au lait"}, {5, "Hallo Welt"}, {9, "5 \x9D net"}}},
    };
    for (const auto& w : listings) {
        const std::string right = option_for(w.page), wrong = option_for(w.wrong);
        for (const std::string& given : {std::string(), right, wrong, std::string("bytes")}) {
            for (const std::string& env : {std::string(), right, wrong}) {
                SCOPED_TRACE("written with " + right + ", --code-page=" + given + ", ZEL_CODE_PAGE=" + env);
                TempDir dir;
                write_fixture(dir);
                const std::string before = read_file(dir / "REC");
                const std::string listing = edited(listed(dir, w.page, "L.LST"), w.edits);
                write_file(dir / "IN.LST", listing);
                const std::string reading = !given.empty() ? given : !env.empty() ? env : "bytes";
                RunOptions options;
                if (!env.empty())
                    options.env = {"ZEL_CODE_PAGE=" + env};
                std::vector<std::string> args = {"IN.LST", "REC", "P"};
                if (!given.empty())
                    args.insert(args.begin(), "--code-page=" + given);
                args.insert(args.begin(), "--check");
                RunResult check = zelasm(dir, args, options);
                args.erase(args.begin());
                RunResult r = zelasm(dir, args, options);
                if (reading == right) {
                    EXPECT_EQ(check.status, 0) << check.out;
                    EXPECT_EQ(r.status, 0) << r.out;
                    // Listed again with the page it was written with: the texts as written.
                    EXPECT_EQ(listed(dir, w.page, "AGAIN.LST"), listing);
                    EXPECT_EQ(read_file(dir / "P/PRM8"), PROMPT8);
                } else {
                    for (const RunResult* run : {&check, &r}) {
                        EXPECT_EQ(run->status, 2) << run->out;
                        EXPECT_NE(run->out.find("give --code-page=" + right + "\n"), std::string::npos) << run->out;
                        EXPECT_EQ(run->out.find("skipping"), std::string::npos) << run->out;
                    }
                    EXPECT_TRUE(read_file(dir / "REC") == before);
                    EXPECT_EQ(list_dir(dir / "P"), "PRM8");
                    EXPECT_EQ(read_file(dir / "P/PRM8"), PROMPT8);
                }
            }
        }
    }
}

// The messages themselves, for one mistake of each kind.
TEST(ReadingJudge, SaysWhichReadingFits)
{
    struct Case {
        const char* name;
        int written;                   // the listing's page, 0 for bytes
        std::vector<std::string> options;
        std::string message;
    } cases[] = {
        {"code page 437 read as 850", 437, {"--code-page=850"},
         "Listing reads as code page 437 (lines #1, #2 and #8 show their records unchanged that way, and would "
         "change under 850): give --code-page=437\n"},
        {"code page 850 read as 437", 850, {"--code-page=437"},
         "Listing reads as code page 850 (lines #1, #2 and #8 show their records unchanged that way, and would "
         "change under 437): give --code-page=850\n"},
        {"UTF-8 read as bytes", 437, {"--code-page=bytes"},
         "Listing reads as code page 437 (lines #1, #2 and #3 show their records unchanged that way, and would "
         "change as raw bytes): give --code-page=437\n"},
        {"bytes read as code page 437", 0, {"--code-page=437"},
         "Listing is not UTF-8 (see line #1): if it was written without a code page, give --code-page=bytes\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write_fixture(dir);
        listed(dir, c.written, "IN.LST");
        std::vector<std::string> args = c.options;
        for (const char* name : {"IN.LST", "REC", "P"})
            args.push_back(name);
        RunResult r = zelasm(dir, args);
        EXPECT_EQ(r.out, ASM_BANNER + c.message);
        EXPECT_EQ(r.status, 2);
    }
}

// A UTF-8 listing that an editor saved as Latin-1 or Windows-1252 (box
// drawing lost as "?", "ä" now one byte): however it is read, the run
// stops, says how it was saved and never advises --code-page=bytes.
TEST(ReadingJudge, ListingSavedAsLatin1OrWindows1252)
{
    struct Case { const char* charset; std::string saved; } cases[] = {
        {"ISO-8859-1", "Latin-1 or Windows-1252"},   // nothing in it tells them apart
        {"CP1252", "Windows-1252"},                  // the florin has no byte in Latin-1
    };
    for (const auto& c : cases) {
        for (const std::vector<std::string>& options :
             {std::vector<std::string>{"--code-page=437"}, {"--code-page=850"}, {}, {"--code-page=bytes"}}) {
            SCOPED_TRACE(std::string(c.charset) + (options.empty() ? "" : " " + options[0]));
            TempDir dir;
            write_fixture(dir);
            const std::string before = read_file(dir / "REC");
            write_file(dir / "IN.LST", saved_as(listed(dir, 437, "L.LST"), c.charset));
            std::vector<std::string> args = options;
            for (const char* name : {"IN.LST", "REC", "P"})
                args.push_back(name);
            RunResult r = zelasm(dir, args);
            const std::string in_force = options.empty() || options[0] == "--code-page=bytes"
                                             ? "as raw bytes" : "under " + options[0].substr(12);
            EXPECT_EQ(r.out, ASM_BANNER + "Listing was saved as " + c.saved + " (lines #1, #2 and #3 show their records "
                                 "unchanged that way, and would change " + in_force +
                                 "): save it as UTF-8 again and give --code-page=437\n");
            EXPECT_EQ(r.status, 2);
            EXPECT_TRUE(read_file(dir / "REC") == before);
            EXPECT_EQ(read_file(dir / "P/PRM8"), PROMPT8);
        }
    }
}

// What a translator really does is never stopped, and lands exactly.
TEST(ReadingJudge, GenuineRunsAreNotStopped)
{
    std::map<int, std::string> every_line_beyond_ascii;
    for (const auto& [number, text] : TEXTS)
        if (number == 8 || text.find_first_of(std::string("\x80\xFF", 2)) != std::string::npos)
            every_line_beyond_ascii[number] = "neu: " + utf8_of("\x84\x94\x81 \xC4\xC4 \x9C", 437);
    std::map<int, std::string> decomposed, composed;  // as an editor may save accents, and as they are stored
    for (const int number : {3, 6, 7}) {
        decomposed[number] = "caf" "e\xCC\x81 " + std::to_string(number);
        composed[number] = utf8_of("caf\x82 " + std::to_string(number), 437);
    }
    struct Case {
        const char* name;
        int written;
        std::vector<std::string> options;
        std::map<int, std::string> edits;
        std::map<int, std::string> listed_again = {};  // where the texts list otherwise than typed
    } cases[] = {
        {"an unedited listing", 437, {"--code-page=437"}, {}},
        {"an unedited listing in bytes", 0, {}, {}},
        {"an unedited listing in code page 850", 850, {"--code-page=850"}, {}},
        {"a translation", 437, {"--code-page=437"},
         {{1, "Prix : 5 " + utf8_of("\x9D", 437)}, {4, utf8_of("\xDA\xC4\xC4\xBF", 437)}, {7, "Rue"}}},
        {"every line beyond ASCII retranslated", 437, {"--code-page=437"}, every_line_beyond_ascii},
        {"every line beyond ASCII retranslated, in bytes", 0, {}, {{1, "\x84"}, {2, "\x94\x94"}, {3, "Caf\xC3\xA9"},
         {4, "\xDA\xBF"}, {6, "\xB3"}, {7, "ss"}, {8, "\x9D\x9D"}, {10, "\xC0"}, {11, "\x9F\x9F"}}},
        {"raw code-page bytes typed into a bytes listing", 0, {"--code-page=bytes"},
         {{5, "Gr\x81\xE1" "e"}, {9, "\x9D\x9B\xC9\xBB"}}},
        {"accents saved decomposed", 437, {"--code-page=437"}, decomposed, composed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write_fixture(dir);
        const std::string listing = edited(listed(dir, c.written, "L.LST"), c.edits);
        write_file(dir / "IN.LST", listing);
        std::vector<std::string> args = c.options;
        for (const char* name : {"IN.LST", "REC", "P"})
            args.push_back(name);
        RunResult r = zelasm(dir, args);
        EXPECT_EQ(r.out, ASM_BANNER + done(static_cast<long>(TEXTS.size())));
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(listed(dir, c.written, "AGAIN.LST"), edited(listing, c.listed_again));
    }
}

// On random record files: a listing written with a page, some of its
// lines given new texts in that page's characters, read with the same
// page, is never stopped, and every text lands as written.
TEST(ReadingJudge, RandomTranslationsAreNeverStopped)
{
    std::mt19937 rng(20261224);
    const int pages[] = {437, 850, 852, 866, 0};
    // The bytes a text can hold in each page: a character, not a line end,
    // and not Ctrl-Z.
    std::map<int, std::vector<char>> usable;
    for (int page : pages) {
        for (int b = 0x20; b < 0x100; ++b) {
            bool ok = page == 0;
            if (page)
                convert(std::string(1, static_cast<char>(b)), "UTF-8", cp(page).c_str(), ok);
            if (ok)
                usable[page].push_back(static_cast<char>(b));
        }
    }
    auto pick = [&](int page) {
        const auto& bytes = usable[page];
        return bytes[std::uniform_int_distribution<std::size_t>(0, bytes.size() - 1)(rng)];
    };
    // A text of a random length of the page's bytes: never a prompt
    // reference, never ending in a blank.
    auto text = [&](int page, std::size_t min, std::size_t max) {
        std::string s;
        for (std::size_t n = std::uniform_int_distribution<std::size_t>(min, max)(rng); s.size() < n;) {
            const char b = pick(page);
            if (!(s.empty() && b == '%'))
                s += b;
        }
        while (!s.empty() && s.back() == ' ')
            s.back() = 'x';
        return s;
    };
    for (int round = 0; round < 40; ++round) {
        const int page = pages[std::uniform_int_distribution<int>(0, 4)(rng)];
        SCOPED_TRACE("round " + std::to_string(round) + ", page " + option_for(page));
        TempDir dir;
        const int count = std::uniform_int_distribution<int>(3, 30)(rng);
        std::string records;
        for (int n = 1; n <= count; ++n)
            records += record(static_cast<char>('0' + n % 10), text(page, 0, 60));
        write_file(dir / "REC", record_file(records));
        const std::string original = listed(dir, page, "L.LST");
        // A random subset of lines, or in one round of four every line.
        const bool all = std::uniform_int_distribution<int>(0, 3)(rng) == 0;
        std::map<int, std::string> edits;
        for (int n = 1; n <= count; ++n) {
            if (!all && std::uniform_int_distribution<int>(0, 2)(rng) != 0)
                continue;
            const std::string bytes = text(page, 3, 40);
            edits[n] = page ? utf8_of(bytes, page) : bytes;
        }
        const std::string listing = edited(original, edits);
        write_file(dir / "IN.LST", listing);
        RunResult r = zelasm(dir, {"--code-page=" + option_for(page), "IN.LST", "REC", "P"});
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(r.out.find("Listing"), std::string::npos) << r.out;
        EXPECT_EQ(listed(dir, page, "AGAIN.LST"), listing);
    }
}

} // namespace
