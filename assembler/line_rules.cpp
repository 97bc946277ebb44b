#include "line_rules.h"

#include "change_report.h"

#include "../host/console.h"
#include "../host/dos_name.h"
#include "../shared/messages.h"
#include "../shared/prompt_reference.h"
#include "../shared/record_file.h"
#include "../shared/record_format.h"

namespace {

constexpr const char PATH_TOO_LONG[] = "Prompt path too long in line #%ld, skipping...\r\n";
constexpr const char RECORD_PATH_TOO_LONG[] = "Record #%d: prompt path too long in line #%ld, skipping...\r\n";
constexpr const char CANNOT_CREATE[] = "Could not create file: %s      \n";
constexpr const char CANNOT_CREATE_WHY[] = "Could not create file: %s (%s)\n";

// Says that the prompt file `name` (at `path`) cannot be created; with a
// report (-n, -v), why, where that can be told.
void cannot_create(const Overlay& e, const char* name, const char* path)
{
    char why[HOST_PATH_SIZE + 64] = "";
    if (e.report && path)
        overlay_why_not(e, path, why, sizeof why);
    if (*why)
        console_print(CANNOT_CREATE_WHY, name, why);
    else
        console_print(CANNOT_CREATE, name);
}

// Plans a long text as its prompt file, and the reference as its record's
// text. A prompt file that already holds the text is not written.
Outcome spill_to_prompt_file(Overlay& e, int number, std::string_view text, long line_number)
{
    char reference[RECORD_SIZE];
    if (!build_prompt_reference(e.prompts, number, reference, sizeof reference) ||
        std::string_view(reference).size() >= SPILL_LENGTH) {
        // The disassembler would list a reference this long as a long text.
        if (e.name_records)
            console_print(RECORD_PATH_TOO_LONG, number, line_number);
        else
            console_print(PATH_TOO_LONG, line_number);
        return Outcome::Skipped;
    }
    char name[HOST_PATH_SIZE];
    char path[HOST_PATH_SIZE];
    if (!build_prompt_file_name(e.prompts, number, name, sizeof name) || !map_dos_name(name, path, sizeof path)) {
        cannot_create(e, name, nullptr);
        return Outcome::Skipped;
    }
    char field[TEXT_FIELD_SIZE];
    make_text_field(reference, field);
    if (overlay_prompt_holds(e, number, path, text)) {
        overlay_store(e, number, field);
        return Outcome::Stored;
    }
    switch (overlay_write_prompt(e, number, path, text)) {
    case PromptWrite::Done:
        return Outcome::Stored;
    case PromptWrite::CannotCreate:
        cannot_create(e, name, path);
        break;
    case PromptWrite::CannotWrite:
        console_print(MSG_COULD_NOT_WRITE, name);
        break;
    }
    return Outcome::Skipped;
}

} // namespace

Outcome apply_line(Overlay& e, int number, std::string_view text, long line_number)
{
    if (e.report)
        report_record_named(*e.report, number, line_number);
    if (text.size() >= SPILL_LENGTH)
        return spill_to_prompt_file(e, number, text, line_number);
    char field[TEXT_FIELD_SIZE];
    // The text ends the zero-terminated line it was read from.
    make_text_field(text.data(), field);
    overlay_store(e, number, field);
    return Outcome::Stored;
}
