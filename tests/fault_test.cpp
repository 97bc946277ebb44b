// Sweeps of the fault-injecting builds (zelasm_faults, zeldisas_faults; see
// host/posix/fault_injection.h): a power cut before each call that decides
// what reaches the disk, with and without torn sectors, a kill before each,
// and a failure of each such call, one run a call, with what must hold of
// the files checked after every run.
#include "program_fixtures.h"
#include "run_program.h"
#include "test_files.h"

#include "../host/posix/fault_injection.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// What a run of a fault build reported: how many calls of each kind it
// made, the call a power cut or a kill came before ("" if none), and with
// tearing, of how many sectors written in place the cut kept how many.
struct Report {
    long writes = 0;
    long flushes = 0;
    long names = 0;
    std::string event; // "crash", "killed" or ""
    std::string crash_before;
    long sectors_kept = 0;
    long sectors_written = 0;
    long total() const { return writes + flushes + names; }
};

struct FaultRun {
    RunResult result;
    Report report;
};

// `mode` and `item` as one ZEL_FAULT value.
std::string fault(const std::string& mode, const std::string& item)
{
    return mode.empty() ? item : item.empty() ? mode : mode + "," + item;
}

// Runs a fault build in `root`/f with ZEL_FAULT=`faults`.
FaultRun run_with_faults(const char* program, const TempDir& root, const std::vector<std::string>& args,
                         const std::string& faults)
{
    const std::string report = root / "report";
    std::remove(report.c_str());
    RunOptions options;
    options.cwd = root / "f";
    options.env = {"ZEL_FAULT=" + faults, "ZEL_FAULT_REPORT=" + report};
    FaultRun run{run_program(program, args, options), {}};
    EXPECT_TRUE(file_exists(report)) << "no report: " << run.result.err;
    std::istringstream in(read_file(report));
    std::string word;
    in >> word >> run.report.writes >> word >> run.report.flushes >> word >> run.report.names;
    while (in >> word) {
        if (word == "sectors") {
            in >> word >> run.report.sectors_kept >> word >> run.report.sectors_written;
        } else {
            run.report.event = word;
            in >> word >> run.report.crash_before;
        }
    }
    return run;
}

// A listing line of type 0.
std::string listing_line(int number, const std::string& text)
{
    char head[16];
    std::snprintf(head, sizeof head, "%3d 0 ", number);
    return head + text + "\r\n";
}

// The failures to sweep: the ZEL_FAULT item and how many of its calls a
// whole run makes.
struct Kind {
    const char* item;
    long Report::*count;
};
const Kind KINDS[] = {{"fail-write", &Report::writes}, {"fail-flush", &Report::flushes}, {"fail-name", &Report::names}};

// Each sweep runs with unnamed temporary files and again with named ones,
// as on a file system without O_TMPFILE.
const char* const MODES[] = {"", "named-temp"};

// --- zelasm ---

const std::vector<std::string> ASSEMBLE = {"IN.LST", "REC", "P"};

std::string long_text(const std::string& what) { return what + " " + std::string(90, what[0]); }
std::string reference(int n) { return "%P\\prm" + std::to_string(n) + "."; }

// A record of the fixture: its type and text, and for a record that
// refers to a prompt file (P/PRMn), that file's text.
struct Fixed {
    int number;
    char type;
    std::string text;
    std::string old_prompt;
};

// Records, and a listing that edits them.
struct AssemblerFixture {
    std::vector<Fixed> records;
    std::vector<std::pair<int, std::string>> listing;
};

// Edits inline texts (1, 9, 12) and keeps one (2); replaces prompt files
// (3, 11); turns inline texts into long ones (4, 10, and 7 twice: the
// first line's text is held back, and the second replaces it); turns a
// long text into a short one (5); keeps a prompt file's text (8); adds a
// record past the end (13).
const AssemblerFixture EDITS = {{
    {1, '0', "old 1", ""},
    {2, '1', "old 2", ""},
    {3, '2', reference(3), long_text("old prompt 3")},
    {4, '3', "old 4", ""},
    {5, '4', reference(5), long_text("old prompt 5")},
    {6, '5', "old 6", ""},
    {7, '6', "old 7", ""},
    {8, '7', reference(8), long_text("old prompt 8")},
    {9, '8', "old 9", ""},
    {10, '9', "old 10", ""},
    {11, 'A', reference(11), long_text("old prompt 11")},
    {12, ' ', "old 12", ""},
}, {
    {1, "new 1"},
    {2, "old 2"},
    {3, long_text("new prompt 3")},
    {4, long_text("new prompt 4")},
    {5, "short 5"},
    {7, long_text("first prompt 7")},
    {8, long_text("old prompt 8")},
    {7, long_text("second prompt 7")},
    {9, "new 9"},
    {10, long_text("new prompt 10")},
    {11, long_text("new prompt 11")},
    {12, "new 12"},
    {13, "new 13"},
}};

// `head`, then `fill` up to `length` characters.
std::string filled(const std::string& head, char fill, std::size_t length)
{
    return head + std::string(length - head.size(), fill);
}

