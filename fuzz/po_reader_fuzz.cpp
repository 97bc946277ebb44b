// The PO reader on arbitrary lines, and po_quote against it: any bytes
// quoted as msgctxt, msgid and msgstr, wrapped at any width, with blank
// lines anywhere and keywords on lines of their own, read back as the same
// bytes (byte 0x04 in a msgctxt or msgid a fault), with the record a "#:"
// line names; arbitrary input never yields
// more than a string holds, and a fault is always one that has a line.
// And the differential test's generated files (tests/po_generator.h),
// seeded by the input: each entry read as the generator wrote it, in
// every charset, and each fault the reader is to find found.
#include "../shared/po_file.h"
#include "../shared/record_format.h"
#include "../tests/po_generator.h"
#include "fuzz_check.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace {

// Feeds `text` to a reader line by line; calls `entry` for each entry it ends.
template <typename Entry>
void read_all(PoReader& reader, const std::string& text, Entry entry)
{
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        if (po_read_line(reader, text.data() + at, end - at))
            entry(po_entry(reader));
        at = end + 1;
    }
    if (po_read_end(reader))
        entry(po_entry(reader));
}

// A quoted string split into pieces of about `width` characters, each on
// a line of its own, as msgcat wraps; an escape stays whole.
std::string wrapped(const std::string& quoted, std::size_t width)
{
    if (width == 0)
        return quoted + "\n";
    std::string out = "\"\"\n", piece;
    const std::string inside = quoted.substr(1, quoted.size() - 2);
    for (std::size_t at = 0; at < inside.size();) {
        std::size_t unit = 1;
        if (inside[at] == '\\')
            unit = inside[at + 1] >= '0' && inside[at + 1] <= '7' ? 4 : 2;
        piece += inside.substr(at, unit);
        at += unit;
        if (piece.size() >= width) {
            out += "\"" + piece + "\"\n";
            piece.clear();
        }
    }
    if (!piece.empty())
        out += "\"" + piece + "\"\n";
    return out;
}

PoReader reader;

std::size_t generated_character(void* context, const char* s, std::size_t n)
{
    return po_generator::character_length(*static_cast<const po_generator::Charset*>(context), s, n);
}

