// The system services the portable host files build on, with one
// implementation a platform (posix/system.cpp, windows/system.cpp). Files
// are plain descriptors; every call is retried where it was interrupted.
#pragma once

#include <cstddef>

// Opens an existing file read-only, or for reading and writing; -1 if it
// cannot be opened or is a directory.
int sys_open_read(const char* path);
int sys_open_update(const char* path);

// Opens an existing regular file read-only without ever waiting (a FIFO
// would wait for a writer); -1 for anything else.
int sys_open_read_regular(const char* path);

// Reads up to `n` bytes; returns the number read, 0 at the end, -1 on error.
long sys_read(int fd, void* data, std::size_t n);

// Writes all `n` bytes, at the current position or at `offset`.
bool sys_write_all(int fd, const void* data, std::size_t n);
bool sys_write_at(int fd, long offset, const void* data, std::size_t n);

// Opens an existing regular file read-only, not through a link at its last
// part and without waiting, and gives its size; -1 for anything else.
int sys_open_read_sized(const char* path, long& size);

// True if the last open failed only because the process or the system had
// no descriptor left, so that it may work once some are closed.
bool sys_out_of_descriptors();

// Reads up to `n` bytes at byte `offset`; the number read, -1 on error.
long sys_read_at(int fd, long offset, void* data, std::size_t n);

// The size in bytes of an open file; -1 on error.
long sys_file_size(int fd);

// Durability. Each is a no-op in a build made for measuring its cost.
// sys_sync_file: the file's data and size reach the disk.
// sys_sync_files: the data of every file open in `fds` (all in one
// directory) reaches the disk, in one step where the host can.
// sys_sync_directory: the names in a directory ("" the current one) do.
bool sys_sync_file(int fd);
bool sys_sync_files(const int* fds, int count);
bool sys_sync_directory(const char* dir);

// Opens directory `dir` ("" the current one) so that its names can be made
// durable later; -1 if it cannot be opened. sys_finish_directory makes the
// names durable and closes it; false if the flush failed.
int sys_open_directory(const char* dir);
bool sys_finish_directory(int handle);

// True if directory `dir` ("" the current one) exists and this process
// may create files in it.
bool sys_may_create_in(const char* dir);

// True if directory `dir` ("" the current one) can be opened as
// sys_open_directory opens it (one that may be written but not read cannot).
bool sys_may_open_directory(const char* dir);

// True if `path` is a symbolic link to nothing.
bool sys_is_dangling_link(const char* path);

// How many more descriptors the process could open now, up to `most`.
int sys_descriptors_free(int most);

// True if `path` names a directory (through links).
bool sys_is_directory(const char* path);

bool sys_seek(int fd, long offset);
bool sys_close(int fd);

// True if both paths exist and name the same file.
bool sys_same_file(const char* path_a, const char* path_b);

// What a file is, whatever names it: its device and its number there.
struct FileId {
    unsigned long long device = 0;
    unsigned long long inode = 0;
};
inline bool operator==(const FileId& a, const FileId& b) { return a.device == b.device && a.inode == b.inode; }

// The identity of the file `path` names (through links); false if none.
bool sys_file_id(const char* path, FileId& id);

// Creates one directory; false if it cannot (it exists, say).
bool sys_make_directory(const char* path);

// Removes an empty directory.
void sys_remove_directory(const char* path);

// Makes `path` the process's current directory; false if it cannot.
bool sys_change_directory(const char* path);

constexpr int SYS_STDOUT = 1;
constexpr int SYS_STDERR = 2;

// Prepares standard output for the console's bytes (once, before the
// first, and so before the run opens any file). A closed standard stream
// gets a harmless stand-in, so that no file the run opens takes its
// number; false if standard output was closed.
bool sys_console_open();
bool sys_is_terminal(int fd);
long long sys_monotonic_ns();

// Creates a new file exclusively (failing if the name exists) for writing,
// with `mode` less the umask where the system has modes; -1 on failure,
// with sys_name_taken() telling whether the name existed.
int sys_create_exclusive(const char* path, int mode);
bool sys_name_taken();

// Creates a file with no name yet in directory `dir` ("" for the current
// one), for writing, with `mode` less the umask; -1 where the host or the
// file system cannot. A run that dies before sys_link_unnamed leaves nothing.
int sys_create_unnamed(const char* dir, int mode);

// Gives an unnamed file the name `path`, which must not exist (see
// sys_name_taken); false on failure.
bool sys_link_unnamed(int fd, const char* path);

// Removes a file; safe to call from a signal handler.
void sys_remove(const char* path);

// Prepares the process for a run: a write that fails (a closed pipe, the
// file-size limit) fails in its call instead of ending the process, and an
// interrupt (Ctrl-C, a hang-up, quit, terminate) calls `on_interrupt`
// before it ends the process as it would have. `on_interrupt` must do
// only what a signal handler may.
void sys_start_run(void (*on_interrupt)());

// 64 bits from the system's random source (a weaker mix if it has none).
unsigned long long sys_random_seed();

// Puts file `from` in the place of `to` at once, replacing any file there.
bool sys_replace(const char* from, const char* to);

// Sets the size of an open file, cutting it or filling it with zeros;
// false on failure.
bool sys_truncate(int fd, long size);

// Removes the name `path` (never what a link there points to); true if
// it is gone, or was never there.
bool sys_unlink(const char* path);

// Gives the file `from` names a second name `to` (a hard link; a link at
// `from`'s last part is linked, not followed); `to` must not exist. False
// on failure; sys_links_unsupported() then tells whether the file system
// has no hard links at all (FAT, some network shares).
bool sys_link(const char* from, const char* to);
bool sys_links_unsupported();

// The path of the file `path` names once every symbolic link on the way
// is followed, into `out` (`size` bytes); false if there is none.
bool sys_resolve(const char* path, char* out, std::size_t size);

// The system's lock on an open file, taken without waiting: exclusive,
// or shared with other shared ones. It is the open file's own (closing
// another descriptor of the same file keeps it) and ends with the
// process. Busy: another process holds a lock that excludes it;
// Unsupported: the file system keeps no locks.
enum class SysLock { Taken, Busy, Unsupported, Failed };
SysLock sys_lock(int fd, bool exclusive);
