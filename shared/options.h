// The command-line options both programs share (--help or -h, --version,
// --code-page=N or --code-page N, -C DIR or --directory=DIR, and "--") and
// those a program adds (zelasm's dry run, verbose and check).
#pragma once

#include "../host/code_page.h"

struct ProgramInfo {
    const char* name;             // the name in messages and --version
    const char* usage;            // the usage line, as a run without arguments prints it
    const char* const* help;      // one line an option, for --help
    bool writes;                  // takes -n/--dry-run, -v/--verbose and --check
};

struct Options {
    bool dry_run = false;
    bool verbose = false;
    bool bytes = false;           // --code-page=bytes: the bytes as they are, asked for
    bool code_page_given = false; // the code page (or bytes) came from --code-page, not ZEL_CODE_PAGE
    bool check = false;           // --check: a dry run whose warnings count as errors
    bool po = false;              // --po: a PO file instead of a listing
    bool stop = false;            // --help, --version or a bad option: end with `status`
    int status = 0;
    int argc = 0;                 // the program name and the names, options taken out
    char* argv[8] = {};
};

// Reads the options anywhere before "--" (a lone "-" is a name); names stay
// in order. For --help and --version prints what they ask; for an unknown
// option prints a message and the usage line on standard error, and for a
// code page the host cannot convert, the ones it can. --code-page=N wins
// over the environment's ZEL_CODE_PAGE. The code page taken is opened in
// `page`, which stays closed (number 0) without one. Each -C DIR enters
// DIR where it stands, as make -C does, so that every name is read from
// there; one that cannot be entered stops with status 2.
Options read_options(int argc, char** argv, const ProgramInfo& info, CodePage& page);
