/*
 * Reads a character table, a text file that gives the bytes of a code page their characters, into
 * a CodePage; prints a page in a form it can read; and identifies a table by a digest. table_read
 * hands each line through read_line to mapping_line or table_line, and both enter their pair
 * through take into one shared TableRead. The first refusal ends the read with a single message,
 * and the page is changed only after the lines and the defaults for unlisted bytes have passed.
 * Characters are held in composed form (NFC), because a listing is read back composed.
 * table_header_value and table_header_digest write and take apart the same "name; digest=" string.
 */
#include "character_table.h"

#include "line_text.h"

#include "../host/console.h"
#include "../host/digest.h"
#include "../host/dos_name.h"
#include "../host/text_stream.h"

#include <cstdio>
#include <cstring>

namespace {

// Also the answer to a line that is too long or has a NUL inside it, so the wording has to fit
// more than a wrong syntax.
constexpr const char NO_MAPPING[] = "not a mapping (0xXX 0xYYYY, 0xXX alone, or XX=c)";
// A format string, not a finished message: its one %s takes "byte" or "character", so it goes
// through snprintf before fail.
constexpr const char NOT_ONE[] =
    "more than one %s in one entry: the dual-tile and multi-byte entries of game-script tables are not supported";
constexpr std::size_t TABLE_LINE_SIZE = 512;
// Written by table_header_value and searched for by table_header_digest; both use this one
// constant so that the two cannot drift apart.
constexpr const char DIGEST_PARAMETER[] = "; digest=";

// Unicode 14.0's combining marks, general category M: ranges in order.
constexpr long COMBINING_MARKS[][2] = {
    {0x300, 0x36F}, {0x483, 0x489}, {0x591, 0x5BD}, {0x5BF, 0x5BF}, {0x5C1, 0x5C2}, {0x5C4, 0x5C5}, {0x5C7, 0x5C7},
    {0x610, 0x61A}, {0x64B, 0x65F}, {0x670, 0x670}, {0x6D6, 0x6DC}, {0x6DF, 0x6E4}, {0x6E7, 0x6E8}, {0x6EA, 0x6ED},
    {0x711, 0x711}, {0x730, 0x74A}, {0x7A6, 0x7B0}, {0x7EB, 0x7F3}, {0x7FD, 0x7FD}, {0x816, 0x819}, {0x81B, 0x823},
    {0x825, 0x827}, {0x829, 0x82D}, {0x859, 0x85B}, {0x898, 0x89F}, {0x8CA, 0x8E1}, {0x8E3, 0x903}, {0x93A, 0x93C},
    {0x93E, 0x94F}, {0x951, 0x957}, {0x962, 0x963}, {0x981, 0x983}, {0x9BC, 0x9BC}, {0x9BE, 0x9C4}, {0x9C7, 0x9C8},
    {0x9CB, 0x9CD}, {0x9D7, 0x9D7}, {0x9E2, 0x9E3}, {0x9FE, 0x9FE}, {0xA01, 0xA03}, {0xA3C, 0xA3C}, {0xA3E, 0xA42},
    {0xA47, 0xA48}, {0xA4B, 0xA4D}, {0xA51, 0xA51}, {0xA70, 0xA71}, {0xA75, 0xA75}, {0xA81, 0xA83}, {0xABC, 0xABC},
    {0xABE, 0xAC5}, {0xAC7, 0xAC9}, {0xACB, 0xACD}, {0xAE2, 0xAE3}, {0xAFA, 0xAFF}, {0xB01, 0xB03}, {0xB3C, 0xB3C},
    {0xB3E, 0xB44}, {0xB47, 0xB48}, {0xB4B, 0xB4D}, {0xB55, 0xB57}, {0xB62, 0xB63}, {0xB82, 0xB82}, {0xBBE, 0xBC2},
    {0xBC6, 0xBC8}, {0xBCA, 0xBCD}, {0xBD7, 0xBD7}, {0xC00, 0xC04}, {0xC3C, 0xC3C}, {0xC3E, 0xC44}, {0xC46, 0xC48},
    {0xC4A, 0xC4D}, {0xC55, 0xC56}, {0xC62, 0xC63}, {0xC81, 0xC83}, {0xCBC, 0xCBC}, {0xCBE, 0xCC4}, {0xCC6, 0xCC8},
    {0xCCA, 0xCCD}, {0xCD5, 0xCD6}, {0xCE2, 0xCE3}, {0xD00, 0xD03}, {0xD3B, 0xD3C}, {0xD3E, 0xD44}, {0xD46, 0xD48},
    {0xD4A, 0xD4D}, {0xD57, 0xD57}, {0xD62, 0xD63}, {0xD81, 0xD83}, {0xDCA, 0xDCA}, {0xDCF, 0xDD4}, {0xDD6, 0xDD6},
    {0xDD8, 0xDDF}, {0xDF2, 0xDF3}, {0xE31, 0xE31}, {0xE34, 0xE3A}, {0xE47, 0xE4E}, {0xEB1, 0xEB1}, {0xEB4, 0xEBC},
    {0xEC8, 0xECD}, {0xF18, 0xF19}, {0xF35, 0xF35}, {0xF37, 0xF37}, {0xF39, 0xF39}, {0xF3E, 0xF3F}, {0xF71, 0xF84},
    {0xF86, 0xF87}, {0xF8D, 0xF97}, {0xF99, 0xFBC}, {0xFC6, 0xFC6}, {0x102B, 0x103E}, {0x1056, 0x1059},
    {0x105E, 0x1060}, {0x1062, 0x1064}, {0x1067, 0x106D}, {0x1071, 0x1074}, {0x1082, 0x108D}, {0x108F, 0x108F},
    {0x109A, 0x109D}, {0x135D, 0x135F}, {0x1712, 0x1715}, {0x1732, 0x1734}, {0x1752, 0x1753}, {0x1772, 0x1773},
    {0x17B4, 0x17D3}, {0x17DD, 0x17DD}, {0x180B, 0x180D}, {0x180F, 0x180F}, {0x1885, 0x1886}, {0x18A9, 0x18A9},
    {0x1920, 0x192B}, {0x1930, 0x193B}, {0x1A17, 0x1A1B}, {0x1A55, 0x1A5E}, {0x1A60, 0x1A7C}, {0x1A7F, 0x1A7F},
    {0x1AB0, 0x1ACE}, {0x1B00, 0x1B04}, {0x1B34, 0x1B44}, {0x1B6B, 0x1B73}, {0x1B80, 0x1B82}, {0x1BA1, 0x1BAD},
    {0x1BE6, 0x1BF3}, {0x1C24, 0x1C37}, {0x1CD0, 0x1CD2}, {0x1CD4, 0x1CE8}, {0x1CED, 0x1CED}, {0x1CF4, 0x1CF4},
    {0x1CF7, 0x1CF9}, {0x1DC0, 0x1DFF}, {0x20D0, 0x20F0}, {0x2CEF, 0x2CF1}, {0x2D7F, 0x2D7F}, {0x2DE0, 0x2DFF},
    {0x302A, 0x302F}, {0x3099, 0x309A}, {0xA66F, 0xA672}, {0xA674, 0xA67D}, {0xA69E, 0xA69F}, {0xA6F0, 0xA6F1},
    {0xA802, 0xA802}, {0xA806, 0xA806}, {0xA80B, 0xA80B}, {0xA823, 0xA827}, {0xA82C, 0xA82C}, {0xA880, 0xA881},
    {0xA8B4, 0xA8C5}, {0xA8E0, 0xA8F1}, {0xA8FF, 0xA8FF}, {0xA926, 0xA92D}, {0xA947, 0xA953}, {0xA980, 0xA983},
    {0xA9B3, 0xA9C0}, {0xA9E5, 0xA9E5}, {0xAA29, 0xAA36}, {0xAA43, 0xAA43}, {0xAA4C, 0xAA4D}, {0xAA7B, 0xAA7D},
    {0xAAB0, 0xAAB0}, {0xAAB2, 0xAAB4}, {0xAAB7, 0xAAB8}, {0xAABE, 0xAABF}, {0xAAC1, 0xAAC1}, {0xAAEB, 0xAAEF},
    {0xAAF5, 0xAAF6}, {0xABE3, 0xABEA}, {0xABEC, 0xABED}, {0xFB1E, 0xFB1E}, {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F},
    {0x101FD, 0x101FD}, {0x102E0, 0x102E0}, {0x10376, 0x1037A}, {0x10A01, 0x10A03}, {0x10A05, 0x10A06},
    {0x10A0C, 0x10A0F}, {0x10A38, 0x10A3A}, {0x10A3F, 0x10A3F}, {0x10AE5, 0x10AE6}, {0x10D24, 0x10D27},
    {0x10EAB, 0x10EAC}, {0x10F46, 0x10F50}, {0x10F82, 0x10F85}, {0x11000, 0x11002}, {0x11038, 0x11046},
    {0x11070, 0x11070}, {0x11073, 0x11074}, {0x1107F, 0x11082}, {0x110B0, 0x110BA}, {0x110C2, 0x110C2},
    {0x11100, 0x11102}, {0x11127, 0x11134}, {0x11145, 0x11146}, {0x11173, 0x11173}, {0x11180, 0x11182},
    {0x111B3, 0x111C0}, {0x111C9, 0x111CC}, {0x111CE, 0x111CF}, {0x1122C, 0x11237}, {0x1123E, 0x1123E},
    {0x112DF, 0x112EA}, {0x11300, 0x11303}, {0x1133B, 0x1133C}, {0x1133E, 0x11344}, {0x11347, 0x11348},
    {0x1134B, 0x1134D}, {0x11357, 0x11357}, {0x11362, 0x11363}, {0x11366, 0x1136C}, {0x11370, 0x11374},
    {0x11435, 0x11446}, {0x1145E, 0x1145E}, {0x114B0, 0x114C3}, {0x115AF, 0x115B5}, {0x115B8, 0x115C0},
    {0x115DC, 0x115DD}, {0x11630, 0x11640}, {0x116AB, 0x116B7}, {0x1171D, 0x1172B}, {0x1182C, 0x1183A},
    {0x11930, 0x11935}, {0x11937, 0x11938}, {0x1193B, 0x1193E}, {0x11940, 0x11940}, {0x11942, 0x11943},
    {0x119D1, 0x119D7}, {0x119DA, 0x119E0}, {0x119E4, 0x119E4}, {0x11A01, 0x11A0A}, {0x11A33, 0x11A39},
    {0x11A3B, 0x11A3E}, {0x11A47, 0x11A47}, {0x11A51, 0x11A5B}, {0x11A8A, 0x11A99}, {0x11C2F, 0x11C36},
    {0x11C38, 0x11C3F}, {0x11C92, 0x11CA7}, {0x11CA9, 0x11CB6}, {0x11D31, 0x11D36}, {0x11D3A, 0x11D3A},
    {0x11D3C, 0x11D3D}, {0x11D3F, 0x11D45}, {0x11D47, 0x11D47}, {0x11D8A, 0x11D8E}, {0x11D90, 0x11D91},
    {0x11D93, 0x11D97}, {0x11EF3, 0x11EF6}, {0x16AF0, 0x16AF4}, {0x16B30, 0x16B36}, {0x16F4F, 0x16F4F},
    {0x16F51, 0x16F87}, {0x16F8F, 0x16F92}, {0x16FE4, 0x16FE4}, {0x16FF0, 0x16FF1}, {0x1BC9D, 0x1BC9E},
    {0x1CF00, 0x1CF2D}, {0x1CF30, 0x1CF46}, {0x1D165, 0x1D169}, {0x1D16D, 0x1D172}, {0x1D17B, 0x1D182},
    {0x1D185, 0x1D18B}, {0x1D1AA, 0x1D1AD}, {0x1D242, 0x1D244}, {0x1DA00, 0x1DA36}, {0x1DA3B, 0x1DA6C},
    {0x1DA75, 0x1DA75}, {0x1DA84, 0x1DA84}, {0x1DA9B, 0x1DA9F}, {0x1DAA1, 0x1DAAF}, {0x1E000, 0x1E006},
    {0x1E008, 0x1E018}, {0x1E01B, 0x1E021}, {0x1E023, 0x1E024}, {0x1E026, 0x1E02A}, {0x1E130, 0x1E136},
    {0x1E2AE, 0x1E2AE}, {0x1E2EC, 0x1E2EF}, {0x1E8D0, 0x1E8D6}, {0x1E944, 0x1E94A}, {0xE0100, 0xE01EF},
};

// What is being read, and where.
struct TableRead {
    const char* file;          // as the messages name it
    // Counts from 1 once reading starts. table_read sets it back to an earlier line when the clash
    // it reports comes from there.
    long line = 0;
    long points[256];          // each byte's code point; -1 none, -2 not listed
    // Meaningful only for a byte whose entry in `points` has been taken; 0 until then.
    long listed_in[256] = {};  // the line that listed each byte
    // The caller's buffer of `size` bytes, filled by fail.
    char* message;
    std::size_t size;
};

// Returns false in each case, so that a caller can report and refuse in one statement, `return
// fail(t, ...)`. `what` is printed as text, not used as a format, and must not lie in t.message,
// which is being written.
bool fail(TableRead& t, const char* what)
{
    std::snprintf(t.message, t.size, "table %s, line %ld: %s", t.file, t.line, what);
    return false;
}


// Reads hex digits at `p` into `value`; their number (at most 9 are read).
int hex_number(const char*& p, long& value)
{
    // Moves the caller's pointer past the digits. What follows them is the caller's to check:
    // after a tenth digit the pointer rests on that digit, which is neither blank nor '=', and so
    // the entry is refused. With no digit at all the value is 0 and the result 0, which tells "0x"
    // from "0x0".
    int digits = 0;
    value = 0;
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
    // The lead byte alone gives the length, which is enough because the input is valid UTF-8. At
    // least one byte must be there, as u[0] is read before `n` is looked at.
    const std::size_t k = u[0] < 0x80 ? 1 : u[0] < 0xE0 ? 2 : u[0] < 0xF0 ? 3 : 4;
    if (n != k)
        return -1;
    // The shift leaves the lead byte's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for
    // four. For C4 8C, 0xC4 & 0x1F is 4, and 4 << 6 | 0x0C is 0x10C.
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
    // Composing first lets a letter and its accent count as one: 43 CC 8C (C and a combining
    // caron) becomes C4 8C, U+010C. A result of 0 or less, be it a failure or nothing, ends as -1,
    // the same as several characters.
    long c = host_compose_utf8(s, n, composed, sizeof composed);
    return c > 0 ? code_point(composed, static_cast<std::size_t>(c)) : -1;
}

// Code point `c` in UTF-8 into `out` (5 bytes, zero-terminated).
void utf8_of(long c, char* out)
{
    std::size_t k = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
    // Indexed by the length in bytes; the entries for 0 and 1 are fillers, as a single byte has no
    // lead bits.
    static const unsigned char LEAD[] = {0, 0, 0xC0, 0xE0, 0xF0};
    out[k] = '\0';
    // Fills from the end, taking six bits at a time, so that what is left of `c` belongs in the
    // lead byte. U+20AC gives AC, then 82, and the remaining 2 makes the lead E2.
    for (std::size_t i = k - 1; i > 0; --i) {
        out[i] = static_cast<char>(0x80 | (c & 0x3F));
        c >>= 6;
    }
    out[0] = static_cast<char>(k == 1 ? c : LEAD[k] | c);
}

// A character that shows nothing, or acts on what follows, on a terminal.
bool invisible(long c)
{
    // The space counts as invisible too, since c < 0x21 includes it; a message then shows "?" and
    // table_print leaves out the character.
    return c < 0x21 || (c >= 0x7F && c <= 0xA0) || c == 0xAD || (c >= 0x200B && c <= 0x200F) ||
           (c >= 0x2028 && c <= 0x202E) || (c >= 0x2060 && c <= 0x206F) || c == 0xFEFF || c >= 0xE0000;
}

// "U+010C (Č)" for a message; the character itself only where it shows.
const char* character_text(long c, char* out, std::size_t size)
{
    char utf8[8];
    utf8_of(c, utf8);
    std::snprintf(out, size, "U+%04lX (%s)", c, invisible(c) ? "?" : utf8);
    // Returns `out` so that a call can stand among the arguments of snprintf. Two calls in one
    // statement need two buffers, as refuse_uncomposed has with `shown` and `as`.
    return out;
}

// A byte that ends a line or the listing, or that a record cannot hold.
const char* unlistable(long b)
{
    // Asked of bytes and of code points alike: take uses it for both sides of a pair. The result
    // is a phrase for the message, or null where there is no objection.
    switch (b) {
    case 0x00: return "NUL";
    case 0x0A: return "a line feed";
    case 0x0D: return "a carriage return";
    case 0x1A: return "Ctrl-Z";
    default: return nullptr;
    }
}

// True if code point `c` is in COMBINING_MARKS.
bool combining_mark(long c)
{
    constexpr std::size_t RANGES = sizeof COMBINING_MARKS / sizeof COMBINING_MARKS[0];
    std::size_t low = 0, high = RANGES;
    // Finds the first range whose end is not below `c`; this relies on the ranges being in rising
    // order and apart from each other, so a new one must go in its place. U+048A passes {0x483,
    // 0x489} and lands on {0x591, 0x5BD}; it lies below that start, so it is no mark. Past the
    // last range, `low` equals RANGES and must not be used as an index.
    while (low < high) {
        const std::size_t mid = (low + high) / 2;
        if (c > COMBINING_MARKS[mid][1])
            low = mid + 1;
        else
            high = mid;
    }
    return low < RANGES && c >= COMBINING_MARKS[low][0];
}

// True if `c` is a conjoining Hangul letter, which composes with the
// letters around it into a syllable.
bool conjoining_jamo(long c)
{
    // These are letters, not marks, so COMBINING_MARKS does not have them, yet U+1100 followed by
    // U+1161 composes to U+AC00.
    return (c >= 0x1100 && c <= 0x11FF) || (c >= 0xA960 && c <= 0xA97F) || (c >= 0xD7B0 && c <= 0xD7FF);
}

// True if the host's composition changes the `n` bytes of UTF-8 at `s`.
bool composition_changes(const char* s, std::size_t n)
{
    char composed[32];
    const long c = host_compose_utf8(s, n, composed, sizeof composed);
    // A result of another length, a failure included, counts as a change, and the length is
    // compared first so that memcmp looks at `n` bytes that were really written.
    return c != static_cast<long>(n) || std::memcmp(s, composed, n) != 0;
}

// True if the host's composition moves code point `c` past U+05B0, a mark
// of class 10 that combines with nothing, on either side: as it moves any
// character of a class but 0. The host's data may know marks of a later
// Unicode than COMBINING_MARKS.
bool reordered(long c)
{
    // Built as mark, character, mark: `pair` starts at the first mark and `one` at the character.
    // The first k + 2 bytes from each give the two orders to test without a second buffer.
    char pair[16] = "\xD6\xB0";
    char* one = pair + 2;
    utf8_of(c, one);
    const std::size_t k = std::strlen(one);
    // Overwrites the terminator utf8_of has put there; from here on lengths are passed and not
    // searched for.
    std::memcpy(one + k, "\xD6\xB0", 2);
    // Canonical order sorts neighbouring marks by rising class. A class below 10 moves when it
    // follows U+05B0, one above 10 when it precedes it, so both orders have to be tried.
    return composition_changes(pair, k + 2) || composition_changes(one, k + 2);
}

// Refuses code point `c` as written for a byte, where the composed form a
// listing is read back in would not keep it: `composed` is what it makes
// of it (`c` itself for a character written in several code points).
bool refuse_uncomposed(TableRead& t, long c, long composed)
{
    char what[256], shown[32], as[32];
    const bool jamo = conjoining_jamo(c);
    // This test comes before the comparison with `composed`, so that a mark which itself composes
    // to another mark, as U+0340 does to U+0300, is reported as a mark and the user is not told to
    // give the other one. reordered is given the composed form, as a character that merely has
    // another composed form is the next test's case.
    if (jamo || combining_mark(c) || reordered(composed)) {
        // Shown on a dotted circle, as a mark alone is.
        char mark[8];
        utf8_of(c, mark);
        std::snprintf(what, sizeof what, "U+%04lX (\xE2\x97\x8C%s) is a %s: a listing read back composes it with "
                      "the character before it (NFC), so no byte can stand for it alone", c,
                      invisible(c) ? "?" : mark, jamo ? "conjoining Hangul letter" : "combining mark");
        return fail(t, what);
    }
    // U+212B, the angstrom sign, composes to U+00C5: reading a listing back would bring a
    // character the table does not have, so the message names the one to give.
    if (composed != c) {
        std::snprintf(what, sizeof what, "%s is not in the composed form (NFC) a listing is read back in, which "
                      "makes it %s: give that character", character_text(c, shown, sizeof shown),
                      character_text(composed, as, sizeof as));
        return fail(t, what);
    }
    return true;
}

// Takes byte `b` for code point `c` (-1: no character) from the current line.
bool take(TableRead& t, long b, long c)
{
    char what[256], shown[32];
    // A byte listed without a character holds -1, not -2, so listing it again is refused as well.
    // `b` is used as an index unchecked: both callers let through at most two hex digits, 0 to
    // 255.
    if (t.points[b] != -2) {
        std::snprintf(what, sizeof what, "byte 0x%02lX is given twice (first in line %ld)", b, t.listed_in[b]);
        return fail(t, what);
    }
    // Such a byte may stand for itself or for no character. 0x0A with U+000A passes, 0x0A with
    // U+25D9 does not.
    if (c >= 0 && c != b && unlistable(b)) {
        std::snprintf(what, sizeof what, "byte 0x%02lX is %s, which a listing cannot carry: it stands for no other "
                      "character", b, unlistable(b));
        return fail(t, what);
    }
    // The same rule from the other side: 0x85 with U+000A is refused, as the character would end
    // the listing's line.
    if (c >= 0 && c != b && unlistable(c)) {
        std::snprintf(what, sizeof what, "U+%04lX is %s, which a listing cannot carry: no byte but 0x%02lX stands "
                      "for it", c, unlistable(c), c);
        return fail(t, what);
    }
    // Keeps a character from belonging to two bytes, which would leave no single byte to turn it
    // back into. With `c` at -1 the loop does not run, so any number of bytes may be without a
    // character.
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
    // Skips the "0x" that read_line has already seen.
    p += 2;
    int digits = hex_number(p, b);
    // An even number of digits above two is whole bytes, as in "0x8140", and gets the more helpful
    // message; "0x814" falls to the general one below.
    if (digits > 2 && digits % 2 == 0 && (blank(*p) || !*p))
        return fail(t, "more than one byte in one entry: the dual-tile and multi-byte entries of game-script "
                       "tables are not supported");
    if (digits == 0 || digits > 2 || (*p && !blank(*p)))
        return fail(t, NO_MAPPING);
    p = skip_blanks(p);
    // The byte alone, or with a comment after it, is listed as having no character. For a byte
    // below 0x80 that differs from leaving it out, which makes it stand for itself.
    if (!*p || *p == '#')
        return take(t, b, -1);
    if (p[0] != '0' || (p[1] != 'x' && p[1] != 'X'))
        return fail(t, NO_MAPPING);
    p += 2;
    digits = hex_number(p, c);
    // A '+' may touch the digits, so that "0x41+0x300" gets past here and is named below as more
    // than one character.
    if (digits == 0 || (*p && !blank(*p) && *p != '+'))
        return fail(t, NO_MAPPING);
    const char* after = skip_blanks(p);
    char what[256];
    if (*after == '+' || (after[0] == '0' && (after[1] == 'x' || after[1] == 'X'))) {
        std::snprintf(what, sizeof what, NOT_ONE, "character");
        return fail(t, what);
    }
    // After the code point there may be a comment and nothing else; a character written there
    // without '#' is refused.
    if (*after && *after != '#')
        return fail(t, NO_MAPPING);
    // 0xD800 to 0xDFFF are the surrogates, which UTF-8 cannot hold; they must be stopped before
    // utf8_of encodes `c`.
    if (digits > 6 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        std::snprintf(what, sizeof what, "0x%lX is not a Unicode character", c);
        return fail(t, what);
    }
    if (c < 0x80)
        return take(t, b, c); // ASCII is composed and combines with nothing
    // The composed form is what a listing read back holds.
    char utf8[8];
    utf8_of(c, utf8);
    const long composed = one_character(utf8, std::strlen(utf8));
    // Some single code points compose to several: U+0958 becomes U+0915 and U+093C, for which a
    // byte has no room.
    if (composed < 0) {
        std::snprintf(what, sizeof what, NOT_ONE, "character (once composed)");
        return fail(t, what);
    }
    // `c` can be taken as written, because refuse_uncomposed lets it pass only where it equals
    // `composed`.
    return refuse_uncomposed(t, c, composed) && take(t, b, c);
}

// The table-file form, "XX=c".
bool table_line(TableRead& t, const char* p, std::size_t n)
{
    // Kept because hex_number moves `p`; the length of the rest is counted from here. In "80="
    // with a three-byte character, n is 6, p has moved by 3, and 3 bytes remain.
    const char* start = p;
    long b = 0;
    const int digits = hex_number(p, b);
    char what[256];
    // One digit is enough here: "9=" names byte 0x09.
    if (*p != '=' || digits == 0)
        return fail(t, NO_MAPPING);
    if (digits > 2) {
        std::snprintf(what, sizeof what, NOT_ONE, "byte");
        return fail(t, what);
    }
    ++p;
    // What follows the '=' is the character, whole: this form has no comments and no trailing
    // blanks. "23=#" gives the number sign and "20= " a space, while a blank after a character
    // makes two characters and is refused.
    const std::size_t rest = n - static_cast<std::size_t>(p - start);
    if (rest == 0)
        return fail(t, NO_MAPPING);
    // Must come before one_character and code_point, which take valid UTF-8 for granted.
    if (!utf8_valid(reinterpret_cast<const unsigned char*>(p), rest))
        return fail(t, "not UTF-8 (saved in another character set?): save the table as UTF-8");
    const long c = one_character(p, rest);
    if (c < 0) {
        std::snprintf(what, sizeof what, NOT_ONE, "character");
        return fail(t, what);
    }
    // One code point as written must be the one composed; several are
    // taken composed, as a listing line is.
    const long written = code_point(p, rest);
    // Where several code points were written, `written` is -1 and the composed character is passed
    // for both, so the comparison in refuse_uncomposed passes but its test for marks and Hangul
    // letters still applies.
    return refuse_uncomposed(t, written >= 0 ? written : c, c) && take(t, b, c);
}

bool read_line(TableRead& t, char* line, std::size_t n)
{
    // A byte order mark, as some editors put before UTF-8 text. It is looked for in the first line
    // alone and removed before the first character decides the form of the line.
    if (t.line == 1 && n >= 3 && std::memcmp(line, "\xEF\xBB\xBF", 3) == 0) {
        line += 3;
        n -= 3;
    }
    // Drops the carriage return of a CR LF line end, which would otherwise count as part of the
    // character in the "XX=c" form.
    if (n > 0 && line[n - 1] == '\r')
        line[--n] = '\0';
    // The parsers below stop at a zero byte, so a NUL inside the line would hide what follows it.
    if (std::strlen(line) != n)
        return fail(t, NO_MAPPING); // a NUL inside the line
    const char* p = skip_blanks(line);
    if (!*p || *p == '#')
        return true;
    // The two forms cannot be confused: 'x' is no hex digit, so "0x" cannot begin a "XX=c" entry.
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X'))
        return mapping_line(t, p);
    return table_line(t, p, n - static_cast<std::size_t>(p - line));
}

// The file's own name, its last part, in printable ASCII.
void own_name(const char* file, char* out, std::size_t size)
{
    // Both slashes and the drive's colon separate, so "C:\TABLES\MY.TBL" gives "MY.TBL".
    const char* name = file;
    for (const char* p = file; *p; ++p)
        if (*p == '/' || *p == '\\' || *p == ':')
            name = p + 1;
    std::size_t n = 0;
    for (; name[n] && n + 1 < size; ++n)
        out[n] = name[n] >= 0x20 && name[n] < 0x7F ? name[n] : '?';
    out[n] = '\0';
}

} // namespace

