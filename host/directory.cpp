#include "directory.h"

#include "dos_name.h"
#include "system.h"

#include <cstring>

bool make_directory(const char* path)
{
    if (!sys_make_directory(path))
        return false;
    note_created_file(path);
    // Files in it are referred to only once they are durable, and so must
    // the directory be: its name is in its parent.
    char parent[HOST_PATH_SIZE];
    std::size_t n = std::strlen(path);
    while (n > 0 && path[n - 1] != '/' && path[n - 1] != '\\')
        --n;
    std::memcpy(parent, path, n);
    parent[n] = '\0';
    sys_sync_directory(parent);
    return true;
}
