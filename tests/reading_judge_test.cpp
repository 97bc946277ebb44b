// The record file judges how a listing is read: under a wrong code page,
// as bytes where it is UTF-8, or after an editor saved it as Latin-1 or
// Windows-1252, zelasm stops before it writes anything and names the
// reading that fits; a genuine translation is never stopped.
#include "program_fixtures.h"

#include <gtest/gtest.h>

#include <iconv.h>

#include <algorithm>
#include <functional>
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

// Czech records in code page 852: accents, most of them beside others in
// a text (7 and 9 hold one; 5 is ASCII), and a long text's reference.
const std::vector<std::string> CZECH = {
    "Přepněte tiskárnu",     "Uložit změny? Ještě ne", "Soubor nelze otevřít", "Chyba čtení z disku",
    "Zadejte heslo",         "Žádná data ve výběru",   "Tisk dokončen",        "Vyberte položku ze seznamu",
    "Nastavení",             "Změněno",                "%P\\prm11.",             "Tiskárna: ěří",
};
// Records for a font that shares some letters with code page 852: texts
// that hold only those (1 and 3) show their records read as 852, and the
// others move the rest, each letter the same way.
const std::vector<std::string> SHARING = {
    "Nastavení", "Uložit změny? Ještě ne", "Vítáme vás", "Změněno", "Přečtěte si", "Chyba čtení z disku",
    "Čeština", "Zadejte heslo", "Soubor nelze otevřít",
};
// Records that each hold one accent.
const std::vector<std::string> ONE_ACCENT = {"Tisk dokončen", "Nastavení", "Uložit", "Změna", "Čas", "Soubor již je"};
const std::string PROMPT11 = "Děkujeme, že jste si vybrali náš program. " + std::string(50, '-');

std::string to_852(const std::string& utf8)
{
    bool ok = false;
    std::string s = convert(utf8, "CP852", "UTF-8", ok);
    EXPECT_TRUE(ok) << utf8;
    return s;
}

// A font's own table: code page 852's characters beyond ASCII, each moved
// 37 bytes on; or, as Czech fonts do, keeping á é í ó ú (0xA0 to 0xA3 and
// 0x82) where code page 852 has them and moving the others among
// themselves. Its byte for a character of code page 852.
bool kept_by_font(unsigned char byte_852)
{
    return byte_852 == 0x82 || (byte_852 >= 0xA0 && byte_852 <= 0xA3);
}

unsigned char shifted(unsigned char byte_852, bool shares = false)
{
    if (!shares)
        return static_cast<unsigned char>(0x80 + (byte_852 - 0x80 + 37) % 128);
    if (kept_by_font(byte_852))
        return byte_852;
    unsigned char moved[128];
    int n = 0, at = 0;
    for (int b = 0x80; b < 0x100; ++b)
        if (!kept_by_font(static_cast<unsigned char>(b))) {
            if (b == byte_852)
                at = n;
            moved[n++] = static_cast<unsigned char>(b);
        }
    return moved[(at + 37) % n];
}

std::string shifted_table(const TempDir& dir, bool shares = false)
{
    std::istringstream printed(zeldisas(dir, {"--print-table=852"}).out);
    std::string table, line;
    while (std::getline(printed, line)) {
        const int b = line.rfind("0x", 0) == 0 ? std::stoi(line.substr(2, 2), nullptr, 16) : 0;
        if (b < 0x80) {
            table += line + "\n";
            continue;
        }
        char byte[8];
        std::snprintf(byte, sizeof byte, "0x%02X", shifted(static_cast<unsigned char>(b), shares));
        table += byte + line.substr(4) + "\n";
    }
    return table;
}

