// The lines of a listing, in code-page bytes: a byte order mark at the
// start is skipped, and with a code page each line is read as UTF-8 and
// converted. Lines that cannot be read so are reported and skipped.
#pragma once

#include "overlay.h"

#include "../host/code_page.h"
#include "../host/text_stream.h"
#include "../shared/exit_status.h"
#include "../shared/record_format.h"

#include <cstddef>

struct ListingInput {
    TextInput* in = nullptr;
    CodePage* page = nullptr;
    long line_number = 0;         // the lines read so far, as an editor numbers them
    long ctrl_z_line = 0;         // the line a Ctrl-Z ended, 0 if none did
    bool report = false;          // -n, -v: a line too long says by how much
    int skipped_record = 0;       // the record a skipped line names, 0 where none can be read
    // With a code page a line is read in UTF-8 first: up to three bytes a
    // code-page byte, and one more for a character none has.
    char utf8[4 * LINE_BUFFER_SIZE];
};

enum class LineRead {
    Line,     // a line, in code-page bytes
    Skipped,  // a line that was reported and is not applied
    End,      // nothing more to read
    Refused,  // the listing is not what the options say: the run must stop
};

// Looks at line `number` (`n` bytes at `s`) of the listing `name`, where
// `content` (false before the first line) says whether a line neither
// blank nor a comment ("#") came before: true, said, where this one is
// the first such and opens a PO file's entry (msgid, msgctxt or msgstr).
bool po_file_given(const char* name, long number, const char* s, std::size_t n, bool& content);

// Before any line is applied: a PO file given as the listing `name` (its
// first line that is neither blank nor a comment opens an entry) is
// reported (Refused). Then the record file judges the reading (see
// reading_judge.h), each line beyond ASCII against the record it names as
// `overlay` shows it. A listing read with a code page none of whose lines
// beyond ASCII is UTF-8 was written without one, unless it reads as a
// listing in UTF-8 that an editor saved as Latin-1 or Windows-1252; a
// listing read without a code page (and without --code-page=bytes,
// `bytes`) whose lines are all UTF-8, one of them beyond ASCII, was
// written with one. Each is reported (Refused), and so is a byte order
// mark read without a code page. A listing that cannot be read twice (a
// pipe) is not looked at.
LineRead listing_check_encoding(ListingInput& input, const char* name, bool bytes, Overlay& overlay);

// Reads the next line into `line` (LINE_BUFFER_SIZE bytes, zero-terminated)
// with its length in `length`. A line that is skipped is reported with
// all that is wrong with it: each character the code page has none for,
// and its length where it is too long (with `report`, the record's text
// length in code-page bytes and the limit); `skipped_record` is then the
// record it names.
LineRead listing_next(ListingInput& input, char* line, std::size_t& length);

// After the last line: reports a read error (EXIT_STOPPED) or a Ctrl-Z
// that ended the listing early (EXIT_PARTIAL); EXIT_DONE otherwise.
ExitStatus listing_end(ListingInput& input, const char* name);
