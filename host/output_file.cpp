#include "output_file.h"

#include "dos_name.h"
#include "system.h"
#include "temp_file.h"

// output_create is the host's own (posix/, windows/): what a file is there,
// and what the replaced file's attributes are, differ.

bool output_write(OutputFile& file, const void* data, std::size_t n)
{
    return sys_write_all(file.fd, data, n);
}

bool output_commit(OutputFile& file)
{
    if (file.fd < 0)
        return false;
    if (!file.direct && !file.temp[0] && !name_temp_file(file.fd, file.temp, file.path, file.dir_len)) {
        output_discard(file);
        return false;
    }
    bool closed = sys_close(file.fd);
    file.fd = -1;
    if (file.direct)
        return closed;
    if (!closed || !sys_replace(file.temp, file.path)) {
        output_discard(file);
        return false;
    }
    forget_temp_file(file.temp);
    file.temp[0] = '\0';
    note_created_file(file.path);
    return true;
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
