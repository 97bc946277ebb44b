// The files as the run has them: the record file and the prompt files on
// the disk, with the run's plan over them. Nothing is written while the
// input is read; each line's changes go into the plan, and every question
// a later line, the report or the commit asks (what a record holds, what a
// prompt file holds, what a listing shows, whether a file can be made
// there) is answered from the plan where it has the answer, from the disk
// otherwise. A dry run and a real run build the same plan by the same
// code; only the real run then commits it.
//
// The plan keeps, by record number, an index into one append-only store:
// the text field the run gives a record, and the text of the prompt file
// it writes for it. A run touches only the entries of the records it
// changes, and a second run in the same process clears only its bit sets.
#pragma once

#include "record_bits.h"
#include "record_patch.h"

#include "../host/directory.h"
#include "../host/output_file.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

struct ChangeReport;
struct LimitCheck;

// A prompt text's entry in the store: its room and its length, then its
// bytes. A record's first entry is as long as its text; a longer text for
// it later gets one with room for any, so that no record takes more than
// two (and, with a report, one more for what the file held before), and the
// store, only touched as far as a run fills it, always has room.
constexpr std::size_t PROMPT_ENTRY_HEAD = 4;
constexpr std::size_t PLAN_STORE_SIZE =
    static_cast<std::size_t>(MAX_RECORD_NUMBER + 1) * (TEXT_FIELD_SIZE + 3 * (PROMPT_ENTRY_HEAD + LINE_BUFFER_SIZE));

struct Overlay {
    const char* prompts = nullptr;   // the prompts directory, as given
    OutputRules rules;               // what a prompt file may replace
    DirectoryState prompts_state = DirectoryState::Usable;  // the prompts directory, once made
    RecordPatch* patch = nullptr;    // the record file, read in blocks
    ChangeReport* report = nullptr;  // nullptr: no report is kept
    LimitCheck* limits = nullptr;    // nullptr: no limits are checked
    bool name_records = false;       // messages name the record: a PO file's lines are not its number
    bool stopped = false;            // a read of the record file failed

    // The plan, started by overlay_start.
    long size = 0;                   // the record file's size as the run leaves it
    RecordBits fields;               // records the run gives a text field
    RecordBits prompt_files;         // records whose prompt file the run writes
    RecordBits prompt_entries;       // ... or had a text planned for it in this run: its entry
    // With a report: what the prompt file held before the run, read in the
    // same open that compared it, so that the report need not read it again.
    RecordBits prompt_before;
    std::uint32_t before_at[MAX_RECORD_NUMBER + 1];
    std::uint32_t field_at[MAX_RECORD_NUMBER + 1];   // where the store has each, where its bit is set
    std::uint32_t prompt_at[MAX_RECORD_NUMBER + 1];
    std::size_t used = 0;
    char store[PLAN_STORE_SIZE];
    char zeros[TEXT_FIELD_SIZE];     // a record between the file's end and one the run writes past it
    unsigned char record[RECORD_SIZE];
};

// Starts a plan: nothing is remembered from an earlier run.
void overlay_start(Overlay& e);

// Record `number`'s text field (TEXT_FIELD_SIZE bytes) as the run has it;
// nullptr where the file does not reach it, or a read failed (stopped).
const char* overlay_field(Overlay& e, int number);

// Record `number`'s field on the disk, before the run, into `out`
// (TEXT_FIELD_SIZE bytes); nullptr where the file does not reach it.
const char* overlay_field_before(Overlay& e, int number, char* out);

// Record `number`'s type byte; 0 where the file does not reach it.
char overlay_type(Overlay& e, int number);

// Record `number` whole (RECORD_SIZE bytes) as the run has it, as
// overlay_field has its field.
const unsigned char* overlay_record(Overlay& e, int number);

// Gives record `number` the text field `field`, unless it holds it.
void overlay_store(Overlay& e, int number, const char* field);

// Forgets what the plan gives record `number`, its field and its prompt
// file: the disk's stand again.
void overlay_forget(Overlay& e, int number);

// True if record `number`'s prompt file, at host path `path`, holds `text`
// on the disk. A text the plan had for it is this line's to replace: the
// plan forgets it first.
bool overlay_prompt_holds(Overlay& e, int number, const char* path, std::string_view text);

enum class PromptWrite { Done, CannotCreate, CannotWrite };

// Plans `text` as record `number`'s prompt file at `path`, and its
// reference as the record's field; what the commit could not do there is
// refused now.
PromptWrite overlay_write_prompt(Overlay& e, int number, const char* path, std::string_view text);

// What record `number`'s prompt file at `path` held before the run, into
// `out` (LINE_BUFFER_SIZE bytes), as text_file_read_small reads it: its
// length, or -1 where it is not a file a text fits in.
long overlay_prompt_before(const Overlay& e, int number, const char* path, char* out);

// The text the plan writes as record `number`'s prompt file, into `out`;
// its length, or -1 where the plan writes none.
long overlay_planned_prompt(const Overlay& e, int number, char* out);

// What record `number`'s prompt file at `path` holds as the run leaves it,
// into `out` (LINE_BUFFER_SIZE bytes): its length, or -1 where it is not a
// file a text fits in.
long overlay_prompt_content(Overlay& e, int number, const char* path, char* out);

// True if a file stands at host path `path` as the run leaves the files:
// record `number`'s prompt file (0: none of the run's) counts where the
// plan writes it.
bool overlay_file_exists(const Overlay& e, int number, const char* path);

// The record whose prompt file (in the run's prompts directory) the
// reference `text` names, however it spells the name; its host path in
// `path` (HOST_PATH_SIZE bytes). 0 if it names no such file.
int overlay_prompt_named(const Overlay& e, const char* text, char* path);

// What a listing shows for record `number` as the run has it, into `text`
// (TEXT_FIELD_SIZE bytes) or `work` (LINE_BUFFER_SIZE bytes): its text, or
// its prompt file's where a line can carry it. Returns the one it used.
const char* overlay_shown(Overlay& e, int number, char* text, char* work);

// What a listing shows for record `number` holding `field` (nullptr:
// none), as overlay_shown; with `before`, with the prompt files as the
// disk has them before the run.
const char* overlay_shows(Overlay& e, int number, const char* field, bool before, char* text, char* work);

// Why a prompt file at `path` could not be created, where that can be
// told, into `why` (of `size` bytes): "no directory C:\ZEL" and the like;
// "" where it cannot.
void overlay_why_not(const Overlay& e, const char* path, char* why, std::size_t size);
