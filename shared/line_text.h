// Small edits and comparisons on texts.
#pragma once

#include <cstddef>

// Removes trailing blanks (0x20 only).
void trim_trailing_blanks(char* text);

// `c` in ASCII lower case; every other byte stays itself.
constexpr char lower_ascii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// True if the `n` bytes at `a` and at `b` are the same but for ASCII case.
bool same_ignoring_case(const char* a, const char* b, std::size_t n);
