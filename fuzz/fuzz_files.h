// Files for the in-process fuzz targets: one scratch directory a process,
// and whole-file helpers.
#pragma once

#include <string>

// Makes a scratch directory with an empty prompts directory P in it, makes
// it the current directory and sends standard output (the programs'
// console) to /dev/null.
void enter_scratch_directory();

void put_file(const std::string& path, const std::string& bytes);
std::string get_file(const std::string& path);

// Removes every file in directory `path` (not the directory itself).
void empty_directory(const std::string& path);
