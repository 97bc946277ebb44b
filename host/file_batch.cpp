/*
 * Gathers new files of one directory so that their data, and then their names, are made durable
 * together. batch_add moves a file's descriptor and names into the batch; batch_commit and
 * batch_discard rebuild each entry as an OutputFile to place or drop it, then leave the batch
 * empty for reuse.
 */
#include "file_batch.h"

#include "system.h"

#include <cstring>

namespace {

// Does not check for room: batch_add must have done so.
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

// Closes nothing: the descriptors and the directory handle must be dealt with before this.
void empty(FileBatch& batch)
{
    batch.count = 0;
    batch.used = 0;
    batch.dir_handle = -1;
}

} // namespace

bool batch_empty(const FileBatch& batch)
{
    return batch.count == 0;
}

bool batch_add(FileBatch& batch, OutputFile& file, int tag)
{
    // The 2 counts both terminators: names of 20 and 30 characters need 52 bytes.
    if (batch.count == FILE_BATCH_SIZE ||
        batch.used + std::strlen(file.path) + std::strlen(file.temp) + 2 > FILE_BATCH_NAMES)
        return false;
    // One flush of one directory makes every name durable.
    if (batch.count > 0) {
        // The first entry stands for all, since each later one had to match it. The text is
        // compared, so another spelling of the same directory is refused.
        const FileBatch::Entry& first = batch.entries[0];
        if (first.dir_len != file.dir_len || std::memcmp(batch.names + first.path, file.path, file.dir_len) != 0)
            return false;
    } else {
        char dir[HOST_PATH_SIZE];
        output_directory(file, dir);
        batch.dir_handle = sys_open_directory(dir);
        if (batch.dir_handle < 0)
            return false;
    }
    FileBatch::Entry& e = batch.entries[batch.count++];
    e.fd = file.fd;
    e.tag = tag;
    e.replaces = file.replaces;
    e.outcome = Placed::No;
    e.dir_len = static_cast<std::uint16_t>(file.dir_len);
    e.path = keep_name(batch, file.path);
    e.temp = keep_name(batch, file.temp);
    file.fd = -1;
    file.temp[0] = '\0';
    return true;
}

bool batch_holds(const FileBatch& batch, int tag)
{
    for (int i = 0; i < batch.count; ++i)
        if (batch.entries[i].tag == tag)
            return true;
    return false;
}

void batch_commit(FileBatch& batch, void (*placed)(void* context, int tag, Placed outcome), void* context)
{
    if (batch.count == 0)
        return;
    int fds[FILE_BATCH_SIZE];
    for (int i = 0; i < batch.count; ++i)
        fds[i] = batch.entries[i].fd;
    const bool durable = sys_sync_files(fds, batch.count);
    OutputFile file;
    bool any_placed = false;
    for (int i = 0; i < batch.count; ++i) {
        restore(batch, batch.entries[i], file);
        bool in_place = durable && output_place(file);
        output_discard(file);
        batch.entries[i].outcome = in_place ? Placed::Yes : Placed::No;
        any_placed = any_placed || in_place;
    }
    // The handle must be finished even when no file was placed, so this call stays on the left of
    // the &&.
    if (!sys_finish_directory(batch.dir_handle) && any_placed)
        for (int i = 0; i < batch.count; ++i)
            if (batch.entries[i].outcome == Placed::Yes)
                batch.entries[i].outcome = Placed::Unconfirmed;
    const int count = batch.count;
    // Resets only the counts and the handle, so the entries can still be read below. A file added
    // by a callback reuses their slots from the first.
    empty(batch);
    for (int i = 0; i < count; ++i)
        placed(context, batch.entries[i].tag, batch.entries[i].outcome);
}

void batch_discard(FileBatch& batch)
{
    OutputFile file;
    for (int i = 0; i < batch.count; ++i) {
        restore(batch, batch.entries[i], file);
        output_discard(file);
    }
    // The handle is open only while files wait.
    if (batch.count > 0)
        sys_finish_directory(batch.dir_handle);
    empty(batch);
}
