#include "po_input.h"

#include "console_text.h"

#include "../host/console.h"
#include "../host/digest.h"
#include "../shared/character_table.h"
#include "../shared/line_text.h"
#include "../shared/listing_line.h"
#include "../shared/listing_text.h"
#include "../shared/messages.h"
#include "../shared/record_format.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace {

constexpr const char SYNTAX[] = "%sPO syntax error in line #%ld: %s\n";
constexpr const char LINE_UNREADABLE[] = "Line #%ld of the PO file is too long to read (over %d bytes)\n";
constexpr const char TWO_HEADERS[] = "The PO file has two headers, in lines #%ld and #%ld\n";
constexpr const char TWO_ENTRIES[] = "Record #%d has two entries, in lines #%ld and #%ld\n";
constexpr const char NOT_IN_CHARSET[] =
    "%sline #%ld is not in the PO file's charset, %s (see the header in line #%ld)\n";
constexpr const char NOT_UTF8[] = "%sline #%ld is not UTF-8, which a PO file without a header is\n";
constexpr const char NOT_ASCII_COMPATIBLE[] =
    "The PO file's charset %s is not one a PO file can be in (it does not keep ASCII as ASCII)\n";
constexpr const char CONTRADICTS[] =
    "--code-page=%s contradicts the PO file's header in line #%ld, which says X-DOS-Code-Page: %d: give "
    "--code-page=%d, or none\n";
constexpr const char CONTRADICTS_TABLE[] =
    "--code-page=%s contradicts the PO file's header in line #%ld, which says X-Character-Table: %s: give "
    "--table=%s, that table's file\n";
constexpr const char TABLE_CONTRADICTS[] =
    "--table=%s contradicts the PO file's header in line #%ld, which says X-DOS-Code-Page: %s: give "
    "--code-page=%s, or none\n";
constexpr const char NEEDS_TABLE[] =
    "The PO file was written with the character table %s (X-Character-Table in line #%ld): give --table=%s, "
    "that table's file\n";
constexpr const char OTHER_TABLE[] =
    "Warning: the PO file was written with the character table %s (X-Character-Table in line #%ld), and "
    "--table gives %s: make sure it is the same table\n";
constexpr const char OTHER_MAPPING[] =
    "The PO file was written with the character table %s (X-Character-Table in line #%ld, digest %s), and "
    "--table=%s maps other characters (digest %s): give the table it was written with, or, where %s is that "
    "table mended, copy the X-Character-Table line of a template written with zeldisas --po --table=%s into the "
    "PO file's header (msgmerge keeps the old one)\n";
constexpr const char PLURAL[] = "Plural entry in line #%ld, skipping...\r\n";
constexpr const char RECORD_PLURAL[] = "Record #%d: plural entry in line #%ld, skipping...\r\n";
constexpr const char NO_RECORD[] =
    "Entry in line #%ld is not for a record (its msgctxt is no record number), skipping...\r\n";
constexpr const char NO_REFERENCE[] =
    "Entry in line #%ld is not for a record (it has no msgctxt, and no #: reference to a record), "
    "skipping...\r\n";
constexpr const char REFERENCES_DIFFER[] =
    "Entry in line #%ld is not for one record (it has no msgctxt, and its #: references name records #%d and "
    "#%d), skipping...\r\n";
constexpr const char DISAGREE[] =
    "Record #%d: the entry in line #%ld says record #%d in its #: reference in line #%ld, skipping...\r\n";
constexpr const char FORBIDDEN[] = "Record #%d: %s in the translation in line #%ld, skipping...\r\n";
constexpr const char TOO_LONG[] = "Text too long in line #%ld, skipping...\r\n";
constexpr const char TOO_LONG_IN_FULL[] =
    "Record #%d: text too long in line #%ld (%s%ld code-page bytes; 77 stay in the record, at most %d fit a "
    "prompt file), skipping...\r\n";
constexpr const char RECORD[] = "Record #%d: ";
constexpr const char UNTRANSLATED[] = "Record #%d: untranslated in line #%ld, not applied\n";
constexpr const char FUZZY[] = "Record #%d: fuzzy in line #%ld, not applied\n";
constexpr const char UNAPPLIED[] = "%ld untranslated and %ld fuzzy entries not applied\n";
constexpr const char NO_CODE_PAGE[] =
    "The PO file names no code page (X-DOS-Code-Page): give one, for example --code-page=437\n";
