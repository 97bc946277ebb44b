// Benchmark of both tools at the format's limits against I/O floors.
//
//   harness ZELDISAS ZELASM ZELDISAS_NOSYNC ZELASM_NOSYNC BASELINE TRIVIAL MEASURE WORKDIR [RUNS]
//
// For 4096 and 32767 records it generates a record file in which one record
// in four refers to a prompt file of 100 to 240 characters (all in one
// directory, named in upper case while the references are lower case), then
// times:
//   W1  zeldisas on it, against cat of the record file and its prompt files;
//   W2  zelasm of its listing with every fourth text edited (each such text
//       replaces a prompt file) into a copy of the record file, against the
//       baseline program that writes the same files plainly, and against
//       the safe floor (each prompt file written beside and renamed over);
//   W3  zelasm of its listing with one line in a hundred edited, against W1;
//   W2 with its journal against W2 where none can be made: in a directory
//       of its own, as a user its permissions bind (nobody, where the
//       harness runs as root), writable or not, the record file and the
//       prompts directory in it writable either way;
//   W1 and W2 through PO files: zeldisas --po against W1 in UTF-8, and
//       zelasm --po of the W2 edits as a translated PO file against W2 in UTF-8;
//   W2 --check with a limits file (a range every 100 records, a type, a
//       limit for one record in ten, none of them passed) against W2 --check;
// each also with the tools built never to flush, to show what durability
// costs; W1 and W2 with --code-page=437 (the listing in UTF-8), and with
// --table of code page 437's printed table against them; and that an
// unedited run changes no file at all.
// It prints one table of medians, peak resident memory and ratios.
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Measure {
    double seconds = 0;  // median wall time
    long peak_kib = 0;   // largest peak resident set of any run
};

std::string read_all(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_all(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        std::fprintf(stderr, "harness: cannot write %s\n", path.c_str());
        std::exit(2);
    }
}

const char* measure_program = nullptr;
std::string result_file;  // the measure program's, beside the workloads; its standard error in ".err"

// Runs a command in `dir` with its output to /dev/null, through the measure
// program, as the user `as` ("UID:GID") where given; returns its time and
// peak memory.
Measure run_once(const std::vector<std::string>& command, const std::string& dir, const std::string& as = "")
{
    std::vector<char*> argv = {const_cast<char*>(measure_program)};
    std::string user_option = "-u";
    if (!as.empty()) {
        argv.push_back(const_cast<char*>(user_option.c_str()));
        argv.push_back(const_cast<char*>(as.c_str()));
    }
    argv.push_back(const_cast<char*>(result_file.c_str()));
    argv.push_back(const_cast<char*>(dir.c_str()));
    for (const auto& arg : command)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    int status = 0;
    if (posix_spawn(&pid, measure_program, nullptr, nullptr, argv.data(), environ) != 0 ||
        waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "harness: %s failed\n%s", command[0].c_str(), read_all(result_file + ".err").c_str());
        std::exit(2);
    }
    Measure m;
    std::istringstream(read_all(result_file)) >> m.seconds >> m.peak_kib;
    return m;
}

// Runs `runs` times after one warm-up run, with `prepare` before each.
// What `prepare` wrote reaches the disk before the run, so that a tool
// that flushes does not pay for the harness's writes.
template <typename Prepare>
Measure run_median(const std::vector<std::string>& command, const std::string& dir, int runs, Prepare prepare_files,
                   const std::string& as = "")
{
    auto prepare = [&] {
        prepare_files();
        sync();
    };
    prepare();
    run_once(command, dir, as);
    std::vector<double> times;
    Measure result;
    for (int i = 0; i < runs; ++i) {
        prepare();
        Measure m = run_once(command, dir, as);
        times.push_back(m.seconds);
        result.peak_kib = std::max(result.peak_kib, m.peak_kib);
    }
    std::sort(times.begin(), times.end());
    result.seconds = times[times.size() / 2];
    return result;
}

std::string random_text(std::mt19937& rng, std::size_t length)
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 .,;:!?-";
    std::string text;
    for (std::size_t i = 0; i < length; ++i)
        text += letters[std::uniform_int_distribution<std::size_t>(0, sizeof letters - 2)(rng)];
    return text;
}

struct Workload {
    std::string dir;
    std::vector<std::string> prompt_names;
    std::vector<std::string> prompt_texts;  // as generated, to put back before each run
};

