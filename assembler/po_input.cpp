#include "po_input.h"

#include "console_text.h"

#include "../host/console.h"
#include "../shared/listing_text.h"
#include "../shared/messages.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr const char NOT_PO[] = "Not a PO entry in line #%ld, skipping...\r\n";
constexpr const char PLURAL[] = "Plural entry in line #%ld, skipping...\r\n";
constexpr const char NO_RECORD[] =
    "Entry in line #%ld is not for a record (its msgctxt is no record number), skipping...\r\n";
constexpr const char LINE_BREAK[] = "Line break in the translation in line #%ld, skipping...\r\n";
constexpr const char TOO_LONG[] = "Text too long in line #%ld, skipping...\r\n";
constexpr const char UNTRANSLATED[] = "Record #%d: untranslated in line #%ld, not applied\n";
constexpr const char FUZZY[] = "Record #%d: fuzzy in line #%ld, not applied\n";
constexpr const char UNAPPLIED[] = "%ld untranslated and %ld fuzzy entries not applied\n";
constexpr const char NO_CODE_PAGE[] =
    "The PO file names no code page (X-DOS-Code-Page): give one, for example --code-page=437\n";
constexpr const char BAD_CODE_PAGE[] = "The PO file's code page %s is not one this host converts\n";
constexpr const char BAD_CHARSET[] = "The PO file is in %s, which this host cannot convert\n";

// The record number a context names: digits alone, 1 to MAX_RECORD_NUMBER; 0 otherwise.
int record_number(const PoEntry& e)
{
    if (!e.has_context || e.context_length == 0 || e.context_length > 5)
        return 0;
    int number = 0;
    for (std::size_t i = 0; i < e.context_length; ++i) {
        if (e.context[i] < '0' || e.context[i] > '9')
            return 0;
        number = number * 10 + (e.context[i] - '0');
    }
    return number >= 1 && number <= MAX_RECORD_NUMBER && e.context[0] != '0' ? number : 0;
}

// Takes the code page and the character set from the header.
PoRead read_header(PoInput& input, const PoEntry& header)
{
    input.header_read = true;
    char value[256];
    if (po_header_field(header, "Content-Type", value, sizeof value)) {
        const char* at = std::strstr(value, "charset=");
        if (at) {
            char name[64];
            std::size_t n = 0;
            for (at += 8; *at && *at != ';' && *at != ' ' && n + 1 < sizeof name; ++at)
                name[n++] = *at;
            name[n] = '\0';
            if (!charset_open(input.charset, name)) {
                console_print(BAD_CHARSET, name);
                return PoRead::Refused;
            }
        }
    }
    if (input.page->number)
        return PoRead::NotApplied;
    if (!po_header_field(header, "X-DOS-Code-Page", value, sizeof value)) {
        console_print(NO_CODE_PAGE);
        return PoRead::Refused;
    }
    int number = 0;
    const char* p = value;
    for (; *p >= '0' && *p <= '9' && number < 100000; ++p)
        number = number * 10 + (*p - '0');
    if (*p || p == value || !code_page_open(*input.page, number)) {
        console_print(BAD_CODE_PAGE, value);
        return PoRead::Refused;
    }
    return PoRead::NotApplied;
}

// Converts a string of the entry (in the file's character set) into
// code-page bytes in `out` (LINE_BUFFER_SIZE bytes); false after reporting
// why it cannot be, where `report`.
bool to_code_page(PoInput& input, const char* s, std::size_t n, long line, char* out, std::size_t& length,
                  bool report)
{
    char utf8[4 * PO_STRING_SIZE];
    long u = charset_to_utf8(input.charset, s, n, utf8, sizeof utf8);
    if (u < 0) {
        if (report)
            print_invalid_utf8(line);
        return false;
    }
    Refused refused;
    switch (code_page_from_utf8(*input.page, utf8, static_cast<std::size_t>(u), out, MAX_LINE_LENGTH, length,
                                refused)) {
    case FromUtf8::Ok:
        out[length] = '\0';
        return true;
    case FromUtf8::Invalid:
        if (report)
            print_invalid_utf8(line);
        return false;
    case FromUtf8::NotInCodePage:
        if (report)
            print_refused(refused, input.page->number, line);
        return false;
    case FromUtf8::TooLong:
        break;
    }
    if (report)
        console_print(TOO_LONG, line);
    return false;
}

