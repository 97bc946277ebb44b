#include "code_page.h"

#include <cstdio>
#include <cstring>

// The conversions themselves are the host's (posix/, windows/); what a
// UTF-8 sequence is, is the same everywhere.


namespace {

// The length of the UTF-8 sequence starting at s[0] that is well formed
// (shortest form, no surrogate, at most U+10FFFF); 0 if none is.
std::size_t sequence_length(const unsigned char* s, std::size_t n)
{
    unsigned char c = s[0];
    if (c < 0x80)
        return 1;
    std::size_t len = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    if (len == 0 || len > n)
        return 0;
    for (std::size_t i = 1; i < len; ++i)
        if ((s[i] & 0xC0) != 0x80)
            return 0;
    if ((c == 0xE0 && s[1] < 0xA0) || (c == 0xED && s[1] > 0x9F) || (c == 0xF0 && s[1] < 0x90) ||
        (c == 0xF4 && s[1] > 0x8F))
        return 0;
    return len;
}

} // namespace

bool utf8_valid(const unsigned char* s, std::size_t n)
{
    for (std::size_t i = 0; i < n;) {
        std::size_t len = sequence_length(s + i, n - i);
        if (len == 0)
            return false;
        i += len;
    }
    return true;
}

bool code_page_candidate(int number)
{
    for (int candidate : CODE_PAGE_CANDIDATES)
        if (candidate == number)
            return true;
    return false;
}

void code_pages_supported(char* out, std::size_t size)
{
    std::size_t used = 0;
    out[0] = '\0';
    for (int number : CODE_PAGE_CANDIDATES) {
        CodePage page;
        if (!code_page_open(page, number))
            continue;
        int n = std::snprintf(out + used, size - used, "%s%d", used ? ", " : "", number);
        if (n < 0 || static_cast<std::size_t>(n) >= size - used)
            return;
        used += static_cast<std::size_t>(n);
    }
}