void restore_prompts(const Workload& w)
{
    for (std::size_t i = 0; i < w.prompt_names.size(); ++i)
        write_all(w.dir + "/" + w.prompt_names[i], w.prompt_texts[i]);
}

// Inode and modification time of each file, and of the prompts directory
// (which any file created or renamed there changes).
std::vector<std::pair<long, long>> stamps(const Workload& w)
{
    std::vector<std::string> names = {"REC", "PROMPTS"};
    names.insert(names.end(), w.prompt_names.begin(), w.prompt_names.end());
    std::vector<std::pair<long, long>> out;
    for (const auto& name : names) {
        struct stat st = {};
        stat((w.dir + "/" + name).c_str(), &st);
        out.emplace_back(static_cast<long>(st.st_ino), st.st_mtim.tv_sec * 1000000000L + st.st_mtim.tv_nsec);
    }
    return out;
}

Workload generate(const std::string& root, int records)
{
    Workload w;
    w.dir = root + "/" + std::to_string(records);
    std::string cmd = "rm -rf '" + w.dir + "' && mkdir -p '" + w.dir + "/PROMPTS'";
    if (std::system(cmd.c_str()) != 0)
        std::exit(2);
    std::mt19937 rng(static_cast<unsigned>(records));
    std::string bytes(80, 'H');
    for (int n = 1; n <= records; ++n) {
        std::string text;
        if (n % 4 == 0) {
            std::string name = "PRM" + std::to_string(n);
            w.prompt_texts.push_back(random_text(rng, std::uniform_int_distribution<std::size_t>(100, 240)(rng)));
            write_all(w.dir + "/PROMPTS/" + name, w.prompt_texts.back());
            w.prompt_names.push_back("PROMPTS/" + name);
            text = "%PROMPTS\\prm" + std::to_string(n) + ".";
        } else {
            text = random_text(rng, std::uniform_int_distribution<std::size_t>(0, 77)(rng));
        }
        std::string rec = std::string(1, static_cast<char>('0' + n % 10)) + text;
        rec.resize(80, ' ');
        bytes += rec;
    }
    write_all(w.dir + "/REC", bytes);
    return w;
}

// W2: the listing with every fourth text replaced by a new text of 78 to
// 240 characters, and the same edits as a plan for the floors.
// W3: the listing with one line in a hundred, at random, given a new text
// of its kind (inline stays inline, a prompt file's text stays long).
// Returns the bytes of W2's new texts, the texts its run changes.
long edit_listings(const Workload& w)
{
    std::mt19937 rng(7);
    std::istringstream in(read_all(w.dir + "/REC.LST"));
    std::string line, listing, plan, touched;
    long changed = 0;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        long number = std::strtol(line.c_str(), nullptr, 10);
        std::string head = line.substr(0, line.find(' ', line.find_first_not_of(' ')) + 3);
        std::string text = line.size() > head.size() ? line.substr(head.size()) : "";
        std::string touch = text;
        // One line in a hundred, chosen at random: so about one edit in four
        // is to a prompt file's text, as in the record file.
        if (std::uniform_int_distribution<int>(0, 99)(rng) == 0)
            touch = text.size() >= 78 ? random_text(rng, std::uniform_int_distribution<std::size_t>(78, 240)(rng))
                                      : random_text(rng, std::uniform_int_distribution<std::size_t>(0, 77)(rng));
        touched += head + touch + "\r\n";
        if (number % 4 == 0) {
            text = random_text(rng, std::uniform_int_distribution<std::size_t>(78, 240)(rng));
            changed += static_cast<long>(text.size());
        }
        listing += head + text + "\r\n";
        plan += std::to_string(number) + "\t" + text + "\n";
    }
    write_all(w.dir + "/EDITED.LST", listing);
    // The same edits as a PO file translated in full: each record with a
    // text has its entry, the edited text its translation.
    std::istringstream original(read_all(w.dir + "/REC.LST")), edited(listing);
    std::string po = "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
                     "\"X-DOS-Code-Page: 437\\n\"\n";
    std::string a, b;
    while (std::getline(original, a) && std::getline(edited, b)) {
        for (std::string* l : {&a, &b})
            if (!l->empty() && l->back() == '\r')
                l->pop_back();
        const std::size_t text_at = a.find(' ', a.find_first_not_of(' ')) + 3;
        if (a.size() <= text_at)
            continue;
        po += "\nmsgctxt \"" + std::to_string(std::strtol(a.c_str(), nullptr, 10)) + "\"\nmsgid \"" +
              a.substr(text_at) + "\"\nmsgstr \"" + (b.size() > text_at ? b.substr(text_at) : "") + "\"\n";
    }
    write_all(w.dir + "/EDITED.po", po);
    write_all(w.dir + "/TOUCHED.LST", touched);
    write_all(w.dir + "/PLAN", plan);
    return changed;
}

