// zelasm: patches the texts of an edited listing back into a record file.
// Texts of 78 characters or more go to prompt files, and the record gets a
// reference to its prompt file instead.
#include "zelasm.h"

#include "change_report.h"
#include "console_text.h"
#include "effects.h"
#include "line_rules.h"
#include "listing_input.h"
#include "po_input.h"

#include "../host/binary_file.h"
#include "../host/code_page.h"
#include "../host/console.h"
#include "../host/directory.h"
#include "../host/dos_name.h"
#include "../host/run.h"
#include "../host/text_stream.h"
#include "../shared/banner.h"
#include "../shared/command_line.h"
#include "../shared/exit_status.h"
#include "../shared/listing_line.h"
#include "../shared/messages.h"
#include "../shared/options.h"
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
constexpr const char PROGRESS[] = "%d %d %s...                      \r";
constexpr const char LINES_DONE[] = "%ld lines done...                                 \n";
constexpr const char NOT_A_RECORD_FILE[] = "Not a record file: %s\n";
constexpr const char STALE[] = "Record #%d no longer shows the text of the entry in line #%ld, not applied\r\n";
constexpr const char BROKEN_NAME[] = "Line break or Ctrl-Z in the name given for %s\n";
constexpr const char WOULD_CHANGE[] = "%ld record%s and %ld prompt file%s would change\n";
constexpr const char CHANGED[] = "%ld record%s and %ld prompt file%s changed\n";
constexpr const char* const HELP[] = {
    "Patches the texts of an edited listing back into a record file.\n",
    "  -n, --dry-run  read everything, write nothing, show what would change\n",
    "  -v, --verbose  show each record that changes\n",
    "      --check    a dry run that fails (status 1) on any warning or error\n",
    "      --po       read a PO file (filled in from zeldisas --po) instead of a listing\n",
    "      --code-page=N  read the listing as UTF-8, the texts being in DOS code page N\n",
    "                     (the one zeldisas was given when it wrote the listing)\n",
    "      --help     show this help and exit\n",
    "      --version  show the version and exit\n",
    nullptr};

constexpr int PROGRESS_EVERY = 20;
constexpr std::size_t PREVIEW_LENGTH = 30;

void show_progress(CodePage& page, const ListingLine& line)
{
    char preview[PREVIEW_LENGTH + 1];
    std::size_t n = line.text.size() < PREVIEW_LENGTH ? line.text.size() : PREVIEW_LENGTH;
    std::memcpy(preview, line.text.data(), n);
    preview[n] = '\0';
    // On a terminal the preview is for reading: no control bytes, and in
    // UTF-8 as the listing is. Redirected, it keeps its bytes.
    char shown[4 * PREVIEW_LENGTH + 5];
    console_print(PROGRESS, line.number, line.type_value,
                  console_is_terminal() ? console_text(page, preview, shown, sizeof shown) : preview);
}

const char* plural(long n)
{
    return n == 1 ? "" : "s";
}

// A prompt reference with such a byte would make its record one that
// zeldisas leaves out of every listing.
bool breaks_a_line(const char* name)
{
    return std::strpbrk(name, "\n\r\x1A") != nullptr;
}

// After the last line: the waiting prompt files go in place, the record
// file reaches the disk, and what the input's end, the report and the
// closing line say is said. `status` is the run's so far, `input_end` what
// the input's end says (read only once the files are done); returns how
// the run ended.
ExitStatus close_run(Effects& e, ExitStatus status, ExitStatus (*input_end)(void*), void* input, long lines,
                     CodePage& page, const char* record_name)
{
    if (!effects_finish(e)) {
        console_print(MSG_COULD_NOT_WRITE, record_name);
        return EXIT_STOPPED;
    }
    if (e.partial)
        status = EXIT_PARTIAL;
    switch (input_end(input)) {
    case EXIT_STOPPED:
        return EXIT_STOPPED;
    case EXIT_PARTIAL:
        status = EXIT_PARTIAL;
        break;
    case EXIT_DONE:
        break;
    }
    long records = 0, prompt_files = 0;
    if (e.report)
        report_print(*e.report, e, page, records, prompt_files);
    console_print(LINES_DONE, lines);
    if (e.report)
        console_print(e.dry_run ? WOULD_CHANGE : CHANGED, records, plural(records), prompt_files,
                      plural(prompt_files));
    return status;
}

