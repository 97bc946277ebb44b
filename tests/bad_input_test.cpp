// Bad input to both programs: each case's message and exit status, and
// nothing changed but what the case allows.
#include "program_fixtures.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

// Bytes of every value but line feed and Ctrl-Z: a single physical line.
std::string binary_bytes(std::size_t n)
{
    // The fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 rng(99);
    std::string bytes;
    while (bytes.size() < n) {
        char c = static_cast<char>(rng() & 0xFF);
        if (c != '\n' && c != '\x1A')
            bytes += c;
    }
    return bytes;
}

const std::string RECORDS = record_file(record('A', "one") + record('B', "two"));

// One run of a program: what it is given, then what it must print, return and leave behind. The
// cases fill it by position, so the order of the fields matters.
struct BadCase {
    const char* name;
    std::function<void(const TempDir&)> setup;  // beyond REC holding RECORDS
    std::vector<std::string> args;
    std::string console;                         // after the banner
    int status;
    std::string records;                         // REC afterwards
    // The assembler cases keep this default and so check that no OUT appeared; an OUT that exists
    // but is empty reads as "" instead.
    std::string listing = "<missing>";           // OUT afterwards
};

void run_cases(const char* program, const std::string& banner, const std::vector<BadCase>& cases)
{
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write_file(dir / "REC", RECORDS);
        // Runs after REC is written, so a case can replace it, as the empty record files do.
        c.setup(dir);
        RunResult r = run_in(dir, program, c.args);
        EXPECT_EQ(r.out, banner + c.console);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(read_file(dir / "REC"), c.records);
        EXPECT_EQ(read_file(dir / "OUT"), c.listing);
    }
}

TEST(BadInput, Assembler)
{
    // The returned function holds its own copy of the bytes, since run_cases calls it after this
    // parameter is gone.
    auto listing = [](std::string bytes) {
        return [bytes](const TempDir& dir) { write_file(dir / "IN.LST", bytes); };
    };
    const std::vector<BadCase> cases = {
        {"a listing of binary bytes", listing(binary_bytes(4096)), {"IN.LST", "REC", "P"},
         error_in_line("Line too long", 1) + done(1), 1, RECORDS},
        {"a line of a megabyte", listing("  1 0 " + std::string(1 << 20, 'm') + "\r\n  2 0 after\r\n"),
         {"IN.LST", "REC", "P"}, error_in_line("Line too long", 1) + done(2), 1,
         record_file(record('A', "one") + record('B', "after"))},
        {"zero bytes only", listing(std::string(100, '\0')), {"IN.LST", "REC", "P"},
         error_in_line("Number/Type Error", 1) + done(1), 1, RECORDS},
        {"the listing is a directory", [](const TempDir& dir) { mkdir((dir / "D").c_str(), 0777); },
         {"D", "REC", "P"}, "Could not open file: D\n", 2, RECORDS},
        {"an empty record file grows", [](const TempDir& dir) {
             write_file(dir / "REC", "");
             write_file(dir / "IN.LST", "  1 0 a\r\n");
         },
         {"IN.LST", "REC", "P"}, done(1), 0, std::string(81, '\0') + record(' ', "a").substr(1)},
    };
    run_cases(ZELASM_PATH, ASM_BANNER, cases);
}

TEST(BadInput, Disassembler)
{
    auto prompt = [](std::string reference, std::string content) {
        return [reference, content](const TempDir& dir) {
            mkdir((dir / "P").c_str(), 0777);
            write_file(dir / "P/prm1", content);
            write_file(dir / "REC", record_file(record('0', reference)));
        };
    };
    // Six characters stand before the text of a line, so the prompt of 90 bytes makes 96 and is
    // listed in place of its reference. The 10 MB prompt cannot fit a line of 255, so the
    // reference itself is listed, still with status 0.
    const std::vector<BadCase> cases = {
        {"an empty record file", [](const TempDir& dir) { write_file(dir / "REC", ""); },
         {"REC", "OUT"}, "\n", 0, "", ""},
        {"a reference through ..", prompt("%P\\..\\P\\prm1.", std::string(90, 'u')), {"REC", "OUT"},
         "1   \r\n", 0, record_file(record('0', "%P\\..\\P\\prm1.")), "  1 0 " + std::string(90, 'u') + "\r\n"},
        {"a prompt file of 10 MB", prompt("%P\\prm1.", std::string(10 << 20, 'g')), {"REC", "OUT"},
         "1   \r\n", 0, record_file(record('0', "%P\\prm1.")), "  1 0 %P\\prm1.\r\n"},
    };
    run_cases(ZELDISAS_PATH, DIS_BANNER, cases);
}

} // namespace
