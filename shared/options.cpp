#include "options.h"

#include "character_table.h"

#include "../host/binary_file.h"
#include "../host/code_page.h"
#include "../host/console.h"
#include "../host/directory.h"
#include "../host/dos_name.h"
#include "../host/run.h"
#include "record_format.h"
#include "record_place.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace {

constexpr const char VERSION[] = ZEL_VERSION;

void add_name(Options& o, char* name)
{
    // Names past what any program reads are dropped, as extra arguments are.
    if (o.argc < static_cast<int>(sizeof o.argv / sizeof o.argv[0]) - 1)
        o.argv[o.argc++] = name;
}

void refuse(Options& o, const ProgramInfo& info, const char* option)
{
    console_error(info.name);
    console_error(": unknown option ");
    console_error(option);
    console_error("\n");
    console_error(info.usage);
    o.stop = true;
    o.status = 2;
}

void stop_with(Options& o, int status)
{
    o.stop = true;
    o.status = status;
}

// Takes a code page number the host can convert, or refuses it; the number, 0 if refused.
int take_code_page(Options& o, const ProgramInfo& info, const char* number, CodePage& page)
{
    // Every code page has a number below the largest record number.
    int value = 0;
    const std::size_t n = std::strlen(number);
    if (n > 0 && read_record_number(number, n, value) == n && code_page_open(page, value))
        return value;
    char supported[256];
    code_pages_supported(supported, sizeof supported);
    console_error(info.name);
    console_error(": unknown code page ");
    console_error(number);
    console_error("; this host has ");
    console_error(supported);
    console_error("\n");
    stop_with(o, 2);
    return 0;
}

// The separator a name joined to `directory` takes: a backslash where
// the directory is written with them alone.
const char* separator_after(const char* directory)
{
    const std::size_t n = std::strlen(directory);
    if (n == 0 || directory[n - 1] == '/' || directory[n - 1] == '\\')
        return "";
    return std::strchr(directory, '\\') && !std::strchr(directory, '/') ? "\\" : "/";
}

// Notes that -C `name` was entered: joined to the directories before it,
// and how deep it goes below the one typed in.
void note_entered(Entered& entered, const char* name)
{
    if (!is_relative_name(name)) {
        std::snprintf(entered.directory, sizeof entered.directory, "%s", name);
        entered.depth = -1;
        return;
    }
    char joined[HOST_PATH_SIZE];
    const int n = std::snprintf(joined, sizeof joined, "%s%s%s", entered.directory,
                                separator_after(entered.directory), name);
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof joined) {
        entered.depth = -1;
        return;
    }
    std::memcpy(entered.directory, joined, static_cast<std::size_t>(n) + 1);
    // Each component goes one down, "." nowhere, ".." one up.
    for (const char* c = name; *c && entered.depth >= 0;) {
        const std::size_t length = std::strcspn(c, "/\\");
        if (length == 2 && c[0] == '.' && c[1] == '.')
            entered.depth = entered.depth > 0 ? entered.depth - 1 : -1;
        else if (length > 0 && !(length == 1 && c[0] == '.'))
            ++entered.depth;
        c += length;
        if (*c)
            ++c;
    }
}

// Enters the directory -C names (a DOS name, read from the current
// directory, so that each -C goes on from the one before), or says why not.
void enter_named_directory(Options& o, const ProgramInfo& info, const char* name)
{
    if (!name || !*name) {
        console_error(info.name);
        console_error(": -C needs a directory\n");
        console_error(info.usage);
        stop_with(o, 2);
        return;
    }
    char path[HOST_PATH_SIZE];
    const bool mapped = map_dos_name(name, path, sizeof path);
    if (mapped && enter_directory(path)) {
        note_entered(o.entered, name);
        return;
    }
    const char* why = ": cannot enter the directory\n";
    if (mapped) {
        switch (directory_state(path)) {
        case DirectoryState::NotADirectory:
            why = ": not a directory\n";
            break;
        case DirectoryState::Usable:
        case DirectoryState::NotWritable:
            break;
        default:
            why = ": no such directory\n";
            break;
        }
    }
    console_error(info.name);
    console_error(": -C ");
    console_error(name);
    console_error(why);
    stop_with(o, 2);
}

