// Benchmark of both tools at the format's limits against I/O floors.
//
//   harness ZELDISAS ZELASM BASELINE TRIVIAL MEASURE WORKDIR [RUNS]
//
// For 4096 and 32767 records it generates a record file in which one record
// in four refers to a prompt file of 100 to 240 characters (all in one
// directory, named in upper case while the references are lower case), then
// times:
//   W1  zeldisas on it, against cat of the record file and its prompt files;
//   W2  zelasm of its listing with every fourth text edited (each such text
//       replaces a prompt file) into a copy of the record file, against the
//       baseline program that writes the same files plainly.
// It prints one table of medians, peak resident memory and ratios.
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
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

// Runs a command in `dir` with its output to /dev/null, through the measure
// program; returns its time and peak memory.
Measure run_once(const std::vector<std::string>& command, const std::string& dir)
{
    std::string result_file = dir + "/.measure";
    std::vector<char*> argv = {const_cast<char*>(measure_program), const_cast<char*>(result_file.c_str()),
                               const_cast<char*>(dir.c_str())};
    for (const auto& arg : command)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    int status = 0;
    if (posix_spawn(&pid, measure_program, nullptr, nullptr, argv.data(), environ) != 0 ||
        waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "harness: %s failed\n", command[0].c_str());
        std::exit(2);
    }
    Measure m;
    std::istringstream(read_all(result_file)) >> m.seconds >> m.peak_kib;
    return m;
}

// Runs `runs` times after one warm-up run, with `prepare` before each.
template <typename Prepare>
Measure run_median(const std::vector<std::string>& command, const std::string& dir, int runs, Prepare prepare)
{
    prepare();
    run_once(command, dir);
    std::vector<double> times;
    Measure result;
    for (int i = 0; i < runs; ++i) {
        prepare();
        Measure m = run_once(command, dir);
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
};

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
            write_all(w.dir + "/PROMPTS/" + name,
                      random_text(rng, std::uniform_int_distribution<std::size_t>(100, 240)(rng)));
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

// The listing with every fourth text replaced by a new text of 78 to 240
// characters, and the same edits as a plan for the baseline.
void edit_listing(const Workload& w)
{
    std::mt19937 rng(7);
    std::istringstream in(read_all(w.dir + "/REC.LST"));
    std::string line, listing, plan;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        long number = std::strtol(line.c_str(), nullptr, 10);
        std::string head = line.substr(0, line.find(' ', line.find_first_not_of(' ')) + 3);
        std::string text = line.size() > head.size() ? line.substr(head.size()) : "";
        if (number % 4 == 0)
            text = random_text(rng, std::uniform_int_distribution<std::size_t>(78, 240)(rng));
        listing += head + text + "\r\n";
        plan += std::to_string(number) + "\t" + text + "\n";
    }
    write_all(w.dir + "/EDITED.LST", listing);
    write_all(w.dir + "/PLAN", plan);
}

struct Row {
    int records;
    Measure w1, floor1, w2, floor2, trivial;
};

const char* verdict(bool pass) { return pass ? "PASS" : "FAIL"; }

} // namespace

int main(int argc, char** argv)
{
    if (argc < 7) {
        std::fprintf(stderr, "usage: harness ZELDISAS ZELASM BASELINE TRIVIAL MEASURE WORKDIR [RUNS]\n");
        return 2;
    }
    const std::string zeldisas = argv[1], zelasm = argv[2], baseline = argv[3], trivial = argv[4];
    measure_program = argv[5];
    const std::string root = argv[6];
    const int runs = argc > 7 ? std::atoi(argv[7]) : 5;
    auto nothing = [] {};

    std::vector<Row> rows;
    for (int records : {4096, 32767}) {
        Workload w = generate(root, records);
        Row row;
        row.records = records;
        row.w1 = run_median({zeldisas, "REC", "REC.LST"}, w.dir, runs, nothing);
        std::vector<std::string> cat = {"cat", "REC"};
        cat.insert(cat.end(), w.prompt_names.begin(), w.prompt_names.end());
        row.floor1 = run_median(cat, w.dir, runs, nothing);

        edit_listing(w);
        const std::string original = read_all(w.dir + "/REC");
        auto fresh_copy = [&] { write_all(w.dir + "/REC.COPY", original); };
        row.w2 = run_median({zelasm, "EDITED.LST", "REC.COPY", "PROMPTS"}, w.dir, runs, fresh_copy);
        const std::string patched = read_all(w.dir + "/REC.COPY");
        row.floor2 = run_median({baseline, "PLAN", "REC.COPY", "PROMPTS"}, w.dir, runs, fresh_copy);
        if (read_all(w.dir + "/REC.COPY") != patched) {
            std::fprintf(stderr, "harness: the baseline and zelasm disagree on the record file\n");
            return 2;
        }
        row.trivial = run_median({trivial}, w.dir, runs, nothing);
        rows.push_back(row);
    }

    std::printf("%ld cores, %d runs each (medians)\n\n", sysconf(_SC_NPROCESSORS_ONLN), runs);
    std::printf("%-8s %-10s %10s %10s %7s %-5s %10s\n", "records", "workload", "tool s", "floor s", "ratio",
                "<=1.5", "peak KiB");
    for (const Row& r : rows) {
        double q1 = r.w1.seconds / r.floor1.seconds, q2 = r.w2.seconds / r.floor2.seconds;
        std::printf("%-8d %-10s %10.4f %10.4f %7.2f %-5s %10ld\n", r.records, "W1 list", r.w1.seconds,
                    r.floor1.seconds, q1, verdict(q1 <= 1.5), r.w1.peak_kib);
        std::printf("%-8d %-10s %10.4f %10.4f %7.2f %-5s %10ld\n", r.records, "W2 patch", r.w2.seconds,
                    r.floor2.seconds, q2, verdict(q2 <= 1.5), r.w2.peak_kib);
        std::printf("%-8d %-10s %10s %10s %7s %-5s %10ld\n", r.records, "trivial", "", "", "", "",
                    r.trivial.peak_kib);
    }
    const Row& small = rows[0];
    const Row& large = rows[1];
    double g1 = large.w1.seconds / small.w1.seconds, g2 = large.w2.seconds / small.w2.seconds;
    std::printf("\ngrowth 4096 -> 32767 records (8 times the work, target <= 10):\n");
    std::printf("  zeldisas %.2f %s\n  zelasm   %.2f %s\n", g1, verdict(g1 <= 10), g2, verdict(g2 <= 10));
    std::printf("\npeak memory above the trivial program (target <= 1024 KiB at both sizes):\n");
    for (const Row& r : rows) {
        long d1 = r.w1.peak_kib - r.trivial.peak_kib, d2 = r.w2.peak_kib - r.trivial.peak_kib;
        std::printf("  %5d records: zeldisas %+ld KiB %s, zelasm %+ld KiB %s\n", r.records, d1,
                    verdict(d1 <= 1024), d2, verdict(d2 <= 1024));
    }
    return 0;
}
