// zelasm on an arbitrary listing against a small record file. Afterwards
// the header record and every type byte are as they were, each record holds
// the text of the last good line for it (or, where none named it, what it
// held before), long texts sit whole in their prompt files, and the file
// has grown only to whole records that good lines name.
#include "../assembler/zelasm.h"
#include "../host/text_stream.h"
#include "../shared/listing_line.h"
#include "../shared/record_format.h"
#include "fuzz_check.h"
#include "fuzz_files.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>

namespace {

std::string initial_records()
{
    std::string bytes(RECORD_SIZE, 'H');
    for (int n = 1; n <= 5; ++n) {
        std::string record = std::string(1, static_cast<char>('0' + n)) + "old text " + std::to_string(n);
        record.resize(RECORD_SIZE, ' ');
        bytes += record;
    }
    return bytes;
}

std::string field(const std::string& text)
{
    std::string f = text.substr(0, TEXT_FIELD_SIZE);
    f.resize(TEXT_FIELD_SIZE, ' ');
    return f;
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

// True if the listing's first line starts with a byte order mark, as the
// assembler reads it: in text mode, so without its carriage returns, and
// with the listing ending at a Ctrl-Z.
bool starts_with_byte_order_mark(const std::string& listing)
{
    std::string first;
    for (char c : listing) {
        if (c == '\n' || c == '\x1A' || first.size() == 3)
            break;
        if (c != '\r')
            first += c;
    }
    return first == "\xEF\xBB\xBF";
}

// The last good line's text for each record, read as the assembler reads.
std::map<int, std::string> last_good_texts()
{
    std::map<int, std::string> texts;
    TextInput in;
    FUZZ_CHECK(text_open(in, "IN.LST"));
    char line[LINE_BUFFER_SIZE];
    long length;
    while ((length = text_read_physical_line(in, line, sizeof line)) >= 0) {
        if (length > static_cast<long>(MAX_LINE_LENGTH))
            continue;
        ListingLine parsed = parse_listing_line(std::string_view(line, static_cast<std::size_t>(length)));
        if (parsed.kind == LineKind::Ok)
            texts[parsed.number] = std::string(parsed.text);
    }
    return texts;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    enter_scratch_directory();
    std::filesystem::create_directory("P");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string before = initial_records();
    const std::string listing_bytes(reinterpret_cast<const char*>(data), size);
    put_file("REC", before);
    put_file("IN.LST", listing_bytes);
    empty_directory("P");

    char program[] = "zelasm", listing[] = "IN.LST", records[] = "REC", prompts[] = "P";
    char* argv[] = {program, listing, records, prompts, nullptr};
    int status = zelasm(4, argv);
    // A listing an editor re-encoded as UTF-8 is refused, before anything is written.
    if (starts_with_byte_order_mark(listing_bytes)) {
        FUZZ_CHECK(status == 2);
        FUZZ_CHECK(get_file("REC") == before);
        return 0;
    }
    FUZZ_CHECK(status == 0 || status == 1);

    std::map<int, std::string> texts = last_good_texts();
    // The file as it must be: what it held, grown with zero records to the
    // last record a good line names, and each such record's text field
    // holding that line's text or the reference to its prompt file. Kept
    // from input to input, as the file read back is.
    static std::string expected, after;
    expected = before;
    if (!texts.empty())
        expected.resize(std::max(expected.size(), RECORD_SIZE * (static_cast<std::size_t>(texts.rbegin()->first) + 1)),
                        '\0');
    for (const auto& [n, text] : texts) {
        const bool spilled = text.size() >= SPILL_LENGTH;
        expected.replace(RECORD_SIZE * static_cast<std::size_t>(n) + 1, TEXT_FIELD_SIZE,
                         field(spilled ? "%P\\prm" + std::to_string(n) + "." : text));
        if (spilled)
            FUZZ_CHECK(get_file("P/prm" + std::to_string(n)) == text);
    }
    get_file("REC", after);
    check_records(after, expected);
    return 0;
}
