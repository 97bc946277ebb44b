// Fault injection for the tests: in a build with ZEL_FAULTS defined,
// system.cpp calls these before the real calls they stand for. Every call
// still happens for real, unless it is the one chosen to fail or to be cut
// off by a power cut. What to do comes from the environment variable
// ZEL_FAULT, a comma-separated list of:
//
//   fail-write:K   the K-th write (write or pwrite to a regular file, or
//                  a truncate) fails with ENOSPC
//   fail-flush:K   the K-th flush (fsync of a file, syncfs, fsync of a
//                  directory) fails with EIO
//   fail-name:K    the K-th name operation (a link, a rename into place,
//                  an unlink) fails with EIO
//   fail-lock:K    the K-th lock fails with ENOLCK: the file system keeps
//                  no locks (SysLock::Unsupported)
//   busy-lock:K    the K-th lock fails with EAGAIN: another process holds
//                  one that excludes it (SysLock::Busy)
//   crash:K        before the K-th of all of these counted together, the
//                  power is cut as described in fault_injection.cpp, and
//                  the run ends with _exit(FAULT_CRASH_STATUS); with K one
//                  more than the run makes, the cut comes as it exits
//   tear:SEED      with crash:K, the cut tears what was written: of each
//                  512-byte sector of a file that write or pwrite wrote to
//                  since the file's last flush, either every byte written
//                  there since survives or none does, at random; the same
//                  SEED (a number from 1 up) makes the same choices
//   kill:K         before the K-th of the calls counted together, the run
//                  is killed with SIGKILL, as by kill -9: what it wrote
//                  stays, flushed or not; past the last call, nothing
//   named-temp     no unnamed temporary file (O_TMPFILE) can be made, as
//                  on a file system without them
//
// ZEL_FAULT_REPORT=FILE: when the run ends, at the cut or at the kill,
// FILE gets one line "writes W flushes F names N"; after a cut, a second
// line "crash before OP", OP the call the cut came before (write, pwrite,
// truncate, fsync, syncfs, dirsync, link, rename, unlink or lock) or
// "exit", and with tear:SEED a third, "sectors kept S of T": of the T
// sectors written since their file's last flush, S kept what was written;
// after a kill, a second line "killed before OP". A run that took locks
// ends the report with a line "locks L"; crash:K and kill:K count them.
#pragma once

#include <cstddef>

// The exit status of a run the power was cut off from.
constexpr int FAULT_CRASH_STATUS = 99;

// Each returns false, with errno set, where the call is to fail.
bool fault_write(int fd, std::size_t n);
bool fault_write_at(int fd, long offset, std::size_t n);
bool fault_truncate(int fd, long size);
bool fault_sync_file(int fd);
bool fault_sync_files(const int* fds, int count);
bool fault_sync_directory(const char* dir);
bool fault_finish_directory(int fd);
bool fault_link(const char* path);
bool fault_hard_link(const char* from, const char* to);
bool fault_rename(const char* from, const char* to);
bool fault_unlink(const char* path);
bool fault_lock();
bool fault_create_unnamed();

// Before an exclusive create of `path`: the new name is one a power cut
// may lose.
void fault_create_exclusive(const char* path);
