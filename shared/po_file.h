// PO files, the format of GNU gettext and of the translation tools built
// around it: entries of a context (msgctxt, here the record number), a
// source text (msgid) and its translation (msgstr), with comments and
// flags before them. Both are read and written here as text, line by
// line; the programs do the files.
#pragma once

#include <cstddef>

// The longest string an entry may hold once its escapes are read: a text
// of a record in UTF-8 with room to spare.
constexpr std::size_t PO_STRING_SIZE = 2048;

// Writes `text` (`n` bytes) as a PO string, quotes and escapes included,
// into `out` (`size` bytes, zero-terminated); its length, 0 if it does not
// fit. Control bytes are escaped, so the string is one line.
std::size_t po_quote(const char* text, std::size_t n, char* out, std::size_t size);

struct PoEntry {
    long line = 0;                 // the line of its msgid (or of what broke it)
    bool obsolete = false;         // "#~"
    bool fuzzy = false;            // "#, fuzzy"
    bool plural = false;           // msgid_plural or msgstr[N]
    bool has_context = false;
    bool broken = false;           // a line that is no PO, an unterminated string, a bad escape
    long broken_line = 0;
    bool too_long = false;         // a string longer than PO_STRING_SIZE - 1
    char context[PO_STRING_SIZE];
    std::size_t context_length = 0;
    char id[PO_STRING_SIZE];
    std::size_t id_length = 0;
    bool has_id = false;
    char str[PO_STRING_SIZE];
    std::size_t str_length = 0;
};

struct PoReader {
    long line_number = 0;          // the lines read so far
    int field = 0;                 // where a continued string goes
    bool started = false;          // the entry being read has a line
    int reading = 0;               // which of `entries` is being read
    PoEntry entries[2];            // the one being read, and the one it ended
};

// Reads one line of a PO file (without its line end). Returns true when it
// ended an entry, which po_entry then gives until the next call.
bool po_read_line(PoReader& reader, const char* line, std::size_t n);

// At the end of the file: true if an entry was still being read, which
// po_entry then gives.
bool po_read_end(PoReader& reader);

// The entry the last call that returned true ended.
const PoEntry& po_entry(const PoReader& reader);

// The value of header field `name` ("Content-Type" and the like) in a
// header's msgstr, zero-terminated in `out`; false if it has none.
bool po_header_field(const PoEntry& header, const char* name, char* out, std::size_t size);