// 32 records, six sectors of 512 bytes with the header: records 6, 12, 19
// and 25 straddle a sector boundary (after text character 31, 63, 15 and
// 47), record 32 starts on one. The listing changes each of those across
// the boundary: inline to inline (6, 25), inline to a reference (12), a
// reference to inline (19); and the records beside them, a long text on
// 26, record 32 and one past the end.
AssemblerFixture straddling()
{
    AssemblerFixture f;
    for (int n = 1; n <= 32; ++n)
        f.records.push_back({n, '0', "old " + std::to_string(n), ""});
    f.records[6 - 1].text = filled("old 6 ", 'o', 77);
    f.records[12 - 1].text = filled("old 12 ", 'o', 77);
    f.records[19 - 1] = {19, '0', reference(19), long_text("old prompt 19")};
    f.records[25 - 1].text = filled("old 25 ", 'o', 40);
    f.listing = {
        {5, "new 5"},
        {6, filled("new 6 ", 'n', 77)},
        {7, "new 7"},
        {12, long_text("new prompt 12")},
        {19, filled("new 19 ", 'n', 60)},
        {25, filled("new 25 ", 'n', 77)},
        {26, long_text("new prompt 26")},
        {32, filled("new 32 ", 'n', 77)},
        {33, "new 33"},
    };
    return f;
}
const AssemblerFixture STRADDLING = straddling();

void make_assembler_fixture(const TempDir& root, const AssemblerFixture& fixture = EDITS)
{
    make_dir(root / "f");
    make_dir(root / "f/P");
    std::string records;
    for (const auto& r : fixture.records) {
        records += record(r.type, r.text);
        if (!r.old_prompt.empty())
            write_file(root / ("f/P/PRM" + std::to_string(r.number)), r.old_prompt);
    }
    write_file(root / "f/REC", record_file(records));
    std::string listing;
    for (const auto& [number, text] : fixture.listing)
        listing += listing_line(number, text);
    write_file(root / "f/IN.LST", listing);
}

// What a record may hold whole after any run: its old text field or the
// field of a line the listing gives it (with `last_only`, of its last
// line); and what its prompt file may hold: the old text or a long text
// the listing gives it (with `last_only`, its last line's).
struct Allowed {
    std::set<std::string> fields;
    std::set<std::string> prompts;
};

std::map<int, Allowed> allowed_states(const AssemblerFixture& fixture, bool last_only)
{
    std::map<int, Allowed> allowed;
    for (const auto& r : fixture.records) {
        allowed[r.number].fields.insert(record(r.type, r.text).substr(1));
        if (!r.old_prompt.empty())
            allowed[r.number].prompts.insert(r.old_prompt);
    }
    std::map<int, std::string> last;
    for (const auto& [number, text] : fixture.listing)
        last[number] = text;
    for (const auto& [number, text] : fixture.listing) {
        if (last_only && text != last[number])
            continue;
        bool spilled = text.size() >= 78;
        allowed[number].fields.insert(record('0', spilled ? reference(number) : text).substr(1));
        if (spilled)
            allowed[number].prompts.insert(text);
    }
    return allowed;
}

// Where record `n`'s text field crosses a 512-byte sector boundary: the
// number of its characters before it; 0 if it does not.
std::size_t sector_split(int n)
{
    const std::size_t field = 80 * static_cast<std::size_t>(n) + 1;
    const std::size_t boundary = (field / 512 + 1) * 512;
    return boundary < field + 79 ? boundary - field : 0;
}

// Whether `field` is the part of one allowed field before record `n`'s
// sector boundary and the part of another after it.
bool torn_between(const std::set<std::string>& allowed, int n, const std::string& field)
{
    const std::size_t split = sector_split(n);
    if (!split)
        return false;
    bool head = false, tail = false;
    for (const std::string& a : allowed) {
        head = head || a.compare(0, split, field, 0, split) == 0;
        tail = tail || a.compare(split, std::string::npos, field, split, std::string::npos) == 0;
    }
    return head && tail;
}

// What a check lets the files hold besides old and new texts.
struct Leeway {
    bool temporary = false;   // temporary prompt files
    bool last_only = false;   // only a record's old text or its last line's
    long* torn = nullptr;     // records torn at a sector boundary, counted here
};

// The record number of a prompt file's name ("prm12", any case, or its
// temporary name ".prm12.XXXXXXXX" where `temporary`); 0 if it is neither.
int prompt_number(const std::string& name, bool temporary)
{
    std::string base = name;
    if (temporary) {
        if (name.size() < 11 || name[0] != '.' || name[name.size() - 9] != '.')
            return 0;
        for (std::size_t i = name.size() - 8; i < name.size(); ++i)
            if (!std::isalnum(static_cast<unsigned char>(name[i])))
                return 0;
        base = name.substr(1, name.size() - 10);
    }
    if (base.size() < 4 || std::tolower(base[0]) != 'p' || std::tolower(base[1]) != 'r' ||
        std::tolower(base[2]) != 'm' || base.find_first_not_of("0123456789", 3) != std::string::npos)
        return 0;
    return std::stoi(base.substr(3));
}

