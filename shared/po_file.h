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

// Why a file is not a PO file as gettext reads it (msgfmt refuses it).
enum class PoFault {
    None,
    NoKeyword,          // text that is no keyword, string or comment
    CtrlZ,              // a Ctrl-Z outside a string
    Nul,                // a NUL outside a string
    Unterminated,       // a string that does not end on its line
    BadEscape,          // an escape PO has not (\q, \?, \x without digits)
    WideEscape,         // an escape whose value does not fit a byte (\x41BC, \777)
    ContextTwice,       // msgctxt again, or after msgid
    IdTwice,            // msgid again before msgstr
    StrTwice,           // msgstr again
    StrWithoutId,       // msgstr (or msgid_plural) before msgid
    PluralMismatch,     // msgstr[N] without msgid_plural, or msgstr after it
    NoString,           // a keyword without its string
    StringWithoutKeyword,
    CommentInside,      // a comment between the keywords of an entry
    Inconsistent,       // "#~" on some of an entry's lines and not on others
    NoStr,              // an entry that ends without msgstr
    TwoEntries,         // a line that ends two entries
    Domain,             // a "domain" line, which names another catalogue
    Separator,          // byte 0x04, gettext's context separator, in a string
    PreviousOrder,      // "#| msgctxt" without "#| msgid" after it, "#| msgid_plural" without "#| msgid"
    PluralIndex,        // msgstr[N] out of order: 0, 1, 2 and so on
    NotInCharset,       // bytes not of the file's charset in an obsolete entry or a "#|" string
};

// What a fault is, in a few words ("msgctxt given twice").
const char* po_fault_text(PoFault fault);

struct PoEntry {
    long line = 0;                 // the line of its msgid (or of what broke it)
    long first_line = 0;           // its first line, comments included
    long context_line = 0;         // the lines of its msgctxt and msgstr keywords
    long str_line = 0;
    bool obsolete = false;         // "#~"
    bool fuzzy = false;            // "#, fuzzy"
    int max_length = 0;            // "#. max-length: N", N from 1 to 249; 0 for none
    bool plural = false;           // msgid_plural or msgstr[N]
    bool has_context = false;
    bool broken = false;           // not PO as gettext reads it: `fault`, in `broken_line`
    long broken_line = 0;
    PoFault fault = PoFault::None;
    bool too_long = false;         // a string longer than PO_STRING_SIZE - 1
    int forms = 0;                 // its msgstr[N], of a plural entry (`str` holds msgstr[0])
    long not_in_charset_line = 0;  // the first line with bytes no character of the charset starts
    char context[PO_STRING_SIZE];
    std::size_t context_length = 0;
    char id[PO_STRING_SIZE];
    std::size_t id_length = 0;
    bool has_id = false;
    bool has_str = false;
    char str[PO_STRING_SIZE];
    std::size_t str_length = 0;
    // The record its "#: NAME:N" references give: the one whose NAME is the
    // reader's record file, else the only one. 0 for none; where they name
    // different records, `reference` and `reference_other` are two of them.
    int reference = 0;
    int reference_other = 0;
    long reference_line = 0;
};

// The length of the character of the file's charset that starts at `s`
// (`n` bytes, the first beyond ASCII); 0 if none does.
using PoCharacter = std::size_t (*)(void* context, const char* s, std::size_t n);

struct PoReader {
    const char* record_file = nullptr; // the name "#:" references are matched against
    // Reads a string's bytes beyond ASCII a character at a time, so that a
    // backslash that ends a character of a multi-byte charset is no escape.
    // nullptr: a byte at a time.
    PoCharacter character = nullptr;
    void* character_context = nullptr;
    long line_number = 0;          // the lines read so far
    int field = 0;                 // where a continued string goes
    bool started = false;          // the entry being read has a line
    bool need_string = false;      // a keyword waits for its string
    bool previous = false;         // the last keyword was a previous one ("#|")
    int previous_field = 0;        // the entry's last previous keyword so far
    bool line_obsolete = false;    // the line being read is "#~"
    int next_form = 0;             // the index the next msgstr[N] must have
    int obsolete_state = 0;        // the entry's tokens so far: 0 none, 1 live, 2 obsolete
    int matched_reference = 0;     // the references to the record file so far
    int matched_other = 0;
    long matched_line = 0;
    int any_reference = 0;         // and to any file
    int any_other = 0;
    long any_line = 0;
    int reading = 0;               // which of `entries` is being read
    PoEntry entries[2];            // the one being read, and the one it ended
};

// Reads one line of a PO file (without its line feed; a carriage return
// before it is a blank). Blank lines mean nothing, as in gettext: an entry
// ends where the next one starts. Returns true when the line ended an
// entry, which po_entry then gives until the next call.
bool po_read_line(PoReader& reader, const char* line, std::size_t n);

// At the end of the file: true if an entry was still being read, which
// po_entry then gives.
bool po_read_end(PoReader& reader);

// The entry the last call that returned true ended.
const PoEntry& po_entry(const PoReader& reader);

// The value of header field `name` ("Content-Type" and the like) in a
// header's msgstr, zero-terminated in `out`; false if it has none.
bool po_header_field(const PoEntry& header, const char* name, char* out, std::size_t size);

// The record number `n` bytes name: digits alone, leading zeros allowed
// as in a listing, or a reference "NAME:N" as a "#:" line and xliff2po's
// msgctxt write it; 0 if none from 1 to MAX_RECORD_NUMBER.
int po_record_number(const char* s, std::size_t n);
