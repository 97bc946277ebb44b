#include "text_stream.h"

#include "system.h"

#include <cstring>

namespace {

constexpr unsigned char CTRL_Z = 0x1A;

// Refills the buffer; false at the end of the input or on failure.
bool fill(TextInput& in)
{
    if (in.at_end || in.failed)
        return false;
    long got = sys_read(in.fd, in.buf, sizeof in.buf);
    if (got < 0)
        in.failed = true;
    if (got <= 0) {
        in.at_end = true;
        return false;
    }
    in.pos = 0;
    in.len = static_cast<std::size_t>(got);
    return true;
}

// How many of the `n` bytes at `p` come before the first line feed,
// carriage return or Ctrl-Z.
std::size_t plain_run(const unsigned char* p, std::size_t n)
{
    const unsigned char stops[] = {'\n', '\r', CTRL_Z};
    for (unsigned char stop : stops)
        if (const void* at = std::memchr(p, stop, n))
            n = static_cast<std::size_t>(static_cast<const unsigned char*>(at) - p);
    return n;
}

void flush(TextOutput& out)
{
    if (out.len > 0 && !out.failed && !output_write(out.file, out.buf, out.len))
        out.failed = true;
    out.len = 0;
}

} // namespace

TextInput::~TextInput()
{
    if (fd >= 0)
        sys_close(fd);
}

bool text_open(TextInput& in, const char* path)
{
    in.fd = sys_open_read(path);
    return in.fd >= 0;
}

bool text_rewind(TextInput& in)
{
    if (!sys_seek(in.fd, 0))
        return false;
    in.pos = in.len = 0;
    in.at_end = in.failed = in.ctrl_z = in.dropped_cr = false;
    return true;
}

bool text_open_regular(TextInput& in, const char* path)
{
    in.fd = sys_open_read_regular(path);
    return in.fd >= 0;
}

long text_read_physical_line(TextInput& in, char* line, std::size_t size)
{
    long total = 0;
    std::size_t n = 0;
    bool ended = false; // the line feed was met
    while (!in.at_end && (in.pos < in.len || fill(in))) {
        // The bytes before the next one text mode treats apart go at once.
        const unsigned char* from = in.buf + in.pos;
        const std::size_t k = plain_run(from, in.len - in.pos);
        const std::size_t room = n + 1 < size ? size - 1 - n : 0;
        std::memcpy(line + n, from, k < room ? k : room);
        n += k < room ? k : room;
        total += static_cast<long>(k);
        in.pos += k;
        if (in.pos == in.len)
            continue;
        const unsigned char c = in.buf[in.pos++];
        if (c == '\r') {
            in.dropped_cr = true;
            // The line feed of a CR LF ends the line at once.
            if (in.pos < in.len && in.buf[in.pos] == '\n') {
                ++in.pos;
                ended = true;
                break;
            }
        } else if (c == CTRL_Z) {
            // What follows stays in the buffer for text_only_line_ends_follow.
            in.ctrl_z = true;
            in.at_end = true;
        } else {
            ended = true;
            break;
        }
    }
    line[n] = '\0';
    // A read error cut the line short: deliver nothing of it.
    if (in.failed)
        return -1;
    return !ended && total == 0 ? -1 : total;
}

long text_read_raw_line(TextInput& in, char* line, std::size_t size)
{
    long total = 0;
    std::size_t n = 0;
    bool ended = false;
    while (in.pos < in.len || fill(in)) {
        const unsigned char c = in.buf[in.pos++];
        if (c == '\n') {
            ended = true;
            break;
        }
        if (n + 1 < size)
            line[n++] = static_cast<char>(c);
        ++total;
    }
    line[n] = '\0';
    if (in.failed)
        return -1;
    return !ended && total == 0 ? -1 : total;
}

bool text_only_line_ends_follow(TextInput& in)
{
    for (;;) {
        for (; in.pos < in.len; ++in.pos)
            if (in.buf[in.pos] != '\r' && in.buf[in.pos] != '\n')
                return false;
        long got = sys_read(in.fd, in.buf, sizeof in.buf);
        if (got <= 0)
            return true;
        in.pos = 0;
        in.len = static_cast<std::size_t>(got);
    }
}

