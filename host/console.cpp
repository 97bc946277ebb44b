/*
 * Gathers standard output in one process-wide buffer. console_print and console_box_char go
 * through console_write, which fills the buffer and, on a terminal, decides when to flush it. A
 * failed write is only remembered; console_flush reports it, and must be called before the program
 * ends, or the last buffered bytes are never written.
 */
#include "console.h"

#include "system.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

constexpr long FLUSH_INTERVAL_NS = 100 * 1000 * 1000;

struct Console {
    char buf[8192];
    std::size_t len = 0;
    // Once set it stays set: later flushes write nothing, and console_flush keeps returning false.
    bool failed = false;
    int terminal = -1; // unknown until the first write
    long long last_flush_ns = 0;
};

Console console;

void flush_buffer()
{
    if (console.len > 0 && !console.failed && !sys_write_all(SYS_STDOUT, console.buf, console.len))
        console.failed = true;
    // Emptied even after a failure, or the loop in console_write would find no room and never end.
    console.len = 0;
}

} // namespace

void console_write(const char* data, std::size_t n)
{
    const bool terminal = console_is_terminal();
    const bool line_end = terminal && std::memchr(data, '\n', n) != nullptr;
    while (n > 0) {
        // A buffer just filled is flushed only when more bytes follow: 10000 bytes into an empty
        // one send 8192 and leave 1808.
        if (console.len == sizeof console.buf)
            flush_buffer();
        std::size_t room = sizeof console.buf - console.len;
        std::size_t take = n < room ? n : room;
        std::memcpy(console.buf + console.len, data, take);
        console.len += take;
        data += take;
        n -= take;
    }
    if (terminal) {
        long long now = sys_monotonic_ns();
        if (line_end || now - console.last_flush_ns >= FLUSH_INTERVAL_NS) {
            flush_buffer();
            console.last_flush_ns = now;
        }
    }
}

bool console_is_terminal()
{
    if (console.terminal < 0) {
        // A closed standard output can take nothing: what the run prints is lost.
        if (!sys_console_open())
            console.failed = true;
        console.terminal = sys_is_terminal(SYS_STDOUT) ? 1 : 0;
        console.last_flush_ns = sys_monotonic_ns();
    }
    return console.terminal == 1;
}

// Formats straight into the console, so a string argument of any length
// is written whole.
void console_print(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    for (const char* p = format; *p;) {
        const char* percent = std::strchr(p, '%');
        if (!percent) {
            console_write(p, std::strlen(p));
            break;
        }
        console_write(p, static_cast<std::size_t>(percent - p));
        p = percent + 1;
        char number[32];
        int n = -1;
        if (p[0] == 's') {
            const char* s = va_arg(args, const char*);
            console_write(s, std::strlen(s));
        } else if (p[0] == '.' && p[1] == '*' && p[2] == 's') {
            int most = va_arg(args, int);
            const char* s = va_arg(args, const char*);
            std::size_t len = 0;
            // The count is tested before the byte, so s needs no terminator within its first
            // `most` bytes; a negative `most` writes nothing.
            while (static_cast<int>(len) < most && s[len])
                ++len;
            console_write(s, len);
            p += 2;
        } else if (p[0] == 'd') {
            n = std::snprintf(number, sizeof number, "%d", va_arg(args, int));
        } else if (p[0] == 'l' && p[1] == 'd') {
            n = std::snprintf(number, sizeof number, "%ld", va_arg(args, long));
            ++p;
        } else if (p[0] == '%') {
            console_write(p, 1);
        } else {
            // Also reached by a lone % at the end of the format, where stepping on would pass the
            // terminator.
            break; // no other directive is used
        }
        if (n > 0)
            console_write(number, static_cast<std::size_t>(n));
        ++p;
    }
    va_end(args);
}

void console_box_char(unsigned char cp437, int count)
{
    const char* utf8 = "?";
    switch (cp437) {
    case 0xDA: utf8 = "\u250C"; break;
    case 0xC4: utf8 = "\u2500"; break;
    case 0xBF: utf8 = "\u2510"; break;
    case 0xB3: utf8 = "\u2502"; break;
    case 0xC0: utf8 = "\u2514"; break;
    case 0xD9: utf8 = "\u2518"; break;
    }
    // A rule's characters go to the console in few writes of whole
    // characters; the buffer fills by doubling what it holds.
    char run[256];
    const std::size_t n = std::strlen(utf8);
    // Rounded down to whole characters: 256 / 3 * 3 = 255 bytes for a three-byte box character.
    const std::size_t most = sizeof run / n * n;
    std::size_t left = count > 0 ? n * static_cast<std::size_t>(count) : 0;
    const std::size_t filled = std::min(left, most);
    if (filled > 0)
        std::memcpy(run, utf8, n);
    // For a full run this copies 3, 6, 12 and so on up to 96 bytes, then the last 63. No copy is
    // longer than what is already filled, so source and target do not overlap.
    for (std::size_t have = n; have < filled; have *= 2)
        std::memcpy(run + have, run, std::min(have, filled - have));
    // A count of 100 is 300 bytes: 255 go here and 45 below.
    for (; left > most; left -= most)
        console_write(run, most);
    console_write(run, left);
}

bool console_flush()
{
    flush_buffer();
    return !console.failed;
}

void console_error(const char* message)
{
    console_is_terminal(); // the streams are prepared before the first byte on either
    // Buffered standard output is not flushed first, so the message may appear ahead of text
    // written earlier.
    sys_write_all(SYS_STDERR, message, std::strlen(message));
}
