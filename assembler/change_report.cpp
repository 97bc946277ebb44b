#include "change_report.h"

#include "console_text.h"
#include "overlay.h"

#include "../host/console.h"
#include "../host/dos_name.h"
#include "../shared/listing_line.h"
#include "../shared/listing_text.h"
#include "../shared/prompt_file.h"
#include "../shared/prompt_reference.h"
#include "../shared/record_file.h"
#include "../shared/record_format.h"

#include <cstring>

namespace {

constexpr const char RECORD_CHANGE[] = "Record #%d: \"%s\" becomes \"%s\"\n";
constexpr const char PROMPT_CHANGE[] = "Prompt file %s: \"%s\" becomes \"%s\"\n";
constexpr const char NAMED_AGAIN[] = "Warning: record #%d is named on %ld lines, #%ld first and #%ld last; the last wins\n";
constexpr const char GROWS[] = "Warning: the record file grows from %ld to %ld records (line #%ld names record #%d)\n";
constexpr const char OUT_OF_COLUMNS[] =
    "Warning: line #%ld does not start in the listing's columns (were its leading blanks lost?)\n";
constexpr const char ONLY_BLANKS[] = "Warning: record #%d: only blanks change\n";
constexpr const char PROMPT_ONLY_BLANKS[] = "Warning: prompt file %s: only blanks change\n";
constexpr const char SAME_TEXT[] = "Warning: record #%d: the text a listing shows stays the same\n";
constexpr const char REFERENCE_TO_TEXT[] = "Warning: record #%d held a prompt reference and becomes plain text\n";
constexpr const char TEXT_TO_REFERENCE[] = "Warning: record #%d becomes a prompt reference typed as its text\n";
constexpr const char NO_PROMPT_FILE[] = "Warning: record #%d: line #%ld refers to prompt file %s, which does not exist\n";
constexpr const char NOT_NAMED[] =
    "Warning: record #%d holds a text but no line names it (the listing names %ld of the record file's %ld texts)\n";
constexpr const char RUN_NOT_NAMED[] = "Warning: records #%d to #%d hold texts but no line names them (the listing "
                                      "names %ld of the record file's %ld texts)\n";

bool prompt_path(const ChangeReport& report, int number, char* name, char* path)
{
    return build_prompt_file_name(report.prompts, number, name, HOST_PATH_SIZE) &&
           map_dos_name(name, path, HOST_PATH_SIZE);
}

void print_change(CodePage& page, const char* format, const char* what, int number, const char* old_text,
                  const char* new_text)
{
    char old_shown[CONSOLE_TEXT_SIZE], new_shown[CONSOLE_TEXT_SIZE];
    console_text(page, old_text, old_shown, sizeof old_shown);
    console_text(page, new_text, new_shown, sizeof new_shown);
    if (what)
        console_print(format, what, old_shown, new_shown);
    else
        console_print(format, number, old_shown, new_shown);
}

// True if the two texts differ only in their blanks.
bool only_blanks_differ(const char* a, const char* b)
{
    if (std::strcmp(a, b) == 0)
        return false;
    for (;; ++a, ++b) {
        while (*a == ' ')
            ++a;
        while (*b == ' ')
            ++b;
        if (*a != *b)
            return false;
        if (!*a)
            return true;
    }
}

// True if `text` names a prompt file without being a reference: one that
// lost its "%" on the way.
bool names_a_prompt_file(const char* text)
{
    char as_reference[LINE_BUFFER_SIZE + 1] = "%";
    std::strncat(as_reference, text, LINE_BUFFER_SIZE - 1);
    return is_prompt_reference(as_reference);
}

// The warnings of a record whose field changes from `before` to `after`.
void warn_record(ChangeReport& report, int number, const char* before, const char* after, const char* old_shown,
                 const char* new_shown)
{
    char old_text[TEXT_FIELD_SIZE] = "", new_text[TEXT_FIELD_SIZE] = "";
    if (before)
        field_text(before, old_text);
    if (after)
        field_text(after, new_text);
    const char* warning = nullptr;
    char own[RECORD_SIZE];
    const bool own_reference = build_prompt_reference(report.prompts, number, own, sizeof own) &&
                               std::strcmp(own, new_text) == 0;
    if (std::strcmp(old_shown, new_shown) == 0)
        warning = SAME_TEXT;
    else if (only_blanks_differ(old_shown, new_shown))
        warning = ONLY_BLANKS;
    else if (is_prompt_reference(old_text) && !is_prompt_reference(new_text) && names_a_prompt_file(new_text))
        warning = REFERENCE_TO_TEXT;
    else if (is_prompt_reference(new_text) && !own_reference)
        warning = TEXT_TO_REFERENCE;
    if (warning) {
        console_print(warning, number);
        ++report.warnings;
    }
}

// True unless the prompt reference `text` names a file that does not
// exist as the run leaves the files (one it writes counts, in a dry run
// too). Where that cannot be told, it counts as there.
bool prompt_file_found(Overlay& e, const char* text)
{
    char path[HOST_PATH_SIZE];
    const int own = overlay_prompt_named(e, text, path);
    if (own)
        return overlay_file_exists(e, own, path);
    return !map_dos_name(text + 1, path, sizeof path) || overlay_file_exists(e, 0, path);
}

// Warns where record `number`'s field, `after`, is a reference to a
// prompt file that does not exist.
void warn_missing_prompt(ChangeReport& report, Overlay& e, CodePage& page, int number, const char* after)
{
    char text[TEXT_FIELD_SIZE];
    field_text(after, text);
    if (!is_prompt_reference(text) || prompt_file_found(e, text))
        return;
    char shown[CONSOLE_TEXT_SIZE];
    console_print(NO_PROMPT_FILE, number, static_cast<long>(report.last_line[number]), console_text(page, text + 1, shown, sizeof shown));
    ++report.warnings;
}

// Record `number` as it was before the run, into `out` (RECORD_SIZE
// bytes): the run changes only text fields, and only of records a line
// names. False where the file does not hold it.
bool record_before(Overlay& e, int number, unsigned char* out)
{
    const unsigned char* now = overlay_record(e, number);
    if (!now)
        return false;
    out[0] = now[0];
    char field[TEXT_FIELD_SIZE];
    const char* before = overlay_field_before(e, number, field);
    if (!before)
        return false;
    std::memcpy(out + 1, before, TEXT_FIELD_SIZE);
    return true;
}

// True if `record` holds a text a listing can show: not blanks alone, and
// no line break.
bool holds_text(const unsigned char* record)
{
    char text[TEXT_FIELD_SIZE];
    field_text(reinterpret_cast<const char*>(record + 1), text);
    return text[0] != '\0' && !record_breaks_a_line(record);
}

// True if zeldisas lists `record`, record `number`, as a line: one that
// breaks no line and, with a code page, whose line has a character for
// every byte (its prompt file's text in place of its reference).
bool listed(CodePage& page, int number, const unsigned char* record)
{
    if (record_breaks_a_line(record))
        return false;
    if (!page.number)
        return true;
    char text[TEXT_FIELD_SIZE], work[LINE_BUFFER_SIZE], line[LINE_BUFFER_SIZE + 16];
    field_text(reinterpret_cast<const char*>(record + 1), text);
    const char type = record[0] ? static_cast<char>(record[0]) : ' ';
    const std::size_t n = format_listing_line(number, type, listing_text(number, text, work), line, sizeof line);
    char utf8[4 * sizeof line];   // a character table's character may take four bytes
    return code_page_to_utf8(page, line, n, utf8, sizeof utf8) >= 0;
}

// Record `number`'s `lined`, its block cleared where the bound first reaches it.
unsigned char& lined_entry(ChangeReport& report, int number)
{
    if (number >= report.lined_end) {
        const int to = block_end(number, MAX_RECORD_NUMBER + 1);
        std::memset(report.lined + report.lined_end, 0, static_cast<std::size_t>(to - report.lined_end));
        report.lined_end = to;
    }
    return report.lined[number];
}

// True if some line names record `number`, skipped or not.
bool is_lined(const ChangeReport& report, int number)
{
    return number < report.lined_end && (report.lined[number] & LINED);
}

} // namespace

