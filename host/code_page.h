// DOS code pages and UTF-8, converted by the host's own converter (iconv
// on POSIX, the code-page calls on Windows), or by a character table the
// user gives, the same on every host. A conversion is exact or refused:
// nothing is ever replaced by a near character.
#pragma once

#include <cstddef>

// The code pages offered where the host converts them (858 where it
// converts 850).
constexpr int CODE_PAGE_CANDIDATES[] = {437, 737, 775, 850, 852, 855, 857, 858, 860, 861, 862, 863, 865, 866, 869};

// Code page 858 is 850 with the euro sign at 0xD5, where 850 has the
// dotless i: built from the host's 850 the same on every host, since some
// (Wine) have no 858 of their own.
constexpr int EURO_CODE_PAGE = 858;
constexpr int EURO_BASE_CODE_PAGE = 850;
constexpr unsigned char EURO_BYTE = 0xD5;

// The number of a page that converts through a character table.
constexpr int TABLE_CODE_PAGE = -1;

// Slots of a table's hash from character to byte: twice its 256 at most.
constexpr int TABLE_SLOTS = 512;

struct CodePage {
    int number = 0;           // 0: none, the bytes are used as they are; TABLE_CODE_PAGE: a table
    void* to_utf8 = nullptr;  // the host converter's state, each way
    void* from_utf8 = nullptr;
    bool by_table = false;    // converts through the table below: a character table's, or 858's
    // A table's conversion: each byte's character in UTF-8 (length 0: it
    // has none), and each character's byte, hashed by code point (-1: a
    // free slot).
    char table_utf8[256][4] = {};
    unsigned char table_length[256] = {};
    long table_points[TABLE_SLOTS] = {};
    unsigned char table_bytes[TABLE_SLOTS] = {};
    char table_name[256] = "";  // the table file's own name, as messages and PO headers give it

    CodePage() = default;
    CodePage(const CodePage&) = delete;
    CodePage& operator=(const CodePage&) = delete;
    ~CodePage();
};

// Opens the conversions for code page `number`; false if it is none of
// CODE_PAGE_CANDIDATES or the host has no converter for it (for 858: for
// 850).
bool code_page_open(CodePage& page, int number);

// Makes `page` convert through a table: `points[b]` is the code point of
// byte b's character, -1 where it has none; no code point comes twice.
// `name` (printable ASCII) names the table in messages.
void code_page_use_table(CodePage& page, const long points[256], const char* name);

// True if `page` converts through a table.
inline bool code_page_is_table(const CodePage& page)
{
    return page.number == TABLE_CODE_PAGE;
}

// What messages call the page: "code page 437", or "the table NAME".
const char* code_page_description(const CodePage& page, char* out, std::size_t size);

// True if `number` is one of CODE_PAGE_CANDIDATES.
bool code_page_candidate(int number);

// Writes the supported code pages, "437, 737, ...", into `out`.
void code_pages_supported(char* out, std::size_t size);

// Converts `n` code-page bytes into UTF-8 in `out` (no terminator);
// returns the length, or -1 if a byte has no character in the code page
// or the result does not fit in `size`.
long code_page_to_utf8(CodePage& page, const char* in, std::size_t n, char* out, std::size_t size);

// True if the `n` bytes are well-formed UTF-8.
bool utf8_valid(const unsigned char* s, std::size_t n);

// The length of the well-formed UTF-8 sequence at `s` (of `n` bytes):
// shortest form, no surrogate, at most U+10FFFF; 0 if none starts there.
std::size_t utf8_sequence_length(const unsigned char* s, std::size_t n);

// The length a UTF-8 sequence that starts with byte `lead` claims, unchecked;
// 0 for a byte that continues one.
std::size_t utf8_lead_length(unsigned char lead);

// True if none of the `n` bytes at `s` is beyond ASCII.
bool all_ascii(const char* s, std::size_t n);

// The characters `n` bytes of UTF-8 begin: a byte each that does not
// continue one.
long utf8_characters(const char* s, std::size_t n);

// The code point of the valid UTF-8 sequence of `k` bytes at `s`.
long utf8_code_point(const unsigned char* s, std::size_t k);

enum class FromUtf8 { Ok, Invalid, NotInCodePage, TooLong };

// The character a conversion refused: its code point, its UTF-8 bytes
// (zero-terminated) and its column in the line, counted in characters
// from 1.
struct Refused {
    long code_point = 0;
    char utf8[5] = {};
    long column = 0;
};

