// Small edits and comparisons on texts.
#pragma once

#include <cstddef>

// `c` in ASCII lower case; every other byte stays itself.
constexpr char lower_ascii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The value of hex digit `c`, in either case; -1 for any other byte.
constexpr int hex_digit(char c)
{
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

// True if the `n` bytes at `a` and at `b` are the same but for ASCII case.
bool same_ignoring_case(const char* a, const char* b, std::size_t n);
