/*
 * Holds a run's changes to the record file and its prompt files in memory instead of writing them,
 * so that later lines and reports see the result so far. Planned fields and prompt texts lie in
 * one store, at per-record offsets that count only while the matching bit is set. Reads of the
 * current state try the plan first, then the file. overlay_start comes first, with the patch file
 * already set; for a long text, overlay_prompt_holds comes before overlay_write_prompt, because it
 * drops the planned text. A failed patch read sets `stopped`, and overlay_store then changes
 * nothing.
 */
#include "overlay.h"

#include "../host/binary_file.h"
#include "../host/dos_name.h"
#include "../host/text_stream.h"
#include "../shared/line_text.h"
#include "../shared/listing_text.h"
#include "../shared/prompt_file.h"
#include "../shared/prompt_reference.h"
#include "../shared/record_file.h"

#include <cstdio>
#include <cstring>

namespace {

std::uint16_t read_u16(const char* at)
{
    // Entries start at any offset in the store, so the value is copied out rather than read
    // through a pointer that may be misaligned.
    std::uint16_t v;
    std::memcpy(&v, at, sizeof v);
    return v;
}

void write_u16(char* at, std::size_t v)
{
    const std::uint16_t n = static_cast<std::uint16_t>(v);
    std::memcpy(at, &n, sizeof n);
}

// Takes `n` bytes of the store.
std::uint32_t take(Overlay& e, std::size_t n)
{
    // Space is handed out in order and comes back only when overlay_start resets `used`; clearing
    // a record's bits does not return its bytes.
    const std::size_t at = e.used;
    e.used += n;
    return static_cast<std::uint32_t>(at);
}

// Plans `text` as record `number`'s prompt text, in the entry it has where
// that has room.
void keep_prompt(Overlay& e, int number, std::string_view text)
{
    // `prompt_entries` says that space exists, `prompt_files` that its text is planned. The first
    // outlives a dropped plan, so the space can be used again.
    const bool has_entry = bit(e.prompt_entries, number);
    char* entry = has_entry ? e.store + e.prompt_at[number] : nullptr;
    if (!entry || read_u16(entry) < text.size()) {
        // The first entry is cut to its text, and one that outgrows it gets room for a whole line
        // buffer. A text of 300 bytes takes 300; a later one of 250 reuses that; one of 400 moves
        // to an entry of LINE_BUFFER_SIZE, which then serves every text that fits a line buffer.
        const std::size_t room = has_entry ? LINE_BUFFER_SIZE : text.size();
        e.prompt_at[number] = take(e, PROMPT_ENTRY_HEAD + room);
        entry = e.store + e.prompt_at[number];
        write_u16(entry, room);
        set_bit(e.prompt_entries, number, true);
    }
    // An entry is its room, then its text's length, two bytes each, with the text itself from
    // PROMPT_ENTRY_HEAD on.
    write_u16(entry + 2, text.size());
    std::memcpy(entry + PROMPT_ENTRY_HEAD, text.data(), text.size());
    set_bit(e.prompt_files, number, true);
}

// True unless what stands at `path`, or the prompts directory, refuses a
// new prompt file.
bool may_create(const Overlay& e, const char* path)
{
    // NotListable passes here so that overlay_write_prompt can answer it with CannotWrite rather
    // than CannotCreate.
    const bool usable = e.prompts_state == DirectoryState::Usable || e.prompts_state == DirectoryState::Creatable ||
                        e.prompts_state == DirectoryState::NotListable;
    return usable && output_allowed(path, e.rules);
}

// Record `number`'s reference to its prompt file, as a text field, into `field`.
void reference_field(const Overlay& e, int number, char* field)
{
    char reference[RECORD_SIZE];
    build_prompt_reference(e.prompts, number, reference, sizeof reference);
    make_text_field(reference, field);
}

} // namespace

void overlay_start(Overlay& e)
{
    e.size = e.patch->size;
    e.stopped = false;
    e.used = 0;
    clear_bits(e.fields);
    clear_bits(e.prompt_files);
    clear_bits(e.prompt_entries);
    clear_bits(e.prompt_before);
}

const char* overlay_field(Overlay& e, int number)
{
    if (bit(e.fields, number))
        return e.store + e.field_at[number];
    // With a file that ends at record 10 and a planned record 14, records 11 to 13 read as zeros
    // and 15 gives nullptr.
    if (field_end(number) > e.size)
        return nullptr;
    if (field_end(number) > e.patch->size) {
        // Between the file's end and a record the run writes past it: zeros.
        std::memset(e.zeros, 0, sizeof e.zeros);
        return e.zeros;
    }
    bool failed = false;
    const char* field = patch_field(*e.patch, number, failed);
    if (failed)
        e.stopped = true;
    return field;
}

