// The system services the portable host files build on, with one
// implementation a platform (posix/system.cpp, windows/system.cpp). Files
// are plain descriptors; every call is retried where it was interrupted.
#pragma once

#include <cstddef>

// Opens an existing file read-only, or for reading and writing; -1 if it
// cannot be opened or is a directory.
int sys_open_read(const char* path);
int sys_open_update(const char* path);

// Reads up to `n` bytes; returns the number read, 0 at the end, -1 on error.
long sys_read(int fd, void* data, std::size_t n);

// Writes all `n` bytes, at the current position or at `offset`.
bool sys_write_all(int fd, const void* data, std::size_t n);
bool sys_write_at(int fd, long offset, const void* data, std::size_t n);

bool sys_seek(int fd, long offset);
bool sys_close(int fd);

// True if both paths exist and name the same file.
bool sys_same_file(const char* path_a, const char* path_b);

// Creates one directory; false if it cannot (it exists, say).
bool sys_make_directory(const char* path);

constexpr int SYS_STDOUT = 1;
constexpr int SYS_STDERR = 2;

// Prepares standard output for the console's bytes (once, before the first).
void sys_console_open();
bool sys_is_terminal(int fd);
long long sys_monotonic_ns();

// Creates a new file exclusively (failing if the name exists) for writing,
// with `mode` less the umask where the system has modes; -1 on failure,
// with sys_name_taken() telling whether the name existed.
int sys_create_exclusive(const char* path, int mode);
bool sys_name_taken();

// Removes a file; safe to call from a signal handler.
void sys_remove(const char* path);

// 64 bits from the system's random source (a weaker mix if it has none).
unsigned long long sys_random_seed();

// Puts file `from` in the place of `to` at once, replacing any file there.
bool sys_replace(const char* from, const char* to);
