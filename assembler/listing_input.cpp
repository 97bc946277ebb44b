#include "listing_input.h"

#include "console_text.h"
#include "reading_judge.h"

#include "../host/console.h"
#include "../shared/listing_line.h"
#include "../shared/listing_text.h"
#include "../shared/messages.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string_view>

namespace {

constexpr const char LINE_TOO_LONG[] = "Line too long in line #%ld, skipping...\r\n";
constexpr const char TEXT_TOO_LONG_FOR[] = "Line too long in line #%ld (%s), skipping...\r\n";
constexpr const char LINE_TOO_LONG_BY[] =
    "Line too long in line #%ld (%s%ld code-page bytes, at most %ld fit a line), skipping...\r\n";
constexpr const char UTF8_IN_BYTES[] =
    "Listing is UTF-8 (it starts with a byte order mark): give its code page, for example --code-page=437\n";
constexpr const char UTF8_WITHOUT_CODE_PAGE[] =
    "Listing is UTF-8 (see line #%ld): give its code page, for example --code-page=437, or --code-page=bytes to "
    "store its bytes as they are\n";
constexpr const char NOT_UTF8[] =
    "Listing is not UTF-8 (see line #%ld): if it was written without a code page, give --code-page=bytes\n";
constexpr const char PO_FILE[] = "%s is a PO file, not a listing (see line #%ld): give --po to read it\n";
constexpr const char CTRL_Z_EARLY[] = "Ctrl-Z in line #%ld ends the listing, the rest is ignored\r\n";
constexpr const char BYTE_ORDER_MARK[] = "\xEF\xBB\xBF";

// A byte order mark at the start of line `number` (of `n` bytes): an
// editor re-encoded the listing, so its bytes are not the texts. False
// (said) where the listing is not read as UTF-8 and the run must stop;
// else `skip` is how many bytes to skip (3, or 0 where there is none).
bool byte_order_mark(bool utf8, long number, const void* line, std::size_t n, std::size_t& skip)
{
    skip = 0;
    if (number != 1 || n < 3 || std::memcmp(line, BYTE_ORDER_MARK, 3) != 0)
        return true;
    if (!utf8) {
        console_print(UTF8_IN_BYTES);
        return false;
    }
    skip = 3;
    return true;
}

// The record that the first `n` bytes of a line name, 0 if they name
// none; where its text starts, into `text_at`.
int record_named(const char* raw, std::size_t n, std::size_t& text_at)
{
    const ListingLine parsed = parse_listing_line(std::string_view(raw, n));
    if (parsed.kind != LineKind::Ok)
        return 0;
    text_at = static_cast<std::size_t>(parsed.text.data() - raw);
    return parsed.number;
}

// Says that the line is too long and is skipped: `length` code-page bytes
// (with `at_least`, that many at least), of which the text starts after
// `text_at` for the record the line names (record 0: none). With a
// report the message says by how much: the text's length and the limit
// for its record, or the line's where its text would fit.
void say_too_long(ListingInput& input, int record, long length, long text_at, bool at_least)
{
    if (!input.report) {
        console_print(LINE_TOO_LONG, input.line_number);
        return;
    }
    const long text_length = length - text_at;
    if (record && text_length > static_cast<long>(listing_text_limit(record))) {
        char why[128];
        console_print(TEXT_TOO_LONG_FOR, input.line_number, describe_too_long(record, text_length, at_least, why, sizeof why));
        return;
    }
    console_print(LINE_TOO_LONG_BY, input.line_number, at_least ? "at least " : "", length,
                  static_cast<long>(MAX_LINE_LENGTH));
}

// Converts the UTF-8 line (`n` bytes in input.utf8) into code-page bytes
// in `line`; false after reporting why it cannot be, and all of it: each
// character the code page has none for, and whether the line is too long.
bool from_utf8(ListingInput& input, std::size_t n, char* line, std::size_t& length)
{
    const FromUtf8 got = convert_from_utf8(*input.page, input.utf8, n, line, MAX_LINE_LENGTH, length,
                                           input.line_number, "", true);
    if (got == FromUtf8::Ok) {
        line[length] = '\0';
        return true;
    }
    std::size_t text_at = 0;
    const int record = record_named(input.utf8, n, text_at);
    input.skipped_record = record;
    if (got != FromUtf8::Invalid && length > MAX_LINE_LENGTH)
        say_too_long(input, record, static_cast<long>(length), utf8_characters(input.utf8, text_at), false);
    return false;
}

// Reports the line too long to be read whole, of `got` bytes, of which
// `stored` are in `raw`: what can be told of it from them.
void too_long_to_read(ListingInput& input, const char* raw, std::size_t stored, long got)
{
    std::size_t text_at = 0;
    const int record = record_named(raw, stored, text_at);
    input.skipped_record = record;
    if (input.page->number == 0) {
        say_too_long(input, record, got, static_cast<long>(text_at), false);
        return;
    }
    // A character cut off at the end is left for the rest, which counts at
    // least a character for each four bytes.
    std::size_t whole = stored;
    for (std::size_t back = 1; back <= 3 && back <= stored; ++back) {
        const unsigned char c = static_cast<unsigned char>(raw[stored - back]);
        if ((c & 0xC0) == 0x80)
            continue;
        const std::size_t k = utf8_lead_length(c);
        if (k > back)
            whole = stored - back;
        break;
    }
    const long rest = (got - static_cast<long>(whole) + 3) / 4;
    long length = 0;
    if (utf8_valid(reinterpret_cast<const unsigned char*>(raw), whole)) {
        std::size_t count = 0;
        length = static_cast<long>(print_each_refused(*input.page, raw, whole, input.line_number, count)) + rest;
    } else {
        print_invalid_utf8(input.line_number);
        length = (got + 3) / 4;
    }
    say_too_long(input, record, length, utf8_characters(raw, text_at), true);
}

// The first byte of the `n` at `s` that is not a blank; `n` if none.
std::size_t first_nonblank(const char* s, std::size_t n)
{
    std::size_t i = 0;
    while (i < n && (s[i] == ' ' || s[i] == '\t'))
        ++i;
    return i;
}

// What the first pass saw of the listing's encoding.
struct EncodingSeen {
    long beyond_ascii = 0;    // the first line beyond ASCII
    long first_utf8 = 0;      // the first line beyond ASCII that is UTF-8
    bool any_invalid = false;
};

// After the first pass: Refused (said) where the listing was written with
// another encoding than the options say.
LineRead encoding_verdict(const EncodingSeen& seen, ReadingJudge& judge, bool utf8, bool bytes)
{
    // A listing in bytes read with a code page, unless an editor saved a
    // listing in UTF-8 again as Latin-1 or Windows-1252.
    if (utf8 && seen.beyond_ascii && !seen.first_utf8 && !judge_finds_resave(judge)) {
        console_print(NOT_UTF8, seen.beyond_ascii);
        return LineRead::Refused;
    }
    if (judge_stops(judge))
        return LineRead::Refused;
    if (!bytes && !utf8 && seen.first_utf8 && !seen.any_invalid) {
        console_print(UTF8_WITHOUT_CODE_PAGE, seen.first_utf8);
        return LineRead::Refused;
    }
    return LineRead::Line;
}

} // namespace