// A generated file, its seed and its first record's text taken from the input.
void check_generated(const std::uint8_t* data, std::size_t size)
{
    std::uint64_t seed = 0;
    for (std::size_t i = 0; i < 8 && i < size; ++i)
        seed = seed << 8 | data[i];
    std::string first = "R";
    for (std::size_t i = 8; i < size && i < 48; ++i)
        if (data[i] >= 0x20 && data[i] < 0x7F)
            first += static_cast<char>(data[i]);
    const std::vector<std::string> texts = {first, "Say \"hi\" 2", "C:\\GAME 3", "Tab\there 4", "Five"};
    const po_generator::File file = po_generator::generate(seed, texts);
    const bool reader_fault = file.fault != po_generator::Fault::None &&
                              static_cast<int>(file.fault) <= po_generator::READER_FAULTS;
    const bool split = file.fault == po_generator::Fault::SplitCharacter;
    reader = PoReader();
    reader.record_file = "REC";
    reader.character = generated_character;
    reader.character_context = const_cast<po_generator::Charset*>(file.charset);
    std::size_t next = 0;
    bool broken = false, header = true, flagged = false;
    read_all(reader, file.text, [&](const PoEntry& e) {
        broken = broken || e.broken;
        flagged = flagged || e.not_in_charset_line != 0;
        if (reader_fault || e.broken)
            return;
        if (header) {
            header = false;
            FUZZ_CHECK(e.has_id && !e.has_context && e.id_length == 0);
            return;
        }
        FUZZ_CHECK(next < file.entries.size());
        const po_generator::Entry& want = file.entries[next++];
        FUZZ_CHECK(e.has_context == want.has_context && std::string(e.context, e.context_length) == want.context);
        FUZZ_CHECK(std::string(e.id, e.id_length) == want.id);
        FUZZ_CHECK(split || std::string(e.str, e.str_length) == want.str);
        FUZZ_CHECK(e.fuzzy == want.fuzzy && e.obsolete == want.obsolete && e.plural == want.plural);
        FUZZ_CHECK(e.obsolete || (e.has_context ? po_record_number(e.context, e.context_length) : e.reference) ==
                                     want.record);
    });
    FUZZ_CHECK(broken == reader_fault);
    FUZZ_CHECK(reader_fault || next == file.entries.size());
    FUZZ_CHECK(flagged == split);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    check_generated(data, size);

    // Arbitrary lines: whatever comes out stays within its buffers.
    reader = PoReader();
    read_all(reader, input, [](const PoEntry& e) {
        FUZZ_CHECK(e.context_length < PO_STRING_SIZE && e.id_length < PO_STRING_SIZE && e.str_length < PO_STRING_SIZE);
        FUZZ_CHECK(e.context[e.context_length] == '\0' && e.id[e.id_length] == '\0' && e.str[e.str_length] == '\0');
        FUZZ_CHECK(e.broken == (e.fault != PoFault::None));
        FUZZ_CHECK(!e.broken || (e.broken_line >= 1 && e.broken_line <= reader.line_number + 1));
        FUZZ_CHECK(e.reference >= 0 && e.reference <= MAX_RECORD_NUMBER && e.reference_other >= 0 &&
                   e.reference_other <= MAX_RECORD_NUMBER);
        FUZZ_CHECK(!e.reference_other || e.reference);
    });

    // The same bytes as three strings, quoted, wrapped and read back.
    if (size < 3)
        return 0;
    const std::size_t width = data[0] % 40;
    const std::size_t cut1 = data[1] % (size - 2), cut2 = cut1 + data[2] % (size - 2 - cut1 + 1);
    const std::string body = input.substr(3);
    const std::string parts[3] = {body.substr(0, std::min(cut1, body.size())),
                                  body.substr(std::min(cut1, body.size()), cut2 > cut1 ? cut2 - cut1 : 0),
                                  body.substr(std::min(cut2, body.size()))};
    // The record named, among references to other files.
    const int number = 1 + (data[0] * 256 + data[1]) % MAX_RECORD_NUMBER;
    const bool blank_lines = data[2] & 1, keywords_alone = data[2] & 2;
    std::string po = "# a comment\n#, fuzzy, c-format\n#: other.c:12 PATH/Rec:" + std::to_string(number) + "\n";
    if (blank_lines)
        po += "\n";
    const char* keywords[3] = {"msgctxt", "msgid", "msgstr"};
    for (int i = 0; i < 3; ++i) {
        char quoted[4 * PO_STRING_SIZE + 3];
        if (parts[i].size() >= PO_STRING_SIZE / 2)
            return 0;
        std::size_t n = po_quote(parts[i].data(), parts[i].size(), quoted, sizeof quoted);
        FUZZ_CHECK(n > 0);
        FUZZ_CHECK(std::memchr(quoted, '\n', n) == nullptr);
        po += std::string(keywords[i]) + (keywords_alone ? "\n" : " ") + wrapped(std::string(quoted, n), width);
        if (blank_lines)
            po += "\n";
    }
    // gettext keeps byte 0x04 for joining msgctxt and msgid: in them it is a fault.
    const bool separator = (parts[0] + parts[1]).find('\x04') != std::string::npos;
    int entries = 0;
    reader = PoReader();
    reader.record_file = "rec";
    read_all(reader, po, [&](const PoEntry& e) {
        ++entries;
        FUZZ_CHECK(e.broken == separator);
        if (separator) {
            FUZZ_CHECK(e.fault == PoFault::Separator);
            return;
        }
        FUZZ_CHECK(e.fuzzy && e.has_context && e.has_id && !e.obsolete && !e.plural);
        FUZZ_CHECK(std::string(e.context, e.context_length) == parts[0]);
        FUZZ_CHECK(std::string(e.id, e.id_length) == parts[1]);
        FUZZ_CHECK(std::string(e.str, e.str_length) == parts[2]);
        FUZZ_CHECK(e.reference == number && e.reference_other == 0);
    });
    FUZZ_CHECK(entries == 1);
    return 0;
}
