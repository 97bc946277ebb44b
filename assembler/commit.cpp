#include "commit.h"

#include "../host/console.h"
#include "../host/dos_name.h"
#include "../host/run.h"
#include "../host/text_stream.h"
#include "../shared/prompt_file.h"
#include "../shared/prompt_reference.h"
#include "../shared/record_file.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr const char NO_JOURNAL[] = "Warning: no journal can be kept beside %s: a power cut or a kill during this "
                                    "run may leave part of it\n";
constexpr const char NOT_ROLLED_BACK[] = "Could not put back what this run wrote to %s and its prompt files: the "
                                         "next run of zelasm or zeldisas puts it back\n";

// True if the plan gives record `number` a field the disk does not hold.
bool field_changes(Overlay& e, int number)
{
    char before[TEXT_FIELD_SIZE];
    const char* disk = overlay_field_before(e, number, before);
    return !disk || std::memcmp(disk, overlay_field(e, number), TEXT_FIELD_SIZE) != 0;
}

// A run of adjacent records the plan changes, at most COMMIT_RANGE_RECORDS
// long, from record `first` on: its last record, 0 if none is left.
int next_range(Overlay& e, int& first)
{
    int number = next_bit(e.fields, first);
    while (number && !field_changes(e, number))
        number = next_bit(e.fields, number + 1);
    if (!number)
        return 0;
    first = number;
    int last = number;
    while (last - first + 1 < COMMIT_RANGE_RECORDS && bit(e.fields, last + 1) && field_changes(e, last + 1))
        ++last;
    return last;
}

// The range's bytes from the first record's field to the last one's end:
// what the file holds into `old_bytes` (its length in `old_length`, less
// past the file's end), and what it will hold into `new_bytes`, the type
// bytes between as they are. Returns the range's length.
std::size_t range_bytes(Commit& c, Overlay& e, int first, int last, std::size_t& old_length, bool& failed)
{
    const std::size_t n = static_cast<std::size_t>(last - first) * RECORD_SIZE + TEXT_FIELD_SIZE;
    const long got = binary_read_at(*c.records, field_offset(first), c.old_bytes, n);
    failed = got < 0;
    old_length = got < 0 ? 0 : static_cast<std::size_t>(got);
    std::memcpy(c.new_bytes, c.old_bytes, old_length);
    std::memset(c.new_bytes + old_length, 0, n - old_length);
    for (int number = first; number <= last; ++number)
        std::memcpy(c.new_bytes + static_cast<std::size_t>(number - first) * RECORD_SIZE, overlay_field(e, number),
                    TEXT_FIELD_SIZE);
    return n;
}

struct Placing {
    Commit& c;
    Overlay& e;
};

// A prompt file of the batch that is not in place, or whose name may not
// survive a power cut, fails the commit.
void prompt_placed(void* context, int number, Placed outcome)
{
    Placing& p = *static_cast<Placing*>(context);
    if (outcome == Placed::Yes || p.c.failed_name)
        return;
    build_prompt_file_name(p.e.prompts, number, p.c.failed_prompt, sizeof p.c.failed_prompt);
    p.c.failed_name = p.c.failed_prompt;
}

bool fail_prompt(Commit& c, const Overlay& e, int number)
{
    build_prompt_file_name(e.prompts, number, c.failed_prompt, sizeof c.failed_prompt);
    c.failed_name = c.failed_prompt;
    return false;
}

// True if record `number` refers to its prompt file once the run is done.
bool refers_to_prompt(Overlay& e, int number)
{
    char reference[RECORD_SIZE], field[TEXT_FIELD_SIZE];
    build_prompt_reference(e.prompts, number, reference, sizeof reference);
    make_text_field(reference, field);
    const char* after = overlay_field(e, number);
    return after && std::memcmp(after, field, TEXT_FIELD_SIZE) == 0;
}

// Writes the prompt files of the plan whose records refer to them once the
// run is done (`referred`), or the others, in batches as large as the
// descriptors left allow; false where one could not be put in place.
bool write_prompt_files(Commit& c, Overlay& e, bool referred)
{
    Placing placing{c, e};
    char name[HOST_PATH_SIZE], path[HOST_PATH_SIZE], text[LINE_BUFFER_SIZE];
    for (int number = next_bit(e.prompt_files, 1); number; number = next_bit(e.prompt_files, number + 1)) {
        if (refers_to_prompt(e, number) != referred)
            continue;
        const long n = overlay_planned_prompt(e, number, text);
        if (!build_prompt_file_name(e.prompts, number, name, sizeof name) || !map_dos_name(name, path, sizeof path))
            return fail_prompt(c, e, number);
        TextOutput prompt;
        // The waiting files hold descriptors: where none is left, they go
        // in place first.
        if (!text_create(prompt, path, e.rules)) {
            if (batch_empty(c.batch))
                return fail_prompt(c, e, number);
            batch_commit(c.batch, prompt_placed, &placing);
            if (c.failed_name || !text_create(prompt, path, e.rules))
                return fail_prompt(c, e, number);
        }
        text_write(prompt, text, static_cast<std::size_t>(n));
        if (!text_finish(prompt))
            return fail_prompt(c, e, number);
        if (!batch_add(c.batch, prompt.file, number)) {
            batch_commit(c.batch, prompt_placed, &placing);
            if (c.failed_name || !batch_add(c.batch, prompt.file, number))
                return fail_prompt(c, e, number);
        }
    }
    batch_commit(c.batch, prompt_placed, &placing);
    return !c.failed_name;
}

