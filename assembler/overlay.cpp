#include "overlay.h"

#include "../host/binary_file.h"
#include "../host/console.h"
#include "../host/text_stream.h"
#include "../host/dos_name.h"
#include "../host/run.h"
#include "../shared/line_text.h"
#include "../shared/listing_text.h"
#include "../shared/messages.h"
#include "../shared/prompt_file.h"
#include "../shared/prompt_reference.h"
#include "../shared/record_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr const char SCRATCH_FAILED[] = "Could not keep the run's scratch file\n";

// Where the scratch file keeps each record's entries: a region each, a
// slot each record number (for prompt texts, each prompt_slot). A prompt
// text's slot starts with its length.
constexpr long PROMPT_SLOT = 2 + LINE_BUFFER_SIZE;
constexpr long SLOTS = MAX_RECORD_NUMBER + 1;

// A region's bytes: whole windows, as a window is written whole, so that
// its last one does not reach into the next region.
constexpr long region(long slot)
{
    const long per_window = static_cast<long>(WINDOW_SIZE) / slot;
    return (SLOTS + per_window - 1) / per_window * per_window * slot;
}

constexpr long FIELDS = 0;
constexpr long FIELDS_BEFORE = FIELDS + region(TEXT_FIELD_SIZE);
constexpr long PROMPTS = FIELDS_BEFORE + region(TEXT_FIELD_SIZE);
constexpr long PROMPTS_BEFORE = PROMPTS + region(PROMPT_SLOT);

bool bit(const RecordBits& b, int number)
{
    return (b.bits[number >> 3] >> (number & 7)) & 1;
}

void set_bit(RecordBits& b, int number, bool on)
{
    const std::uint8_t mask = static_cast<std::uint8_t>(1u << (number & 7));
    b.bits[number >> 3] = static_cast<std::uint8_t>(on ? b.bits[number >> 3] | mask : b.bits[number >> 3] & ~mask);
}

long field_end(int number)
{
    return static_cast<long>(RECORD_SIZE) * number + 1 + static_cast<long>(TEXT_FIELD_SIZE);
}

// Opens the scratch file where it is not open yet; false if it cannot be.
bool scratch_ready(Overlay& e)
{
    if (e.scratch.fd >= 0)
        return true;
    if (e.scratch_failed || !binary_open_scratch(e.scratch)) {
        e.scratch_failed = true;
        return false;
    }
    return true;
}

// What the run needed the scratch file for is lost: it stops, saying so.
void lose_scratch(Overlay& e)
{
    if (!e.stopped)
        console_print(SCRATCH_FAILED);
    e.scratch_lost = e.stopped = true;
}

bool scratch_write(Overlay& e, long offset, const void* data, std::size_t n)
{
    if (scratch_ready(e) && binary_write_scratch(e.scratch, offset, data, n))
        return true;
    lose_scratch(e);
    return false;
}

// Makes window `w` hold slot `number` (a record's number, or for a prompt
// window its prompt_slot), writing out what it held first; the slot, or
// nullptr where the scratch file failed.
char* window_slot(Overlay& e, ScratchWindow& w, int number)
{
    const int slots = static_cast<int>(static_cast<long>(WINDOW_SIZE) / w.slot);
    const std::size_t bytes = static_cast<std::size_t>(slots * w.slot);
    if (w.first < 0 || number < w.first || number >= w.first + slots) {
        if (w.first >= 0 && w.dirty) {
            if (!scratch_write(e, w.base + w.first * w.slot, w.bytes, bytes))
                return nullptr;
            w.written = std::max(w.written, w.first * w.slot + static_cast<long>(bytes));
        }
        w.dirty = false;
        w.first = number - number % slots;
        long got = scratch_ready(e) ? 0 : -1;
        // Only what it has written out is read back.
        if (got == 0 && w.first * w.slot < w.written)
            got = binary_read_at(e.scratch, w.base + w.first * w.slot, w.bytes, bytes);
        if (got < 0) {
            w.first = -1;
            lose_scratch(e);
            return nullptr;
        }
        // What was never written reads as zeros.
        std::memset(w.bytes + got, 0, bytes - static_cast<std::size_t>(got));
    }
    return w.bytes + (number - w.first) * w.slot;
}

bool window_store(Overlay& e, ScratchWindow& w, int number, const char* field)
{
    char* at = window_slot(e, w, number);
    if (!at)
        return false;
    std::memcpy(at, field, TEXT_FIELD_SIZE);
    w.dirty = true;
    return true;
}

