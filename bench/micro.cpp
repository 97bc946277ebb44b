// Micro-benchmarks of the per-line and per-name work.
#include "../host/dos_name.h"
#include "../shared/listing_line.h"

#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

void parse_line(benchmark::State& state)
{
    const std::string line = "1234 0 " + std::string(120, 't');
    // DoNotOptimize keeps the compiler from dropping a call whose result goes unused.
    for (auto _ : state)
        benchmark::DoNotOptimize(parse_listing_line(line));
}
BENCHMARK(parse_line);

void format_line(benchmark::State& state)
{
    const std::string text(120, 't');
    char out[300];
    for (auto _ : state)
        benchmark::DoNotOptimize(format_listing_line(1234, '0', text.c_str(), out, sizeof out));
}
BENCHMARK(format_line);

// One lookup a prompt file in a directory of 8192 names that differ in case
// from the names asked for.
void map_name_ignoring_case(benchmark::State& state)
{
    char dir[] = "/tmp/zelbench.XXXXXX";
    if (!mkdtemp(dir))
        return;
    std::string prompts = std::string(dir) + "/PROMPTS";
    mkdir(prompts.c_str(), 0777);
    // The files stay empty, as only their names matter here; each is closed at once, so that 8192
    // descriptors are not held open.
    for (int n = 1; n <= 8192; ++n)
        close(open((prompts + "/PRM" + std::to_string(n)).c_str(), O_CREAT | O_WRONLY, 0666));
    char path[HOST_PATH_SIZE];
    int n = 0;
    for (auto _ : state) {
        // The number runs from 1 to 8192 and then starts again at 1, so the first pass asks for
        // prm1. and the 8193rd asks for it again. Building the string is inside the timed loop and
        // counts in the result.
        std::string name = std::string(dir) + "\\prompts\\prm" + std::to_string(n++ % 8192 + 1) + ".";
        benchmark::DoNotOptimize(map_dos_name(name.c_str(), path, sizeof path));
    }
    std::system((std::string("rm -rf ") + dir).c_str());
}
BENCHMARK(map_name_ignoring_case);

} // namespace
