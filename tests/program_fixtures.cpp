/*
 * Runs programs and shell commands inside a test's temporary directory, and builds the record
 * bytes and console lines their results are compared with. The runners change into that directory
 * first, so tests can pass bare names such as REC. The builders touch no files and must follow the
 * programs' record layout and output exactly, down to blanks and line ends.
 */
#include "program_fixtures.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <sys/wait.h>

RunResult run_in(const TempDir& dir, const std::string& program, const std::vector<std::string>& args,
                 RunOptions options)
{
    // `options` is a copy, so the caller's stays as it was; a cwd set there is overwritten.
    options.cwd = dir.path;
    return run_program(program, args, options);
}

std::string done(long lines)
{
    return std::to_string(lines) + " lines done..." + std::string(33, ' ') + "\n";
}

std::string error_in_line(const std::string& what, long line)
{
    return what + " in line #" + std::to_string(line) + ", skipping...\r\n";
}

namespace {

bool part_of_option(char c)
{
    // Without the cast, a byte above 0x7F could reach isalnum as a negative number, which is
    // undefined.
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-';
}

// Whether `option` stands in `text` with no letter, digit or dash
// running on before or after it.
bool names(const std::string& text, const std::string& option)
{
    // A match inside a longer word does not end the search: "-v" is passed over in "--version" and
    // still found further on.
    for (std::size_t at = text.find(option); at != std::string::npos; at = text.find(option, at + 1)) {
        std::size_t end = at + option.size();
        if ((at == 0 || !part_of_option(text[at - 1])) && (end == text.size() || !part_of_option(text[end])))
            return true;
    }
    return false;
}

} // namespace

testing::AssertionResult is_help(const std::string& text, const std::string& usage,
                                 const std::vector<std::string>& options)
{
    if (text.compare(0, usage.size(), usage) != 0)
        return testing::AssertionFailure() << "does not start with " << usage << "help:\n" << text;
    for (const auto& option : options)
        if (!names(text, option))
            return testing::AssertionFailure() << "does not name " << option << "; help:\n" << text;
    return testing::AssertionSuccess();
}

std::string three_records()
{
    return record_file(record('A', "old 1") + record('B', "old 2") + record('C', "old 3"));
}

std::string with_text(std::string records, int number, const std::string& text)
{
    // Record n starts at byte 80 * n, with its type first: for record 1, bytes 81 to 159 are
    // replaced and the type at 80 stays.
    records.replace(80 * static_cast<std::size_t>(number) + 1, 79, record(' ', text).substr(1));
    return records;
}

std::string listing_line(int number, char type, const std::string& text)
{
    char head[16];
    std::snprintf(head, sizeof head, "%3d %c ", number, type);
    return head + text + "\r\n";
}

std::map<std::string, std::string> prompt_files(const TempDir& dir)
{
    std::map<std::string, std::string> files;
    // Checked first because directory_iterator throws where the directory is missing.
    if (!file_exists(dir / "P")) {
        ADD_FAILURE() << "no prompts directory in " << dir.path;
        return files;
    }
    for (const auto& entry : std::filesystem::directory_iterator(dir / "P"))
        files[entry.path().filename().string()] = read_file(entry.path().string());
    return files;
}

bool have_tool(const char* tool)
{
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

int shell_in(const TempDir& dir, const std::string& command, std::string* out)
{
    const std::string log = dir / "tool.log";
    const int status = std::system(("cd '" + dir.path + "' && (" + command + ") >'" + log + "' 2>&1").c_str());
    if (out)
        *out = read_file(log);
    // 128 marks a shell that did not exit normally.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}