void report_line_skipped(ChangeReport& report, int number)
{
    unsigned char& lined = lined_entry(report, number);
    lined = static_cast<unsigned char>(lined | LINED);
}

void report_out_of_columns(ChangeReport& report, long line_number)
{
    console_print(OUT_OF_COLUMNS, line_number);
    ++report.warnings;
}

void report_start(ChangeReport& report, const char* prompts, long records)
{
    report.prompts = prompts;
    report.records_before = records;
    report.highest = 0;
    report.highest_line = 0;
    report.warnings = 0;
    report.lined_end = 0;
    clear_bits(report.named);
    clear_bits(report.named_again);
}

void report_record_named(ChangeReport& report, int number, long line_number)
{
    unsigned char& lined = lined_entry(report, number);
    lined = static_cast<unsigned char>(lined | LINED);
    if (number > report.highest) {
        report.highest = number;
        report.highest_line = line_number;
    }
    if (!bit(report.named, number)) {
        set_bit(report.named, number, true);
    } else if (!bit(report.named_again, number)) {
        set_bit(report.named_again, number, true);
        report.named_lines[number] = 2;
        report.first_line[number] = report.last_line[number];
    } else {
        ++report.named_lines[number];
    }
    report.last_line[number] = static_cast<int>(line_number);
}