// The prompt files in f/P by lower-case name, without temporary files.
std::map<std::string, std::string> settled_prompts(const TempDir& root)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(root / "f/P")) {
        std::string name = entry.path().filename().string();
        if (name[0] == '.')
            continue;
        for (char& c : name)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_EQ(files.count(name), 0u) << "two names for " << name;
        files[name] = read_file(entry.path().string());
    }
    return files;
}

// Runs the assembler again on the same listing, as a user would after a
// cut: it must finish the job, leaving the files as a whole run leaves them.
void expect_finished_by_another_run(const TempDir& root, const std::string& final_records,
                                    const std::map<std::string, std::string>& final_prompts)
{
    RunOptions options;
    options.cwd = root / "f";
    RunResult again = run_program(ZELASM_PATH, ASSEMBLE, options);
    EXPECT_EQ(again.status, 0) << again.out;
    EXPECT_TRUE(read_file(root / "f/REC") == final_records);
    EXPECT_TRUE(settled_prompts(root) == final_prompts);
}

// What must hold of the files after any run, cut short or not: the header
// and every type byte as they were; every record its old field or a new
// one (where `leeway.torn`, a record torn at a sector boundary may hold
// one allowed field before it and another after it); every prompt file,
// and every one a record refers to, a whole text; nothing else in the
// directories but temporary prompt files where `leeway.temporary`.
void check_assembler_files(const TempDir& root, const AssemblerFixture& fixture, const std::string& old_records,
                           const Leeway& leeway)
{
    const std::map<int, Allowed> allowed = allowed_states(fixture, leeway.last_only);
    const std::string records = read_file(root / "f/REC");
    EXPECT_EQ(list_dir(root / "f"), "IN.LST P REC");
    ASSERT_TRUE(records.size() == old_records.size() || records.size() == old_records.size() + 80)
        << records.size();
    EXPECT_EQ(records.substr(0, 80), old_records.substr(0, 80));
    for (std::size_t at = 80; at < records.size(); at += 80) {
        int n = static_cast<int>(at / 80);
        // A record past the old end holds zero bytes where nothing was written.
        char type = at < old_records.size() ? old_records[at] : '\0';
        EXPECT_EQ(records[at], type) << "type of record " << n;
        std::string field = records.substr(at + 1, 79);
        if (allowed.at(n).fields.count(field))
            continue;
        if (leeway.torn && torn_between(allowed.at(n).fields, n, field))
            ++*leeway.torn;
        else
            ADD_FAILURE() << "record " << n << ": " << field;
    }
    const auto prompts = settled_prompts(root);
    for (const auto& [name, text] : prompts) {
        int n = prompt_number(name, false);
        ASSERT_TRUE(allowed.count(n)) << "stray file P/" << name;
        EXPECT_EQ(allowed.at(n).prompts.count(text), 1u) << "P/" << name << ": " << text;
    }
    // A torn record may hold a reference and the tail of an older text.
    for (std::size_t at = 80; at < records.size(); at += 80) {
        int n = static_cast<int>(at / 80);
        if (records.compare(at + 1, reference(n).size(), reference(n)) == 0) {
            EXPECT_EQ(prompts.count("prm" + std::to_string(n)), 1u) << "record " << n << " refers to nothing";
        }
    }
    for (const auto& entry : std::filesystem::directory_iterator(root / "f/P")) {
        std::string name = entry.path().filename().string();
        if (name[0] == '.') {
            EXPECT_TRUE(leeway.temporary && prompt_number(name, true)) << "left behind: P/" << name;
        }
    }
}

