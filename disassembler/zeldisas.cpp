// zeldisas: lists a record file as an editable text listing, one line a
// record, with the texts of referenced prompt files in place of the
// references.
#include "zeldisas.h"

#include "../host/binary_file.h"
#include "../host/code_page.h"
#include "../host/console.h"
#include "../host/dos_name.h"
#include "../host/run.h"
#include "../host/text_stream.h"
#include "../shared/record_guard.h"
#include "../shared/banner.h"
#include "../shared/character_table.h"
#include "../shared/command_line.h"
#include "../shared/exit_status.h"
#include "../shared/listing_text.h"
#include "../shared/listing_line.h"
#include "../shared/messages.h"
#include "../shared/options.h"
#include "../shared/prompt_reference.h"
#include "../shared/record_file.h"
#include "../shared/record_format.h"
#include "../shared/record_place.h"
#include "../shared/text_limits.h"
#include "po_template.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

constexpr const char TITLE[] = "ZELText Disassembler v1.0";
constexpr const char USAGE[] = "Usage: ZELDISAS <ZELTEXTfile> <outputfile>\n";
constexpr const char* const ARGUMENTS[] = {"<ZELTEXTfile>", "<outputfile>"};
constexpr const char* const HELP[] = {
    "Lists a record file as an editable text listing.\n",
    "  -C DIR, --directory=DIR\n"
    "                 run as if started in DIR: the names given are read, and the\n"
    "                 files they name read and written, there (each -C from the last)\n",
    "      --code-page=N  write the listing in UTF-8, the texts being in DOS code page N\n",
    "                     (437 US, 850 Western Europe): any editor then opens it as it is\n",
    "      --code-page=bytes  list the texts' bytes as they are (as without a code page)\n",
    "      --table=FILE  in place of --code-page: the texts are in the character table\n"
    "                     FILE, for a code page or a font no converter knows\n",
    "      --print-table=N  write code page N as a character table on standard output,\n"
    "                     to start a table of your own from\n",
    "      --po       write a PO template (for gettext and translation tools) instead,\n"
    "                 one entry a record; needs --code-page or --table\n",
    "      --limits=FILE  with --po, give each entry its limit from FILE, the product's\n"
    "                     limits on its texts' lengths, as a max-length comment and flag\n",
    nullptr};
constexpr const char EXAMPLE[] = "Example: ZELDISAS ZELTEXT. ZELTEXT.LST \n";
constexpr const char PO_NEEDS_CODE_PAGE[] =
    "zeldisas: a PO file is UTF-8: give the record file's code page, for example --po --code-page=437\n";
constexpr const char LIMITS_NEED_PO[] =
    "zeldisas: --limits goes into a PO template's entries: give --po too (zelasm checks a listing by it)\n";
constexpr const char PROGRESS[] = "%d   \r";
constexpr const char NOT_LISTED[] = "Record #%d holds a line break or Ctrl-Z, not listed\n";
constexpr const char NOT_A_RECORD_FILE[] = "Not a record file: %s\n";
constexpr const char NO_CHARACTER[] = "Record #%d holds a byte with no character in %s, not listed\n";
// With a table, what its font lacks, byte by byte: "0xF8 as its type",
// "0xF8 at column 3, 0xF9 at column 9 of its text" (the first column each).
constexpr const char NO_CHARACTER_AT[] = "Record #%d holds a byte with no character in %s, not listed: %s\n";
constexpr const char AS_TYPE[] = "0x%02X as its type";
constexpr const char AT_COLUMN[] = "0x%02X at column %d";
constexpr const char OF_TEXT[] = " of its text";
constexpr const char OF_PROMPT_TEXT[] = " of its prompt file's text";
constexpr std::size_t BYTES_MESSAGE_SIZE = 4096;
// A code-page byte takes at most three bytes of UTF-8, a character
// table's four.
constexpr std::size_t UTF8_LINE_SIZE = 4 * (LINE_BUFFER_SIZE + 16);
constexpr const char TOO_MANY_RECORDS[] =
    "Record file has more than 32767 records, the rest is not listed\n";
