#include "po_template.h"

#include "../shared/po_file.h"
#include "../shared/record_format.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr std::size_t HEADER_FIELD_SIZE = 512;
constexpr std::size_t HOST_NAME_SIZE = 256;   // a prompt file's name, from a record

void put(TextOutput& out, const char* s)
{
    text_write(out, s, std::strlen(s));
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

} // namespace

void po_write_header(TextOutput& out, const char* record_name, int code_page, int records)
{
    // The name as given, in ASCII: a PO file is UTF-8 throughout.
    char name[256];
    std::size_t n = 0;
    for (const char* p = record_name; *p && n + 1 < sizeof name; ++p)
        name[n++] = static_cast<unsigned char>(*p) < 0x80 ? *p : '?';
    name[n] = '\0';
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
    std::snprintf(number, sizeof number, "%d", code_page);
    header_field(out, "X-DOS-Code-Page", number);
    header_field(out, "X-Record-File", name);
    std::snprintf(number, sizeof number, "%d", records);
    header_field(out, "X-Record-Count", number);
}

bool po_write_entry(TextOutput& out, CodePage& page, int number, char type, const char* text,
                    const char* prompt_file)
{
    char utf8[4 * LINE_BUFFER_SIZE];
    long u = code_page_to_utf8(page, text, std::strlen(text), utf8, sizeof utf8);
    char type_utf8[8];
    long t = code_page_to_utf8(page, &type, 1, type_utf8, sizeof type_utf8 - 1);
    if (u < 0 || t < 0)
        return false;
    type_utf8[t] = '\0';
    char quoted[2 * PO_STRING_SIZE];
    if (!po_quote(utf8, static_cast<std::size_t>(u), quoted, sizeof quoted))
        return false;
    // What a translator must know: where the text lives, and how long it may be.
    char digits[16];
    const int width = std::snprintf(digits, sizeof digits, "%3d", number);
    const int longest = static_cast<int>(MAX_LINE_LENGTH) - width - 3;
    char comment[HEADER_FIELD_SIZE + HOST_NAME_SIZE];
    std::snprintf(comment, sizeof comment, "\n#. type %s\n", type_utf8);
    put(out, comment);
    if (prompt_file) {
        char name[HOST_NAME_SIZE];
        std::size_t n = 0;
        for (const char* p = prompt_file; *p && n + 1 < sizeof name; ++p)
            name[n++] = static_cast<unsigned char>(*p) < 0x80 && *p != '\n' ? *p : '?';
        name[n] = '\0';
        std::snprintf(comment, sizeof comment, "#. in the prompt file %s\n", name);
        put(out, comment);
    }
    std::snprintf(comment, sizeof comment,
                  "#. at most %d code-page bytes stay in the record; up to %d go to a prompt file\n",
                  static_cast<int>(SPILL_LENGTH) - 1, longest);
    put(out, comment);
    std::snprintf(comment, sizeof comment, "msgctxt \"%d\"\nmsgid ", number);
    put(out, comment);
    put(out, quoted);
    put(out, "\nmsgstr \"\"\n");
    return true;
}
