// The README's round trip, run as it stands: each command of the blocks
// between "<!-- round trip" and "<!-- end of round trip -->" runs with sh in
// one copy of examples/, the built tools first on PATH, and what it prints,
// shown as a terminal shows it, must be what the README shows under it.
// And every link between the README and docs/ leads to a file and heading.
#include "run_program.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// The anchor a heading's text gets where the documents are read (GitHub,
// and most Markdown viewers): lower case, blanks as hyphens, and no
// punctuation but hyphens and underscores.
std::string anchor_of(const std::string& heading)
{
    std::string anchor;
    for (char c : heading) {
        unsigned char u = static_cast<unsigned char>(c);
        if (c == ' ')
            anchor += '-';
        else if (c >= 'A' && c <= 'Z')
            anchor += static_cast<char>(c - 'A' + 'a');
        else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || u >= 0x80)
            anchor += c;
    }
    return anchor;
}

// The anchors of a document's headings: the lines that start with '#'s
// and a blank.
std::vector<std::string> anchors_in(const std::string& document)
{
    std::vector<std::string> anchors;
    for (const std::string& line : lines_of(document)) {
        std::size_t level = line.find_first_not_of('#');
        if (level > 0 && level != std::string::npos && line[level] == ' ')
            anchors.push_back(anchor_of(line.substr(level + 1)));
    }
    return anchors;
}

// The targets of a document's links, "[text](target)", that lead within
// the documents: no scheme, no address.
std::vector<std::string> local_links(const std::string& document)
{
    std::vector<std::string> links;
    for (std::size_t at = document.find("]("); at != std::string::npos;
         at = document.find("](", at + 2)) {
        std::size_t end = document.find(')', at + 2);
        if (end == std::string::npos)
            break;
        std::string target = document.substr(at + 2, end - at - 2);
        if (target.find(':') == std::string::npos)
            links.push_back(target);
    }
    return links;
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
    const std::string wrong = read_round_trip(read_file(SOURCE_DIR "/README.md"), steps);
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

TEST(DocumentLinks, EachLeadsToAFileAndItsHeading)
{
    const char* documents[] = {"README.md", "docs/translating.md", "docs/durability.md",
                               "docs/development.md"};
    for (const char* name : documents) {
        const std::filesystem::path path = std::filesystem::path(SOURCE_DIR) / name;
        const std::vector<std::string> links = local_links(read_file(path.string()));
        EXPECT_FALSE(links.empty()) << name << " links to nothing";
        for (const std::string& link : links) {
            const std::size_t hash = link.find('#');
            const std::string file = link.substr(0, hash);
            const std::filesystem::path target = file.empty() ? path : path.parent_path() / file;
            if (!file_exists(target.string())) {
                ADD_FAILURE() << name << ": " << link << ": no such file";
                continue;
            }
            if (hash == std::string::npos)
                continue;
            const std::vector<std::string> anchors = anchors_in(read_file(target.string()));
            const std::string anchor = link.substr(hash + 1);
            EXPECT_TRUE(std::find(anchors.begin(), anchors.end(), anchor) != anchors.end())
                << name << ": " << link << ": no such heading";
        }
    }
}

}  // namespace