// What to do with a complete entry.
PoRead take(PoInput& input, const PoEntry& e, PoText& entry)
{
    if (e.obsolete)
        return PoRead::NotApplied;
    if (e.broken) {
        console_print(NOT_PO, e.broken_line);
        return PoRead::Skipped;
    }
    if (!e.has_id)
        return PoRead::NotApplied; // comments alone
    if (!e.has_context && e.id_length == 0 && !input.header_read)
        return read_header(input, e);
    // An entry before any header: the code page must have been given.
    if (!input.page->number) {
        console_print(NO_CODE_PAGE);
        return PoRead::Refused;
    }
    if (e.plural) {
        console_print(PLURAL, e.line);
        return PoRead::Skipped;
    }
    const int number = record_number(e);
    if (!number) {
        console_print(NO_RECORD, e.line);
        return PoRead::Skipped;
    }
    if (e.str_length == 0 || e.fuzzy) {
        if (input.report)
            console_print(e.fuzzy ? FUZZY : UNTRANSLATED, number, e.line);
        ++(e.fuzzy ? input.fuzzy : input.untranslated);
        return PoRead::NotApplied;
    }
    if (e.too_long) {
        console_print(TOO_LONG, e.line);
        return PoRead::Skipped;
    }
    if (std::memchr(e.str, '\n', e.str_length) || std::memchr(e.str, '\r', e.str_length) ||
        std::memchr(e.str, '\x1A', e.str_length) || std::memchr(e.str, '\0', e.str_length)) {
        console_print(LINE_BREAK, e.line);
        return PoRead::Skipped;
    }
    entry.number = number;
    entry.line = e.line;
    if (!to_code_page(input, e.str, e.str_length, e.line, entry.text, entry.length, true))
        return PoRead::Skipped;
    // The same rule as a listing line: the line for the record carries it whole.
    if (!listing_line_fits(number, entry.length)) {
        console_print(TOO_LONG, e.line);
        return PoRead::Skipped;
    }
    std::size_t source_length = 0;
    entry.source_known = to_code_page(input, e.id, e.id_length, e.line, entry.source, source_length, false);
    return PoRead::Entry;
}

} // namespace

PoRead po_next(PoInput& input, PoText& entry)
{
    for (;;) {
        long got = text_read_physical_line(*input.in, input.line, sizeof input.line);
        bool ended;
        if (got < 0) {
            ended = po_read_end(*input.reader);
            if (!ended)
                return PoRead::End;
        } else {
            std::size_t n = got < static_cast<long>(sizeof input.line) ? static_cast<std::size_t>(got)
                                                                       : sizeof input.line - 1;
            const char* line = input.line;
            // A byte order mark, which some editors write, is no part of the file.
            if (input.reader->line_number == 0 && n >= 3 && std::memcmp(line, "\xEF\xBB\xBF", 3) == 0) {
                line += 3;
                n -= 3;
            }
            ended = po_read_line(*input.reader, line, n);
        }
        if (!ended)
            continue;
        PoRead read = take(input, po_entry(*input.reader), entry);
        if (read != PoRead::NotApplied || got < 0)
            return read == PoRead::NotApplied ? PoRead::End : read;
    }
}

ExitStatus po_end(PoInput& input, const char* name)
{
    if (input.in->failed) {
        console_print(MSG_COULD_NOT_READ, name);
        return EXIT_STOPPED;
    }
    return EXIT_DONE;
}

void po_report_unapplied(const PoInput& input)
{
    console_print(UNAPPLIED, input.untranslated, input.fuzzy);
}
