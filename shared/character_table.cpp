/*
 * Reads a character table from a file into an array of code points indexed by byte, and prints a
 * code page in a form that can be read the same way. table_read passes each raw line to read_line,
 * which picks one of two line forms; both end in take, where clashes are refused. They share one
 * TableRead, whose line number and message buffer serve fail. Bytes the table leaves out are
 * settled after the last line, and only then is the page changed.
 */
#include "character_table.h"

#include "line_text.h"

#include "../host/console.h"
#include "../host/dos_name.h"
#include "../host/text_stream.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr const char NO_MAPPING[] = "not a mapping (0xXX 0xYYYY, 0xXX alone, or XX=c)";
// A format string: its %s is filled with "character" or "byte" before the text goes to fail.
constexpr const char NOT_ONE[] =
    "more than one %s in one entry: the dual-tile and multi-byte entries of game-script tables are not supported";
constexpr std::size_t TABLE_LINE_SIZE = 512;

// What is being read, and where.
struct TableRead {
    const char* file;
    long line = 0;
    long points[256];          // each byte's code point; -1 none, -2 not listed
    long listed_in[256] = {};  // the line that listed each byte
    char* message;
    std::size_t size;
};

// Returns false so that a caller can report and give up in one statement. A message longer than
// the caller's buffer is cut.
bool fail(TableRead& t, const char* what)
{
    std::snprintf(t.message, t.size, "table %s, line %ld: %s", t.file, t.line, what);
    return false;
}


// Reads hex digits at `p` into `value`; their number (at most 9 are read).
int hex_number(const char*& p, long& value)
{
    int digits = 0;
    value = 0;
    // p is the caller's own pointer and ends on the first character not taken. A tenth digit stays
    // there, and the callers refuse the entry.
    for (; hex_digit(*p) >= 0 && digits < 9; ++p, ++digits)
        value = value * 16 + hex_digit(*p);
    return digits;
}

bool blank(char c)
{
    return c == ' ' || c == '\t';
}

const char* skip_blanks(const char* p)
{
    while (blank(*p))
        ++p;
    return p;
}

// The code point of `n` bytes of valid UTF-8 that are one character, or
// -1 where they are more than one.
long code_point(const char* s, std::size_t n)
{
    const unsigned char* u = reinterpret_cast<const unsigned char*>(s);
    // The first byte tells the length, which is reliable only for valid UTF-8; any other n means
    // more than one character.
    const std::size_t k = u[0] < 0x80 ? 1 : u[0] < 0xE0 ? 2 : u[0] < 0xF0 ? 3 : 4;
    if (n != k)
        return -1;
    // The mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for 2, 3 or 4 bytes. C4 8C gives
    // 4, then 4 * 64 + 0x0C = 0x10C.
    long point = k == 1 ? u[0] : u[0] & (0x7F >> k);
    for (std::size_t i = 1; i < k; ++i)
        point = (point << 6) | (u[i] & 0x3F);
    return point;
}

// The one code point of `n` bytes of valid UTF-8 once composed, or -1
// where they are more than one character.
long one_character(const char* s, std::size_t n)
{
    char composed[64];
    // Composing first lets a letter and its combining mark count as one character. A failed
    // conversion, or a result over 64 bytes, also ends as -1.
    long c = host_compose_utf8(s, n, composed, sizeof composed);
    return c > 0 ? code_point(composed, static_cast<std::size_t>(c)) : -1;
}

// Code point `c` in UTF-8 into `out` (5 bytes, zero-terminated).
void utf8_of(long c, char* out)
{
    std::size_t k = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
    static const unsigned char LEAD[] = {0, 0, 0xC0, 0xE0, 0xF0};
    out[k] = '\0';
    // Filled from the back, six bits at a time, so that what is left of c belongs in the lead
    // byte. 0x20AC gives AC, then 82, then E0 | 2 = E2.
    for (std::size_t i = k - 1; i > 0; --i) {
        out[i] = static_cast<char>(0x80 | (c & 0x3F));
        c >>= 6;
    }
    out[0] = static_cast<char>(k == 1 ? c : LEAD[k] | c);
}

// A character that shows nothing, or acts on what follows, on a terminal.
bool invisible(long c)
{
    // The space counts as invisible too, since the range starts below 0x21.
    return c < 0x21 || (c >= 0x7F && c <= 0xA0) || c == 0xAD || (c >= 0x200B && c <= 0x200F) ||
           (c >= 0x2028 && c <= 0x202E) || (c >= 0x2060 && c <= 0x206F) || c == 0xFEFF || c >= 0xE0000;
}

// "U+010C (Č)" for a message; the character itself only where it shows.
const char* character_text(long c, char* out, std::size_t size)
{
    char utf8[8];
    utf8_of(c, utf8);
    std::snprintf(out, size, "U+%04lX (%s)", c, invisible(c) ? "?" : utf8);
    return out;
}

// A byte that ends a line or the listing, or that a record cannot hold.
const char* unlistable(long b)
{
    switch (b) {
    case 0x00: return "NUL";
    case 0x0A: return "a line feed";
    case 0x0D: return "a carriage return";
    case 0x1A: return "Ctrl-Z";
    default: return nullptr;
    }
}

