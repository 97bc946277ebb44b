/*
 * Lays text out in a record's fixed-width field and helps judge whether a file holds records at
 * all: count_broken_records passes each record through record_breaks_a_line and fills the two
 * counts that mostly_broken takes.
 */
#include "record_file.h"

#include "record_format.h"

#include <cstring>

void make_text_field(const char* text, char* field)
{
    std::size_t n = std::strlen(text);
    if (n > TEXT_FIELD_SIZE)
        n = TEXT_FIELD_SIZE;
    std::memcpy(field, text, n);
    // No zero byte ends the field, so whoever reads it must stop after 79 bytes.
    std::memset(field + n, ' ', TEXT_FIELD_SIZE - n);
}

namespace {

bool breaks_a_line(unsigned char c)
{
    return c == '\n' || c == '\r' || c == 0x1A;
}

} // namespace

bool record_breaks_a_line(const unsigned char* record)
{
    if (breaks_a_line(record[0]))
        return true;
    // The text a listing shows ends at a zero byte; the 79th byte of the
    // text field is never shown.
    const unsigned char* text = record + 1;
    const std::size_t n = strnlen(reinterpret_cast<const char*>(text), TEXT_FIELD_SIZE - 1);
    return std::memchr(text, '\n', n) || std::memchr(text, '\r', n) || std::memchr(text, 0x1A, n);
}

bool mostly_broken(int broken, int records)
{
    // Exactly half is not most: 2 of 4 gives 4 > 4, false, while 3 of 5 gives 6 > 5, true.
    return broken > 0 && broken * 2 > records;
}

bool count_broken_records(BinaryFile& file, int& records, int& broken)
{
    records = broken = 0;
    BinaryReader reader;
    // Starts one record in, so the header record is not counted.
    if (!binary_reader_start(reader, file, static_cast<long>(RECORD_SIZE)))
        return false;
    while (!binary_at_end(reader) && records < MAX_RECORD_NUMBER) {
        unsigned char record[RECORD_SIZE];
        std::size_t got = binary_read(reader, record, sizeof record);
        if (reader.failed)
            return false;
        // A short read leaves the rest of the buffer unset; without the blanks, stray bytes there
        // could pass for line ends.
        std::memset(record + got, ' ', sizeof record - got);
        ++records;
        if (record_breaks_a_line(record))
            ++broken;
    }
    return !reader.failed;
}