// How often `part` occurs in `text`.
int occurrences(const std::string& text, const std::string& part)
{
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// A power cut before each call of zelasm that decides what reaches the
// disk (and one as it exits): each record holds its old text or its new
// one, every reference names a whole prompt file, and zelasm run again
// finishes the job. With unnamed temporary files nothing is left beside
// them, except in the one window between a hidden name and the rename over
// the old prompt file; with named ones, those whose creation a flush made
// durable stay behind.
TEST(FaultSweep, AssemblerPowerCutBeforeEveryCall)
{
    SKIP_UNDER_WINE("the fault layer is the POSIX host's");
    for (const std::string mode : MODES) {
        SCOPED_TRACE("ZEL_FAULT=" + mode);
        TempDir clean;
        make_assembler_fixture(clean);
        const std::string old_records = read_file(clean / "f/REC");
        FaultRun whole = run_with_faults(ZELASM_FAULTS_PATH, clean, ASSEMBLE, mode);
        ASSERT_EQ(whole.result.status, 0) << whole.result.out;
        const std::string final_records = read_file(clean / "f/REC");
        const auto final_prompts = settled_prompts(clean);
        ASSERT_GT(whole.report.total(), 10);

        for (long k = 1; k <= whole.report.total() + 1; ++k) {
            TempDir root;
            make_assembler_fixture(root);
            FaultRun cut =
                run_with_faults(ZELASM_FAULTS_PATH, root, ASSEMBLE, fault(mode, "crash:" + std::to_string(k)));
            SCOPED_TRACE("power cut before call " + std::to_string(k) + ", " + cut.report.crash_before);
            ASSERT_EQ(cut.result.status, FAULT_CRASH_STATUS) << cut.result.out << cut.result.err;
            check_assembler_files(root, EDITS, old_records,
                                  {!mode.empty() || cut.report.crash_before == "rename"});
            if (k == whole.report.total() + 1) {
                // A run that ended left everything on the disk.
                EXPECT_TRUE(read_file(root / "f/REC") == final_records);
                EXPECT_TRUE(settled_prompts(root) == final_prompts);
            }
            expect_finished_by_another_run(root, final_records, final_prompts);
        }
        // Past the last call, nothing cuts the run short.
        TempDir root;
        make_assembler_fixture(root);
        FaultRun past = run_with_faults(ZELASM_FAULTS_PATH, root, ASSEMBLE,
                                        fault(mode, "crash:" + std::to_string(whole.report.total() + 2)));
        EXPECT_EQ(past.result.status, 0);
        EXPECT_EQ(past.report.crash_before, "");
    }
}

// Each call of zelasm that decides what reaches the disk fails in turn: a
// failed write or flush is reported, with a non-zero status; a failed link
// or rename is reported too, unless the run puts the file in place another
// way and ends as a whole run does. The files are as the power-cut sweep
// allows, with no temporary file left at all.
TEST(FaultSweep, AssemblerReportsEveryFailedCall)
{
    SKIP_UNDER_WINE("the fault layer is the POSIX host's");
    for (const std::string mode : MODES) {
        SCOPED_TRACE("ZEL_FAULT=" + mode);
        TempDir clean;
        make_assembler_fixture(clean);
        const std::string old_records = read_file(clean / "f/REC");
        const Report whole = run_with_faults(ZELASM_FAULTS_PATH, clean, ASSEMBLE, mode).report;
        const std::string final_records = read_file(clean / "f/REC");
        const auto final_prompts = settled_prompts(clean);
        for (const Kind& kind : KINDS) {
            ASSERT_GT(whole.*kind.count, 0) << kind.item;
            for (long k = 1; k <= whole.*kind.count; ++k) {
                const std::string faults = fault(mode, kind.item + (":" + std::to_string(k)));
                SCOPED_TRACE(faults);
                TempDir root;
                make_assembler_fixture(root);
                RunResult r = run_with_faults(ZELASM_FAULTS_PATH, root, ASSEMBLE, faults).result;
                check_assembler_files(root, EDITS, old_records, {});
                // A record none of whose prompt files was surely put in
                // place keeps its old text: no reference to a file whose
                // name may not survive.
                std::map<int, int> long_lines;
                for (const auto& [number, text] : EDITS.listing)
                    long_lines[number] += text.size() >= 78;
                for (const auto& [number, count] : long_lines) {
                    const std::string name = "P\\prm" + std::to_string(number) + ".\n";
                    if (!count || occurrences(r.out, "Written, not confirmed on disk: " + name) +
                                          occurrences(r.out, "Could not write file: " + name) <
                                      count)
                        continue;
                    const Fixed& old = EDITS.records[static_cast<std::size_t>(number - 1)];
                    EXPECT_EQ(read_file(root / "f/REC").substr(80 * static_cast<std::size_t>(number) + 1, 79),
                              record(old.type, old.text).substr(1))
                        << "record " << number << " refers to a file not surely in place";
                }
                if (kind.count == &Report::names && r.status == 0) {
                    EXPECT_TRUE(read_file(root / "f/REC") == final_records);
                    EXPECT_TRUE(settled_prompts(root) == final_prompts);
                    continue;
                }
                EXPECT_NE(r.status, 0);
                // A directory that cannot be flushed after its files were put
                // in place: they are there, their records keep their texts.
                const bool unconfirmed = r.out.find("Written, not confirmed on disk: ") != std::string::npos;
                EXPECT_TRUE(unconfirmed || r.out.find("Could not write file: ") != std::string::npos) << r.out;
                EXPECT_TRUE(!unconfirmed || r.status == 1) << r.status;
            }
        }
    }
}

// Through a pipe nothing is counted first, so a record named again may have
// two new prompt files on their way at once. Whatever rename fails, the
// record shows its last line's text, or the run says why not.
TEST(FaultSweep, APipedRecordNamedAgainShowsItsLastTextOrIsTold)
{
    SKIP_UNDER_WINE("the fault layer is the POSIX host's");
    const std::vector<std::vector<std::string>> orders = {
        {long_text("first 1"), "short 1", long_text("last 1")},
        {long_text("first 1"), long_text("last 1")},
        {long_text("first 1"), long_text("second 1"), "last 1"},
        {"first 1", long_text("second 1"), long_text("last 1")},
    };
    for (const auto& texts : orders) {
        AssemblerFixture piped = {{{1, '0', "old 1", ""}, {2, '0', "old 2", ""}}, {{2, "new 2"}}};
        for (const std::string& text : texts)
            piped.listing.push_back({1, text});
        const std::string& last = texts.back();
        for (int k = 1; k <= 6; ++k) {
            SCOPED_TRACE(last + ", fail-name:" + std::to_string(k));
            TempDir root;
            make_assembler_fixture(root, piped);
            const std::string log = root / "out";
            std::system(("cd '" + (root / "f") + "' && cat IN.LST | ZEL_FAULT=fail-name:" + std::to_string(k) +
                         " ZEL_FAULT_REPORT='" + (root / "report") + "' '" + ZELASM_FAULTS_PATH +
                         "' /dev/stdin REC P >'" + log + "' 2>&1")
                            .c_str());
            const std::string out = read_file(log);
            const std::string field = read_file(root / "f/REC").substr(81, 79);
            const auto prompts = settled_prompts(root);
            const bool shown = last.size() < 78 ? field == record('0', last).substr(1)
                                                : field == record('0', reference(1)).substr(1) &&
                                                      prompts.count("prm1") && prompts.at("prm1") == last;
            EXPECT_TRUE(shown || out.find("Could not write file: P\\prm1.") != std::string::npos ||
                        out.find("Written, not confirmed on disk: P\\prm1.") != std::string::npos)
                << out;
        }
    }
}

// A kill (SIGKILL) before each call of zelasm that decides what reaches the
// disk: what the run wrote stays, flushed or not, each record holds its
// old text or a new one, every reference names a whole prompt file, and
// zelasm run again finishes the job. Nothing is left beside the files but
// the temporary prompt files a killed run cannot remove. The second
// fixture's texts fill their fields, so that a record written in parts
// shows.
TEST(FaultSweep, AssemblerKilledBeforeEveryCall)
{
    SKIP_UNDER_WINE("the fault layer is the POSIX host's");
    const struct {
        const char* mode;
        const AssemblerFixture& fixture;
    } cases[] = {{MODES[0], EDITS}, {MODES[1], EDITS}, {MODES[0], STRADDLING}};
    for (const auto& c : cases) {
        const std::string mode = c.mode;
        SCOPED_TRACE("ZEL_FAULT=" + mode + (&c.fixture == &EDITS ? ", edits" : ", full fields"));
        TempDir clean;
        make_assembler_fixture(clean, c.fixture);
        const std::string old_records = read_file(clean / "f/REC");
        FaultRun whole = run_with_faults(ZELASM_FAULTS_PATH, clean, ASSEMBLE, mode);
        ASSERT_EQ(whole.result.status, 0) << whole.result.out;
        const std::string final_records = read_file(clean / "f/REC");
        const auto final_prompts = settled_prompts(clean);

        for (long k = 1; k <= whole.report.total(); ++k) {
            TempDir root;
            make_assembler_fixture(root, c.fixture);
            FaultRun cut =
                run_with_faults(ZELASM_FAULTS_PATH, root, ASSEMBLE, fault(mode, "kill:" + std::to_string(k)));
            SCOPED_TRACE("killed before call " + std::to_string(k) + ", " + cut.report.crash_before);
            ASSERT_EQ(cut.result.status, 128 + SIGKILL) << cut.result.out << cut.result.err;
            EXPECT_EQ(cut.report.event, "killed");
            check_assembler_files(root, c.fixture, old_records,
                                  {!mode.empty() || cut.report.crash_before == "rename"});
            expect_finished_by_another_run(root, final_records, final_prompts);
        }
    }
}

// A power cut that tears what was written in place (tear:SEED): of the
// record file's 512-byte sectors written since its last flush, each keeps
// what was written or loses it, at random. What holds: a record within one
// sector holds its old text or a new one; a record across two (records 6,
// 12, 19 and 25 of every 32) holds before the boundary the head of one of
// those and after it the tail of another, and so holds neither where a
// line changed it on both sides; its type byte is never changed; every
// reference, torn or not, names a whole prompt file, and zelasm run again
// finishes the job. The seeds are fixed, so every run is the same each
// time; a cut with no sector written in place is the plain sweep's again
// and runs with the first seed only.
TEST(FaultSweep, AssemblerPowerCutTearsSectors)
{
    SKIP_UNDER_WINE("the fault layer is the POSIX host's");
    constexpr long SEEDS = 6;
    const struct {
        const char* name;
        const AssemblerFixture& fixture;
    } cases[] = {{"edits", EDITS}, {"records across sector boundaries", STRADDLING}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir clean;
        make_assembler_fixture(clean, c.fixture);
        const std::string old_records = read_file(clean / "f/REC");
        FaultRun whole = run_with_faults(ZELASM_FAULTS_PATH, clean, ASSEMBLE, "");
        ASSERT_EQ(whole.result.status, 0) << whole.result.out;
        const std::string final_records = read_file(clean / "f/REC");
        const auto final_prompts = settled_prompts(clean);

        long cuts = 0, tearing_cuts = 0, torn = 0, torn_cuts = 0;
        std::set<long> written_in_place;
        for (long k = 1; k <= whole.report.total() + 1; ++k) {
            for (long seed = 1; seed <= SEEDS; ++seed) {
                TempDir root;
                make_assembler_fixture(root, c.fixture);
                const std::string faults = "crash:" + std::to_string(k) + ",tear:" + std::to_string(seed);
                FaultRun cut = run_with_faults(ZELASM_FAULTS_PATH, root, ASSEMBLE, faults);
                SCOPED_TRACE("ZEL_FAULT=" + faults + ", before " + cut.report.crash_before);
                ASSERT_EQ(cut.result.status, FAULT_CRASH_STATUS) << cut.result.out << cut.result.err;
                long torn_here = 0;
                check_assembler_files(root, c.fixture, old_records,
                                      {cut.report.crash_before == "rename", false, &torn_here});
                ++cuts;
                torn += torn_here;
                torn_cuts += torn_here > 0;
                tearing_cuts += cut.report.sectors_kept > 0 && cut.report.sectors_kept < cut.report.sectors_written;
                expect_finished_by_another_run(root, final_records, final_prompts);
                if (cut.report.sectors_written == 0)
                    break;
                written_in_place.insert(k);
            }
        }
        // The measure of what tearing does to records.
        std::printf("torn sectors, %s: %ld cuts, %zu of %ld calls with sectors written in place, seeds 1 to %ld: "
                    "%ld cuts kept some sectors and lost others, %ld records torn in %ld cuts\n",
                    c.name, cuts, written_in_place.size(), whole.report.total() + 1, SEEDS, tearing_cuts, torn,
                    torn_cuts);
        EXPECT_GT(tearing_cuts, 0);
    }
}

// What a listing shows for each record the listing names, as the files
// stand: its text, or its prompt file's where it refers to one ("<none>"
// where that file is missing).
std::map<int, std::string> shown_texts(const TempDir& root, const AssemblerFixture& fixture)
{
    const std::string records = read_file(root / "f/REC");
    const auto prompts = settled_prompts(root);
    std::map<int, std::string> shown;
    for (const auto& [n, text] : fixture.listing) {
        const std::string field = records.substr(80 * static_cast<std::size_t>(n) + 1, 79);
        if (field != record(' ', reference(n)).substr(1)) {
            shown[n] = field.substr(0, field.find_last_not_of(' ') + 1);
            continue;
        }
        auto file = prompts.find("prm" + std::to_string(n));
        shown[n] = file == prompts.end() ? "<none>" : file->second;
    }
    return shown;
}

// A power cut at any call leaves each record showing its old text or its
// last line's, never an earlier line's: neither a field nor the text of
// the prompt file it refers to that a later line replaced reaches the
// disk before the run knows it is the last (an earlier line's prompt file
// is written only once no record refers to it any more).
TEST(FaultSweep, APowerCutLeavesOnlyTheLastLinesText)
{
    SKIP_UNDER_WINE("the fault layer is the POSIX host's");
    AssemblerFixture fields;
    for (int n = 1; n <= 5; ++n)
        fields.records.push_back({n, '0', "old " + std::to_string(n), ""});
    fields.listing = {{1, "A"}, {3, "C"}, {1, "B"}, {5, long_text("new prompt 5")}, {1, "LAST"}};
    // Records that refer to their prompt files already: a long text then
    // the last, long (2) or short (4), and records in between.
    AssemblerFixture prompts;
    prompts.records = {{1, '0', "old 1", ""},
                       {2, '0', reference(2), long_text("old prompt 2")},
                       {3, '0', "old 3", ""},
                       {4, '0', reference(4), long_text("old prompt 4")}};
    prompts.listing = {{2, long_text("A for 2")}, {4, long_text("A for 4")}, {1, "one"},
                       {3, long_text("three")},   {2, long_text("LAST for 2")}, {4, "short 4"}};
    for (const AssemblerFixture* fixture : {&fields, &prompts}) {
        std::map<int, std::set<std::string>> allowed;
        for (const Fixed& r : fixture->records)
            allowed[r.number].insert(r.old_prompt.empty() ? r.text : r.old_prompt);
        std::map<int, std::string> last;
        for (const auto& [n, text] : fixture->listing)
            last[n] = text;
        for (const auto& [n, text] : last)
            allowed[n].insert(text);
        TempDir clean;
        make_assembler_fixture(clean, *fixture);
        const std::string old_records = read_file(clean / "f/REC");
        const Report whole = run_with_faults(ZELASM_FAULTS_PATH, clean, ASSEMBLE, "").report;
        for (long k = 1; k <= whole.total() + 1; ++k) {
            TempDir root;
            make_assembler_fixture(root, *fixture);
            FaultRun cut = run_with_faults(ZELASM_FAULTS_PATH, root, ASSEMBLE, "crash:" + std::to_string(k));
            SCOPED_TRACE("power cut before call " + std::to_string(k) + ", " + cut.report.crash_before);
            ASSERT_EQ(cut.result.status, FAULT_CRASH_STATUS);
            check_assembler_files(root, *fixture, old_records,
                                  {cut.report.crash_before == "rename", fixture == &fields});
            for (const auto& [n, text] : shown_texts(root, *fixture))
                EXPECT_EQ(allowed[n].count(text), 1u) << "record " << n << " shows " << text;
        }
    }
}

// The record file as zelasm patches it, its writes counted by the fault
// build: stores to adjacent records, in any order, go out in one write,
// and a store away from them writes them out first; a line that leaves its
// record's text as it is writes nothing; a run that writes nothing does not
// flush the file, and a dry run writes nothing.
TEST(FaultBuild, RecordFileWrites)
{
    SKIP_UNDER_WINE("the fault layer is the POSIX host's");
    const struct {
        const char* name;
        int records;
        std::vector<std::pair<int, std::string>> lines;
        bool dry_run;
        long writes;
        long flushes;
    } cases[] = {
        {"adjacent stores, in any order", 10, {{5, "x"}, {4, "x"}, {6, "x"}, {3, "x"}}, false, 1, 1},
        {"then a store away from them", 10, {{5, "x"}, {4, "x"}, {6, "x"}, {3, "x"}, {9, "y"}}, false, 2, 1},
        {"an unchanged record between two stores", 5, {{2, "x"}, {3, "3"}, {4, "x"}}, false, 2, 1},
        {"the same record twice", 4, {{2, "first"}, {2, "second"}}, false, 1, 1},
        {"past the end, with a gap", 3, {{6, "six"}, {4, "four"}}, false, 2, 1},
        {"nothing changed", 4, {{1, "1"}, {2, "2"}}, false, 0, 0},
        {"a dry run", 4, {{2, "x"}, {3, "y"}}, true, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir root;
        make_dir(root / "f");
        make_dir(root / "f/P"); // a run that makes it flushes its parent
        std::string before;
        for (int n = 1; n <= c.records; ++n)
            before += record('T', std::to_string(n));
        before = record_file(before);
        write_file(root / "f/REC", before);
        std::string listing, expected = before;
        for (const auto& [number, text] : c.lines) {
            listing += listing_line(number, text);
            const std::size_t at = 80 * static_cast<std::size_t>(number);
            if (expected.size() < at + 80)
                expected.resize(at + 80, '\0');
            expected.replace(at + 1, 79, record(' ', text).substr(1));
        }
        write_file(root / "f/IN.LST", listing);
        std::vector<std::string> args = ASSEMBLE;
        if (c.dry_run)
            args.insert(args.begin(), "-n");
        FaultRun run = run_with_faults(ZELASM_FAULTS_PATH, root, args, "");
        EXPECT_EQ(run.result.status, 0) << run.result.out;
        EXPECT_EQ(run.report.writes, c.writes);
        EXPECT_EQ(run.report.flushes, c.flushes);
        EXPECT_TRUE(read_file(root / "f/REC") == (c.dry_run ? before : expected));
    }
}

// A prompts directory that the run makes but whose name cannot be made
// durable is taken back: no reference may name a file in it, so each long
// text cannot be stored, and its record keeps its text.
TEST(FaultBuild, ANewPromptsDirectoryThatCannotBeFlushed)
{
    SKIP_UNDER_WINE("the fault layer is the POSIX host's");
    TempDir root;
    make_dir(root / "f");
    const std::string records = record_file(record('0', "old 1") + record('0', "old 2"));
    write_file(root / "f/REC", records);
    write_file(root / "f/IN.LST", listing_line(1, std::string(90, 'n')) + listing_line(2, "short"));
    RunResult r = run_with_faults(ZELASM_FAULTS_PATH, root, {"IN.LST", "REC", "NEWP"}, "fail-flush:1").result;
    EXPECT_EQ(r.out, ASM_BANNER + "Could not create file: NEWP\\prm1.      \n" + done(2));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(read_file(root / "f/REC"), with_text(records, 2, "short"));
    EXPECT_EQ(list_dir(root / "f"), "IN.LST REC");
}

// --- zeldisas ---

const std::vector<std::string> DISASSEMBLE = {"REC", "OUT.LST"};
const std::string OLD_LISTING = "  1 0 the old listing\r\n";

// Enough records for the listing to take several writes.
void make_disassembler_fixture(const TempDir& root, std::string& new_listing)
{
    make_dir(root / "f");
    std::string records;
    new_listing.clear();
    for (int n = 1; n <= 600; ++n) {
        records += record('0', "text " + std::to_string(n));
        new_listing += listing_line(n, "text " + std::to_string(n));
    }
    write_file(root / "f/REC", record_file(records));
    write_file(root / "f/OUT.LST", OLD_LISTING);
}

// A power cut before each call of zeldisas that decides what reaches the
// disk (and one as it exits) leaves the old listing whole or the new one
// whole, and nothing beside it.
TEST(FaultSweep, DisassemblerPowerCutBeforeEveryCall)
{
    SKIP_UNDER_WINE("the fault layer is the POSIX host's");
    for (const std::string mode : MODES) {
        SCOPED_TRACE("ZEL_FAULT=" + mode);
        TempDir clean;
        std::string new_listing;
        make_disassembler_fixture(clean, new_listing);
        FaultRun whole = run_with_faults(ZELDISAS_FAULTS_PATH, clean, DISASSEMBLE, mode);
        ASSERT_EQ(whole.result.status, 0);
        ASSERT_TRUE(read_file(clean / "f/OUT.LST") == new_listing);
        ASSERT_GT(whole.report.writes, 1);

        for (long k = 1; k <= whole.report.total() + 1; ++k) {
            TempDir root;
            make_disassembler_fixture(root, new_listing);
            FaultRun cut =
                run_with_faults(ZELDISAS_FAULTS_PATH, root, DISASSEMBLE, fault(mode, "crash:" + std::to_string(k)));
            SCOPED_TRACE("power cut before call " + std::to_string(k) + ", " + cut.report.crash_before);
            ASSERT_EQ(cut.result.status, FAULT_CRASH_STATUS);
            const std::string listing = read_file(root / "f/OUT.LST");
            if (k <= whole.report.total())
                EXPECT_TRUE(listing == OLD_LISTING || listing == new_listing) << listing.size() << " bytes";
            else
                EXPECT_TRUE(listing == new_listing) << listing.size() << " bytes";
            EXPECT_EQ(list_dir(root / "f"), "OUT.LST REC");
        }
    }
}

// Each call of zeldisas that decides what reaches the disk fails in turn:
// the run says so with status 2 and the old listing stands whole, or,
// where only the flush of its name failed, says that with status 1 and the
// new one stands; nothing is left beside it.
TEST(FaultSweep, DisassemblerReportsEveryFailedCall)
{
    SKIP_UNDER_WINE("the fault layer is the POSIX host's");
    for (const std::string mode : MODES) {
        SCOPED_TRACE("ZEL_FAULT=" + mode);
        TempDir clean;
        std::string new_listing;
        make_disassembler_fixture(clean, new_listing);
        const Report whole = run_with_faults(ZELDISAS_FAULTS_PATH, clean, DISASSEMBLE, mode).report;
        for (const Kind& kind : KINDS) {
            ASSERT_GT(whole.*kind.count, 0) << kind.item;
            for (long k = 1; k <= whole.*kind.count; ++k) {
                const std::string faults = fault(mode, kind.item + (":" + std::to_string(k)));
                SCOPED_TRACE(faults);
                TempDir root;
                make_disassembler_fixture(root, new_listing);
                RunResult r = run_with_faults(ZELDISAS_FAULTS_PATH, root, DISASSEMBLE, faults).result;
                const std::string listing = read_file(root / "f/OUT.LST");
                // Only a directory that cannot be flushed after the rename
                // leaves the new listing: in place, its name unconfirmed.
                if (r.out.find("Written, not confirmed on disk: OUT.LST") != std::string::npos) {
                    EXPECT_EQ(r.status, 1);
                    EXPECT_TRUE(listing == new_listing);
                } else {
                    EXPECT_EQ(r.status, 2);
                    EXPECT_NE(r.out.find("Could not write file: OUT.LST"), std::string::npos) << r.out;
                    EXPECT_TRUE(listing == OLD_LISTING) << listing.size() << " bytes";
                }
                EXPECT_EQ(list_dir(root / "f"), "OUT.LST REC");
            }
        }
    }
}

// Without unnamed files the temporary listing has a name from the start,
// and only the interrupt's cleanup removes it: a caught signal leaves the
// old listing and nothing beside it. (SIGKILL cannot be cleaned up after;
// Zeldisas.ASignalLeavesTheOldListing covers it with unnamed files.)
TEST(FaultBuild, ASignalRemovesTheNamedTemporaryListing)
{
    SKIP_UNDER_WINE("the fault layer is the POSIX host's");
    rlimit no_core = {0, 0};
    setrlimit(RLIMIT_CORE, &no_core); // SIGQUIT would leave a core file
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(strsignal(sig));
        TempDir dir;
        std::string records;
        for (int i = 1; i <= 20000; ++i)
            records += record('0', "text " + std::to_string(i));
        write_file(dir / "ZELTEXT", record_file(records));
        write_file(dir / "OUT.LST", "old");
        // The run stalls writing its progress to a pipe no one reads, with
        // its temporary listing open.
        int output = -1;
        int pid = start_program(ZELDISAS_FAULTS_PATH, {"ZELTEXT", "OUT.LST"}, dir.path, &output,
                                {"ZEL_FAULT=named-temp"});
        wait_until_full(output);
        EXPECT_EQ(list_dir(dir.path).rfind(".OUT.LST.", 0), 0u) << list_dir(dir.path);
        kill(pid, sig);
        EXPECT_EQ(wait_program(pid), 128 + sig);
        close(output);
        EXPECT_EQ(list_dir(dir.path), "OUT.LST ZELTEXT");
        EXPECT_EQ(read_file(dir / "OUT.LST"), "old");
    }
}

} // namespace