// Takes byte `b` for code point `c` (-1: no character) from the current line.
bool take(TableRead& t, long b, long c)
{
    char what[256], shown[32];
    // A byte listed alone holds -1, not -2, so listing it again is refused as well.
    if (t.points[b] != -2) {
        std::snprintf(what, sizeof what, "byte 0x%02lX is given twice (first in line %ld)", b, t.listed_in[b]);
        return fail(t, what);
    }
    // Such a byte may still be listed as itself or without a character. The next test is the same
    // rule seen from the character's side.
    if (c >= 0 && c != b && unlistable(b)) {
        std::snprintf(what, sizeof what, "byte 0x%02lX is %s, which a listing cannot carry: it stands for no other "
                      "character", b, unlistable(b));
        return fail(t, what);
    }
    if (c >= 0 && c != b && unlistable(c)) {
        std::snprintf(what, sizeof what, "U+%04lX is %s, which a listing cannot carry: no byte but 0x%02lX stands "
                      "for it", c, unlistable(c), c);
        return fail(t, what);
    }
    // A character may belong to one byte only, or converting back would be ambiguous. With c at -1
    // the loop does not run, so many bytes can be without a character.
    for (int other = 0; other < 256 && c >= 0; ++other)
        if (t.points[other] == c) {
            std::snprintf(what, sizeof what, "%s is given twice (first for byte 0x%02X in line %ld)",
                          character_text(c, shown, sizeof shown), other, t.listed_in[other]);
            return fail(t, what);
        }
    t.points[b] = c;
    t.listed_in[b] = t.line;
    return true;
}

// The mapping-file form, "0xXX", "0xXX 0xYYYY", each with an optional comment.
bool mapping_line(TableRead& t, const char* p)
{
    long b = 0, c = 0;
    // read_line has already seen the "0x" that is skipped here.
    p += 2;
    int digits = hex_number(p, b);
    // An even count above two, as in "0x8140", is taken for several bytes and gets its own
    // message; "0x814" is just not a mapping.
    if (digits > 2 && digits % 2 == 0 && (blank(*p) || !*p))
        return fail(t, "more than one byte in one entry: the dual-tile and multi-byte entries of game-script "
                       "tables are not supported");
    if (digits == 0 || digits > 2 || (*p && !blank(*p)))
        return fail(t, NO_MAPPING);
    p = skip_blanks(p);
    if (!*p || *p == '#')
        return take(t, b, -1);
    if (p[0] != '0' || (p[1] != 'x' && p[1] != 'X'))
        return fail(t, NO_MAPPING);
    p += 2;
    digits = hex_number(p, c);
    // A '+' is let through here so that "0x41+0x42" is reported below as more than one character.
    if (digits == 0 || (*p && !blank(*p) && *p != '+'))
        return fail(t, NO_MAPPING);
    const char* after = skip_blanks(p);
    char what[256];
    if (*after == '+' || (after[0] == '0' && (after[1] == 'x' || after[1] == 'X'))) {
        std::snprintf(what, sizeof what, NOT_ONE, "character");
        return fail(t, what);
    }
    if (*after && *after != '#')
        return fail(t, NO_MAPPING);
    // Surrogates are no characters of their own. More than six digits are refused even if the
    // extra ones are leading zeros.
    if (digits > 6 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        std::snprintf(what, sizeof what, "0x%lX is not a Unicode character", c);
        return fail(t, what);
    }
    if (c >= 0x80) {
        // The composed form is what a listing read back holds.
        char utf8[8];
        utf8_of(c, utf8);
        // U+212B becomes U+00C5 here, so take compares composed forms and finds both spellings to
        // be the same character. A code point that composes to several is refused.
        c = one_character(utf8, std::strlen(utf8));
        if (c < 0) {
            std::snprintf(what, sizeof what, NOT_ONE, "character (once composed)");
            return fail(t, what);
        }
    }
    return take(t, b, c);
}

// The table-file form, "XX=c".
bool table_line(TableRead& t, const char* p, std::size_t n)
{
    const char* start = p;
    long b = 0;
    const int digits = hex_number(p, b);
    char what[256];
    if (*p != '=' || digits == 0)
        return fail(t, NO_MAPPING);
    if (digits > 2) {
        std::snprintf(what, sizeof what, NOT_ONE, "byte");
        return fail(t, what);
    }
    ++p;
    // Everything after the '=' is the character, blanks and '#' included: "20= " maps the space,
    // and this form has no comments. For "41=A", rest is 4 - 3 = 1.
    const std::size_t rest = n - static_cast<std::size_t>(p - start);
    if (rest == 0)
        return fail(t, NO_MAPPING);
    // Has to come before one_character, since code_point relies on valid UTF-8.
    if (!utf8_valid(reinterpret_cast<const unsigned char*>(p), rest))
        return fail(t, "not UTF-8");
    const long c = one_character(p, rest);
    if (c < 0) {
        std::snprintf(what, sizeof what, NOT_ONE, "character");
        return fail(t, what);
    }
    return take(t, b, c);
}