constexpr const char BAD_CODE_PAGE[] = "The PO file's code page %s is not one this host converts\n";
constexpr const char BAD_CHARSET[] = "The PO file is in %s, which this host cannot convert\n";
constexpr const char LISTING_GIVEN[] = "%s is a listing, not a PO file (line #1 names record #%d): give it without --po\n";
constexpr const char BACKSLASH_CHARSET[] =
    "The PO file's charset %s does not read bytes 0x5C and 0x7E as \\ and ~ on every system (SHIFT_JIS has a yen "
    "sign there): convert the file to UTF-8 (msgconv -t UTF-8)\n";
constexpr const char SAME_ENTRY[] =
    "The PO file has one msgctxt and msgid twice, in lines #%ld and #%ld (one may be obsolete): delete one\n";
constexpr const char PLURAL_HEADER[] =
    "The plural entry in line #%ld is translated, and the PO file's header has no Plural-Forms with nplurals and "
    "plural: add one, or leave the entry untranslated\n";
constexpr const char PLURAL_COUNT[] =
    "The plural entry in line #%ld has %d forms, and the PO file's header says nplurals=%d\n";
constexpr const char APPROVE_IN_CAT_TOOL[] =
    "Most fuzzy entries came through xliff2po, which makes fuzzy every unit not approved: approve them in the CAT "
    "tool, then convert again\n";

// Room for a string of the entry in UTF-8, and in code-page bytes.
constexpr std::size_t UTF8_SIZE = 4 * PO_STRING_SIZE;

// The record number a context names, leading zeros and all; 0 if none.
int context_number(const PoEntry& e)
{
    return e.has_context ? po_record_number(e.context, e.context_length) : 0;
}

// The record an entry is for: its msgctxt's, or without one, its "#:"
// reference's where they name one record; 0 if none.
int entry_number(const PoEntry& e)
{
    if (e.has_context)
        return context_number(e);
    return e.reference_other ? 0 : e.reference;
}

// True if the charset reads ASCII as ASCII, as the lines around the strings are.
bool keeps_ascii(Charset& charset)
{
    static const char PROBE[] = "msgid \"Az09 #:.,[]\"";
    char out[64];
    const std::size_t n = sizeof PROBE - 1;
    return charset_to_utf8(charset, PROBE, n, out, sizeof out) == static_cast<long>(n) &&
           std::memcmp(out, PROBE, n) == 0;
}

// The string in UTF-8 in `out` (UTF8_SIZE bytes): its length, -1 if its
// bytes are not of the file's charset.
long to_utf8(PoInput& input, const char* s, std::size_t n, char* out)
{
    long u = charset_to_utf8(input.charset, s, n, out, UTF8_SIZE);
    if (u >= 0 && !utf8_valid(reinterpret_cast<const unsigned char*>(out), static_cast<std::size_t>(u)))
        return -1;
    return u;
}

// The length of the character of the file's charset at `s`, for the
// reader: the fewest bytes that are one character; 0 if none are.
std::size_t character_length(void* context, const char* s, std::size_t n)
{
    PoInput& input = *static_cast<PoInput*>(context);
    char out[32];
    for (std::size_t k = 1; k <= 4 && k <= n; ++k) {
        const long u = charset_to_utf8(input.charset, s, k, out, sizeof out);
        if (u > 0 && utf8_valid(reinterpret_cast<const unsigned char*>(out), static_cast<std::size_t>(u)))
            return k;
    }
    return 0;
}

// Notes the msgctxt and msgid of `e`, for the check at the file's end.
void note_key(PoInput& input, const PoEntry& e)
{
    // A file of more entries than that is not checked past them.
    if (input.key_count == PoInput::MAX_KEYS)
        return;
    // The digest of whether it has a msgctxt, the msgctxt and the msgid.
    std::uint64_t digest = digest_more(DIGEST_START, e.has_context ? "\1" : "\0", 1);
    digest = digest_more(digest, e.context, e.context_length);
    digest = digest_more(digest, "\4", 1);
    input.keys[input.key_count++] = {digest_more(digest, e.id, e.id_length), e.line};
}

