// Sizes of the record file and the listing, shared by both programs.
#pragma once

#include <cstddef>

constexpr std::size_t RECORD_SIZE = 80;      // one record, the header record included
constexpr std::size_t TEXT_FIELD_SIZE = 79;  // a record less its type byte
constexpr std::size_t SPILL_LENGTH = 78;     // texts this long or longer go to a prompt file
constexpr std::size_t LINE_BUFFER_SIZE = 256; // a listing line of at most 255 characters
constexpr std::size_t MAX_LINE_LENGTH = LINE_BUFFER_SIZE - 1; // the longest line read back whole
constexpr int MAX_RECORD_NUMBER = 32767;      // record numbers are 16-bit signed
