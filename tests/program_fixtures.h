// What the end-to-end tests share: running the programs in a directory,
// what they print, and the record files and listings they work on.
#pragma once

#include "run_program.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

const std::string ASM_BANNER = expected_banner("ZELText Assembler v1.2");
const std::string DIS_BANNER = expected_banner("ZELText Disassembler v1.0");

// The usage line each program prints, and the example line that follows it
// when arguments are missing.
const std::string ASM_USAGE = "Usage: ZELASM <sourcetext> <ZELTEXTfile> <pathtoprompts>\n";
const std::string ASM_EXAMPLE = "Example: ZELASM ZELTEXT.LST ZELTEXT. C:\\ZEL\\PROMPT \n";
const std::string DIS_USAGE = "Usage: ZELDISAS <ZELTEXTfile> <outputfile>\n";
const std::string DIS_EXAMPLE = "Example: ZELDISAS ZELTEXT. ZELTEXT.LST \n";

// Runs `program` with `dir` as its working directory.
RunResult run_in(const TempDir& dir, const std::string& program, const std::vector<std::string>& args,
                 RunOptions options = {});

// A test gets the path of each program it runs from CMakeLists.txt.
#ifdef ZELASM_PATH
inline RunResult zelasm(const TempDir& dir, const std::vector<std::string>& args, const RunOptions& options = {})
{
    return run_in(dir, ZELASM_PATH, args, options);
}
#endif
#ifdef ZELDISAS_PATH
inline RunResult zeldisas(const TempDir& dir, const std::vector<std::string>& args, const RunOptions& options = {})
{
    return run_in(dir, ZELDISAS_PATH, args, options);
}
#endif

// zelasm's closing line after `lines` lines.
std::string done(long lines);

// zelasm's message for a line it skips: `what` is "Line too long" and the like.
std::string error_in_line(const std::string& what, long line);

// Whether a --help text starts with the usage line and names every one of
// `options` (as a word: "-v" in "--version" does not count).
testing::AssertionResult is_help(const std::string& text, const std::string& usage,
                                 const std::vector<std::string>& options);

// Three records of types 'A' to 'C' holding "old 1" to "old 3".
std::string three_records();

// `records` with the text field of record `number` replaced.
std::string with_text(std::string records, int number, const std::string& text);

// A listing line as zeldisas writes it, CR LF included.
std::string listing_line(int number, char type, const std::string& text);

// The files in the prompts directory P of `dir`, name to content; a
// missing P is a failure of the running test.
std::map<std::string, std::string> prompt_files(const TempDir& dir);

// Whether a command is on PATH (gettext's and Translate Toolkit's tools).
bool have_tool(const char* tool);

// Runs shell commands in `dir`; their exit status, with what they printed
// (standard output and standard error) in `out`.
int shell_in(const TempDir& dir, const std::string& command, std::string* out = nullptr);
