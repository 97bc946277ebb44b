#include "change_report.h"

#include "console_text.h"
#include "effects.h"

#include "../host/console.h"
#include "../host/dos_name.h"
#include "../shared/listing_text.h"
#include "../shared/prompt_file.h"
#include "../shared/prompt_reference.h"
#include "../shared/record_format.h"

#include <cstring>

namespace {

constexpr const char RECORD_CHANGE[] = "Record #%d: \"%s\" becomes \"%s\"\n";
constexpr const char PROMPT_CHANGE[] = "Prompt file %s: \"%s\" becomes \"%s\"\n";

// What each record and prompt file held before the run first changed it,
// by record number. Only the entries a run touches take memory.
bool named[MAX_RECORD_NUMBER + 1];
bool existed[MAX_RECORD_NUMBER + 1];
char before_field[MAX_RECORD_NUMBER + 1][TEXT_FIELD_SIZE];
bool written[MAX_RECORD_NUMBER + 1];
short before_length[MAX_RECORD_NUMBER + 1];   // -1: not a file a text fits in
char before_prompt[MAX_RECORD_NUMBER + 1][LINE_BUFFER_SIZE];
bool record_changed[MAX_RECORD_NUMBER + 1];

// The record whose prompt file `text` names, where it is a reference as
// this run writes them; 0 otherwise.
int own_reference(const char* prompts, const char* text)
{
    const std::size_t n = std::strlen(prompts);
    if (text[0] != '%' || std::strncmp(text + 1, prompts, n) != 0 || std::strncmp(text + 1 + n, "\\prm", 4) != 0)
        return 0;
    int number = 0;
    for (const char* p = text + 1 + n + 4; *p >= '0' && *p <= '9' && number <= MAX_RECORD_NUMBER; ++p)
        number = number * 10 + (*p - '0');
    if (number < 1 || number > MAX_RECORD_NUMBER)
        return 0;
    char built[RECORD_SIZE];
    return build_prompt_reference(prompts, number, built, sizeof built) && std::strcmp(built, text) == 0 ? number : 0;
}

bool prompt_path(const ChangeReport& report, int number, char* name, char* path)
{
    return build_prompt_file_name(report.prompts, number, name, HOST_PATH_SIZE) &&
           map_dos_name(name, path, HOST_PATH_SIZE);
}

// What record `number`'s prompt file holds after the run, into `out`.
long content_after(ChangeReport& report, Effects& e, int number, char* out)
{
    char name[HOST_PATH_SIZE], path[HOST_PATH_SIZE];
    return prompt_path(report, number, name, path) ? effects_prompt_content(e, number, path, out) : -1;
}

// What a listing shows for record `number` holding `field`, before the run
// or after it: the run's own prompt files as they were or as they are.
const char* shown(ChangeReport& report, Effects& e, int number, const char* field, bool before, char* text,
                  char* work)
{
    if (!field) {
        text[0] = '\0';
        return text;
    }
    field_text(field, text);
    const int prompt = own_reference(report.prompts, text);
    if (!prompt || !written[prompt])
        return listing_text(number, text, work);
    long n = before ? before_length[prompt] : content_after(report, e, prompt, work);
    if (before && n >= 0)
        std::memcpy(work, before_prompt[prompt], static_cast<std::size_t>(n) + 1);
    const bool whole = n >= 0 && prompt_text_shown(work, static_cast<std::size_t>(n)) &&
                       listing_line_fits(number, static_cast<std::size_t>(n));
    return whole ? work : text;
}

void print_change(CodePage& page, const char* format, const char* what, int number, const char* old_text,
                  const char* new_text)
{
    char old_shown[4 * LINE_BUFFER_SIZE], new_shown[4 * LINE_BUFFER_SIZE];
    console_text(page, old_text, old_shown, sizeof old_shown);
    console_text(page, new_text, new_shown, sizeof new_shown);
    if (what)
        console_print(format, what, old_shown, new_shown);
    else
        console_print(format, number, old_shown, new_shown);
}

} // namespace

void report_start(ChangeReport& report, const char* prompts)
{
    report.prompts = prompts;
    std::memset(named, 0, sizeof named);
    std::memset(written, 0, sizeof written);
    std::memset(record_changed, 0, sizeof record_changed);
}

void report_record_named(ChangeReport&, int number, const char* field)
{
    if (named[number])
        return;
    named[number] = true;
    existed[number] = field != nullptr;
    if (field)
        std::memcpy(before_field[number], field, TEXT_FIELD_SIZE);
}

void report_prompt_written(ChangeReport&, Effects& e, int number, const char* path)
{
    if (written[number])
        return;
    written[number] = true;
    // The run has not written it yet: what it holds now is what it held.
    long n = effects_prompt_content(e, number, path, before_prompt[number]);
    before_length[number] = static_cast<short>(n);
}

void report_print(ChangeReport& report, Effects& e, CodePage& page, long& records, long& prompt_files)
{
    records = prompt_files = 0;
    char old_text[TEXT_FIELD_SIZE], new_text[TEXT_FIELD_SIZE];
    char old_work[LINE_BUFFER_SIZE], new_work[LINE_BUFFER_SIZE];
    for (int number = 1; number <= MAX_RECORD_NUMBER; ++number) {
        if (!named[number])
            continue;
        const char* after = effects_field(e, number);
        const char* before = existed[number] ? before_field[number] : nullptr;
        if (before && after ? std::memcmp(before, after, TEXT_FIELD_SIZE) == 0 : before == after)
            continue;
        record_changed[number] = true;
        ++records;
        print_change(page, RECORD_CHANGE, nullptr, number,
                     shown(report, e, number, before, true, old_text, old_work),
                     shown(report, e, number, after, false, new_text, new_work));
    }
    for (int number = 1; number <= MAX_RECORD_NUMBER; ++number) {
        if (!written[number])
            continue;
        long n = content_after(report, e, number, new_work);
        const long was = before_length[number];
        if (n == was && (n < 0 || std::memcmp(new_work, before_prompt[number], static_cast<std::size_t>(n)) == 0))
            continue;
        ++prompt_files;
        if (record_changed[number])
            continue;
        char name[HOST_PATH_SIZE], path[HOST_PATH_SIZE];
        prompt_path(report, number, name, path);
        if (n < 0)
            new_work[0] = '\0';
        print_change(page, PROMPT_CHANGE, name, number, was >= 0 ? before_prompt[number] : "", new_work);
    }
}
