/*
 * Trims and compares texts in place.
 */
#include "line_text.h"

#include <cstring>

void trim_trailing_blanks(char* text)
{
    std::size_t n = std::strlen(text);
    while (n > 0 && text[n - 1] == ' ')
        text[--n] = '\0';
}

bool same_ignoring_case(const char* a, const char* b, std::size_t n)
{
    // A zero byte does not end the comparison, so both texts need n bytes.
    for (std::size_t i = 0; i < n; ++i)
        if (lower_ascii(a[i]) != lower_ascii(b[i]))
            return false;
    return true;
}
