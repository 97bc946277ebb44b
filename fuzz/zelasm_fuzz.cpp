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
// prompt file that no line changes. A listing whose first line neither
// blank nor a comment opens a PO entry is refused, nothing written.
//
// With the top bit of the first byte and the two top bits of the second
// set (an input in eight, so that the target keeps its pace), the listing
// is applied with --base=BASE.LST instead, BASE.LST being zeldisas's
// listing of the files as they start: the dry run and the real run part
// as above, and after the real run every record whose last good line
// holds BASE's text for it, and every record no line names, holds its
// field as it was.
//
// With bits 5 and 6 of the first byte and the top bit of the third set
// (another input in eight), the listing is applied in two plain runs from
// the same files, one with --limits (every record limited to a length the
// second byte gives): a limit is the product's, not the format's, so both
// end alike, print the same on standard output, leave the same files, and
// differ on standard error only by the lines that name texts over their
// limits.
//
// The input: three bytes, the contents of the prompt files that exist, and
// the listing.
//   byte 0, bit 7: with --base (and byte 1's bits 6 and 7); bits 5 and 6: with limits (and byte 2's bit 7);
//           bit k-1: prompt file k (1 to 5) exists
//   byte 1, bit k-1: it is named P/PRMk, in another case than the reference; bits 0 to 5: the limit, less 1
//   byte 2, bit k-1: record k holds the reference %P\prmk., else a text
//   then, for each prompt file that exists from 1 up, a length byte and
//   as many bytes it holds.
#include "../assembler/zelasm.h"
#include "../disassembler/zeldisas.h"
#include "../host/code_page.h"
#include "../host/memory/file_system.h"
#include "../shared/listing_line.h"
#include "../shared/record_format.h"
#include "fuzz_check.h"
#include "fuzz_files.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

// The checks allocate little, a copy of the listing's text and a list of
// its good lines: under the sanitizers each allocation records a stack
// trace, and dozens of them cost a good part of an input's time.

