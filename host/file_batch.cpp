#include "file_batch.h"

#include "system.h"
#include "temp_file.h"

#include <cstring>

namespace {

std::uint32_t keep_name(FileBatch& batch, const char* name)
{
    std::size_t n = std::strlen(name) + 1;
    std::memcpy(batch.names + batch.used, name, n);
    std::uint32_t at = static_cast<std::uint32_t>(batch.used);
    batch.used += n;
    return at;
}

// The entry as an OutputFile again, to put in place or discard.
void restore(const FileBatch& batch, const FileBatch::Entry& e, OutputFile& file)
{
    file.fd = e.fd;
    file.replaces = e.replaces;
    file.dir_len = e.dir_len;
    std::strcpy(file.path, batch.names + e.path);
    std::strcpy(file.temp, batch.names + e.temp);
}

} // namespace

bool batch_full(const FileBatch& batch, const OutputFile& file)
{
    return batch.count == FILE_BATCH_SIZE ||
           batch.used + std::strlen(file.path) + std::strlen(file.temp) + 2 > FILE_BATCH_NAMES;
}

void batch_add(FileBatch& batch, OutputFile& file, int tag)
{
    FileBatch::Entry& e = batch.entries[batch.count++];
    e.fd = file.fd;
    e.tag = tag;
    e.replaces = file.replaces;
    e.dir_len = static_cast<std::uint16_t>(file.dir_len);
    e.path = keep_name(batch, file.path);
    e.temp = keep_name(batch, file.temp);
    file.fd = -1;
    file.temp[0] = '\0';
}

bool batch_holds(const FileBatch& batch, int tag)
{
    for (int i = 0; i < batch.count; ++i)
        if (batch.entries[i].tag == tag)
            return true;
    return false;
}

void batch_withdraw(FileBatch& batch, int tag)
{
    for (int i = 0; i < batch.count; ++i)
        if (batch.entries[i].tag == tag)
            batch.entries[i].tag = 0;
}

void batch_commit(FileBatch& batch, void (*placed)(void* context, int tag, bool ok), void* context)
{
    if (batch.count == 0)
        return;
    static int fds[FILE_BATCH_SIZE];
    for (int i = 0; i < batch.count; ++i)
        fds[i] = batch.entries[i].fd;
    bool durable = sys_sync_files(fds, batch.count);
    static bool in_place[FILE_BATCH_SIZE];
    OutputFile file;
    for (int i = 0; i < batch.count; ++i) {
        restore(batch, batch.entries[i], file);
        in_place[i] = durable && output_place(file);
        output_discard(file);
    }
    char dir[HOST_PATH_SIZE];
    std::memcpy(dir, batch.names + batch.entries[0].path, batch.entries[0].dir_len);
    dir[batch.entries[0].dir_len] = '\0';
    bool names_durable = sys_sync_directory(dir);
    int count = batch.count;
    batch.count = 0;
    batch.used = 0;
    for (int i = 0; i < count; ++i)
        if (batch.entries[i].tag)
            placed(context, batch.entries[i].tag, in_place[i] && names_durable);
}

void batch_discard(FileBatch& batch)
{
    OutputFile file;
    for (int i = 0; i < batch.count; ++i) {
        restore(batch, batch.entries[i], file);
        output_discard(file);
    }
    batch.count = 0;
    batch.used = 0;
}