// Converts `n` bytes of UTF-8 into code-page bytes in `out`, with its
// length in `out_n`: the line is first brought to Unicode's composed form
// (NFC), so that an accent typed as a letter and a combining mark becomes
// the code page's accented letter; then every character becomes exactly
// one byte. Invalid for bytes that are not UTF-8; NotInCodePage, with the
// first such character in `refused`, for a character the code page has
// no byte for (or that would become no byte at all); TooLong if the
// result does not fit in `size`.
FromUtf8 code_page_from_utf8(CodePage& page, const char* in, std::size_t n, char* out, std::size_t size,
                             std::size_t& out_n, Refused& refused);

// Reads a line of `n` bytes of valid UTF-8 as code_page_from_utf8 does,
// for a line it refused or found too long, and says all that is wrong
// with it at once: returns its length in code-page bytes (one for each
// character of the composed form, those the code page has no byte for
// included) and puts the characters the code page has no byte for, in
// order, into `refused` (the first `most` of them), with how many there
// are in `count`.
std::size_t code_page_measure(CodePage& page, const char* in, std::size_t n, Refused* refused, std::size_t most,
                              std::size_t& count);

// One byte's character in UTF-8 (a DOS code page or Windows' sets need at
// most three bytes, a character table's may be beyond U+FFFF); length 0
// where the byte has none.
struct ByteChar {
    unsigned char length = 0;
    char utf8[4] = {};
};

// Each byte's character under one reading of bytes.
struct ByteTable {
    bool open = false;   // the host converts this character set
    ByteChar of[256];
};

// Fills `table` with each byte's character in `page` (open already).
void code_page_fill_table(ByteTable& table, CodePage& page);

// The table of code page CODE_PAGE_CANDIDATES[k], not open where the host
// has no converter for it. A pure function of the page: built from the
// host's converter the first time it is asked for, then kept for the
// process.
const ByteTable& code_page_table(int k);

// The character sets an editor may save a DOS file again in: Western
// Europe's first, then Windows' for the other alphabets of DOS's pages.
enum class EditorCharset {
    Latin1, Windows1252, Windows1250, Windows1251, Windows1253, Windows1254, Windows1255, Windows1256, Windows1257
};

constexpr int EDITOR_CHARSETS = static_cast<int>(EditorCharset::Windows1257) + 1;

// What messages call it, and the host's name for it: "Windows-1250", "CP1250".
const char* editor_charset_name(EditorCharset charset);

// The table of one of them, built and kept as code_page_table's.
const ByteTable& editor_charset_table(EditorCharset charset);

// The host's part of code_page_open: opens its converters for code page
// `number`, one of CODE_PAGE_CANDIDATES; false if it has none.
bool host_code_page_open(CodePage& page, int number);

// The host's part of code_page_to_utf8, for a code page it converts.
long host_to_utf8(CodePage& page, const char* in, std::size_t n, char* out, std::size_t size);

// The host's part of it, for the portable code: converts `n` bytes of
// UTF-8 in the composed form into code-page bytes, as the host converter
// does; the length written, -1 for a character it has no byte for, -2 if
// it does not fit in `size`.
long host_from_utf8(CodePage& page, const char* in, std::size_t n, char* out, std::size_t size);

// Brings `n` bytes of valid UTF-8 to the composed form (NFC) in `out`;
// the length, or -1 if it does not fit in `size`.
long host_compose_utf8(const char* in, std::size_t n, char* out, std::size_t size);

// A converter from a named character set (a PO file's charset) to UTF-8;
// UTF-8 itself needs none.
struct Charset {
    bool utf8 = true;
    void* handle = nullptr;   // the host converter's state
    int number = 0;           // a code page number, where the host converts by number

    Charset() = default;
    Charset(const Charset&) = delete;
    Charset& operator=(const Charset&) = delete;
    ~Charset();
};

// True if `name` is UTF-8, however it is spelled.
bool charset_is_utf8(const char* name);

// Opens the conversion from character set `name`; false if the host has
// no converter for it.
bool charset_open(Charset& charset, const char* name);

// Converts `n` bytes into UTF-8 in `out`; the length, or -1 if they are
// not of the character set or do not fit in `size`.
long charset_to_utf8(Charset& charset, const char* in, std::size_t n, char* out, std::size_t size);
