// The memory host's own calls, for a program that runs the tools on it
// (a fuzz target): the file system lives in the process, starts empty with
// each memory_reset, and is laid out and read back through these. Names
// tell case apart, as on POSIX; there are regular files and directories,
// hard links but no symbolic ones, and every file may be read and written.
#pragma once

#include "../system.h"

#include <string>
#include <string_view>

// Empties the file system: one root directory, the current one.
void memory_reset();

// Makes directory `path` where its parent exists; true if it stands there now.
bool memory_put_directory(const char* path);

// Makes `path` a regular file holding `bytes`; one that exists is written
// over in place, keeping its identity. False where it cannot be made.
bool memory_put_file(const char* path, std::string_view bytes);

// What a path names.
struct MemoryEntry {
    bool directory = false;
    long size = 0; // a regular file's
    FileId id;
    long long modified = 0; // a count of changes made, not a time: every change shows
};

// The bytes of the regular file `path`, into `bytes`; false if there is none.
bool memory_get_file(const char* path, std::string& bytes);

// What `path` names, into `entry`; false if nothing.
bool memory_look(const char* path, MemoryEntry& entry);

// The bytes of the regular file `entry` describes, into `bytes`, while the
// file system is as it was when `entry` was taken; false if it is none.
bool memory_read(const MemoryEntry& entry, std::string& bytes);

// True if the regular file `entry` describes holds `bytes` and no more,
// while the file system is as it was when `entry` was taken.
bool memory_holds(const MemoryEntry& entry, std::string_view bytes);

// Calls `visit` with everything under directory `dir` ("" the current one),
// by path relative to it, each directory before the names in it.
void memory_walk(const char* dir, void (*visit)(void* context, std::string_view path, const MemoryEntry& entry),
                 void* context);

// Runs `program` (`argv` ends in a null pointer) in directory `dir` as its
// main would, then lets go of what the run learnt of the file system and
// goes back to the root. Its exit status; -1 if `dir` is no directory.
int memory_run(const char* dir, int (*program)(int, char**), char** argv);

// Moves what the runs wrote to standard output and to standard error since
// the last call into `output` and `errors`.
void memory_take_console(std::string& output, std::string& errors);