bool text_create(TextOutput& out, const char* path, const OutputRules& rules)
{
    return output_create(out.file, path, rules);
}

void text_write(TextOutput& out, const char* data, std::size_t n)
{
    if (!out.dos_lines) {
        // The bytes as they are, a buffer at a time.
        while (n > 0) {
            if (out.len == sizeof out.buf)
                flush(out);
            const std::size_t part = n < sizeof out.buf - out.len ? n : sizeof out.buf - out.len;
            std::memcpy(out.buf + out.len, data, part);
            out.len += part;
            data += part;
            n -= part;
        }
        return;
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (out.len + 2 > sizeof out.buf)
            flush(out);
        if (data[i] == '\n' && out.dos_lines)
            out.buf[out.len++] = '\r';
        out.buf[out.len++] = data[i];
    }
}

Placed text_commit(TextOutput& out)
{
    flush(out);
    if (out.failed) {
        output_discard(out.file);
        return Placed::No;
    }
    return output_commit(out.file);
}

bool text_finish(TextOutput& out)
{
    flush(out);
    return !out.failed;
}

namespace {

// Reads the `length` bytes of the open file `fd` into `out`, with a zero
// byte after them; false if a read fails or ends early.
bool read_whole(int fd, char* out, long length)
{
    for (long at = 0; at < length;) {
        const long got = sys_read(fd, out + at, static_cast<std::size_t>(length - at));
        if (got <= 0)
            return false;
        at += got;
    }
    out[length] = '\0';
    return true;
}

} // namespace

Holds text_file_holds(const char* path, const char* text, std::size_t n)
{
    // Text mode would write a line feed as two bytes; such a text is taken
    // as different, and so written again.
    if (std::memchr(text, '\n', n))
        return Holds::No;
    long size = -1;
    TextInput in;
    in.fd = sys_open_read_sized(path, size);
    if (in.fd < 0)
        return sys_out_of_descriptors() ? Holds::Unknown : Holds::No;
    // Only a file of the right size is read.
    if (size != static_cast<long>(n))
        return Holds::No;
    std::size_t at = 0;
    while (at < n) {
        std::size_t want = n - at < sizeof in.buf ? n - at : sizeof in.buf;
        long got = sys_read(in.fd, in.buf, want);
        if (got <= 0 || std::memcmp(in.buf, text + at, static_cast<std::size_t>(got)) != 0)
            return Holds::No;
        at += static_cast<std::size_t>(got);
    }
    return Holds::Yes;
}

Holds text_file_holds_read(const char* path, const char* text, std::size_t n, char* out, std::size_t size,
                           long& length)
{
    length = -2;
    if (std::memchr(text, '\n', n))
        return Holds::No;
    long file_size = -1;
    TextInput in;
    in.fd = sys_open_read_sized(path, file_size);
    if (in.fd < 0)
        return sys_out_of_descriptors() ? Holds::Unknown : Holds::No;
    length = -1;
    if (file_size < 0 || static_cast<std::size_t>(file_size) >= size)
        return Holds::No;
    if (!read_whole(in.fd, out, file_size))
        return Holds::No;
    length = file_size;
    return static_cast<std::size_t>(file_size) == n && std::memcmp(out, text, n) == 0 ? Holds::Yes : Holds::No;
}

long text_file_read_small(const char* path, char* out, std::size_t size)
{
    TextInput in;
    in.fd = sys_open_read_regular(path);
    long length = in.fd < 0 ? -1 : sys_file_size(in.fd);
    if (length < 0 || static_cast<std::size_t>(length) >= size)
        return -1;
    if (!read_whole(in.fd, out, length))
        return -1;
    return length;
}

SmallFileFault text_file_small_fault(const char* path, std::size_t size)
{
    FileId id;
    if (!sys_file_id(path, id))
        return SmallFileFault::Missing;
    TextInput in;
    in.fd = sys_open_read_regular(path);
    const long length = in.fd < 0 ? -1 : sys_file_size(in.fd);
    return length >= 0 && static_cast<std::size_t>(length) >= size ? SmallFileFault::TooLong
                                                                    : SmallFileFault::Unreadable;
}
