/*
 * Compares two texts byte by byte, ignoring ASCII case.
 */
#include "line_text.h"

#include <cstring>

bool same_ignoring_case(const char* a, const char* b, std::size_t n)
{
    // Matching zero bytes do not end the loop.
    for (std::size_t i = 0; i < n; ++i)
        if (lower_ascii(a[i]) != lower_ascii(b[i]))
            return false;
    return true;
}
