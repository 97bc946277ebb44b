// The record file as zelasm patches it: read once in blocks, each text
// field compared before it is written, and adjacent changed records
// written in one write. Only a real run stores; a dry run reads through it.
#pragma once

#include "../host/binary_file.h"
#include "../shared/record_format.h"

constexpr int PATCH_BLOCK_RECORDS = 819; // 65,520 bytes

struct RecordPatch {
    BinaryFile* file = nullptr;
    bool wrote = false;          // a write reached the file
    long size = 0;               // the file's size, as it is once the stores are written
    int first = 0;               // the block's first record; 0: no block read yet
    std::size_t block_bytes = 0; // how much of the block holds the file's bytes or zeros
    int dirty_first = 0;         // the stored records not written yet, a run; 0: none
    int dirty_last = 0;
    unsigned char block[PATCH_BLOCK_RECORDS * RECORD_SIZE];
};

// Starts patching an open record file; false if its size cannot be read.
bool patch_start(RecordPatch& patch, BinaryFile& file);

// The text field (TEXT_FIELD_SIZE bytes, not terminated) of record
// `number` as the file holds it with the stores so far; nullptr where the
// file does not reach it yet, or where a read failed (`failed` then says so).
const char* patch_field(RecordPatch& patch, int number, bool& failed);

// Record `number`'s type byte as the file holds it; 0 where the file does
// not reach it, or where a read failed (`failed` then says so).
char patch_type(RecordPatch& patch, int number, bool& failed);

// Record `number` whole (RECORD_SIZE bytes: its type byte, then its text
// field), as patch_field has its field.
const unsigned char* patch_record(RecordPatch& patch, int number, bool& failed);

// Stores `field` (TEXT_FIELD_SIZE bytes) as record `number`'s text field;
// false if a write failed.
bool patch_store(RecordPatch& patch, int number, const char* field);

// Writes out what is stored and, if anything was written, makes the file
// durable; false if a write or the flush failed.
bool patch_finish(RecordPatch& patch);