// At the end of the file: true if no two entries have one msgctxt and
// msgid; else false, after naming the first entry that repeats one and
// the entry before it.
bool keys_unique(PoInput& input)
{
    PoInput::Key* keys = input.keys;
    std::sort(keys, keys + input.key_count, [](const PoInput::Key& a, const PoInput::Key& b) {
        return a.digest != b.digest ? a.digest < b.digest : a.line < b.line;
    });
    // In each run of one digest, the second entry is the first to repeat it.
    const PoInput::Key* again = nullptr;
    for (std::size_t i = 1; i < input.key_count; ++i)
        if (keys[i].digest == keys[i - 1].digest && (i == 1 || keys[i - 2].digest != keys[i].digest) &&
            (!again || keys[i].line < again[1].line))
            again = &keys[i - 1];
    if (!again)
        return true;
    console_print(SAME_ENTRY, again[0].line, again[1].line);
    return false;
}

// Notes a plural entry msgfmt would write, for the check at the file's end.
void note_plural(PoInput& input, const PoEntry& e)
{
    if (e.str_length == 0 || e.fuzzy)
        return;
    if (!input.plural_line) {
        input.plural_line = e.line;
        input.plural_forms = e.forms;
    } else if (e.forms != input.plural_forms && !input.other_forms_line) {
        input.other_forms_line = e.line;
        input.other_forms = e.forms;
    }
}

// At the end of the file: the plural entries msgfmt would write have the
// header's Plural-Forms, and as many forms as it says; false (said) if not.
bool plurals_fit(const PoInput& input)
{
    if (!input.plural_line)
        return true;
    if (!input.header_plural || !input.header_plurals) {
        console_print(PLURAL_HEADER, input.plural_line);
        return false;
    }
    if (input.plural_forms != input.header_plurals) {
        console_print(PLURAL_COUNT, input.plural_line, input.plural_forms, input.header_plurals);
        return false;
    }
    if (input.other_forms_line) {
        console_print(PLURAL_COUNT, input.other_forms_line, input.other_forms, input.header_plurals);
        return false;
    }
    return true;
}

// Every string of the entry is in the header's charset; false after saying where one is not.
bool in_charset(PoInput& input, const PoEntry& e)
{
    if (e.too_long)
        return true; // a string cut short may end inside a character; it is refused as too long
    struct Field { const char* s; std::size_t n; long line; } fields[] = {
        {e.context, e.context_length, e.context_line}, {e.id, e.id_length, e.line}, {e.str, e.str_length, e.str_line}};
    char utf8[UTF8_SIZE];
    long line = 0;
    for (const Field& f : fields) {
        if (to_utf8(input, f.s, f.n, utf8) < 0) {
            line = f.line;
            break;
        }
    }
    // Bytes of the file that escapes after them make a character are none as gettext reads them.
    if (!line)
        line = e.not_in_charset_line;
    if (!line)
        return true;
    char record[32] = "";
    if (const int number = entry_number(e))
        std::snprintf(record, sizeof record, RECORD, number);
    if (input.header_read)
        console_print(NOT_IN_CHARSET, record, line, input.charset_name, input.header_line);
    else
        console_print(NOT_UTF8, record, line);
    return false;
}

// The charsets whose byte 0x5C one host reads as a backslash and another
// as a yen or won sign, whether or not this host converts them.
bool backslash_differs(const char* name)
{
    static const char* const NAMES[] = {"SHIFT_JIS",  "SHIFT-JIS", "SJIS",   "SHIFT_JISX0213", "MS_KANJI",
                                        "CSSHIFTJIS", "JOHAB",     "CP1361", "MSCP1361"};
    for (const char* known : NAMES)
        if (std::strlen(known) == std::strlen(name) && same_ignoring_case(known, name, std::strlen(name)))
            return true;
    return false;
}

