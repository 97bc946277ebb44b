// Sizes of the record file and the listing, and record numbers, shared by
// both programs.
#pragma once

#include <cstddef>

constexpr std::size_t RECORD_SIZE = 80;      // one record, the header record included
constexpr std::size_t TEXT_FIELD_SIZE = 79;  // a record less its type byte
constexpr std::size_t SPILL_LENGTH = 78;     // texts this long or longer go to a prompt file
constexpr std::size_t LINE_BUFFER_SIZE = 256; // a listing line of at most 255 characters
constexpr std::size_t MAX_LINE_LENGTH = LINE_BUFFER_SIZE - 1; // the longest line read back whole
constexpr int MAX_RECORD_NUMBER = 32767;      // record numbers are 16-bit signed

// The records a record file of `size` bytes holds after its header record,
// a short last one counted whole.
constexpr long records_in_file(long size)
{
    return size <= static_cast<long>(RECORD_SIZE) ? 0 : (size - 1) / static_cast<long>(RECORD_SIZE);
}

// Where record `number`'s text field starts in the file (after its type
// byte), and where it ends.
constexpr long field_offset(int number)
{
    return static_cast<long>(RECORD_SIZE) * number + 1;
}

constexpr long field_end(int number)
{
    return field_offset(number) + static_cast<long>(TEXT_FIELD_SIZE);
}

// Reads the decimal digits that start the `n` bytes at `s` into `value`
// (0 where there are none); a value past MAX_RECORD_NUMBER stays just past
// it, however many digits follow. Returns how many digits it read.
constexpr std::size_t read_record_number(const char* s, std::size_t n, int& value)
{
    value = 0;
    std::size_t i = 0;
    for (; i < n && s[i] >= '0' && s[i] <= '9'; ++i)
        if ((value = value * 10 + (s[i] - '0')) > MAX_RECORD_NUMBER)
            value = MAX_RECORD_NUMBER + 1;
    return i;
}
