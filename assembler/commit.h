// Carrying out a plan: the prompt files first, in batches made durable
// before anything refers to them, then the changed records written in
// place and made durable. Only a real run commits; a dry run stops at the
// plan.
#pragma once

#include "overlay.h"

#include "../host/binary_file.h"
#include "../host/file_batch.h"

constexpr int COMMIT_RANGE_RECORDS = PATCH_BLOCK_RECORDS;

struct Commit {
    BinaryFile* records = nullptr;
    FileBatch batch;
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

// Commits the plan; false, with the name of the file that could not be
// written in `failed_name` (the record file's `record_name`, or a prompt
// file's), where it could not.
bool commit_plan(Commit& c, Overlay& e, BinaryFile& records, const char* record_name);
