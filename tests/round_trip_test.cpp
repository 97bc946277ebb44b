// zeldisas then zelasm: an unedited listing leaves every file as it was,
// and an edited one changes only the records whose lines were edited.
#include "program_fixtures.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <fcntl.h>

#include <algorithm>

#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int RECORDS = 3000;

struct Fixture {
    TempDir dir;
    std::string records;                          // the record file as generated
    std::map<std::string, std::string> prompts;   // prompt file name -> content
};

// Texts of any bytes but zero, CR, LF and Ctrl-Z; no "%" so that no inline
// text looks like a reference.
std::string random_text(std::mt19937& rng, std::size_t length)
{
    std::string text;
    while (text.size() < length) {
        char c = static_cast<char>(std::uniform_int_distribution<int>(1, 255)(rng));
        if (c != '\r' && c != '\n' && c != '\x1A' && c != '%')
            text += c;
    }
    return text;
}

// Every fourth record refers to a prompt file (named in upper case, as
// files copied off a FAT disk are); the rest hold inline texts.
void generate(Fixture& f)
{
    std::mt19937 rng(1234);
    mkdir((f.dir / "P").c_str(), 0777);
    std::string body;
    for (int n = 1; n <= RECORDS; ++n) {
        char type = static_cast<char>('0' + n % 10);
        if (n % 4 == 0) {
            std::size_t length = std::uniform_int_distribution<std::size_t>(78, 240)(rng);
            std::string name = "PRM" + std::to_string(n);
            f.prompts[name] = random_text(rng, length);
            write_file(f.dir / ("P/" + name), f.prompts[name]);
            body += record(type, "%P\\prm" + std::to_string(n) + ".");
        } else {
            std::string text = random_text(rng, std::uniform_int_distribution<std::size_t>(0, 77)(rng));
            body += record(type, text);
        }
    }
    f.records = record_file(body);
    f.records.replace(0, 80, random_text(rng, 80));
    write_file(f.dir / "REC", f.records);
}

void expect_prompts(const Fixture& f, const std::map<std::string, std::string>& prompts)
{
    std::string names;
    for (const auto& [name, content] : prompts) {
        names += (names.empty() ? "" : " ") + name;
        EXPECT_EQ(read_file(f.dir / ("P/" + name)), content) << name;
    }
    EXPECT_EQ(list_dir(f.dir / "P"), names);
}

// Replaces the text of record n's line in a listing zeldisas wrote.
void edit_line(std::string& listing, int n, const std::string& text)
{
    char head[16];
    std::snprintf(head, sizeof head, "%3d %c ", n, '0' + n % 10);
    std::size_t start = listing.find(std::string("\n") + head);
    ASSERT_NE(start, std::string::npos);
    start += 1 + std::string(head).size();
    listing.replace(start, listing.find("\r\n", start) - start, text);
}

// Each file's inode and modification time, with the times first set to a
// day long past, so that any write shows.
struct Stamp {
    unsigned long inode;
    long long mtime_ns;
    bool operator==(const Stamp& o) const { return inode == o.inode && mtime_ns == o.mtime_ns; }
};

std::map<std::string, Stamp> stamps(const Fixture& f)
{
    std::map<std::string, Stamp> out;
    std::vector<std::string> names = {"REC"};
    for (const auto& [name, content] : f.prompts)
        names.push_back("P/" + name);
    for (const auto& name : names) {
        struct stat st;
        if (stat((f.dir / name).c_str(), &st) == 0)
            out[name] = {static_cast<unsigned long>(st.st_ino),
                         st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec};
    }
    return out;
}

void age_files(const Fixture& f)
{
    const timespec long_ago[2] = {{946684800, 0}, {946684800, 0}}; // 2000-01-01
    utimensat(AT_FDCWD, (f.dir / "REC").c_str(), long_ago, 0);
    for (const auto& [name, content] : f.prompts)
        utimensat(AT_FDCWD, (f.dir / ("P/" + name)).c_str(), long_ago, 0);
}

// The lines a run printed for changed records.
// The report's lines: each record and each prompt file that changes.
std::string change_lines(const std::string& out)
{
    std::string lines;
    // Progress lines end in a carriage return, the report's in a line feed.
    for (std::size_t at = 0; at < out.size();) {
        std::size_t end = out.find_first_of("\r\n", at);
        if (end == std::string::npos)
            break;
        const std::string line = out.substr(at, end + 1 - at);
        if (line.back() == '\n' && (line.rfind("Record #", 0) == 0 || line.rfind("Prompt file ", 0) == 0))
            lines += line;
        at = end + 1;
    }
    return lines;
}

