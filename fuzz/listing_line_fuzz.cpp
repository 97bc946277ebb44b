// parse_listing_line on arbitrary bytes, and format_listing_line against it.
#include "../shared/listing_line.h"
#include "../shared/record_format.h"
#include "fuzz_check.h"

#include <cstdint>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The input buffer is exactly `size` bytes: reading past it is a report.
    std::string_view line(reinterpret_cast<const char*>(data), size);
    ListingLine parsed = parse_listing_line(line);
    if (parsed.kind == LineKind::Ok) {
        FUZZ_CHECK(parsed.number >= 1 && parsed.number <= MAX_RECORD_NUMBER);
        FUZZ_CHECK(parsed.type_value <= 9);
        FUZZ_CHECK(parsed.text.data() >= line.data() &&
                   parsed.text.data() + parsed.text.size() <= line.data() + line.size());
        FUZZ_CHECK(parsed.text.find('\0') == std::string_view::npos);
    }

    // The same bytes as a record: number and type from the first three, the
    // rest as its text. Where the round trip keeps such a line, it must.
    if (size < 3)
        return 0;
    int number = (data[0] << 8 | data[1]) % MAX_RECORD_NUMBER + 1;
    char type = static_cast<char>('0' + data[2] % 10);
    std::string text(reinterpret_cast<const char*>(data) + 3, size - 3);
    if (text.find_first_of(std::string("\n\r\x1A\0", 4)) != std::string::npos)
        return 0;
    char out[LINE_BUFFER_SIZE + 16];
    std::size_t n = format_listing_line(number, type, text.c_str(), out, sizeof out);
    if (n == 0 || n - 1 > MAX_LINE_LENGTH)
        return 0; // longer than the assembler reads back whole
    ListingLine back = parse_listing_line(std::string_view(out, n));
    FUZZ_CHECK(back.kind == LineKind::Ok);
    FUZZ_CHECK(back.number == number);
    FUZZ_CHECK(back.type_value == type - '0');
    FUZZ_CHECK(back.text == text);
    return 0;
}