void show_help(Options& o, const ProgramInfo& info)
{
    // What both programs take alike ends every help.
    static constexpr const char* const TAIL[] = {
        "  -h, --help     show this help and exit\n",
        "      --version  show the version and exit\n",
        "Environment:\n",
        "  ZEL_CODE_PAGE=N  the code page (or bytes) where neither --code-page nor --table\n"
        "                   is given\n",
        "  ZEL_DRIVE_C=DIR  the directory a name's drive letter C: stands for (any letter;\n"
        "                   not on Windows, where the system reads drive letters)\n",
        nullptr};
    console_write(info.usage, std::strlen(info.usage));
    for (const char* const* lines : {info.help, TAIL})
        for (const char* const* line = lines; *line; ++line)
            console_write(*line, std::strlen(*line));
    stop_with(o, 0);
}

// The command line as read so far.
struct Arguments {
    int argc;
    char** argv;
    int i;               // the argument being read
    bool from_option;    // a code page or bytes came from --code-page
};

// True if `arg` is the long option `name`, alone or with "=VALUE".
bool is_option(const char* arg, const char* name)
{
    const std::size_t n = std::strlen(name);
    return std::strncmp(arg, name, n) == 0 && (arg[n] == '=' || arg[n] == '\0');
}

// The value of long option `name`: after "=" or, as getopt_long takes it,
// the next argument; nullptr where there is none.
const char* option_value(Arguments& a, const char* name)
{
    const char* arg = a.argv[a.i];
    const std::size_t n = std::strlen(name);
    if (arg[n] == '=')
        return arg + n + 1;
    return a.i + 1 < a.argc ? a.argv[++a.i] : nullptr;
}

void needs_value(Options& o, const ProgramInfo& info, const char* what)
{
    console_error(info.name);
    console_error(what);
    console_error(info.usage);
    stop_with(o, 2);
}

void take_code_page_option(Options& o, const ProgramInfo& info, Arguments& a, CodePage& page)
{
    const char* value = option_value(a, "--code-page");
    if (!value) {
        needs_value(o, info, ": --code-page needs a code page\n");
    } else if (std::strcmp(value, "bytes") == 0) {
        o.bytes = true;
        page.number = 0;
    } else {
        o.bytes = false;
        take_code_page(o, info, value, page);
    }
    a.from_option = o.code_page_given = true;
}

// Takes the long option `arg`; false if there is no such option.
bool take_long_option(Options& o, const ProgramInfo& info, Arguments& a, CodePage& page)
{
    const char* arg = a.argv[a.i];
    if (std::strcmp(arg, "--help") == 0) {
        show_help(o, info);
    } else if (std::strcmp(arg, "--version") == 0) {
        console_print("%s %s\n", info.name, VERSION);
        stop_with(o, 0);
    } else if (is_option(arg, "--code-page")) {
        take_code_page_option(o, info, a, page);
    } else if (is_option(arg, "--table")) {
        const char* value = option_value(a, "--table");
        if (!value || !*value)
            needs_value(o, info, ": --table needs a table file\n");
        o.table = value;
    } else if (info.prints_tables && is_option(arg, "--print-table")) {
        const char* value = option_value(a, "--print-table");
        CodePage printed;
        o.print_table = take_code_page(o, info, value ? value : "", printed);
    } else if (is_option(arg, "--directory")) {
        enter_named_directory(o, info, option_value(a, "--directory"));
    } else if (is_option(arg, "--limits")) {
        const char* value = option_value(a, "--limits");
        if (!value || !*value)
            needs_value(o, info, ": --limits needs a limits file\n");
        o.limits = value;
    } else if (std::strcmp(arg, "--po") == 0) {
        o.po = true;
    } else if (info.writes && std::strcmp(arg, "--dry-run") == 0) {
        o.dry_run = true;
    } else if (info.writes && std::strcmp(arg, "--verbose") == 0) {
        o.verbose = true;
    } else if (info.writes && std::strcmp(arg, "--check") == 0) {
        o.check = o.dry_run = true;
    } else if (info.writes && is_option(arg, "--base")) {
        const char* value = option_value(a, "--base");
        if (!value || !*value)
            needs_value(o, info, ": --base needs the listing the edits started from\n");
        o.base = value;
    } else {
        return false;
    }
    return true;
}

