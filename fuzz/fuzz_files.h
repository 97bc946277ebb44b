// Files for the in-process fuzz targets: one scratch directory a process,
// and whole-file helpers.
#pragma once

#include <string>

// Makes a scratch directory (under TMPDIR, or /tmp), makes it the current
// directory and sends standard output (the programs' console) to /dev/null.
void enter_scratch_directory();

void put_file(const std::string& path, const std::string& bytes);
// The whole file; empty if it cannot be read.
std::string get_file(const std::string& path);
// The same into `bytes`, which keeps its room from call to call: a file
// read for every input may be megabytes.
void get_file(const std::string& path, std::string& bytes);

// Removes every file in directory `path` (not the directory itself).
void empty_directory(const std::string& path);
