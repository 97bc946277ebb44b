// The fault-injecting builds (zelasm_faults, zeldisas_faults; see
// host/posix/fault_injection.h) swept call by call. A zelasm run is one
// transaction: a power cut (torn sectors or not), a kill or a failed call
// at any of its calls leaves every reference naming a whole prompt file,
// and the next run of either program puts the whole tree back as it was
// before the run or as a whole run leaves it, byte for byte, with no
// journal, hidden link or temporary file beside it. One driver sweeps the
// rows of one table; a zeldisas run cut short leaves the old listing or
// the new one, and a recovery cut short in turn is recovered by the next.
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
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// What a run of a fault build reported: how many calls of each kind it
// made, the call a power cut or a kill came before, and with tearing, of
// how many sectors written since their file's last flush the cut kept how
// many.
struct Report {
    long writes = 0;
    long flushes = 0;
    long names = 0;
    long locks = 0;
    std::string event; // "crash", "killed" or ""
    std::string before;
    long sectors_kept = 0;
    long sectors_written = 0;
    std::string text; // as written
    long calls() const { return writes + flushes + names + locks; }
};

struct FaultRun {
    RunResult result;
    Report report;
};

Report read_report(const std::string& path)
{
    Report r;
    r.text = read_file(path);
    std::istringstream in(r.text);
    std::string word;
    while (in >> word) {
        if (word == "writes")
            in >> r.writes;
        else if (word == "flushes")
            in >> r.flushes;
        else if (word == "names")
            in >> r.names;
        else if (word == "locks")
            in >> r.locks;
        else if (word == "sectors") // "sectors kept S of T"
            in >> word >> r.sectors_kept >> word >> r.sectors_written;
        else { // "crash before OP", "killed before OP"
            r.event = word;
            in >> word >> r.before;
        }
    }
    return r;
}

// `mode` and `item` as one ZEL_FAULT value.
std::string fault(const std::string& mode, const std::string& item)
{
    return mode.empty() ? item : item.empty() ? mode : mode + "," + item;
}

// Runs a fault build in `root`/f with ZEL_FAULT=`faults`.
FaultRun run_faults(const std::string& program, const TempDir& root, const std::vector<std::string>& args,
                    const std::string& faults)
{
    const std::string report = root / "report";
    std::remove(report.c_str());
    RunOptions options;
    options.cwd = root / "f";
    options.env = {"ZEL_FAULT=" + faults, "ZEL_FAULT_REPORT=" + report};
    FaultRun run{run_program(program, args, options), {}};
    EXPECT_TRUE(file_exists(report)) << "no report: " << run.result.err;
    run.report = read_report(report);
    return run;
}

// A listing line of type 0.
std::string listing_line(int number, const std::string& text)
{
    return ::listing_line(number, '0', text);
}

const char* const MODES[] = {"", "named-temp"};

// --- The fixtures of zelasm

std::string long_text(const std::string& what) { return what + " " + std::string(90, what[0]); }
std::string reference(int n) { return "%P\\prm" + std::to_string(n) + "."; }

// `head`, then `fill` up to `length` characters.
std::string filled(const std::string& head, char fill, std::size_t length)
{
    return head + std::string(length - head.size(), fill);
}

// A record of a fixture, numbered from 1 up without a gap: its type and
// text, and for one that refers to its prompt file (P/PRMn), that file's text.
struct Fixed {
    int number;
    char type;
    std::string text;
    std::string old_prompt;
};

// Records, and the lines of a listing that edits them; through a PO file,
// each record's last line is its entry's translation.
struct Fixture {
    const char* name;
    std::vector<Fixed> records;
    std::vector<std::pair<int, std::string>> lines;
};

// Replaces prompt files (3, 11; 7 after a first long line), creates them
// (4, 10), keeps one (8) and an inline text (2); turns a long text short
// (5, 6: in a listing, the prompt file of the long line is still written,
// and only after the records, which no longer refer to it); turns a
// reference into an inline text (13); names a record three times (1) and
// adds one past the end (14).
const Fixture EDITS = {"edits", {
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
    {13, '0', reference(13), long_text("old prompt 13")},
}, {
    {1, "first 1"},
    {2, "old 2"},
    {3, long_text("new prompt 3")},
    {4, long_text("new prompt 4")},
    {5, long_text("held prompt 5")},
    {1, "second 1"},
    {7, long_text("first prompt 7")},
    {8, long_text("old prompt 8")},
    {7, long_text("second prompt 7")},
    {5, "short 5"},
    {6, long_text("held prompt 6")},
    {9, "new 9"},
    {10, long_text("new prompt 10")},
    {11, long_text("new prompt 11")},
    {6, "short 6"},
    {12, "new 12"},
    {1, "last 1"},
    {13, "short 13"},
    {14, "new 14"},
}};