// Writes the journal of the plan's ranges and prompt files, and makes it
// durable.
bool write_journal(Commit& c, Overlay& e)
{
    for (int first = 1, last; (last = next_range(e, first)) != 0; first = last + 1) {
        std::size_t old_length = 0;
        bool failed = false;
        const std::size_t n = range_bytes(c, e, first, last, old_length, failed);
        if (failed || !journal_add_range(c.journal, field_offset(first), c.old_bytes, old_length, c.new_bytes, n))
            return false;
    }
    char name[HOST_PATH_SIZE], path[HOST_PATH_SIZE], text[LINE_BUFFER_SIZE];
    for (int number = next_bit(e.prompt_files, 1); number; number = next_bit(e.prompt_files, number + 1)) {
        const long n = overlay_planned_prompt(e, number, text);
        if (!build_prompt_file_name(e.prompts, number, name, sizeof name) || !map_dos_name(name, path, sizeof path))
            return false;
        FileId id;
        const std::size_t length = static_cast<std::size_t>(n);
        if (!(file_id(path, id) ? journal_add_replaced(c.journal, path, text, length)
                                : journal_add_created(c.journal, path, text, length)))
            return false;
    }
    return journal_seal(c.journal);
}

// Writes the changed records in place, a range at a time, and makes the
// record file durable.
bool write_records(Commit& c, Overlay& e)
{
    bool wrote = false;
    for (int first = 1, last; (last = next_range(e, first)) != 0; first = last + 1) {
        std::size_t old_length = 0;
        bool failed = false;
        const std::size_t n = range_bytes(c, e, first, last, old_length, failed);
        if (failed || !binary_write_at(*c.records, field_offset(first), c.new_bytes, n))
            return false;
        wrote = true;
    }
    return !wrote || binary_sync(*c.records);
}

void warn_no_journal(const char* record_name)
{
    char text[HOST_PATH_SIZE + 128];
    std::snprintf(text, sizeof text, NO_JOURNAL, record_name);
    console_error(text);
}

} // namespace

bool plan_changes(Overlay& e)
{
    if (next_bit(e.prompt_files, 1))
        return true;
    int first = 1;
    return next_range(e, first) != 0;
}

int commit_descriptors(const Overlay& e)
{
    // The journal and, while it is made durable, its directory; then the
    // journal, the prompt files' directory and a prompt file at least.
    return next_bit(e.prompt_files, 1) ? 3 : 2;
}

bool commit_plan(Commit& c, Overlay& e, BinaryFile& records, const char* record_name, const char* record_path)
{
    c.records = &records;
    c.failed_name = nullptr;
    switch (journal_begin(c.journal, record_path, records.fd, e.patch->size, e.size)) {
    case JournalOpen::Made:
        break;
    case JournalOpen::Impossible:
        // Each record still ends with its old text or its new one.
        warn_no_journal(record_name);
        break;
    case JournalOpen::Taken:
    case JournalOpen::Failed:
        c.failed_name = c.journal.path;
        return false;
    }
    const bool journaled = c.journal.state == JournalState::Adding;
    if (journaled && !write_journal(c, e)) {
        journal_clean(c.journal);
        c.failed_name = c.journal.path;
        return false;
    }
    // Prompt files first, that the references to them may be stored; one
    // whose record held a reference to it and no longer does, once the
    // records no longer refer to it.
    bool done = write_prompt_files(c, e, true);
    if (done && !write_records(c, e)) {
        c.failed_name = record_name;
        done = false;
    }
    done = done && write_prompt_files(c, e, false);
    if (!done)
        batch_discard(c.batch);
    if (done && journaled && !journal_mark_done(c.journal)) {
        c.failed_name = c.journal.path;
        done = false;
    }
    if (!journaled)
        return done;
    if (done) {
        journal_clean(c.journal);
        return true;
    }
    Recovery r;
    if (!journal_roll_back(c.journal, r))
        console_print(NOT_ROLLED_BACK, record_name);
    return false;
}
