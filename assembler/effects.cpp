#include "effects.h"

#include "change_report.h"

#include "../host/binary_file.h"
#include "../host/console.h"
#include "../host/text_stream.h"
#include "../host/dos_name.h"
#include "../shared/listing_text.h"
#include "../shared/messages.h"
#include "../shared/prompt_file.h"
#include "../shared/prompt_reference.h"
#include "../shared/record_file.h"

#include <cstdio>
#include <cstring>

namespace {

// A dry run's prompt files, by record number: the text it would have
// written last. Only the entries a run touches take memory.
bool planned[MAX_RECORD_NUMBER + 1];
short planned_length[MAX_RECORD_NUMBER + 1];
char planned_text[MAX_RECORD_NUMBER + 1][LINE_BUFFER_SIZE];

void prompt_name(const Effects& e, int number, char* name)
{
    build_prompt_file_name(e.prompts, number, name, HOST_PATH_SIZE);
}

// A prompt file of the batch is in place (or could not be put there):
// only now may its record refer to it.
void prompt_placed(void* context, int number, Placed outcome)
{
    Effects& e = *static_cast<Effects*>(context);
    char name[HOST_PATH_SIZE];
    prompt_name(e, number, name);
    switch (outcome) {
    case Placed::Yes: {
        char reference[RECORD_SIZE];
        char field[TEXT_FIELD_SIZE];
        build_prompt_reference(e.prompts, number, reference, sizeof reference);
        make_text_field(reference, field);
        effects_store(e, number, field);
        return;
    }
    case Placed::No:
        console_print(MSG_COULD_NOT_WRITE, name);
        break;
    case Placed::Unconfirmed:
        // In place, but its name may not survive a power cut: no record
        // may refer to it yet.
        console_print(MSG_NOT_CONFIRMED, name);
        break;
    }
    e.partial = true;
}

void commit(Effects& e)
{
    batch_commit(*e.batch, prompt_placed, &e);
}

// Creates a new prompt file. The waiting files hold descriptors, so when
// that fails while some wait, they are put in place and it is tried again.
bool create_prompt(Effects& e, TextOutput& prompt, const char* path)
{
    if (text_create(prompt, path, e.rules))
        return true;
    if (batch_empty(*e.batch))
        return false;
    commit(e);
    return text_create(prompt, path, e.rules);
}

} // namespace

void effects_start(Effects& e)
{
    if (e.dry_run)
        std::memset(planned, 0, sizeof planned);
}

const char* effects_field(Effects& e, int number)
{
    bool failed = false;
    const char* field = patch_field(*e.patch, number, failed);
    if (failed)
        e.stopped = true;
    return field;
}

char effects_type(Effects& e, int number)
{
    bool failed = false;
    const char type = patch_type(*e.patch, number, failed);
    if (failed)
        e.stopped = true;
    return type;
}

const unsigned char* effects_record(Effects& e, int number)
{
    bool failed = false;
    const unsigned char* record = patch_record(*e.patch, number, failed);
    if (failed)
        e.stopped = true;
    return record;
}

void effects_store(Effects& e, int number, const char* field)
{
    const char* current = effects_field(e, number);
    if (e.stopped || (current && std::memcmp(current, field, TEXT_FIELD_SIZE) == 0))
        return;
    if (!patch_store(*e.patch, number, field))
        e.stopped = true;
}

void effects_withdraw(Effects& e, int number)
{
    batch_withdraw(*e.batch, number);
}

bool effects_prompt_holds(Effects& e, int number, const char* path, std::string_view text)
{
    if (e.dry_run && planned[number])
        return planned_length[number] == static_cast<short>(text.size()) &&
               std::memcmp(planned_text[number], text.data(), text.size()) == 0;
    // The file compared must be the one on disk, not one still waiting.
    if (batch_holds(*e.batch, number))
        commit(e);
    Holds holds = text_file_holds(path, text.data(), text.size());
    if (holds == Holds::Unknown && !batch_empty(*e.batch)) {
        commit(e);
        holds = text_file_holds(path, text.data(), text.size());
    }
    return holds == Holds::Yes;
}

