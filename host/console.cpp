#include "console.h"
#include "dos_name.h"

#include "system.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

constexpr long FLUSH_INTERVAL_NS = 100 * 1000 * 1000;

struct Console {
    char buf[8192];
    std::size_t len = 0;
    bool failed = false;
    int terminal = -1; // unknown until the first write
    long long last_flush_ns = 0;
};

Console console;

void flush_buffer()
{
    if (console.len > 0 && !console.failed && !sys_write_all(SYS_STDOUT, console.buf, console.len))
        console.failed = true;
    console.len = 0;
}

} // namespace

void console_write(const char* data, std::size_t n)
{
    if (console.terminal < 0) {
        sys_console_open();
        console.terminal = sys_is_terminal(SYS_STDOUT) ? 1 : 0;
        console.last_flush_ns = sys_monotonic_ns();
    }
    bool line_end = std::memchr(data, '\n', n) != nullptr;
    while (n > 0) {
        if (console.len == sizeof console.buf)
            flush_buffer();
        std::size_t room = sizeof console.buf - console.len;
        std::size_t take = n < room ? n : room;
        std::memcpy(console.buf + console.len, data, take);
        console.len += take;
        data += take;
        n -= take;
    }
    if (console.terminal) {
        long long now = sys_monotonic_ns();
        if (line_end || now - console.last_flush_ns >= FLUSH_INTERVAL_NS) {
            flush_buffer();
            console.last_flush_ns = now;
        }
    }
}

void console_print(const char* format, ...)
{
    char text[HOST_PATH_SIZE + 256];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (n < 0)
        return;
    console_write(text, static_cast<std::size_t>(n) < sizeof text ? static_cast<std::size_t>(n) : sizeof text - 1);
}

void console_box_char(unsigned char cp437)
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
    console_write(utf8, std::strlen(utf8));
}

bool console_flush()
{
    flush_buffer();
    return !console.failed;
}

void console_error(const char* message)
{
    sys_write_all(SYS_STDERR, message, std::strlen(message));
}
