// A three-way apply keyed by record (--base): the listing the edits
// started from (BASE, as zeldisas wrote it) tells which lines a translator
// edited. A line that holds BASE's text for its record was not touched and
// writes nothing, whatever the record holds now; an edited line is applied
// where the record still shows BASE's text, is done where the record
// already shows the line's, and is otherwise a conflict, not applied. A
// record BASE does not name takes a line only where it shows no text.
// Only the last good line that names a record counts.
//
// BASE is kept as a digest of each record's text; it is read again at the
// end only for the texts of the conflicts.
#pragma once

#include "overlay.h"
#include "listing_input.h"
#include "record_bits.h"

#include "../host/code_page.h"
#include "../host/text_stream.h"

#include <cstdint>
#include <string_view>

struct ChangeReport;

// A conflict's entry: the line's text, then BASE's, each after its length.
constexpr std::size_t ENTRY_TEXT = 2 + LINE_BUFFER_SIZE;

struct BaseListing {
    const char* name = nullptr;      // as given
    char path[HOST_PATH_SIZE];
    RecordBits named;                // the records it names
    std::uint64_t digest[MAX_RECORD_NUMBER + 1];  // of each one's text, where named
    std::int32_t line_of[MAX_RECORD_NUMBER + 1];  // ... and its line
    RecordBits lined;                // the records a good line of the listing names
    long lines = 0;                  // its lines that are not empty
    long unread = 0;                 // ... of them, those that name no record
    long mismatched = 0;             // records whose text in it matches neither the record nor the line
    RecordBits conflicts;            // records whose last line is a conflict
    std::uint32_t yours_at[MAX_RECORD_NUMBER + 1];  // each one's entry in `texts`
    long conflict_count = 0;
    std::size_t used = 0;
    char texts[(MAX_RECORD_NUMBER + 1) * 2 * ENTRY_TEXT];
    TextInput in;
    ListingInput input;
};

// Reads BASE (`name`, at host path `path`; `shown` as the command was
// typed) through `page`, as the listing is read; false, with a message,
// where it cannot be opened or read, or names a record twice.
bool base_read(BaseListing& base, const char* name, const char* shown, const char* path, CodePage& page);

enum class BaseRule {
    Apply,      // the line is applied as without a base
    Untouched,  // it holds BASE's text, or the record already shows it: nothing to write
    Conflict,   // the record changed since BASE: not applied
};

// Decides line `text` for record `number` (only its last good line
// counts: what an earlier one planned for the record is forgotten).
BaseRule base_rule(BaseListing& base, Overlay& e, int number, std::string_view text);

// True if BASE is no listing of this record file: more than half of its
// lines name no record, or a text that matches neither its record nor the
// line for it (said, with the likely cause).
bool base_refused(BaseListing& base, Overlay& e, const char* record_name);

// Says each conflict, in record order: with `texts` (-n, -v, --check) with
// BASE's text, the record's and the line's.
void base_report(BaseListing& base, Overlay& e, CodePage& page, bool texts);

// After the closing lines: how many records changed since BASE, where any did.
void base_close(const BaseListing& base);
