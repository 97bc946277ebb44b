// End-to-end runs of the built zeldisas on fixtures written here.
#include "program_fixtures.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

#include <filesystem>
#include <map>
#include <string>

namespace {

// What the console shows for a run that lists `count` records.
std::string progress(int count)
{
    std::string out;
    for (int i = 1; i <= count; ++i)
        out += std::to_string(i) + "   \r";
    return out + "\n";
}

TEST(Zeldisas, MissingArguments)
{
    TempDir dir;
    for (auto args : {std::vector<std::string>{}, std::vector<std::string>{"ZELTEXT."}}) {
        RunResult r = zeldisas(dir, args);
        EXPECT_EQ(r.out, DIS_BANNER + DIS_USAGE + DIS_EXAMPLE);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(list_dir(dir.path), "");
    }
}

// The conventions of a Unix command; nothing is read or written. The help
// text's wording is free: its usage line comes first and it names every
// option.
TEST(Zeldisas, Options)
{
    struct Case { std::vector<std::string> args; std::string out, err; int status; } cases[] = {
        {{"--help"}, "", "", 0},   // out checked by is_help
        {{"-h"}, "", "", 0},
        {{"--version"}, "zeldisas 1.2.0\n", "", 0},
        {{"REC", "OUT", "-n"}, "", "zeldisas: unknown option -n\n" + DIS_USAGE, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        TempDir dir;
        write_file(dir / "REC", record_file(record('0', "a")));
        RunResult r = zeldisas(dir, c.args);
        if (c.args[0] == "--help" || c.args[0] == "-h") {
            EXPECT_TRUE(is_help(r.out, DIS_USAGE, {"--code-page=N", "--code-page=bytes", "--table=FILE", "--print-table=N", "--po", "-C", "--directory",
                                                   "-h", "--help", "--version", "ZEL_CODE_PAGE", "ZEL_DRIVE_C"}));
        } else {
            EXPECT_EQ(r.out, c.out);
        }
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(list_dir(dir.path), "REC");
    }

    TempDir dir;
    write_file(dir / "-REC", record_file(record('0', "a")));
    RunResult r = zeldisas(dir, {"--", "-REC", "-OUT"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_file(dir / "-OUT"), "  1 0 a\r\n");
}

struct ListCase {
    const char* name;
    std::string records;  // the whole record file
    std::string listing;  // as it stands on disk
    int count;            // records listed
};

TEST(Zeldisas, ListsRecords)
{
    const ListCase cases[] = {
        {"header only", record_file(""), "", 0},
        {"shorter than a header", std::string(50, 'H'), "", 0},
        {"three records",
         record_file(record('0', "Welcome") + record('3', "Hello") + record('9', "  indented")),
         "  1 0 Welcome\r\n  2 3 Hello\r\n  3 9   indented\r\n", 3},
        {"blank text and trailing blanks",
         record_file(record('1', "") + record('2', "a b   ")), "  1 1 \r\n  2 2 a b\r\n", 2},
        {"79 non-blank bytes show 78",
         record_file(record('0', std::string(79, 'n'))), "  1 0 " + std::string(78, 'n') + "\r\n", 1},
        {"zero byte ends the text",
         record_file(record('0', std::string("ab\0cd", 5))), "  1 0 ab\r\n", 1},
        {"a zero type byte shows as a blank",
         record_file(record('\0', "t")), "  1   t\r\n", 1},
        {"a record of zero bytes, as the assembler appends them",
         record_file(record('0', "a") + std::string(80, '\0')), "  1 0 a\r\n  2   \r\n", 2},
        {"bytes kept as they are",
         record_file(record('\xB3', "\xE4\xF6\xFC\x1B\t")), "  1 \xB3 \xE4\xF6\xFC\x1B\t\r\n", 1},
        {"short final record counts missing bytes as blanks",
         record_file(record('0', std::string(79, 'p')) + "5short"),
         "  1 0 " + std::string(78, 'p') + "\r\n  2 5 short\r\n", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write_file(dir / "ZELTEXT", c.records);
        RunResult r = zeldisas(dir, {"ZELTEXT.", "ZELTEXT.LST"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, DIS_BANNER + progress(c.count));
        EXPECT_EQ(read_file(dir / "ZELTEXT.LST"), c.listing);
        EXPECT_EQ(list_dir(dir.path), "ZELTEXT ZELTEXT.LST");
    }
}

TEST(Zeldisas, PromptReferences)
{
    TempDir dir;
    mkdir((dir / "prompts").c_str(), 0777);
    const std::string hundred(100, 'h');
    write_file(dir / "prompts/PRM1", hundred);
    write_file(dir / "prompts/PRM3", "first\r\nsecond");
    write_file(dir / "prompts/PRM4", std::string(250, 'L'));   // line would be 256
    write_file(dir / "prompts/PRM5", std::string(249, 'f'));   // line is 255
    write_file(dir / "prompts/PRM6", "");
    write_file(dir / "prompts/PRM7", "upper");
    write_file(dir / "prompts/PRM8", "one line\r\n");
    write_file(dir / "prompts/PRM9", std::string("zero\0byte", 9));
    write_file(dir / "prompts/PRM11", "cut\x1A" "rest");
    write_file(dir / "prompts/PRM12", std::string(255, 'e'));  // not read to its end
    mkdir((dir / "prompts/PRM13").c_str(), 0777);
    write_file(dir / "prompts/PRM16", "carriage\rreturn");
    write_file(dir / "prompts/PRM17", "%PROMPTS\\prm1.");

    struct Ref { std::string stored, listed; } refs[] = {
        {"%PROMPTS\\prm1.", hundred},
        {"%PROMPTS\\prm2.", "%PROMPTS\\prm2."},      // no such file
        {"%PROMPTS\\prm3.", "%PROMPTS\\prm3."},      // two lines
        {"%PROMPTS\\prm4.", "%PROMPTS\\prm4."},      // too long for a listing line
        {"%PROMPTS\\prm5.", std::string(249, 'f')},
        {"%PROMPTS\\Prm6.", "%PROMPTS\\Prm6."},      // empty: the stored case
        {"%PROMPTS\\PRM7.", "upper"},
        {"%PROMPTS\\prm8.", "%PROMPTS\\prm8."},      // ends with a line break
        {"%PROMPTS\\prm9.", "%PROMPTS\\prm9."},      // a zero byte
        {"%PROMPTS\\prm11.", "%PROMPTS\\prm11."},    // a Ctrl-Z
        {"%PROMPTS\\prm16.", "%PROMPTS\\prm16."},    // a carriage return
        {"%PROMPTS\\prm17.", "%PROMPTS\\prm17."},    // a reference itself: kept, not re-pointed
        {"%PROMPTS\\prm12.", "%PROMPTS\\prm12."},
        {"%PROMPTS\\prm13.", "%PROMPTS\\prm13."},    // a directory
        {"%abc", "%abc"},
        {"C:\\prm12.", "C:\\prm12."},
    };
    std::string records, listing;
    int n = 0;
    for (const auto& ref : refs) {
        ++n;
        records += record('2', ref.stored);
        listing += listing_line(n, '2', ref.listed);
    }
    write_file(dir / "ZELTEXT", record_file(records));
    RunResult r = zeldisas(dir, {"ZELTEXT.", "ZELTEXT.LST"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, DIS_BANNER + progress(n));
    EXPECT_EQ(read_file(dir / "ZELTEXT.LST"), listing);
}

TEST(Zeldisas, DriveLetterFromTheEnvironment)
{
    SKIP_UNDER_WINE("on Windows a drive letter is the system's own drive");
    TempDir dir;
    make_dir(dir / "drive");
    make_dir(dir / "drive/ZEL");
    write_file(dir / "drive/ZEL/prm10", "from the drive");
    write_file(dir / "ZELTEXT", record_file(record('2', "%C:\\ZEL\\prm10.")));
    RunOptions options;
    options.env = {"ZEL_DRIVE_C=" + dir / "drive"};
    RunResult r = zeldisas(dir, {"ZELTEXT.", "ZELTEXT.LST"}, options);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_file(dir / "ZELTEXT.LST"), "  1 2 from the drive\r\n");
}

// Every prompt file opened is closed again: with few file handles, a run
// over many references that stay still inlines the last one.
TEST(Zeldisas, ClosesEveryPromptFile)
{
    SKIP_UNDER_WINE("RLIMIT_NOFILE limits Wine itself, not the Windows program");
    TempDir dir;
    std::string records, listing;
    for (int i = 1; i <= 25; ++i) {
        write_file(dir / ("prm" + std::to_string(i)), "two\nlines");
        records += record('0', "%.\\prm" + std::to_string(i) + ".");
        listing += listing_line(i, '0', "%.\\prm" + std::to_string(i) + ".");
    }
    write_file(dir / "prm26", "inlined");
    records += record('0', "%.\\prm26.");
    listing += " 26 0 inlined\r\n";
    write_file(dir / "ZELTEXT", record_file(records));
    RunOptions options;
    options.open_files_limit = 8;
    RunResult r = zeldisas(dir, {"ZELTEXT", "OUT"}, options);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_file(dir / "OUT"), listing);
}

// A byte that would break the listing's line (or end the listing) leaves
// its record out, reported; the records around it are listed.
TEST(Zeldisas, LeavesOutRecordsThatWouldBreakALine)
{
    TempDir dir;
    const char* bad_types = "\n\r\x1A";
    const char* bad_texts[] = {"line\nfeed", "carriage\rreturn", "ctrl\x1Az"};
    std::string records = record('0', "first");
    for (const char* text : bad_texts)
        records += record('0', text);
    for (const char* t = bad_types; *t; ++t)
        records += record(*t, "  7 0 would be record 7");
    std::string listing = "  1 0 first\r\n";
    for (int n = 8; n <= 13; ++n) {
        records += record('0', "good " + std::to_string(n));
        listing += listing_line(n, '0', "good " + std::to_string(n));
    }
    write_file(dir / "ZELTEXT", record_file(records));
    RunResult r = zeldisas(dir, {"ZELTEXT", "OUT"});
    EXPECT_EQ(r.status, 1);
    std::string expected = DIS_BANNER + "1   \r";
    for (int n = 2; n <= 7; ++n)
        expected += std::to_string(n) + "   \rRecord #" + std::to_string(n) + " holds a line break or Ctrl-Z, not listed\n";
    for (int n = 8; n <= 13; ++n)
        expected += std::to_string(n) + "   \r";
    EXPECT_EQ(r.out, expected + "\n");
    EXPECT_EQ(read_file(dir / "OUT"), listing);
}

// A file most of whose records hold line ends is text, a listing given in
// the record file's place, say: nothing is replaced.
TEST(Zeldisas, RefusesATextFileAsTheRecordFile)
{
    TempDir dir;
    std::string listing;
    for (int n = 1; n <= 40; ++n)
        listing += listing_line(n, '0', "a text of record " + std::to_string(n));
    write_file(dir / "ZELTEXT.LST", listing);
    write_file(dir / "ZELTEXT", record_file(record('0', "keep")));
    RunResult r = zeldisas(dir, {"ZELTEXT.LST", "ZELTEXT."});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out.substr(r.out.size() - 32), "\nNot a record file: ZELTEXT.LST\n");
    EXPECT_EQ(read_file(dir / "ZELTEXT"), record_file(record('0', "keep")));
    EXPECT_EQ(read_file(dir / "ZELTEXT.LST"), listing);
    EXPECT_EQ(list_dir(dir.path), "ZELTEXT ZELTEXT.LST");

    // One record of one, broken: not a record file either.
    write_file(dir / "ONE", record_file(record('0', "a\nb")));
    r = zeldisas(dir, {"ONE", "OUT"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(list_dir(dir.path), "ONE ZELTEXT ZELTEXT.LST");
}

TEST(Zeldisas, StopsWhenAFileCannotBeOpened)
{
    struct Case { const char* name; std::vector<std::string> args; std::string message; } cases[] = {
        {"no record file", {"NOTHERE.", "OUT.LST"}, "Could not open file: NOTHERE.\n"},
        {"record file is a directory", {"SUBDIR", "OUT.LST"}, "Could not open file: SUBDIR\n"},
        {"listing in a missing directory", {"ZELTEXT", "NODIR\\OUT.LST"},
         "Could not open file: NODIR\\OUT.LST\n"},
        {"listing is a directory", {"ZELTEXT", "subdir"}, "Could not open file: subdir\n"},
        {"same file in another case", {"ZELTEXT.", "zeltext"}, "Same file given twice: zeltext\n"},
        {"a name of 5000 characters, whole in the message", {std::string(5000, 'r'), "OUT.LST"},
         "Could not open file: " + std::string(5000, 'r') + "\n"},
        {"an empty record file name", {"", "OUT.LST"}, "Empty name given for <ZELTEXTfile>\n"},
        {"an empty listing name", {"ZELTEXT", ""}, "Empty name given for <outputfile>\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string records = record_file(record('0', "keep"));
        write_file(dir / "ZELTEXT", records);
        mkdir((dir / "SUBDIR").c_str(), 0777);
        RunResult r = zeldisas(dir, c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, DIS_BANNER + c.message);
        EXPECT_EQ(list_dir(dir.path), "SUBDIR ZELTEXT");
        EXPECT_EQ(read_file(dir / "ZELTEXT"), records);
    }
}

TEST(Zeldisas, FullDevice)
{
    SKIP_UNDER_WINE("/dev/full is a POSIX device");
    TempDir dir;
    write_file(dir / "ZELTEXT", record_file(record('0', "a") + record('0', "b")));
    RunResult r = zeldisas(dir, {"ZELTEXT", "/dev/full"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, DIS_BANNER + progress(2) + "Could not write file: /dev/full\n");
    EXPECT_EQ(list_dir(dir.path), "ZELTEXT");
}

// A run that fails half-way leaves the old listing, its mode and no
// temporary file; a complete run replaces it and keeps its mode.
TEST(Zeldisas, ReplacesAListingOnlyWhenComplete)
{
    SKIP_UNDER_WINE("Windows files have no permission bits");
    TempDir dir;
    std::string records;
    for (int i = 0; i < 2000; ++i)
        records += record('0', "text " + std::to_string(i));
    write_file(dir / "ZELTEXT", record_file(records));
    write_file(dir / "OUT.LST", "old listing");
    chmod((dir / "OUT.LST").c_str(), 0640);

    RunOptions limited;
    limited.file_size_limit = 4096;
    RunResult r = zeldisas(dir, {"ZELTEXT", "out.lst"}, limited);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out.substr(r.out.size() - 30), "Could not write file: out.lst\n");
    EXPECT_EQ(read_file(dir / "OUT.LST"), "old listing");
    EXPECT_EQ(list_dir(dir.path), "OUT.LST ZELTEXT");

    r = zeldisas(dir, {"ZELTEXT", "out.lst"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(list_dir(dir.path), "OUT.LST ZELTEXT");
    EXPECT_EQ(read_file(dir / "OUT.LST").substr(0, 30), "  1 0 text 0\r\n  2 0 text 1\r\n  ");
    struct stat st;
    ASSERT_EQ(stat((dir / "OUT.LST").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(Zeldisas, WritesToAPipeOrDeviceDirectly)
{
    // Wine shows the pipe behind /dev/stderr to a Windows program as a disk file.
    SKIP_UNDER_WINE("/dev/stderr is a POSIX device; WritesToTheNulDevice is its Windows case");
    TempDir dir;
    write_file(dir / "ZELTEXT", record_file(record('0', "a")));
    RunResult r = zeldisas(dir, {"ZELTEXT", "/dev/stderr"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "  1 0 a\r\n");
}

TEST(Zeldisas, WritesToTheNulDevice)
{
    if (!under_wine())
        GTEST_SKIP() << "NUL is a Windows device";
    TempDir dir;
    write_file(dir / "ZELTEXT", record_file(record('0', "a")));
    RunResult r = zeldisas(dir, {"ZELTEXT", "NUL"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(list_dir(dir.path), "ZELTEXT");
}

TEST(Zeldisas, StopsCountingAt32767Records)
{
    TempDir dir;
    std::string records;
    for (int i = 1; i <= 32768; ++i)
        records += record('0', std::to_string(i));
    write_file(dir / "ZELTEXT", record_file(records));
    RunResult r = zeldisas(dir, {"ZELTEXT", "OUT"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, DIS_BANNER + progress(32767) +
                         "Record file has more than 32767 records, the rest is not listed\n");
    std::string listing = read_file(dir / "OUT");
    EXPECT_EQ(listing.substr(listing.size() - 30), "32766 0 32766\r\n32767 0 32767\r\n");
}

} // namespace

namespace {

// Every file under `root` but a listing that the README's first command
// may have left there, by its path below `root`, to its content.
std::map<std::string, std::string> sample_files(const std::string& root)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        if (entry.is_regular_file())
            files[entry.path().lexically_relative(root).generic_string()] = read_file(entry.path().string());
    files.erase("ZELTEXT.LST");
    return files;
}

// The sample that ships with the project lists as documented: prompt files
// found in another case are inlined, a two-line one and a missing one stay.
// Its texts in code page 437 are listed as the bytes they are, or in UTF-8
// with the code page, and assembling either listing gives back the record
// file and the prompt files byte for byte, and no other file.
TEST(Zeldisas, ListsTheShippedSample)
{
    const std::map<std::string, std::string> shipped = sample_files(EXAMPLES_DIR);
    ASSERT_NE(shipped.at("ZELTEXT.LST.expected"), shipped.at("ZELTEXT.LST.437.expected"))
        << "the sample no longer shows what a code page changes";
    struct Case {
        std::vector<std::string> options;
        std::string expected;
    } cases[] = {
        {{}, "ZELTEXT.LST.expected"},
        {{"--code-page=437"}, "ZELTEXT.LST.437.expected"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        TempDir dir;
        std::filesystem::copy(EXAMPLES_DIR, dir.path, std::filesystem::copy_options::recursive);
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"ZELTEXT.", "ZELTEXT.LST"});
        RunResult listed = zeldisas(dir, args);
        EXPECT_EQ(listed.status, 0);
        EXPECT_EQ(read_file(dir / "ZELTEXT.LST"), shipped.at(c.expected));
        args = c.options;
        args.insert(args.end(), {"ZELTEXT.LST", "ZELTEXT.", "PROMPTS"});
        RunResult assembled = zelasm(dir, args);
        EXPECT_EQ(assembled.status, 0);
        EXPECT_EQ(sample_files(dir.path), shipped);
    }
}

} // namespace

namespace {

// Starts zeldisas on 20,000 records over an old listing "old", and waits
// until it stalls writing its progress to a pipe that no one reads: its
// temporary listing is then open. Returns its process id; `output` is the
// pipe's reading end, to close once it has ended.
int start_stalled_listing(const TempDir& dir, int& output)
{
    std::string records;
    for (int i = 1; i <= 20000; ++i)
        records += record('0', "text " + std::to_string(i));
    write_file(dir / "ZELTEXT", record_file(records));
    write_file(dir / "OUT.LST", "old");
    int pid = start_program(ZELDISAS_PATH, {"ZELTEXT", "OUT.LST"}, dir.path, &output);
    wait_until_full(output);
    return pid;
}

// Ended by a signal while its temporary listing is open, the run leaves
// the old listing as it was and nothing beside it: not after a signal it
// handles, and not after SIGKILL either.
TEST(Zeldisas, ASignalLeavesTheOldListing)
{
    SKIP_UNDER_WINE("POSIX signals are the POSIX host's; Ctrl-C on Windows comes as a console event");
    rlimit no_core = {0, 0};
    setrlimit(RLIMIT_CORE, &no_core); // SIGQUIT would leave a core file
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGKILL}) {
        SCOPED_TRACE(strsignal(sig));
        TempDir dir;
        int output = -1;
        int pid = start_stalled_listing(dir, output);
        kill(pid, sig);
        EXPECT_EQ(wait_program(pid), 128 + sig);
        close(output);
        EXPECT_EQ(list_dir(dir.path), "OUT.LST ZELTEXT");
        EXPECT_EQ(read_file(dir / "OUT.LST"), "old");
    }
}

// Ctrl-C on Windows: the console handler runs on a thread of its own while
// the temporary listing is open, and still removes it.
TEST(Zeldisas, CtrlCLeavesTheOldListing)
{
    if (!under_wine())
        GTEST_SKIP() << "Wine turns SIGINT into Ctrl-C for a Windows program; ASignalLeavesTheOldListing is the POSIX case";
    TempDir dir;
    int output = -1;
    int pid = start_stalled_listing(dir, output);
    ASSERT_NE(list_dir(dir.path), "OUT.LST ZELTEXT"); // the temporary listing is there
    kill(pid, SIGINT);
    wait_program(pid); // its status is Wine's to report, not the program's
    close(output);
    // The handler removes the file while it is open: it goes once its last
    // handle is closed, which the wineserver may do just after the process
    // has gone. A file the handler never removed stays.
    for (int i = 0; i < 200 && list_dir(dir.path) != "OUT.LST ZELTEXT"; ++i)
        usleep(10000);
    EXPECT_EQ(list_dir(dir.path), "OUT.LST ZELTEXT");
    EXPECT_EQ(read_file(dir / "OUT.LST"), "old");
}

// A read-only listing stays read-only when it is replaced: its mode on a
// POSIX host, its attribute on Windows.
TEST(Zeldisas, AReadOnlyListingStaysReadOnly)
{
    TempDir dir;
    write_file(dir / "ZELTEXT", record_file(record('0', "new")));
    write_file(dir / "OUT.LST", "old");
    chmod((dir / "OUT.LST").c_str(), 0444);
    RunResult r = zeldisas(dir, {"ZELTEXT", "OUT.LST"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_file(dir / "OUT.LST"), "  1 0 new\r\n");
    struct stat st;
    ASSERT_EQ(stat((dir / "OUT.LST").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0222, 0u);
    EXPECT_EQ(list_dir(dir.path), "OUT.LST ZELTEXT");
}

// Standard output closed or a pipe no one reads (`| head -c1`): the
// listing is still written whole, and the lost output is reported.
TEST(Zeldisas, LostStandardOutput)
{
    SKIP_UNDER_WINE("closed descriptors and SIGPIPE are the POSIX host's");
    for (bool closed : {true, false}) {
        SCOPED_TRACE(closed ? "closed" : "no reader");
        TempDir dir;
        write_file(dir / "ZELTEXT", record_file(record('0', "a") + record('1', "b")));
        RunOptions options;
        options.stdout_closed = closed;
        options.stdout_unread = !closed;
        RunResult r = zeldisas(dir, {"ZELTEXT", "OUT"}, options);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "Could not write file: standard output\n");
        EXPECT_EQ(read_file(dir / "OUT"), "  1 0 a\r\n  2 1 b\r\n");
        EXPECT_EQ(read_file(dir / "ZELTEXT"), record_file(record('0', "a") + record('1', "b")));
        EXPECT_EQ(list_dir(dir.path), "OUT ZELTEXT");
    }
}

} // namespace
