#include "po_template.h"

#include "../shared/character_table.h"
#include "../shared/listing_text.h"
#include "../shared/po_file.h"
#include "../shared/record_format.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr std::size_t HEADER_FIELD_SIZE = 512;
constexpr std::size_t NAME_SIZE = 256;   // a name in a comment or a reference line
// An entry: its comments and keywords (with two names) take less than
// 1024 bytes, and a text of at most 254 code-page bytes at most three
// bytes of UTF-8 a byte.
constexpr std::size_t ENTRY_SIZE = 2048;

void put(TextOutput& out, const char* s)
{
    text_write(out, s, std::strlen(s));
}

// `name` with `replacement` for each byte below `lowest` or beyond ASCII,
// into `out` (NAME_SIZE bytes): a PO file is UTF-8 throughout and the
// names are not.
std::size_t plain_name(const char* name, unsigned char lowest, char replacement, char* out)
{
    std::size_t n = 0;
    for (const char* p = name; *p && n + 1 < NAME_SIZE; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        out[n++] = c >= lowest && c < 0x7F ? *p : replacement;
    }
    out[n] = '\0';
    return n;
}

// One header field, "Name: value\n" as a PO string line.
void header_field(TextOutput& out, const char* name, const char* value)
{
    char field[HEADER_FIELD_SIZE];
    std::snprintf(field, sizeof field, "%s: %s\n", name, value);
    char quoted[2 * HEADER_FIELD_SIZE];
    if (po_quote(field, std::strlen(field), quoted, sizeof quoted)) {
        put(out, quoted);
        put(out, "\n");
    }
}

// An entry is built in one buffer and written in one call.
struct Entry {
    char bytes[ENTRY_SIZE];
    std::size_t n = 0;
};

void add(Entry& e, const char* s, std::size_t n)
{
    std::memcpy(e.bytes + e.n, s, n);
    e.n += n;
}

template <std::size_t N>
void add(Entry& e, const char (&s)[N])
{
    add(e, s, N - 1);
}

void add_number(Entry& e, int number)
{
    char digits[16];
    std::size_t k = sizeof digits;
    do {
        digits[--k] = static_cast<char>('0' + number % 10);
        number /= 10;
    } while (number > 0);
    add(e, digits + k, sizeof digits - k);
}

// Each byte's character, as the host's table has them; and byte 0's,
// which no text holds but a record's type may be.
void fill_characters(PoTemplate& po, CodePage& page)
{
    code_page_fill_table(po.chars, page);
    const char zero = '\0';
    ByteChar& c = po.chars.of[0];
    const long n = code_page_to_utf8(page, &zero, 1, c.utf8, sizeof c.utf8);
    c.length = static_cast<unsigned char>(n < 0 ? 0 : n);
}

} // namespace

void po_template_start(PoTemplate& po, CodePage& page, const char* record_name, const TextLimits* limits)
{
    fill_characters(po, page);
    po.limits = limits;
    // gettext splits a reference line at blanks, so the name keeps none;
    // and Translate Toolkit writes a '?' there as "%3F".
    char name[NAME_SIZE];
    const std::size_t n = plain_name(record_name, 0x21, '_', name);
    po.reference_length = static_cast<std::size_t>(
        std::snprintf(po.reference, sizeof po.reference, "#: %.*s:", static_cast<int>(n), name));
}

