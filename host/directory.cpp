#include "directory.h"

#include "dos_name.h"

#include <sys/stat.h>

bool make_directory(const char* path)
{
    if (mkdir(path, 0777) != 0)
        return false;
    note_created_file(path);
    return true;
}
