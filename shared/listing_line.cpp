#include "listing_line.h"

#include "record_format.h"

#include <cstdio>
#include <cstring>

namespace {

bool is_c_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Reads a decimal number the way atoi reads it: blanks, a sign, digits.
// Leading zeros count for nothing; a value past the largest record number
// stays just past it, however many digits follow.
int read_number(std::string_view s)
{
    std::size_t i = 0;
    while (i < s.size() && is_c_space(s[i]))
        ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        negative = s[i++] == '-';
    int value = 0;
    read_record_number(s.data() + i, s.size() - i, value);
    return negative ? -value : value;
}

// True if `line` starts with `number` (1 or more) as "%3d " prints it:
// right-aligned in three columns, or as many as it has digits, then a blank.
bool starts_in_columns(std::string_view line, int number)
{
    char reversed[16];
    std::size_t digits = 0;
    for (int n = number; n > 0; n /= 10)
        reversed[digits++] = static_cast<char>('0' + n % 10);
    const std::size_t width = digits > 3 ? digits : 3;
    if (line.size() <= width || line[width] != ' ')
        return false;
    for (std::size_t i = 0; i < width - digits; ++i)
        if (line[i] != ' ')
            return false;
    for (std::size_t i = 0; i < digits; ++i)
        if (line[width - 1 - i] != reversed[i])
            return false;
    return true;
}

} // namespace

std::size_t format_listing_line(int number, char type, const char* text, char* out, std::size_t size)
{
    // Built in two steps, since %c of a zero byte would end a printed string.
    int head = std::snprintf(out, size, "%3d %c ", number, type);
    std::size_t n = std::strlen(text);
    if (head < 0 || static_cast<std::size_t>(head) + n + 2 > size)
        return 0;
    std::memcpy(out + head, text, n);
    out[head + n] = '\n';
    out[head + n + 1] = '\0';
    return static_cast<std::size_t>(head) + n + 1;
}

ListingLine parse_listing_line(std::string_view line)
{
    ListingLine result;
    if (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.remove_suffix(1);
    // A zero byte anywhere, even among the characters an "@X" prefix
    // removes, means the line is not what an editor wrote.
    if (line.find('\0') != std::string_view::npos) {
        result.kind = LineKind::Malformed;
        return result;
    }
    if (line.size() >= 4 && line.substr(0, 2) == "@X")
        line.remove_prefix(4);
    if (line.empty())
        return result;

    result.kind = LineKind::Malformed;
    // Numbers above 999 take as many columns as they have digits; the
    // columns after them shift by as many.
    std::size_t digits = 0;
    while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9')
        ++digits;
    std::size_t width = digits > 3 ? digits : 3;
    std::size_t type_column = width + 1;
    // A line too short to reach the type column has no type.
    if (line.size() <= type_column)
        return result;
    result.number = read_number(line.substr(0, digits > 3 ? digits : 3));
    result.type_value = static_cast<signed char>(line[type_column]) - '0';
    std::size_t text_start = type_column + 1;
    if (line.size() > text_start && line[text_start] == ' ')
        ++text_start;
    result.text = line.substr(text_start);
    if (result.number >= 1 && result.number <= MAX_RECORD_NUMBER && result.type_value <= 9)
        result.kind = LineKind::Ok;
    if (result.kind == LineKind::Ok) {
        // An editor that strips leading blanks shifts every column after them.
        result.in_columns = starts_in_columns(line, result.number);
        // Out of the columns, a type column that holds neither a digit nor a
        // blank most likely holds the text's first byte: the line is not
        // read. In them, any type byte is the record's.
        const char type = line[type_column];
        if (!result.in_columns && type != ' ' && (type < '0' || type > '9'))
            result.kind = LineKind::Malformed;
    }
    return result;
}
