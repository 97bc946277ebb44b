#include "code_page.h"

#include "ascii_case.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

// The conversions themselves are the host's (posix/, windows/); what a
// UTF-8 sequence is, is the same everywhere.

std::size_t utf8_sequence_length(const unsigned char* s, std::size_t n)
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

std::size_t utf8_lead_length(unsigned char lead)
{
    return lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
}

bool all_ascii(const char* s, std::size_t n)
{
    // Eight at a time: a first pass asks it of every line.
    std::uint64_t seen = 0;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, s + i, 8);
        seen |= word;
    }
    for (; i < n; ++i)
        seen |= static_cast<unsigned char>(s[i]);
    return (seen & 0x8080808080808080u) == 0;
}

long utf8_characters(const char* s, std::size_t n)
{
    long count = 0;
    for (std::size_t i = 0; i < n; ++i)
        count += (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80;
    return count;
}

bool utf8_valid(const unsigned char* s, std::size_t n)
{
    for (std::size_t i = 0; i < n;) {
        std::size_t len = utf8_sequence_length(s + i, n - i);
        if (len == 0)
            return false;
        i += len;
    }
    return true;
}

long utf8_code_point(const unsigned char* s, std::size_t k)
{
    if (k == 1)
        return s[0];
    long c = s[0] & (0x7F >> k);
    for (std::size_t i = 1; i < k; ++i)
        c = (c << 6) | (s[i] & 0x3F);
    return c;
}

namespace {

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
    refused.code_point = utf8_code_point(reinterpret_cast<const unsigned char*>(at), k);
    std::memcpy(refused.utf8, at, k);
    refused.utf8[k] = '\0';
    refused.column = column;
}

std::size_t encode(long c, char* out)
{
    if (c < 0x80) {
        out[0] = static_cast<char>(c);
        return 1;
    }
    std::size_t k = c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
    static const unsigned char LEAD[] = {0, 0, 0xC0, 0xE0, 0xF0};
    for (std::size_t i = k - 1; i > 0; --i) {
        out[i] = static_cast<char>(0x80 | (c & 0x3F));
        c >>= 6;
    }
    out[0] = static_cast<char>(LEAD[k] | c);
    return k;
}

// The first slot to look in for code point `c`.
int table_slot(long c)
{
    return static_cast<int>((static_cast<unsigned long>(c) * 2654435761UL) >> 7) & (TABLE_SLOTS - 1);
}

// The table's byte for code point `c`, or -1 if it has none.
int table_byte(const CodePage& page, long c)
{
    for (int slot = table_slot(c);; slot = (slot + 1) & (TABLE_SLOTS - 1)) {
        if (page.table_points[slot] == c)
            return page.table_bytes[slot];
        if (page.table_points[slot] < 0)
            return -1;
    }
}

// As host_from_utf8, through the table: `in` is valid UTF-8.
long table_from_utf8(const CodePage& page, const char* in, std::size_t n, char* out, std::size_t size)
{
    const unsigned char* s = reinterpret_cast<const unsigned char*>(in);
    std::size_t written = 0;
    for (std::size_t i = 0; i < n;) {
        const std::size_t k = s[i] < 0x80 ? 1 : s[i] < 0xE0 ? 2 : s[i] < 0xF0 ? 3 : 4;
        const int byte = table_byte(page, utf8_code_point(s + i, k));
        if (byte < 0)
            return -1;
        if (written == size)
            return -2;
        out[written++] = static_cast<char>(byte);
        i += k;
    }
    return static_cast<long>(written);
}

// The page's own conversion from composed UTF-8, the table's or the host's.
long from_composed(CodePage& page, const char* in, std::size_t n, char* out, std::size_t size)
{
    return page.by_table ? table_from_utf8(page, in, n, out, size) : host_from_utf8(page, in, n, out, size);
}

// Makes `page` convert through `points`, as code_page_use_table says.
void set_table(CodePage& page, const long points[256])
{
    page.by_table = true;
    for (long& point : page.table_points)
        point = -1;
    for (int b = 0; b < 256; ++b) {
        page.table_length[b] = 0;
        if (points[b] < 0)
            continue;
        page.table_length[b] = static_cast<unsigned char>(encode(points[b], page.table_utf8[b]));
        // At most 256 in 512 slots: a free one is always near.
        int slot = table_slot(points[b]);
        while (page.table_points[slot] >= 0)
            slot = (slot + 1) & (TABLE_SLOTS - 1);
        page.table_points[slot] = points[b];
        page.table_bytes[slot] = static_cast<unsigned char>(b);
    }
}

} // namespace