void po_write_header(TextOutput& out, const char* record_name, const CodePage& page, int records)
{
    // The name as given, in printable ASCII.
    char name[NAME_SIZE];
    plain_name(record_name, 0x20, '?', name);
    char number[16];
    put(out, "# The texts of a ZELText record file, written by zeldisas.\n");
    put(out, "# msgctxt is the record number; translate msgstr.\n");
    put(out, "msgid \"\"\nmsgstr \"\"\n");
    header_field(out, "Project-Id-Version", name);
    // What a translation tool fills in.
    header_field(out, "PO-Revision-Date", "YEAR-MO-DA HO:MI+ZONE");
    header_field(out, "Last-Translator", "FULL NAME <EMAIL@ADDRESS>");
    header_field(out, "Language-Team", "LANGUAGE <LL@li.org>");
    header_field(out, "Language", "");
    header_field(out, "MIME-Version", "1.0");
    header_field(out, "Content-Type", "text/plain; charset=UTF-8");
    header_field(out, "Content-Transfer-Encoding", "8bit");
    if (code_page_is_table(page)) {
        // The name says which table; the digest, what it maps.
        char table[sizeof page.table_name + 32];
        table_header_value(page, table, sizeof table);
        header_field(out, "X-Character-Table", table);
    } else {
        std::snprintf(number, sizeof number, "%d", page.number);
        header_field(out, "X-DOS-Code-Page", number);
    }
    header_field(out, "X-Record-File", name);
    std::snprintf(number, sizeof number, "%d", records);
    header_field(out, "X-Record-Count", number);
}

int po_uncarried_byte(const char* text)
{
    for (const char* p = text; *p; ++p)
        switch (*p) {
        case '\x04':
        case '\a':
        case '\b':
        case '\v':
        case '\f':
            return static_cast<unsigned char>(*p);
        default:
            break;
        }
    return -1;
}

bool po_write_entry(TextOutput& out, const PoTemplate& po, int number, char type, const char* text,
                    const char* prompt_file)
{
    Entry e;
    // What a translator must know: what the record is, where its text
    // lives, and how long it may be.
    add(e, "\n#. type ");
    const unsigned char t = static_cast<unsigned char>(type);
    const ByteChar& shown_type = po.chars.of[t];
    if (shown_type.length == 0)
        return false;
    const unsigned char shown = static_cast<unsigned char>(shown_type.utf8[0]);
    if (shown_type.length == 1 && (shown < 0x20 || shown == 0x7F)) {
        // A control character in a comment: Translate Toolkit refuses the
        // whole file for it.
        char hex[8];
        add(e, hex, static_cast<std::size_t>(std::snprintf(hex, sizeof hex, "0x%02X", t)));
    } else {
        add(e, shown_type.utf8, shown_type.length);
    }
    if (prompt_file) {
        add(e, "\n#. in the prompt file ");
        char name[NAME_SIZE];
        add(e, name, plain_name(prompt_file, 0x20, '?', name));
    }
    add(e, "\n#. at most ");
    add_number(e, static_cast<int>(SPILL_LENGTH) - 1);
    add(e, " code-page bytes stay in the record; up to ");
    add_number(e, static_cast<int>(listing_text_limit(number)));
    add(e, " go to a prompt file\n");
    const int limit = po.limits ? text_limit(*po.limits, number, t) : 0;
    if (limit) {
        add(e, "#. max-length: ");
        add_number(e, limit);
        add(e, "\n");
    }
    add(e, po.reference, po.reference_length);
    add_number(e, number);
    if (limit) {
        add(e, "\n#, max-length:");
        add_number(e, limit);
    }
    add(e, "\nmsgctxt \"");
    add_number(e, number);
    add(e, "\"\nmsgid \"");
    for (const char* p = text; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        switch (c) {
        case '\\': add(e, "\\\\"); break;
        case '"': add(e, "\\\""); break;
        case '\t': add(e, "\\t"); break;
        case '\n': add(e, "\\n"); break;
        case '\r': add(e, "\\r"); break;
        default:
            // Other control characters stand as they are, as gettext's
            // tools write them: Translate Toolkit reads no octal escape.
            if (po.chars.of[c].length == 0)
                return false;
            add(e, po.chars.of[c].utf8, po.chars.of[c].length);
        }
    }
    add(e, "\"\nmsgstr \"\"\n");
    text_write(out, e.bytes, e.n);
    return true;
}
