/*
 * Carries an output file from an open descriptor to its final name, or throws it away. Commit
 * flushes the data, has output_place link or rename the file, then finishes the directory. An `fd`
 * of -1 and an empty `temp` mark what is already let go, so the destructor's discard does nothing
 * after a successful commit.
 */
#include "output_file.h"

#include "dos_name.h"
#include "system.h"
#include "temp_file.h"

#include <cstring>

// output_create is the host's own (posix/, windows/): what a file is there,
// and what the replaced file's attributes are, differ.

bool output_write(OutputFile& file, const void* data, std::size_t n)
{
    return sys_write_all(file.fd, data, n);
}

Placed output_commit(OutputFile& file)
{
    if (file.fd < 0)
        return Placed::No;
    if (file.direct) {
        bool closed = sys_close(file.fd);
        file.fd = -1;
        return closed ? Placed::Yes : Placed::No;
    }
    char dir[HOST_PATH_SIZE];
    output_directory(file, dir);
    int dir_handle = sys_open_directory(dir);
    // Tested left to right: the old file is not touched until the directory is open and the new
    // data is flushed.
    if (dir_handle < 0 || !sys_sync_file(file.fd) || !output_place(file)) {
        if (dir_handle >= 0)
            sys_finish_directory(dir_handle);
        output_discard(file);
        return Placed::No;
    }
    return sys_finish_directory(dir_handle) ? Placed::Yes : Placed::Unconfirmed;
}

bool output_place(OutputFile& file)
{
    if (file.fd < 0)
        return false;
    // A new name can take an unnamed file at once, with nothing in between.
    if (!file.temp[0] && !file.replaces && sys_link_unnamed(file.fd, file.path)) {
        bool closed = sys_close(file.fd);
        file.fd = -1;
        note_created_file(file.path);
        return closed;
    }
    // Replacing goes through a rename, which needs a source name, so an unnamed file gets one
    // first.
    if (!file.temp[0] && !name_temp_file(file.fd, file.temp, file.path, file.dir_len)) {
        output_discard(file);
        return false;
    }
    bool closed = sys_close(file.fd);
    file.fd = -1;
    if (!closed || !sys_replace(file.temp, file.path)) {
        output_discard(file);
        return false;
    }
    // The temporary name is gone after the rename; clearing it keeps a later discard from removing
    // whatever takes that name.
    forget_temp_file(file.temp);
    file.temp[0] = '\0';
    note_created_file(file.path);
    return true;
}

void output_directory(const OutputFile& file, char* dir)
{
    // On the memory host `dir_len` counts the slash: "a/b" gives "a/", and a bare name gives "".
    std::memcpy(dir, file.path, file.dir_len);
    dir[file.dir_len] = '\0';
}

void output_discard(OutputFile& file)
{
    if (file.fd >= 0)
        sys_close(file.fd);
    file.fd = -1;
    if (!file.direct && file.temp[0]) {
        sys_remove(file.temp);
        forget_temp_file(file.temp);
        file.temp[0] = '\0';
    }
}

OutputFile::~OutputFile()
{
    output_discard(*this);
}
