// Temporary directories and whole-file helpers for the tests.
#pragma once

#include <string>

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

// One 80-byte record: the type byte, then the text padded with blanks.
std::string record(char type, const std::string& text);

// A record file: a header record of 'H' bytes, then the records.
std::string record_file(const std::string& records);

// The three-line banner a program prints first, in UTF-8.
std::string expected_banner(const std::string& title);