// 64 records, ten sectors of 512 bytes with the header: records 6, 12, 19
// and 25 of every 32 cross a sector boundary (after text character 31, 63,
// 15 and 47), record 32 starts on one. The edits change them across the
// boundary: inline to inline (6, 25, 38, 57), inline to a new prompt file
// (12), a reference to inline (19) or to a new text (44), and records
// beside them, the last one and one past the end.
Fixture sectors()
{
    Fixture f{"sectors", {}, {}};
    for (int n = 1; n <= 64; ++n)
        f.records.push_back({n, '0', "old " + std::to_string(n), ""});
    for (int n : {6, 12, 25, 38, 57})
        f.records[n - 1].text = filled("old " + std::to_string(n) + " ", 'o', 77);
    for (int n : {19, 44})
        f.records[n - 1] = {n, '0', reference(n), long_text("old prompt " + std::to_string(n))};
    f.lines = {
        {5, "new 5"},
        {6, filled("new 6 ", 'n', 77)},
        {7, "new 7"},
        {12, long_text("new prompt 12")},
        {19, filled("new 19 ", 'n', 60)},
        {25, filled("new 25 ", 'n', 77)},
        {26, long_text("new prompt 26")},
        {32, filled("new 32 ", 'n', 77)},
        {38, filled("new 38 ", 'n', 77)},
        {44, long_text("new prompt 44")},
        {51, filled("new 51 ", 'n', 77)},
        {57, filled("new 57 ", 'n', 40)},
        {64, filled("new 64 ", 'n', 77)},
        {65, "new 65"},
    };
    return f;
}
const Fixture SECTORS = sectors();

// What record `n` shows before the run: its text, its prompt file's, or
// nothing past the end.
std::string shown_before(const Fixture& f, int n)
{
    if (n > static_cast<int>(f.records.size()))
        return "";
    const Fixed& r = f.records[static_cast<std::size_t>(n - 1)];
    return r.old_prompt.empty() ? r.text : r.old_prompt;
}

std::string po_string(const std::string& text)
{
    std::string s = "\"";
    for (char c : text)
        s += c == '"' || c == '\\' ? std::string("\\") + c : std::string(1, c);
    return s + "\"";
}

// The fixture's edits as a PO file: an entry a record, its msgid what the
// record shows now, its msgstr the record's last line.
std::string po_file(const Fixture& f)
{
    std::map<int, std::string> last;
    for (const auto& [n, text] : f.lines)
        last[n] = text;
    std::string po = "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
                     "\"X-DOS-Code-Page: 437\\n\"\n";
    for (const auto& [n, text] : last)
        po += "\nmsgctxt \"" + std::to_string(n) + "\"\nmsgid " + po_string(shown_before(f, n)) + "\nmsgstr " +
              po_string(text) + "\n";
    return po;
}

void make_fixture(const TempDir& root, const Fixture& f, bool po)
{
    make_dir(root / "f");
    make_dir(root / "f/P");
    std::string records, listing;
    for (const Fixed& r : f.records) {
        records += record(r.type, r.text);
        if (!r.old_prompt.empty())
            write_file(root / ("f/P/PRM" + std::to_string(r.number)), r.old_prompt);
    }
    write_file(root / "f/REC", record_file(records));
    for (const auto& [n, text] : f.lines)
        listing += listing_line(n, text);
    if (po)
        write_file(root / "f/IN.PO", po_file(f));
    else
        write_file(root / "f/IN.LST", listing);
}

std::vector<std::string> assemble_args(bool po, bool dry_run)
{
    std::vector<std::string> args;
    if (dry_run)
        args.push_back("-n");
    if (po)
        args.push_back("--po");
    for (const char* a : {po ? "IN.PO" : "IN.LST", "REC", "P"})
        args.push_back(a);
    return args;
}

const std::vector<std::string> DISASSEMBLE = {"REC", "OUT.LST"};
const std::string ROLLED_BACK = "Rolled back the unfinished run on REC: ";

// --- The table

// Whose run is cut: zelasm's; zeldisas's, listing a record file; or the
// recovery of a cut zelasm run, by zeldisas, by zelasm -n or by zelasm run
// again (its recovery and then its own commit).
enum class Cut { Zelasm, Zeldisas, RecoveryByZeldisas, RecoveryByDryRun, RecoveryByZelasm };
enum class Event { Crash, Tear, Kill, FailWrite, FailFlush, FailName };

struct Row {
    Cut cut;
    Event event;
    const Fixture* fixture; // zelasm's; nullptr for zeldisas's
    bool po;
    const char* mode;
};

const char* cut_name(Cut c)
{
    switch (c) {
    case Cut::Zelasm: return "zelasm";
    case Cut::Zeldisas: return "zeldisas";
    case Cut::RecoveryByZeldisas: return "recovery_by_zeldisas";
    case Cut::RecoveryByDryRun: return "recovery_by_zelasm_n";
    case Cut::RecoveryByZelasm: return "recovery_by_zelasm";
    }
    return "";
}

const char* event_item(Event e)
{
    switch (e) {
    case Event::Crash: return "crash";
    case Event::Tear: return "crash";
    case Event::Kill: return "kill";
    case Event::FailWrite: return "fail-write";
    case Event::FailFlush: return "fail-flush";
    case Event::FailName: return "fail-name";
    }
    return "";
}

const char* event_name(Event e)
{
    return e == Event::Tear ? "tear" : event_item(e);
}

