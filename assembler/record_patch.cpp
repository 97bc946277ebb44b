/*
 * Serves single records out of one cached block: both readers test the record against the size
 * taken at the start, load its block, then point into it, so a returned field lasts only until
 * another block is loaded.
 */
#include "record_patch.h"

#include <cstring>

namespace {

// Makes the block hold record `number`.
bool load_block(RecordPatch& patch, int number, bool& failed)
{
    if (patch.first && number >= patch.first && number < patch.first + PATCH_BLOCK_RECORDS)
        return true;
    // Blocks start at records 1, 820, 1639: for number 1000, 999 % 819 is 180, giving 820.
    patch.first = number - (number - 1) % PATCH_BLOCK_RECORDS;
    const std::size_t bytes = sizeof patch.block;
    long got = binary_read_at(*patch.file, static_cast<long>(RECORD_SIZE) * patch.first, patch.block, bytes);
    if (got < 0) {
        // The old block may be partly overwritten, so the next call must read again.
        patch.first = 0;
        failed = true;
        return false;
    }
    patch.block_bytes = static_cast<std::size_t>(got);
    return true;
}

// The text field of record `number` in the block. What the file does not
// hold reads as zeros.
unsigned char* block_field(RecordPatch& patch, int number)
{
    const std::size_t at = static_cast<std::size_t>(number - patch.first) * RECORD_SIZE;
    // After a short read, bytes left from an earlier block would otherwise pass for this record's.
    if (patch.block_bytes < at + RECORD_SIZE) {
        std::memset(patch.block + patch.block_bytes, 0, at + RECORD_SIZE - patch.block_bytes);
        patch.block_bytes = at + RECORD_SIZE;
    }
    return patch.block + at + 1;
}

} // namespace

bool patch_start(RecordPatch& patch, BinaryFile& file)
{
    patch.file = &file;
    patch.first = 0;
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
    return reinterpret_cast<const char*>(block_field(patch, number));
}

char patch_type(RecordPatch& patch, int number, bool& failed)
{
    failed = false;
    // The type byte alone must lie within the file, so a record cut off after it still has a type.
    if (static_cast<long>(RECORD_SIZE) * number >= patch.size || !load_block(patch, number, failed))
        return 0;
    return static_cast<char>(block_field(patch, number)[-1]);
}
