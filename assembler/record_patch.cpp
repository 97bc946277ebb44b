/*
 * Keeps one block of an open record file in memory, serves reads from it and gathers changed text
 * fields there until they go out together. patch_start must come first, since it sets the file and
 * the size that reads are checked against. Reads and stores both fetch their block through
 * load_block. patch_finish must come last, or the final run of stores stays in memory.
 */
#include "record_patch.h"

#include <cstring>

namespace {

long field_offset(int number)
{
    return static_cast<long>(RECORD_SIZE) * number + 1;
}

bool write_stores(RecordPatch& patch);
unsigned char* block_field(RecordPatch& patch, int number);

// Makes the block hold record `number`, writing out the stores first.
bool load_block(RecordPatch& patch, int number, bool& failed)
{
    if (patch.first && number >= patch.first && number < patch.first + PATCH_BLOCK_RECORDS)
        return true;
    // The stores exist only in the block and are located from patch.first, so they must go out
    // before either changes.
    if (!write_stores(patch)) {
        failed = true;
        return false;
    }
    // Blocks start at records 1, 820, 1639 and so on: 819 - 818 % 819 gives 1, 820 - 819 % 819
    // gives 820.
    patch.first = number - (number - 1) % PATCH_BLOCK_RECORDS;
    const std::size_t bytes = sizeof patch.block;
    long got = binary_read_at(*patch.file, static_cast<long>(RECORD_SIZE) * patch.first, patch.block, bytes);
    if (got < 0) {
        patch.first = 0;
        failed = true;
        return false;
    }
    patch.block_bytes = static_cast<std::size_t>(got);
    return true;
}

// The text field of record `number` in the block. What the file does not
// hold reads as the zero bytes it would get.
unsigned char* block_field(RecordPatch& patch, int number)
{
    const std::size_t at = static_cast<std::size_t>(number - patch.first) * RECORD_SIZE;
    // The fill starts at the last valid byte, so records skipped on the way to this one become
    // zeros too.
    if (patch.block_bytes < at + RECORD_SIZE) {
        std::memset(patch.block + patch.block_bytes, 0, at + RECORD_SIZE - patch.block_bytes);
        patch.block_bytes = at + RECORD_SIZE;
    }
    return patch.block + at + 1;
}

// Writes the run of stored fields, from the first to the end of the last:
// the type bytes in between go out as they were.
bool write_stores(RecordPatch& patch)
{
    if (!patch.dirty_first)
        return true;
    const unsigned char* from = block_field(patch, patch.dirty_first);
    // For records 5 to 7 this is two whole records plus one field; record 5's own type byte is
    // left out.
    std::size_t n = static_cast<std::size_t>(patch.dirty_last - patch.dirty_first) * RECORD_SIZE + TEXT_FIELD_SIZE;
    long offset = field_offset(patch.dirty_first);
    patch.dirty_first = patch.dirty_last = 0;
    patch.wrote = true;
    return binary_write_at(*patch.file, offset, from, n);
}

} // namespace

bool patch_start(RecordPatch& patch, BinaryFile& file)
{
    patch.file = &file;
    patch.wrote = false;
    patch.first = 0;
    patch.dirty_first = patch.dirty_last = 0;
    patch.size = binary_size(file);
    return patch.size >= 0;
}

const char* patch_field(RecordPatch& patch, int number, bool& failed)
{
    failed = false;
    if (field_offset(number) + static_cast<long>(TEXT_FIELD_SIZE) > patch.size)
        return nullptr;
    if (!load_block(patch, number, failed))
        return nullptr;
    // This points into the block, so it holds only until a call loads another one.
    return reinterpret_cast<const char*>(block_field(patch, number));
}

char patch_type(RecordPatch& patch, int number, bool& failed)
{
    failed = false;
    if (static_cast<long>(RECORD_SIZE) * number >= patch.size || !load_block(patch, number, failed))
        return 0;
    return static_cast<char>(block_field(patch, number)[-1]);
}

const unsigned char* patch_record(RecordPatch& patch, int number, bool& failed)
{
    const char* field = patch_field(patch, number, failed);
    return field ? reinterpret_cast<const unsigned char*>(field) - 1 : nullptr;
}

bool patch_store(RecordPatch& patch, int number, const char* field)
{
    bool failed = false;
    if (!load_block(patch, number, failed))
        return false;
    // Only a run of adjacent records goes out in one write.
    bool joins = patch.dirty_first && number >= patch.dirty_first - 1 && number <= patch.dirty_last + 1;
    // With 5 and 6 waiting, 4 to 7 join; 9 sends the run out first, as widening it would rewrite 7
    // and 8.
    if (patch.dirty_first && !joins && !write_stores(patch))
        return false;
    std::memcpy(block_field(patch, number), field, TEXT_FIELD_SIZE);
    long end = field_offset(number) + static_cast<long>(TEXT_FIELD_SIZE);
    // Grown before the write, so that patch_field and patch_type already reach the new record.
    if (end > patch.size)
        patch.size = end;
    if (!patch.dirty_first) {
        patch.dirty_first = patch.dirty_last = number;
    } else {
        if (number < patch.dirty_first)
            patch.dirty_first = number;
        if (number > patch.dirty_last)
            patch.dirty_last = number;
    }
    return true;
}

bool patch_finish(RecordPatch& patch)
{
    if (!write_stores(patch))
        return false;
    return !patch.wrote || binary_sync(*patch.file);
}