// `texts` as records of code page 852, or through the font's table.
void write_czech(const TempDir& dir, const std::vector<std::string>& texts, bool through_table, bool shares = false)
{
    std::string records;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        std::string bytes = to_852(texts[i]);
        for (char& c : bytes)
            if (through_table && static_cast<unsigned char>(c) >= 0x80)
                c = static_cast<char>(shifted(static_cast<unsigned char>(c), shares));
        records += record(static_cast<char>('0' + (i + 1) % 10), bytes);
    }
    write_file(dir / "REC", record_file(records));
    write_file(dir / "T.tbl", shifted_table(dir, shares));
    make_dir(dir / "P");
    write_file(dir / "P/PRM11", to_852(PROMPT11));
}

// `text` with every `from` made `to`.
std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The lines of `text` that `keep` keeps, each made what `edit` makes it.
std::string lines_of(const std::string& text, const std::function<bool(const std::string&)>& keep,
                     const std::function<std::string(const std::string&)>& edit)
{
    std::istringstream in(text);
    std::string line, out;
    while (std::getline(in, line))
        if (keep(line))
            out += edit(line) + "\n";
    return out;
}

// Runs zelasm with `args` planned (--check), dry (-n), then for real: each
// stops with `says` after the banner and exit 2, and nothing is written.
void expect_stopped(const TempDir& dir, const std::vector<std::string>& args, const std::string& says)
{
    const std::string records = read_file(dir / "REC");
    for (const char* mode : {"--check", "-n", "--verbose"}) {
        SCOPED_TRACE(mode);
        std::vector<std::string> run = args;
        run.insert(run.begin(), mode);
        RunResult r = zelasm(dir, run);
        EXPECT_EQ(r.out, ASM_BANNER + says);
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(read_file(dir / "REC") == records);
        EXPECT_EQ(list_dir(dir / "P"), "PRM11");
        EXPECT_EQ(read_file(dir / "P/PRM11"), to_852(PROMPT11));
    }
}

const std::string NOT_852 =
    "Listing was written with another code page or a character table, not code page 852 (lines #1, #2 and #3 "
    "keep their records' ASCII and change every byte beyond it, each byte the same way): give the --code-page or "
    "--table=FILE it was written with\n";

