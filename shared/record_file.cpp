#include "record_file.h"

#include "record_format.h"

#include <cstring>

void make_text_field(const char* text, char* field)
{
    std::size_t n = std::strlen(text);
    if (n > TEXT_FIELD_SIZE)
        n = TEXT_FIELD_SIZE;
    std::memcpy(field, text, n);
    std::memset(field + n, ' ', TEXT_FIELD_SIZE - n);
}

bool write_record_text(BinaryFile& file, int number, const char* text)
{
    char field[TEXT_FIELD_SIZE];
    make_text_field(text, field);
    long position = static_cast<long>(RECORD_SIZE) * number + 1;
    return binary_write_at(file, position, field, sizeof field);
}
