#include "file_batch.h"

#include "system.h"

#include <cstring>
#include <utility>

bool batch_full(const FileBatch& batch)
{
    return batch.count == FILE_BATCH_SIZE;
}

void batch_add(FileBatch& batch, OutputFile& file, int tag)
{
    OutputFile& slot = batch.files[batch.count];
    slot.fd = std::exchange(file.fd, -1);
    slot.direct = file.direct;
    slot.replaces = file.replaces;
    slot.dir_len = file.dir_len;
    std::strcpy(slot.path, file.path);
    std::strcpy(slot.temp, file.temp);
    file.temp[0] = '\0';
    batch.tags[batch.count++] = tag;
}

bool batch_holds(const FileBatch& batch, int tag)
{
    for (int i = 0; i < batch.count; ++i)
        if (batch.tags[i] == tag)
            return true;
    return false;
}

void batch_withdraw(FileBatch& batch, int tag)
{
    for (int i = 0; i < batch.count; ++i)
        if (batch.tags[i] == tag)
            batch.tags[i] = 0;
}

void batch_commit(FileBatch& batch, void (*placed)(void* context, int tag, bool ok), void* context)
{
    if (batch.count == 0)
        return;
    int fds[FILE_BATCH_SIZE];
    for (int i = 0; i < batch.count; ++i)
        fds[i] = batch.files[i].fd;
    bool durable = sys_sync_files(fds, batch.count);
    bool in_place[FILE_BATCH_SIZE];
    for (int i = 0; i < batch.count; ++i)
        in_place[i] = durable && output_place(batch.files[i]);
    char dir[HOST_PATH_SIZE];
    output_directory(batch.files[0], dir);
    bool names_durable = sys_sync_directory(dir);
    for (int i = 0; i < batch.count; ++i) {
        output_discard(batch.files[i]);
        if (batch.tags[i])
            placed(context, batch.tags[i], in_place[i] && names_durable);
    }
    batch.count = 0;
}

void batch_discard(FileBatch& batch)
{
    for (int i = 0; i < batch.count; ++i)
        output_discard(batch.files[i]);
    batch.count = 0;
}
