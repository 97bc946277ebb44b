// Fault injection for the tests: in a build with ZEL_FAULTS defined,
// system.cpp calls these before the real calls they stand for. Every call
// still happens for real, unless it is the one chosen to fail or to be cut
// off by a power cut. What to do comes from the environment variable
// ZEL_FAULT, a comma-separated list of:
//
//   fail-write:K   the K-th write (write or pwrite to a regular file)
//                  fails with ENOSPC
//   fail-flush:K   the K-th flush (fsync of a file, syncfs, fsync of a
//                  directory) fails with EIO
//   fail-name:K    the K-th link or rename into place fails with EIO
//   crash:K        before the K-th of all of these counted together, the
//                  power is cut as described in fault_injection.cpp, and
//                  the run ends with _exit(FAULT_CRASH_STATUS); with K one
//                  more than the run makes, the cut comes as it exits
//   named-temp     no unnamed temporary file (O_TMPFILE) can be made, as
//                  on a file system without them
//
// ZEL_FAULT_REPORT=FILE: when the run ends, or at the cut, FILE gets one
// line "writes W flushes F names N" and, after a cut, "crash before OP",
// OP the call the cut came before (write, pwrite, fsync, syncfs,
// dirsync, link or rename) or "exit".
#pragma once

#include <cstddef>

// The exit status of a run the power was cut off from.
constexpr int FAULT_CRASH_STATUS = 99;

// Each returns false, with errno set, where the call is to fail.
bool fault_write(int fd);
bool fault_write_at(int fd, long offset, std::size_t n);
bool fault_sync_file(int fd);
bool fault_sync_files(const int* fds, int count);
bool fault_sync_directory(const char* dir);
bool fault_finish_directory(int fd);
bool fault_link(const char* path);
bool fault_rename(const char* from, const char* to);
bool fault_create_unnamed();

// Before an exclusive create of `path`: the new name is one a power cut
// may lose.
void fault_create_exclusive(const char* path);
