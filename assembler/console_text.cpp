#include "console_text.h"

#include "../host/console.h"

#include <cstdio>

const char* console_text(CodePage& page, const char* text, char* out, std::size_t size)
{
    const bool terminal = console_is_terminal();
    std::size_t n = 0;
    // Up to four bytes a character, and the terminator.
    for (const char* p = text; *p && n + 5 <= size; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (terminal && (c < 0x20 || c == 0x7F)) {
            out[n++] = '?';
        } else if (!page.number) {
            out[n++] = *p;
        } else {
            long u = code_page_to_utf8(page, p, 1, out + n, size - n - 1);
            if (u < 0)
                out[n++] = '?';
            else
                n += static_cast<std::size_t>(u);
        }
    }
    out[n] = '\0';
    return out;
}

void print_invalid_utf8(long line_number)
{
    console_print("Invalid UTF-8 in line #%ld, skipping...\r\n", line_number);
}

void print_refused(const Refused& refused, const CodePage& page, long line_number)
{
    char code[16];
    std::snprintf(code, sizeof code, "U+%04lX", refused.code_point);
    const long c = refused.code_point;
    const bool control = c < 0x20 || (c >= 0x7F && c <= 0x9F);
    char described[sizeof page.table_name + 16];
    console_print("%s (%s) at column %ld is not in %s in line #%ld, skipping...\r\n", code,
                  control ? "?" : refused.utf8, refused.column,
                  code_page_description(page, described, sizeof described), line_number);
}
