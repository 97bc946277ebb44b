// The record file as zelasm reads it: in blocks of records, so that a run
// in record order reads it in large steps and a question about a record
// near the last one asked costs no read.
#pragma once

#include "../host/binary_file.h"
#include "../shared/record_format.h"

constexpr int PATCH_BLOCK_RECORDS = 819; // 65,520 bytes

struct RecordPatch {
    BinaryFile* file = nullptr;
    long size = 0;               // the file's size
    int first = 0;               // the block's first record; 0: no block read yet
    std::size_t block_bytes = 0; // how much of the block holds the file's bytes or zeros
    unsigned char block[PATCH_BLOCK_RECORDS * RECORD_SIZE];
};

// Starts reading an open record file; false if its size cannot be read.
bool patch_start(RecordPatch& patch, BinaryFile& file);

// The text field (TEXT_FIELD_SIZE bytes, not terminated) of record
// `number` as the file holds it; nullptr where the file does not reach
// it, or where a read failed (`failed` then says so).
const char* patch_field(RecordPatch& patch, int number, bool& failed);

// Record `number`'s type byte as the file holds it; 0 where the file does
// not reach it, or where a read failed (`failed` then says so).
char patch_type(RecordPatch& patch, int number, bool& failed);
