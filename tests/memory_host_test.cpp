// The fuzz targets run the programs on the memory host, a file system kept
// in the process; what they find holds for the programs on a disk only
// where that host runs them as a disk does. Here the same random runs go
// both ways: the built programs on files in a temporary directory, and the
// programs in this process on the memory host. Each pair must exit alike,
// print the same and leave the same files.
#include "../assembler/zelasm.h"
#include "../disassembler/zeldisas.h"
#include "../host/memory/file_system.h"
#include "run_program.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

// A tree by path relative to its directory: a file's bytes, or "/" for a directory.
using Files = std::map<std::string, std::string>;

struct Case {
    Files files;                     // what the run starts with, in its directory
    std::vector<std::string> args;   // zelasm's, after its name
};

std::string printable(std::mt19937& rng, std::size_t length)
{
    std::string s;
    for (std::size_t i = 0; i < length; ++i)
        s += static_cast<char>(' ' + rng() % 95);
    return s;
}

// A record file of five records, some referring to prompt files, some of
// those there (in either case); a listing of a few lines, some naming a
// record past the end, some too long for a record, some broken; and one of
// the run's modes.
Case generate(std::mt19937& rng)
{
    Case c;
    std::string records(80, 'H');
    c.files["P"] = "/";
    for (int k = 1; k <= 5; ++k) {
        std::string text = rng() % 2 ? "%P\\prm" + std::to_string(k) + "." : "old text " + std::to_string(k);
        text.resize(79, ' ');
        records += static_cast<char>('0' + k) + text;
        if (rng() % 2)
            c.files[(rng() % 3 ? "P/prm" : "P/PRM") + std::to_string(k)] = printable(rng, rng() % 120);
    }
    c.files["REC"] = records;
    std::string listing;
    for (int lines = 1 + rng() % 8; lines > 0; --lines) {
        switch (rng() % 8) {
        case 0:
            listing += printable(rng, rng() % 20) + "\r\n"; // not a line of the listing's form
            break;
        case 1:
            listing += std::to_string(rng() % 40) + " " + printable(rng, 75 + rng() % 60) + "\r\n";
            break;
        default:
            listing += std::to_string(1 + rng() % 8) + " " + printable(rng, rng() % 70) + "\r\n";
        }
    }
    c.files["IN.LST"] = listing;
    const char* const modes[] = {"", "-v", "-n", "--check"};
    const char* mode = modes[rng() % 4];
    if (*mode)
        c.args.push_back(mode);
    c.args.insert(c.args.end(), {"IN.LST", "REC", "P"});
    return c;
}

// What a run ended with.
struct Outcome {
    int status = -1;
    std::string out, err;
    Files files;
};

void lay_out_on_disk(const std::string& dir, const Files& files)
{
    for (const auto& [name, bytes] : files) {
        if (bytes == "/")
            make_dir(dir + "/" + name);
        else
            write_file(dir + "/" + name, bytes);
    }
}

Files read_disk(const std::string& dir)
{
    Files files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
        const std::string name = std::filesystem::relative(entry.path(), dir).string();
        files[name] = entry.is_directory() ? "/" : read_file(entry.path().string());
    }
    return files;
}

Outcome on_disk(const std::string& program, const Files& files, const std::vector<std::string>& args)
{
    TempDir dir;
    lay_out_on_disk(dir.path, files);
    RunOptions options;
    options.cwd = dir.path;
    const RunResult r = run_program(program, args, options);
    return {r.status, r.out, r.err, read_disk(dir.path)};
}

void lay_out_in_memory(const Files& files)
{
    memory_reset();
    ASSERT_TRUE(memory_put_directory("run"));
    for (const auto& [name, bytes] : files)
        ASSERT_TRUE(bytes == "/" ? memory_put_directory(("run/" + name).c_str())
                                 : memory_put_file(("run/" + name).c_str(), bytes));
}

Files read_memory()
{
    Files files;
    memory_walk(
        "run",
        [](void* context, std::string_view path, const MemoryEntry& entry) {
            std::string& bytes = (*static_cast<Files*>(context))[std::string(path)];
            if (entry.directory)
                bytes = "/";
            else
                memory_read(entry, bytes);
        },
        &files);
    return files;
}

// Runs `program` in the memory host's directory "run" as its main would.
Outcome in_memory(int (*program)(int, char**), const char* name, const std::vector<std::string>& args)
{
    std::vector<std::string> words = {name};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    Outcome o;
    o.status = memory_run("run", program, argv.data());
    EXPECT_GE(o.status, 0);
    memory_take_console(o.out, o.err);
    o.files = read_memory();
    return o;
}

int run_zelasm(int argc, char** argv)
{
    return zelasm(argc, argv);
}

void expect_same(const Outcome& disk, const Outcome& memory)
{
    EXPECT_EQ(disk.status, memory.status);
    EXPECT_EQ(disk.out, memory.out);
    EXPECT_EQ(disk.err, memory.err);
    EXPECT_EQ(disk.files, memory.files);
}

TEST(MemoryHost, RunsTheProgramsAsADiskDoes)
{
    // ZEL_MEMORY_HOST_SEED runs other cases than CI's.
    const char* seed = std::getenv("ZEL_MEMORY_HOST_SEED");
    std::mt19937 rng(seed ? static_cast<unsigned>(std::strtoul(seed, nullptr, 10)) : 20261224u);
    for (int i = 0; i < 150; ++i) {
        const Case c = generate(rng);
        std::string args;
        for (const auto& a : c.args)
            args += " " + a;
        SCOPED_TRACE("case " + std::to_string(i) + ", zelasm" + args + ", listing:\n" + c.files.at("IN.LST"));
        const Outcome disk = on_disk(ZELASM_PATH, c.files, c.args);
        lay_out_in_memory(c.files);
        const Outcome memory = in_memory(run_zelasm, "zelasm", c.args);
        expect_same(disk, memory);

        // zeldisas lists what zelasm left, both ways alike.
        const std::vector<std::string> list = {"REC", "OUT.LST"};
        const Outcome listed_on_disk = on_disk(ZELDISAS_PATH, disk.files, list);
        lay_out_in_memory(memory.files);
        expect_same(listed_on_disk, in_memory(zeldisas, "zeldisas", list));
        if (::testing::Test::HasFailure())
            break;
    }
}

} // namespace
