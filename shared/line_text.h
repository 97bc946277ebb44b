// Small edits and comparisons on texts; ASCII case is the host's header's,
// which the host shares.
#pragma once

#include "../host/ascii_case.h"

// The value of hex digit `c`, in either case; -1 for any other byte.
constexpr int hex_digit(char c)
{
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}
