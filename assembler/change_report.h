// The report of -n and -v: what the run changes, read off the files as the
// run leaves them (or, in a dry run, would leave them), so that both runs
// report the same. One line for each record whose text field ends up
// different, with what a listing showed for it before and shows after, in
// record order; then one for each prompt file whose bytes change while its
// record's do not; then the counts. Warnings say what a translator may
// not have meant: a record named twice, a file that grows, columns lost, a
// change of blanks alone, a reference that becomes text or the reverse.
#pragma once

#include "../host/code_page.h"

struct Effects;

struct ChangeReport {
    const char* prompts = nullptr;   // the prompts directory, as given
    long records_before = 0;         // the records the file held before the run
    int highest = 0;                 // the highest record a line names
    long highest_line = 0;           // the first line that names it
    long warnings = 0;               // what a translator is warned of
};

// Starts a report of a run on a record file of `records` records: nothing
// is remembered from an earlier run.
void report_start(ChangeReport& report, const char* prompts, long records);

// Notes that line `line_number` names record `number`, with its text field
// as it is (nullptr where the file does not reach it yet); the first time,
// before any line changes it.
void report_record_named(ChangeReport& report, int number, const char* field, long line_number);

// Warns that line `line_number` does not stand in the listing's columns.
void report_out_of_columns(ChangeReport& report, long line_number);

// Notes record `number`'s prompt file (at host path `path`) before the run
// first writes it.
void report_prompt_written(ChangeReport& report, Effects& e, int number, const char* path);

// Prints the report's lines, each record's warnings after its line, then
// the warnings of the whole listing (records named on more than one line,
// a record file that grows); returns the counts of changed records and
// prompt files.
void report_print(ChangeReport& report, Effects& e, CodePage& page, long& records, long& prompt_files);