constexpr const char READ_ELSEWHERE[] = "Warning: the prompt files of %s are read from the current directory, "
                                        "not from %s: give -C %s, with the other names as seen from there\n";
// Records a PO template leaves out, on standard error.
constexpr const char PROMPT_LEFT_OUT[] = "Record #%d left out: its prompt file %s %s\n";
constexpr const char PROMPT_TOO_LONG[] =
    "Record #%d left out: its prompt file %s holds more than the %d bytes a listing line carries\n";
constexpr const char SEPARATOR_LEFT_OUT[] =
    "Record #%d left out: its text holds byte 0x04, which gettext reads as its context separator\n";
constexpr const char ESCAPE_LEFT_OUT[] =
    "Record #%d left out: its text holds byte 0x%02X, which gettext writes as \\%c and Translate Toolkit "
    "reads as two characters\n";
constexpr std::size_t MESSAGE_SIZE = 1024;

// What a prompt file holds that no line can show, as PROMPT_LEFT_OUT says it.
const char* prompt_fault_text(PromptFault fault)
{
    switch (fault) {
    case PromptFault::Missing: return "does not exist";
    case PromptFault::Empty: return "is empty";
    case PromptFault::LineBreak: return "holds a line break";
    case PromptFault::CtrlZ: return "holds a Ctrl-Z";
    case PromptFault::ZeroByte: return "holds a zero byte";
    case PromptFault::Reference: return "holds a prompt reference";
    default: return "cannot be read";
    }
}

// Says why record `number`, whose text is the prompt reference `text`, has
// no entry: a listing shows the reference, which a translation would
// replace, and the file's text could never be translated.
void prompt_left_out(const PoTemplate& po, int number, const char* text, char* work)
{
    const PromptFault fault = listing_prompt_fault(number, text, work);
    // The name in UTF-8, as the console shows it; '?' for a control byte.
    // A character table's character may take four bytes.
    char name[4 * TEXT_FIELD_SIZE + 1];
    std::size_t n = 0;
    for (const char* p = text + 1; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        const ByteChar& shown = po.chars.of[c];
        const bool plain = shown.length > 1 || (shown.length == 1 && c >= 0x20 && c != 0x7F);
        std::memcpy(name + n, plain ? shown.utf8 : "?", plain ? shown.length : 1);
        n += plain ? shown.length : 1;
    }
    name[n] = '\0';
    char message[MESSAGE_SIZE];
    if (fault == PromptFault::TooLong) {
        std::snprintf(message, sizeof message, PROMPT_TOO_LONG, number, name,
                      static_cast<int>(listing_text_limit(number)));
    } else {
        std::snprintf(message, sizeof message, PROMPT_LEFT_OUT, number, name, prompt_fault_text(fault));
    }
    console_error(message);
}

// Says why record `number` has no entry: its text holds `byte`, which a PO
// file cannot carry.
void byte_left_out(int number, int byte)
{
    char message[MESSAGE_SIZE];
    if (byte == 0x04) {
        std::snprintf(message, sizeof message, SEPARATOR_LEFT_OUT, number);
    } else {
        const char escape = byte == '\a' ? 'a' : byte == '\b' ? 'b' : byte == '\v' ? 'v' : 'f';
        std::snprintf(message, sizeof message, ESCAPE_LEFT_OUT, number, byte, escape);
    }
    console_error(message);
}

// A record as it is listed: its number, its type byte (a zero one shown
// as a blank), its text, and what a listing shows for it (the text, or
// its prompt file's text in `work`).
struct ListedRecord {
    int number = 0;
    char type = ' ';
    char text[TEXT_FIELD_SIZE];
    char work[LINE_BUFFER_SIZE];
    const char* shown = nullptr;
};

