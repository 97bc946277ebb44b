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

namespace {

long decode(const unsigned char* s, std::size_t k)
{
    if (k == 1)
        return s[0];
    long c = s[0] & (0x7F >> k);
    for (std::size_t i = 1; i < k; ++i)
        c = (c << 6) | (s[i] & 0x3F);
    return c;
}

// Room for a line of the listing brought to the composed form, which can
// be longer than the line itself.
constexpr std::size_t COMPOSED_SIZE = 4096;

// The `n` bytes of valid UTF-8 at `in` in the composed form: `in` itself
// or `composed` (COMPOSED_SIZE bytes), with the length in `length`.
const char* compose(const char* in, std::size_t n, char* composed, std::size_t& length)
{
    length = n;
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(in);
    bool ascii = true;
    for (std::size_t i = 0; i < n && ascii; ++i)
        ascii = bytes[i] < 0x80;
    // Only a line beyond ASCII can have anything to compose.
    if (ascii)
        return in;
    // A line the host cannot compose (noncharacters, on some hosts) is
    // converted as it is, and refused there if it must be.
    long c = host_compose_utf8(in, n, composed, COMPOSED_SIZE);
    if (c < 0)
        return in;
    length = static_cast<std::size_t>(c);
    return composed;
}

// Fills `refused` with the character of `k` bytes at `at`, in column `column`.
void note_refused(const char* at, std::size_t k, long column, Refused& refused)
{
    refused.code_point = decode(reinterpret_cast<const unsigned char*>(at), k);
    std::memcpy(refused.utf8, at, k);
    refused.utf8[k] = '\0';
    refused.column = column;
}

} // namespace

FromUtf8 code_page_from_utf8(CodePage& page, const char* in, std::size_t n, char* out, std::size_t size,
                             std::size_t& out_n, Refused& refused)
{
    out_n = 0;
    if (!utf8_valid(reinterpret_cast<const unsigned char*>(in), n))
        return FromUtf8::Invalid;
    char composed[COMPOSED_SIZE];
    std::size_t length;
    const char* text = compose(in, n, composed, length);
    long got = host_from_utf8(page, text, length, out, size);
    if (got == -2)
        return FromUtf8::TooLong;
    std::size_t characters = 0;
    for (std::size_t i = 0; i < length; ++i)
        characters += (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
    if (got >= 0 && static_cast<std::size_t>(got) == characters) {
        out_n = static_cast<std::size_t>(got);
        return FromUtf8::Ok;
    }
    // Some character has no byte, or becomes none: the first such one.
    const unsigned char* t = reinterpret_cast<const unsigned char*>(text);
    long column = 0;
    for (std::size_t i = 0; i < length;) {
        std::size_t k = sequence_length(t + i, length - i);
        ++column;
        char one[8];
        if (host_from_utf8(page, text + i, k, one, sizeof one) != 1) {
            note_refused(text + i, k, column, refused);
            return FromUtf8::NotInCodePage;
        }
        i += k;
    }
    return FromUtf8::NotInCodePage;
}

std::size_t code_page_measure(CodePage& page, const char* in, std::size_t n, Refused* refused, std::size_t most,
                              std::size_t& count)
{
    count = 0;
    char composed[COMPOSED_SIZE];
    std::size_t length;
    const char* text = compose(in, n, composed, length);
    const unsigned char* t = reinterpret_cast<const unsigned char*>(text);
    std::size_t characters = 0;
    for (std::size_t i = 0; i < length;) {
        std::size_t k = sequence_length(t + i, length - i);
        if (k == 0)
            break;
        ++characters;
        char one[8];
        if (host_from_utf8(page, text + i, k, one, sizeof one) != 1) {
            if (count < most)
                note_refused(text + i, k, static_cast<long>(characters), refused[count]);
            ++count;
        }
        i += k;
    }
    return characters;
}

bool charset_is_utf8(const char* name)
{
    char folded[16];
    std::size_t n = 0;
    for (; name[n] && n + 1 < sizeof folded; ++n)
        folded[n] = name[n] >= 'a' && name[n] <= 'z' ? static_cast<char>(name[n] - 'a' + 'A') : name[n];
    folded[n] = '\0';
    return std::strcmp(folded, "UTF-8") == 0 || std::strcmp(folded, "UTF8") == 0;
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
