// The report of -n and -v: what the run changes, read off the files as the
// run leaves them (or, in a dry run, would leave them), so that both runs
// report the same. One line for each record whose text field ends up
// different, with what a listing showed for it before and shows after, in
// record order; then one for each prompt file whose bytes change while its
// record's do not; then the counts. Warnings say what a translator may
// not have meant: a record named twice, a file that grows, columns lost, a
// change of blanks alone, a reference that becomes text or the reverse, a
// reference to a prompt file that is not there, lines lost from a listing.
#pragma once

#include "record_bits.h"

#include "../host/code_page.h"
#include "../shared/record_format.h"

struct Overlay;

struct ChangeReport {
    const char* prompts = nullptr;   // the prompts directory, as given
    long records_before = 0;         // the records the file held before the run
    int highest = 0;                 // the highest record a line names
    long highest_line = 0;           // the first line that names it
    long warnings = 0;               // what a translator is warned of
    // The records a line that is applied names, and by record number the
    // last of them. For a record named again, also how many and the first:
    // only those entries are touched, so a listing that names each record
    // once holds no more than its last lines.
    RecordBits named;
    RecordBits named_again;
    int last_line[MAX_RECORD_NUMBER + 1];
    int named_lines[MAX_RECORD_NUMBER + 1];
    int first_line[MAX_RECORD_NUMBER + 1];
    // By record number: LINED if some line names it, skipped or not;
    // CHANGED_RECORD while the report is printed. Only the records below
    // `lined_end` have theirs (the rest have none), cleared block by block.
    unsigned char lined[MAX_RECORD_NUMBER + 1];
    int lined_end = 0;
};

constexpr unsigned char LINED = 1;
constexpr unsigned char CHANGED_RECORD = 2;

// Starts a report of a run on a record file of `records` records: nothing
// is remembered from an earlier run.
void report_start(ChangeReport& report, const char* prompts, long records);

// Notes that line `line_number` names record `number`.
void report_record_named(ChangeReport& report, int number, long line_number);

// Notes that a line names record `number` though it is skipped for what
// it holds: its record has a line.
void report_line_skipped(ChangeReport& report, int number);

// Warns that line `line_number` does not stand in the listing's columns.
void report_out_of_columns(ChangeReport& report, long line_number);

// Prints the report's lines, each record's warnings after its line (a
// reference a line gives it to a prompt file that does not exist, as the
// run leaves the files, among them), then the warnings of the whole input
// (records named on more than one line, a record file that grows);
// returns the counts of changed records and prompt files.
void report_print(ChangeReport& report, Overlay& e, CodePage& page, long& records, long& prompt_files);

// For a listing, after report_print: where lines name more than half of
// the texts the record file held, warns of each record holding a text
// that zeldisas lists but no line names (lines lost from a full listing;
// a run of such records in one warning). A listing of a few lines on
// purpose names too few for it.
void report_gaps(ChangeReport& report, Overlay& e, CodePage& page);
