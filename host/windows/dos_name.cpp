// On Windows the system itself reads DOS names: drive letters, backslashes,
// the trailing dot and case. The name is the path.
#include "../dos_name.h"

#include <cstring>

bool map_dos_name(const char* name, char* path, std::size_t size)
{
    std::size_t n = std::strlen(name);
    if (n == 0 || n >= size)
        return false;
    std::memcpy(path, name, n + 1);
    return true;
}

void note_created_file(const char*) {}

void note_created_directory(const char*) {}

void forget_names() {}