// Takes the code page and the character set from the header: a code page
// given wins if the header names none or the same, the header's wins over
// the environment's.
// The header's charset, opened; false (said) where it cannot be read.
bool read_charset(PoInput& input, const PoEntry& header)
{
    char value[256];
    if (!po_header_field(header, "Content-Type", value, sizeof value))
        return true;
    const char* at = std::strstr(value, "charset=");
    if (!at)
        return true;
    char* name = input.charset_name;
    std::size_t n = 0;
    for (at += 8; *at && *at != ';' && *at != ' ' && n + 1 < sizeof input.charset_name; ++at)
        name[n++] = *at;
    name[n] = '\0';
    if (backslash_differs(name)) {
        console_print(BACKSLASH_CHARSET, name);
        return false;
    }
    if (!charset_open(input.charset, name)) {
        console_print(BAD_CHARSET, name);
        return false;
    }
    if (!keeps_ascii(input.charset)) {
        console_print(NOT_ASCII_COMPATIBLE, name);
        return false;
    }
    // A backslash or tilde read as another character (ISO 646's national forms).
    char out[16];
    const long got = charset_to_utf8(input.charset, "\\~", 2, out, sizeof out);
    if (got >= 0 && (got != 2 || std::memcmp(out, "\\~", 2) != 0)) {
        console_print(BACKSLASH_CHARSET, name);
        return false;
    }
    return true;
}

// The code page given, as a message names it: its number, or "bytes".
void given_page_name(const CodePage& page, char* out, std::size_t size)
{
    if (page.number)
        std::snprintf(out, size, "%d", page.number);
    else
        std::snprintf(out, size, "bytes");
}

// A header that names the character table `table` it was written with,
// and what it mapped where `digested`: its `digest`.
PoRead read_table_header(PoInput& input, const PoEntry& header, const char* table, bool digested,
                         std::uint64_t digest)
{
    if (input.page_given && code_page_is_table(*input.page)) {
        // A digest knows the table by what it maps, whatever its name.
        const std::uint64_t given = table_digest(*input.page);
        if (digested && digest != given) {
            char was[32], is[32];
            std::snprintf(was, sizeof was, "%016llx", static_cast<unsigned long long>(digest));
            std::snprintf(is, sizeof is, "%016llx", static_cast<unsigned long long>(given));
            console_print(OTHER_MAPPING, table, header.line, was, input.table_file, is, input.table_file,
                          input.table_file);
            return PoRead::Refused;
        }
        if (!digested && std::strcmp(table, input.page->table_name) != 0) {
            console_print(OTHER_TABLE, table, header.line, input.page->table_name);
            ++input.warnings;
        }
        return PoRead::NotApplied;
    }
    char again[HOST_PATH_SIZE];
    const char* give = name_to_give(*input.entered, table, again, sizeof again);
    if (!input.page_given) {
        console_print(NEEDS_TABLE, table, header.line, give);
    } else {
        char given[16];
        given_page_name(*input.page, given, sizeof given);
        console_print(CONTRADICTS_TABLE, given, header.line, table, give);
    }
    return PoRead::Refused;
}

// The code page the header names, or none, against the one given.
PoRead read_code_page_header(PoInput& input, const PoEntry& header)
{
    char value[256];
    const bool named = po_header_field(header, "X-DOS-Code-Page", value, sizeof value);
    if (named && input.page_given && code_page_is_table(*input.page)) {
        console_print(TABLE_CONTRADICTS, input.table_file, header.line, value, value);
        return PoRead::Refused;
    }
    // Every code page has a number below the largest record number.
    int number = 0;
    const std::size_t length = named ? std::strlen(value) : 0;
    const bool numeric = length > 0 && read_record_number(value, length, number) == length;
    if (input.page_given) {
        if (numeric && number != input.page->number) {
            char given[16];
            given_page_name(*input.page, given, sizeof given);
            console_print(CONTRADICTS, given, header.line, number, number);
            return PoRead::Refused;
        }
        return PoRead::NotApplied;
    }
    if (named) {
        if (!numeric || !code_page_open(*input.page, number)) {
            console_print(BAD_CODE_PAGE, value);
            return PoRead::Refused;
        }
        return PoRead::NotApplied;
    }
    if (!input.page->number) {
        console_print(NO_CODE_PAGE);
        return PoRead::Refused;
    }
    return PoRead::NotApplied;
}

// The header's Plural-Forms: "nplurals=N; plural=EXPRESSION;".
void read_plural_forms(PoInput& input, const PoEntry& header)
{
    char value[256];
    if (!po_header_field(header, "Plural-Forms", value, sizeof value))
        return;
    for (const char* at = value; (at = std::strstr(at, "plural")) != nullptr; at += 6) {
        const bool count = at > value && at[-1] == 'n' && at[6] == 's';
        if (!count && at > value && at[-1] != ' ' && at[-1] != ';')
            continue;
        const char* v = at + (count ? 7 : 6);
        while (*v == ' ' || *v == '\t')
            ++v;
        if (*v != '=')
            continue;
        ++v;
        while (*v == ' ' || *v == '\t')
            ++v;
        if (!count) {
            input.header_plural = true;
        } else if (*v >= '0' && *v <= '9') {
            int n = 0;
            for (; *v >= '0' && *v <= '9' && n < 1000; ++v)
                n = n * 10 + (*v - '0');
            input.header_plurals = n;
        }
    }
}