// Keeps `text` (`length` bytes; -1: no file a text fits in) as record
// `number`'s prompt text in window `w`.
void keep_prompt(Overlay& e, ScratchWindow& w, int number, const char* text, long length)
{
    if (!e.prompt_slot[number])
        e.prompt_slot[number] = static_cast<std::uint16_t>(++e.prompt_slots);
    char* slot = window_slot(e, w, e.prompt_slot[number]);
    if (!slot)
        return;
    const short n = static_cast<short>(length);
    std::memcpy(slot, &n, 2);
    if (length > 0)
        std::memcpy(slot + 2, text, static_cast<std::size_t>(length));
    w.dirty = true;
}

long kept_prompt(Overlay& e, ScratchWindow& w, int number, char* out)
{
    // None kept: as a slot never written, zeros.
    if (!e.prompt_slot[number]) {
        out[0] = '\0';
        return 0;
    }
    const char* slot = window_slot(e, w, e.prompt_slot[number]);
    if (!slot)
        return -1;
    short n = -1;
    std::memcpy(&n, slot, 2);
    if (n > 0)
        std::memcpy(out, slot + 2, static_cast<std::size_t>(n));
    if (n >= 0)
        out[n] = '\0';
    return n;
}

// True if a store to record `number` may reach the file now: no later
// line names it.
bool last_store(const Overlay& e, int number)
{
    return !e.dry_run && (!e.counted || e.lines[number] == 0);
}

void prompt_name(const Overlay& e, int number, char* name)
{
    build_prompt_file_name(e.prompts, number, name, HOST_PATH_SIZE);
}

