// zeldisas on arbitrary record-file bytes and prompt files. Every listing
// line reads back as its record's number, in record order, and carries the
// record's text, or for a prompt reference the reference or its file's text;
// the PO template of the same files carries only what can be translated.
#include "../disassembler/zeldisas.h"
#include "../host/text_stream.h"
#include "../shared/listing_line.h"
#include "../shared/record_format.h"
#include "fuzz_check.h"
#include "fuzz_files.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Splits the input: two bytes give the length of the record file, the rest
// is shared out among the prompt files P/prm1, P/PRM2 and P/prm3.
void write_inputs(const std::uint8_t* data, std::size_t size, std::string& records, std::string prompt[3])
{
    std::size_t length = size >= 2 ? static_cast<std::size_t>(data[0] << 8 | data[1]) : 0;
    const char* p = reinterpret_cast<const char*>(data) + (size >= 2 ? 2 : size);
    std::size_t rest = size >= 2 ? size - 2 : 0;
    length = std::min(length, rest);
    records.assign(p, length);
    p += length;
    rest -= length;
    for (int i = 0; i < 3; ++i) {
        std::size_t part = i < 2 ? rest / 3 : rest - 2 * (rest / 3);
        prompt[i].assign(p, part);
        p += part;
    }
    put_file("REC", records);
    // P holds nothing else: zeldisas writes only its listing, beside the
    // record file.
    const char* const names[] = {"P/prm1", "P/PRM2", "P/prm3"};
    for (int i = 0; i < 3; ++i)
        put_file(names[i], prompt[i]);
}

// Runs zeldisas in the root directory; what it prints is not checked.
int run_zeldisas(char** argv)
{
    static std::string output; // its room is kept from run to run
    return run_in(".", zeldisas, argv, output);
}

bool breaks_a_line(const std::string& s)
{
    return s.find_first_of("\n\r\x1A") != std::string::npos;
}

bool is_reference_id(const std::string& quoted)
{
    std::string lower;
    for (char c : quoted)
        lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return lower[0] == '%' && lower.find("\\\\prm") != std::string::npos;
}

// The same files as a PO template: it leaves out at least what the listing
// left out; each entry names a record in order, in its reference line and
// its msgctxt alike; no msgid is a prompt reference or holds a byte gettext
// or Translate Toolkit cannot read back, and no comment a control byte.
void check_template(int listing_status, std::size_t count)
{
    char program[] = "zeldisas", po[] = "--po", page[] = "--code-page=437", rec[] = "REC", out[] = "OUT.pot";
    char* argv[] = {program, po, page, rec, out, nullptr};
    int status = run_zeldisas(argv);
    FUZZ_CHECK(status >= listing_status);
    FUZZ_CHECK(status <= 1);
    TextInput in;
    FUZZ_CHECK(text_open(in, "OUT.pot"));
    char line[4 * LINE_BUFFER_SIZE];
    long reference = 0, last = 0;
    for (long n; (n = text_read_physical_line(in, line, sizeof line)) >= 0;) {
        const std::string text(line, std::min(static_cast<std::size_t>(n), sizeof line - 1));
        if (text.rfind("#", 0) == 0)
            for (char c : text)
                FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
        if (text.rfind("#: REC:", 0) == 0) {
            reference = std::atol(text.c_str() + 7);
        } else if (text.rfind("msgctxt \"", 0) == 0) {
            const long number = std::atol(text.c_str() + 9);
            FUZZ_CHECK(number == reference && number > last && number <= static_cast<long>(count));
            last = number;
        } else if (text.rfind("msgid \"", 0) == 0 && last) {
            FUZZ_CHECK(text.find_first_of(std::string("\x04\a\b\v\f\n\r\x1A", 8)) == std::string::npos);
            FUZZ_CHECK(!is_reference_id(text.substr(7)));
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    hold_converters();
    return 0;
}

namespace {

// Lists the files the input gives, as a listing and as a template, and
// checks both.
void disassemble(const std::uint8_t* data, std::size_t size)
{
    std::string records, prompt[3];
    write_inputs(data, size, records, prompt);

    char program[] = "zeldisas", rec[] = "REC", out[] = "OUT.LST";
    char* argv[] = {program, rec, out, nullptr};
    int status = run_zeldisas(argv);

    std::size_t count = records.size() > RECORD_SIZE ? (records.size() - 1) / RECORD_SIZE : 0;
    auto record_of = [&](std::size_t n, std::string& text) {
        std::string record = records.substr(n * RECORD_SIZE, RECORD_SIZE);
        record.resize(RECORD_SIZE, ' ');
        text.assign(record.c_str() + 1, strnlen(record.c_str() + 1, SPILL_LENGTH));
        text.erase(text.find_last_not_of(' ') + 1);
        return !breaks_a_line(record.substr(0, 1)) && !breaks_a_line(text); // else left out, with a message
    };
    std::size_t left_out = 0;
    std::string text;
    for (std::size_t n = 1; n <= count; ++n)
        left_out += record_of(n, text) ? 0 : 1;
    // Mostly broken records: not a record file, and no listing is written.
    if (left_out > 0 && left_out * 2 > count) {
        FUZZ_CHECK(status == 2);
        TextInput none;
        FUZZ_CHECK(!text_open(none, "OUT.LST"));
        return;
    }
    FUZZ_CHECK(status == 0 || status == 1);

    TextInput in;
    FUZZ_CHECK(text_open(in, "OUT.LST"));
    char line[LINE_BUFFER_SIZE];
    for (std::size_t n = 1; n <= count; ++n) {
        if (!record_of(n, text))
            continue;
        long length = text_read_physical_line(in, line, sizeof line);
        FUZZ_CHECK(length >= 0 && length <= static_cast<long>(MAX_LINE_LENGTH));
        ListingLine parsed = parse_listing_line(std::string_view(line, static_cast<std::size_t>(length)));
        FUZZ_CHECK(parsed.kind != LineKind::Empty);
        FUZZ_CHECK(parsed.number == static_cast<int>(n));
        std::string shown(parsed.text);
        if (shown != text) {
            // Only a reference gives way to its prompt file's text.
            FUZZ_CHECK(text[0] == '%');
            bool from_prompt = false;
            for (const auto& content : prompt)
                from_prompt = from_prompt || shown == content;
            FUZZ_CHECK(from_prompt);
        }
    }
    FUZZ_CHECK(text_read_physical_line(in, line, sizeof line) < 0);
    check_template(status, count);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    put_directory("P");
    disassemble(data, size);
    empty_files();
    return 0;
}