namespace {

// The line of each record whose field changes, with its warnings; how many.
long print_records(ChangeReport& report, Overlay& e, CodePage& page)
{
    long records = 0;
    char old_text[TEXT_FIELD_SIZE], new_text[TEXT_FIELD_SIZE];
    char old_work[LINE_BUFFER_SIZE], new_work[LINE_BUFFER_SIZE];
    char before_field[TEXT_FIELD_SIZE], after_field[TEXT_FIELD_SIZE];
    for (int number = next_bit(report.named, 1); number; number = next_bit(report.named, number + 1)) {
        report.lined[number] = static_cast<unsigned char>(report.lined[number] & ~CHANGED_RECORD);
        const char* after = overlay_field(e, number);
        if (after)
            after = static_cast<const char*>(std::memcpy(after_field, after, TEXT_FIELD_SIZE));
        const char* before = overlay_field_before(e, number, before_field);
        if (before && after ? std::memcmp(before, after, TEXT_FIELD_SIZE) == 0 : before == after)
            continue;
        report.lined[number] = static_cast<unsigned char>(report.lined[number] | CHANGED_RECORD);
        ++records;
        const char* old_shown = overlay_shows(e, number, before, true, old_text, old_work);
        const char* new_shown = overlay_shown(e, number, new_text, new_work);
        print_change(page, RECORD_CHANGE, nullptr, number, old_shown, new_shown);
        warn_record(report, number, before, after, old_shown, new_shown);
        if (after)
            warn_missing_prompt(report, e, page, number, after);
    }
    return records;
}

// The line of each prompt file whose bytes change while its record's do
// not; how many prompt files change.
long print_prompt_files(ChangeReport& report, Overlay& e, CodePage& page)
{
    long prompt_files = 0;
    char old_work[LINE_BUFFER_SIZE], new_work[LINE_BUFFER_SIZE];
    for (int number = next_bit(e.prompt_files, 1); number && number <= report.highest;
         number = next_bit(e.prompt_files, number + 1)) {
        // What the prompt file holds before the run, and after it.
        char name[HOST_PATH_SIZE], path[HOST_PATH_SIZE];
        if (!prompt_path(report, number, name, path))
            continue;
        const long was = overlay_prompt_before(e, number, path, old_work);
        const long n = overlay_prompt_content(e, number, path, new_work);
        if (n == was && (n < 0 || std::memcmp(new_work, old_work, static_cast<std::size_t>(n)) == 0))
            continue;
        ++prompt_files;
        if (report.lined[number] & CHANGED_RECORD)
            continue;
        if (n < 0)
            new_work[0] = '\0';
        print_change(page, PROMPT_CHANGE, name, number, was >= 0 ? old_work : "", new_work);
        if (was >= 0 && only_blanks_differ(old_work, new_work)) {
            console_print(PROMPT_ONLY_BLANKS, name);
            ++report.warnings;
        }
    }
    return prompt_files;
}

} // namespace

void report_print(ChangeReport& report, Overlay& e, CodePage& page, long& records, long& prompt_files)
{
    records = print_records(report, e, page);
    prompt_files = print_prompt_files(report, e, page);
    for (int number = next_bit(report.named_again, 1); number; number = next_bit(report.named_again, number + 1)) {
        console_print(NAMED_AGAIN, number, static_cast<long>(report.named_lines[number]),
                      static_cast<long>(report.first_line[number]), static_cast<long>(report.last_line[number]));
        ++report.warnings;
    }
    const long records_after = (e.size + static_cast<long>(RECORD_SIZE) - 1) / static_cast<long>(RECORD_SIZE) - 1;
    if (records_after > report.records_before) {
        console_print(GROWS, report.records_before, records_after, report.highest_line, report.highest);
        ++report.warnings;
    }
}

void report_gaps(ChangeReport& report, Overlay& e, CodePage& page)
{
    long texts = 0, lined = 0;
    unsigned char record[RECORD_SIZE];
    for (int number = 1; number <= report.records_before; ++number) {
        if (record_before(e, number, record) && holds_text(record)) {
            ++texts;
            lined += is_lined(report, number);
        }
    }
    if (lined * 2 <= texts)
        return;
    // Records no line names are as they were.
    int first = 0, last = 0;
    for (int number = 1; number <= report.records_before + 1; ++number) {
        const unsigned char* now = number <= report.records_before ? overlay_record(e, number) : nullptr;
        const bool lost = now && !is_lined(report, number) && holds_text(now) && listed(page, number, now);
        if (lost) {
            if (!first)
                first = number;
            last = number;
            continue;
        }
        if (!first)
            continue;
        if (first == last)
            console_print(NOT_NAMED, first, lined, texts);
        else
            console_print(RUN_NOT_NAMED, first, last, lined, texts);
        ++report.warnings;
        first = 0;
    }
}