const char* overlay_field_before(Overlay& e, int number, char* out)
{
    // Passes over the plan, so a report can set the old text beside the new one. The copy in `out`
    // does not depend on later reads.
    bool failed = false;
    const char* field = patch_field(*e.patch, number, failed);
    if (failed)
        e.stopped = true;
    return field ? static_cast<const char*>(std::memcpy(out, field, TEXT_FIELD_SIZE)) : nullptr;
}

char overlay_type(Overlay& e, int number)
{
    // The plan holds fields and no types, so the type is the file's even where the field is
    // planned.
    bool failed = false;
    const char type = patch_type(*e.patch, number, failed);
    if (failed)
        e.stopped = true;
    return type;
}

const unsigned char* overlay_record(Overlay& e, int number)
{
    const char* field = overlay_field(e, number);
    if (!field)
        return nullptr;
    // The type byte comes first, then the field. Each call rebuilds the same buffer, so a result
    // lasts until the next call.
    e.record[0] = static_cast<unsigned char>(overlay_type(e, number));
    std::memmove(e.record + 1, field, TEXT_FIELD_SIZE);
    return e.record;
}

void overlay_store(Overlay& e, int number, const char* field)
{
    // Compared with the field as planned so far, not as the file has it: a record set to a new
    // text and then back stays planned, with its old text. `stopped` is tested after this read
    // because the read itself may set it.
    const char* current = overlay_field(e, number);
    if (e.stopped || (current && std::memcmp(current, field, TEXT_FIELD_SIZE) == 0))
        return;
    if (!bit(e.fields, number)) {
        e.field_at[number] = take(e, TEXT_FIELD_SIZE);
        set_bit(e.fields, number, true);
    }
    std::memcpy(e.store + e.field_at[number], field, TEXT_FIELD_SIZE);
    // Growing the size is what makes overlay_field give zeros for the records skipped on the way.
    if (field_end(number) > e.size)
        e.size = field_end(number);
}

void overlay_forget(Overlay& e, int number)
{
    set_bit(e.prompt_files, number, false);
    if (!bit(e.fields, number))
        return;
    set_bit(e.fields, number, false);
    // The file as the run leaves it ends where the last field it gives ends.
    if (field_end(number) < e.size)
        return;
    // The forgotten field was at the end, so the end is looked for again: with a file up to record
    // 10 and fields planned for 12 and 14, forgetting 14 moves it back to 12, and forgetting 12 as
    // well moves it back to 10.
    e.size = e.patch->size;
    for (int n = next_bit(e.fields, 1); n; n = next_bit(e.fields, n + 1))
        if (field_end(n) > e.size)
            e.size = field_end(n);
}

bool overlay_prompt_holds(Overlay& e, int number, const char* path, std::string_view text)
{
    // The plan's text is this line's to replace: the file holds what it held.
    set_bit(e.prompt_files, number, false);
    // The old content is kept once per record, and only for a report; otherwise a plain comparison
    // is enough.
    if (!e.report || bit(e.prompt_before, number))
        return text_file_holds(path, text.data(), text.size()) == Holds::Yes;
    char before[LINE_BUFFER_SIZE];
    // -2 is a mark of its own, apart from the -1 used for no content: if it is still there after
    // the call, the file was not opened and nothing is kept.
    long length = -2;
    const bool holds = text_file_holds_read(path, text.data(), text.size(), before, sizeof before, length) == Holds::Yes;
    // Not opened (a link, no such file): the report reads it as it is.
    if (length == -2)
        return holds;
    const std::size_t n = length > 0 ? static_cast<std::size_t>(length) : 0;
    e.before_at[number] = take(e, PROMPT_ENTRY_HEAD + n);
    char* entry = e.store + e.before_at[number];
    // The length is kept even when negative, with no bytes after it, so that overlay_prompt_before
    // can return the same failure later.
    const std::int16_t signed_length = static_cast<std::int16_t>(length);
    std::memcpy(entry, &signed_length, sizeof signed_length);
    std::memcpy(entry + PROMPT_ENTRY_HEAD, before, n);
    set_bit(e.prompt_before, number, true);
    return holds;
}

long overlay_prompt_before(const Overlay& e, int number, const char* path, char* out)
{
    if (!bit(e.prompt_before, number))
        return text_file_read_small(path, out, LINE_BUFFER_SIZE);
    const char* entry = e.store + e.before_at[number];
    std::int16_t length = -1;
    std::memcpy(&length, entry, sizeof length);
    if (length > 0)
        std::memcpy(out, entry + PROMPT_ENTRY_HEAD, static_cast<std::size_t>(length));
    // A negative length leaves `out` as it was, so callers must look at the result before the
    // text.
    if (length >= 0)
        out[length] = '\0';
    return length;
}

