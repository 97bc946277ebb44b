// Creating an output file on the memory host: every file is regular and
// has no permission bits or owner to keep, so a new one simply replaces
// the old through a temporary file beside it.
#include "../output_file.h"
#include "../temp_file.h"
#include "file_system.h"

#include <cstring>

namespace {

// True if the rules refuse what `entry` describes.
bool refused(const OutputRules& rules, const MemoryEntry& entry)
{
    if (entry.directory)
        return true;
    for (std::size_t i = 0; rules.regular_only && i < rules.keep_count; ++i)
        if (rules.keep[i] == entry.id)
            return true;
    return false;
}

} // namespace

bool output_allowed(const char* path, const OutputRules& rules)
{
    MemoryEntry entry;
    return !memory_look(path, entry) || !refused(rules, entry);
}

bool output_create(OutputFile& file, const char* path, const OutputRules& rules)
{
    if (std::strlen(path) + 1 > sizeof file.path)
        return false;
    std::strcpy(file.path, path);
    MemoryEntry entry;
    const bool exists = memory_look(path, entry);
    if (exists && refused(rules, entry))
        return false;
    const char* slash = std::strrchr(path, '/');
    file.dir_len = slash ? static_cast<std::size_t>(slash - path + 1) : 0;
    file.replaces = exists;
    file.fd = create_temp_file(file.temp, path, file.dir_len, 0666);
    return file.fd >= 0;
}
