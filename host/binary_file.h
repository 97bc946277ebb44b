// Binary files: the record file, read through a buffer or patched in place.
#pragma once

#include "system.h"

#include <cstddef>

constexpr std::size_t BINARY_BUFFER_SIZE = 65536;

struct BinaryFile {
    int fd = -1;

    BinaryFile() = default;
    BinaryFile(const BinaryFile&) = delete;
    BinaryFile& operator=(const BinaryFile&) = delete;
    ~BinaryFile();
};

// The system's lock on the open file, taken without waiting: exclusive, or
// shared with other shared ones (see sys_lock). Busy: another run holds one
// that excludes it; Unsupported: the file system keeps none.
enum class FileLock { Taken, Busy, Unsupported, Failed };
FileLock binary_lock(BinaryFile& file, bool exclusive);

// Opens an existing host path read-only; false if it cannot be opened or is a directory.
bool binary_open_read(BinaryFile& file, const char* path);

// Opens an existing host path for reading and writing, never creating it.
bool binary_open_update(BinaryFile& file, const char* path);

// Reads up to `n` bytes at byte `offset`; the number read (fewer at the
// end of the file), -1 on failure.
long binary_read_at(BinaryFile& file, long offset, void* data, std::size_t n);

// The file's size in bytes; -1 on failure.
long binary_size(BinaryFile& file);

// Makes what was written durable; false on failure.
bool binary_sync(BinaryFile& file);

// Writes all `n` bytes at byte `offset`; false if the write failed or fell short.
bool binary_write_at(BinaryFile& file, long offset, const void* data, std::size_t n);

// Closes the file; false if the system reports an error.
bool binary_close(BinaryFile& file);

// Sequential reading through a buffer.
struct BinaryReader {
    BinaryFile* file = nullptr;
    unsigned char buf[BINARY_BUFFER_SIZE];
    std::size_t pos = 0;
    std::size_t len = 0;
    bool failed = false;
};

// Starts reading `file` at byte `offset`; false if it cannot seek there.
bool binary_reader_start(BinaryReader& reader, BinaryFile& file, long offset);

// True when no byte is left to read (or reading failed).
bool binary_at_end(BinaryReader& reader);

// Reads up to `n` bytes; fewer only at the end of the file or on failure.
std::size_t binary_read(BinaryReader& reader, void* data, std::size_t n);

// True if both host paths exist and name the same file.
bool same_file(const char* path_a, const char* path_b);

// The identity of the file a host path names; false if there is none.
bool file_id(const char* path, FileId& id);
