// zelasm on an arbitrary listing, against a small record file and a few
// prompt files that exist from the start. The listing is assembled with
// --dry-run, then on the same files with --verbose. The dry run changes no
// file or directory; both runs end with the same status and print the
// same, but that the dry run's last line ends "would change" where the
// real run's ends "changed". After the real run the header record and
// every type byte are as they were, each record holds the text of the last
// good line for it or the reference to its prompt file (where no line
// named it, what it held before), the file has grown only to whole records
// that good lines name, each long text sits whole in its prompt file, and
// the prompts directory holds no other new file and keeps untouched every
// prompt file that no line changes.
//
// The input: three bytes, the contents of the prompt files that exist, and
// the listing.
//   byte 0, bit k-1: prompt file k (1 to 5) exists
//   byte 1, bit k-1: it is named P/PRMk, in another case than the reference
//   byte 2, bit k-1: record k holds the reference %P\prmk., else a text
//   then, for each prompt file that exists from 1 up, a length byte and
//   as many bytes it holds.
#include "../assembler/zelasm.h"
#include "../host/code_page.h"
#include "../shared/listing_line.h"
#include "../shared/record_format.h"
#include "fuzz_check.h"
#include "fuzz_files.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

constexpr int PROMPT_FILES = 5;
constexpr const char TREE[] = "run"; // the directory of the files of a run

using Tree = std::map<std::string, TreeEntry>;

// What the run starts with: the record file, the prompt files by their
// names in P, and the listing.
struct Start {
    std::string records;
    std::map<std::string, std::string> prompts;
    std::string listing;
};

std::string field(const std::string& text)
{
    std::string f = text.substr(0, TEXT_FIELD_SIZE);
    f.resize(TEXT_FIELD_SIZE, ' ');
    return f;
}

std::string reference(int n)
{
    return "%P\\prm" + std::to_string(n) + ".";
}

Start read_start(const std::uint8_t* data, std::size_t size)
{
    auto header = [&](std::size_t i) { return i < size ? data[i] : 0; };
    const char* bytes = reinterpret_cast<const char*>(data);
    std::size_t at = std::min<std::size_t>(3, size);
    Start start;
    start.records.assign(RECORD_SIZE, 'H');
    for (int k = 1; k <= PROMPT_FILES; ++k) {
        const unsigned bit = 1u << (k - 1);
        start.records += static_cast<char>('0' + k);
        start.records += field(header(2) & bit ? reference(k) : "old text " + std::to_string(k));
        if (header(0) & bit) {
            std::size_t length = at < size ? data[at++] : 0;
            length = std::min(length, size - at);
            start.prompts[(header(1) & bit ? "PRM" : "prm") + std::to_string(k)].assign(bytes + at, length);
            at += length;
        }
    }
    start.listing.assign(bytes + at, size - at);
    return start;
}

// Lays out the files of `start` in directory TREE: the record file REC,
// the listing IN.LST and the prompts directory P. Returns the tree as it
// is then.
Tree lay_out(const Start& start)
{
    std::map<std::string, std::string> files = {{"REC", start.records}, {"IN.LST", start.listing}, {"P/", ""}};
    for (const auto& [name, bytes] : start.prompts)
        files["P/" + name] = bytes;
    return lay_out_tree(TREE, files);
}

// The part of `tree` in its directory `dir`, by path relative to that.
Tree subtree(const Tree& tree, const std::string& dir)
{
    Tree part;
    for (const auto& [name, entry] : tree)
        if (name.compare(0, dir.size() + 1, dir + "/") == 0)
            part[name.substr(dir.size() + 1)] = entry;
    return part;
}

// Compares the tree now with the tree as laid out, naming what changed.
void check_unchanged(const Tree& laid_out, const char* run)
{
    if (tree_is(TREE, laid_out))
        return;
    const Tree now = read_tree(TREE);
    std::set<std::string> names;
    for (const Tree* tree : {&now, &laid_out})
        for (const auto& [name, entry] : *tree)
            names.insert(name);
    for (const auto& name : names) {
        auto is = now.find(name), was = laid_out.find(name);
        if (is == now.end() || was == laid_out.end() || !(is->second == was->second))
            std::fprintf(stderr, "the %s run changed %s\n", run, name.c_str());
    }
    FUZZ_CHECK(now == laid_out);
}

// The name P gives prompt file n: the one that exists in another case, if any.
std::string prompt_name(const Start& start, int n)
{
    const std::string upper = "PRM" + std::to_string(n);
    return start.prompts.count(upper) ? upper : "prm" + std::to_string(n);
}

