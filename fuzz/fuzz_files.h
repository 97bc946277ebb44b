// Files for the in-process fuzz targets: one scratch directory a process,
// whole-file helpers, laying out and reading a directory tree, and a run
// in a directory with its standard output caught.
#pragma once

#include <map>
#include <string>

// Makes a scratch directory (under TMPDIR, or /tmp), makes it the current
// directory and sends standard output (the programs' console) to /dev/null.
void enter_scratch_directory();

// Keeps a converter for every code page (and the character sets a listing
// may be judged in) open until the process ends. A run opens and closes
// its own; where the last one of a kind closes, the C library unloads the
// converter's module and the next run loads it again. A program's process
// pays that once; a target's process would pay it for every input.
void hold_converters();

void put_file(const std::string& path, const std::string& bytes);
// Makes directory `path`, if there is none.
void put_directory(const std::string& path);
// The whole file; empty if it cannot be read.
std::string get_file(const std::string& path);
// The same into `bytes`, which keeps its room from call to call: a file
// read for every input may be megabytes.
void get_file(const std::string& path, std::string& bytes);

// Removes `path` and everything under it, if it exists.
void remove_tree(const std::string& path);

// Runs `program` (argv ends in a null pointer) in directory `dir` of the
// scratch directory, with its standard output caught in `output`; returns
// its exit status.
int run_in(const std::string& dir, int (*program)(int, char**), char** argv, std::string& output);

// One name in a tree, as lstat and a read see it: a change to what a file
// holds, its replacement by another file, or a name made or removed in a
// directory all show.
struct TreeEntry {
    bool regular = false;
    bool directory = false;
    std::string bytes; // a regular file's
    unsigned long long inode = 0;
    long long modified_ns = 0; // shows even a write of the same bytes where times are fine (tmpfs, recent kernels)

    bool operator==(const TreeEntry& o) const
    {
        return regular == o.regular && directory == o.directory && bytes == o.bytes && inode == o.inode &&
               modified_ns == o.modified_ns;
    }
};

// Makes directory `dir` hold what `wanted` names and nothing else: by path
// relative to `dir`, each file with its bytes, and each directory with a
// name that ends in "/". Files that stay are written again in place, so
// laying out a tree for every input costs little. Returns the tree as
// read_tree(dir) would.
std::map<std::string, TreeEntry> lay_out_tree(const std::string& dir, const std::map<std::string, std::string>& wanted);

// Everything under directory `dir` (not `dir` itself), by path relative to it.
std::map<std::string, TreeEntry> read_tree(const std::string& dir);