bool read_line(TableRead& t, char* line, std::size_t n)
{
    // A byte order mark is skipped on the first line only.
    if (t.line == 1 && n >= 3 && std::memcmp(line, "\xEF\xBB\xBF", 3) == 0) {
        line += 3;
        n -= 3;
    }
    // The raw read keeps carriage returns, so the one of a CR LF line end is taken off here.
    if (n > 0 && line[n - 1] == '\r')
        line[--n] = '\0';
    if (std::strlen(line) != n)
        return fail(t, NO_MAPPING); // a NUL inside the line
    const char* p = skip_blanks(line);
    if (!*p || *p == '#')
        return true;
    // The table form cannot start this way, since 'x' is no hex digit.
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X'))
        return mapping_line(t, p);
    return table_line(t, p, n - static_cast<std::size_t>(p - line));
}

// The file's own name, its last part, in printable ASCII.
void own_name(const char* file, char* out, std::size_t size)
{
    const char* name = file;
    // The last separator wins: "C:\tables\cz.tbl" gives "cz.tbl".
    for (const char* p = file; *p; ++p)
        if (*p == '/' || *p == '\\' || *p == ':')
            name = p + 1;
    std::size_t n = 0;
    for (; name[n] && n + 1 < size; ++n)
        out[n] = name[n] >= 0x20 && name[n] < 0x7F ? name[n] : '?';
    out[n] = '\0';
}

} // namespace

bool table_read(CodePage& page, const char* file, char* message, std::size_t size)
{
    TableRead t;
    t.file = file;
    t.message = message;
    t.size = size;
    // Has to be done before the first line is read: take accepts a byte only while it is at -2.
    for (long& point : t.points)
        point = -2;
    char path[HOST_PATH_SIZE];
    TextInput in;
    if (!map_dos_name(file, path, sizeof path) || !text_open_regular(in, path)) {
        std::snprintf(message, size, "table %s: cannot be read", file);
        return false;
    }
    char line[TABLE_LINE_SIZE];
    long got;
    // Read raw so that a carriage return or Ctrl-Z byte reaches the checks instead of being
    // dropped or ending the table.
    while ((got = text_read_raw_line(in, line, sizeof line)) >= 0) {
        ++t.line;
        // A length of 512 or more means that the line was cut in the buffer.
        if (got >= static_cast<long>(sizeof line))
            return fail(t, NO_MAPPING);
        if (!read_line(t, line, static_cast<std::size_t>(got)))
            return false;
    }
    // The loop ends with -1 both at the end of the file and on a failed read; only this flag tells
    // them apart.
    if (in.failed) {
        std::snprintf(message, size, "table %s: cannot be read", file);
        return false;
    }
    // Bytes 0x00 to 0x7F not listed stand for themselves, unless the table
    // gave their character to another byte.
    for (int b = 0; b < 256; ++b) {
        if (t.points[b] != -2)
            continue;
        t.points[b] = -1;
        if (b >= 0x80)
            continue;
        // Only a listed byte can match: earlier unlisted ones hold their own smaller values, later
        // ones still -2. With "0x80 0x41" and no entry for 0x41, byte 0x41 is refused here.
        for (int other = 0; other < 256; ++other)
            if (t.points[other] == b) {
                char what[256], shown[32];
                // Points the message at the line that took the character, not at the last line
                // read.
                t.line = t.listed_in[other];
                std::snprintf(what, sizeof what, "%s is given twice (byte 0x%02X, which the table does not list, "
                              "stands for itself)", character_text(b, shown, sizeof shown), b);
                return fail(t, what);
            }
        t.points[b] = b;
    }
    char name[sizeof page.table_name];
    own_name(file, name, sizeof name);
    code_page_use_table(page, t.points, name);
    return true;
}

void table_print(CodePage& page)
{
    char line[256];
    int n = std::snprintf(line, sizeof line,
                          "# Code page %d as a character table (give it with --table=FILE): a byte, its\n"
                          "# character's code point, and the character; a byte alone has no character.\n",
                          page.number);
    console_write(line, static_cast<std::size_t>(n));
    for (int b = 0; b < 256; ++b) {
        const char byte = static_cast<char>(b);
        char utf8[8];
        // One byte is held back for the zero put in below.
        const long u = code_page_to_utf8(page, &byte, 1, utf8, sizeof utf8 - 1);
        if (u <= 0) {
            n = std::snprintf(line, sizeof line, "0x%02X\n", b);
        } else {
            utf8[u] = '\0';
            const long c = code_point(utf8, static_cast<std::size_t>(u));
            // An invisible character is left out of the remark, where a line feed, for one, would
            // break the line. The code point alone is enough for mapping_line, which ignores what
            // follows '#'.
            if (invisible(c))
                n = std::snprintf(line, sizeof line, "0x%02X\t0x%04lX\n", b, c);
            else
                n = std::snprintf(line, sizeof line, "0x%02X\t0x%04lX\t# %s\n", b, c, utf8);
        }
        console_write(line, static_cast<std::size_t>(n));
    }
}
