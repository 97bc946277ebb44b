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
#include <initializer_list>

namespace {

constexpr const char SCRATCH_FAILED[] = "Could not keep the run's scratch file\n";

// Where the scratch file keeps each record's entries: a region each, a
// slot each record number (for prompt texts, each PromptSlots slot). A prompt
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

int window_slots(const ScratchWindow& w)
{
    return static_cast<int>(static_cast<long>(WINDOW_SIZE) / w.slot);
}

// True if a window starting at `first` (-1: none) holds no slot for record `number`.
bool outside(const ScratchWindow& w, int first, int number)
{
    return first < 0 || number < first || number >= first + window_slots(w);
}

// Makes the first `end` bytes of window `w` hold what they stand for:
// what was never written reads as zeros.
void window_clean_to(ScratchWindow& w, long end)
{
    if (end > w.clean) {
        std::memset(w.bytes + w.clean, 0, static_cast<std::size_t>(end - w.clean));
        w.clean = end;
    }
}

// Makes window `w` hold slot `number` (a record's number, or for a prompt
// window its PromptSlots slot), writing out what it held first; the slot, or
// nullptr where the scratch file failed.
char* window_slot(Overlay& e, ScratchWindow& w, int number)
{
    const int slots = window_slots(w);
    const std::size_t bytes = static_cast<std::size_t>(slots * w.slot);
    if (outside(w, w.first, number)) {
        if (w.first >= 0 && w.dirty) {
            window_clean_to(w, static_cast<long>(bytes));
            if (!scratch_write(e, w.base + w.first * w.slot, w.bytes, bytes))
                return nullptr;
            w.written = std::max(w.written, w.first * w.slot + static_cast<long>(bytes));
        }
        w.dirty = false;
        w.first = number - number % slots;
        // Only what it has written out is read back: a run whose entries
        // fit its windows never opens the scratch file.
        long got = 0;
        if (w.first * w.slot < w.written)
            got = binary_read_at(e.scratch, w.base + w.first * w.slot, w.bytes, bytes);
        if (got < 0) {
            w.first = -1;
            lose_scratch(e);
            return nullptr;
        }
        // The rest is cleared as the slots in it are asked for.
        w.clean = got;
    }
    const long at = (number - w.first) * w.slot;
    window_clean_to(w, at + w.slot);
    return w.bytes + at;
}

// True if window `w` can take record `number` without a scratch file, or
// one can be had.
bool window_may_take(Overlay& e, const ScratchWindow& w, int number)
{
    return !(outside(w, w.first, number) && w.first >= 0 && w.dirty) || scratch_ready(e);
}

// A dry run: the descriptors the real run has free, its batch's taken.
int free_descriptors(const Overlay& e)
{
    return e.descriptors - e.waiting - (e.waiting > 0);
}

// A dry run follows the real run's window on the region of `w` as it
// serves record `number` (and is written to, with `write`): where it must
// write out what it holds, the real run opens its scratch file, which
// takes a descriptor. False where it could not, and the window stays.
bool real_window(Overlay& e, ScratchWindow& w, int number, bool write)
{
    if (outside(w, w.real_first, number)) {
        if (w.real_first >= 0 && w.real_dirty) {
            if (!e.real_scratch) {
                e.real_scratch = true;
                e.real_scratch_failed = free_descriptors(e) < 1;
                e.descriptors -= !e.real_scratch_failed;
            }
            if (e.real_scratch_failed)
                return false;
        }
        w.real_first = number - number % window_slots(w);
        w.real_dirty = false;
    }
    w.real_dirty = w.real_dirty || write;
    return true;
}

// The slot record `number`'s prompt texts have, or the one they would be
// given next.
int slot_or_next(const PromptSlots& s, int number)
{
    return bit(s.given, number) ? s.slot[number] : s.count + 1;
}

// The slot record `number`'s prompt texts have, given now where they have none.
int give_slot(PromptSlots& s, int number)
{
    if (!bit(s.given, number)) {
        s.slot[number] = static_cast<std::uint16_t>(++s.count);
        set_bit(s.given, number, true);
    }
    return s.slot[number];
}

// A dry run follows the real run's window `w` on prompt texts as it
// serves record `number`, as real_window does, in the real run's numbering.
bool real_prompt_window(Overlay& e, ScratchWindow& w, int number, bool write)
{
    if (!real_window(e, w, slot_or_next(e.real_prompt_slots, number), write))
        return false;
    if (write)
        give_slot(e.real_prompt_slots, number);
    return true;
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
    char* slot = window_slot(e, w, give_slot(e.prompt_slots, number));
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
    if (!bit(e.prompt_slots.given, number)) {
        out[0] = '\0';
        return 0;
    }
    const char* slot = window_slot(e, w, e.prompt_slots.slot[number]);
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

// What record `number`'s prompt file held before the run wrote it, kept
// for the report; a dry run follows the real run's -v doing the same.
void keep_before(Overlay& e, int number, const char* text, long length)
{
    if (e.dry_run && e.verbose)
        real_prompt_window(e, e.prompts_before, number, true);
    keep_prompt(e, e.prompts_before, number, text, length);
    set_bit(e.prompt_kept, number, true);
}

// True if no later line names record `number`: its store may reach the
// file now, and its prompt file be written. Where the lines could not be
// counted, every line is the last.
bool final_line(const Overlay& e, int number)
{
    return !e.counted || number >= e.lines_end || e.lines[number] == 0;
}

bool last_store(const Overlay& e, int number)
{
    return !e.dry_run && final_line(e, number);
}

// True if the real run keeps record `number`'s prompt text as it writes
// it: a later question can come (a report, lines not counted, a later
// line for the record). A dry run keeps every text, and asks this of the
// real run with its options.
bool real_keeps_text(const Overlay& e, int number)
{
    return (e.dry_run ? e.verbose : e.report != nullptr) || !final_line(e, number);
}

// True if the real run has record `number`'s prompt text in its overlay.
bool real_has_text(const Overlay& e, int number)
{
    return bit(e.dry_run ? e.real_prompt_held : e.prompt_held, number);
}

// The overlay no longer has record `number`'s prompt text: the disk has it.
void drop_text(Overlay& e, int number)
{
    set_bit(e.prompt_held, number, false);
    set_bit(e.real_prompt_held, number, false);
}

// The prompt text the overlay has for record `number`, into `out`.
long held_text(Overlay& e, int number, char* out)
{
    if (e.dry_run && bit(e.real_prompt_held, number))
        real_prompt_window(e, e.held_prompts, number, false);
    return kept_prompt(e, e.held_prompts, number, out);
}

// Keeps `text` as record `number`'s prompt text where a later question can
// come; the real run keeps a text it need not hold back only where that
// needs no scratch file or one can be had.
void hold_text(Overlay& e, int number, std::string_view text)
{
    const bool pending = bit(e.prompt_pending, number);
    const bool keeps =
        e.dry_run || (real_keeps_text(e, number) &&
                      (pending || window_may_take(e, e.held_prompts,
                                                  slot_or_next(e.prompt_slots, number))));
    set_bit(e.prompt_held, number, keeps);
    if (e.dry_run)
        set_bit(e.real_prompt_held, number,
                real_keeps_text(e, number) && real_prompt_window(e, e.held_prompts, number, true));
    if (keeps)
        keep_prompt(e, e.held_prompts, number, text.data(), static_cast<long>(text.size()));
}

void prompt_name(const Overlay& e, int number, char* name)
{
    build_prompt_file_name(e.prompts, number, name, HOST_PATH_SIZE);
}

// Record `number`'s reference to its prompt file, as a text field, into `field`.
void reference_field(const Overlay& e, int number, char* field)
{
    char reference[RECORD_SIZE];
    build_prompt_reference(e.prompts, number, reference, sizeof reference);
    make_text_field(reference, field);
}

// A prompt file of the batch is in place (or could not be put there):
// only now may its record refer to it, where no later line took its place.
void prompt_placed(void* context, int number, Placed outcome)
{
    Overlay& e = *static_cast<Overlay*>(context);
    const bool refers = bit(e.refers_later, number);
    set_bit(e.refers_later, number, false);
    // Not in place: the disk holds what it held.
    if (outcome == Placed::No)
        drop_text(e, number);
    if (!refers)
        return;
    char name[HOST_PATH_SIZE];
    prompt_name(e, number, name);
    switch (outcome) {
    case Placed::Yes: {
        char field[TEXT_FIELD_SIZE];
        reference_field(e, number, field);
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

// Puts the waiting prompt files in place; a dry run's batch would be in
// place: its references are stored as the real run's are, and it is
// empty again.
void commit(Overlay& e)
{
    if (!e.dry_run) {
        batch_commit(*e.batch, prompt_placed, &e);
        return;
    }
    int numbers[FILE_BATCH_SIZE];
    const int count = e.waiting;
    std::memcpy(numbers, e.waiting_numbers, sizeof numbers[0] * static_cast<std::size_t>(count));
    e.waiting = 0;
    for (int i = 0; i < count; ++i)
        set_bit(e.waiting_for, numbers[i], false);
    for (int i = 0; i < count; ++i)
        prompt_placed(&e, numbers[i], Placed::Yes);
}

bool waits(const Overlay& e, int number)
{
    return e.dry_run ? bit(e.waiting_for, number) : batch_holds(*e.batch, number);
}

bool none_waits(const Overlay& e)
{
    return e.dry_run ? e.waiting == 0 : batch_empty(*e.batch);
}

// Reading a file or a directory takes a descriptor, and the batch may
// hold every one left: it is put in place first. A real run that had room
// for a whole batch, its directory, its scratch file and a read when it
// started always has.
void make_room(Overlay& e)
{
    if (none_waits(e) || (!e.dry_run && e.roomy))
        return;
    if (e.dry_run ? free_descriptors(e) < 1 : descriptors_free(1) < 1)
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
    e.waiting_numbers[e.waiting++] = number;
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

// True unless what stands at `path`, or the prompts directory, refuses a
// new prompt file: what a dry run and a text held back know before the
// file is created.
bool may_create(const Overlay& e, const char* path)
{
    const bool usable = e.prompts_state == DirectoryState::Usable || e.prompts_state == DirectoryState::Creatable ||
                        e.prompts_state == DirectoryState::NotListable;
    return usable && output_allowed(path, e.rules);
}

// The last step: the real run writes `text` as record `number`'s prompt
// file at `path` into its batch; a dry run counts what that would take.
PromptWrite put_prompt(Overlay& e, int number, const char* path, std::string_view text)
{
    if (e.dry_run)
        return count_prompt_write(e, number);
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

// Writes the prompt files held back whose records refer to them once in
// place (`referring`), or those whose records a later line gave another
// text; one that cannot be written is said.
void write_held_back(Overlay& e, bool referring)
{
    for (int number = next_bit(e.prompt_pending, 1); number && !e.stopped;
         number = next_bit(e.prompt_pending, number + 1)) {
        if (bit(e.refers_later, number) != referring)
            continue;
        set_bit(e.prompt_pending, number, false);
        char name[HOST_PATH_SIZE], path[HOST_PATH_SIZE], text[LINE_BUFFER_SIZE];
        const long n = held_text(e, number, text);
        prompt_name(e, number, name);
        make_room(e);
        if (n >= 0 && map_dos_name(name, path, sizeof path) &&
            put_prompt(e, number, path, std::string_view(text, static_cast<std::size_t>(n))) == PromptWrite::Done)
            continue;
        drop_text(e, number);
        set_bit(e.refers_later, number, false);
        console_print(MSG_COULD_NOT_WRITE, name);
        e.partial = true;
    }
}

} // namespace

void overlay_start(Overlay& e)
{
    e.size = e.patch->size;
    e.counted = false;
    e.lines_end = 0;
    e.prompt_slots.count = e.real_prompt_slots.count = 0;
    for (RecordBits* b : {&e.prompt_slots.given, &e.real_prompt_slots.given, &e.held, &e.field_kept, &e.field_absent,
                          &e.prompt_held, &e.prompt_kept, &e.waiting_for, &e.prompt_pending, &e.refers_later,
                          &e.real_held, &e.real_prompt_held})
        clear_bits(*b);
    e.waiting = 0;
    e.real_scratch = e.real_scratch_failed = false;
    const long bases[] = {FIELDS, FIELDS_BEFORE, PROMPTS, PROMPTS_BEFORE};
    ScratchWindow* windows[] = {&e.held_fields, &e.fields_before, &e.held_prompts, &e.prompts_before};
    for (int i = 0; i < 4; ++i) {
        windows[i]->base = bases[i];
        windows[i]->slot = i < 2 ? static_cast<long>(TEXT_FIELD_SIZE) : PROMPT_SLOT;
        windows[i]->first = windows[i]->real_first = -1;
        windows[i]->dirty = windows[i]->real_dirty = false;
        windows[i]->written = 0;
    }
    // The batch may take every descriptor left, and a dry run's counting
    // needs to know no more; neither run has a scratch file yet.
    e.descriptors = e.dry_run ? descriptors_free(FILE_BATCH_SIZE + 2) : 0;
    e.roomy = !e.dry_run && descriptors_free(FILE_BATCH_SIZE + 3) == FILE_BATCH_SIZE + 3;
}

void overlay_expect(Overlay& e, int number)
{
    if (number < 1 || number > MAX_RECORD_NUMBER)
        return;
    if (number >= e.lines_end) {
        const int to = block_end(number, MAX_RECORD_NUMBER + 1);
        std::memset(e.lines + e.lines_end, 0, sizeof e.lines[0] * static_cast<std::size_t>(to - e.lines_end));
        e.lines_end = to;
    }
    if (e.lines[number] != LINES_MANY)
        ++e.lines[number];
}

void overlay_counted(Overlay& e, bool whole)
{
    e.counted = whole;
}

void overlay_line(Overlay& e, int number)
{
    if (number < e.lines_end && e.lines[number] > 0 && e.lines[number] != LINES_MANY)
        --e.lines[number];
}

const char* overlay_field(Overlay& e, int number)
{
    if (e.dry_run && bit(e.real_held, number))
        real_window(e, e.held_fields, number, false);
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
        if (current && e.dry_run && e.verbose)
            real_window(e, e.fields_before, number, true);
        if (current && !window_store(e, e.fields_before, number, current))
            return;
    }
    if (field_end(number) > e.size)
        e.size = field_end(number);
    // A real run that cannot have a scratch file when it needs one stores
    // at once, as where the lines could not be counted.
    if (e.dry_run)
        set_bit(e.real_held, number, !final_line(e, number) && real_window(e, e.held_fields, number, true));
    if (!last_store(e, number) && (e.dry_run || window_may_take(e, e.held_fields, number))) {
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

int overlay_next_prompt_before(const Overlay& e, int number)
{
    return next_bit(e.prompt_kept, number);
}

void overlay_withdraw(Overlay& e, int number)
{
    set_bit(e.refers_later, number, false);
}

bool overlay_map_prompt(Overlay& e, const char* name, char* path)
{
    // Where the directory is not read yet, that takes a descriptor.
    make_room(e);
    return map_dos_name(name, path, HOST_PATH_SIZE);
}

bool overlay_prompt_holds(Overlay& e, int number, const char* path, std::string_view text)
{
    // A text held back is this line's to replace: the file holds what it held.
    if (bit(e.prompt_pending, number)) {
        set_bit(e.prompt_pending, number, false);
        set_bit(e.refers_later, number, false);
        drop_text(e, number);
    }
    // A file not in place yet does not hold it: its record may refer to it
    // only once it is.
    if (waits(e, number) && real_has_text(e, number))
        return false;
    if (bit(e.prompt_held, number)) {
        char held[LINE_BUFFER_SIZE];
        return held_text(e, number, held) == static_cast<long>(text.size()) &&
               std::memcmp(held, text.data(), text.size()) == 0;
    }
    // Where the overlay has no text, the file compared is the one on disk.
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
    if (holds == Holds::No && before_length != -2)
        keep_before(e, number, before, before_length);
    return holds == Holds::Yes;
}

PromptWrite overlay_write_prompt(Overlay& e, int number, const char* path, std::string_view text)
{
    if (e.report && !bit(e.prompt_kept, number)) {
        // The run has not written it yet: what it holds now is what it held.
        char before[LINE_BUFFER_SIZE];
        const long n = overlay_prompt_content(e, number, path, before);
        keep_before(e, number, before, n);
    }
    // A text a later line may replace is held back, as a field is: what
    // the create would refuse is known now.
    const bool later = !final_line(e, number);
    if ((e.dry_run || later) && !may_create(e, path))
        return PromptWrite::CannotCreate;
    set_bit(e.prompt_pending, number, later);
    if (!later) {
        const PromptWrite put = put_prompt(e, number, path, text);
        if (put != PromptWrite::Done) {
            drop_text(e, number);
            return put;
        }
    }
    set_bit(e.refers_later, number, true);
    hold_text(e, number, text);
    return PromptWrite::Done;
}

long overlay_prompt_content(Overlay& e, int number, const char* path, char* out)
{
    // A question from another record's text can come for a file whose text
    // the real run did not keep: the disk answers once it is in place.
    if (!real_has_text(e, number) && waits(e, number))
        commit(e);
    if (bit(e.prompt_held, number))
        return held_text(e, number, out);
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
    // The same file, however the reference spells it: a DOS name ignores
    // case. Spelled as the run spells it, it is that file without a lookup.
    char name[HOST_PATH_SIZE], named[HOST_PATH_SIZE];
    if (!build_prompt_file_name(e.prompts, number, name, sizeof name) || !map_dos_name(name, path, HOST_PATH_SIZE))
        return 0;
    if (std::strcmp(text + 1, name) == 0)
        return number;
    if (!map_dos_name(text + 1, named, sizeof named))
        return 0;
    const std::size_t n = std::strlen(path);
    return std::strlen(named) == n && same_ignoring_case(path, named, n) ? number : 0;
}

const char* overlay_shown(Overlay& e, int number, char* text, char* work)
{
    // A reference still waiting is the record's text as the run has it.
    const char* field = overlay_field(e, number);
    if (bit(e.refers_later, number)) {
        reference_field(e, number, e.reference);
        field = e.reference;
    }
    return overlay_shows(e, number, field, false, text, work);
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
    // Prompt files first, that the references to them may be stored.
    write_held_back(e, true);
    if (!e.stopped)
        commit(e);
    // What was held back for later lines is each record's last text now;
    // a dry run follows the real run's window through what it held.
    RecordBits& held = e.dry_run ? e.real_held : e.held;
    for (int number = next_bit(held, 1); number && !e.stopped; number = next_bit(held, number + 1)) {
        if (e.dry_run) {
            real_window(e, e.held_fields, number, false);
            continue;
        }
        const char* field = overlay_field(e, number);
        set_bit(e.held, number, false);
        if (field && !patch_store(*e.patch, number, field))
            e.stopped = true;
    }
    if (e.stopped || (!e.dry_run && !patch_finish(*e.patch)))
        return false;
    // The records are durable: a prompt file no record refers to any more
    // may change now.
    write_held_back(e, false);
    commit(e);
    return !e.stopped;
}