PoRead read_header(PoInput& input, const PoEntry& header)
{
    input.header_read = true;
    if (input.checked)
        return PoRead::NotApplied; // the first pass took it
    input.header_line = header.line;
    read_plural_forms(input, header);
    char generator[256];
    input.from_translate_toolkit = po_header_field(header, "X-Generator", generator, sizeof generator) &&
                                   std::strncmp(generator, "Translate Toolkit", 17) == 0;
    if (!read_charset(input, header))
        return PoRead::Refused;
    char table[512];
    if (po_header_field(header, "X-Character-Table", table, sizeof table)) {
        std::uint64_t digest = 0;
        const bool digested = table_header_digest(table, digest);
        return read_table_header(input, header, table, digested, digest);
    }
    return read_code_page_header(input, header);
}

// What a line cannot carry, in UTF-8 text; nullptr if none.
const char* forbidden(const char* s, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) {
        switch (s[i]) {
        case '\n': return "line break";
        case '\r': return "carriage return";
        case '\0': return "NUL";
        case '\x1A': return "Ctrl-Z";
        case '\x04': return "byte 0x04 (gettext's context separator)";
        default: break;
        }
    }
    return nullptr;
}

// The number of characters in `n` bytes of UTF-8 once composed: what
// they take in a code page.
long characters(const char* s, std::size_t n)
{
    char composed[UTF8_SIZE];
    long c = host_compose_utf8(s, n, composed, sizeof composed);
    if (c >= 0) {
        s = composed;
        n = static_cast<std::size_t>(c);
    }
    return utf8_characters(s, n);
}

// The longest text a line for record `number` carries.
int longest_text(int number)
{
    int width = 0;
    for (int n = number; n > 0; n /= 10)
        ++width;
    return static_cast<int>(MAX_LINE_LENGTH) - (width > 3 ? width : 3) - 3;
}

// Checks the translation of an entry for record `number` and converts it
// into entry.text; false after reporting every problem it has.
bool translation(PoInput& input, const PoEntry& e, int number, PoText& entry)
{
    bool fine = true;
    char utf8[UTF8_SIZE];
    long u = to_utf8(input, e.str, e.str_length, utf8);
    if (u < 0) {
        // Only where the file could not be checked first.
        char record[32];
        std::snprintf(record, sizeof record, RECORD, number);
        console_print(NOT_IN_CHARSET, record, e.str_line, input.charset_name, input.header_line);
        return false;
    }
    const std::size_t n = static_cast<std::size_t>(u);
    // Each kind of byte a line cannot carry, once.
    const char* said[8];
    std::size_t kinds = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const char* what = forbidden(utf8 + i, 1);
        if (!what || std::find(said, said + kinds, what) != said + kinds)
            continue;
        console_print(FORBIDDEN, number, what, e.str_line);
        said[kinds++] = what;
        fine = false;
    }
    char bytes[UTF8_SIZE];
    std::size_t length = 0;
    Refused first;
    const FromUtf8 got = code_page_from_utf8(*input.page, utf8, n, bytes, sizeof bytes, length, first);
    if (got == FromUtf8::NotInCodePage) {
        // Every character the code page has no byte for, in order.
        Refused refused[4 * LINE_BUFFER_SIZE];
        const std::size_t most = sizeof refused / sizeof refused[0];
        std::size_t count = 0;
        code_page_measure(*input.page, utf8, n, refused, most, count);
        if (count == 0)
            refused[count++] = first;
        for (std::size_t i = 0; i < count && i < most; ++i) {
            console_print(RECORD, number);
            print_refused(refused[i], *input.page, e.str_line);
        }
        fine = false;
    }
    if (got != FromUtf8::Ok)
        length = static_cast<std::size_t>(characters(utf8, n));
    // The same rule as a listing line: the line for the record carries it whole.
    if (e.too_long || !listing_line_fits(number, length)) {
        if (input.detail)
            console_print(TOO_LONG_IN_FULL, number, e.line, e.too_long ? "over " : "",
                          static_cast<long>(length), longest_text(number));
        else
            console_print(TOO_LONG, e.line);
        fine = false;
    }
    if (!fine)
        return false;
    std::memcpy(entry.text, bytes, length);
    entry.text[length] = '\0';
    entry.length = length;
    return true;
}

