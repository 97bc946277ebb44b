// zelasm: patches the texts of an edited listing back into a record file.
// Texts of 78 characters or more go to prompt files, and the record gets a
// reference to its prompt file instead.
#include "zelasm.h"

#include "../host/binary_file.h"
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
#include "../shared/prompt_reference.h"
#include "../shared/record_file.h"
#include "../shared/record_format.h"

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

enum class Spill { Stored, Skipped, Stopped };

// Writes a long text to its prompt file, then stores the reference in the
// record. The prompt file is replaced only by a complete new one, and the
// record keeps its old text unless the new prompt file is in place.
Spill spill_to_prompt_file(BinaryFile& records, const RunNames& names, int number,
                           std::string_view text, long line_number)
{
    char reference[RECORD_SIZE];
    if (!build_prompt_reference(names.prompts, number, reference, sizeof reference) ||
        std::string_view(reference).size() >= SPILL_LENGTH) {
        // The disassembler would list a reference this long as a long text.
        console_print(PATH_TOO_LONG, line_number);
        return Spill::Skipped;
    }
    char name[HOST_PATH_SIZE];
    char path[HOST_PATH_SIZE];
    TextOutput prompt;
    // Others may write to the prompts directory: only a regular file there
    // is replaced, never through a link, and never the run's own files.
    OutputRules rules;
    rules.regular_only = true;
    rules.keep = names.own_files;
    rules.keep_count = names.own_count;
    if (!build_prompt_file_name(names.prompts, number, name, sizeof name) ||
        !map_dos_name(name, path, sizeof path) || !text_create(prompt, path, rules)) {
        console_print(CANNOT_CREATE, name);
        return Spill::Skipped;
    }
    text_write(prompt, text.data(), text.size());
    if (!text_commit(prompt)) {
        console_print(MSG_COULD_NOT_WRITE, name);
        return Spill::Skipped;
    }
    return write_record_text(records, number, reference) ? Spill::Stored : Spill::Stopped;
}

// Applies every line of the listing in order; returns how the run ended.
ExitStatus assemble(TextInput& listing, BinaryFile& records, const RunNames& names)
{
    char line[LINE_BUFFER_SIZE];
    long line_number = 0;
    long ctrl_z_line = 0;
    ExitStatus status = EXIT_DONE;
    for (;;) {
        long length = text_read_physical_line(listing, line, sizeof line);
        if (listing.ctrl_z && ctrl_z_line == 0)
            ctrl_z_line = line_number + 1;
        if (length < 0)
            break;
        ++line_number;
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
            make_preview(text, preview);
            console_print(PROGRESS, parsed.number, parsed.type_value, preview);
        }
        Spill result = Spill::Stored;
        if (parsed.text.size() < SPILL_LENGTH) {
            if (!write_record_text(records, parsed.number, text))
                result = Spill::Stopped;
        } else {
            result = spill_to_prompt_file(records, names, parsed.number, parsed.text, line_number);
        }
        if (result == Spill::Stopped) {
            console_print(MSG_COULD_NOT_WRITE, names.records);
            return EXIT_STOPPED;
        }
        if (result == Spill::Skipped)
            status = EXIT_PARTIAL;
    }
    if (listing.failed) {
        console_print(MSG_COULD_NOT_READ, names.listing);
        return EXIT_STOPPED;
    }
    if (listing.ctrl_z && !text_only_line_ends_follow(listing)) {
        console_print(CTRL_Z_EARLY, ctrl_z_line);
        status = EXIT_PARTIAL;
    }
    console_print(LINES_DONE, line_number);
    return status;
}

} // namespace

int zelasm(int argc, char** argv)
{
    host_start_run();
    print_banner(TITLE);
    if (argc < 4) {
        print_usage(USAGE, EXAMPLE);
        return end_run(EXIT_STOPPED);
    }
    if (!names_given(argv + 1, ARGUMENTS, 3))
        return end_run(EXIT_STOPPED);
    RunNames names = {argv[1], argv[2], argv[3], {}, 0};

    // The prompts directory may exist already; that is no error.
    char prompts_path[HOST_PATH_SIZE];
    if (map_dos_name(names.prompts, prompts_path, sizeof prompts_path))
        make_directory(prompts_path);

    char record_path[HOST_PATH_SIZE];
    BinaryFile records;
    if (!open_named(names.records, record_path, records, binary_open_update))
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

    ExitStatus status = assemble(listing, records, names);
    if (!binary_close(records) && status != EXIT_STOPPED) {
        console_print(MSG_COULD_NOT_WRITE, names.records);
        status = EXIT_STOPPED;
    }
    return end_run(status);
}