// The listing's lines as the assembler reads them, in text mode: carriage
// returns dropped and the listing ending at a Ctrl-Z. A last line without
// a line feed counts; nothing after the last line feed is no line.
std::vector<std::string> text_lines(const std::string& listing)
{
    const std::string_view text(listing.data(), std::min(listing.find('\x1A'), listing.size()));
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        std::string line;
        for (std::size_t from = at; from < end;) {
            const std::size_t cr = std::min(text.find('\r', from), end);
            line.append(text.data() + from, cr - from);
            from = cr + 1;
        }
        // A line feed ends a line; the end of the text ends one only if
        // it holds something.
        if (end < text.size() || !line.empty())
            lines.push_back(std::move(line));
        at = end + 1;
    }
    return lines;
}

// What the good lines of the listing give each record they name.
struct GoodLines {
    std::map<int, std::string> last;                    // the last good line's text
    std::map<int, std::set<std::string>> long_texts;    // every text for a prompt file
};

GoodLines read_good_lines(const std::vector<std::string>& listing)
{
    GoodLines lines;
    for (const std::string& line : listing) {
        if (line.size() > MAX_LINE_LENGTH)
            continue;
        ListingLine parsed = parse_listing_line(line);
        if (parsed.kind != LineKind::Ok)
            continue;
        lines.last[parsed.number] = std::string(parsed.text);
        if (parsed.text.size() >= SPILL_LENGTH)
            lines.long_texts[parsed.number].insert(std::string(parsed.text));
    }
    return lines;
}

// True if the listing's first line starts with a byte order mark.
bool starts_with_byte_order_mark(const std::vector<std::string>& listing)
{
    return !listing.empty() && listing.front().compare(0, 3, "\xEF\xBB\xBF") == 0;
}

// True if zelasm said, first thing after its banner of three lines, that
// the listing reads otherwise than as its bytes. Only a prompt file's text
// can be beyond ASCII here, so one must be.
bool judged(const Start& start, const std::string& output)
{
    std::size_t from = 0;
    for (int line = 0; line < 3; ++line) {
        const std::size_t end = output.find('\n', from);
        if (end == std::string::npos)
            return false;
        from = end + 1;
    }
    const std::string said = output.substr(from);
    if (said.rfind("Listing reads as ", 0) != 0 && said.rfind("Listing was saved as ", 0) != 0)
        return false;
    bool beyond_ascii = false;
    for (const auto& [name, bytes] : start.prompts)
        for (unsigned char c : bytes)
            beyond_ascii = beyond_ascii || c >= 0x80;
    FUZZ_CHECK(beyond_ascii);
    return true;
}

// True if a listing read without a code page was written with one: every
// line beyond ASCII is UTF-8, and there is one (a line longer than the tool
// reads at once says nothing either way).
bool written_in_utf8(const std::vector<std::string>& listing)
{
    bool beyond_ascii = false;
    for (const std::string& line : listing) {
        if (line.size() >= 4 * LINE_BUFFER_SIZE)
            continue;
        bool ascii = true;
        for (unsigned char c : line)
            ascii = ascii && c < 0x80;
        if (ascii)
            continue;
        if (!utf8_valid(reinterpret_cast<const unsigned char*>(line.data()), line.size()))
            return false;
        beyond_ascii = true;
    }
    return beyond_ascii;
}

// Compares a record file with what it must hold, saying where it differs.
void check_records(const std::string& actual, const std::string& expected)
{
    if (actual == expected)
        return;
    std::size_t at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at])
        ++at;
    std::fprintf(stderr, "record file: %zu bytes where %zu are expected, the first difference in record %zu\n",
                 actual.size(), expected.size(), at / RECORD_SIZE);
    FUZZ_CHECK(actual == expected);
}

// The record file as it must be after the real run: what it held, grown
// with zero records to the last record a good line names, and each such
// record's text field holding that line's text or the reference to its
// prompt file.
void check_record_file(const Start& start, const GoodLines& lines)
{
    // Kept from input to input: a grown file is megabytes.
    static std::string expected, after;
    expected = start.records;
    if (!lines.last.empty())
        expected.resize(
            std::max(expected.size(), RECORD_SIZE * (static_cast<std::size_t>(lines.last.rbegin()->first) + 1)), '\0');
    for (const auto& [n, text] : lines.last)
        expected.replace(RECORD_SIZE * static_cast<std::size_t>(n) + 1, TEXT_FIELD_SIZE,
                         field(text.size() >= SPILL_LENGTH ? reference(n) : text));
    get_file(std::string(TREE) + "/REC", after);
    check_records(after, expected);
}