PromptWrite overlay_write_prompt(Overlay& e, int number, const char* path, std::string_view text)
{
    // Both refusals come before anything is planned, so a record never gets a reference to a text
    // that was turned down here.
    if (!may_create(e, path))
        return PromptWrite::CannotCreate;
    // The commit makes the new names durable through the directory.
    if (e.prompts_state == DirectoryState::NotListable)
        return PromptWrite::CannotWrite;
    keep_prompt(e, number, text);
    char field[TEXT_FIELD_SIZE];
    reference_field(e, number, field);
    // If the record already holds this reference, overlay_store leaves it alone and the prompt
    // text is the only change.
    overlay_store(e, number, field);
    return PromptWrite::Done;
}

long overlay_planned_prompt(const Overlay& e, int number, char* out)
{
    // -1 means no planned text, which differs from 0, a planned text that is empty. `out` needs
    // one byte more than the text for its end.
    if (!bit(e.prompt_files, number))
        return -1;
    const char* entry = e.store + e.prompt_at[number];
    const std::size_t n = read_u16(entry + 2);
    std::memcpy(out, entry + PROMPT_ENTRY_HEAD, n);
    out[n] = '\0';
    return static_cast<long>(n);
}

long overlay_prompt_content(Overlay& e, int number, const char* path, char* out)
{
    const long planned = overlay_planned_prompt(e, number, out);
    return planned >= 0 ? planned : text_file_read_small(path, out, LINE_BUFFER_SIZE);
}

bool overlay_file_exists(const Overlay& e, int number, const char* path)
{
    FileId id;
    // A planned file counts as existing before it is on disk. Number 0 stands for no record and
    // leaves the answer to the disk.
    return (number && bit(e.prompt_files, number)) || file_id(path, id);
}

int overlay_prompt_named(const Overlay& e, const char* text, char* path)
{
    if (!is_prompt_reference(text))
        return 0;
    const int number = prompt_reference_number(text);
    if (number == 0)
        return 0;
    // The same file, however the reference spells it: a DOS name ignores
    // case. Spelled as the run spells it, it is that file without a lookup.
    char name[HOST_PATH_SIZE], named[HOST_PATH_SIZE];
    if (!build_prompt_file_name(e.prompts, number, name, sizeof name) || !map_dos_name(name, path, HOST_PATH_SIZE))
        return 0;
    // The first character of `text` marks it as a reference; the file name follows it.
    if (std::strcmp(text + 1, name) == 0)
        return number;
    if (!map_dos_name(text + 1, named, sizeof named))
        return 0;
    const std::size_t n = std::strlen(path);
    // The lengths must agree first, since the comparison covers just `n` bytes and would take a
    // longer name with the same start for a match.
    return std::strlen(named) == n && same_ignoring_case(path, named, n) ? number : 0;
}

const char* overlay_shown(Overlay& e, int number, char* text, char* work)
{
    return overlay_shows(e, number, overlay_field(e, number), false, text, work);
}

const char* overlay_shows(Overlay& e, int number, const char* field, bool before, char* text, char* work)
{
    if (!field) {
        text[0] = '\0';
        return text;
    }
    field_text(field, text);
    char path[HOST_PATH_SIZE];
    // A reference may name another record's prompt file, so the content is looked up by `prompt`,
    // while `number` still decides how it is listed.
    const int prompt = overlay_prompt_named(e, text, path);
    // The disk holds every file as it was before the run.
    if (!prompt || (before && !bit(e.prompt_files, prompt)))
        return listing_text(number, text, work);
    const long n = before ? overlay_prompt_before(e, prompt, path, work) : overlay_prompt_content(e, prompt, path, work);
    // Where the prompt's content cannot be shown for this record, the reference itself is the text
    // shown.
    return listing_shows_prompt(number, work, n) ? work : text;
}

void overlay_why_not(const Overlay& e, const char* path, char* why, std::size_t size)
{
    // The prompts directory's parent, as given: all but its last part.
    char parent[HOST_PATH_SIZE];
    // The later of the two separators counts: "A\B/C" has the parent "A\B".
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
    case DirectoryState::NotListable:
    case DirectoryState::DanglingLink:
        break;
    }
    // These states give no reason by themselves, so the path is asked about instead. If it is
    // allowed, `why` is left empty, and cannot_create then prints its message without a reason.
    std::snprintf(why, size, "%s", output_allowed(path, e.rules) ? "" : "not a regular file of its own");
}
