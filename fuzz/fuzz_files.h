// Files for the in-process fuzz targets, on the memory host: the programs
// run over a file system kept in the process, which these lay out and
// read back. Paths are relative to its root, the current directory
// between runs.
#pragma once

#include <string>
#include <string_view>

// Empties the file system. A target does so as each input ends: what an
// input allocated is then freed within it, or libFuzzer would run the
// input again to look for a leak.
void empty_files();

// Keeps a converter for every code page (and the character sets a listing
// may be judged in) open until the process ends. A run opens and closes
// its own; where the last one of a kind closes, the C library unloads the
// converter's module and the next run loads it again. A program's process
// pays that once; a target's process would pay it for every input.
void hold_converters();

// Makes `path` a file holding `bytes` (written over in place where one is).
void put_file(const std::string& path, std::string_view bytes);
// Makes directory `path`, if there is none.
void put_directory(const std::string& path);
// The whole file into `bytes`; empty if there is none.
void get_file(const std::string& path, std::string& bytes);

// Runs `program` (argv ends in a null pointer) in directory `dir`, with
// its standard output caught in `output` and its standard error in
// `errors` (nullptr: passed on); returns its exit status.
int run_in(const std::string& dir, int (*program)(int, char**), char** argv, std::string& output,
           std::string* errors = nullptr);
