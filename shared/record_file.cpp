#include "record_file.h"

#include "record_format.h"

#include <cstring>

bool write_record_text(BinaryFile& file, int number, const char* text)
{
    char field[TEXT_FIELD_SIZE];
    std::size_t n = std::strlen(text);
    if (n > sizeof field)
        n = sizeof field;
    std::memcpy(field, text, n);
    std::memset(field + n, ' ', sizeof field - n);
    long position = static_cast<long>(RECORD_SIZE) * number + 1;
    return binary_write_at(file, position, field, sizeof field);
}
