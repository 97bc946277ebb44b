#include "directory.h"

#include "dos_name.h"
#include "system.h"

bool make_directory(const char* path)
{
    if (!sys_make_directory(path))
        return false;
    note_created_file(path);
    return true;
}
