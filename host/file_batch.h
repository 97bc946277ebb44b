// New files that reach the disk together, in the order a reader needs:
// every file's data first, in one step where the host can, then their
// names. Only after batch_commit may anything refer to them. Until then
// they are open and, where the host can, have no name, so a run killed
// in the middle leaves nothing.
#pragma once

#include "output_file.h"
#include "temp_file.h"

#include <cstddef>
#include <cstdint>

constexpr int FILE_BATCH_SIZE = 256;
constexpr std::size_t FILE_BATCH_NAMES = 32768;
// Each waiting file may hold a temporary name, and one more is being written.
static_assert(FILE_BATCH_SIZE + 2 <= TEMP_FILES_MAX, "the batch's temporary files must fit the table");

// The batch's state is its own: callers use only the functions below.
struct FileBatch {
    struct Entry {
        int fd;
        int tag;
        bool replaces;
        Placed outcome;
        std::uint16_t dir_len;
        std::uint32_t path;       // offsets into `names`
        std::uint32_t temp;
    };
    Entry entries[FILE_BATCH_SIZE];
    int count = 0;
    int dir_handle = -1;          // the files' directory, opened with the first
                                  // (the files may take every descriptor left)
    char names[FILE_BATCH_NAMES]; // the paths and temporary names, end to end
    std::size_t used = 0;
};

// True if no file waits.
bool batch_empty(const FileBatch& batch);

// Takes over the complete new file being written in `file` under `tag`:
// false, and nothing taken, if the batch has no room for it, it is in
// another directory than the files waiting (commit first, then add), or
// the directory cannot be opened.
bool batch_add(FileBatch& batch, OutputFile& file, int tag);

// True if a file under `tag` waits.
bool batch_holds(const FileBatch& batch, int tag);

// Makes the data durable, puts each file in place, makes the names durable,
// then calls placed(tag, outcome) for each file; empties the batch.
void batch_commit(FileBatch& batch, void (*placed)(void* context, int tag, Placed outcome), void* context);

// Drops every waiting file, leaving the files it would have replaced.
void batch_discard(FileBatch& batch);
