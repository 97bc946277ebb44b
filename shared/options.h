// The command-line options both programs share (--help or -h, --version,
// --code-page=N or --code-page N, --table=FILE or --table FILE, -C DIR or
// --directory=DIR, and "--") and those a program adds (zelasm's dry run,
// verbose, check and --base=BASE, zeldisas's --print-table=N) and --limits=FILE.
#pragma once

#include "../host/code_page.h"
#include "../host/dos_name.h"

#include <cstddef>

// The directory the -C options entered, as seen from where the command
// was typed, so that messages name files as the user would type them.
struct Entered {
    char directory[HOST_PATH_SIZE] = ""; // the -C names joined, "" without -C
    int depth = 0;                       // directories below the one typed in; -1 where not known
};

struct ProgramInfo {
    const char* name;             // the name in messages and --version
    const char* usage;            // the usage line, as a run without arguments prints it
    const char* const* help;      // one line an option, for --help (the shared ones follow)
    bool writes;                  // takes -n/--dry-run, -v/--verbose and --check
    bool prints_tables;           // takes --print-table=N
};

struct Options {
    bool dry_run = false;
    bool verbose = false;
    bool bytes = false;           // --code-page=bytes: the bytes as they are, asked for
    bool code_page_given = false; // the code page (or bytes, or table) came from the command line, not
                                  // ZEL_CODE_PAGE
    const char* table = nullptr;  // --table=FILE: the file, as given
    int print_table = 0;          // --print-table=N: the code page to print
    bool check = false;           // --check: a dry run whose warnings count as errors
    bool po = false;              // --po: a PO file instead of a listing
    const char* base = nullptr;   // --base=BASE: the listing the edits started from, as given
    const char* limits = nullptr; // --limits=FILE: the product's limits on its texts, as given
    bool stop = false;            // --help, --version or a bad option: end with `status`
    int status = 0;
    Entered entered;              // -C DIR, as typed
    int argc = 0;                 // the program name and the names, options taken out
    char* argv[8] = {};
};

// Reads the options anywhere before "--" (a lone "-" is a name); names stay
// in order. For --help and --version prints what they ask; for an unknown
// option prints a message and the usage line on standard error, and for a
// code page the host cannot convert, the ones it can. --code-page=N wins
// over the environment's ZEL_CODE_PAGE, and so does --table=FILE; both
// --code-page and --table stop with status 2. The code page taken is
// opened in `page`, which stays closed (number 0) without one; a table is
// read into it once all options are read, so that it is seen from the
// last -C as the other names are, and a table that cannot be read or is
// no table stops with status 2. Each -C DIR enters DIR where it stands, as
// make -C does, so that every name is read from there; one that cannot be
// entered stops with status 2.
Options read_options(int argc, char** argv, const ProgramInfo& info, CodePage& page);

// `name` (read in the directory -C entered) as seen from where the command
// was typed: joined to the -C names, in `out` (`size` bytes); `name` itself
// without -C, for an absolute name, or where the two do not fit.
const char* name_as_typed(const Entered& entered, const char* name, char* out, std::size_t size);

// The name to give again, under the same -C, for the file a hint calls
// `name`: `name` where such a file stands in the directory entered, or
// without -C; else the way back, "../name", to one in the directory the
// command was typed in. `name` where neither holds it.
const char* name_to_give(const Entered& entered, const char* name, char* out, std::size_t size);
