#include "listing_line.h"

#include <cstdio>
#include <cstring>

namespace {

bool is_c_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Reads a decimal number the way atoi reads it: blanks, a sign, digits.
int read_number(std::string_view s)
{
    std::size_t i = 0;
    while (i < s.size() && is_c_space(s[i]))
        ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        negative = s[i++] == '-';
    int value = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9')
        value = value * 10 + (s[i++] - '0');
    return negative ? -value : value;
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
    if (line.size() >= 4 && line.substr(0, 2) == "@X")
        line.remove_prefix(4);
    if (line.empty())
        return result;

    result.kind = LineKind::Malformed;
    // Column 5 holds the type; a shorter line has none.
    if (line.size() < 5)
        return result;
    result.number = read_number(line.substr(0, 3));
    result.type_value = static_cast<signed char>(line[4]) - '0';
    std::size_t text_start = line.size() > 5 && line[5] == ' ' ? 6 : 5;
    result.text = line.substr(text_start);
    if (result.number >= 1 && result.type_value <= 9)
        result.kind = LineKind::Ok;
    return result;
}