namespace {

constexpr int PROMPT_FILES = 5;
constexpr const char TREE[] = "run"; // the directory of the files of a run
constexpr std::size_t RECORDS = PROMPT_FILES + 1; // the header record and one for each prompt file

// Writes `text` into the text field at `field`, cut to it and padded with blanks.
void put_field(char* field, std::string_view text)
{
    const std::size_t n = std::min(text.size(), TEXT_FIELD_SIZE);
    std::memcpy(field, text.data(), n);
    std::memset(field + n, ' ', TEXT_FIELD_SIZE - n);
}

// The reference to prompt file n, "%P\prmN.", into `out`.
std::string_view reference(int n, char (&out)[16])
{
    const int length = std::snprintf(out, sizeof out, "%%P\\prm%d.", n);
    return std::string_view(out, static_cast<std::size_t>(length));
}

// What record k holds at the start where it holds no reference, into `out`.
std::string_view old_text(int k, char (&out)[16])
{
    const int length = std::snprintf(out, sizeof out, "old text %d", k);
    return std::string_view(out, static_cast<std::size_t>(length));
}

// A prompt file that exists from the start: prompt file k is P/prmk, or
// P/PRMk in another case than the reference.
struct StartPrompt {
    bool exists = false;
    bool upper = false;
    std::string_view bytes;
};

// What the run starts with: the record file, the prompt files by their
// numbers, and the listing.
struct Start {
    char records[RECORDS * RECORD_SIZE];
    StartPrompt prompts[PROMPT_FILES + 1];
    std::string_view listing;
};

Start read_start(const std::uint8_t* data, std::size_t size)
{
    auto header = [&](std::size_t i) { return i < size ? data[i] : 0; };
    const char* bytes = reinterpret_cast<const char*>(data);
    std::size_t at = std::min<std::size_t>(3, size);
    Start start;
    std::memset(start.records, 'H', RECORD_SIZE);
    for (int k = 1; k <= PROMPT_FILES; ++k) {
        const unsigned bit = 1u << (k - 1);
        char* record = start.records + RECORD_SIZE * static_cast<std::size_t>(k);
        record[0] = static_cast<char>('0' + k);
        char text[16];
        put_field(record + 1, header(2) & bit ? reference(k, text) : old_text(k, text));
        StartPrompt& prompt = start.prompts[k];
        if (header(0) & bit) {
            std::size_t length = at < size ? data[at++] : 0;
            length = std::min(length, size - at);
            prompt.exists = true;
            prompt.upper = header(1) & bit;
            prompt.bytes = std::string_view(bytes + at, length);
            at += length;
        }
    }
    start.listing = std::string_view(bytes + at, size - at);
    return start;
}

// The name P gives prompt file n, into `out`: the one that exists in
// another case, if any.
const char* prompt_name(const Start& start, int n, char (&out)[16])
{
    const bool upper = n <= PROMPT_FILES && start.prompts[n].exists && start.prompts[n].upper;
    std::snprintf(out, sizeof out, "%s%d", upper ? "PRM" : "prm", n);
    return out;
}

// A file of the tree as laid out: its path in TREE, what it holds, and
// what the memory host said it is.
struct LaidFile {
    char path[16];
    bool directory = false;
    std::string_view bytes;
    MemoryEntry entry;
};

// The tree as laid out: REC, IN.LST, P and the prompt files in it.
struct LaidOut {
    LaidFile files[3 + PROMPT_FILES];
    int count = 0;
};

void lay_file(LaidOut& tree, const char* path, bool directory, std::string_view bytes)
{
    char full[32];
    std::snprintf(full, sizeof full, "%s/%s", TREE, path);
    FUZZ_CHECK(directory ? memory_put_directory(full) : memory_put_file(full, bytes));
    LaidFile& file = tree.files[tree.count++];
    std::snprintf(file.path, sizeof file.path, "%s", path);
    file.directory = directory;
    file.bytes = bytes;
}

// Lays out the files of `start` in directory TREE, on an empty file
// system: the record file REC, the listing IN.LST and the prompts
// directory P.
LaidOut lay_out(const Start& start)
{
    memory_reset();
    FUZZ_CHECK(memory_put_directory(TREE));
    LaidOut tree;
    lay_file(tree, "REC", false, std::string_view(start.records, sizeof start.records));
    lay_file(tree, "IN.LST", false, start.listing);
    lay_file(tree, "P", true, "");
    for (int k = 1; k <= PROMPT_FILES; ++k) {
        if (!start.prompts[k].exists)
            continue;
        char name[16], path[24];
        std::snprintf(path, sizeof path, "P/%s", prompt_name(start, k, name));
        lay_file(tree, path, false, start.prompts[k].bytes);
    }
    // As the files stand once all are made: a name made in P changes P.
    for (int i = 0; i < tree.count; ++i) {
        char full[32];
        std::snprintf(full, sizeof full, "%s/%s", TREE, tree.files[i].path);
        FUZZ_CHECK(memory_look(full, tree.files[i].entry));
    }
    return tree;
}

// True if `now` is the laid-out file, entry for entry and byte for byte.
bool same_file(const LaidFile& file, const MemoryEntry& now)
{
    return now.directory == file.directory && now.id.device == file.entry.id.device &&
           now.id.inode == file.entry.id.inode && now.modified == file.entry.modified &&
           (file.directory || memory_holds(now, file.bytes));
}

const LaidFile* laid_file(const LaidOut& tree, std::string_view path)
{
    for (int i = 0; i < tree.count; ++i)
        if (path == tree.files[i].path)
            return &tree.files[i];
    return nullptr;
}

// Checks that the tree is as laid out, naming what changed.
void check_unchanged(const LaidOut& laid_out, const char* run)
{
    struct Walk {
        const LaidOut* tree;
        const char* run;
        int same = 0;
        bool changed = false;
    } walk{&laid_out, run};
    memory_walk(
        TREE,
        [](void* context, std::string_view path, const MemoryEntry& entry) {
            Walk& w = *static_cast<Walk*>(context);
            const LaidFile* file = laid_file(*w.tree, path);
            if (file && same_file(*file, entry)) {
                ++w.same;
                return;
            }
            std::fprintf(stderr, "the %s run changed %.*s\n", w.run, static_cast<int>(path.size()), path.data());
            w.changed = true;
        },
        &walk);
    if (walk.same != laid_out.count)
        std::fprintf(stderr, "the %s run removed or changed %d of the files laid out\n", run,
                     laid_out.count - walk.same);
    FUZZ_CHECK(!walk.changed && walk.same == laid_out.count);
}

// The listing as the assembler reads it, in text mode: carriage returns
// dropped and the listing ending at a Ctrl-Z. Its lines are cut at the
// line feeds; a last line without a line feed counts, nothing after the
// last line feed is no line.
struct TextLines {
    std::string text;