bool table_read(CodePage& page, const char* file, const char* shown, char* message, std::size_t size)
{
    TableRead t;
    t.file = shown;
    t.message = message;
    t.size = size;
    // Has to be done before the first line, as take accepts a byte only while its entry is -2.
    for (long& point : t.points)
        point = -2;
    char path[HOST_PATH_SIZE];
    TextInput in;
    if (!map_dos_name(file, path, sizeof path) || !text_open_regular(in, path)) {
        std::snprintf(message, size, "table %s: cannot be read", shown);
        return false;
    }
    char line[TABLE_LINE_SIZE];
    long got;
    while ((got = text_read_raw_line(in, line, sizeof line)) >= 0) {
        ++t.line;
        // The length returned reached the buffer's size, so the line did not fit; it is refused,
        // not read in part.
        if (got >= static_cast<long>(sizeof line))
            return fail(t, NO_MAPPING);
        if (!read_line(t, line, static_cast<std::size_t>(got)))
            return false;
    }
    // A negative result ends the loop at the end of the file and on a read error alike; without
    // this test a table cut short by an error would be accepted.
    if (in.failed) {
        std::snprintf(message, size, "table %s: cannot be read", shown);
        return false;
    }
    // Bytes 0x00 to 0x7F not listed stand for themselves, unless the table
    // gave their character to another byte.
    for (int b = 0; b < 256; ++b) {
        if (t.points[b] != -2)
            continue;
        // A byte from 0x80 up that is not listed has no character and stays at -1.
        t.points[b] = -1;
        if (b >= 0x80)
            continue;
        // A table with "0x80 0x0041" that does not list 0x41 is refused here, as both bytes would
        // be "A". A line "0x41" alone frees the character, because its entry is then -1 and the
        // loop has skipped it. Lower bytes filled in earlier hold their own value and cannot
        // match, so `other` is a listed byte and its line number is good.
        for (int other = 0; other < 256; ++other)
            if (t.points[other] == b) {
                char what[256], shown[32];
                t.line = t.listed_in[other];
                std::snprintf(what, sizeof what, "%s is given twice (byte 0x%02X, which the table does not list, "
                              "stands for itself)", character_text(b, shown, sizeof shown), b);
                return fail(t, what);
            }
        t.points[b] = b;
    }
    char name[sizeof page.table_name];
    own_name(file, name, sizeof name);
    // The first change to `page`: each refusal above returns before it, so a bad table leaves the
    // page as it was.
    code_page_use_table(page, t.points, name);
    return true;
}

