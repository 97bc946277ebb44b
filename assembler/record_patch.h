// The record file as zelasm patches it: read once in blocks, each text
// field compared before it is written, and adjacent changed records
// written in one write. In a dry run nothing is written, but every
// comparison is the same, so that the two runs report the same changes.
#pragma once

#include "../host/binary_file.h"
#include "../shared/record_format.h"

constexpr int PATCH_BLOCK_RECORDS = 819; // 65,520 bytes

struct RecordPatch {
    BinaryFile* file = nullptr;
    bool dry_run = false;
    bool wrote = false;          // a write reached the file
    long size = 0;               // the file's size, as it is once the stores are written
    unsigned char block[PATCH_BLOCK_RECORDS * RECORD_SIZE];
    int first = 0;               // the block's first record; 0: no block read yet
    long block_bytes = 0;        // how much of the block the file held when it was read
    int dirty_first = 0;         // the stored records not written yet, a run; 0: none
    int dirty_last = 0;
};

// Starts patching an open record file; false if its size cannot be read.
bool patch_start(RecordPatch& patch, BinaryFile& file, bool dry_run);

// The text field (TEXT_FIELD_SIZE bytes, not terminated) of record
// `number` as the file holds it with the stores so far; nullptr where the
// file does not reach it yet, or a read failed (see patch_failed).
const char* patch_field(RecordPatch& patch, int number, bool& failed);

// Stores `field` (TEXT_FIELD_SIZE bytes) as record `number`'s text field;
// false if a write failed.
bool patch_store(RecordPatch& patch, int number, const char* field);

// Writes what is stored and not yet written; false if a write failed.
bool patch_flush(RecordPatch& patch);
