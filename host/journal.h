// The rollback journal of a run that changes the record file and its
// prompt files: written beside the record file before anything changes,
// so that whatever stops the run (a power cut, a kill, a failed call),
// the next run of either program puts every file back as it was before,
// unless the run got as far as marking the journal done.
//
// A run: journal_begin; journal_add_range for the record file's changed
// records and journal_add_replaced / journal_add_created for the prompt
// files; journal_seal; then the changes (prompt files, then the records,
// flushed); journal_mark_done, the commit; journal_clean. Where the
// changes fail, journal_roll_back. Every run first calls journal_recover.
#pragma once

#include "dos_name.h"
#include "system.h"

#include <cstddef>
#include <cstdint>

constexpr std::size_t JOURNAL_BUFFER_SIZE = 65536;

// The journal's host path for the record file at host path `record_path`
// into `out` (HOST_PATH_SIZE bytes): beside the file it names (links
// followed), its base name up to the first dot, cut to 8 characters, with
// the extension "$J~" (ZELTEXT -> ZELTEXT.$J~, zeltext.dat -> zeltext.$J~).
// False where none can be formed.
bool journal_path(const char* record_path, char* out);

enum class JournalState {
    Closed,  // no journal, or it was cleaned or rolled back
    Adding,  // made; changes are being added
    Broken,  // a write failed before it was sealed: only journal_clean
    Sealed,  // durable: changes may be made now
    Marked,  // the done mark was written (or tried)
};

// A journal being written: through a fixed buffer, never held whole.
struct Journal {
    JournalState state = JournalState::Closed;
    int fd = -1;
    int record_fd = -1;
    char path[HOST_PATH_SIZE] = {};        // the journal's
    char record_path[HOST_PATH_SIZE] = {}; // the record file's, as the caller named it
    char record[HOST_PATH_SIZE] = {};      // the same, links followed
    FileId record_id;
    long old_size = 0;
    long new_size = 0;
    long range_end = 0;  // ranges come in order, none overlapping
    long ranges = 0;
    long replaced = 0;
    long created = 0;
    std::uint64_t body = 0;      // bytes after the header, those in `buf` included
    std::uint64_t checksum = 0;  // over them so far
    std::size_t used = 0;
    unsigned char buf[JOURNAL_BUFFER_SIZE];

    Journal() = default;
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;
    ~Journal(); // closes it, leaving the file as it is
};

enum class JournalOpen {
    Made,
    Taken,       // a file of the journal's name exists
    Impossible,  // no file can be created there (a read-only directory or file system)
    Failed,
};

// Starts the journal for the record file at `record_path`, open as
// `record_fd`, that is `old_size` bytes long and will be `new_size`
// (no less). Where it fails after making the file, the file is removed.
JournalOpen journal_begin(Journal& j, const char* record_path, int record_fd, long old_size, long new_size);

// Adds the `length` bytes at `offset` that will become `new_bytes`; the
// first `old_length` of them are in the file now as `old_bytes` (fewer
// than `length` only where the range passes the old end). Ranges come in
// the order of the file and do not overlap. False on failure.
bool journal_add_range(Journal& j, long offset, const unsigned char* old_bytes, std::size_t old_length,
                       const unsigned char* new_bytes, std::size_t length);

// Adds the prompt file at host path `prompt_path`, which exists and will
// be replaced by one holding `new_text`: its old content is read and
// copied into the journal. False on failure.
bool journal_add_replaced(Journal& j, const char* prompt_path, const char* new_text, std::size_t new_length);

// Adds the prompt file at host path `prompt_path`, which does not exist
// yet and will be created holding `new_text`. False on failure.
bool journal_add_created(Journal& j, const char* prompt_path, const char* new_text, std::size_t new_length);

// Makes the journal durable: its header written last, the journal and
// its directory flushed. Then, where the file system has them, gives each
// replaced prompt file a hidden second name beside it (prm12 -> prm12.$L~),
// so that a rollback can put the old file itself back; without one the
// journal's copy serves. False if the journal is not durable: nothing may
// change then.
bool journal_seal(Journal& j);

// The commit: marks the sealed journal done with one write inside its
// first sector, then flushes it. False if either failed; the run must
// then roll back.
bool journal_mark_done(Journal& j);

// Removes the hidden links and the journal, as far as it can; for a
// journal marked done, or one sealed or not before anything changed.
void journal_clean(Journal& j);

// What a recovery found and did.
enum class Recovered {
    Nothing,     // no journal
    RolledBack,  // every file is as it was before the journal's run
    CutShort,    // a journal not complete (nothing had changed): removed
    Finished,    // a journal marked done: it and its links removed, nothing rolled back
    Foreign,     // a file of the journal's name that is not this record file's journal
    Conflict,    // a range or prompt file holds neither its old nor its new bytes
    Failed,      // a call failed; the journal stays for the next run
};

struct Recovery {
    Recovered outcome = Recovered::Nothing;
    long ranges = 0;    // ranges of the record file put back
    long restored = 0;  // replaced prompt files put back
    long removed = 0;   // created prompt files removed
    char name[HOST_PATH_SIZE] = {}; // Foreign, Conflict, Failed: the file that stopped it
};

// Rolls back a run that failed while making its changes, at once, as a
// recovery would (the journal left as it is for the next run where that
// fails too). True if every file is as it was before.
bool journal_roll_back(Journal& j, Recovery& out);

// True if a file of the journal's name stands beside the record file.
bool journal_present(const char* record_path);

// Recovers the record file at `record_path` (open for update as
// `record_fd`, under the caller's exclusive lock) and its prompt files
// from its journal, if there is one. Everything is checked before
// anything changes; every step can be cut and done again.
void journal_recover(const char* record_path, int record_fd, Recovery& out);
