// zelasm: patches the texts of an edited listing back into a record file.
// Texts of 78 characters or more go to prompt files, and the record gets a
// reference to its prompt file instead.
#include "zelasm.h"

#include "record_patch.h"

#include "../host/binary_file.h"
#include "../host/code_page.h"
#include "../host/console.h"
#include "../host/directory.h"
#include "../host/dos_name.h"
#include "../host/file_batch.h"
#include "../host/run.h"
#include "../host/text_stream.h"
#include "../shared/banner.h"
#include "../shared/command_line.h"
#include "../shared/exit_status.h"
#include "../shared/listing_line.h"
#include "../shared/line_text.h"
#include "../shared/messages.h"
#include "../shared/options.h"
#include "../shared/prompt_file.h"
#include "../shared/prompt_reference.h"
#include "../shared/record_file.h"
#include "../shared/record_format.h"

#include <cstring>
#include <initializer_list>
#include <string_view>

namespace {

constexpr const char TITLE[] = "ZELText Assembler v1.2";
constexpr const char USAGE[] = "Usage: ZELASM <sourcetext> <ZELTEXTfile> <pathtoprompts>\n";
constexpr const char* const ARGUMENTS[] = {"<sourcetext>", "<ZELTEXTfile>", "<pathtoprompts>"};
constexpr const char EXAMPLE[] = "Example: ZELASM ZELTEXT.LST ZELTEXT. C:\\ZEL\\PROMPT \n";
constexpr const char MALFORMED[] = "Number/Type Error in line #%ld, skipping...\r\n";
constexpr const char LINE_TOO_LONG[] = "Line too long in line #%ld, skipping...\r\n";
constexpr const char PATH_TOO_LONG[] = "Prompt path too long in line #%ld, skipping...\r\n";
constexpr const char CTRL_Z_EARLY[] = "Ctrl-Z in line #%ld ends the listing, the rest is ignored\r\n";
constexpr const char PROGRESS[] = "%d %d %s...                      \r";
constexpr const char CANNOT_CREATE[] = "Could not create file: %s      \n";
constexpr const char LINES_DONE[] = "%ld lines done...                                 \n";
constexpr const char INVALID_UTF8[] = "Invalid UTF-8 in line #%ld, skipping...\r\n";
constexpr const char NOT_IN_CODE_PAGE[] = "Character not in code page %d in line #%ld, skipping...\r\n";
constexpr const char UTF8_IN_BYTES[] =
    "Listing is UTF-8 (it starts with a byte order mark): give its code page, for example --code-page=437\n";
constexpr const char CHANGE[] = "Record #%d: \"%s\" becomes \"%s\"\n";
constexpr const char WOULD_CHANGE[] = "%ld records and %ld prompt files would change\n";
constexpr const char CHANGED[] = "%ld records and %ld prompt files changed\n";
constexpr const char* const HELP[] = {
    "Patches the texts of an edited listing back into a record file.\n",
    "  -n, --dry-run  read everything, write nothing, show what would change\n",
    "  -v, --verbose  show each record that changes\n",
    "      --code-page=N  read the listing as UTF-8, the texts being in DOS code page N\n",
    "                     (the one zeldisas was given when it wrote the listing)\n",
    "      --help     show this help and exit\n",
    "      --version  show the version and exit\n",
    nullptr};

constexpr int PROGRESS_EVERY = 20;
constexpr std::size_t PREVIEW_LENGTH = 30;

// The names of the run's files as given on the command line, and the
// files that no prompt file may replace: the record file and the listing.
struct RunNames {
    const char* listing;
    const char* records;
    const char* prompts;
    FileId own_files[2];
    std::size_t own_count;
};

// The first PREVIEW_LENGTH bytes of `text`, zero-terminated. On a terminal
// a control byte would act instead of showing, so it shows as "?".
void make_preview(const char* text, char* preview)
{
    bool terminal = console_is_terminal();
    std::size_t n = 0;
    for (; n < PREVIEW_LENGTH && text[n]; ++n) {
        unsigned char c = static_cast<unsigned char>(text[n]);
        preview[n] = terminal && (c < 0x20 || c == 0x7F) ? '?' : text[n];
    }
    preview[n] = '\0';
}

enum class Outcome { Stored, Skipped };

// One run's state: the record file as patched so far, the prompt files
// written but not yet in place, and what changed.
struct Run {
    const RunNames& names;
    const Options& options;
    CodePage& page;
    RecordPatch& patch;
    FileBatch& batch;
    long records_changed = 0;
    long prompts_changed = 0;
    bool stopped = false;    // a write to the record file failed
    bool partial = false;    // a prompt file could not be stored
};

bool report_changes(const Run& run)
{
    return run.options.dry_run || run.options.verbose;
}

// What a listing shows for a text field: the text without its trailing
// blanks, or for a reference its prompt file's text.
void shown_text(const char* field, char* out)
{
    char text[TEXT_FIELD_SIZE + 1];
    std::memcpy(text, field, TEXT_FIELD_SIZE);
    // As zeldisas lists it: the 79th byte is never shown.
    text[TEXT_FIELD_SIZE - 1] = '\0';
    trim_trailing_blanks(text);
    if (!is_prompt_reference(text) || !read_prompt_text(text + 1, out))
        std::strcpy(out, text);
}

// A text for the console: with a code page, in UTF-8 (a byte the code page
// has no character for shows as "?"); otherwise the bytes as they are.
const char* console_text(CodePage& page, const char* text, char* utf8, std::size_t size)
{
    if (!page.number)
        return text;
    std::size_t n = 0;
    for (const char* p = text; *p && n + 4 < size; ++p) {
        long u = code_page_to_utf8(page, p, 1, utf8 + n, size - n - 1);
        if (u < 0)
            utf8[n++] = '?';
        else
            n += static_cast<std::size_t>(u);
    }
    utf8[n] = '\0';
    return utf8;
}

void report_change(Run& run, int number, const char* old_field, const char* new_text)
{
    if (!report_changes(run))
        return;
    char old_text[LINE_BUFFER_SIZE];
    if (old_field)
        shown_text(old_field, old_text);
    else
        old_text[0] = '\0';
    char old_utf8[3 * LINE_BUFFER_SIZE], new_utf8[3 * LINE_BUFFER_SIZE];
    console_print(CHANGE, number, console_text(run.page, old_text, old_utf8, sizeof old_utf8),
                  console_text(run.page, new_text, new_utf8, sizeof new_utf8));
}

// Stores `field` in record `number` unless the record already holds it;
// a change is reported with `reported` as the new text, where given.
void store_field(Run& run, int number, const char* field, const char* reported = nullptr)
{
    bool failed = false;
    const char* current = patch_field(run.patch, number, failed);
    if (current && std::memcmp(current, field, TEXT_FIELD_SIZE) == 0)
        return;
    if (reported)
        report_change(run, number, current, reported);
    if (failed || !patch_store(run.patch, number, field)) {
        run.stopped = true;
        return;
    }
    ++run.records_changed;
}

OutputRules prompt_rules(const RunNames& names)
{
    // Others may write to the prompts directory: only a regular file there
    // is replaced, never through a link, and never the run's own files.
    OutputRules rules;
    rules.regular_only = true;
    rules.keep = names.own_files;
    rules.keep_count = names.own_count;
    return rules;
}

// A prompt file of the batch is in place (or could not be put there):
// only now may its record refer to it.
void prompt_placed(void* context, int number, bool ok)
{
    Run& run = *static_cast<Run*>(context);
    char reference[RECORD_SIZE];
    char field[TEXT_FIELD_SIZE];
    build_prompt_reference(run.names.prompts, number, reference, sizeof reference);
    if (!ok) {
        char name[HOST_PATH_SIZE];
        build_prompt_file_name(run.names.prompts, number, name, sizeof name);
        console_print(MSG_COULD_NOT_WRITE, name);
        run.partial = true;
        return;
    }
    make_text_field(reference, field);
    store_field(run, number, field);
}

void commit_prompts(Run& run)
{
    batch_commit(run.batch, prompt_placed, &run);
}

// Creates a new prompt file. The waiting files hold descriptors, so when
// that fails while some wait, they are put in place and it is tried again.
bool create_prompt_file(Run& run, TextOutput& prompt, const char* path, const OutputRules& rules)
{
    if (text_create(prompt, path, rules))
        return true;
    if (run.batch.count == 0)
        return false;
    commit_prompts(run);
    return text_create(prompt, path, rules);
}

// Stores a text shorter than SPILL_LENGTH in its record.
void store_inline(Run& run, int number, const char* text)
{
    // A later line wins over a reference that is still waiting.
    batch_withdraw(run.batch, number);
    char field[TEXT_FIELD_SIZE];
    make_text_field(text, field);
    store_field(run, number, field, text);
}

// Writes a long text to its prompt file, then stores the reference in the
// record once the prompt file is durable and in place. A prompt file that
// already holds the text is not touched, and the record keeps its old text
// unless the new prompt file is in place.
Outcome spill_to_prompt_file(Run& run, int number, std::string_view text, long line_number)
{
    const RunNames& names = run.names;
    char reference[RECORD_SIZE];
    if (!build_prompt_reference(names.prompts, number, reference, sizeof reference) ||
        std::string_view(reference).size() >= SPILL_LENGTH) {
        // The disassembler would list a reference this long as a long text.
        console_print(PATH_TOO_LONG, line_number);
        return Outcome::Skipped;
    }
    char name[HOST_PATH_SIZE];
    char path[HOST_PATH_SIZE];
    const OutputRules rules = prompt_rules(names);
    if (!build_prompt_file_name(names.prompts, number, name, sizeof name) ||
        !map_dos_name(name, path, sizeof path)) {
        console_print(CANNOT_CREATE, name);
        return Outcome::Skipped;
    }
    // The file compared must be the one on disk, not one still waiting.
    if (batch_holds(run.batch, number))
        commit_prompts(run);

    char field[TEXT_FIELD_SIZE];
    make_text_field(reference, field);
    bool failed = false;
    const char* current = patch_field(run.patch, number, failed);
    bool field_holds = current && std::memcmp(current, field, TEXT_FIELD_SIZE) == 0;
    bool prompt_holds = text_file_holds(path, text.data(), text.size());
    if (field_holds && prompt_holds)
        return Outcome::Stored;

    if (!prompt_holds && run.options.dry_run && !output_allowed(path, rules)) {
        console_print(CANNOT_CREATE, name);
        return Outcome::Skipped;
    }
    report_change(run, number, current, text.data());
    if (prompt_holds) {
        store_field(run, number, field);
        return Outcome::Stored;
    }
    if (run.options.dry_run) {
        ++run.prompts_changed;
        if (!field_holds)
            ++run.records_changed;
        return Outcome::Stored;
    }

    TextOutput prompt;
    if (!create_prompt_file(run, prompt, path, rules)) {
        console_print(CANNOT_CREATE, name);
        return Outcome::Skipped;
    }
    text_write(prompt, text.data(), text.size());
    if (!text_finish(prompt)) {
        console_print(MSG_COULD_NOT_WRITE, name);
        return Outcome::Skipped;
    }
    if (batch_full(run.batch, prompt.file))
        commit_prompts(run);
    batch_add(run.batch, prompt.file, number);
    ++run.prompts_changed;
    return Outcome::Stored;
}

constexpr const char BYTE_ORDER_MARK[] = "\xEF\xBB\xBF";

bool starts_with_byte_order_mark(const char* line, long length)
{
    return length >= 3 && std::memcmp(line, BYTE_ORDER_MARK, 3) == 0;
}

// Turns a UTF-8 line (`length` bytes in `utf8`) into code-page bytes in
// `line`; returns the new length, or -1 after reporting why it cannot be.
long line_from_utf8(Run& run, const char* utf8, long length, char* line, long line_number)
{
    std::size_t n = 0;
    switch (code_page_from_utf8(run.page, utf8, static_cast<std::size_t>(length), line, MAX_LINE_LENGTH, n)) {
    case FromUtf8::Ok:
        line[n] = '\0';
        return static_cast<long>(n);
    case FromUtf8::Invalid:
        console_print(INVALID_UTF8, line_number);
        return -1;
    case FromUtf8::NotInCodePage:
        console_print(NOT_IN_CODE_PAGE, run.page.number, line_number);
        return -1;
    case FromUtf8::TooLong:
        break;
    }
    console_print(LINE_TOO_LONG, line_number);
    return -1;
}

// Applies every line of the listing in order; returns how the run ended.
ExitStatus assemble(TextInput& listing, Run& run)
{
    char line[LINE_BUFFER_SIZE];
    // With a code page the line is read in UTF-8 first: up to three bytes
    // a code-page byte, and one more for a character none has.
    char utf8[4 * LINE_BUFFER_SIZE];
    char* raw = run.page.number ? utf8 : line;
    const std::size_t raw_size = run.page.number ? sizeof utf8 : sizeof line;
    long line_number = 0;
    long ctrl_z_line = 0;
    ExitStatus status = EXIT_DONE;
    for (;;) {
        long length = text_read_physical_line(listing, raw, raw_size);
        if (listing.ctrl_z && ctrl_z_line == 0)
            ctrl_z_line = line_number + 1;
        if (length < 0)
            break;
        ++line_number;
        if (line_number == 1 && starts_with_byte_order_mark(raw, length)) {
            // An editor re-encoded the listing: its bytes are not the texts.
            if (!run.page.number) {
                console_print(UTF8_IN_BYTES);
                return EXIT_STOPPED;
            }
            std::memmove(raw, raw + 3, static_cast<std::size_t>(length - 3) + 1);
            length -= 3;
        }
        if (length > static_cast<long>(raw_size - 1)) {
            console_print(LINE_TOO_LONG, line_number);
            status = EXIT_PARTIAL;
            continue;
        }
        if (run.page.number && (length = line_from_utf8(run, utf8, length, line, line_number)) < 0) {
            status = EXIT_PARTIAL;
            continue;
        }
        if (length > static_cast<long>(MAX_LINE_LENGTH)) {
            console_print(LINE_TOO_LONG, line_number);
            status = EXIT_PARTIAL;
            continue;
        }
        ListingLine parsed = parse_listing_line(std::string_view(line, static_cast<std::size_t>(length)));
        if (parsed.kind == LineKind::Empty)
            continue;
        if (parsed.kind == LineKind::Malformed) {
            console_print(MALFORMED, line_number);
            status = EXIT_PARTIAL;
            continue;
        }
        // The text ends the zero-terminated line buffer.
        const char* text = parsed.text.data();
        if (parsed.number % PROGRESS_EVERY == 0) {
            char preview[PREVIEW_LENGTH + 1];
            char shown[3 * PREVIEW_LENGTH + 4];
            make_preview(text, preview);
            // On a terminal the preview is for reading: in UTF-8, as the listing is.
            const bool readable = run.page.number && console_is_terminal();
            console_print(PROGRESS, parsed.number, parsed.type_value,
                          readable ? console_text(run.page, preview, shown, sizeof shown) : preview);
        }
        if (parsed.text.size() < SPILL_LENGTH)
            store_inline(run, parsed.number, text);
        else if (spill_to_prompt_file(run, parsed.number, parsed.text, line_number) == Outcome::Skipped)
            status = EXIT_PARTIAL;
        if (run.stopped)
            break;
    }
    // The waiting prompt files go in place, then every record reaches the disk.
    if (!run.stopped)
        commit_prompts(run);
    if (run.stopped || !patch_flush(run.patch) || (run.patch.wrote && !binary_sync(*run.patch.file))) {
        console_print(MSG_COULD_NOT_WRITE, run.names.records);
        return EXIT_STOPPED;
    }
    if (run.partial)
        status = EXIT_PARTIAL;
    if (listing.failed) {
        console_print(MSG_COULD_NOT_READ, run.names.listing);
        return EXIT_STOPPED;
    }
    if (listing.ctrl_z && !text_only_line_ends_follow(listing)) {
        console_print(CTRL_Z_EARLY, ctrl_z_line);
        status = EXIT_PARTIAL;
    }
    console_print(LINES_DONE, line_number);
    if (report_changes(run))
        console_print(run.options.dry_run ? WOULD_CHANGE : CHANGED, run.records_changed, run.prompts_changed);
    return status;
}

} // namespace

