// New files that reach the disk together, in the order a reader needs:
// every file's data first, in one step where the host can, then their
// names. Only after batch_commit may anything refer to them. Until then
// they are open and, where the host can, have no name, so a run killed
// in the middle leaves nothing.
#pragma once

#include "output_file.h"

#include <cstddef>
#include <cstdint>

constexpr int FILE_BATCH_SIZE = 256;
constexpr std::size_t FILE_BATCH_NAMES = 32768;

struct FileBatch {
    struct Entry {
        int fd;
        int tag;                  // the caller's; 0 once withdrawn
        bool replaces;
        std::uint16_t dir_len;
        std::uint32_t path;       // offsets into `names`
        std::uint32_t temp;
    };
    Entry entries[FILE_BATCH_SIZE];
    int count = 0;
    char names[FILE_BATCH_NAMES]; // the paths and temporary names, end to end
    std::size_t used = 0;
};

// True if the batch may have no room for the file being written in `file`.
bool batch_full(const FileBatch& batch, const OutputFile& file);

// Takes over the complete new file being written in `file` (all of a
// batch's files are in one directory), under `tag` (not 0).
void batch_add(FileBatch& batch, OutputFile& file, int tag);

// True if a file under `tag` waits in the batch.
bool batch_holds(const FileBatch& batch, int tag);

// Withdraws `tag`: its file still goes in place, but is not reported placed.
void batch_withdraw(FileBatch& batch, int tag);

// Makes the data durable, puts each file in place, makes the names durable,
// then calls placed(tag, true) for each file in place and placed(tag,
// false) for each that could not be put there; empties the batch.
void batch_commit(FileBatch& batch, void (*placed)(void* context, int tag, bool ok), void* context);

// Drops every waiting file, leaving the files it would have replaced.
void batch_discard(FileBatch& batch);