LineRead listing_check_encoding(ListingInput& input, const char* name, bool bytes, Overlay& overlay)
{
    if (!text_rewind(*input.in))
        return LineRead::Line;
    const bool utf8 = input.page->number != 0;
    ReadingJudge judge;
    judge_start(judge, *input.page, nullptr, "Listing");
    long number = 0;
    EncodingSeen seen;
    bool content = false; // a line that is neither blank nor a comment was read
    long got;
    while ((got = text_read_physical_line(*input.in, input.utf8, sizeof input.utf8)) >= 0) {
        ++number;
        // A line too long to read whole is skipped later, whatever it holds.
        if (got >= static_cast<long>(sizeof input.utf8))
            continue;
        const unsigned char* s = reinterpret_cast<const unsigned char*>(input.utf8);
        std::size_t n = static_cast<std::size_t>(got);
        std::size_t skip = 0;
        if (!byte_order_mark(utf8, number, s, n, skip))
            return LineRead::Refused;
        s += skip;
        n -= skip;
        if (po_file_given(name, number, reinterpret_cast<const char*>(s), n, content))
            return LineRead::Refused;
        if (all_ascii(reinterpret_cast<const char*>(s), n))
            continue;
        if (!seen.beyond_ascii)
            seen.beyond_ascii = number;
        const bool valid = utf8_valid(s, n);
        if (valid && !seen.first_utf8)
            seen.first_utf8 = number;
        seen.any_invalid = seen.any_invalid || !valid;
        const ListingLine line = parse_listing_line(std::string_view(reinterpret_cast<const char*>(s), n));
        // The record file says what the line means: the record as it is now.
        if (line.kind == LineKind::Ok && line.number >= 1 && line.number <= MAX_RECORD_NUMBER &&
            !judge_settled(judge)) {
            char text[TEXT_FIELD_SIZE], work[LINE_BUFFER_SIZE];
            judge_weigh(judge, line.text.data(), line.text.size(), overlay_shown(overlay, line.number, text, work),
                        number);
        }
    }
    const bool read_whole = !input.in->failed;
    if (!text_rewind(*input.in) || !read_whole)
        return LineRead::Line;
    return encoding_verdict(seen, judge, utf8, bytes);
}

bool po_file_given(const char* name, long number, const char* s, std::size_t n, bool& content)
{
    const std::size_t at = first_nonblank(s, n);
    if (content || at == n || s[at] == '#')
        return false;
    content = true;
    for (const char* keyword : {"msgid", "msgctxt", "msgstr"}) {
        const std::size_t k = std::strlen(keyword);
        if (n - at > k && std::memcmp(s + at, keyword, k) == 0 && std::memchr(" \t\"[", s[at + k], 4)) {
            console_print(PO_FILE, name, number);
            return true;
        }
    }
    return false;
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
    // What the buffer holds of the line: all of it, or its start.
    std::size_t stored = got < static_cast<long>(raw_size) ? static_cast<std::size_t>(got) : raw_size - 1;
    std::size_t skip = 0;
    if (!byte_order_mark(utf8, input.line_number, raw, static_cast<std::size_t>(got), skip))
        return LineRead::Refused;
    if (skip) {
        std::memmove(raw, raw + 3, stored - 3 + 1);
        stored -= 3;
        got -= 3;
    }
    input.skipped_record = 0;
    if (got > static_cast<long>(stored)) {
        too_long_to_read(input, raw, stored, got);
        return LineRead::Skipped;
    }
    length = static_cast<std::size_t>(got);
    if (utf8 && !from_utf8(input, length, line, length))
        return LineRead::Skipped;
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
