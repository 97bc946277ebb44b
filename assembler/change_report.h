// The report of -n and -v: what the run changes, read off the files as the
// run leaves them (or, in a dry run, would leave them), so that both runs
// report the same. One line for each record whose text field ends up
// different, with what a listing showed for it before and shows after, in
// record order; then one for each prompt file whose bytes change while its
// record's do not; then the counts.
#pragma once

#include "../host/code_page.h"

struct Effects;

struct ChangeReport {
    const char* prompts = nullptr;   // the prompts directory, as given
};

// Starts a report: nothing is remembered from an earlier run.
void report_start(ChangeReport& report, const char* prompts);

// Notes record `number` before any line changes it, with its text field
// as it is (nullptr where the file does not reach it yet).
void report_record_named(ChangeReport& report, int number, const char* field);

// Notes record `number`'s prompt file (at host path `path`) before the run
// first writes it.
void report_prompt_written(ChangeReport& report, Effects& e, int number, const char* path);

// Prints the report's lines and returns the counts of changed records and
// prompt files.
void report_print(ChangeReport& report, Effects& e, CodePage& page, long& records, long& prompt_files);
