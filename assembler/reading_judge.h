// The record file judges what an input's bytes mean. Before anything is
// written, each line of a listing (or each entry's msgid of a PO file) is
// read under the reading in force (a code page, or the bytes as they are,
// from the input's character set) and under the others it could have been
// written with: another code page, the raw bytes, or the file saved again
// by an editor in one of Windows' character sets or Latin-1 (or, for a PO
// file, as UTF-8 whatever its header says). A line that changes its record
// under the reading in force but shows its record unchanged under another
// is evidence against it; a line that shows its record only under the
// reading in force is evidence for it. ASCII proves nothing.
//
// Where no other reading shows a line's record, the lines still tell a
// reading that is wrong from a proofread: a wrong reading keeps each
// line's ASCII in its record's places and moves every byte beyond it, each
// byte to the same character in every line; a proofread changes a few
// characters in a few lines.
#pragma once

#include "../host/code_page.h"

#include <cstddef>

constexpr int JUDGE_PAGES = sizeof CODE_PAGE_CANDIDATES / sizeof CODE_PAGE_CANDIDATES[0];

// How a text's bytes become characters before a code page makes them
// record bytes: as UTF-8 (or, without a code page, as the bytes they
// are), through the input's own character set, or as an editor that
// saved the file in another character set wrote them.
enum class Decoding : unsigned char { AsIs, Charset, Saved };

struct Reading {
    Decoding decoding = Decoding::AsIs;
    EditorCharset saved = EditorCharset::Latin1;  // the editor's, for Saved
    int page = -1;   // index into CODE_PAGE_CANDIDATES, JUDGE_PAGES for a table; -1: the characters' bytes are the record's
};

// What the texts say of one reading other than the one in force.
struct Alternative {
    Reading reading;
    bool for_force = false;  // a text shows its record under the reading in force and not this way
    long against = 0;        // texts that change their records under the reading in force, not this way
    long lines[3] = {};      // the first of them
};

// Every code page a listing could be read with, then the raw bytes, then
// each editor's save through each code page, then (for a PO file whose
// header names another character set) that set with each code page.
constexpr int MAX_ALTERNATIVES = (2 + EDITOR_CHARSETS) * (JUDGE_PAGES + 1);

// What the texts read in their records' places say of one record byte
// beyond ASCII under the reading in force.
enum class ByteMove : unsigned char {
    Unseen,
    Kept,      // always read as the reading in force reads it
    Moved,     // always read as one other character
    Conflict,  // read as more than one character
};

struct ByteSeen {
    ByteMove move = ByteMove::Unseen;
    ByteChar as;   // the character it was read as, where Moved
};

// What the texts weighed so far say; its fields are the judge's own.
struct ReadingJudge {
    Charset* charset = nullptr;
    const char* kind = "";
    Reading force;               // the reading in force
    bool tables_built = false;   // built for the first text beyond ASCII
    CodePage* page = nullptr;        // the one in force
    // Each code page's characters, then those of the table in force, where
    // a character table is (the code pages' are the host's, kept for the
    // process; the table's is the run's own).
    const ByteTable* pages[JUDGE_PAGES + 1] = {};
    ByteTable table;
    const ByteTable* saves[EDITOR_CHARSETS] = {};
    Alternative alternatives[MAX_ALTERNATIVES];
    int alternative_count = 0;
    int open = 0;                // alternatives without evidence for the reading in force
    long shown = 0;              // texts beyond ASCII that show their records under the reading in force
    // Each record byte as the texts in their records' places read it, and
    // the texts that move every byte beyond ASCII, two or more of them.
    ByteSeen bytes[256];
    long moving = 0;
    long moving_lines[3] = {};
};

// Starts judging an input of kind `kind` ("Listing" or "PO file") read
// with `page` (number 0: the bytes as they are) from `charset` (nullptr:
// UTF-8, or the bytes themselves without a code page).
void judge_start(ReadingJudge& judge, CodePage& page, Charset* charset, const char* kind);

// Weighs one text: `raw` (`n` bytes, as the input holds it, escapes of a
// PO string read, before any conversion) on line `line`, for a record
// that a listing now shows as `shown` (code-page bytes, zero-terminated).
void judge_weigh(ReadingJudge& judge, const char* raw, std::size_t n, const char* shown, long line);

// True once every other reading has evidence for the one in force: no
// text weighed from now on can change the verdict.
bool judge_settled(const ReadingJudge& judge);

// True if the reading that fits is a file saved again by an editor in
// another character set, where judge_stops would stop.
bool judge_finds_resave(const ReadingJudge& judge);

// After the last text: true, after saying which reading fits and the
// option that gives it, where there is evidence against the reading in
// force and none for it; or, where no other reading fits, after saying
// that the input was written with another code page or a character table,
// where at least three texts move every byte beyond ASCII of their
// records, most bytes moved move the same way each time, and no text
// beyond ASCII shows its record.
bool judge_stops(ReadingJudge& judge);