void table_print(CodePage& page)
{
    char line[256];
    // snprintf returns the length the text would have had uncut, and console_write is given that
    // number, so `line` must stay large enough for any longer wording.
    int n = std::snprintf(line, sizeof line,
                          "# Code page %d as a character table (give it with --table=FILE): a byte, its\n"
                          "# character's code point, and the character; a byte alone has no character.\n",
                          page.number);
    console_write(line, static_cast<std::size_t>(n));
    for (int b = 0; b < 256; ++b) {
        const char byte = static_cast<char>(b);
        char utf8[8];
        // One byte is held back for the terminator set below.
        const long u = code_page_to_utf8(page, &byte, 1, utf8, sizeof utf8 - 1);
        if (u <= 0) {
            // Written out, not left out: a byte below 0x80 missing from the table would be read as
            // standing for itself.
            n = std::snprintf(line, sizeof line, "0x%02X\n", b);
        } else {
            utf8[u] = '\0';
            const long c = code_point(utf8, static_cast<std::size_t>(u));
            // The code point alone is enough for mapping_line; the character is just a comment,
            // and a control character printed there would act on the terminal or break the line.
            if (invisible(c))
                n = std::snprintf(line, sizeof line, "0x%02X\t0x%04lX\n", b, c);
            else
                n = std::snprintf(line, sizeof line, "0x%02X\t0x%04lX\t# %s\n", b, c, utf8);
        }
        console_write(line, static_cast<std::size_t>(n));
    }
}