std::string row_name(const Row& row)
{
    std::string name = std::string(cut_name(row.cut)) + "_" + event_name(row.event);
    if (row.fixture)
        name += std::string("_") + row.fixture->name + (row.po ? "_po" : "_listing");
    name += *row.mode ? "_named_temp" : "_unnamed_temp";
    for (char& c : name)
        c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

void PrintTo(const Row& row, std::ostream* out)
{
    *out << row_name(row);
}

const Event EVENTS[] = {Event::Crash, Event::Tear, Event::Kill, Event::FailWrite, Event::FailFlush, Event::FailName};

// Every fixture, through a listing and a PO file, every event and mode for
// zelasm; every event and mode for zeldisas; a power cut and a kill of
// each recovering program, in each mode.
std::vector<Row> rows()
{
    std::vector<Row> rows;
    for (const Fixture* f : {&EDITS, &SECTORS})
        for (bool po : {false, true})
            for (Event e : EVENTS)
                for (const char* mode : MODES)
                    rows.push_back({Cut::Zelasm, e, f, po, mode});
    for (Event e : EVENTS)
        for (const char* mode : MODES)
            rows.push_back({Cut::Zeldisas, e, nullptr, false, mode});
    for (Cut c : {Cut::RecoveryByZeldisas, Cut::RecoveryByDryRun, Cut::RecoveryByZelasm})
        for (Event e : {Event::Crash, Event::Kill})
            for (const char* mode : MODES)
                rows.push_back({c, e, &EDITS, false, mode});
    return rows;
}

// --- Trees

using Tree = std::map<std::string, std::string>;

// Named temporary files as the host names them: ".NAME.XXXXXXXX".
bool is_temporary(const std::string& name)
{
    if (name.size() < 11 || name[0] != '.' || name[name.size() - 9] != '.')
        return false;
    for (std::size_t i = name.size() - 8; i < name.size(); ++i)
        if (!std::isalnum(static_cast<unsigned char>(name[i])))
            return false;
    return true;
}

// A hidden second name of a prompt file, as the journal gives it: "PRM3.$L~".
bool is_hidden_link(const std::string& path)
{
    return path.size() > 4 && path.compare(path.size() - 4, 4, ".$L~") == 0;
}

// Takes out of `t` the listing zeldisas writes and the temporary listings
// a kill of it leaves (between making one and renaming it into place);
// returns how many of those.
long take_out_listing(Tree& t)
{
    t.erase("OUT.LST");
    long temporary = 0;
    for (auto it = t.begin(); it != t.end();) {
        const bool listing = it->first.rfind(".OUT.LST.", 0) == 0 && is_temporary(it->first);
        temporary += listing;
        it = listing ? t.erase(it) : std::next(it);
    }
    return temporary;
}

// The tree under `root`/f, without zeldisas's listing.
Tree tree_of(const TempDir& root)
{
    Tree t = read_tree(root / "f");
    take_out_listing(t);
    return t;
}

// How many paths of `t` (or missing from it) are neither as in `a` nor as in `b`.
long neither_count(const Tree& t, const Tree& a, const Tree& b, std::string& which)
{
    std::set<std::string> paths;
    for (const Tree* tree : {&t, &a, &b})
        for (const auto& entry : *tree)
            paths.insert(entry.first);
    auto at = [](const Tree& tree, const std::string& path) {
        auto it = tree.find(path);
        return it == tree.end() ? std::string("<none>") : it->second;
    };
    long n = 0;
    for (const std::string& path : paths) {
        const std::string here = at(t, path);
        if (here != at(a, path) && here != at(b, path)) {
            ++n;
            which += " " + path;
        }
    }
    return n;
}

// The tree before the run, the tree after a whole one, and zeldisas's
// listing of each; the whole run's counts.
struct States {
    Tree before;
    Tree after;
    std::string old_listing;
    std::string new_listing;
    Report whole;
};

// What each run of a row did, for the report it prints.
struct Tally {
    long runs = 0;           // of either program
    long cut = 0;            // runs cut, killed or failed, each counted once
    long rolled_back = 0;    // of those, rolled back by the next run
    long at_once = 0;        // failed runs that rolled themselves back
    long removed = 0;        // left a journal removed without a rollback (cut short, or marked done)
    long before = 0;         // trees left as before the run, after the recovery
    long after = 0;          // trees left as after a whole run
    long neither = 0;        // files neither as before nor as after
    long tearing = 0;        // cuts that kept some sectors and lost others
    long left_temporary = 0; // temporary listings a killed zeldisas left
};

struct Sweep {
    Row row;
    States s;
    Tally tally;
};

// zeldisas's listing of the tree under `root`/f, in `mode`.
std::string listing_of(Sweep& w, const TempDir& root)
{
    FaultRun r = run_faults(ZELDISAS_FAULTS_PATH, root, DISASSEMBLE, w.row.mode);
    ++w.tally.runs;
    EXPECT_EQ(r.result.status, 0) << r.result.out << r.result.err;
    const std::string listing = read_file(root / "f/OUT.LST");
    std::remove((root / "f/OUT.LST").c_str());
    return listing;
}

void make_zelasm_states(Sweep& w)
{
    TempDir root;
    make_fixture(root, *w.row.fixture, w.row.po);
    w.s.before = tree_of(root);
    w.s.old_listing = listing_of(w, root);
    FaultRun whole = run_faults(ZELASM_FAULTS_PATH, root, assemble_args(w.row.po, false), w.row.mode);
    ++w.tally.runs;
    EXPECT_EQ(whole.result.status, 0) << whole.result.out;
    w.s.after = tree_of(root);
    w.s.new_listing = listing_of(w, root);
    w.s.whole = whole.report;
    EXPECT_NE(w.s.before, w.s.after);
    EXPECT_EQ(w.s.after.count("REC.$J~"), 0u);
}

// Whether `t` is the tree before the run (-1), after it (1) or neither
// (0, its files counted in the tally).
int which_tree(Sweep& w, const Tree& t, const std::string& what)
{
    if (t == w.s.before) {
        ++w.tally.before;
        return -1;
    }
    if (t == w.s.after) {
        ++w.tally.after;
        return 1;
    }
    std::string paths;
    w.tally.neither += neither_count(t, w.s.before, w.s.after, paths);
    ADD_FAILURE() << what << ": the tree is neither as before nor as after; these differ from both:" << paths;
    return 0;
}

std::string lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The text of record `n`'s prompt file in `t`, any case; nullptr if none.
const std::string* prompt_in(const Tree& t, int n)
{
    for (const auto& [path, bytes] : t)
        if (lower(path) == "p/prm" + std::to_string(n))
            return &bytes;
    return nullptr;
}

// What holds right after a cut, before any recovery: the record file's
// header and type bytes as they were; each reference names a whole prompt
// file, as it was or as the run leaves it; each file of the tree before
// is still there, and each file is as before or as after; besides them
// only the journal, hidden links to the old prompt files, and temporary
// files.
void check_cut(const Sweep& w, const Tree& t)
{
    const std::string& old_records = w.s.before.at("REC");
    const std::string& new_records = w.s.after.at("REC");
    ASSERT_EQ(t.count("REC"), 1u);
    const std::string& records = t.at("REC");
    EXPECT_GE(records.size(), old_records.size());
    EXPECT_LE(records.size(), new_records.size());
    EXPECT_EQ(records.substr(0, 80), old_records.substr(0, 80));
    for (std::size_t at = 80; at < records.size(); at += 80) {
        const int n = static_cast<int>(at / 80);
        if (at < old_records.size()) {
            EXPECT_EQ(records[at], old_records[at]) << "type of record " << n;
        } else {
            EXPECT_TRUE(records[at] == '\0' || records[at] == new_records[at]) << "type of record " << n;
        }
        if (records.compare(at + 1, reference(n).size(), reference(n)) != 0)
            continue;
        const std::string* text = prompt_in(t, n);
        const std::string* old_text = prompt_in(w.s.before, n);
        const std::string* new_text = prompt_in(w.s.after, n);
        EXPECT_TRUE(text && ((old_text && *text == *old_text) || (new_text && *text == *new_text)))
            << "record " << n << " refers to " << (text ? *text : "nothing");
    }
    for (const auto& [path, bytes] : t) {
        auto old_file = w.s.before.find(path), new_file = w.s.after.find(path);
        if (old_file != w.s.before.end() || new_file != w.s.after.end()) {
            EXPECT_TRUE(path == "REC" || (old_file != w.s.before.end() && bytes == old_file->second) ||
                        (new_file != w.s.after.end() && bytes == new_file->second))
                << path;
            continue;
        }
        const std::string name = path.substr(path.rfind('/') + 1);
        const std::string linked = is_hidden_link(path) ? path.substr(0, path.size() - 4) : "";
        if (!linked.empty()) {
            EXPECT_TRUE(w.s.before.count(linked) && bytes == w.s.before.at(linked))
                << "the hidden link " << path << " is not the old file";
        } else {
            EXPECT_TRUE(path == "REC.$J~" || (path.rfind("P/", 0) == 0 && is_temporary(name))) << "stray " << path;
        }
    }
    for (const auto& entry : w.s.before)
        EXPECT_EQ(t.count(entry.first), 1u) << entry.first << " is gone";
}

// The next run after a cut: zeldisas, zelasm -n, or zelasm run again.
enum class Next { Zeldisas, DryRun, Zelasm };
const Next NEXTS[] = {Next::Zeldisas, Next::DryRun, Next::Zelasm};
const char* const NEXT_NAMES[] = {"zeldisas", "zelasm -n", "zelasm"};

// Runs `next` on the tree a cut left under `root`/f and checks what it
// leaves: zeldisas and zelasm -n the tree before or after, zeldisas
// listing that one; zelasm the tree after. Returns whether it said it
// rolled a run back (the tree then as before).
bool run_next(Sweep& w, const TempDir& root, Next next)
{
    const std::string what = std::string("next run ") + NEXT_NAMES[static_cast<int>(next)];
    SCOPED_TRACE(what);
    ++w.tally.runs;
    RunResult r;
    if (next == Next::Zeldisas) {
        r = run_faults(ZELDISAS_FAULTS_PATH, root, DISASSEMBLE, w.row.mode).result;
    } else if (next == Next::DryRun || *w.row.mode) {
        r = run_faults(ZELASM_FAULTS_PATH, root, assemble_args(w.row.po, next == Next::DryRun), w.row.mode).result;
    } else {
        // The real build, with no fault layer, recovers what a cut left.
        RunOptions options;
        options.cwd = root / "f";
        r = run_program(ZELASM_PATH, assemble_args(w.row.po, false), options);
    }
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    const bool rolled_back = (next == Next::Zeldisas ? r.err : r.out).find(ROLLED_BACK) != std::string::npos;
    const Tree t = tree_of(root);
    if (next == Next::Zelasm) {
        if (t == w.s.after) {
            ++w.tally.after;
        } else {
            std::string paths;
            w.tally.neither += neither_count(t, w.s.after, w.s.after, paths);
            ADD_FAILURE() << "zelasm run again did not leave the tree a whole run leaves; these differ:" << paths;
        }
        return rolled_back;
    }
    const int state = which_tree(w, t, what);
    EXPECT_TRUE(!rolled_back || state == -1) << "rolled back, yet the tree is not as before";
    if (next == Next::Zeldisas && state) {
        EXPECT_TRUE(read_file(root / "f/OUT.LST") == (state < 0 ? w.s.old_listing : w.s.new_listing))
            << "the listing is not of the tree";
    }
    return rolled_back;
}

// The cuts of a sweep: the ZEL_FAULT items for every call the whole run
// made of the kind the event counts, and for a power cut one as it exits.
std::vector<std::string> cuts_of(Event e, const Report& whole)
{
    long last = 0;
    switch (e) {
    case Event::Crash:
    case Event::Tear: last = whole.calls() + 1; break;
    case Event::Kill: last = whole.calls(); break;
    case Event::FailWrite: last = whole.writes; break;
    case Event::FailFlush: last = whole.flushes; break;
    case Event::FailName: last = whole.names; break;
    }
    EXPECT_GT(last, 0) << event_name(e);
    std::vector<std::string> cuts;
    for (long k = 1; k <= last; ++k)
        cuts.push_back(std::string(event_item(e)) + ":" + std::to_string(k));
    return cuts;
}

constexpr long SEEDS = 4;

// Checks how a cut run ended: a power cut or a kill before its call; a
// failed call said with status 2, the tree as before (rolled back at
// once), or let through, the run ending whole (status 0).
void check_cut_run(Sweep& w, const FaultRun& cut, const TempDir& root)
{
    const RunResult& r = cut.result;
    switch (w.row.event) {
    case Event::Crash:
    case Event::Tear:
        EXPECT_EQ(r.status, FAULT_CRASH_STATUS) << r.out << r.err;
        EXPECT_EQ(cut.report.event, "crash");
        return;
    case Event::Kill:
        EXPECT_EQ(r.status, 128 + SIGKILL) << r.out << r.err;
        EXPECT_EQ(cut.report.event, "killed");
        return;
    default:
        break;
    }
    if (r.status == 2) {
        EXPECT_NE(r.out.find("Could not write file: "), std::string::npos) << r.out;
        ++w.tally.at_once;
        EXPECT_TRUE(tree_of(root) == w.s.before) << "a failed run not rolled back at once";
    } else {
        // Let through: the run ended whole, but for a journal or hidden
        // links it could not remove, which the next run removes.
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        Tree t = tree_of(root);
        for (auto it = t.begin(); it != t.end();)
            it = it->first == "REC.$J~" || is_hidden_link(it->first) ? t.erase(it) : std::next(it);
        EXPECT_TRUE(t == w.s.after) << "a run that went on past a failed call did not end whole";
    }
}

// Every cut of a zelasm run, each followed by each next run on a fresh
// copy of the cut (the fault layer cuts a run the same way each time).
void sweep_zelasm(Sweep& w)
{
    make_zelasm_states(w);
    const std::vector<std::string> args = assemble_args(w.row.po, false);
    for (const std::string& item : cuts_of(w.row.event, w.s.whole)) {
        for (long seed = 1; seed <= (w.row.event == Event::Tear ? SEEDS : 1); ++seed) {
            const std::string faults =
                fault(w.row.mode, item + (w.row.event == Event::Tear ? ",tear:" + std::to_string(seed) : ""));
            SCOPED_TRACE("ZEL_FAULT=" + faults);
            std::string first_report;
            bool first_rolled_back = false, journal_left = false;
            long sectors_written = 0;
            for (Next next : NEXTS) {
                TempDir root;
                make_fixture(root, *w.row.fixture, w.row.po);
                FaultRun cut = run_faults(ZELASM_FAULTS_PATH, root, args, faults);
                ++w.tally.runs;
                if (next == Next::Zeldisas) {
                    SCOPED_TRACE("cut before " + cut.report.before);
                    first_report = cut.report.text;
                    sectors_written = cut.report.sectors_written;
                    ++w.tally.cut;
                    w.tally.tearing += cut.report.sectors_kept > 0 && cut.report.sectors_kept < sectors_written;
                    check_cut_run(w, cut, root);
                    const Tree t = tree_of(root);
                    check_cut(w, t);
                    journal_left = t.count("REC.$J~") > 0;
                } else {
                    ASSERT_EQ(cut.report.text, first_report) << "the cut is not the same again";
                }
                SCOPED_TRACE("cut before " + cut.report.before);
                const bool rolled_back = run_next(w, root, next);
                if (next == Next::Zeldisas)
                    first_rolled_back = rolled_back;
                else
                    EXPECT_EQ(rolled_back, first_rolled_back) << "the next runs disagree on a rollback";
            }
            w.tally.rolled_back += first_rolled_back;
            w.tally.removed += journal_left && !first_rolled_back;
            // A cut that wrote no sector since a flush is torn by no seed.
            if (sectors_written == 0)
                break;
        }
    }
    if (w.row.event == Event::Crash) {
        // Past the cut at exit, nothing cuts the run short.
        TempDir root;
        make_fixture(root, *w.row.fixture, w.row.po);
        const std::string past_exit = "crash:" + std::to_string(w.s.whole.calls() + 2);
        FaultRun past = run_faults(ZELASM_FAULTS_PATH, root, args, fault(w.row.mode, past_exit));
        ++w.tally.runs;
        EXPECT_EQ(past.result.status, 0);
        EXPECT_EQ(past.report.event, "");
        EXPECT_TRUE(tree_of(root) == w.s.after);
    }
    if (w.row.event == Event::Tear) {
        EXPECT_GT(w.tally.tearing, 0) << "no cut tore what it wrote";
    }
}

// --- zeldisas

const std::string OLD_LISTING = "  1 0 the old listing\r\n";

// Enough records for the listing to take several writes, one of them
// referring to a prompt file.
void make_listing_fixture(const TempDir& root)
{
    make_dir(root / "f");
    make_dir(root / "f/P");
    std::string records;
    for (int n = 1; n <= 600; ++n)
        records += record('0', n == 7 ? reference(7) : "text " + std::to_string(n));
    write_file(root / "f/P/PRM7", long_text("prompt 7"));
    write_file(root / "f/REC", record_file(records));
    write_file(root / "f/OUT.LST", OLD_LISTING);
}

// Every cut of a zeldisas run: the old listing stands whole or the new
// one, and nothing beside it but, after a kill, the temporary listing a
// killed run cannot remove (FaultBuild.ASignalRemovesTheNamedTemporaryListing
// covers the signals it can catch). A failed call is said, with status 2
// and the old listing; or where only the flush of its name failed, with
// status 1 and the new one in place.
void sweep_zeldisas(Sweep& w)
{
    TempDir clean;
    make_listing_fixture(clean);
    w.s.before = read_tree(clean / "f");
    FaultRun whole = run_faults(ZELDISAS_FAULTS_PATH, clean, DISASSEMBLE, w.row.mode);
    ++w.tally.runs;
    ASSERT_EQ(whole.result.status, 0);
    w.s.after = read_tree(clean / "f");
    w.s.whole = whole.report;
    ASSERT_GT(whole.report.writes, 1);
    for (const std::string& item : cuts_of(w.row.event, w.s.whole)) {
        for (long seed = 1; seed <= (w.row.event == Event::Tear ? SEEDS : 1); ++seed) {
            const std::string faults =
                fault(w.row.mode, item + (w.row.event == Event::Tear ? ",tear:" + std::to_string(seed) : ""));
            SCOPED_TRACE("ZEL_FAULT=" + faults);
            TempDir root;
            make_listing_fixture(root);
            FaultRun cut = run_faults(ZELDISAS_FAULTS_PATH, root, DISASSEMBLE, faults);
            ++w.tally.runs;
            ++w.tally.cut;
            SCOPED_TRACE("cut before " + cut.report.before);
            const RunResult& r = cut.result;
            Tree t = read_tree(root / "f");
            const std::string listing = t.count("OUT.LST") ? t.at("OUT.LST") : "";
            const long temporary = take_out_listing(t);
            w.tally.left_temporary += temporary;
            EXPECT_TRUE(temporary == 0 || w.row.event == Event::Kill) << "a temporary listing left";
            t["OUT.LST"] = listing;
            const int state = which_tree(w, t, "the cut run");
            switch (w.row.event) {
            case Event::Crash:
            case Event::Tear:
                EXPECT_EQ(r.status, FAULT_CRASH_STATUS);
                EXPECT_TRUE(cut.report.before != "exit" || state == 1) << "a cut at exit lost the listing";
                break;
            case Event::Kill:
                EXPECT_EQ(r.status, 128 + SIGKILL);
                break;
            default:
                if (r.out.find("Written, not confirmed on disk: OUT.LST") != std::string::npos) {
                    EXPECT_EQ(r.status, 1);
                    EXPECT_EQ(state, 1);
                } else {
                    EXPECT_EQ(r.status, 2);
                    EXPECT_NE(r.out.find("Could not write file: OUT.LST"), std::string::npos) << r.out;
                    EXPECT_EQ(state, -1);
                }
                break;
            }
            if (cut.report.sectors_written == 0)
                break;
        }
    }
}

// --- A recovery cut in turn

enum class JournalLeft { None, CutShort, Complete, Marked };

// The journal a cut left beside REC, by its header: none written yet
// (zeros), written whole, or marked done.
JournalLeft journal_left(const TempDir& root)
{
    const std::string journal = read_file(root / "f/REC.$J~");
    if (journal == "<missing>")
        return JournalLeft::None;
    if (journal.size() < 512 || journal.substr(0, 512) == std::string(512, '\0'))
        return JournalLeft::CutShort;
    return journal.compare(12, 4, "DONE") == 0 ? JournalLeft::Marked : JournalLeft::Complete;
}

// The recovering program of a row.
FaultRun run_recovering(Sweep& w, const TempDir& root, const std::string& faults)
{
    ++w.tally.runs;
    if (w.row.cut == Cut::RecoveryByZeldisas)
        return run_faults(ZELDISAS_FAULTS_PATH, root, DISASSEMBLE, faults);
    return run_faults(ZELASM_FAULTS_PATH, root, assemble_args(false, w.row.cut == Cut::RecoveryByDryRun), faults);
}

// Cuts of a zelasm run that leave each kind of journal: the first kill
// that leaves one cut short (a power cut loses its name with it), the
// first power cut that leaves one complete (nothing changed yet), one
// midway, the last (everything changed but the mark), and the last marked
// done (the cut as it exits). As ZEL_FAULT items.
std::vector<std::string> cut_off_points(Sweep& w)
{
    std::vector<std::string> cut_short, complete, marked;
    for (long k = 1; k <= w.s.whole.calls() + 1; ++k) {
        for (const std::string event : {"crash:", "kill:"}) {
            const std::string item = event + std::to_string(k);
            TempDir root;
            make_fixture(root, *w.row.fixture, false);
            run_faults(ZELASM_FAULTS_PATH, root, assemble_args(false, false), fault(w.row.mode, item));
            ++w.tally.runs;
            const JournalLeft left = journal_left(root);
            if (left == JournalLeft::CutShort && event == "kill:")
                cut_short.push_back(item);
            if (left == JournalLeft::Complete && event == "crash:")
                complete.push_back(item);
            if (left == JournalLeft::Marked && event == "crash:")
                marked.push_back(item);
        }
    }
    EXPECT_FALSE(cut_short.empty());
    EXPECT_GT(complete.size(), 2u);
    EXPECT_FALSE(marked.empty());
    std::vector<std::string> points;
    if (!cut_short.empty())
        points.push_back(cut_short.front());
    if (complete.size() > 2)
        points.insert(points.end(), {complete.front(), complete[complete.size() / 2], complete.back()});
    if (!marked.empty())
        points.push_back(marked.back());
    return points;
}

// A zelasm run cut at each cut-off point, then its recovery cut at each
// of its calls (with a power cut, also as it exits), then a clean
// recovery by zelasm -n: the tree is as before or as after; as before
// where zeldisas or zelasm -n recovered a journal not marked done, as
// after where it was.
void sweep_recovery(Sweep& w)
{
    make_zelasm_states(w);
    for (const std::string& point : cut_off_points(w)) {
        const std::string first = fault(w.row.mode, point);
        SCOPED_TRACE("the run cut with ZEL_FAULT=" + first);
        TempDir clean;
        make_fixture(clean, *w.row.fixture, false);
        run_faults(ZELASM_FAULTS_PATH, clean, assemble_args(false, false), first);
        ++w.tally.runs;
        const JournalLeft left = journal_left(clean);
        const Report whole = run_recovering(w, clean, w.row.mode).report;
        const long last = w.row.event == Event::Crash ? whole.calls() + 1 : whole.calls();
        for (long k = 1; k <= last; ++k) {
            const std::string faults = fault(w.row.mode, event_item(w.row.event) + (":" + std::to_string(k)));
            SCOPED_TRACE("the recovery cut with ZEL_FAULT=" + faults);
            TempDir root;
            make_fixture(root, *w.row.fixture, false);
            run_faults(ZELASM_FAULTS_PATH, root, assemble_args(false, false), first);
            ++w.tally.runs;
            FaultRun cut = run_recovering(w, root, faults);
            ++w.tally.cut;
            SCOPED_TRACE("cut before " + cut.report.before);
            EXPECT_EQ(cut.result.status, w.row.event == Event::Crash ? FAULT_CRASH_STATUS : 128 + SIGKILL);
            check_cut(w, tree_of(root));
            RunResult r = run_faults(ZELASM_FAULTS_PATH, root, assemble_args(false, true), w.row.mode).result;
            ++w.tally.runs;
            EXPECT_EQ(r.status, 0) << r.out;
            w.tally.rolled_back += r.out.find(ROLLED_BACK) != std::string::npos;
            const int state = which_tree(w, tree_of(root), "the clean recovery");
            if (w.row.cut != Cut::RecoveryByZelasm && left != JournalLeft::None) {
                EXPECT_EQ(state, left == JournalLeft::Marked ? 1 : -1);
            }
        }
    }
}

class FaultSweep : public testing::TestWithParam<Row> {};

TEST_P(FaultSweep, BeforeOrAfter)
{
    SKIP_UNDER_WINE("the fault layer is the POSIX host's");
    Sweep w{GetParam(), {}, {}};
    switch (w.row.cut) {
    case Cut::Zelasm: sweep_zelasm(w); break;
    case Cut::Zeldisas: sweep_zeldisas(w); break;
    default: sweep_recovery(w); break;
    }
    const Tally& t = w.tally;
    std::printf("%s: %ld calls in a whole run (%ld writes, %ld flushes, %ld names, %ld locks); %ld runs, %ld cut, "
                "%ld rolled back by the next run, %ld rolled back at once, %ld journals removed without a rollback; "
                "trees as before %ld, as after %ld; files neither %ld; temporary listings left %ld\n",
                row_name(w.row).c_str(), w.s.whole.calls(), w.s.whole.writes, w.s.whole.flushes, w.s.whole.names,
                w.s.whole.locks, t.runs, t.cut, t.rolled_back, t.at_once, t.removed, t.before, t.after, t.neither,
                t.left_temporary);
    EXPECT_EQ(t.neither, 0);
}

INSTANTIATE_TEST_SUITE_P(Rows, FaultSweep, testing::ValuesIn(rows()),
                         [](const testing::TestParamInfo<Row>& info) { return row_name(info.param); });

// --- Single cases

// Through a pipe nothing is counted first, so a record named again may have
// two new prompt files on their way at once. Whatever rename fails, the
// record shows its last line's text, or the run says why not.
TEST(FaultBuild, APipedRecordNamedAgainShowsItsLastTextOrIsTold)
{
    SKIP_UNDER_WINE("the fault layer is the POSIX host's");
    const std::vector<std::vector<std::string>> orders = {
        {long_text("first 1"), "short 1", long_text("last 1")},
        {long_text("first 1"), long_text("last 1")},
        {long_text("first 1"), long_text("second 1"), "last 1"},
        {"first 1", long_text("second 1"), long_text("last 1")},
    };
    for (const auto& texts : orders) {
        Fixture piped = {"piped", {{1, '0', "old 1", ""}, {2, '0', "old 2", ""}}, {{2, "new 2"}}};
        for (const std::string& text : texts)
            piped.lines.push_back({1, text});
        const std::string& last = texts.back();
        for (int k = 1; k <= 6; ++k) {
            SCOPED_TRACE(last + ", fail-name:" + std::to_string(k));
            TempDir root;
            make_fixture(root, piped, false);
            const std::string log = root / "out";
            std::system(("cd '" + (root / "f") + "' && cat IN.LST | ZEL_FAULT=fail-name:" + std::to_string(k) +
                         " ZEL_FAULT_REPORT='" + (root / "report") + "' '" + ZELASM_FAULTS_PATH +
                         "' /dev/stdin REC P >'" + log + "' 2>&1")
                            .c_str());
            const std::string out = read_file(log);
            const std::string field = read_file(root / "f/REC").substr(81, 79);
            const Tree tree = tree_of(root);
            const std::string* prompt = prompt_in(tree, 1);
            const bool shown = last.size() < 78 ? field == record('0', last).substr(1)
                                                : field == record('0', reference(1)).substr(1) && prompt &&
                                                      *prompt == last;
            EXPECT_TRUE(shown || out.find("Could not write file: P\\prm1.") != std::string::npos ||
                        out.find("Written, not confirmed on disk: P\\prm1.") != std::string::npos)
                << out;
        }
    }
}

// A run cut after its commit can leave its journal marked done and the
// hidden link of the prompt file it replaced. A zeldisas run removes both,
// and flushes the journal's directory as it puts its listing in place: cut
// as it exits in turn, it must not leave the link without the journal that
// names it, where no run would remove it.
TEST(FaultBuild, AFinishedJournalsLinkGoesNoLaterThanTheJournal)
{
    SKIP_UNDER_WINE("the fault layer is the POSIX host's");
    const Fixture one = {"one", {{1, '0', reference(1), long_text("old prompt 1")}}, {{1, long_text("new prompt 1")}}};
    const std::vector<std::string> args = assemble_args(false, false);
    TempDir clean;
    make_fixture(clean, one, false);
    const long calls = run_faults(ZELASM_FAULTS_PATH, clean, args, "").report.calls();
    // The latest cut that leaves the journal, marked done, and the link.
    std::string marked;
    long recovery = 0;
    for (long k = calls + 1; k > 0 && marked.empty(); --k) {
        TempDir counted;
        make_fixture(counted, one, false);
        run_faults(ZELASM_FAULTS_PATH, counted, args, "crash:" + std::to_string(k));
        if (list_dir(counted / "f/P") != "PRM1 PRM1.$L~" || !file_exists(counted / "f/REC.$J~") ||
            read_file(counted / "f/REC.$J~").substr(12, 4) != "DONE")
            continue;
        marked = "crash:" + std::to_string(k);
        recovery = run_faults(ZELDISAS_FAULTS_PATH, counted, DISASSEMBLE, "").report.calls();
    }
    ASSERT_FALSE(marked.empty());

    TempDir root;
    make_fixture(root, one, false);
    run_faults(ZELASM_FAULTS_PATH, root, args, marked);
    FaultRun cut = run_faults(ZELDISAS_FAULTS_PATH, root, DISASSEMBLE, "crash:" + std::to_string(recovery + 1));
    EXPECT_EQ(cut.report.before, "exit");
    EXPECT_EQ(run_faults(ZELASM_FAULTS_PATH, root, assemble_args(false, true), "").result.status, 0);
    EXPECT_EQ(list_dir(root / "f"), "IN.LST OUT.LST P REC");
    EXPECT_EQ(list_dir(root / "f/P"), "PRM1");
}

// The calls of a run that changes only records, counted by the fault
// build. The journal: its header's place written (a write), its body (a
// write, as long as it fits one buffer) and then its header (a write in
// place); the journal flushed and its directory (two flushes); then one
// write in place per range of adjacent changed records, however the lines
// are ordered, and one flush of the record file; the done mark (a write
// in place and a flush); the journal removed (a name). So 4 + ranges
// writes, 4 flushes, 1 name. A line that leaves its record as it is
// writes nothing: a run that changes nothing writes nothing, flushes
// nothing and makes no journal, and neither does a dry run. Every run
// takes one lock.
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
        long names;
    } cases[] = {
        {"adjacent stores, in any order", 10, {{5, "x"}, {4, "x"}, {6, "x"}, {3, "x"}}, false, 5, 4, 1},
        {"then a store away from them", 10, {{5, "x"}, {4, "x"}, {6, "x"}, {3, "x"}, {9, "y"}}, false, 6, 4, 1},
        {"an unchanged record between two stores", 5, {{2, "x"}, {3, "3"}, {4, "x"}}, false, 6, 4, 1},
        {"the same record twice", 4, {{2, "first"}, {2, "second"}}, false, 5, 4, 1},
        {"past the end, with a gap", 3, {{6, "six"}, {4, "four"}}, false, 6, 4, 1},
        {"nothing changed", 4, {{1, "1"}, {2, "2"}}, false, 0, 0, 0},
        {"a dry run", 4, {{2, "x"}, {3, "y"}}, true, 0, 0, 0},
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
        std::vector<std::string> args = {"IN.LST", "REC", "P"};
        if (c.dry_run)
            args.insert(args.begin(), "-n");
        FaultRun run = run_faults(ZELASM_FAULTS_PATH, root, args, "");
        EXPECT_EQ(run.result.status, 0) << run.result.out;
        EXPECT_EQ(run.report.writes, c.writes);
        EXPECT_EQ(run.report.flushes, c.flushes);
        EXPECT_EQ(run.report.names, c.names);
        EXPECT_EQ(run.report.locks, 1);
        EXPECT_TRUE(read_file(root / "f/REC") == (c.dry_run ? before : expected));
        EXPECT_EQ(list_dir(root / "f"), "IN.LST P REC");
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
    RunResult r = run_faults(ZELASM_FAULTS_PATH, root, {"IN.LST", "REC", "NEWP"}, "fail-flush:1").result;
    EXPECT_EQ(r.out, ASM_BANNER + "Could not create file: NEWP\\prm1.      \n" + done(2));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(read_file(root / "f/REC"), with_text(records, 2, "short"));
    EXPECT_EQ(list_dir(root / "f"), "IN.LST REC");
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