    explicit TextLines(std::string_view listing)
    {
        listing = listing.substr(0, std::min(listing.find('\x1A'), listing.size()));
        text.reserve(listing.size());
        for (std::size_t from = 0; from < listing.size();) {
            const std::size_t cr = std::min(listing.find('\r', from), listing.size());
            text.append(listing.data() + from, cr - from);
            from = cr + 1;
        }
    }

    // Calls `each` with every line in turn.
    template <typename Each>
    void for_each(Each each) const
    {
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t end = std::min(text.find('\n', at), text.size());
            each(std::string_view(text).substr(at, end - at));
            at = end + 1;
        }
    }
};

// A good line of the listing: the record it names and its text.
struct GoodLine {
    int number;
    std::string_view text;
};

// The good lines, grouped by record in listing order: a record's last
// good line is the last of its group.
std::vector<GoodLine> read_good_lines(const TextLines& listing)
{
    std::vector<GoodLine> lines;
    lines.reserve(static_cast<std::size_t>(std::count(listing.text.begin(), listing.text.end(), '\n')) + 1);
    listing.for_each([&](std::string_view line) {
        if (line.size() > MAX_LINE_LENGTH)
            return;
        const ListingLine parsed = parse_listing_line(line);
        if (parsed.kind == LineKind::Ok)
            lines.push_back(GoodLine{parsed.number, parsed.text});
    });
    std::stable_sort(lines.begin(), lines.end(),
                     [](const GoodLine& a, const GoodLine& b) { return a.number < b.number; });
    return lines;
}

// Calls `each` with the good lines of each record: the first and one past
// the last of its group.
template <typename Each>
void for_each_record(const std::vector<GoodLine>& lines, Each each)
{
    for (std::size_t first = 0; first < lines.size();) {
        std::size_t end = first + 1;
        while (end < lines.size() && lines[end].number == lines[first].number)
            ++end;
        each(&lines[first], &lines[end]);
        first = end;
    }
}

// True if the listing's first line starts with a byte order mark.
bool starts_with_byte_order_mark(const TextLines& listing)
{
    return listing.text.compare(0, 3, "\xEF\xBB\xBF") == 0;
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
    const std::string_view said = std::string_view(output).substr(from);
    if (said.rfind("Listing reads as ", 0) != 0 && said.rfind("Listing was saved as ", 0) != 0)
        return false;
    bool beyond_ascii = false;
    for (int k = 1; k <= PROMPT_FILES; ++k)
        for (unsigned char c : start.prompts[k].bytes)
            beyond_ascii = beyond_ascii || c >= 0x80;
    FUZZ_CHECK(beyond_ascii);
    return true;
}

// True if a listing read without a code page was written with one: every
// line beyond ASCII is UTF-8, and there is one (a line longer than the tool
// reads at once says nothing either way).
bool written_in_utf8(const TextLines& listing)
{
    bool beyond_ascii = false, all_utf8 = true;
    listing.for_each([&](std::string_view line) {
        if (line.size() >= 4 * LINE_BUFFER_SIZE)
            return;
        bool ascii = true;
        for (unsigned char c : line)
            ascii = ascii && c < 0x80;
        if (ascii)
            return;
        all_utf8 = all_utf8 && utf8_valid(reinterpret_cast<const unsigned char*>(line.data()), line.size());
        beyond_ascii = true;
    });
    return all_utf8 && beyond_ascii;
}