// Applies every line of the listing in order; returns how the run ended.
ExitStatus assemble(ListingInput& input, Effects& e, CodePage& page, const char* listing_name,
                    const char* record_name)
{
    ExitStatus status = EXIT_DONE;
    char line[LINE_BUFFER_SIZE];
    std::size_t length = 0;
    for (;;) {
        LineRead read = listing_next(input, line, length);
        if (read == LineRead::End)
            break;
        if (read == LineRead::Refused)
            return EXIT_STOPPED;
        if (read == LineRead::Skipped) {
            status = EXIT_PARTIAL;
            continue;
        }
        ListingLine parsed = parse_listing_line(std::string_view(line, length));
        if (parsed.kind == LineKind::Empty)
            continue;
        if (parsed.kind == LineKind::Malformed) {
            console_print(MALFORMED, input.line_number);
            status = EXIT_PARTIAL;
            continue;
        }
        if (e.report && !parsed.in_columns)
            report_out_of_columns(*e.report, input.line_number);
        if (parsed.number % PROGRESS_EVERY == 0)
            show_progress(page, parsed);
        if (apply_line(e, parsed.number, parsed.text, input.line_number) == Outcome::Skipped)
            status = EXIT_PARTIAL;
        if (e.stopped)
            break;
    }
    struct End {
        ListingInput& input;
        const char* name;
        static ExitStatus of(void* self)
        {
            End& end = *static_cast<End*>(self);
            return listing_end(end.input, end.name);
        }
    } end{input, listing_name};
    return close_run(e, status, End::of, &end, input.line_number, page, record_name);
}

// Applies every translated entry of a PO file in order, where its record
// still shows the entry's source text; returns how the run ended.
ExitStatus assemble_po(PoInput& input, Effects& e, CodePage& page, const char* po_name, const char* record_name)
{
    ExitStatus status = EXIT_DONE;
    static PoText entry;
    for (;;) {
        PoRead read = po_next(input, entry);
        if (read == PoRead::End)
            break;
        if (read == PoRead::Refused)
            return EXIT_STOPPED;
        if (read == PoRead::Skipped) {
            status = EXIT_PARTIAL;
            continue;
        }
        if (read == PoRead::NotApplied)
            continue;
        // A file made for another version of the record file: the record
        // shows neither the text translated nor the translation.
        char text[TEXT_FIELD_SIZE], work[LINE_BUFFER_SIZE];
        const char* shown = effects_shown(e, entry.number, text, work);
        if (!(entry.source_known && std::strcmp(shown, entry.source) == 0) && std::strcmp(shown, entry.text) != 0) {
            console_print(STALE, entry.number, entry.line);
            status = EXIT_PARTIAL;
            continue;
        }
        if (entry.number % PROGRESS_EVERY == 0) {
            ListingLine line;
            line.number = entry.number;
            line.text = std::string_view(entry.text, entry.length);
            show_progress(page, line);
        }
        if (apply_line(e, entry.number, std::string_view(entry.text, entry.length), entry.line) == Outcome::Skipped)
            status = EXIT_PARTIAL;
        if (e.stopped)
            break;
    }
    if (e.report)
        po_report_unapplied(input);
    struct End {
        PoInput& input;
        const char* name;
        static ExitStatus of(void* self)
        {
            End& end = *static_cast<End*>(self);
            return po_end(end.input, end.name);
        }
    } end{input, po_name};
    return close_run(e, status, End::of, &end, input.reader->line_number, page, record_name);
}

} // namespace

