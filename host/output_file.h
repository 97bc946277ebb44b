// Writing a file so that it is replaced only by a complete new one.
//
// A regular file (or a name that does not exist yet) is written to a new
// temporary file beside it and renamed over it on commit; anything else
// (a terminal, a pipe, /dev/null) is written directly.
#pragma once

#include "dos_name.h"

#include <cstddef>

struct OutputFile {
    int fd = -1;
    bool direct = false;
    char path[HOST_PATH_SIZE] = {};
    char temp[HOST_PATH_SIZE] = {};

    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile(); // discards what was not committed
};

// Starts writing `path` (a host path); false if it cannot be created.
bool output_create(OutputFile& file, const char* path);

// Writes all `n` bytes; false on any failure.
bool output_write(OutputFile& file, const void* data, std::size_t n);

// Closes and puts the new file in place; false (and nothing replaced) on failure.
bool output_commit(OutputFile& file);

// Closes and removes the unfinished temporary file, leaving the old file as it was.
void output_discard(OutputFile& file);
