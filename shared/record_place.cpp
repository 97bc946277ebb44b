#include "record_place.h"

#include "../host/directory.h"
#include "listing_text.h"
#include "prompt_reference.h"
#include "record_file.h"
#include "record_format.h"

#include <cstring>

namespace {

bool is_separator(char c)
{
    return c == '/' || c == '\\';
}

bool has_drive_letter(const char* name)
{
    return ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')) && name[1] == ':';
}

// The length of `name`'s directory part: up to its last separator (a
// leading one kept), or its drive letter; 0 if it has none.
std::size_t directory_length(const char* name)
{
    std::size_t n = std::strlen(name);
    while (n > 0 && !is_separator(name[n - 1]))
        --n;
    if (n == 0)
        return has_drive_letter(name) ? 2 : 0;
    // A separator that is the root stays: a leading one, or one after a drive letter.
    if (n == 1 || (n == 3 && has_drive_letter(name)))
        return n;
    return n - 1;
}

} // namespace

void find_record_place(RecordPlace& place, const char* name, const char* path)
{
    place.directory[0] = '\0';
    char host_dir[HOST_PATH_SIZE];
    std::size_t n = directory_length(path);
    if (n == 0)
        return;
    std::memcpy(host_dir, path, n);
    host_dir[n] = '\0';
    if (is_current_directory(host_dir))
        return;
    n = directory_length(name);
    // A name with no directory part that maps elsewhere (a drive letter
    // alone) is named by the whole mapped directory.
    const char* shown = n ? name : host_dir;
    if (!n)
        n = std::strlen(host_dir);
    std::memcpy(place.directory, shown, n);
    place.directory[n] = '\0';
}

bool is_relative_name(const char* name)
{
    return !is_separator(name[0]) && !has_drive_letter(name);
}

bool holds_relative_reference(BinaryFile& records)
{
    BinaryReader reader;
    if (!binary_reader_start(reader, records, static_cast<long>(RECORD_SIZE)))
        return false;
    for (int number = 1; number <= MAX_RECORD_NUMBER && !binary_at_end(reader); ++number) {
        unsigned char record[RECORD_SIZE];
        std::size_t got = binary_read(reader, record, sizeof record);
        if (reader.failed)
            return false;
        std::memset(record + got, ' ', sizeof record - got);
        if (record_breaks_a_line(record))
            continue;
        char text[TEXT_FIELD_SIZE];
        field_text(reinterpret_cast<const char*>(record + 1), text);
        if (is_prompt_reference(text) && is_relative_name(text + 1))
            return true;
    }
    return false;
}
