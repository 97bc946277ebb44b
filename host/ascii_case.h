// ASCII case, the same on every host and in every locale: A to Z and a to
// z fold into each other, every other byte stays itself.
#pragma once

#include <cstddef>

// `c` in ASCII lower case; every other byte stays itself.
constexpr char lower_ascii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// `c` in ASCII upper case; every other byte stays itself.
constexpr char upper_ascii(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// True if the `n` bytes at `a` and at `b` are the same but for ASCII case;
// a zero byte in one where the other has none ends the comparison.
inline bool same_ignoring_case(const char* a, const char* b, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        if (lower_ascii(a[i]) != lower_ascii(b[i]))
            return false;
    return true;
}
