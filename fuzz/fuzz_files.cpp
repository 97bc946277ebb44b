#include "fuzz_files.h"

#include "fuzz_check.h"

#include "../host/code_page.h"
#include "../host/memory/file_system.h"

#include <cstdio>

void empty_files()
{
    memory_reset();
}

void hold_converters()
{
    // Closed only as the process ends.
    static CodePage pages[sizeof CODE_PAGE_CANDIDATES / sizeof CODE_PAGE_CANDIDATES[0]];
    static Charset charsets[2];
    for (std::size_t k = 0; k < sizeof pages / sizeof pages[0]; ++k)
        code_page_open(pages[k], CODE_PAGE_CANDIDATES[k]);
    charset_open(charsets[0], "ISO-8859-1");
    charset_open(charsets[1], "CP1252");
}

void put_file(const std::string& path, const std::string& bytes)
{
    FUZZ_CHECK(memory_put_file(path.c_str(), bytes));
}

void put_directory(const std::string& path)
{
    FUZZ_CHECK(memory_put_directory(path.c_str()));
}

void get_file(const std::string& path, std::string& bytes)
{
    if (!memory_get_file(path.c_str(), bytes))
        bytes.clear();
}

std::map<std::string, TreeEntry> lay_out_tree(const std::string& dir, const std::map<std::string, std::string>& wanted)
{
    memory_reset();
    put_directory(dir);
    // A directory's name sorts before the names in it.
    for (const auto& [name, bytes] : wanted) {
        const std::string path = dir + "/" + name;
        if (name.back() == '/')
            put_directory(path);
        else
            put_file(path, bytes);
    }
    return read_tree(dir);
}

int run_in(const std::string& dir, int (*program)(int, char**), char** argv, std::string& output)
{
    // What the run learnt of the file system is let go as it ends: an
    // input that leaves more allocated than it found is run again to look
    // for a leak.
    const int status = memory_run(dir.c_str(), program, argv);
    FUZZ_CHECK(status >= 0);
    static std::string errors; // its room is kept from run to run
    memory_take_console(output, errors);
    std::fputs(errors.c_str(), stderr);
    return status;
}

std::map<std::string, TreeEntry> read_tree(const std::string& dir)
{
    std::map<std::string, TreeEntry> tree;
    memory_walk(
        dir.c_str(),
        [](void* context, const std::string& path, const MemoryEntry& entry) {
            TreeEntry& e = (*static_cast<std::map<std::string, TreeEntry>*>(context))[path];
            e.regular = !entry.directory;
            e.directory = entry.directory;
            if (e.regular)
                FUZZ_CHECK(memory_read(entry, e.bytes));
            e.inode = entry.id.inode;
            e.modified = entry.modified;
        },
        &tree);
    return tree;
}

bool tree_is(const std::string& dir, const std::map<std::string, TreeEntry>& tree)
{
    struct Walk {
        const std::map<std::string, TreeEntry>* tree = nullptr;
        std::size_t seen = 0;
        bool same = true;
        std::string bytes;
    } walk;
    walk.tree = &tree;
    memory_walk(
        dir.c_str(),
        [](void* context, const std::string& path, const MemoryEntry& entry) {
            Walk& w = *static_cast<Walk*>(context);
            ++w.seen;
            const auto expected = w.tree->find(path);
            if (!w.same || expected == w.tree->end()) {
                w.same = false;
                return;
            }
            const TreeEntry& e = expected->second;
            w.same = e.directory == entry.directory && e.regular == !entry.directory && e.inode == entry.id.inode &&
                     e.modified == entry.modified &&
                     (entry.directory || (memory_read(entry, w.bytes) && w.bytes == e.bytes));
        },
        &walk);
    return walk.same && walk.seen == tree.size();
}