TEST(RoundTrip, UnchangedListingChangesNothing)
{
    SKIP_UNDER_WINE("inodes and nanosecond times are the POSIX host's");
    Fixture f;
    generate(f);
    ASSERT_EQ(zeldisas(f.dir, {"REC", "REC.LST"}).status, 0);
    age_files(f);
    const auto before = stamps(f);
    RunResult r = zelasm(f.dir, {"REC.LST", "REC", "P"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(read_file(f.dir / "REC") == f.records);
    expect_prompts(f, f.prompts);
    // Nothing was written: not one record, not one prompt file.
    EXPECT_TRUE(stamps(f) == before);
}

// A dry run reads everything and writes nothing; it names exactly the
// records that would change, as the real run then does with --verbose.
TEST(RoundTrip, DryRunShowsWhatWouldChange)
{
    SKIP_UNDER_WINE("inodes and nanosecond times are the POSIX host's");
    Fixture f;
    generate(f);
    ASSERT_EQ(zeldisas(f.dir, {"REC", "REC.LST"}).status, 0);
    std::string listing = read_file(f.dir / "REC.LST");
    auto edit = [&](int n, const std::string& text) { edit_line(listing, n, text); };
    edit(5, "short to short");
    edit(6, std::string(120, 'L'));
    edit(12, std::string(200, 'O'));
    write_file(f.dir / "REC.LST", listing);
    age_files(f);
    const auto before = stamps(f);
    const std::string names = list_dir(f.dir.path) + "|" + list_dir(f.dir / "P");

    RunResult dry = zelasm(f.dir, {"--dry-run", "REC.LST", "REC", "P"});
    EXPECT_EQ(dry.status, 0);
    EXPECT_TRUE(stamps(f) == before);
    EXPECT_EQ(list_dir(f.dir.path) + "|" + list_dir(f.dir / "P"), names);
    EXPECT_TRUE(read_file(f.dir / "REC") == f.records);
    const std::string changes = change_lines(dry.out);
    EXPECT_EQ(changes.substr(0, 10), "Record #5:");
    EXPECT_NE(changes.find("Record #6: \""), std::string::npos);
    // Record 12 refers to its prompt file already: only the file changes.
    EXPECT_NE(changes.find("Prompt file P\\prm12.: \"" + f.prompts["PRM12"] + "\" becomes \"" + std::string(200, 'O') +
                           "\"\n"),
              std::string::npos);
    EXPECT_EQ(std::count(changes.begin(), changes.end(), '\n'), 3);
    EXPECT_EQ(dry.out.substr(dry.out.size() - 42), "2 records and 2 prompt files would change\n");

    RunResult real = zelasm(f.dir, {"-v", "REC.LST", "REC", "P"});
    EXPECT_EQ(real.status, 0);
    EXPECT_EQ(change_lines(real.out), changes);
    EXPECT_EQ(real.out.substr(real.out.size() - 37), "2 records and 2 prompt files changed\n");
    // Only what was edited was written.
    auto after = stamps(f);
    EXPECT_FALSE(after.at("REC") == before.at("REC"));
    EXPECT_FALSE(after.at("P/PRM12") == before.at("P/PRM12"));
    after.erase("REC");
    after.erase("P/PRM12");
    auto unchanged = before;
    unchanged.erase("REC");
    unchanged.erase("P/PRM12");
    EXPECT_TRUE(after == unchanged);

    // An editor that garbled every line shows up as every record changed.
    std::string garbled;
    for (int n = 1; n <= RECORDS; ++n)
        garbled += listing_line(n, '0', "garbled");
    write_file(f.dir / "GARBLED.LST", garbled);
    RunResult count = zelasm(f.dir, {"-n", "GARBLED.LST", "REC", "P"});
    EXPECT_EQ(count.out.substr(count.out.size() - 45), "3000 records and 0 prompt files would change\n");
}

TEST(RoundTrip, EditedLinesChangeOnlyTheirRecords)
{
    Fixture f;
    generate(f);
    ASSERT_EQ(zeldisas(f.dir, {"REC", "REC.LST"}).status, 0);
    std::string listing = read_file(f.dir / "REC.LST");

    auto edit = [&](int n, const std::string& text) { edit_line(listing, n, text); };
    const std::string long_text(120, 'L'), other_long(200, 'O');
    edit(5, "short to short");
    edit(6, long_text);          // inline becomes a prompt file
    edit(8, "long to short");    // its prompt file stays, unused
    edit(12, other_long);        // prompt file replaced
    write_file(f.dir / "REC.LST", listing);

    RunResult r = zelasm(f.dir, {"REC.LST", "REC", "P"});
    EXPECT_EQ(r.status, 0);
    std::string expected = f.records;
    expected = with_text(expected, 5, "short to short");
    expected = with_text(expected, 6, "%P\\prm6.");
    expected = with_text(expected, 8, "long to short");
    EXPECT_TRUE(read_file(f.dir / "REC") == expected);
    auto prompts = f.prompts;
    prompts["PRM12"] = other_long;
    prompts["prm6"] = long_text;
    expect_prompts(f, prompts);
}

} // namespace

namespace {

// Records that zelasm appends past the end hold zero bytes, type byte
// included; they list with a blank type and read back like any other.
TEST(RoundTrip, AppendedRecordsCanBeEditedAgain)
{
    TempDir dir;
    write_file(dir / "REC", record_file(record('0', "one") + record('1', "two")));
    write_file(dir / "IN.LST", "  5 0 five\r\n");
    ASSERT_EQ(zelasm(dir, {"IN.LST", "REC", "P"}).status, 0);
    ASSERT_EQ(zeldisas(dir, {"REC", "REC.LST"}).status, 0);
    EXPECT_EQ(read_file(dir / "REC.LST"), "  1 0 one\r\n  2 1 two\r\n  3   \r\n  4   \r\n  5   five\r\n");
    RunResult r = zelasm(dir, {"REC.LST", "REC", "P"});
    EXPECT_EQ(r.status, 0);
    const std::string records = read_file(dir / "REC");
    ASSERT_EQ(records.size(), 80u * 6);
    EXPECT_EQ(records.substr(80 * 5), std::string(1, '\0') + record(' ', "five").substr(1));
}

} // namespace
