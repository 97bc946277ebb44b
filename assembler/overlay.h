// The files as the run has them so far, and the one place where a dry run
// and a real run part. Both runs answer every question (what a record
// holds, what a prompt file holds, what a listing shows, whether a file
// can be made there) by this same code, from the same overlay over the
// disk, and both refuse what the real run could not do. Only the last
// step differs: a real run writes (records in blocks through
// record_patch, new prompt files in batches made durable before their
// references are stored); a dry run keeps what it would have written in
// the overlay, and counts the descriptors the real run's batch would take.
//
// The overlay: the text fields and prompt texts the run holds back, in
// windows in memory that spill to an unnamed scratch file, with a bit a
// record. A dry run holds back every store; a real run only a store or a
// prompt file whose record a later line still names (where a first pass
// counted the lines), so that a power cut leaves each record its old text
// or its last line's; it writes what it held back when it finishes. The
// overlay keeps the text of each prompt file the run writes wherever a
// later question can come (a dry run, a report, lines not counted, a later
// line for the record), and both runs answer from it where it has the
// text, from the disk otherwise. With a report it also keeps what each
// record and prompt file held before the run first changed it.
#pragma once

#include "record_bits.h"
#include "record_patch.h"

#include "../host/directory.h"
#include "../host/file_batch.h"
#include "../host/output_file.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

struct ChangeReport;

constexpr std::uint16_t LINES_MANY = 0xFFFF;

// A window on one region of the scratch file, a slot of `slot` bytes a
// record number, so that a run in record order reads and writes it in
// large steps.
constexpr std::size_t WINDOW_SIZE = 16384;
struct ScratchWindow {
    long base = 0;       // where the scratch file keeps record 0's slot
    long slot = 0;
    int first = -1;      // the window's first record; -1: none yet
    bool dirty = false;  // it holds what is not written out yet
    long written = 0;    // the end of what it has written out, from base: beyond it the file holds zeros
    int real_first = -1; // a dry run: where the real run's window on the region stands
    bool real_dirty = false;
    long clean = 0;      // the bytes at the start of `bytes` that hold the window; beyond them, zeros yet to be put
    char bytes[WINDOW_SIZE];
};

// Where a record's prompt texts are in both prompt windows: numbered in
// the order the run first keeps one, so that the scratch file holds only
// the records that have one, side by side. A slot counts only where
// `given` has its bit, so that a run starts afresh by clearing the bits.
struct PromptSlots {
    RecordBits given;
    std::uint16_t slot[MAX_RECORD_NUMBER + 1];
    int count = 0;
};

struct Overlay {
    bool dry_run = false;
    const char* prompts = nullptr;   // the prompts directory, as given
    OutputRules rules;               // what a prompt file may replace
    DirectoryState prompts_state = DirectoryState::Usable;  // the prompts directory, once made
    RecordPatch* patch = nullptr;
    FileBatch* batch = nullptr;
    ChangeReport* report = nullptr;  // nullptr: no report is kept (the lines tell it;
                                     // with one, what was before is kept too)
    bool name_records = false;       // messages name the record: a PO file's lines are not its number
    bool stopped = false;            // a read or a write of the record file failed
    bool partial = false;            // a prompt file could not be put in place

    // The overlay, started by overlay_start.
    BinaryFile scratch;              // opened when a window first spills
    bool scratch_failed = false;     // it could not be made
    bool scratch_lost = false;       // what the run needed it for could not be kept (said)
    long size = 0;                   // the record file's size, as the run has it
    bool counted = false;            // `lines` counts every line that names a record
    // The lines still to come that name it; LINES_MANY, too many to count,
    // stays so until the run ends. Only the counts below `lines_end` are
    // kept (the rest are none), cleared a block at a time as lines reach them.
    std::uint16_t lines[MAX_RECORD_NUMBER + 1];
    int lines_end = 0;
    RecordBits held;                 // a field held back in the overlay
    RecordBits field_kept;           // its field before the run changed it, kept
    RecordBits field_absent;         // ... where the file did not reach it
    RecordBits prompt_held;          // the text of its prompt file as the run has it
    RecordBits prompt_pending;       // ... held back: written once known final, or at the finish
    RecordBits refers_later;         // its reference is stored once its prompt file is in place
    RecordBits prompt_kept;          // what its prompt file held before the run wrote it
    // A dry run's count of the real run's descriptors: those it has free
    // besides its batch's, and the new prompt files its batch would hold
    // (`waiting_numbers`, in the order added). The real run forecast is
    // the one with the same options (-v or not): the dry run follows its
    // windows, its held stores (`real_held`) and kept prompt texts
    // (`real_prompt_held`), and takes a descriptor where the real run opens
    // its scratch file (`real_scratch`: it has tried; `real_scratch_failed`).
    bool verbose = false;
    bool real_scratch = false;
    bool real_scratch_failed = false;
    int descriptors = 0;
    bool roomy = false;              // a real run: descriptors are no matter (make_room)
    int waiting = 0;
    int waiting_numbers[FILE_BATCH_SIZE];
    RecordBits waiting_for;
    RecordBits real_held;
    RecordBits real_prompt_held;
    ScratchWindow held_fields;       // the fields held back
    ScratchWindow fields_before;     // what they were before the run changed them
    ScratchWindow held_prompts;      // the prompt texts kept, each after its length
    ScratchWindow prompts_before;    // what the prompt files held before the run wrote them
    PromptSlots prompt_slots;
    // A dry run: the same numbering as the real run hands it out, which
    // keeps fewer texts, to follow the real run's windows.
    PromptSlots real_prompt_slots;
    char field[TEXT_FIELD_SIZE];     // zeros, for a record between the end and one held back
    char reference[TEXT_FIELD_SIZE]; // a reference still waiting for its prompt file
    unsigned char record[RECORD_SIZE];
};