// True if the listing is a PO file's lines: its first line read whole that
// is neither blank nor a comment opens an entry, its keyword followed by a
// blank, a quote or "[".
bool opens_a_po_entry(const TextLines& listing)
{
    bool decided = false, po = false;
    listing.for_each([&](std::string_view line) {
        if (decided || line.size() >= 4 * LINE_BUFFER_SIZE)
            return;
        const std::size_t at = line.find_first_not_of(" \t");
        if (at == std::string_view::npos || line[at] == '#')
            return;
        decided = true;
        for (std::string_view keyword : {"msgid", "msgctxt", "msgstr"})
            po = po || (line.size() > at + keyword.size() && line.substr(at, keyword.size()) == keyword &&
                        std::string_view(" \t\"[").find(line[at + keyword.size()]) != std::string_view::npos);
    });
    return po;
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
// record's text field holding its last good line's text or the reference
// to its prompt file.
void check_record_file(const Start& start, const std::vector<GoodLine>& lines)
{
    // Kept from input to input: a grown file is megabytes.
    static std::string expected, after;
    expected.assign(start.records, sizeof start.records);
    if (!lines.empty())
        expected.resize(std::max(expected.size(), RECORD_SIZE * (static_cast<std::size_t>(lines.back().number) + 1)),
                        '\0');
    for_each_record(lines, [&](const GoodLine*, const GoodLine* end) {
        const GoodLine& last = end[-1];
        char text[16];
        put_field(&expected[RECORD_SIZE * static_cast<std::size_t>(last.number) + 1],
                  last.text.size() >= SPILL_LENGTH ? reference(last.number, text) : last.text);
    });
    get_file(std::string(TREE) + "/REC", after);
    check_records(after, expected);
}

// True if the file `held` holds a long text that a line from `first` to
// `end` gives its record.
bool holds_a_long_text(const MemoryEntry& held, const GoodLine* first, const GoodLine* end)
{
    for (const GoodLine* line = first; line != end; ++line)
        if (line->text.size() >= SPILL_LENGTH && memory_holds(held, line->text))
            return true;
    return false;
}

// The number of prompt file `name` ("prmN" in either case), 0 if it is none.
int prompt_number(std::string_view name)
{
    if (name.size() < 4 || name.size() > 8 || (name.compare(0, 3, "prm") != 0 && name.compare(0, 3, "PRM") != 0))
        return 0;
    int n = 0;
    for (char c : name.substr(3)) {
        if (c < '0' || c > '9')
            return 0;
        n = n * 10 + (c - '0');
    }
    return n;
}

// The prompts directory after the real run, against the tree as laid out.
void check_prompts(const Start& start, const std::vector<GoodLine>& lines, const LaidOut& laid_out)
{
    // Each record's long texts: what its prompt file must hold now.
    int new_files = 0;
    for_each_record(lines, [&](const GoodLine* first, const GoodLine* end) {
        const int n = first->number;
        const GoodLine& last = end[-1];
        bool any_long = false;
        for (const GoodLine* line = first; line != end; ++line)
            any_long = any_long || line->text.size() >= SPILL_LENGTH;
        if (!any_long)
            return;
        char name[16], path[32];
        std::snprintf(path, sizeof path, "%s/P/%s", TREE, prompt_name(start, n, name));
        MemoryEntry held;
        FUZZ_CHECK(memory_look(path, held) && !held.directory);
        const bool existed = n <= PROMPT_FILES && start.prompts[n].exists;
        new_files += !existed;
        if (last.text.size() >= SPILL_LENGTH) {
            FUZZ_CHECK(memory_holds(held, last.text));
        } else {
            // The record holds a short text now; its prompt file may hold
            // what it held or any long text a line gave it.
            FUZZ_CHECK(holds_a_long_text(held, first, end) || (existed && memory_holds(held, start.prompts[n].bytes)));
        }
    });
    // A prompt file that already holds every long text its lines give is
    // not touched: its inode and time stay.
    int before = 0;
    for (int i = 0; i < laid_out.count; ++i) {
        const LaidFile& file = laid_out.files[i];
        if (std::strncmp(file.path, "P/", 2) != 0)
            continue;
        ++before;
        const int n = prompt_number(file.path + 2);
        bool changed = false;
        for (const GoodLine& line : lines)
            changed = changed || (line.number == n && line.text.size() >= SPILL_LENGTH && line.text != file.bytes);
        char path[32];
        std::snprintf(path, sizeof path, "%s/%s", TREE, file.path);
        MemoryEntry now;
        FUZZ_CHECK(memory_look(path, now));
        if (!changed)
            FUZZ_CHECK(same_file(file, now));
    }
    // No file is removed, and none is added but a prompt file a line
    // names: no temporary file is left behind.
    struct Walk {
        int count = 0;
        bool regular = true;
    } walk;
    char dir[16];
    std::snprintf(dir, sizeof dir, "%s/P", TREE);
    memory_walk(
        dir,
        [](void* context, std::string_view, const MemoryEntry& entry) {
            Walk& w = *static_cast<Walk*>(context);
            ++w.count;
            w.regular = w.regular && !entry.directory;
        },
        &walk);
    FUZZ_CHECK(walk.regular && walk.count == before + new_files);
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

int assemble(const char* option, std::string& output, bool base = false)
{
    std::string mode = option;
    char program[] = "zelasm", listing[] = "IN.LST", records[] = "REC", prompts[] = "P";
    char base_option[] = "--base=BASE.LST";
    char* argv[] = {program, mode.data(), listing, records, prompts, nullptr, nullptr};
    if (base) {
        argv[5] = prompts;
        argv[4] = records;
        argv[3] = listing;
        argv[2] = base_option;
    }
    return run_in(TREE, zelasm_in_kept_room, argv, output);
}

// The text each record's line in `listing` (zeldisas's) shows, by number;
// a record it does not list shows none.
std::vector<std::string> listed_texts(const std::string& listing)
{
    std::vector<std::string> texts;
    for (std::size_t at = 0; at < listing.size();) {
        std::size_t end = listing.find('\n', at);
        if (end == std::string::npos)
            end = listing.size();
        std::string line = listing.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const ListingLine parsed = parse_listing_line(line);
        if (parsed.kind != LineKind::Ok)
            continue;
        if (texts.size() <= static_cast<std::size_t>(parsed.number))
            texts.resize(static_cast<std::size_t>(parsed.number) + 1);
        texts[static_cast<std::size_t>(parsed.number)] = std::string(parsed.text);
    }
    return texts;
}

std::string_view without_trailing_blanks(std::string_view text)
{
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    return text;
}

// The runs with --base, on BASE.LST as zeldisas lists the files as they start.
void check_base(const Start& start)
{
    static std::string output, dry_output, real_output;
    char program[] = "zeldisas", records[] = "REC", base[] = "BASE.LST";
    char* argv[] = {program, records, base, nullptr};
    if (run_in(TREE, zeldisas, argv, output) == 2)
        return;
    std::string base_listing;
    get_file(std::string(TREE) + "/BASE.LST", base_listing);
    const std::vector<std::string> based = listed_texts(base_listing);
    std::string before;
    get_file(std::string(TREE) + "/REC", before);
    const int dry_status = assemble("--dry-run", dry_output, true);
    std::string now;
    get_file(std::string(TREE) + "/REC", now);
    FUZZ_CHECK(now == before);
    const int status = assemble("--verbose", real_output, true);
    FUZZ_CHECK(dry_status == status);
    check_same_report(dry_output, real_output, status != 2);
    if (status == 2)
        return;
    get_file(std::string(TREE) + "/REC", now);
    const TextLines listing(start.listing);
    const std::vector<GoodLine> lines = read_good_lines(listing);
    std::vector<bool> kept(before.size() / RECORD_SIZE + 1, true);
    for_each_record(lines, [&](const GoodLine*, const GoodLine* end) {
        const GoodLine& last = end[-1];
        const std::size_t n = static_cast<std::size_t>(last.number);
        const bool untouched = n < based.size() && without_trailing_blanks(last.text) == without_trailing_blanks(based[n]) &&
                               !based[n].empty();
        if (n < kept.size())
            kept[n] = untouched;
    });
    for (std::size_t n = 1; n < kept.size(); ++n)
        if (kept[n] && (n + 1) * RECORD_SIZE <= before.size())
            FUZZ_CHECK(now.compare(n * RECORD_SIZE, RECORD_SIZE, before, n * RECORD_SIZE, RECORD_SIZE) == 0);
}

// Every file under TREE but the limits file, by path, and what it holds.
std::string tree_files()
{
    std::string files;
    memory_walk(
        TREE,
        [](void* context, std::string_view path, const MemoryEntry& entry) {
            std::string& all = *static_cast<std::string*>(context);
            if (path == "LIMITS")
                return;
            all.append(path).append(entry.directory ? "/\n" : "\n");
            if (entry.directory)
                return;
            std::string bytes;
            get_file(std::string(TREE) + "/" + std::string(path), bytes);
            all.append(bytes).append("\n");
        },
        &files);
    return files;
}

// `errors` without the lines that name a text over its limit, or count them.
std::string without_limit_lines(const std::string& errors)
{
    std::string kept;
    for (std::size_t at = 0; at < errors.size();) {
        const std::size_t end = std::min(errors.find('\n', at), errors.size() - 1) + 1;
        const std::string_view line(errors.data() + at, end - at);
        const bool names = line.rfind("Record #", 0) == 0 && line.find(", over its limit of ") != std::string_view::npos;
        const bool counts = line.find(" over its limit\n") != std::string_view::npos ||
                            line.find(" over their limits\n") != std::string_view::npos;
        if (!names && !counts)
            kept.append(line);
        at = end;
    }
    return kept;
}

// The plain run with limits and without, from the same files.
void check_limits(const Start& start, int limit)
{
    static std::string plain_output, plain_errors, limited_output, limited_errors;
    char program[] = "zelasm", listing[] = "IN.LST", records[] = "REC", prompts[] = "P";
    char limits_option[] = "--limits=LIMITS";
    char* plain_argv[] = {program, listing, records, prompts, nullptr};
    const int plain = run_in(TREE, zelasm_in_kept_room, plain_argv, plain_output, &plain_errors);
    const std::string plain_files = tree_files();
    lay_out(start);
    put_file(std::string(TREE) + "/LIMITS", "1-32767 " + std::to_string(limit) + "\n");
    char* limited_argv[] = {program, limits_option, listing, records, prompts, nullptr};
    const int limited = run_in(TREE, zelasm_in_kept_room, limited_argv, limited_output, &limited_errors);
    FUZZ_CHECK(limited == plain);
    FUZZ_CHECK(limited_output == plain_output);
    FUZZ_CHECK(without_limit_lines(limited_errors) == plain_errors);
    FUZZ_CHECK(tree_files() == plain_files);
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
    const LaidOut laid_out = lay_out(start);
    if (size > 1 && (data[0] & 0x80) && (data[1] & 0xC0) == 0xC0) {
        check_base(start);
        empty_files();
        return 0;
    }
    if (size > 2 && (data[0] & 0x60) == 0x60 && (data[2] & 0x80)) {
        check_limits(start, 1 + (data[1] & 0x3F));
        empty_files();
        return 0;
    }

    // The real run starts from the files the dry run started from, as the
    // dry run must have left them: inode for inode, change for change.
    static std::string dry_output, real_output; // their room is kept from input to input
    const int dry_status = assemble("--dry-run", dry_output);
    check_unchanged(laid_out, "dry");
    const int status = assemble("--verbose", real_output);
    FUZZ_CHECK(dry_status == status);

    const TextLines listing(start.listing);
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
    } else if (opens_a_po_entry(listing)) {
        // A PO file given as the listing.
        FUZZ_CHECK(status == 2);
        check_unchanged(laid_out, "a PO file");
    } else {
        FUZZ_CHECK(status == 0 || status == 1);
        const std::vector<GoodLine> lines = read_good_lines(listing);
        check_record_file(start, lines);
        check_prompts(start, lines, laid_out);
    }
    check_same_report(dry_output, real_output, status != 2);
    empty_files();
    return 0;
}