std::uint64_t table_digest(const CodePage& page)
{
    std::uint64_t h = DIGEST_START;
    for (int b = 0; b < 256; ++b) {
        const std::size_t k = page.table_length[b];
        // 0xFFFFFFFF marks a byte without a character; it lies above the last code point,
        // 0x10FFFF, so it cannot be mistaken for one.
        const unsigned long c = k ? static_cast<unsigned long>(
                                        utf8_code_point(reinterpret_cast<const unsigned char*>(page.table_utf8[b]), k))
                                  : 0xFFFFFFFFUL;
        // Split low byte first by shifts, so that the digest does not depend on the machine's byte
        // order or the size of its long. U+20AC goes in as AC 20 00 00. The table's name is not
        // part of it: a renamed table keeps its digest.
        const unsigned char bytes[4] = {static_cast<unsigned char>(c), static_cast<unsigned char>(c >> 8),
                                        static_cast<unsigned char>(c >> 16), static_cast<unsigned char>(c >> 24)};
        h = digest_more(h, bytes, sizeof bytes);
    }
    return h;
}

void table_header_value(const CodePage& page, char* out, std::size_t size)
{
    // The digest is padded with zeros to 16 digits, the exact number table_header_digest asks for.
    std::snprintf(out, size, "%s%s%016llx", page.table_name, DIGEST_PARAMETER,
                  static_cast<unsigned long long>(table_digest(page)));
}

bool table_header_digest(char* value, std::uint64_t& digest)
{
    char* at = nullptr;
    // Looks for the last occurrence, since the name before it may itself contain "; digest=".
    for (char* p = std::strstr(value, DIGEST_PARAMETER); p; p = std::strstr(p + 1, DIGEST_PARAMETER))
        at = p;
    if (!at)
        return false;
    // The array's size counts its terminator, hence the 1 taken off.
    const char* hex = at + sizeof DIGEST_PARAMETER - 1;
    digest = 0;
    int digits = 0;
    for (; hex_digit(hex[digits]) >= 0; ++digits)
        digest = digest * 16 + static_cast<std::uint64_t>(hex_digit(hex[digits]));
    // Needs exactly 16 digits with nothing after them. More digits would have pushed the first
    // ones out of the 64 bits, and are refused by their number. `digest` has been overwritten by
    // now, so a caller must not use it after a false result.
    if (digits != 16 || hex[digits])
        return false;
    *at = '\0';
    return true;
}