// Notes, in a first pass over the input, a line that names record `number`.
void overlay_expect(Overlay& e, int number);

// After that pass: `whole` if it saw every line, so that the counts hold.
void overlay_counted(Overlay& e, bool whole);

// A line that names record `number` is being applied.
void overlay_line(Overlay& e, int number);

// Record `number`'s field before the run changed it (nullptr where the
// file did not reach it), into `out` (TEXT_FIELD_SIZE bytes).
const char* overlay_field_before(Overlay& e, int number, char* out);

// True if the run wrote (or would write) record `number`'s prompt file;
// what it held before then into `out` (LINE_BUFFER_SIZE bytes), its
// length in `length` (-1: not a file a text fits in).
bool overlay_prompt_before(Overlay& e, int number, char* out, long& length);

// The first record from `number` on for which overlay_prompt_before is
// true; 0 if none.
int overlay_next_prompt_before(const Overlay& e, int number);

// Starts a run: nothing is remembered from an earlier one.
void overlay_start(Overlay& e);

// Record `number`'s text field (TEXT_FIELD_SIZE bytes) as the run has it;
// nullptr where the file does not reach it, or a read failed (stopped).
const char* overlay_field(Overlay& e, int number);

// Record `number`'s type byte; 0 where the file does not reach it.
char overlay_type(Overlay& e, int number);

// Record `number` whole (RECORD_SIZE bytes) as the run has it, as
// overlay_field has its field.
const unsigned char* overlay_record(Overlay& e, int number);

// Stores `field` as record `number`'s text field, unless it holds it.
void overlay_store(Overlay& e, int number, const char* field);

// A later line for record `number`: a reference that waits for its prompt
// file, or for its text held back, is not stored after all (the prompt
// file still goes in place; one held back, once the records are durable).
void overlay_withdraw(Overlay& e, int number);

// Maps the prompt file name `name` to its host path, into `path`
// (HOST_PATH_SIZE bytes), as map_dos_name does; false where it cannot.
bool overlay_map_prompt(Overlay& e, const char* name, char* path);

// True if record `number`'s prompt file, at host path `path`, holds `text`
// as the run has the files: a file not in place yet holds nothing, and a
// text held back for the record is this line's to replace.
bool overlay_prompt_holds(Overlay& e, int number, const char* path, std::string_view text);

enum class PromptWrite { Done, CannotCreate, CannotWrite };

// Writes `text` as record `number`'s prompt file at `path`, or holds it
// back while a later line names the record; the record gets its
// reference once the file is in place.
PromptWrite overlay_write_prompt(Overlay& e, int number, const char* path, std::string_view text);

// What record `number`'s prompt file at `path` holds, into `out`
// (LINE_BUFFER_SIZE bytes): its length, or -1 where it is not a file a
// text fits in.
long overlay_prompt_content(Overlay& e, int number, const char* path, char* out);

// True if a file stands at host path `path` as the run has the files so
// far: record `number`'s prompt file (0: none of the run's) counts once
// the run has written it, in a dry run too.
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
// none), as overlay_shown; with `before`, with the prompt files the run
// writes as they were before it wrote them.
const char* overlay_shows(Overlay& e, int number, const char* field, bool before, char* text, char* work);

// Why a prompt file at `path` could not be created, where that can be
// told, into `why` (of `size` bytes): "no directory C:\ZEL" and the like;
// "" where it cannot.
void overlay_why_not(const Overlay& e, const char* path, char* why, std::size_t size);

// Puts the waiting prompt files in place and stores their references,
// then makes the record file durable, then writes the prompt files held
// back whose records no longer refer to them; false if the record file
// could not be written.
bool overlay_finish(Overlay& e);
