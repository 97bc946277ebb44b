// zelasm: patches the texts of an edited listing back into a record file.
// Texts of 78 characters or more go to prompt files, and the record gets a
// reference to its prompt file instead.
#include "zelasm.h"

#include "assemble.h"
#include "base_listing.h"
#include "change_report.h"
#include "commit.h"
#include "limit_check.h"
#include "overlay.h"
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
#include "../shared/record_guard.h"
#include "../shared/record_place.h"
#include "../shared/text_limits.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <new>
#include <string_view>

namespace {

constexpr const char TITLE[] = "ZELText Assembler v1.2";
constexpr const char USAGE[] = "Usage: ZELASM <sourcetext> <ZELTEXTfile> <pathtoprompts>\n";
constexpr const char* const ARGUMENTS[] = {"<sourcetext>", "<ZELTEXTfile>", "<pathtoprompts>"};
constexpr const char EXAMPLE[] = "Example: ZELASM ZELTEXT.LST ZELTEXT. C:\\ZEL\\PROMPT \n";
constexpr const char NOT_A_RECORD_FILE[] = "Not a record file: %s\n";
constexpr const char BROKEN_NAME[] = "Line break or Ctrl-Z in the name given for %s\n";
constexpr const char LINES_DONE[] = "%ld lines done...                                 \n";
constexpr const char WOULD_CHANGE[] = "%ld record%s and %ld prompt file%s would change\n";
constexpr const char CHANGED[] = "%ld record%s and %ld prompt file%s changed\n";
constexpr const char TOO_FEW_DESCRIPTORS[] =
    "Could not open the files this run writes: too few may be open at once (ulimit -n)\n";
constexpr const char WRITTEN_ELSEWHERE[] = "Warning: the prompt files of %s are read and written in the current "
                                           "directory, not in %s: give -C %s, with the other names as seen from there\n";
constexpr const char GREW[] = "Warning: line #%ld names record #%d, past the end of %s: the file grew by %ld record%s, "
                              "from %ld to %ld\n";
constexpr const char* const HELP[] = {
    "Patches the texts of an edited listing back into a record file.\n",
    "  -n, --dry-run  read everything, write nothing, show what would change\n",
    "  -v, --verbose  show each record that changes\n",
    "      --check    a dry run that fails (status 1) on any warning or error\n",
    "      --po       read a PO file (filled in from zeldisas --po) instead of a listing\n",
    "      --base=BASE  apply only the lines edited since BASE, the listing the edits\n"
    "                     started from; a record changed since then is a conflict, not applied\n",
    "      --limits=FILE  the product's limits on its texts' lengths, one a line\n"
    "                     (\"12 20\", \"100-199 42\", \"type 3 76\"): warn of each text over its\n"
    "                     limit (a PO file's \"#. max-length: N\" comments are its own)\n",
    "      --code-page=N  read the listing as UTF-8, the texts being in DOS code page N\n",
    "                     (the one zeldisas was given when it wrote the listing)\n",
    "      --code-page=bytes  store the listing's bytes as they are, even where they look\n"
    "                     like UTF-8\n",
    "      --table=FILE  read the listing as UTF-8, the texts being in the character\n"
    "                     table FILE (the one zeldisas was given), in place of --code-page\n",
    "  -C DIR, --directory=DIR\n"
    "                 run as if started in DIR: the names given are read, and the\n"
    "                 files they name read and written, there (each -C from the last)\n",
    nullptr};

// A prompt reference with such a byte would make its record one that
// zeldisas leaves out of every listing.
bool breaks_a_line(const char* name)
{
    return std::strpbrk(name, "\n\r\x1A") != nullptr;
}

const char* plural(long n)
{
    return n == 1 ? "" : "s";
}

// The run's state, allocated once by the run: the input, the record file
// read in blocks, the plan over it and the prompt files, the report, and
// the commit.
struct Run {
    BinaryFile records;
    TextInput listing;
    RecordPatch patch;
    Overlay overlay;
    ChangeReport report;
    Commit commit;
    BaseListing base;
    ListingInput input;
    PoInput po;
    PoReader reader;
    long entry_lines[MAX_RECORD_NUMBER + 1];
    TextLimits limits;
    LimitCheck limit_check;
};

// Opens the record file and the listing, refusing one given for the other
// and a record file that is mostly not records; false where the run stops.
// The record file's host path goes to `record_path`, and the identities of
// both to `own` (`own_count` of them): the run's own files, which no
// prompt file may replace.
bool open_files(Run& run, const Options& options, const char* listing_name, const char* record_name,
                char* record_path, FileId* own, std::size_t& own_count)
{
    // Opened for writing in a dry run too, so that it fails as the real run would.
    char listing_path[HOST_PATH_SIZE], shown[HOST_PATH_SIZE];
    if (!open_named(record_name, name_as_typed(options.entered, record_name, shown, sizeof shown), record_path,
                    run.records, binary_open_update))
        return false;
    // Locked before anything is read; what an unfinished run left is put back.
    if (!guard_record_file(run.records, record_name, record_path, !options.dry_run, true, false))
        return false;
    if (!open_named(listing_name, name_as_typed(options.entered, listing_name, shown, sizeof shown), listing_path,
                    run.listing, text_open))
        return false;
    FileId ids[2];
    const bool record_known = file_id(record_path, ids[0]);
    const bool listing_known = file_id(listing_path, ids[1]);
    if (record_known && listing_known && ids[0] == ids[1]) {
        console_print(MSG_SAME_FILE, record_name);
        return false;
    }
    own_count = 0;
    if (record_known)
        own[own_count++] = ids[0];
    if (listing_known)
        own[own_count++] = ids[1];
    // A listing (or any text file) given in the record file's place would
    // be patched as records: refused as zeldisas refuses to list it.
    int record_count = 0, broken = 0;
    if (!count_broken_records(run.records, record_count, broken)) {
        console_print(MSG_COULD_NOT_READ, record_name);
        return false;
    }
    if (mostly_broken(broken, record_count)) {
        console_print(NOT_A_RECORD_FILE, record_name);
        return false;
    }
    if (!patch_start(run.patch, run.records)) {
        console_print(MSG_COULD_NOT_READ, record_name);
        return false;
    }
    return true;
}

// Reads BASE (--base), which must be neither the listing nor the record
// file; false, said, where it cannot be.
bool open_base(Run& run, const Entered& entered, const char* name, const FileId* own, std::size_t own_count,
               CodePage& page)
{
    char path[HOST_PATH_SIZE], typed[HOST_PATH_SIZE];
    const char* shown = name_as_typed(entered, name, typed, sizeof typed);
    if (!map_dos_name(name, path, sizeof path)) {
        console_print(MSG_COULD_NOT_OPEN, shown);
        return false;
    }
    FileId id;
    if (file_id(path, id))
        for (std::size_t i = 0; i < own_count; ++i)
            if (own[i] == id) {
                console_print(MSG_SAME_FILE, name);
                return false;
            }
    return base_read(run.base, name, shown, path, page);
}

// Reads the limits file (--limits); false, said, where it is broken.
bool read_limits(TextLimits& limits, const Options& options)
{
    char message[2 * HOST_PATH_SIZE + 256], typed[HOST_PATH_SIZE];
    if (limits_read(limits, options.limits, name_as_typed(options.entered, options.limits, typed, sizeof typed),
                    message, sizeof message))
        return true;
    console_error("zelasm: ");
    console_error(message);
    console_error("\n");
    return false;
}

// Warns that relative references, stored or to be stored, name files
// beside the current directory's records, not this record file's: in the
// report of -n and -v, where it counts, and else on standard error.
void warn_if_written_elsewhere(Run& run, const Options& options, const char* prompts, const char* record_name,
                               const char* record_path)
{
    RecordPlace place;
    find_record_place(place, record_name, record_path);
    if (!place.directory[0] || !(is_relative_name(prompts) || holds_relative_reference(run.records)))
        return;
    char typed[HOST_PATH_SIZE];
    const char* directory = name_as_typed(options.entered, place.directory, typed, sizeof typed);
    if (run.overlay.report) {
        console_print(WRITTEN_ELSEWHERE, record_name, place.directory, directory);
        ++run.report.warnings;
        return;
    }
    char warning[3 * HOST_PATH_SIZE + sizeof WRITTEN_ELSEWHERE];
    std::snprintf(warning, sizeof warning, WRITTEN_ELSEWHERE, record_name, place.directory, directory);
    console_error(warning);
}

// Warns on standard error, after a run without a report, that a line
// named a record past the file's end: the file grew by the records
// between.
void warn_if_grown(const Run& run, const PlanEnd& plan, const char* record_name)
{
    const long before = records_in_file(run.patch.size);
    const long after = (run.overlay.size + static_cast<long>(RECORD_SIZE) - 1) / static_cast<long>(RECORD_SIZE) - 1;
    if (after <= before || !plan.highest)
        return;
    char warning[HOST_PATH_SIZE + sizeof GREW + 64];
    std::snprintf(warning, sizeof warning, GREW, plan.highest_line, plan.highest, record_name, after - before,
                  plural(after - before), before, after);
    console_error(warning);
}

// Plans the listing or PO file; returns how planning ended.
PlanEnd plan_input(Run& run, const Options& options, CodePage& page, const char* listing_name,
                       const char* record_name)
{
    // The record file judges the listing before a line of it is applied.
    ListingInput& input = run.input;
    input.in = &run.listing;
    input.page = &page;
    input.report = options.dry_run || options.verbose;
    if (!options.po) {
        if (listing_check_encoding(input, listing_name, options.bytes, run.overlay) == LineRead::Refused) {
            PlanEnd refused;
            refused.status = EXIT_STOPPED;
            return refused;
        }
        return assemble(input, run.overlay, page, listing_name, record_name, options.base ? &run.base : nullptr);
    }
    run.overlay.name_records = true;
    PoInput& po = run.po;
    po.in = &run.listing;
    po.page = &page;
    po.page_given = options.code_page_given;
    po.table_file = options.table;
    po.detail = run.overlay.report != nullptr;
    po.list = options.verbose;
    po.record_name = record_name;
    po.reader = &run.reader;
    po.entry_line = run.entry_lines;
    po.name = listing_name;
    po.entered = &options.entered;
    return assemble_po(po, run.overlay, page, listing_name, record_name);
}

// Patches the listing's texts into the record file, with the run's state
// in `run`; returns how the run ended.
ExitStatus patch_records(Run& run, const Options& options, CodePage& page)
{
    const char* listing_name = options.argv[1];
    const char* record_name = options.argv[2];
    const char* prompts = options.argv[3];

    // The prompts directory may exist already; that is no error. A dry run
    // makes nothing, but knows whether the real run could.
    char prompts_path[HOST_PATH_SIZE];
    const bool prompts_mapped = map_dos_name(prompts, prompts_path, sizeof prompts_path);
    if (!options.dry_run && prompts_mapped)
        make_directory(prompts_path);

    // Others may write to the prompts directory: only a regular file there
    // is replaced, never through a link, and never the run's own files.
    char record_path[HOST_PATH_SIZE];
    FileId own_files[2];
    std::size_t own_count = 0;
    if (!open_files(run, options, listing_name, record_name, record_path, own_files, own_count))
        return EXIT_STOPPED;
    // Planning reads a prompt file or a directory at a time.
    if (descriptors_free(1) < 1) {
        console_print(TOO_FEW_DESCRIPTORS);
        return EXIT_STOPPED;
    }
    if (options.base && !open_base(run, options.entered, options.base, own_files, own_count, page))
        return EXIT_STOPPED;

    Overlay& overlay = run.overlay;
    overlay.prompts = prompts;
    overlay.rules.regular_only = true;
    overlay.rules.keep = own_files;
    overlay.rules.keep_count = own_count;
    overlay.prompts_state = prompts_mapped ? directory_state(prompts_path) : DirectoryState::ParentMissing;
    // A real run has tried to make it: one still missing cannot be made.
    if (!options.dry_run && overlay.prompts_state == DirectoryState::Creatable)
        overlay.prompts_state = DirectoryState::ParentNotWritable;
    overlay.patch = &run.patch;
    if (options.dry_run || options.verbose) {
        report_start(run.report, prompts, records_in_file(run.patch.size));
        overlay.report = &run.report;
    }
    warn_if_written_elsewhere(run, options, prompts, record_name, record_path);
    // A PO file's entries may carry limits of their own.
    if (options.limits || options.po) {
        limits_start(run.limit_check, options.limits ? &run.limits : nullptr, !overlay.report,
                     options.verbose && console_is_terminal());
        overlay.limits = &run.limit_check;
    }
    overlay_start(overlay);
    const PlanEnd plan = plan_input(run, options, page, listing_name, record_name);
    ExitStatus status = plan.status;
    if (status != EXIT_STOPPED) {
        // Both runs need the descriptors the commit takes, so that a dry
        // run fails where the real one would.
        const bool changes = plan_changes(overlay);
        const int needed = changes ? commit_descriptors(overlay) : 0;
        if (descriptors_free(needed) < needed) {
            console_print(TOO_FEW_DESCRIPTORS);
            return EXIT_STOPPED;
        }
        if (!options.dry_run && changes && !commit_plan(run.commit, overlay, run.records, record_name, record_path)) {
            console_print(MSG_COULD_NOT_WRITE, run.commit.failed_name);
            return EXIT_STOPPED;
        }
        if (!overlay.report && changes)
            warn_if_grown(run, plan, record_name);
    }
    if (!plan.closing)
        return status;
    console_print(LINES_DONE, plan.lines);
    if (overlay.report)
        console_print(options.dry_run ? WOULD_CHANGE : CHANGED, plan.records, plural(plan.records),
                      plan.prompt_files, plural(plan.prompt_files));
    if (overlay.limits)
        limits_close(run.limit_check);
    if (options.base)
        base_close(run.base);
    // A check fails on what a translator is warned of, as on an error.
    if (options.check && status == EXIT_DONE && run.report.warnings + run.po.warnings + run.limit_check.over > 0)
        status = EXIT_PARTIAL;
    if (!binary_close(run.records) && status != EXIT_STOPPED) {
        console_print(MSG_COULD_NOT_WRITE, record_name);
        status = EXIT_STOPPED;
    }
    return status;
}

// The run once its options are read: the limits file, read before
// anything else as a table is, then the banner, the names and the records.
ExitStatus start_run(Run& run, const Options& options, CodePage& page)
{
    if (options.limits && !read_limits(run.limits, options))
        return EXIT_STOPPED;
    print_banner(TITLE);
    if (options.argc < 4) {
        print_usage(USAGE, EXAMPLE);
        return EXIT_STOPPED;
    }
    if (!names_given(options.argv + 1, ARGUMENTS, 3))
        return EXIT_STOPPED;
    if (breaks_a_line(options.argv[3])) {
        console_print(BROKEN_NAME, ARGUMENTS[2]);
        return EXIT_STOPPED;
    }
    return patch_records(run, options, page);
}

} // namespace

struct RunRoom {
    alignas(Run) unsigned char bytes[sizeof(Run)];
};

RunRoom* run_room_make()
{
    return new RunRoom;
}

int zelasm(int argc, char** argv, RunRoom& room)
{
    host_start_run();
    CodePage page;
    const Options options = read_options(argc, argv, {"zelasm", USAGE, HELP, true, false}, page);
    if (options.stop)
        return end_run(static_cast<ExitStatus>(options.status));
    Run* run = new (room.bytes) Run;
    const ExitStatus status = start_run(*run, options, page);
    run->~Run();
    return end_run(status);
}

int zelasm(int argc, char** argv)
{
    std::unique_ptr<RunRoom> room(run_room_make());
    return zelasm(argc, argv, *room);
}