void code_page_use_table(CodePage& page, const long points[256], const char* name)
{
    set_table(page, points);
    page.number = TABLE_CODE_PAGE;
    std::snprintf(page.table_name, sizeof page.table_name, "%s", name);
}

bool code_page_open(CodePage& page, int number)
{
    if (!code_page_candidate(number))
        return false;
    if (number != EURO_CODE_PAGE) {
        if (!host_code_page_open(page, number))
            return false;
        page.by_table = false;
        return true;
    }
    // The host's 850 through a table of the page's own, the euro sign put in.
    CodePage base;
    if (!host_code_page_open(base, EURO_BASE_CODE_PAGE))
        return false;
    ByteTable chars;
    code_page_fill_table(chars, base);
    long points[256];
    // Byte 0 is U+0000, as in the host's own pages.
    points[0] = 0;
    for (int b = 1; b < 256; ++b) {
        const ByteChar& c = chars.of[b];
        points[b] = c.length ? utf8_code_point(reinterpret_cast<const unsigned char*>(c.utf8), c.length) : -1;
    }
    points[EURO_BYTE] = 0x20AC;
    set_table(page, points);
    page.number = EURO_CODE_PAGE;
    return true;
}

const char* code_page_description(const CodePage& page, char* out, std::size_t size)
{
    if (code_page_is_table(page))
        std::snprintf(out, size, "the table %s", page.table_name);
    else
        std::snprintf(out, size, "code page %d", page.number);
    return out;
}

long code_page_to_utf8(CodePage& page, const char* in, std::size_t n, char* out, std::size_t size)
{
    if (!page.by_table)
        return host_to_utf8(page, in, n, out, size);
    std::size_t written = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char b = static_cast<unsigned char>(in[i]);
        const std::size_t k = page.table_length[b];
        if (k == 0 || written + k > size)
            return -1;
        std::memcpy(out + written, page.table_utf8[b], k);
        written += k;
    }
    return static_cast<long>(written);
}