// Says that record `r` is not listed, a byte of it having no character in
// `page`; with a table, naming each such byte and where it first stands.
void no_character(CodePage& page, const ListedRecord& r)
{
    char described[sizeof page.table_name + 16];
    code_page_description(page, described, sizeof described);
    if (!code_page_is_table(page)) {
        console_print(NO_CHARACTER, r.number, described);
        return;
    }
    // Each byte of a table's line is one character, so a byte's column
    // is its character's.
    char bytes[BYTES_MESSAGE_SIZE];
    std::size_t n = 0;
    const unsigned char type = static_cast<unsigned char>(r.type);
    if (page.table_length[type] == 0)
        n += static_cast<std::size_t>(std::snprintf(bytes, sizeof bytes, AS_TYPE, type));
    bool named[256] = {};
    bool in_text = false;
    for (int column = 1; r.shown[column - 1]; ++column) {
        const unsigned char b = static_cast<unsigned char>(r.shown[column - 1]);
        if (page.table_length[b] != 0 || named[b])
            continue;
        named[b] = true;
        in_text = true;
        if (n > 0)
            n += static_cast<std::size_t>(std::snprintf(bytes + n, sizeof bytes - n, ", "));
        n += static_cast<std::size_t>(std::snprintf(bytes + n, sizeof bytes - n, AT_COLUMN, b, column));
    }
    if (in_text)
        std::snprintf(bytes + n, sizeof bytes - n, "%s", r.shown == r.work ? OF_PROMPT_TEXT : OF_TEXT);
    // Else the byte is a digit of the line's number, which the table took.
    if (n == 0)
        console_print(NO_CHARACTER, r.number, described);
    else
        console_print(NO_CHARACTER_AT, r.number, described, bytes);
}

// Writes record `r`'s listing line; EXIT_PARTIAL if it is left out, with
// its message, EXIT_STOPPED if the listing could not be written.
ExitStatus write_listing_line(TextOutput& listing, CodePage& page, const ListedRecord& r)
{
    char line[LINE_BUFFER_SIZE + 16];
    std::size_t n = format_listing_line(r.number, r.type, r.shown, line, sizeof line);
    if (page.number) {
        // The listing in UTF-8, for today's editors; the line's length
        // above counts code-page bytes, as the assembler will.
        char utf8[UTF8_LINE_SIZE];
        long u = code_page_to_utf8(page, line, n, utf8, sizeof utf8);
        if (u < 0) {
            no_character(page, r);
            return EXIT_PARTIAL;
        }
        text_write(listing, utf8, static_cast<std::size_t>(u));
    } else {
        text_write(listing, line, n);
    }
    return listing.failed ? EXIT_STOPPED : EXIT_DONE;
}

// Writes record `r`'s PO entry, if it has one: a record without a text has
// none (an empty msgid is the header's). As write_listing_line.
ExitStatus write_po_entry(TextOutput& listing, const PoTemplate& po, CodePage& page, ListedRecord& r)
{
    if (!r.shown[0])
        return EXIT_DONE;
    if (r.shown == r.text && is_prompt_reference(r.text)) {
        prompt_left_out(po, r.number, r.text, r.work);
        return EXIT_PARTIAL;
    }
    const int byte = po_uncarried_byte(r.shown);
    if (byte >= 0) {
        byte_left_out(r.number, byte);
        return EXIT_PARTIAL;
    }
    if (!po_write_entry(listing, po, r.number, r.type, r.shown, r.shown == r.work ? r.text + 1 : nullptr)) {
        no_character(page, r);
        return EXIT_PARTIAL;
    }
    return listing.failed ? EXIT_STOPPED : EXIT_DONE;
}

// Reads the next record into `r`, a short last one filled with blanks;
// false at a read error. True and `breaks` where a byte in it would end
// its line early or the listing, on reading: it is not listed.
bool read_listed_record(BinaryReader& reader, ListedRecord& r, bool& breaks)
{
    unsigned char record[RECORD_SIZE];
    std::size_t got = binary_read(reader, record, sizeof record);
    if (reader.failed)
        return false;
    std::memset(record + got, ' ', sizeof record - got);
    field_text(reinterpret_cast<const char*>(record + 1), r.text);
    breaks = record_breaks_a_line(record);
    // A zero type byte (records the assembler added) is listed as a
    // blank; the type is never written back, so nothing is lost.
    r.type = record[0] ? static_cast<char>(record[0]) : ' ';
    return true;
}