int zelasm(int argc, char** argv)
{
    host_start_run();
    const Options options = read_options(argc, argv, {"zelasm", USAGE, HELP, true});
    if (options.stop)
        return end_run(static_cast<ExitStatus>(options.status));
    print_banner(TITLE);
    if (options.argc < 4) {
        print_usage(USAGE, EXAMPLE);
        return end_run(EXIT_STOPPED);
    }
    if (!names_given(options.argv + 1, ARGUMENTS, 3))
        return end_run(EXIT_STOPPED);
    RunNames names = {options.argv[1], options.argv[2], options.argv[3], {}, 0};

    // The prompts directory may exist already; that is no error. A dry run
    // makes nothing.
    char prompts_path[HOST_PATH_SIZE];
    if (!options.dry_run && map_dos_name(names.prompts, prompts_path, sizeof prompts_path))
        make_directory(prompts_path);

    char record_path[HOST_PATH_SIZE];
    BinaryFile records;
    if (!open_named(names.records, record_path, records, options.dry_run ? binary_open_read : binary_open_update))
        return end_run(EXIT_STOPPED);
    char listing_path[HOST_PATH_SIZE];
    TextInput listing;
    if (!open_named(names.listing, listing_path, listing, text_open))
        return end_run(EXIT_STOPPED);
    if (same_file(record_path, listing_path)) {
        console_print(MSG_SAME_FILE, names.records);
        return end_run(EXIT_STOPPED);
    }
    for (const char* own : {record_path, listing_path})
        if (file_id(own, names.own_files[names.own_count]))
            ++names.own_count;

    // Large, so not on the stack.
    static RecordPatch patch;
    static FileBatch batch;
    if (!patch_start(patch, records, options.dry_run)) {
        console_print(MSG_COULD_NOT_READ, names.records);
        return end_run(EXIT_STOPPED);
    }
    CodePage page;
    if (options.code_page)
        code_page_open(page, options.code_page);
    Run run{names, options, page, patch, batch};
    ExitStatus status = assemble(listing, run);
    batch_discard(batch);
    if (!binary_close(records) && status != EXIT_STOPPED) {
        console_print(MSG_COULD_NOT_WRITE, names.records);
        status = EXIT_STOPPED;
    }
    return end_run(status);
}