// A cluster of short options, "-nv".
void take_short_options(Options& o, const ProgramInfo& info, Arguments& a)
{
    const char* arg = a.argv[a.i];
    for (const char* c = arg + 1; *c && !o.stop; ++c) {
        if (info.writes && *c == 'n')
            o.dry_run = true;
        else if (info.writes && *c == 'v')
            o.verbose = true;
        else if (*c == 'h')
            show_help(o, info);
        else if (*c == 'C') {
            // The directory is the rest of the cluster or, as getopt takes it, the next argument.
            enter_named_directory(o, info, c[1] ? c + 1 : a.i + 1 < a.argc ? a.argv[++a.i] : nullptr);
            break;
        } else
            refuse(o, info, arg);
    }
}

// Once every option is read: the table, seen from the last -C, or else
// the environment's code page where no option gave one.
void settle_code_page(Options& o, const ProgramInfo& info, bool from_option, CodePage& page)
{
    if (o.stop)
        return;
    if (o.base && o.po) {
        console_error(info.name);
        console_error(": --base is for a listing: a PO file carries its base in its msgids\n");
        console_error(info.usage);
        stop_with(o, 2);
        return;
    }
    if (o.table && from_option) {
        console_error(info.name);
        console_error(": --code-page and --table both given: give one of them\n");
        stop_with(o, 2);
        return;
    }
    if (o.table && !o.print_table) {
        char message[HOST_PATH_SIZE + 512], typed[HOST_PATH_SIZE];
        if (!table_read(page, o.table, name_as_typed(o.entered, o.table, typed, sizeof typed), message,
                        sizeof message)) {
            console_error(info.name);
            console_error(": ");
            console_error(message);
            console_error("\n");
            stop_with(o, 2);
        }
        o.code_page_given = true;
        return;
    }
    const char* setting = host_environment("ZEL_CODE_PAGE");
    if (!from_option && !o.print_table && setting && *setting) {
        if (std::strcmp(setting, "bytes") == 0)
            o.bytes = true;
        else
            take_code_page(o, info, setting, page);
    }
}

} // namespace

Options read_options(int argc, char** argv, const ProgramInfo& info, CodePage& page)
{
    Options o;
    add_name(o, argv[0]);
    Arguments a{argc, argv, 1, false};
    bool options_end = false;
    for (; a.i < argc && !o.stop; ++a.i) {
        char* arg = argv[a.i];
        if (options_end || arg[0] != '-' || arg[1] == '\0')
            add_name(o, arg);
        else if (std::strcmp(arg, "--") == 0)
            options_end = true;
        else if (arg[1] != '-')
            take_short_options(o, info, a);
        else if (!take_long_option(o, info, a, page))
            refuse(o, info, arg);
    }
    o.argv[o.argc] = nullptr;
    settle_code_page(o, info, a.from_option, page);
    return o;
}

const char* name_as_typed(const Entered& entered, const char* name, char* out, std::size_t size)
{
    if (!entered.directory[0] || !is_relative_name(name))
        return name;
    const int n = std::snprintf(out, size, "%s%s%s", entered.directory, separator_after(entered.directory), name);
    return n >= 0 && static_cast<std::size_t>(n) < size ? out : name;
}

const char* name_to_give(const Entered& entered, const char* name, char* out, std::size_t size)
{
    char path[HOST_PATH_SIZE];
    FileId id;
    if (!entered.directory[0] || entered.depth <= 0 || !is_relative_name(name) ||
        (map_dos_name(name, path, sizeof path) && file_id(path, id)))
        return name;
    const char* up = std::strcmp(separator_after(entered.directory), "\\") == 0 ? "..\\" : "../";
    std::size_t used = 0;
    for (int i = 0; i < entered.depth; ++i) {
        if (used + 3 >= size)
            return name;
        std::memcpy(out + used, up, 3);
        used += 3;
    }
    const int n = std::snprintf(out + used, size - used, "%s", name);
    if (n < 0 || used + static_cast<std::size_t>(n) >= size || !map_dos_name(out, path, sizeof path) ||
        !file_id(path, id))
        return name;
    return out;
}
