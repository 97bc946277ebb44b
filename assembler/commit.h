// Carrying out a plan as one transaction: a rollback journal beside the
// record file first, made durable; then the prompt files, in batches made
// durable before anything refers to them; then the changed records written
// in place and made durable; then the journal marked done, which is the
// commit. A failure on the way puts every file back at once; a power cut or
// a kill is put back by the next run. Only a real run commits; a dry run
// stops at the plan.
#pragma once

#include "overlay.h"

#include "../host/binary_file.h"
#include "../host/file_batch.h"
#include "../host/journal.h"

constexpr int COMMIT_RANGE_RECORDS = PATCH_BLOCK_RECORDS;

struct Commit {
    BinaryFile* records = nullptr;
    FileBatch batch;
    Journal journal;
    const char* failed_name = nullptr;     // what could not be written, as given
    char failed_prompt[HOST_PATH_SIZE];    // a prompt file's name, where that failed
    unsigned char old_bytes[COMMIT_RANGE_RECORDS * RECORD_SIZE];
    unsigned char new_bytes[COMMIT_RANGE_RECORDS * RECORD_SIZE];
};

// True if the plan changes any file: a record's field or a prompt file.
bool plan_changes(Overlay& e);

// The descriptors the commit needs free besides those the run holds: it
// cannot be carried out with fewer.
int commit_descriptors(const Overlay& e);

// Commits the plan to the record file `record_name` (at host path
// `record_path`, open as `records`); false, with the name of the file that
// could not be written in `failed_name` (the record file's `record_name`,
// a prompt file's or the journal's), where it could not, once every file
// is put back (what could not be is said).
bool commit_plan(Commit& c, Overlay& e, BinaryFile& records, const char* record_name, const char* record_path);