// A prompt file of the batch is in place (or could not be put there):
// only now may its record refer to it.
void prompt_placed(void* context, int number, Placed outcome)
{
    Overlay& e = *static_cast<Overlay*>(context);
    char name[HOST_PATH_SIZE];
    prompt_name(e, number, name);
    switch (outcome) {
    case Placed::Yes: {
        char reference[RECORD_SIZE];
        char field[TEXT_FIELD_SIZE];
        build_prompt_reference(e.prompts, number, reference, sizeof reference);
        make_text_field(reference, field);
        overlay_store(e, number, field);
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

// Puts the waiting prompt files in place; a dry run only counts that the
// real run's batch is empty again.
void commit(Overlay& e)
{
    if (e.dry_run) {
        e.waiting = 0;
        e.waiting_for = RecordBits{};
        return;
    }
    batch_commit(*e.batch, prompt_placed, &e);
}

bool waits(const Overlay& e, int number)
{
    return e.dry_run ? bit(e.waiting_for, number) : batch_holds(*e.batch, number);
}

bool none_waits(const Overlay& e)
{
    return e.dry_run ? e.waiting == 0 : batch_empty(*e.batch);
}

// A dry run: the descriptors the real run has free, its batch's taken.
int free_descriptors(const Overlay& e)
{
    return e.descriptors - e.waiting - (e.waiting > 0);
}

// Reading a file or a directory takes a descriptor, and the batch may
// hold every one left: it is put in place first.
void make_room(Overlay& e)
{
    if (!none_waits(e) && (e.dry_run ? free_descriptors(e) < 1 : descriptors_free(1) < 1))
        commit(e);
}

// A dry run: what the real run's create, then its batch, would do with a
// new prompt file, for want of descriptors or of a directory it can open.
PromptWrite count_prompt_write(Overlay& e, int number)
{
    if (free_descriptors(e) < 1) {
        if (e.waiting == 0)
            return PromptWrite::CannotCreate;
        commit(e);
        if (free_descriptors(e) < 1)
            return PromptWrite::CannotCreate;
    }
    if (e.waiting == FILE_BATCH_SIZE)
        commit(e);
    // The first file of a batch opens the directory too.
    if (e.waiting == 0 && (free_descriptors(e) < 2 || e.prompts_state == DirectoryState::NotListable))
        return PromptWrite::CannotWrite;
    ++e.waiting;
    set_bit(e.waiting_for, number, true);
    return PromptWrite::Done;
}

// Creates a new prompt file. The waiting files hold descriptors, so when
// that fails while some wait, they are put in place and it is tried again.
bool create_prompt(Overlay& e, TextOutput& prompt, const char* path)
{
    if (text_create(prompt, path, e.rules))
        return true;
    if (batch_empty(*e.batch))
        return false;
    commit(e);
    return text_create(prompt, path, e.rules);
}

} // namespace

bool overlay_start(Overlay& e)
{
    e.size = e.patch->size;
    e.counted = false;
    std::memset(e.lines, 0, sizeof e.lines);
    std::memset(e.prompt_slot, 0, sizeof e.prompt_slot);
    e.prompt_slots = 0;
    e.held = e.field_kept = e.field_absent = e.prompt_held = e.prompt_kept = e.waiting_for = RecordBits{};
    e.waiting = 0;
    e.real_scratch = false;
    const long bases[] = {FIELDS, FIELDS_BEFORE, PROMPTS, PROMPTS_BEFORE};
    ScratchWindow* windows[] = {&e.held_fields, &e.fields_before, &e.held_prompts, &e.prompts_before};
    for (int i = 0; i < 4; ++i) {
        windows[i]->base = bases[i];
        windows[i]->slot = i < 2 ? static_cast<long>(TEXT_FIELD_SIZE) : PROMPT_SLOT;
        windows[i]->first = -1;
        windows[i]->dirty = false;
    }
    // With a report, in both runs, before anything is done: what the run
    // will have needs a scratch file.
    if (e.report && !scratch_ready(e)) {
        lose_scratch(e);
        return false;
    }
    // The batch may take every descriptor left, and a dry run's counting
    // needs to know no more; a real run without a report has no scratch
    // file yet.
    e.descriptors = e.dry_run ? descriptors_free(FILE_BATCH_SIZE + 2) + (e.verbose ? 0 : 1) : 0;
    return true;
}

void overlay_expect(Overlay& e, int number)
{
    if (number >= 1 && number <= MAX_RECORD_NUMBER && e.lines[number] != LINES_MANY)
        ++e.lines[number];
}

void overlay_counted(Overlay& e, bool whole)
{
    e.counted = whole;
}

void overlay_line(Overlay& e, int number)
{
    if (e.lines[number] > 0 && e.lines[number] != LINES_MANY)
        --e.lines[number];
}

const char* overlay_field(Overlay& e, int number)
{
    if (bit(e.held, number))
        return window_slot(e, e.held_fields, number);
    if (field_end(number) > e.size)
        return nullptr;
    if (field_end(number) > e.patch->size) {
        // Between the file's end and a record held back past it: zeros.
        std::memset(e.field, 0, sizeof e.field);
        return e.field;
    }
    bool failed = false;
    const char* field = patch_field(*e.patch, number, failed);
    if (failed)
        e.stopped = true;
    return field;
}

char overlay_type(Overlay& e, int number)
{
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
    e.record[0] = static_cast<unsigned char>(overlay_type(e, number));
    std::memmove(e.record + 1, field, TEXT_FIELD_SIZE);
    return e.record;
}

void overlay_store(Overlay& e, int number, const char* field)
{
    const char* current = overlay_field(e, number);
    if (e.stopped || (current && std::memcmp(current, field, TEXT_FIELD_SIZE) == 0))
        return;
    if (e.report && !bit(e.field_kept, number)) {
        set_bit(e.field_kept, number, true);
        set_bit(e.field_absent, number, current == nullptr);
        if (current && !window_store(e, e.fields_before, number, current))
            return;
    }
    if (field_end(number) > e.size)
        e.size = field_end(number);
    // A real run without a scratch file stores at once, as where the
    // lines could not be counted.
    if (e.dry_run && !e.verbose && !e.real_scratch && e.counted && e.lines[number] > 0) {
        e.real_scratch = true;
        if (free_descriptors(e) >= 1)
            --e.descriptors;
    }
    if (!last_store(e, number) && (e.dry_run || scratch_ready(e))) {
        if (window_store(e, e.held_fields, number, field))
            set_bit(e.held, number, true);
        return;
    }
    set_bit(e.held, number, false);
    if (!patch_store(*e.patch, number, field))
        e.stopped = true;
}

const char* overlay_field_before(Overlay& e, int number, char* out)
{
    if (!bit(e.field_kept, number)) {
        const char* now = overlay_field(e, number);
        if (!now)
            return nullptr;
        std::memcpy(out, now, TEXT_FIELD_SIZE);
        return out;
    }
    if (bit(e.field_absent, number))
        return nullptr;
    const char* before = window_slot(e, e.fields_before, number);
    return before ? static_cast<const char*>(std::memcpy(out, before, TEXT_FIELD_SIZE)) : nullptr;
}

bool overlay_prompt_before(Overlay& e, int number, char* out, long& length)
{
    if (!bit(e.prompt_kept, number))
        return false;
    length = kept_prompt(e, e.prompts_before, number, out);
    return true;
}

void overlay_withdraw(Overlay& e, int number)
{
    batch_withdraw(*e.batch, number);
}

bool overlay_map_prompt(Overlay& e, const char* name, char* path)
{
    // Where the directory is not read yet, that takes a descriptor.
    make_room(e);
    return map_dos_name(name, path, HOST_PATH_SIZE);
}

bool overlay_prompt_holds(Overlay& e, int number, const char* path, std::string_view text)
{
    if (bit(e.prompt_held, number)) {
        char held[LINE_BUFFER_SIZE];
        return kept_prompt(e, e.held_prompts, number, held) == static_cast<long>(text.size()) &&
               std::memcmp(held, text.data(), text.size()) == 0;
    }
    // The file compared must be the one on disk, not one still waiting.
    if (waits(e, number))
        commit(e);
    make_room(e);
    // For the report, what the file holds before the run writes it, read
    // in the same open where it can be.
    char before[LINE_BUFFER_SIZE];
    long before_length = -2;
    Holds holds = e.report && !bit(e.prompt_kept, number)
                      ? text_file_holds_read(path, text.data(), text.size(), before, sizeof before, before_length)
                      : text_file_holds(path, text.data(), text.size());
    if (holds == Holds::Unknown && !none_waits(e)) {
        commit(e);
        holds = text_file_holds(path, text.data(), text.size());
    }
    if (holds == Holds::No && before_length != -2) {
        keep_prompt(e, e.prompts_before, number, before, before_length);
        set_bit(e.prompt_kept, number, true);
    }
    return holds == Holds::Yes;
}

PromptWrite overlay_write_prompt(Overlay& e, int number, const char* path, std::string_view text,
                                 const char* field)
{
    if (e.report && !bit(e.prompt_kept, number)) {
        // The run has not written it yet: what it holds now is what it held.
        char before[LINE_BUFFER_SIZE];
        const long n = overlay_prompt_content(e, number, path, before);
        keep_prompt(e, e.prompts_before, number, before, n);
        set_bit(e.prompt_kept, number, true);
    }
    if (e.dry_run) {
        // What the real run's create would refuse, or could not do.
        const bool usable = e.prompts_state == DirectoryState::Usable ||
                            e.prompts_state == DirectoryState::Creatable ||
                            e.prompts_state == DirectoryState::NotListable;
        if (!usable || !output_allowed(path, e.rules))
            return PromptWrite::CannotCreate;
        const PromptWrite counted = count_prompt_write(e, number);
        if (counted != PromptWrite::Done)
            return counted;
        keep_prompt(e, e.held_prompts, number, text.data(), static_cast<long>(text.size()));
        set_bit(e.prompt_held, number, true);
        overlay_store(e, number, field);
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

long overlay_prompt_content(Overlay& e, int number, const char* path, char* out)
{
    if (bit(e.prompt_held, number))
        return kept_prompt(e, e.held_prompts, number, out);
    return text_file_read_small(path, out, LINE_BUFFER_SIZE);
}

bool overlay_file_exists(const Overlay& e, int number, const char* path)
{
    FileId id;
    return (number && bit(e.prompt_held, number)) || file_id(path, id);
}

int overlay_prompt_named(const Overlay& e, const char* text, char* path)
{
    if (!is_prompt_reference(text))
        return 0;
    const int number = prompt_reference_number(text);
    if (number == 0)
        return 0;
    // The same file, however the reference spells it: a DOS name ignores case.
    char name[HOST_PATH_SIZE], named[HOST_PATH_SIZE];
    if (!build_prompt_file_name(e.prompts, number, name, sizeof name) || !map_dos_name(name, path, HOST_PATH_SIZE) ||
        !map_dos_name(text + 1, named, sizeof named))
        return 0;
    const std::size_t n = std::strlen(path);
    return std::strlen(named) == n && same_ignoring_case(path, named, n) ? number : 0;
}

const char* overlay_shown(Overlay& e, int number, char* text, char* work)
{
    // A reference still waiting is the record's text as the run has it.
    if (waits(e, number))
        commit(e);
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
    const int prompt = overlay_prompt_named(e, text, path);
    if (!prompt)
        return listing_text(number, text, work);
    long n = -1;
    if (before) {
        // One the run never wrote is as it was.
        if (!overlay_prompt_before(e, prompt, work, n))
            return listing_text(number, text, work);
    } else {
        if (waits(e, prompt))
            commit(e);
        n = overlay_prompt_content(e, prompt, path, work);
    }
    return listing_shows_prompt(number, work, n) ? work : text;
}

void overlay_why_not(const Overlay& e, const char* path, char* why, std::size_t size)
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
    case DirectoryState::NotListable:
    case DirectoryState::DanglingLink:
        break;
    }
    std::snprintf(why, size, "%s", output_allowed(path, e.rules) ? "" : "not a regular file of its own");
}

bool overlay_finish(Overlay& e)
{
    if (!e.stopped)
        commit(e);
    if (e.dry_run)
        return !e.stopped;
    // What was held back for later lines is each record's last text now.
    for (int number = 1; number <= MAX_RECORD_NUMBER && !e.stopped; ++number) {
        // Eight records at a time where none is held.
        if (!e.held.bits[number >> 3]) {
            number |= 7;
            continue;
        }
        if (!bit(e.held, number))
            continue;
        const char* field = overlay_field(e, number);
        set_bit(e.held, number, false);
        if (field && !patch_store(*e.patch, number, field))
            e.stopped = true;
    }
    return !e.stopped && patch_finish(*e.patch);
}