// The user the journal's runs are made as: "" for the harness's own, or
// "UID:GID" of nobody where the harness runs as root, whom directory
// permissions do not bind; false where there is none.
bool journal_user(std::string& as)
{
    as.clear();
    if (geteuid() != 0)
        return true;
    const passwd* nobody = getpwnam("nobody");
    if (!nobody)
        return false;
    as = std::to_string(nobody->pw_uid) + ":" + std::to_string(nobody->pw_gid);
    return true;
}

// A copy of the record file (REC.COPY) and its prompts directory in a
// directory of their own under `w`'s, for the journal's runs: the copy and
// the prompts directory, with its files, are the user `as`'s.
Workload journal_workload(const Workload& w, const std::string& as)
{
    Workload j = w;
    j.dir = w.dir + "/JOURNAL";
    if (std::system(("mkdir -p '" + j.dir + "/PROMPTS' && cp '" + w.dir + "/REC' '" + j.dir + "/REC.COPY'").c_str()) !=
        0)
        std::exit(2);
    restore_prompts(j);
    if (!as.empty() &&
        std::system(("chown -R " + as + " '" + j.dir + "/REC.COPY' '" + j.dir + "/PROMPTS'").c_str()) != 0)
        std::exit(2);
    return j;
}

const char NO_JOURNAL[] = "no journal can be kept";

struct Row {
    int records;
    Measure w1, w1_nosync, floor1, w2, w2_nosync, floor2, safe2, w3, w3_nosync, trivial;
    Measure w1_utf8, w2_utf8;  // with --code-page=437: the listing in UTF-8
    Measure w1_table, w2_table; // the same through code page 437's printed table
    Measure w1_po, w2_po;      // a PO template written, a translated PO file applied
    Measure w2_dry, w2_verbose, w2_check;  // W2 with -n, -v and --check
    Measure w2_check_limits;               // W2 --check with --limits
    Measure w2_journal, w2_no_journal;     // W2 as the journal's user, with its journal and where none can be made
    Measure unedited;      // zelasm of the unedited listing
    int unedited_changes;  // files an unedited run touched
    long changed_bytes;    // W2's new texts
};

const char* verdict(bool pass) { return pass ? "PASS" : "FAIL"; }

} // namespace

