#include "fuzz_files.h"

#include "fuzz_check.h"

#include "../host/code_page.h"
#include "../host/memory/file_system.h"

#include <cstdio>

void empty_files()
{
    memory_reset();
}

void hold_converters()
{
    // Closed only as the process ends.
    static CodePage pages[sizeof CODE_PAGE_CANDIDATES / sizeof CODE_PAGE_CANDIDATES[0]];
    static Charset charsets[2];
    for (std::size_t k = 0; k < sizeof pages / sizeof pages[0]; ++k)
        code_page_open(pages[k], CODE_PAGE_CANDIDATES[k]);
    charset_open(charsets[0], "ISO-8859-1");
    charset_open(charsets[1], "CP1252");
}

void put_file(const std::string& path, std::string_view bytes)
{
    FUZZ_CHECK(memory_put_file(path.c_str(), bytes));
}

void put_directory(const std::string& path)
{
    FUZZ_CHECK(memory_put_directory(path.c_str()));
}

void get_file(const std::string& path, std::string& bytes)
{
    if (!memory_get_file(path.c_str(), bytes))
        bytes.clear();
}

int run_in(const std::string& dir, int (*program)(int, char**), char** argv, std::string& output,
           std::string* errors)
{
    // What the run learnt of the file system is let go as it ends: an
    // input that leaves more allocated than it found is run again to look
    // for a leak.
    const int status = memory_run(dir.c_str(), program, argv);
    FUZZ_CHECK(status >= 0);
    static std::string passed_on; // its room is kept from run to run
    memory_take_console(output, errors ? *errors : passed_on);
    if (!errors)
        std::fputs(passed_on.c_str(), stderr);
    return status;
}
