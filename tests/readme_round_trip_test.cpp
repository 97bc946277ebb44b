// The README's round trip, run as it stands: each command of the blocks
// between "<!-- round trip" and "<!-- end of round trip -->" runs with sh in
// one copy of examples/, the built tools first on PATH, and what it prints,
// shown as a terminal shows it, must be what the README shows under it.
#include "run_program.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr char BEGIN_MARK[] = "<!-- round trip";
constexpr char END_MARK[] = "<!-- end of round trip -->";
constexpr char INDENT[] = "    ";
constexpr char PROMPT[] = "$ ";

// A command of the round trip and the lines the README shows under it,
// each ending in a line feed.
struct Step {
    std::string command;
    std::string shown;
};

// The lines of `text`, without their line feeds.
std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

bool starts_with(const std::string& text, const std::string& start)
{
    return text.compare(0, start.size(), start) == 0;
}

// Reads the round trip's steps out of the README; returns "" or what is
// wrong with its blocks. Blank lines around a block's code mean nothing.
std::string read_round_trip(const std::string& readme, std::vector<Step>& steps)
{
    bool inside = false;
    int line_number = 0;
    for (const std::string& line : lines_of(readme)) {
        ++line_number;
        const std::string where = "README.md line " + std::to_string(line_number);
        if (starts_with(line, BEGIN_MARK)) {
            if (inside)
                return where + ": a round trip starts inside another";
            inside = true;
        } else if (line == END_MARK) {
            if (!inside)
                return where + ": a round trip ends that never started";
            inside = false;
        } else if (inside && !line.empty()) {
            if (!starts_with(line, INDENT))
                return where + ": not a line of the code block";
            const std::string code = line.substr(sizeof INDENT - 1);
            if (starts_with(code, PROMPT))
                steps.push_back({code.substr(sizeof PROMPT - 1), ""});
            else if (steps.empty())
                return where + ": output before the first command";
            else
                steps.back().shown += code + "\n";
        }
    }
    if (inside)
        return "README.md: a round trip does not end";
    if (steps.empty())
        return "README.md: no round trip";
    return "";
}

// How many bytes the UTF-8 sequence starting with `lead` takes.
std::size_t sequence_length(unsigned char lead)
{
    if (lead >= 0xF0)
        return 4;
    if (lead >= 0xE0)
        return 3;
    if (lead >= 0xC0)
        return 2;
    return 1;
}

// What a terminal shows of `out`: a carriage return goes back to the start
// of the line, and what follows overwrites it a character at a time. The
// blanks a line ends in are dropped, as the README cannot show them.
std::string as_terminal_shows(const std::string& out)
{
    std::string shown;
    for (const std::string& line : lines_of(out)) {
        std::vector<std::string> cells;
        std::size_t column = 0;
        for (std::size_t i = 0; i < line.size();) {
            if (line[i] == '\r') {
                column = 0;
                ++i;
                continue;
            }
            std::size_t length = sequence_length(static_cast<unsigned char>(line[i]));
            std::string character = line.substr(i, length);
            if (column < cells.size())
                cells[column] = character;
            else
                cells.push_back(character);
            ++column;
            i += length;
        }
        while (!cells.empty() && cells.back() == " ")
            cells.pop_back();
        for (const std::string& cell : cells)
            shown += cell;
        shown += "\n";
    }
    return shown;
}

std::string directory_of(const std::string& path)
{
    return std::filesystem::path(path).parent_path().string();
}

TEST(ReadmeRoundTrip, TerminalRendering)
{
    struct Case {
        const char* out;
        const char* shown;
    };
    const Case cases[] = {
        {"abc\rX\n", "Xbc\n"},
        {"1\r2\r24\n", "24\n"},
        {"20 7 Help...   \rRecord #2: \"x\"\n", "Record #2: \"x\"\n"},
        {"\xe2\x94\x8c\xe2\x94\x80\xe2\x94\x90\r|\n", "|\xe2\x94\x80\xe2\x94\x90\n"},
        {"  1 0 Welcome\r\n  2 1 Press\r\n", "  1 0 Welcome\n  2 1 Press\n"},
        {"24 lines done...      \n", "24 lines done...\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(as_terminal_shows(c.out), c.shown) << c.out;
}

TEST(ReadmeRoundTrip, PrintsWhatTheReadmeShows)
{
    SKIP_UNDER_WINE("the README's commands run the tools by name through sh");
    std::vector<Step> steps;
    const std::string wrong = read_round_trip(read_file(README_PATH), steps);
    ASSERT_EQ(wrong, "");

    TempDir dir;
    std::filesystem::copy(EXAMPLES_DIR, dir.path, std::filesystem::copy_options::recursive);
    const char* path = std::getenv("PATH");
    RunOptions options;
    options.cwd = dir.path;
    options.env = {"PATH=" + directory_of(ZELDISAS_PATH) + ":" + directory_of(ZELASM_PATH) + ":" +
                   (path ? path : "/usr/bin:/bin")};
    for (const Step& step : steps) {
        // A terminal shows both streams, in the order they come.
        RunResult result = run_program("/bin/sh", {"-c", "exec 2>&1; " + step.command}, options);
        EXPECT_EQ(result.status, 0) << "$ " << step.command;
        EXPECT_EQ("$ " + step.command + "\n" + as_terminal_shows(result.out),
                  "$ " + step.command + "\n" + step.shown);
    }
}

}  // namespace