PromptWrite effects_write_prompt(Effects& e, int number, const char* path, std::string_view text,
                                 const char* field)
{
    if (e.report)
        report_prompt_written(*e.report, e, number, path);
    if (e.dry_run) {
        // What the real run's create would refuse, or could not do.
        const bool usable = e.prompts_state == DirectoryState::Usable || e.prompts_state == DirectoryState::Creatable;
        if (!usable || !output_allowed(path, e.rules))
            return PromptWrite::CannotCreate;
        planned[number] = true;
        planned_length[number] = static_cast<short>(text.size());
        std::memcpy(planned_text[number], text.data(), text.size());
        effects_store(e, number, field);
        return PromptWrite::Done;
    }
    TextOutput prompt;
    if (!create_prompt(e, prompt, path))
        return PromptWrite::CannotCreate;
    text_write(prompt, text.data(), text.size());
    if (!text_finish(prompt))
        return PromptWrite::CannotWrite;
    if (batch_add(*e.batch, prompt.file, number))
        return PromptWrite::Done;
    commit(e);
    return batch_add(*e.batch, prompt.file, number) ? PromptWrite::Done : PromptWrite::CannotWrite;
}

long effects_prompt_content(Effects& e, int number, const char* path, char* out)
{
    if (e.dry_run && planned[number]) {
        std::memcpy(out, planned_text[number], static_cast<std::size_t>(planned_length[number]));
        out[planned_length[number]] = '\0';
        return planned_length[number];
    }
    return text_file_read_small(path, out, LINE_BUFFER_SIZE);
}

bool effects_file_exists(const Effects& e, int number, const char* path)
{
    FileId id;
    return (e.dry_run && number && planned[number]) || file_id(path, id);
}

int effects_prompt_named(const Effects& e, const char* text, char* path)
{
    if (!is_prompt_reference(text))
        return 0;
    // The number after the last "\prm", in any case.
    const char* at = nullptr;
    for (const char* p = text; *p; ++p)
        if (p[0] == '\\' && (p[1] | 0x20) == 'p' && (p[2] | 0x20) == 'r' && (p[3] | 0x20) == 'm')
            at = p + 4;
    int number = 0;
    for (; at && *at >= '0' && *at <= '9' && number <= MAX_RECORD_NUMBER; ++at)
        number = number * 10 + (*at - '0');
    if (number < 1 || number > MAX_RECORD_NUMBER)
        return 0;
    // The same file, however the reference spells it: a DOS name ignores case.
    char name[HOST_PATH_SIZE], named[HOST_PATH_SIZE];
    if (!build_prompt_file_name(e.prompts, number, name, sizeof name) || !map_dos_name(name, path, HOST_PATH_SIZE) ||
        !map_dos_name(text + 1, named, sizeof named))
        return 0;
    for (std::size_t i = 0;; ++i) {
        char a = path[i], b = named[i];
        if (a >= 'A' && a <= 'Z')
            a = static_cast<char>(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z')
            b = static_cast<char>(b - 'A' + 'a');
        if (a != b)
            return 0;
        if (!a)
            return number;
    }
}

const char* effects_shown(Effects& e, int number, char* text, char* work)
{
    // A reference still waiting is the record's text as the run has it.
    if (batch_holds(*e.batch, number))
        commit(e);
    const char* field = effects_field(e, number);
    if (!field) {
        text[0] = '\0';
        return text;
    }
    field_text(field, text);
    char path[HOST_PATH_SIZE];
    const int prompt = effects_prompt_named(e, text, path);
    if (!prompt)
        return listing_text(number, text, work);
    if (batch_holds(*e.batch, prompt))
        commit(e);
    const long n = effects_prompt_content(e, prompt, path, work);
    return listing_shows_prompt(number, work, n) ? work : text;
}

void effects_why_not(const Effects& e, const char* path, char* why, std::size_t size)
{
    // The prompts directory's parent, as given: all but its last part.
    char parent[HOST_PATH_SIZE];
    std::snprintf(parent, sizeof parent, "%s", e.prompts);
    char* cut = std::strrchr(parent, '\\');
    char* slash = std::strrchr(parent, '/');
    if (slash > cut)
        cut = slash;
    if (cut)
        *cut = '\0';
    switch (e.prompts_state) {
    case DirectoryState::NotADirectory:
        std::snprintf(why, size, "%s is not a directory", e.prompts);
        return;
    case DirectoryState::NotWritable:
        std::snprintf(why, size, "no file can be made in %s", e.prompts);
        return;
    case DirectoryState::ParentMissing:
        std::snprintf(why, size, "no directory %s", parent);
        return;
    case DirectoryState::ParentNotWritable:
        std::snprintf(why, size, "%s cannot be made", e.prompts);
        return;
    case DirectoryState::Usable:
    case DirectoryState::Creatable:
        break;
    }
    std::snprintf(why, size, "%s", output_allowed(path, e.rules) ? "" : "not a regular file of its own");
}

bool effects_finish(Effects& e)
{
    if (!e.stopped)
        commit(e);
    return !e.stopped && patch_finish(*e.patch);
}