// The msgid as code-page bytes, where it is a text a record can show.
bool source(PoInput& input, const PoEntry& e, PoText& entry)
{
    char utf8[UTF8_SIZE];
    long u = to_utf8(input, e.id, e.id_length, utf8);
    if (u < 0 || forbidden(utf8, static_cast<std::size_t>(u)))
        return false;
    std::size_t length = 0;
    Refused refused;
    if (code_page_from_utf8(*input.page, utf8, static_cast<std::size_t>(u), entry.source, MAX_LINE_LENGTH, length,
                            refused) != FromUtf8::Ok)
        return false;
    entry.source[length] = '\0';
    return true;
}

// The first pass's checks of an entry for record `number` (0: none):
// its bytes are in the charset, and no other live entry names the record.
bool entry_fits(PoInput& input, const PoEntry& e, int number)
{
    if (!in_charset(input, e))
        return false;
    if (number && input.entry_line[number]) {
        console_print(TWO_ENTRIES, number, input.entry_line[number], e.line);
        return false;
    }
    if (number)
        input.entry_line[number] = e.line;
    return true;
}

// True (said) if no record can take the entry: a plural, or one that names
// no record.
bool unusable(const PoEntry& e, int number)
{
    if (e.plural) {
        if (number)
            console_print(RECORD_PLURAL, number, e.line);
        else
            console_print(PLURAL, e.line);
        return true;
    }
    if (number)
        return false;
    if (e.has_context)
        console_print(NO_RECORD, e.line);
    else if (e.reference_other)
        console_print(REFERENCES_DIFFER, e.line, e.reference, e.reference_other);
    else
        console_print(NO_REFERENCE, e.line);
    return true;
}

// What to do with the translation of an entry for record `number`.
PoRead take_translation(PoInput& input, const PoEntry& e, int number, PoText& entry)
{
    bool fine = true;
    if (e.has_context && e.reference && !e.reference_other && e.reference != number) {
        console_print(DISAGREE, number, e.line, e.reference, e.reference_line);
        fine = false;
    }
    if (e.str_length == 0 || e.fuzzy) {
        if (!fine)
            return PoRead::Skipped;
        if (input.list)
            console_print(e.fuzzy ? FUZZY : UNTRANSLATED, number, e.line);
        ++(e.fuzzy ? input.fuzzy : input.untranslated);
        return PoRead::NotApplied;
    }
    if (!translation(input, e, number, entry) || !fine)
        return PoRead::Skipped;
    entry.source_known = source(input, e, entry);
    return PoRead::Entry;
}

// What to do with a complete entry.
PoRead take(PoInput& input, const PoEntry& e, PoText& entry)
{
    if (e.broken) {
        char record[32] = "";
        if (const int number = context_number(e))
            std::snprintf(record, sizeof record, RECORD, number);
        console_print(SYNTAX, record, e.broken_line, po_fault_text(e.fault));
        return PoRead::Refused;
    }
    if (!e.has_id)
        return PoRead::NotApplied; // comments alone
    if (e.obsolete) {
        if (!input.checked)
            note_key(input, e);
        return PoRead::NotApplied;
    }
    if (!e.has_context && e.id_length == 0) {
        if (input.header_read && !input.checked) {
            console_print(TWO_HEADERS, input.header_line, e.line);
            return PoRead::Refused;
        }
        if (!input.header_read)
            return read_header(input, e);
    }
    // An entry before any header: the code page must have been given.
    if (!input.page->number) {
        console_print(NO_CODE_PAGE);
        return PoRead::Refused;
    }
    const int number = entry_number(e);
    if (!input.checked && !entry_fits(input, e, number))
        return PoRead::Refused;
    if (!input.checked)
        note_key(input, e);
    if (!input.checked && e.plural)
        note_plural(input, e);
    // xliff2po writes no msgctxt, or the reference "NAME:N" where two entries share a msgid.
    if (!input.checked && e.fuzzy && (!e.has_context || std::memchr(e.context, ':', e.context_length)))
        ++input.tool_fuzzy;
    entry.number = number;
    entry.line = e.line;
    entry.raw_source = e.id;
    entry.raw_source_length = e.id_length;
    entry.max_length = e.max_length;
    if (input.checking)
        return number && !e.plural ? PoRead::Entry : PoRead::NotApplied;
    if (unusable(e, number))
        return PoRead::Skipped;
    return take_translation(input, e, number, entry);
}