// A listing written through a font's own table and read with code page
// 852 keeps every line's ASCII in its record's places and moves every
// byte beyond it, each byte the same way: no other code page shows a
// record, and yet the run stops before it writes anything, planned or
// run. A proofread never looks so: the accents it fixes are a byte or two
// of a line, beside others it keeps, or the one accent of a line.
TEST(ReadingJudge, AReadingNoOtherExplains)
{
    auto every = [](const std::string&) { return true; };
    auto as_is = [](const std::string& line) { return line; };
    auto e_acute = [](const std::string& line) { return replaced(line, "ě", "é"); };
    auto holds_e_caron = [](const std::string& line) { return line.find("ě") != std::string::npos; };
    const std::map<std::string, std::string> three_fixes = {{"ě", "é"}, {"ř", "ŕ"}, {"í", "ĺ"}};
    auto three_fixed = [&](const std::string& line) {
        std::string s = line;
        for (const auto& [from, to] : three_fixes)
            s = replaced(s, from, to);
        return s;
    };
    auto holds_one_of_three = [&](const std::string& line) { return three_fixed(line) != line; };
    auto other_accent = [](const std::string& line) {
        std::string s = line;
        for (const auto& [from, to] : std::map<std::string, std::string>{
                 {"č", "ć"}, {"í", "ý"}, {"ž", "ź"}, {"ě", "é"}, {"Č", "Ć"}})
            s = replaced(s, from, to);
        return s;
    };
    struct Case {
        const char* name;
        const std::vector<std::string>& texts;
        bool through_table;   // the records are the font's, listed through T.tbl
        bool shares;          // the font keeps á é í ó ú where code page 852 has them
        std::string reading;  // the option the listing is applied with
        std::function<bool(const std::string&)> keep;
        std::function<std::string(const std::string&)> edit;
        bool base;            // with --base=L.LST, the listing as written
        std::string stops;    // "": applied
    } cases[] = {
        {"the table's listing read as 852", CZECH, true, false, "--code-page=852", every, as_is, false, NOT_852},
        {"the table's listing, with an edit, read as 852", CZECH, true, false, "--code-page=852", every,
         [](const std::string& line) { return line.rfind("  5 ", 0) == 0 ? line + " znovu" : line; }, false,
         NOT_852},
        {"a font that shares some letters, its listing read as 852", SHARING, true, true, "--code-page=852", every,
         as_is, false,
         "Listing was written with another code page or a character table, not code page 852 (lines #2, #5 and #7 "
         "keep their records' ASCII and change every byte beyond it, each byte the same way): give the --code-page "
         "or --table=FILE it was written with\n"},
        {"that font's listing read with its table", SHARING, true, true, "--table=T.tbl", every, as_is, false, ""},
        {"the table's listing read with the table", CZECH, true, false, "--table=T.tbl", every, as_is, false, ""},
        {"only the lines whose e caron became e acute", CZECH, false, false, "--code-page=852", holds_e_caron, e_acute,
         false, ""},
        {"only them, with --base", CZECH, false, false, "--code-page=852", holds_e_caron, e_acute, true, ""},
        {"every e caron made e acute, every line listed", CZECH, false, false, "--code-page=852", every, e_acute, false,
         ""},
        {"three accents fixed, beside others kept", CZECH, false, false, "--code-page=852", holds_one_of_three,
         three_fixed, true, ""},
        {"every line's one accent changed", ONE_ACCENT, false, false, "--code-page=852", every, other_accent, false, ""},
        {"every line's one accent changed, with --base", ONE_ACCENT, false, false, "--code-page=852", every,
         other_accent, true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write_czech(dir, c.texts, c.through_table, c.shares);
        ASSERT_EQ(zeldisas(dir, {c.through_table ? "--table=T.tbl" : "--code-page=852", "REC", "L.LST"}).status, 0);
        const std::string listing = lines_of(read_file(dir / "L.LST"), c.keep, c.edit);
        write_file(dir / "IN.LST", listing);
        std::vector<std::string> args = {c.reading, "IN.LST", "REC", "P"};
        if (c.base)
            args.insert(args.begin(), "--base=L.LST");
        if (!c.stops.empty()) {
            expect_stopped(dir, args, c.stops);
            continue;
        }
        // Planned and run, without a word of the reading (a partial
        // listing may warn of the records it leaves out).
        args.insert(args.begin(), "--check");
        RunResult check = zelasm(dir, args);
        EXPECT_LE(check.status, 1);
        EXPECT_EQ(check.out.find("Listing"), std::string::npos) << check.out;
        args.erase(args.begin());
        RunResult r = zelasm(dir, args);
        EXPECT_EQ(r.status, 0) << r.out;
        // Every line lands as it was typed: listed again, the listing as
        // written with the lines edited.
        ASSERT_EQ(zeldisas(dir, {c.reading, "REC", "AGAIN.LST"}).status, 0);
        const auto keep = c.keep;
        const auto edit = c.edit;
        EXPECT_EQ(read_file(dir / "AGAIN.LST"),
                  lines_of(read_file(dir / "L.LST"), every,
                           [&](const std::string& line) { return keep(line) ? edit(line) : line; }));
    }
}

// A PO file translated, each msgstr its msgid with "!" added.
std::string translated(const std::string& pot)
{
    std::istringstream in(pot);
    std::string line, id, po;
    while (std::getline(in, line)) {
        if (line.rfind("msgid \"", 0) == 0)
            id = line;
        if (line == "msgstr \"\"" && id != "msgid \"\"")
            line = "msgstr" + id.substr(5, id.size() - 6) + "!\"";
        po += line + "\n";
    }
    return po;
}

// A PO file whose header names code page 852, made through the font's
// table, is stopped as its listing is; under its own header it applies.
TEST(ReadingJudge, APoFileNoOtherReadingExplains)
{
    TempDir dir;
    write_czech(dir, CZECH, true);
    ASSERT_EQ(zeldisas(dir, {"--po", "--table=T.tbl", "REC", "T.pot"}).status, 0);
    const std::string po = translated(read_file(dir / "T.pot"));
    const std::size_t table = po.find("X-Character-Table: T.tbl");
    ASSERT_NE(table, std::string::npos);
    write_file(dir / "852.po", po.substr(0, table) + "X-DOS-Code-Page: 852" + po.substr(po.find("\\n", table)));
    expect_stopped(dir, {"--po", "852.po", "REC", "P"},
                   "PO file was written with another code page or a character table, not code page 852 (the "
                   "entries in lines #21, #28 and #35 keep their records' ASCII and change every byte beyond it, "
                   "each byte the same way): make its header's X-DOS-Code-Page or X-Character-Table the one it "
                   "was written with\n");
    write_file(dir / "T.po", po);
    RunResult r = zelasm(dir, {"--po", "--table=T.tbl", "T.po", "REC", "P"});
    EXPECT_EQ(r.status, 0) << r.out;
    ASSERT_EQ(zeldisas(dir, {"--table=T.tbl", "REC", "AGAIN.LST"}).status, 0);
    EXPECT_NE(read_file(dir / "AGAIN.LST").find("  2 2 Uložit změny? Ještě ne!\r\n"), std::string::npos);
}

// A listing in UTF-8 of a code page's records that an editor saved in
// the Windows character set of the same alphabet: the run stops, names
// that save, and tells to open the file as it and save it as UTF-8, which
// brings back a listing that applies with no record changed; with another
// code page given, it names the one to give too.
TEST(ReadingJudge, ListingSavedInAWindowsCharacterSet)
{
    struct Case {
        int page;
        const char* charset;
        const char* name;
        std::vector<std::string> texts;
    } cases[] = {
        {852, "CP1250", "Windows-1250", {"Přepněte tiskárnu", "Uložit změny?", "Soubor nelze otevřít", "Konec"}},
        {866, "CP1251", "Windows-1251", {"Привет мир", "Сохранить изменения?", "Файл не найден", "Конец"}},
        {737, "CP1253", "Windows-1253", {"Αποθήκευση αλλαγών;", "Το αρχείο δεν βρέθηκε", "Σφάλμα ανάγνωσης"}},
        {857, "CP1254", "Windows-1254", {"Değişiklikleri kaydet?", "Dosya bulunamadı", "Okuma hatası: ğ"}},
        {862, "CP1255", "Windows-1255", {"שמור שינויים", "הקובץ לא נמצא", "שגיאת קריאה"}},
        {775, "CP1257", "Windows-1257", {"Išsaugoti pakeitimus?", "Failas nerastas: ų", "Skaitymo klaida: ąčęėįšųūž"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::string records;
        for (const std::string& text : c.texts) {
            bool ok = false;
            records += record('1', convert(text, cp(c.page).c_str(), "UTF-8", ok));
            ASSERT_TRUE(ok) << text;
        }
        write_file(dir / "REC", record_file(records));
        make_dir(dir / "P");
        const std::string page = std::to_string(c.page);
        const std::string listing = listed(dir, c.page, "L.LST");
        const std::string saved = saved_as(listing, c.charset);
        bool reopened = false;
        ASSERT_EQ(convert(saved, "UTF-8", c.charset, reopened), listing) << "the save lost a character";
        write_file(dir / "IN.LST", saved);
        const std::string shown = std::string("Listing was saved as ") + c.name +
                                  " (lines #1, #2 and #3 show their records unchanged that way, and would change ";
        const std::string advice = std::string("open it as ") + c.name + " and save it as UTF-8 again";
        const struct {
            std::vector<std::string> options;
            std::string says;
        } runs[] = {
            {{"--code-page=" + page}, shown + "under " + page + "): " + advice + " and give --code-page=" + page + "\n"},
            {{"--code-page=437"}, shown + "under 437): " + advice + " and give --code-page=" + page + "\n"},
            {{}, shown + "as raw bytes): " + advice + " and give --code-page=" + page + "\n"},
        };
        for (const auto& run : runs) {
            std::vector<std::string> args = run.options;
            for (const char* name : {"IN.LST", "REC", "P"})
                args.push_back(name);
            RunResult r = zelasm(dir, args);
            EXPECT_EQ(r.out, ASM_BANNER + run.says);
            EXPECT_EQ(r.status, 2);
            EXPECT_TRUE(read_file(dir / "REC") == record_file(records));
        }
        write_file(dir / "IN.LST", listing);
        RunResult r = zelasm(dir, {"--code-page=" + page, "IN.LST", "REC", "P"});
        EXPECT_EQ(r.out, ASM_BANNER + done(static_cast<long>(c.texts.size())));
        EXPECT_TRUE(read_file(dir / "REC") == record_file(records));
    }
}

// On random record files of a code page's letters: a proofread that
// fixes one or two accents (a byte made another character of the page)
// wherever they stand in the lines it touches, sent as a listing of only
// those lines with --base, is never stopped, and lands as typed.
TEST(ReadingJudge, RandomProofreadsAreNeverStopped)
{
    std::mt19937 rng(20261231);
    const int pages[] = {852, 437, 866, 737};
    for (int round = 0; round < 24; ++round) {
        const int page = pages[round % 4];
        SCOPED_TRACE("round " + std::to_string(round) + ", page " + std::to_string(page));
        // A few of the page's bytes beyond ASCII, as a language uses a few accents.
        std::vector<char> accents;
        while (accents.size() < 6) {
            const char b = static_cast<char>(std::uniform_int_distribution<int>(0x80, 0xFF)(rng));
            bool ok = false;
            convert(std::string(1, b), "UTF-8", cp(page).c_str(), ok);
            if (ok && std::find(accents.begin(), accents.end(), b) == accents.end())
                accents.push_back(b);
        }
        auto pick = [&](const std::vector<char>& from) {
            return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(rng)];
        };
        TempDir dir;
        const int count = std::uniform_int_distribution<int>(4, 30)(rng);
        std::string records;
        for (int n = 1; n <= count; ++n) {
            std::string text = "t";
            for (int k = std::uniform_int_distribution<int>(1, 40)(rng); k > 0; --k)
                text += std::uniform_int_distribution<int>(0, 2)(rng) == 0 ? pick(accents) : 'a' + k % 26;
            records += record(static_cast<char>('0' + n % 10), text);
        }
        write_file(dir / "REC", record_file(records));
        make_dir(dir / "P");
        const std::string base = listed(dir, page, "BASE.LST");
        // One or two accents, each fixed to another of the page's.
        std::map<std::string, std::string> fixes;
        for (int k = std::uniform_int_distribution<int>(1, 2)(rng); k > 0; --k) {
            const char from = pick(accents);
            char to = pick(accents);
            while (to == from)
                to = pick(accents);
            fixes[utf8_of(std::string(1, from), page)] = utf8_of(std::string(1, to), page);
        }
        std::string partial, expected;
        std::istringstream in(base);
        std::string line;
        while (std::getline(in, line)) {
            std::string fixed = line;
            for (const auto& [from, to] : fixes)
                fixed = replaced(fixed, from, to);
            const bool sent = fixed != line && std::uniform_int_distribution<int>(0, 3)(rng) != 0;
            if (sent)
                partial += fixed + "\n";
            expected += (sent ? fixed : line) + "\n";
        }
        write_file(dir / "IN.LST", partial);
        RunResult r = zelasm(dir, {"--code-page=" + std::to_string(page), "--base=BASE.LST", "IN.LST", "REC", "P"});
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(r.out.find("Listing"), std::string::npos) << r.out;
        EXPECT_EQ(listed(dir, page, "AGAIN.LST"), expected);
    }
}

} // namespace
