#include "record_patch.h"

#include <cstring>

namespace {

long field_offset(int number)
{
    return static_cast<long>(RECORD_SIZE) * number + 1;
}

// Makes the block hold record `number`, writing out the stores first.
bool load_block(RecordPatch& patch, int number, bool& failed)
{
    if (patch.first && number >= patch.first && number < patch.first + PATCH_BLOCK_RECORDS)
        return true;
    if (!patch_flush(patch)) {
        failed = true;
        return false;
    }
    patch.first = number - (number - 1) % PATCH_BLOCK_RECORDS;
    long got = binary_read_at(*patch.file, static_cast<long>(RECORD_SIZE) * patch.first, patch.block,
                              sizeof patch.block);
    if (got < 0) {
        patch.first = 0;
        failed = true;
        return false;
    }
    // What the file does not hold reads as the zero bytes it would get.
    std::memset(patch.block + got, 0, sizeof patch.block - static_cast<std::size_t>(got));
    patch.block_bytes = got;
    return true;
}

unsigned char* block_field(RecordPatch& patch, int number)
{
    return patch.block + static_cast<std::size_t>(number - patch.first) * RECORD_SIZE + 1;
}

} // namespace

bool patch_start(RecordPatch& patch, BinaryFile& file, bool dry_run)
{
    patch.file = &file;
    patch.dry_run = dry_run;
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
    return reinterpret_cast<const char*>(block_field(patch, number));
}

bool patch_store(RecordPatch& patch, int number, const char* field)
{
    bool failed = false;
    if (!load_block(patch, number, failed))
        return false;
    // Only a run of adjacent records goes out in one write.
    bool joins = patch.dirty_first && number >= patch.dirty_first - 1 && number <= patch.dirty_last + 1;
    if (patch.dirty_first && !joins && !patch_flush(patch))
        return false;
    std::memcpy(block_field(patch, number), field, TEXT_FIELD_SIZE);
    if (!patch.dirty_first) {
        patch.dirty_first = patch.dirty_last = number;
    } else {
        if (number < patch.dirty_first)
            patch.dirty_first = number;
        if (number > patch.dirty_last)
            patch.dirty_last = number;
    }
    long end = field_offset(number) + static_cast<long>(TEXT_FIELD_SIZE);
    if (end > patch.size)
        patch.size = end;
    return true;
}

bool patch_flush(RecordPatch& patch)
{
    if (!patch.dirty_first)
        return true;
    // From the first stored field to the end of the last: the type bytes
    // in between go out as they were.
    const unsigned char* from = block_field(patch, patch.dirty_first);
    std::size_t n = static_cast<std::size_t>(patch.dirty_last - patch.dirty_first) * RECORD_SIZE + TEXT_FIELD_SIZE;
    long offset = field_offset(patch.dirty_first);
    patch.dirty_first = patch.dirty_last = 0;
    if (patch.dry_run)
        return true;
    patch.wrote = true;
    return binary_write_at(*patch.file, offset, from, n);
}
