#include "binary_file.h"

#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

bool open_regular(BinaryFile& file, const char* path, int flags)
{
    file.fd = open(path, flags | O_CLOEXEC);
    if (file.fd < 0)
        return false;
    struct stat st;
    if (fstat(file.fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        close(file.fd);
        file.fd = -1;
        return false;
    }
    return true;
}

bool fill(BinaryReader& reader)
{
    if (reader.failed)
        return false;
    for (;;) {
        ssize_t got = read(reader.file->fd, reader.buf, sizeof reader.buf);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            reader.failed = true;
        if (got <= 0)
            return false;
        reader.pos = 0;
        reader.len = static_cast<std::size_t>(got);
        return true;
    }
}

} // namespace

BinaryFile::~BinaryFile()
{
    if (fd >= 0)
        close(fd);
}

bool binary_open_read(BinaryFile& file, const char* path)
{
    return open_regular(file, path, O_RDONLY);
}

bool binary_open_update(BinaryFile& file, const char* path)
{
    return open_regular(file, path, O_RDWR);
}

bool binary_write_at(BinaryFile& file, long offset, const void* data, std::size_t n)
{
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        ssize_t done = pwrite(file.fd, p, n, offset);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return false;
        p += done;
        n -= static_cast<std::size_t>(done);
        offset += done;
    }
    return true;
}

bool binary_close(BinaryFile& file)
{
    int rc = close(file.fd);
    file.fd = -1;
    return rc == 0;
}

bool binary_reader_start(BinaryReader& reader, BinaryFile& file, long offset)
{
    reader.file = &file;
    reader.pos = reader.len = 0;
    reader.failed = lseek(file.fd, offset, SEEK_SET) < 0;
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
    struct stat a, b;
    return stat(path_a, &a) == 0 && stat(path_b, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}
