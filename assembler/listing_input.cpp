#include "listing_input.h"

#include "console_text.h"

#include "../host/console.h"
#include "../shared/messages.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr const char LINE_TOO_LONG[] = "Line too long in line #%ld, skipping...\r\n";
constexpr const char UTF8_IN_BYTES[] =
    "Listing is UTF-8 (it starts with a byte order mark): give its code page, for example --code-page=437\n";
constexpr const char UTF8_WITHOUT_CODE_PAGE[] =
    "Listing is UTF-8 (see line #%ld): give its code page, for example --code-page=437, or --code-page=bytes to "
    "store its bytes as they are\n";
constexpr const char NOT_UTF8[] =
    "Listing is not UTF-8 (see line #%ld): if it was written without a code page, give --code-page=bytes\n";
constexpr const char CTRL_Z_EARLY[] = "Ctrl-Z in line #%ld ends the listing, the rest is ignored\r\n";
constexpr const char BYTE_ORDER_MARK[] = "\xEF\xBB\xBF";

// Converts the UTF-8 line (`n` bytes in input.utf8) into code-page bytes
// in `line`; false after reporting why it cannot be.
bool from_utf8(ListingInput& input, std::size_t n, char* line, std::size_t& length)
{
    Refused refused;
    switch (code_page_from_utf8(*input.page, input.utf8, n, line, MAX_LINE_LENGTH, length, refused)) {
    case FromUtf8::Ok:
        line[length] = '\0';
        return true;
    case FromUtf8::Invalid:
        print_invalid_utf8(input.line_number);
        return false;
    case FromUtf8::NotInCodePage:
        print_refused(refused, *input.page, input.line_number);
        return false;
    case FromUtf8::TooLong:
        break;
    }
    console_print(LINE_TOO_LONG, input.line_number);
    return false;
}

} // namespace

LineRead listing_check_encoding(ListingInput& input, bool bytes)
{
    if (bytes || !text_rewind(*input.in))
        return LineRead::Line;
    // Most listings are ASCII: nothing to look at line by line.
    const bool ascii = text_all_ascii(*input.in);
    if (!text_rewind(*input.in) || ascii)
        return LineRead::Line;
    const bool utf8 = input.page->number != 0;
    long number = 0;
    long beyond_ascii = 0;    // the first line beyond ASCII
    long first_utf8 = 0;      // the first line beyond ASCII that is UTF-8
    bool any_invalid = false;
    long got;
    while ((got = text_read_physical_line(*input.in, input.utf8, sizeof input.utf8)) >= 0) {
        ++number;
        // A line too long to read whole is skipped later, whatever it holds.
        if (got >= static_cast<long>(sizeof input.utf8))
            continue;
        const unsigned char* s = reinterpret_cast<const unsigned char*>(input.utf8);
        std::size_t n = static_cast<std::size_t>(got);
        if (number == 1 && n >= 3 && std::memcmp(s, BYTE_ORDER_MARK, 3) == 0) {
            if (!utf8) {
                console_print(UTF8_IN_BYTES);
                return LineRead::Refused;
            }
            s += 3;
            n -= 3;
        }
        bool ascii = true;
        for (std::size_t i = 0; i < n && ascii; ++i)
            ascii = s[i] < 0x80;
        if (ascii)
            continue;
        if (!beyond_ascii)
            beyond_ascii = number;
        const bool valid = utf8_valid(s, n);
        if (valid && !first_utf8)
            first_utf8 = number;
        any_invalid = any_invalid || !valid;
    }
    const bool read_whole = !input.in->failed;
    if (!text_rewind(*input.in))
        return LineRead::Line;
    if (read_whole && !utf8 && first_utf8 && !any_invalid) {
        console_print(UTF8_WITHOUT_CODE_PAGE, first_utf8);
        return LineRead::Refused;
    }
    if (read_whole && utf8 && beyond_ascii && !first_utf8) {
        console_print(NOT_UTF8, beyond_ascii);
        return LineRead::Refused;
    }
    return LineRead::Line;
}

LineRead listing_next(ListingInput& input, char* line, std::size_t& length)
{
    const bool utf8 = input.page->number != 0;
    char* raw = utf8 ? input.utf8 : line;
    const std::size_t raw_size = utf8 ? sizeof input.utf8 : LINE_BUFFER_SIZE;
    long got = text_read_physical_line(*input.in, raw, raw_size);
    if (input.in->ctrl_z && input.ctrl_z_line == 0)
        input.ctrl_z_line = input.line_number + 1;
    if (got < 0)
        return LineRead::End;
    ++input.line_number;
    if (input.line_number == 1 && got >= 3 && std::memcmp(raw, BYTE_ORDER_MARK, 3) == 0) {
        // An editor re-encoded the listing: its bytes are not the texts.
        if (!utf8) {
            console_print(UTF8_IN_BYTES);
            return LineRead::Refused;
        }
        std::memmove(raw, raw + 3, static_cast<std::size_t>(got - 3) + 1);
        got -= 3;
    }
    if (got > static_cast<long>(raw_size - 1)) {
        console_print(LINE_TOO_LONG, input.line_number);
        return LineRead::Skipped;
    }
    length = static_cast<std::size_t>(got);
    if (utf8 && !from_utf8(input, length, line, length))
        return LineRead::Skipped;
    if (length > MAX_LINE_LENGTH) {
        console_print(LINE_TOO_LONG, input.line_number);
        return LineRead::Skipped;
    }
    return LineRead::Line;
}

ExitStatus listing_end(ListingInput& input, const char* name)
{
    if (input.in->failed) {
        console_print(MSG_COULD_NOT_READ, name);
        return EXIT_STOPPED;
    }
    if (input.in->ctrl_z && !text_only_line_ends_follow(*input.in)) {
        console_print(CTRL_Z_EARLY, input.ctrl_z_line);
        return EXIT_PARTIAL;
    }
    return EXIT_DONE;
}