// Writes one listing line per record, or with `po` one PO entry per record
// that has a text; returns how the run ended.
ExitStatus list_records(BinaryReader& reader, TextOutput& listing, CodePage& page, const PoTemplate* po,
                        const char* record_name, const char* listing_name)
{
    ListedRecord r;
    int left_out = 0;
    ExitStatus status = EXIT_DONE;
    bool too_many = false;
    while (!binary_at_end(reader)) {
        if (r.number == MAX_RECORD_NUMBER) {
            too_many = true;
            break;
        }
        ++r.number;
        bool breaks = false;
        if (!read_listed_record(reader, r, breaks))
            break;
        console_print(PROGRESS, r.number);
        // Left out, the record is one the assembler leaves as it is.
        if (breaks) {
            console_print(NOT_LISTED, r.number);
            ++left_out;
            status = EXIT_PARTIAL;
            continue;
        }
        r.shown = listing_text(r.number, r.text, r.work);
        const ExitStatus wrote = po ? write_po_entry(listing, *po, page, r) : write_listing_line(listing, page, r);
        if (wrote == EXIT_STOPPED) {
            console_print(MSG_COULD_NOT_WRITE, listing_name);
            return EXIT_STOPPED;
        }
        if (wrote == EXIT_PARTIAL)
            status = EXIT_PARTIAL;
    }
    if (reader.failed) {
        console_print(MSG_COULD_NOT_READ, record_name);
        return EXIT_STOPPED;
    }
    // Records are texts; most of them broken by line ends is a text file,
    // a listing given in the record file's place, say.
    if (mostly_broken(left_out, r.number)) {
        console_print(NOT_A_RECORD_FILE, record_name);
        return EXIT_STOPPED;
    }
    console_write("\n", 1);
    if (too_many) {
        console_write(TOO_MANY_RECORDS, sizeof TOO_MANY_RECORDS - 1);
        status = EXIT_PARTIAL;
    }
    return status;
}

// Opens the record file and creates the listing (a PO file with `po`),
// the two names the command line gives; false, with a message, if either
// cannot be, or both name the same file; messages name them as seen from
// where the command was typed (`entered`).
bool open_files(const Entered& entered, const char* record_name, const char* listing_name, bool po,
                BinaryFile& records, char* record_path, TextOutput& listing)
{
    char shown[HOST_PATH_SIZE];
    if (!open_named(record_name, name_as_typed(entered, record_name, shown, sizeof shown), record_path, records,
                    binary_open_read))
        return false;
    // Never listed while a run changes it, nor as an unfinished run left it;
    // said on standard error, as the listing may be standard output.
    if (!guard_record_file(records, record_name, record_path, false, false, true))
        return false;
    char listing_path[HOST_PATH_SIZE];
    bool mapped = map_dos_name(listing_name, listing_path, sizeof listing_path);
    if (mapped && same_file(record_path, listing_path)) {
        console_print(MSG_SAME_FILE, listing_name);
        return false;
    }
    // A PO file's lines end in a line feed alone, as the gettext tools write them.
    listing.dos_lines = !po;
    if (!mapped || !text_create(listing, listing_path)) {
        console_print(MSG_COULD_NOT_OPEN, name_as_typed(entered, listing_name, shown, sizeof shown));
        return false;
    }
    return true;
}

// Said once, before the listing; the listing is what this directory shows.
// The -C it gives is seen from where the command was typed (`entered`).
void warn_if_read_elsewhere(const Entered& entered, const char* record_name, const char* record_path,
                            BinaryFile& records)
{
    RecordPlace place;
    find_record_place(place, record_name, record_path);
    if (place.directory[0] && holds_relative_reference(records)) {
        char warning[3 * HOST_PATH_SIZE + sizeof READ_ELSEWHERE], typed[HOST_PATH_SIZE];
        std::snprintf(warning, sizeof warning, READ_ELSEWHERE, record_name, place.directory,
                      name_as_typed(entered, place.directory, typed, sizeof typed));
        console_error(warning);
    }
}

