/*
 * Gives the rest of the program file access by descriptor, passing each request to the sys_ calls
 * and adding short-read handling and buffering. Positioned calls carry their own offset, while a
 * BinaryReader is first placed by binary_reader_start and then drained by binary_read, with fill
 * reloading its buffer. The reader only points at its BinaryFile, which must stay open and in
 * place meanwhile.
 */
#include "binary_file.h"

#include "system.h"

#include <cstring>

namespace {

// Called only when pos equals len, since it overwrites the whole buffer. At the end or on failure
// pos and len stay equal, so the reader still counts as empty; `failed` tells the two apart and
// stops further reads.
bool fill(BinaryReader& reader)
{
    if (reader.failed)
        return false;
    long got = sys_read(reader.file->fd, reader.buf, sizeof reader.buf);
    if (got < 0)
        reader.failed = true;
    if (got <= 0)
        return false;
    reader.pos = 0;
    reader.len = static_cast<std::size_t>(got);
    return true;
}

} // namespace

BinaryFile::~BinaryFile()
{
    // The result is dropped here; a caller that must know of a close error calls binary_close
    // first.
    if (fd >= 0)
        sys_close(fd);
}

FileLock binary_lock(BinaryFile& file, bool exclusive)
{
    switch (sys_lock(file.fd, exclusive)) {
    case SysLock::Taken:
        return FileLock::Taken;
    case SysLock::Busy:
        return FileLock::Busy;
    case SysLock::Unsupported:
        return FileLock::Unsupported;
    case SysLock::Failed:
        break;
    }
    return FileLock::Failed;
}

bool binary_open_read(BinaryFile& file, const char* path)
{
    file.fd = sys_open_read(path);
    return file.fd >= 0;
}

bool binary_open_update(BinaryFile& file, const char* path)
{
    file.fd = sys_open_update(path);
    return file.fd >= 0;
}

long binary_read_at(BinaryFile& file, long offset, void* data, std::size_t n)
{
    unsigned char* out = static_cast<unsigned char*>(data);
    std::size_t done = 0;
    // One call may return less than asked: if 100 of 256 bytes arrive, the next asks for 156 at
    // offset + 100.
    while (done < n) {
        long got = sys_read_at(file.fd, offset + static_cast<long>(done), out + done, n - done);
        if (got < 0)
            return -1;
        if (got == 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    return static_cast<long>(done);
}

long binary_size(BinaryFile& file)
{
    return sys_file_size(file.fd);
}

bool binary_sync(BinaryFile& file)
{
    return sys_sync_file(file.fd);
}

bool binary_write_at(BinaryFile& file, long offset, const void* data, std::size_t n)
{
    return sys_write_at(file.fd, offset, data, n);
}

bool binary_close(BinaryFile& file)
{
    bool ok = sys_close(file.fd);
    // Cleared even when closing failed, so that the destructor does not close the same number
    // again.
    file.fd = -1;
    return ok;
}

bool binary_reader_start(BinaryReader& reader, BinaryFile& file, long offset)
{
    reader.file = &file;
    // Bytes buffered from an earlier position are discarded.
    reader.pos = reader.len = 0;
    reader.failed = !sys_seek(file.fd, offset);
    return !reader.failed;
}

bool binary_at_end(BinaryReader& reader)
{
    return reader.pos == reader.len && !fill(reader);
}

std::size_t binary_read(BinaryReader& reader, void* data, std::size_t n)
{
    unsigned char* out = static_cast<unsigned char*>(data);
    std::size_t done = 0;
    while (done < n) {
        if (reader.pos == reader.len && !fill(reader))
            break;
        // With 4 bytes buffered and 10 wanted, this takes 4, then 6 after a refill.
        std::size_t take = reader.len - reader.pos;
        if (take > n - done)
            take = n - done;
        std::memcpy(out + done, reader.buf + reader.pos, take);
        reader.pos += take;
        done += take;
    }
    return done;
}

bool same_file(const char* path_a, const char* path_b)
{
    return sys_same_file(path_a, path_b);
}

bool file_id(const char* path, FileId& id)
{
    return sys_file_id(path, id);
}
