#include "console_text.h"

#include "../host/console.h"
#include "../shared/listing_text.h"

#include <cstdio>
#include <cstring>

namespace {

struct Range {
    long first, last;
};

// Unicode's format characters (general category Cf), the line and
// paragraph separators, the Hangul fillers, the invisible Khmer vowels,
// the combining grapheme joiner and the variation selectors.
constexpr Range INVISIBLE[] = {
    {0x00AD, 0x00AD},   {0x034F, 0x034F},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},
    {0x070F, 0x070F},   {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x115F, 0x1160},   {0x17B4, 0x17B5},
    {0x180B, 0x180F},   {0x200B, 0x200F},   {0x2028, 0x202E},   {0x2060, 0x206F},   {0x3164, 0x3164},
    {0xFE00, 0xFE0F},   {0xFEFF, 0xFEFF},   {0xFFA0, 0xFFA0},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD},
    {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0000, 0xE0FFF},
};

bool control_character(long c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

// The length of the UTF-8 sequence at `s` (zero-terminated), 0 if none
// starts there.
std::size_t sequence_at(const char* s)
{
    std::size_t n = 0;
    while (n < 4 && s[n])
        ++n;
    return utf8_sequence_length(reinterpret_cast<const unsigned char*>(s), n);
}

} // namespace

bool invisible_character(long code_point)
{
    for (const Range& r : INVISIBLE)
        if (code_point >= r.first && code_point <= r.last)
            return true;
    return false;
}

const char* console_text(CodePage& page, const char* text, char* out, std::size_t size)
{
    const bool terminal = console_is_terminal();
    std::size_t n = 0;
    if (!terminal && page.number == 0) {
        // The bytes as they are, as many as the loop below would take.
        const std::size_t most = size >= 8 ? size - 7 : 0;
        const void* end = std::memchr(text, '\0', most);
        n = end ? static_cast<std::size_t>(static_cast<const char*>(end) - text) : most;
        std::memcpy(out, text, n);
        out[n] = '\0';
        return out;
    }
    // Up to seven bytes a character ("U+XXXXX"), and the terminator.
    for (const char* p = text; *p && n + 8 <= size;) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (terminal && (c < 0x20 || c == 0x7F)) {
            out[n++] = '?';
            ++p;
            continue;
        }
        // One character's UTF-8: a code-page byte converted, or a byte as
        // it is (on a terminal, a UTF-8 sequence among the bytes whole, as
        // the terminal reads it).
        char utf8[8];
        std::size_t k = 1;
        if (page.number) {
            const long u = code_page_to_utf8(page, p, 1, utf8, sizeof utf8);
            if (u < 0)
                utf8[0] = '?';
            else
                k = static_cast<std::size_t>(u);
            ++p;
        } else {
            const std::size_t seq = terminal ? sequence_at(p) : 0;
            k = seq ? seq : 1;
            for (std::size_t i = 0; i < k; ++i)
                utf8[i] = *p++;
        }
        utf8[k] = '\0';
        const long shown = terminal && sequence_at(utf8) == k ? utf8_code_point(reinterpret_cast<const unsigned char*>(utf8), k) : 0;
        if (shown && control_character(shown)) {
            out[n++] = '?';
        } else if (shown && invisible_character(shown)) {
            n += static_cast<std::size_t>(std::snprintf(out + n, size - n, "U+%04lX", shown));
        } else {
            for (std::size_t i = 0; i < k; ++i)
                out[n++] = utf8[i];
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
    const bool hidden = control_character(c) || invisible_character(c);
    char described[sizeof page.table_name + 16];
    console_print("%s (%s) at column %ld is not in %s in line #%ld, skipping...\r\n", code,
                  hidden ? "?" : refused.utf8, refused.column,
                  code_page_description(page, described, sizeof described), line_number);
}

std::size_t print_each_refused(CodePage& page, const char* in, std::size_t n, long line_number, std::size_t& count)
{
    // A line read whole has fewer characters than this.
    Refused refused[4 * LINE_BUFFER_SIZE];
    const std::size_t most = sizeof refused / sizeof refused[0];
    const std::size_t length = code_page_measure(page, in, n, refused, most, count);
    for (std::size_t i = 0; i < count && i < most; ++i)
        print_refused(refused[i], page, line_number);
    return length;
}

FromUtf8 convert_from_utf8(CodePage& page, const char* in, std::size_t n, char* out, std::size_t size,
                           std::size_t& length, long line_number, const char* prefix, bool every)
{
    Refused refused;
    const FromUtf8 got = code_page_from_utf8(page, in, n, out, size, length, refused);
    if (got == FromUtf8::Ok)
        return got;
    if (got == FromUtf8::Invalid) {
        print_invalid_utf8(line_number);
        return got;
    }
    if (!every) {
        if (got == FromUtf8::NotInCodePage) {
            console_print("%s", prefix);
            print_refused(refused, page, line_number);
        }
        return got;
    }
    // Character by character: slower, and only for a text that is skipped.
    std::size_t count = 0;
    length = print_each_refused(page, in, n, line_number, count);
    if (length <= size && count == 0)
        print_refused(refused, page, line_number);
    return got;
}

const char* describe_too_long(int number, long length, bool at_least, char* out, std::size_t size)
{
    std::snprintf(out, size, "record #%d: %s%ld code-page bytes; at most %d fit a prompt file, %d stay in the record",
                  number, at_least ? "at least " : "", length, static_cast<int>(listing_text_limit(number)),
                  static_cast<int>(SPILL_LENGTH - 1));
    return out;
}