FromUtf8 code_page_from_utf8(CodePage& page, const char* in, std::size_t n, char* out, std::size_t size,
                             std::size_t& out_n, Refused& refused)
{
    out_n = 0;
    if (!utf8_valid(reinterpret_cast<const unsigned char*>(in), n))
        return FromUtf8::Invalid;
    char composed[COMPOSED_SIZE];
    std::size_t length;
    const char* text = compose(in, n, composed, length);
    long got = from_composed(page, text, length, out, size);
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
        std::size_t k = utf8_sequence_length(t + i, length - i);
        ++column;
        char one[8];
        if (from_composed(page, text + i, k, one, sizeof one) != 1) {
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
        std::size_t k = utf8_sequence_length(t + i, length - i);
        if (k == 0)
            break;
        ++characters;
        char one[8];
        if (from_composed(page, text + i, k, one, sizeof one) != 1) {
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
        folded[n] = upper_ascii(name[n]);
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

namespace {

// A converter of a few bytes into UTF-8, as the host's functions are.
using Convert = long (*)(void* converter, const char* in, std::size_t n, char* out, std::size_t size);

long from_code_page(void* page, const char* in, std::size_t n, char* out, std::size_t size)
{
    return code_page_to_utf8(*static_cast<CodePage*>(page), in, n, out, size);
}

long from_charset(void* charset, const char* in, std::size_t n, char* out, std::size_t size)
{
    return charset_to_utf8(*static_cast<Charset*>(charset), in, n, out, size);
}

bool set_char(ByteChar& c, const char* utf8, long n)
{
    if (n < 1 || n > static_cast<long>(sizeof c.utf8))
        return false;
    c.length = static_cast<unsigned char>(n);
    std::memcpy(c.utf8, utf8, static_cast<std::size_t>(n));
    return true;
}

// Cuts `got` bytes of UTF-8, the conversion of the bytes from `first` on,
// into one character each; false where they are not one a byte.
bool set_run(ByteTable& table, int first, int count, const char* utf8, long got)
{
    long at = 0;
    for (int b = first; b < first + count; ++b) {
        const long k = at < got ? static_cast<long>(utf8_lead_length(static_cast<unsigned char>(utf8[at]))) : 0;
        if (k == 0 || at + k > got || !set_char(table.of[b], utf8 + at, k))
            return false;
        at += k;
    }
    return at == got;
}

// Every byte but zero at once, cut into characters where each byte has
// one; else in runs of 16, and one byte at a time only in a run with a
// byte unused: a code page with a few bytes unused costs a few calls
// more, not one a byte.
void fill_table(ByteTable& table, Convert convert, void* converter)
{
    constexpr int RUN = 16;
    char bytes[256];
    for (int b = 0; b < 256; ++b)
        bytes[b] = static_cast<char>(b);
    char all[4 * 255];
    const long whole = convert(converter, bytes + 1, 255, all, sizeof all);
    if (whole > 0 && set_run(table, 1, 255, all, whole)) {
        table.open = true;
        return;
    }
    for (int first = 1; first < 256; first = (first / RUN + 1) * RUN) {
        const int count = (first / RUN + 1) * RUN - first;
        char utf8[4 * RUN];
        const long got = convert(converter, bytes + first, static_cast<std::size_t>(count), utf8, sizeof utf8);
        if (got > 0 && set_run(table, first, count, utf8, got))
            continue;
        for (int b = first; b < first + count; ++b) {
            char one[8];
            table.of[b] = ByteChar();
            set_char(table.of[b], one, convert(converter, bytes + b, 1, one, sizeof one));
        }
    }
    table.open = true;
}

constexpr int CANDIDATES = sizeof CODE_PAGE_CANDIDATES / sizeof CODE_PAGE_CANDIDATES[0];

// The tables built so far; each is the same for every run, so a process
// that runs the tools again and again builds each once.
struct Tables {
    bool built[CANDIDATES + EDITOR_CHARSETS] = {};
    ByteTable of[CANDIDATES + EDITOR_CHARSETS];   // the code pages, then the editors' character sets
};

Tables& tables()
{
    static Tables kept;
    return kept;
}

} // namespace

void code_page_fill_table(ByteTable& table, CodePage& page)
{
    fill_table(table, from_code_page, &page);
}

const ByteTable& code_page_table(int k)
{
    Tables& t = tables();
    if (!t.built[k]) {
        t.built[k] = true;
        CodePage page;
        if (code_page_open(page, CODE_PAGE_CANDIDATES[k]))
            code_page_fill_table(t.of[k], page);
    }
    return t.of[k];
}

namespace {

struct EditorCharsetName {
    const char* shown;
    const char* host;
};

constexpr EditorCharsetName EDITOR_CHARSET_NAMES[EDITOR_CHARSETS] = {
    {"Latin-1", "ISO-8859-1"},        {"Windows-1252", "CP1252"}, {"Windows-1250", "CP1250"},
    {"Windows-1251", "CP1251"},       {"Windows-1253", "CP1253"}, {"Windows-1254", "CP1254"},
    {"Windows-1255", "CP1255"},       {"Windows-1256", "CP1256"}, {"Windows-1257", "CP1257"},
};

} // namespace

const char* editor_charset_name(EditorCharset charset)
{
    return EDITOR_CHARSET_NAMES[static_cast<int>(charset)].shown;
}

const ByteTable& editor_charset_table(EditorCharset charset)
{
    const int k = CANDIDATES + static_cast<int>(charset);
    Tables& t = tables();
    if (!t.built[k]) {
        t.built[k] = true;
        Charset converter;
        if (charset_open(converter, EDITOR_CHARSET_NAMES[static_cast<int>(charset)].host))
            fill_table(t.of[k], from_charset, &converter);
    }
    return t.of[k];
}