// Lists the records into `listing`, after its header for a PO template.
ExitStatus list_file(BinaryFile& records, TextOutput& listing, CodePage& page, bool po_template,
                     const TextLimits* limits, const char* record_name, const char* listing_name)
{
    BinaryReader reader;
    if (!binary_reader_start(reader, records, static_cast<long>(RECORD_SIZE))) {
        console_print(MSG_COULD_NOT_READ, record_name);
        return EXIT_STOPPED;
    }
    if (!po_template)
        return list_records(reader, listing, page, nullptr, record_name, listing_name);
    const long count = records_in_file(binary_size(records));
    po_write_header(listing, record_name, page,
                    count > MAX_RECORD_NUMBER ? MAX_RECORD_NUMBER : static_cast<int>(count));
    PoTemplate po;
    po_template_start(po, page, record_name, limits);
    return list_records(reader, listing, page, &po, record_name, listing_name);
}

// Puts the listing in place; how the run ends, from `status` so far.
ExitStatus commit_listing(TextOutput& listing, const char* listing_name, ExitStatus status)
{
    switch (text_commit(listing)) {
    case Placed::Yes:
        break;
    case Placed::No:
        console_print(MSG_COULD_NOT_WRITE, listing_name);
        return EXIT_STOPPED;
    case Placed::Unconfirmed:
        // The new listing is in place; only its name may not survive a power cut.
        console_print(MSG_NOT_CONFIRMED, listing_name);
        return EXIT_PARTIAL;
    }
    return status;
}

} // namespace

int zeldisas(int argc, char** argv)
{
    host_start_run();
    CodePage page;
    const Options options = read_options(argc, argv, {"zeldisas", USAGE, HELP, false, true}, page);
    if (options.stop)
        return end_run(static_cast<ExitStatus>(options.status));
    if (options.print_table) {
        // Only the table: it is meant to be redirected into a file.
        CodePage printed;
        code_page_open(printed, options.print_table);
        table_print(printed);
        return end_run(EXIT_DONE);
    }
    if (options.po && !page.number) {
        console_error(PO_NEEDS_CODE_PAGE);
        return end_run(EXIT_STOPPED);
    }
    if (options.limits && !options.po) {
        console_error(LIMITS_NEED_PO);
        return end_run(EXIT_STOPPED);
    }
    // Read before anything else, as a table is: a broken file stops the run.
    std::unique_ptr<TextLimits> limits;
    if (options.limits) {
        limits.reset(new TextLimits);
        char message[2 * HOST_PATH_SIZE + 256], typed[HOST_PATH_SIZE];
        if (!limits_read(*limits, options.limits, name_as_typed(options.entered, options.limits, typed, sizeof typed),
                         message, sizeof message)) {
            console_error("zeldisas: ");
            console_error(message);
            console_error("\n");
            return end_run(EXIT_STOPPED);
        }
    }
    print_banner(TITLE);
    if (options.argc < 3) {
        print_usage(USAGE, EXAMPLE);
        return end_run(EXIT_STOPPED);
    }
    if (!names_given(options.argv + 1, ARGUMENTS, 2))
        return end_run(EXIT_STOPPED);
    const char* record_name = options.argv[1];
    const char* listing_name = options.argv[2];
    char record_path[HOST_PATH_SIZE];
    BinaryFile records;
    TextOutput listing;
    if (!open_files(options.entered, record_name, listing_name, options.po, records, record_path, listing))
        return end_run(EXIT_STOPPED);
    warn_if_read_elsewhere(options.entered, record_name, record_path, records);
    const ExitStatus status = list_file(records, listing, page, options.po, limits.get(), record_name, listing_name);
    if (status == EXIT_STOPPED)
        return end_run(status); // the listing is discarded, an old one stays
    return end_run(commit_listing(listing, listing_name, status));
}
