// Writing a file so that it is replaced only by a complete new one.
//
// A regular file (or a name that does not exist yet) is written to a new
// temporary file beside it and renamed over it on commit; anything else
// (a terminal, a pipe, /dev/null) is written directly.
#pragma once

#include "dos_name.h"
#include "system.h"

#include <cstddef>

struct OutputFile {
    int fd = -1;
    bool direct = false;
    char path[HOST_PATH_SIZE] = {};
    std::size_t dir_len = 0;         // the directory part of `path`
    bool replaces = false;           // a file stands at `path` already
    char temp[HOST_PATH_SIZE] = {};  // "" while the new file has no name

    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile(); // discards what was not committed
};

// How a new file ended up.
enum class Placed {
    Yes,          // in place, and its name is on the disk
    No,           // not in place: the old file, if any, stays
    Unconfirmed,  // in place, but its name could not be made durable
};

// What a name may be for output_create to replace it.
struct OutputRules {
    // Only a regular file, never a symbolic link or anything else: for
    // names inside a directory that others may write to.
    bool regular_only = false;
    // Files that must not be replaced under any name (with regular_only).
    const FileId* keep = nullptr;
    std::size_t keep_count = 0;
};

// Starts writing `path` (a host path); false if it cannot be created or
// the rules refuse what is there. The new file gets the replaced file's
// permission bits, never its set-user-ID, set-group-ID or sticky bits,
// and, where the process may, its owner and group.
bool output_create(OutputFile& file, const char* path, const OutputRules& rules = {});

// True if output_create would take `path`: what is there, if anything,
// passes the rules (a dry run asks this instead of creating).
bool output_allowed(const char* path, const OutputRules& rules);

// Writes all `n` bytes; false on any failure.
bool output_write(OutputFile& file, const void* data, std::size_t n);

// Makes the new file durable, closes it and puts it in place, and makes
// its name durable. The directory is opened first, so that one that cannot
// be flushed leaves the old file in place.
Placed output_commit(OutputFile& file);

// Puts a complete new file in place after its data was made durable (by
// sys_sync_files): closes it and renames or links it there. The caller
// makes the directory durable afterwards. False, and nothing replaced, on
// failure.
bool output_place(OutputFile& file);

// Copies the directory part of the file's path into `dir` (HOST_PATH_SIZE bytes).
void output_directory(const OutputFile& file, char* dir);

// Closes and removes the unfinished temporary file, leaving the old file as it was.
void output_discard(OutputFile& file);