// The prompts directory after the real run, against `before`, what it held
// at the start.
void check_prompts(const Start& start, const GoodLines& lines, const Tree& before, const Tree& after)
{
    // No file is removed, and none is added but a prompt file a line names:
    // no temporary file is left behind.
    std::set<std::string> names;
    for (const auto& [name, entry] : before)
        names.insert(name);
    for (const auto& [n, texts] : lines.long_texts)
        names.insert(prompt_name(start, n));
    FUZZ_CHECK(after.size() == names.size());
    for (const auto& [name, entry] : after)
        FUZZ_CHECK(names.count(name) && entry.regular);

    for (const auto& [n, texts] : lines.long_texts) {
        const std::string name = prompt_name(start, n);
        const std::string& held = after.at(name).bytes;
        const std::string& last = lines.last.at(n);
        if (last.size() >= SPILL_LENGTH) {
            FUZZ_CHECK(held == last);
        } else {
            // The record holds a short text now; its prompt file may hold
            // what it held or any long text a line gave it.
            auto was = before.find(name);
            FUZZ_CHECK(texts.count(held) || (was != before.end() && was->second.bytes == held));
        }
    }
    // A prompt file that already holds every long text its lines give is
    // not touched: its inode and time stay.
    for (const auto& [name, entry] : before) {
        const int n = std::stoi(name.substr(3));
        auto texts = lines.long_texts.find(n);
        bool changed = false;
        if (texts != lines.long_texts.end())
            for (const auto& text : texts->second)
                changed = changed || text != entry.bytes;
        if (!changed)
            FUZZ_CHECK(after.at(name) == entry);
    }
}

// The dry run prints what the real run prints, but that the last line of
// a run that reached its end says "would change" for "changed".
void check_same_report(const std::string& dry, const std::string& real, bool reached_end)
{
    const std::string would = "would change\n", did = "changed\n";
    auto ends_with = [](const std::string& s, const std::string& end) {
        return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
    };
    const bool same = reached_end ? ends_with(dry, would) && ends_with(real, did) &&
                                        dry.compare(0, dry.size() - would.size(), real, 0, real.size() - did.size()) == 0
                                  : dry == real;
    if (!same)
        std::fprintf(stderr, "the dry run printed:\n%s\nthe real run printed:\n%s\n", dry.c_str(), real.c_str());
    FUZZ_CHECK(same);
}

// One room for every run of the process: each run starts afresh in it.
int zelasm_in_kept_room(int argc, char** argv)
{
    static RunRoom* const room = run_room_make();
    return zelasm(argc, argv, *room);
}

int assemble(const char* option, std::string& output)
{
    std::string mode = option;
    char program[] = "zelasm", listing[] = "IN.LST", records[] = "REC", prompts[] = "P";
    char* argv[] = {program, mode.data(), listing, records, prompts, nullptr};
    return run_in(TREE, zelasm_in_kept_room, argv, output);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    hold_converters();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const Start start = read_start(data, size);
    const Tree laid_out = lay_out(start);

    // The real run starts from the files the dry run started from, as the
    // dry run must have left them: inode for inode, change for change.
    static std::string dry_output, real_output; // their room is kept from input to input
    const int dry_status = assemble("--dry-run", dry_output);
    check_unchanged(laid_out, "dry");
    const int status = assemble("--verbose", real_output);
    FUZZ_CHECK(dry_status == status);

    const std::vector<std::string> listing = text_lines(start.listing);
    if (judged(start, real_output)) {
        // The record file showed that the listing means other bytes than
        // the ones it holds: refused before anything is written.
        FUZZ_CHECK(status == 2);
        check_unchanged(laid_out, "judged");
    } else if (starts_with_byte_order_mark(listing) || written_in_utf8(listing)) {
        // A listing an editor re-encoded as UTF-8, or one in UTF-8 read
        // without its code page, is refused before anything is written.
        FUZZ_CHECK(status == 2);
        check_unchanged(laid_out, "refused");
    } else {
        FUZZ_CHECK(status == 0 || status == 1);
        const GoodLines lines = read_good_lines(listing);
        check_record_file(start, lines);
        check_prompts(start, lines, subtree(laid_out, "P"), read_tree(std::string(TREE) + "/P"));
    }
    check_same_report(dry_output, real_output, status != 2);
    empty_files();
    return 0;
}
