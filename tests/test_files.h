// Temporary directories and whole-file helpers for the tests.
#pragma once

#include <map>
#include <string>

// Skips the running test on Windows, saying why: it is about what only a
// POSIX host has (modes, symbolic links, devices, its name mapping).
#ifdef _WIN32
#define SKIP_ON_WINDOWS(reason) GTEST_SKIP() << (reason)
#else
#define SKIP_ON_WINDOWS(reason) (void)(reason)
#endif

// Skips the running test on a POSIX host, saying why.
#ifdef _WIN32
#define SKIP_ON_POSIX(reason) (void)(reason)
#else
#define SKIP_ON_POSIX(reason) GTEST_SKIP() << (reason)
#endif

struct TempDir {
    std::string path;
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string operator/(const std::string& name) const { return path + "/" + name; }
};

void write_file(const std::string& path, const std::string& bytes);
std::string read_file(const std::string& path);
bool file_exists(const std::string& path);

// Names in a directory, sorted, without "." and "..".
std::string list_dir(const std::string& path);

// Every file and directory under `path`, hidden ones too, by its path
// from there ('/' between names), to its bytes; a directory's path ends
// in '/' and maps to "".
std::map<std::string, std::string> read_tree(const std::string& path);

// One 80-byte record: the type byte, then the text padded with blanks.
std::string record(char type, const std::string& text);

// A record file: a header record of 'H' bytes, then the records.
std::string record_file(const std::string& records);

// The three-line banner a program prints first, in UTF-8.
std::string expected_banner(const std::string& title);

void make_dir(const std::string& path);

// Sets an environment variable, or removes it where `value` is empty.
void set_env(const std::string& name, const std::string& value);

// Code point `c` in UTF-8.
std::string utf8(long c);