// True (said) if `line`, the file's first, is a listing's as zeldisas
// writes it: a listing given with --po, which no PO file starts so.
bool listing_given(const PoInput& input, const char* line, std::size_t n)
{
    const ListingLine parsed = parse_listing_line(std::string_view(line, n));
    if (parsed.kind != LineKind::Ok || !parsed.in_columns)
        return false;
    console_print(LISTING_GIVEN, input.name, parsed.number);
    return true;
}

// Starts a pass over the file from its first line.
void begin_pass(PoInput& input)
{
    *input.reader = PoReader();
    input.reader->record_file = input.record_name;
    input.reader->character = character_length;
    input.reader->character_context = &input;
    input.header_read = false;
    input.untranslated = input.fuzzy = 0;
}

} // namespace

void po_start(PoInput& input)
{
    input.checking = text_rewind(*input.in);
    input.checked = false;
    begin_pass(input);
    std::memset(input.entry_line, 0, (MAX_RECORD_NUMBER + 1) * sizeof input.entry_line[0]);
    input.key_count = 0;
    input.plural_line = input.other_forms_line = 0;
    input.header_plurals = 0;
    input.header_plural = input.from_translate_toolkit = false;
    input.tool_fuzzy = 0;
}

bool po_start_applying(PoInput& input)
{
    input.checking = false;
    input.checked = true;
    begin_pass(input);
    return text_rewind(*input.in);
}

PoRead po_next(PoInput& input, PoText& entry)
{
    for (;;) {
        long got = text_read_raw_line(*input.in, input.line, sizeof input.line);
        bool ended;
        if (got < 0) {
            ended = po_read_end(*input.reader);
            if (!ended)
                return input.checked || (plurals_fit(input) && keys_unique(input)) ? PoRead::End : PoRead::Refused;
        } else {
            std::size_t n = static_cast<std::size_t>(got);
            const char* line = input.line;
            if (n >= sizeof input.line) {
                // Only a comment may be cut short: it carries no text.
                n = sizeof input.line - 1;
                std::size_t i = 0;
                while (i < n && (line[i] == ' ' || line[i] == '\t'))
                    ++i;
                if (!input.checked && line[i] != '#') {
                    console_print(LINE_UNREADABLE, input.reader->line_number + 1,
                                  static_cast<int>(sizeof input.line - 1));
                    return PoRead::Refused;
                }
            }
            // A byte order mark, which some editors write, is no part of the file.
            if (input.reader->line_number == 0 && n >= 3 && std::memcmp(line, "\xEF\xBB\xBF", 3) == 0) {
                line += 3;
                n -= 3;
            }
            if (input.reader->line_number == 0 && !input.checked && listing_given(input, line, n))
                return PoRead::Refused;
            ended = po_read_line(*input.reader, line, n);
        }
        if (!ended)
            continue;
        PoRead read = take(input, po_entry(*input.reader), entry);
        if (got < 0 && read == PoRead::NotApplied && !input.checked && !(plurals_fit(input) && keys_unique(input)))
            return PoRead::Refused;
        if (read != PoRead::NotApplied || got < 0)
            return read == PoRead::NotApplied ? PoRead::End : read;
    }
}

ExitStatus po_end(PoInput& input, const char* name)
{
    if (input.in->failed) {
        console_print(MSG_COULD_NOT_READ, name);
        return EXIT_STOPPED;
    }
    return EXIT_DONE;
}

void po_report_unapplied(const PoInput& input)
{
    console_print(UNAPPLIED, input.untranslated, input.fuzzy);
    if (input.from_translate_toolkit && input.fuzzy && input.tool_fuzzy * 2 > input.fuzzy)
        console_print(APPROVE_IN_CAT_TOOL);
}