int main(int argc, char** argv)
{
    if (argc < 9) {
        std::fprintf(stderr, "usage: harness ZELDISAS ZELASM ZELDISAS_NOSYNC ZELASM_NOSYNC BASELINE TRIVIAL MEASURE "
                             "WORKDIR [RUNS]\n");
        return 2;
    }
    const std::string zeldisas = argv[1], zelasm = argv[2], zeldisas_nosync = argv[3], zelasm_nosync = argv[4];
    const std::string baseline = argv[5], trivial = argv[6];
    measure_program = argv[7];
    const std::string root = argv[8];
    const int runs = argc > 9 ? std::atoi(argv[9]) : 5;
    result_file = root + "/.measure";
    auto nothing = [] {};
    std::string as;
    const bool journal_measured = journal_user(as);
    // The journal's user must reach the programs and the listings.
    if (!as.empty())
        chmod(root.c_str(), 0755);

    std::vector<Row> rows;
    for (int records : {4096, 32767}) {
        Workload w = generate(root, records);
        Row row;
        row.records = records;
        row.w1 = run_median({zeldisas, "REC", "REC.LST"}, w.dir, runs, nothing);
        row.w1_nosync = run_median({zeldisas_nosync, "REC", "REC.LST"}, w.dir, runs, nothing);
        row.w1_utf8 = run_median({zeldisas, "--code-page=437", "REC", "UTF8.LST"}, w.dir, runs, nothing);
        const std::string table = "--table=CP437.TBL";
        if (std::system((zeldisas + " --print-table=437 > '" + w.dir + "/CP437.TBL'").c_str()) != 0) {
            std::fprintf(stderr, "harness: zeldisas --print-table=437 failed\n");
            return 2;
        }
        row.w1_table = run_median({zeldisas, table, "REC", "TABLE.LST"}, w.dir, runs, nothing);
        if (read_all(w.dir + "/TABLE.LST") != read_all(w.dir + "/UTF8.LST")) {
            std::fprintf(stderr, "harness: the table and the code page list differently\n");
            return 2;
        }
        row.w1_po = run_median({zeldisas, "--po", "--code-page=437", "REC", "REC.pot"}, w.dir, runs, nothing);
        std::vector<std::string> cat = {"cat", "REC"};
        cat.insert(cat.end(), w.prompt_names.begin(), w.prompt_names.end());
        row.floor1 = run_median(cat, w.dir, runs, nothing);

        // An unedited run writes nothing at all.
        auto before = stamps(w);
        run_once({zelasm, "REC.LST", "REC", "PROMPTS"}, w.dir);
        auto after = stamps(w);
        row.unedited_changes = 0;
        for (std::size_t i = 0; i < before.size(); ++i)
            row.unedited_changes += before[i] != after[i];
        row.unedited = run_median({zelasm, "REC.LST", "REC", "PROMPTS"}, w.dir, runs, nothing);

        row.changed_bytes = edit_listings(w);
        const std::string original = read_all(w.dir + "/REC");
        auto fresh_copy = [&] { write_all(w.dir + "/REC.COPY", original); };
        auto fresh_files = [&] {
            fresh_copy();
            restore_prompts(w);
        };
        row.w3 = run_median({zelasm, "TOUCHED.LST", "REC.COPY", "PROMPTS"}, w.dir, runs, fresh_files);
        row.w3_nosync = run_median({zelasm_nosync, "TOUCHED.LST", "REC.COPY", "PROMPTS"}, w.dir, runs, fresh_files);
        row.w2 = run_median({zelasm, "EDITED.LST", "REC.COPY", "PROMPTS"}, w.dir, runs, fresh_files);
        const std::string patched = read_all(w.dir + "/REC.COPY");
        row.w2_nosync = run_median({zelasm_nosync, "EDITED.LST", "REC.COPY", "PROMPTS"}, w.dir, runs, fresh_files);
        row.w2_utf8 = run_median({zelasm, "--code-page=437", "EDITED.LST", "REC.COPY", "PROMPTS"}, w.dir, runs,
                                 fresh_files);
        row.w2_table = run_median({zelasm, table, "EDITED.LST", "REC.COPY", "PROMPTS"}, w.dir, runs, fresh_files);
        if (read_all(w.dir + "/REC.COPY") != patched) {
            std::fprintf(stderr, "harness: the table and the listing patch the record file differently\n");
            return 2;
        }
        row.w2_po = run_median({zelasm, "--po", "EDITED.po", "REC.COPY", "PROMPTS"}, w.dir, runs, fresh_files);
        if (read_all(w.dir + "/REC.COPY") != patched) {
            std::fprintf(stderr, "harness: the PO file and the listing patch the record file differently\n");
            return 2;
        }
        // A dry run changes nothing: its prompt files are put back once, as
        // W1 finds them, not rewritten before each run.
        bool prompts_back = false;
        auto files_once = [&] {
            fresh_copy();
            if (!prompts_back)
                restore_prompts(w);
            prompts_back = true;
        };
        row.w2_dry = run_median({zelasm, "-n", "EDITED.LST", "REC.COPY", "PROMPTS"}, w.dir, runs, files_once);
        row.w2_check = run_median({zelasm, "--check", "EDITED.LST", "REC.COPY", "PROMPTS"}, w.dir, runs, files_once);
        {
            // At the format's own limit, so that --check still exits 0: the
            // cost is that of looking every text's limit up and counting it.
            std::string limits = "# a range every hundred records, a type, one record in ten\ntype 3 249\n";
            for (int n = 1; n + 99 <= records; n += 100)
                limits += std::to_string(n) + "-" + std::to_string(n + 99) + " 249\n";
            for (int n = 5; n <= records; n += 10)
                limits += std::to_string(n) + " 249\n";
            write_all(w.dir + "/LIMITS", limits);
        }
        row.w2_check_limits = run_median({zelasm, "--check", "--limits=LIMITS", "EDITED.LST", "REC.COPY", "PROMPTS"},
                                         w.dir, runs, files_once);
        row.w2_verbose = run_median({zelasm, "-v", "EDITED.LST", "REC.COPY", "PROMPTS"}, w.dir, runs, fresh_files);
        if (read_all(w.dir + "/REC.COPY") != patched) {
            std::fprintf(stderr, "harness: -v patches the record file differently\n");
            return 2;
        }
        // The journal's cost: the same run with the record file's directory
        // writable and not, so that no journal can be made beside it and
        // zelasm says so; nothing else differs.
        if (journal_measured) {
            Workload j = journal_workload(w, as);
            auto journal_files = [&](mode_t mode) {
                return [&, mode] {
                    chmod(j.dir.c_str(), mode);
                    write_all(j.dir + "/REC.COPY", original);
                    restore_prompts(j);
                };
            };
            const std::vector<std::string> w2 = {zelasm, "../EDITED.LST", "REC.COPY", "PROMPTS"};
            for (bool journal : {true, false}) {
                Measure m = run_median(w2, j.dir, runs, journal_files(journal ? 0777 : 0555), as);
                const bool warned = read_all(result_file + ".err").find(NO_JOURNAL) != std::string::npos;
                if (warned == journal || read_all(j.dir + "/REC.COPY") != patched) {
                    std::fprintf(stderr, "harness: W2 %s its journal did not run as it should\n",
                                 journal ? "with" : "without");
                    return 2;
                }
                (journal ? row.w2_journal : row.w2_no_journal) = m;
            }
            chmod(j.dir.c_str(), 0755);
        }
        row.floor2 = run_median({baseline, "PLAN", "REC.COPY", "PROMPTS"}, w.dir, runs, fresh_files);
        if (read_all(w.dir + "/REC.COPY") != patched) {
            std::fprintf(stderr, "harness: the baseline and zelasm disagree on the record file\n");
            return 2;
        }
        row.safe2 = run_median({baseline, "PLAN", "REC.COPY", "PROMPTS", "safe"}, w.dir, runs, fresh_files);
        row.trivial = run_median({trivial}, w.dir, runs, nothing);
        rows.push_back(row);
    }

    std::printf("%ld cores, %d runs each (medians)\n\n", sysconf(_SC_NPROCESSORS_ONLN), runs);
    std::printf("%-8s %-22s %10s %10s %7s %-12s %10s %10s\n", "records", "workload", "tool s", "against s",
                "ratio", "target", "no-sync s", "peak KiB");
    // A line of the table; with no `target_name`, a figure with no target.
    auto line = [](int records, const char* name, const Measure& tool, const Measure& floor, double target,
                   const char* target_name, const Measure* nosync) {
        double q = tool.seconds / floor.seconds;
        char verdict_text[32] = "";
        if (target_name)
            std::snprintf(verdict_text, sizeof verdict_text, "%s %s", target_name, verdict(q <= target));
        char nosync_text[16] = "";
        if (nosync)
            std::snprintf(nosync_text, sizeof nosync_text, "%.4f", nosync->seconds);
        std::printf("%-8d %-22s %10.4f %10.4f %7.2f %-12s %10s %10ld\n", records, name, tool.seconds, floor.seconds,
                    q, verdict_text, nosync_text, tool.peak_kib);
    };
    for (const Row& r : rows) {
        line(r.records, "W1 list / cat", r.w1, r.floor1, 1.5, "<=1.5", &r.w1_nosync);
        line(r.records, "W2 patch / plain", r.w2, r.floor2, 0, nullptr, &r.w2_nosync);
        line(r.records, "W2 patch / safe floor", r.w2, r.safe2, 1.35, "<=1.35", nullptr);
        line(r.records, "W3 touch-up / W1", r.w3, r.w1, 1.5, "<=1.5", &r.w3_nosync);
        line(r.records, "unedited zelasm / W1", r.unedited, r.w1, 0, nullptr, nullptr);
        line(r.records, "W1 in UTF-8 / W1", r.w1_utf8, r.w1, 1.2, "<=1.2", nullptr);
        line(r.records, "W2 in UTF-8 / W2", r.w2_utf8, r.w2, 1.2, "<=1.2", nullptr);
        line(r.records, "W1 table / W1 in UTF-8", r.w1_table, r.w1_utf8, 1.05, "<=1.05", nullptr);
        line(r.records, "W2 table / W2 in UTF-8", r.w2_table, r.w2_utf8, 1.05, "<=1.05", nullptr);
        line(r.records, "W1 PO / W1 in UTF-8", r.w1_po, r.w1_utf8, 1.2, "<=1.2", nullptr);
        line(r.records, "W2 PO / W2 in UTF-8", r.w2_po, r.w2_utf8, 1.25, "<=1.25", nullptr);
        line(r.records, "W2 -n / W1", r.w2_dry, r.w1, 1.2, "<=1.2", nullptr);
        line(r.records, "W2 --check / W1", r.w2_check, r.w1, 0, nullptr, nullptr);
        line(r.records, "W2 --check limits / --check", r.w2_check_limits, r.w2_check, 1.05, "<=1.05", nullptr);
        line(r.records, "W2 -v / W2", r.w2_verbose, r.w2, 0, nullptr, nullptr);
        if (journal_measured)
            line(r.records, "W2 journal / none", r.w2_journal, r.w2_no_journal, 0, nullptr, nullptr);
        std::printf("%-8d %-22s %10s %10s %7s %-12s %10s %10ld\n", r.records, "trivial", "", "", "", "", "",
                    r.trivial.peak_kib);
    }
    std::printf("\nwhat durability costs (with / without flushing):\n");
    for (const Row& r : rows)
        std::printf("  %5d records: W1 %.2f, W2 %.2f, W3 %.2f\n", r.records, r.w1.seconds / r.w1_nosync.seconds,
                    r.w2.seconds / r.w2_nosync.seconds, r.w3.seconds / r.w3_nosync.seconds);
    std::printf("\nwhat the journal costs (W2 as %s, with its journal / where none can be made beside the "
                "record file):\n", as.empty() ? "this user" : "nobody");
    for (const Row& r : rows) {
        if (!journal_measured) {
            std::printf("  not measured: no user nobody to run it as\n");
            break;
        }
        std::printf("  %5d records: %.4f s / %.4f s = %.2f, %+.4f s\n", r.records, r.w2_journal.seconds,
                    r.w2_no_journal.seconds, r.w2_journal.seconds / r.w2_no_journal.seconds,
                    r.w2_journal.seconds - r.w2_no_journal.seconds);
    }
    std::printf("\nan unedited run (target: the record file, every prompt file and the prompts directory untouched):\n");
    for (const Row& r : rows)
        std::printf("  %5d records: %d of them changed %s\n", r.records, r.unedited_changes,
                    verdict(r.unedited_changes == 0));
    const Row& small = rows[0];
    const Row& large = rows[1];
    double g1 = large.w1.seconds / small.w1.seconds, g2 = large.w2.seconds / small.w2.seconds;
    std::printf("\ngrowth 4096 -> 32767 records (8 times the work, target <= 10):\n");
    std::printf("  zeldisas %.2f %s\n  zelasm   %.2f %s\n", g1, verdict(g1 <= 10), g2, verdict(g2 <= 10));
    std::printf("\npeak memory above the trivial program (targets: zeldisas and an unedited zelasm <= 1024 KiB;\n"
                "zelasm on W2 <= 1024 KiB plus twice the bytes of W2's new texts):\n");
    // One figure; `name` starts with its separator.
    auto above = [](const char* name, const Measure& m, const Row& r, long limit_kib) {
        const long kib = m.peak_kib - r.trivial.peak_kib;
        std::printf("%s %+ld KiB %s", name, kib, verdict(kib <= limit_kib));
    };
    for (const Row& r : rows) {
        std::printf("  %5d records:", r.records);
        above(" zeldisas", r.w1, r, 1024);
        above(", zeldisas --po", r.w1_po, r, 1024);
        above(", zeldisas --table", r.w1_table, r, 1024);
        above(", zelasm unedited", r.unedited, r, 1024);
        const long limit = 1024 + 2 * r.changed_bytes / 1024;
        std::printf("\n  %5d records: W2's new texts %ld KiB, so <= %ld KiB:", r.records, r.changed_bytes / 1024,
                    limit);
        above(" zelasm", r.w2, r, limit);
        above(", -n", r.w2_dry, r, limit);
        above(", -v", r.w2_verbose, r, limit);
        above(", --check", r.w2_check, r, limit);
        above(", --po", r.w2_po, r, limit);
        above(", --table", r.w2_table, r, limit);
        above(", in UTF-8", r.w2_utf8, r, limit);
        std::printf("\n");
    }
    return 0;
}
