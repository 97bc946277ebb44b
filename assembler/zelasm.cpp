// zelasm: patches the texts of an edited listing back into a record file.
// Texts of 78 characters or more go to prompt files, and the record gets a
// reference to its prompt file instead.
#include "zelasm.h"

#include "assemble.h"
#include "change_report.h"
#include "effects.h"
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
#include "../shared/messages.h"
#include "../shared/options.h"
#include "../shared/record_file.h"
#include "../shared/record_format.h"
#include "../shared/record_place.h"

#include <cstring>
#include <initializer_list>
#include <string_view>

namespace {

constexpr const char TITLE[] = "ZELText Assembler v1.2";
constexpr const char USAGE[] = "Usage: ZELASM <sourcetext> <ZELTEXTfile> <pathtoprompts>\n";
constexpr const char* const ARGUMENTS[] = {"<sourcetext>", "<ZELTEXTfile>", "<pathtoprompts>"};
constexpr const char EXAMPLE[] = "Example: ZELASM ZELTEXT.LST ZELTEXT. C:\\ZEL\\PROMPT \n";
constexpr const char NOT_A_RECORD_FILE[] = "Not a record file: %s\n";
constexpr const char BROKEN_NAME[] = "Line break or Ctrl-Z in the name given for %s\n";
constexpr const char WRITTEN_ELSEWHERE[] = "Warning: the prompt files of %s are read and written in the current "
                                           "directory, not in %s: give -C %s, with the other names as seen from there\n";
constexpr const char* const HELP[] = {
    "Patches the texts of an edited listing back into a record file.\n",
    "  -n, --dry-run  read everything, write nothing, show what would change\n",
    "  -v, --verbose  show each record that changes\n",
    "      --check    a dry run that fails (status 1) on any warning or error\n",
    "      --po       read a PO file (filled in from zeldisas --po) instead of a listing\n",
    "      --code-page=N  read the listing as UTF-8, the texts being in DOS code page N\n",
    "                     (the one zeldisas was given when it wrote the listing)\n",
    "      --code-page=bytes  store the listing's bytes as they are, even where they look\n"
    "                     like UTF-8\n",
    "      --table=FILE  read the listing as UTF-8, the texts being in the character\n"
    "                     table FILE (the one zeldisas was given), in place of --code-page\n",
    "  -C DIR, --directory=DIR\n"
    "                 run as if started in DIR: the names given are read, and the\n"
    "                 files they name read and written, there (each -C from the last)\n",
    "  -h, --help     show this help and exit\n",
    "      --version  show the version and exit\n",
    "Environment:\n",
    "  ZEL_CODE_PAGE=N  the code page (or bytes) where neither --code-page nor --table\n"
    "                   is given\n",
    "  ZEL_DRIVE_C=DIR  the directory a name's drive letter C: stands for (any letter;\n"
    "                   not on Windows, where the system reads drive letters)\n",
    nullptr};

// A prompt reference with such a byte would make its record one that
// zeldisas leaves out of every listing.
bool breaks_a_line(const char* name)
{
    return std::strpbrk(name, "\n\r\x1A") != nullptr;
}

} // namespace

int zelasm(int argc, char** argv)
{
    host_start_run();
    CodePage page;
    const Options options = read_options(argc, argv, {"zelasm", USAGE, HELP, true, false}, page);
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
        // Relative references, stored or to be stored, name files beside
        // the current directory's records, not this record file's.
        RecordPlace place;
        find_record_place(place, record_name, record_path);
        if (place.directory[0] && (is_relative_name(prompts) || holds_relative_reference(records))) {
            console_print(WRITTEN_ELSEWHERE, record_name, place.directory, place.directory);
            ++report.warnings;
        }
    }
    effects_start(effects);
    // The record file judges the listing before a line of it is applied.
    ListingInput input;
    input.in = &listing;
    input.page = &page;
    input.report = options.dry_run || options.verbose;
    if (!options.po && listing_check_encoding(input, options.bytes, effects) == LineRead::Refused)
        return end_run(EXIT_STOPPED);
    ExitStatus status;
    long input_warnings = 0;
    if (options.po) {
        static PoReader reader;
        static long entry_lines[MAX_RECORD_NUMBER + 1];
        PoInput po;
        po.in = &listing;
        po.page = &page;
        po.page_given = options.code_page_given;
        po.table_file = options.table;
        po.detail = effects.report != nullptr;
        po.list = options.verbose;
        po.record_name = record_name;
        po.reader = &reader;
        po.entry_line = entry_lines;
        status = assemble_po(po, effects, page, listing_name, record_name);
        input_warnings = po.warnings;
    } else {
        status = assemble(input, effects, page, listing_name, record_name);
    }
    // A check fails on what a translator is warned of, as on an error.
    if (options.check && status == EXIT_DONE && report.warnings + input_warnings > 0)
        status = EXIT_PARTIAL;
    batch_discard(batch);
    if (!binary_close(records) && status != EXIT_STOPPED) {
        console_print(MSG_COULD_NOT_WRITE, record_name);
        status = EXIT_STOPPED;
    }
    return end_run(status);
}