int zelasm(int argc, char** argv)
{
    host_start_run();
    CodePage page;
    const Options options = read_options(argc, argv, {"zelasm", USAGE, HELP, true}, page);
    if (options.stop)
        return end_run(static_cast<ExitStatus>(options.status));
    print_banner(TITLE);
    if (options.argc < 4) {
        print_usage(USAGE, EXAMPLE);
        return end_run(EXIT_STOPPED);
    }
    if (!names_given(options.argv + 1, ARGUMENTS, 3))
        return end_run(EXIT_STOPPED);
    const char* listing_name = options.argv[1];
    const char* record_name = options.argv[2];
    const char* prompts = options.argv[3];
    if (breaks_a_line(prompts)) {
        console_print(BROKEN_NAME, ARGUMENTS[2]);
        return end_run(EXIT_STOPPED);
    }

    // The prompts directory may exist already; that is no error. A dry run
    // makes nothing, but knows whether the real run could.
    char prompts_path[HOST_PATH_SIZE];
    const bool prompts_mapped = map_dos_name(prompts, prompts_path, sizeof prompts_path);
    if (!options.dry_run && prompts_mapped)
        make_directory(prompts_path);

    // Opened for writing in a dry run too, so that it fails as the real run would.
    char record_path[HOST_PATH_SIZE];
    BinaryFile records;
    if (!open_named(record_name, record_path, records, binary_open_update))
        return end_run(EXIT_STOPPED);
    char listing_path[HOST_PATH_SIZE];
    TextInput listing;
    if (!open_named(listing_name, listing_path, listing, text_open))
        return end_run(EXIT_STOPPED);
    if (same_file(record_path, listing_path)) {
        console_print(MSG_SAME_FILE, record_name);
        return end_run(EXIT_STOPPED);
    }
    // A listing (or any text file) given in the record file's place would
    // be patched as records: refused as zeldisas refuses to list it.
    int record_count = 0, broken = 0;
    if (!count_broken_records(records, record_count, broken)) {
        console_print(MSG_COULD_NOT_READ, record_name);
        return end_run(EXIT_STOPPED);
    }
    if (mostly_broken(broken, record_count)) {
        console_print(NOT_A_RECORD_FILE, record_name);
        return end_run(EXIT_STOPPED);
    }
    // Others may write to the prompts directory: only a regular file there
    // is replaced, never through a link, and never the run's own files.
    FileId own_files[2];
    std::size_t own_count = 0;
    for (const char* own : {record_path, listing_path})
        if (file_id(own, own_files[own_count]))
            ++own_count;

    // Large, so not on the stack.
    static RecordPatch patch;
    static FileBatch batch;
    static ChangeReport report;
    if (!patch_start(patch, records, options.dry_run)) {
        console_print(MSG_COULD_NOT_READ, record_name);
        return end_run(EXIT_STOPPED);
    }
    ListingInput input;
    input.in = &listing;
    input.page = &page;
    if (!options.po && listing_check_encoding(input, options.bytes) == LineRead::Refused)
        return end_run(EXIT_STOPPED);
    Effects effects;
    effects.dry_run = options.dry_run;
    effects.prompts = prompts;
    effects.rules.regular_only = true;
    effects.rules.keep = own_files;
    effects.rules.keep_count = own_count;
    effects.prompts_state = prompts_mapped ? directory_state(prompts_path) : DirectoryState::ParentMissing;
    effects.patch = &patch;
    effects.batch = &batch;
    if (options.dry_run || options.verbose) {
        const long size = patch.size;
        report_start(report, prompts, size < static_cast<long>(RECORD_SIZE) ? 0 : (size - 1) / static_cast<long>(RECORD_SIZE));
        effects.report = &report;
    }
    effects_start(effects);
    ExitStatus status;
    if (options.po) {
        static PoReader reader;
        reader = PoReader();
        PoInput po;
        po.in = &listing;
        po.page = &page;
        po.report = effects.report != nullptr;
        po.reader = &reader;
        status = assemble_po(po, effects, page, listing_name, record_name);
    } else {
        status = assemble(input, effects, page, listing_name, record_name);
    }
    // A check fails on what a translator is warned of, as on an error.
    if (options.check && status == EXIT_DONE && report.warnings > 0)
        status = EXIT_PARTIAL;
    batch_discard(batch);
    if (!binary_close(records) && status != EXIT_STOPPED) {
        console_print(MSG_COULD_NOT_WRITE, record_name);
        status = EXIT_STOPPED;
    }
    return end_run(status);
}
