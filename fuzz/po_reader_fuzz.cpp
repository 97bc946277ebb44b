// The PO reader on arbitrary lines, and po_quote against it: any bytes
// quoted as msgctxt, msgid and msgstr, wrapped at any width, with blank
// lines anywhere and keywords on lines of their own, read back as the same
// bytes, with the record a "#:" line names; arbitrary input never yields
// more than a string holds, and a fault is always one that has a line.
#include "../shared/po_file.h"
#include "../shared/record_format.h"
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);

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
    int entries = 0;
    reader = PoReader();
    reader.record_file = "rec";
    read_all(reader, po, [&](const PoEntry& e) {
        ++entries;
        FUZZ_CHECK(!e.broken);
        FUZZ_CHECK(e.fuzzy && e.has_context && e.has_id && !e.obsolete && !e.plural);
        FUZZ_CHECK(std::string(e.context, e.context_length) == parts[0]);
        FUZZ_CHECK(std::string(e.id, e.id_length) == parts[1]);
        FUZZ_CHECK(std::string(e.str, e.str_length) == parts[2]);
        FUZZ_CHECK(e.reference == number && e.reference_other == 0);
    });
    FUZZ_CHECK(entries == 1);
    return 0;
}
