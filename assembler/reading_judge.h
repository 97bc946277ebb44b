// The record file judges what an input's bytes mean. Before anything is
// written, each line of a listing (or each entry's msgid of a PO file) is
// read under the reading in force (a code page, or the bytes as they are,
// from the input's character set) and under the others it could have been
// written with: another code page, the raw bytes, or the file saved again
// by an editor as Latin-1 or Windows-1252 (or, for a PO file, as UTF-8
// whatever its header says). A line that changes its record under the
// reading in force but shows its record unchanged under another is
// evidence against it; a line that shows its record only under the
// reading in force is evidence for it. ASCII proves nothing.
#pragma once

#include "../host/code_page.h"

#include <cstddef>

// What the texts weighed so far say; its fields are the judge's own.
struct ReadingJudge {
    CodePage* page = nullptr;
    Charset* charset = nullptr;
    const char* kind = "";
};

// Starts judging an input of kind `kind` ("Listing" or "PO file") read
// with `page` (number 0: the bytes as they are) from `charset` (nullptr:
// UTF-8, or the bytes themselves without a code page).
void judge_start(ReadingJudge& judge, CodePage& page, Charset* charset, const char* kind);

// Weighs one text: `raw` (`n` bytes, as the input holds it, escapes of a
// PO string read, before any conversion) on line `line`, for a record
// that a listing now shows as `shown` (code-page bytes, zero-terminated).
void judge_weigh(ReadingJudge& judge, const char* raw, std::size_t n, const char* shown, long line);

// After the last text: true, after saying which reading fits and the
// option that gives it, where there is evidence against the reading in
// force and none for it.
bool judge_stops(ReadingJudge& judge);
