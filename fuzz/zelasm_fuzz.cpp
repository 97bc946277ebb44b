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

#include <cstdint>
#include <cstring>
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
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string before = initial_records();
    put_file("REC", before);
    put_file("IN.LST", std::string(reinterpret_cast<const char*>(data), size));
    empty_directory("P");

    char program[] = "zelasm", listing[] = "IN.LST", records[] = "REC", prompts[] = "P";
    char* argv[] = {program, listing, records, prompts, nullptr};
    int status = zelasm(4, argv);
    // A listing an editor re-encoded as UTF-8 is refused, before anything is written.
    if (size >= 3 && std::memcmp(data, "\xEF\xBB\xBF", 3) == 0) {
        FUZZ_CHECK(status == 2);
        FUZZ_CHECK(get_file("REC") == before);
        return 0;
    }
    FUZZ_CHECK(status == 0 || status == 1);

    const std::string after = get_file("REC");
    std::map<int, std::string> texts = last_good_texts();
    std::size_t expected_size = before.size();
    if (!texts.empty())
        expected_size = std::max(expected_size, RECORD_SIZE * (static_cast<std::size_t>(texts.rbegin()->first) + 1));
    FUZZ_CHECK(after.size() == expected_size);
    FUZZ_CHECK(after.compare(0, RECORD_SIZE, before, 0, RECORD_SIZE) == 0);

    for (std::size_t n = 1; n * RECORD_SIZE < after.size(); ++n) {
        const std::size_t at = n * RECORD_SIZE;
        const bool existed = at < before.size();
        FUZZ_CHECK(after[at] == (existed ? before[at] : '\0'));
        const std::string stored = after.substr(at + 1, TEXT_FIELD_SIZE);
        auto text = texts.find(static_cast<int>(n));
        if (text == texts.end()) {
            FUZZ_CHECK(stored == (existed ? before.substr(at + 1, TEXT_FIELD_SIZE) : std::string(TEXT_FIELD_SIZE, '\0')));
        } else if (text->second.size() < SPILL_LENGTH) {
            FUZZ_CHECK(stored == field(text->second));
        } else {
            FUZZ_CHECK(stored == field("%P\\prm" + std::to_string(n) + "."));
            FUZZ_CHECK(get_file("P/prm" + std::to_string(n)) == text->second);
        }
    }
    return 0;
}
