// Listing lines: "%3d %c %s\n", the record number, the type byte and the text.
#pragma once

#include <cstddef>
#include <string_view>

// Writes the line for a record into `out` (line feed included, then a zero
// byte) and returns its length, which counts a zero type byte; 0 if it does
// not fit in `size`.
std::size_t format_listing_line(int number, char type, const char* text, char* out, std::size_t size);

enum class LineKind { Empty, Malformed, Ok };

struct ListingLine {
    LineKind kind = LineKind::Empty;
    int number = 0;
    int type_value = 0;      // the type character's code less '0', signed
    std::string_view text;   // points into the parsed line
    bool in_columns = false; // the number stands as zeldisas writes it, "%3d "
};

// Parses one line as read from a listing (its line end may still be there).
ListingLine parse_listing_line(std::string_view line);
